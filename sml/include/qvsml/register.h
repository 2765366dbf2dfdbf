/* qvsml/register.h: registers (32-bit words). */
#ifndef QVSML_REGISTER_H
#define QVSML_REGISTER_H

#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* *count in: room of data in words; out: words read (1, or 256 for an XRBM
 * register, which needs room for 256: else 10 with *count 256). Die 0. */
QvSmlReturn qvSmlGetRegisterData(unsigned int id, unsigned long address, unsigned int* data, unsigned int* count);
/* *count consecutive registers at address, address + 4, ... Die 0. */
QvSmlReturn qvSmlGetSerialRegisterData(unsigned int id, unsigned long address, unsigned int* data,
                                       unsigned int* count);
QvSmlReturn qvSmlSetRegisterData(unsigned int id, unsigned long address, unsigned int value);
/* 0 or 1. */
QvSmlReturn qvSmlGetDeviceEthStatus(unsigned int id, unsigned int* status);
/* The die index reaches the register service unchecked. */
QvSmlReturn qvSmlGetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int* data,
                                    unsigned int* count);
QvSmlReturn qvSmlGetDieSerialRegisterData(unsigned int id, unsigned int die, unsigned long address,
                                          unsigned int* data, unsigned int* count);
QvSmlReturn qvSmlSetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_REGISTER_H */
