/* qvsml/device_operation.h: event counters, critical-temperature information,
 * raw SMBus and PMBus transfers, test mode, security policy, the number of
 * virtual functions and the driver's control node. */
#ifndef QVSML_DEVICE_OPERATION_H
#define QVSML_DEVICE_OPERATION_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Per-die driver counters. Type 1 is accepted by the driver but unnamed. */
typedef enum QvSmlCounterType {
    QV_SML_COUNTER_CTF = 0,
    QV_SML_COUNTER_DIDT = 2,
    QV_SML_COUNTER_PCC = 3,
    QV_SML_COUNTER_PWRBRK = 4,
    QV_SML_COUNTER_LP2 = 5,
    QV_SML_COUNTER_TYPE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_COUNTER_TYPE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlCounterType;

/* The two numbers of the driver's answer to a CTF query. */
typedef struct QvSmlCtfInfo {
    unsigned long long value;
    int data;
} QvSmlCtfInfo;

#define QV_SML_IIC_TEXT_SIZE 9

/* One SMBus or PMBus transfer. Texts hold at most 8 characters and a NUL and
 * may be neither empty nor hold blanks (they become fields of the driver's
 * request line): such a text is 9 and nothing is written. The data is sent
 * by the writes only. */
typedef struct QvSmlIicInfo {
    char slaveId[QV_SML_IIC_TEXT_SIZE]; /* at least 2 characters */
    char command[QV_SML_IIC_TEXT_SIZE]; /* sent after the slave id */
    int length;                         /* sent third, in decimal */
    int page;                           /* PMBus page, sent in hexadecimal */
    char data[QV_SML_IIC_TEXT_SIZE];    /* read back, or the value to write */
} QvSmlIicInfo;

typedef struct QvSmlTestMode {
    bool enable;
    char text[QV_SML_IIC_TEXT_SIZE]; /* at most 8 characters, no blanks */
} QvSmlTestMode;

QVSML_CHECK_SIZE(QvSmlCounterType, 4);
QVSML_CHECK_OFFSET(QvSmlIicInfo, length, 20);
QVSML_CHECK_OFFSET(QvSmlIicInfo, page, 24);
QVSML_CHECK_OFFSET(QvSmlIicInfo, data, 28);
QVSML_CHECK_SIZE(QvSmlIicInfo, 40);
QVSML_CHECK_SIZE(QvSmlTestMode, 10);
QVSML_CHECK_SIZE(QvSmlCtfInfo, 16);
QVSML_CHECK_OFFSET(QvSmlCtfInfo, data, 8);

/* 64-bit counter of die 0 / of one die; clearing a device clears every die. */
QvSmlReturn qvSmlGetCounter(unsigned int id, QvSmlCounterType type, unsigned long* value);
QvSmlReturn qvSmlClearCounter(unsigned int id, QvSmlCounterType type);
QvSmlReturn qvSmlGetDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type, unsigned long* value);
QvSmlReturn qvSmlClearDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type);
QvSmlReturn qvSmlGetCtfInfo(unsigned int id, int index, QvSmlCtfInfo* info);
QvSmlReturn qvSmlGetDieCtfInfo(unsigned int id, unsigned int die, int index, QvSmlCtfInfo* info);
/* The driver's control node, opened for the event functions (qvsml/event.h):
 * *fd gets the descriptor (-1 and 21 when the node does not open); 22 when
 * closing fails. */
QvSmlReturn qvSmlOpenQvcd(int* fd);
QvSmlReturn qvSmlCloseQvcd(int fd);

/* Raw bus transfers of die 0 / of one die; a read stores the answer in
 * info->data. 9 for a slave id shorter than 2 characters or a text holding a
 * blank; 3 on a virtual function. */
QvSmlReturn qvSmlReadSmbus(unsigned int id, QvSmlIicInfo* info);
QvSmlReturn qvSmlReadPmbus(unsigned int id, QvSmlIicInfo* info);
QvSmlReturn qvSmlWriteSmbus(unsigned int id, QvSmlIicInfo* info);
QvSmlReturn qvSmlWritePmbus(unsigned int id, QvSmlIicInfo* info);
QvSmlReturn qvSmlReadDieSmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info);
QvSmlReturn qvSmlReadDiePmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info);
QvSmlReturn qvSmlWriteDieSmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info);
QvSmlReturn qvSmlWriteDiePmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info);
/* Every die (last non-zero code) / one die. */
QvSmlReturn qvSmlSetTestMode(unsigned int id, QvSmlTestMode* mode);
QvSmlReturn qvSmlSetDieTestMode(unsigned int id, unsigned int die, QvSmlTestMode* mode);
/* Brands 2 and 4 only (else 3). */
QvSmlReturn qvSmlSetSecurityPolicy(unsigned int id, bool enable);
QvSmlReturn qvSmlSetDieSecurityPolicy(unsigned int id, unsigned int die, bool enable);
/* A physical function with virtual functions only (else 3); 23 while a
 * process uses the GPU or one of its virtual functions. Unbinds the virtual
 * functions, then writes the new number. */
QvSmlReturn qvSmlSetVirtualDevicesNumber(unsigned int id, unsigned int count);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_DEVICE_OPERATION_H */
