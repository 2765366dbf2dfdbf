/* qvsml/device_operation.h: event counters, critical-temperature information
 * and the driver's control node. */
#ifndef QVSML_DEVICE_OPERATION_H
#define QVSML_DEVICE_OPERATION_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-die driver counters. Type 1 is accepted by the driver but unnamed. */
typedef enum QvSmlCounterType {
    QV_SML_COUNTER_CTF = 0,
    QV_SML_COUNTER_DIDT = 2,
    QV_SML_COUNTER_PCC = 3,
    QV_SML_COUNTER_PWRBRK = 4,
    QV_SML_COUNTER_LP2 = 5
} QvSmlCounterType;

/* The two numbers of the driver's answer to a CTF query. */
typedef struct QvSmlCtfInfo {
    unsigned long long value;
    int data;
} QvSmlCtfInfo;

QVSML_CHECK_SIZE(QvSmlCounterType, 4);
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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_DEVICE_OPERATION_H */
