/* qvsml/voltage_monitor.h: the lines of a die's voltage-monitor readout. */
#ifndef QVSML_VOLTAGE_MONITOR_H
#define QVSML_VOLTAGE_MONITOR_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_VM_VALUES 16

/* One readout line: up to sixteen values (-1 where the line gave none). */
typedef struct QvSmlVmInfo {
    int values[QV_SML_VM_VALUES];
    int count; /* values read */
} QvSmlVmInfo;

QVSML_CHECK_SIZE(QvSmlVmInfo, 68);
QVSML_CHECK_OFFSET(QvSmlVmInfo, count, 64);

/* *count in: room in records; out: the number of lines (10 when short). */
QvSmlReturn qvSmlGetVmInfo(unsigned int id, unsigned int* count, QvSmlVmInfo* info);
QvSmlReturn qvSmlGetDieVmInfo(unsigned int id, unsigned int die, unsigned int* count, QvSmlVmInfo* info);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_VOLTAGE_MONITOR_H */
