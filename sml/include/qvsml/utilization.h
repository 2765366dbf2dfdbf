/* qvsml/utilization.h: utilisation and memory figures. */
#ifndef QVSML_UTILIZATION_H
#define QVSML_UTILIZATION_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum QvSmlUsageIp {
    QV_SML_USAGE_IP_DLA = 0,
    QV_SML_USAGE_IP_VPUE = 1,
    QV_SML_USAGE_IP_VPUD = 2,
    QV_SML_USAGE_IP_G2D = 3,
    QV_SML_USAGE_IP_XCORE = 4
} QvSmlUsageIp;

/* Three pairs of a memory-information value and its use value:
 * values[0], [2], [4] from the information text, [1], [3], [5] from the use text. */
typedef struct QvSmlMemoryInfo {
    long long values[6];
} QvSmlMemoryInfo;

QVSML_CHECK_SIZE(QvSmlUsageIp, 4);
QVSML_CHECK_SIZE(QvSmlMemoryInfo, 48);

/* The dies' memory figures added (the last pair is die 0's). */
QvSmlReturn qvSmlGetMemoryInfo(unsigned int id, QvSmlMemoryInfo* memory);
QvSmlReturn qvSmlGetDieMemoryInfo(unsigned int id, unsigned int die, QvSmlMemoryInfo* memory);
/* Usage in percent, the average over the dies. */
QvSmlReturn qvSmlGetDeviceIpUsage(unsigned int id, QvSmlUsageIp ip, int* usage);
QvSmlReturn qvSmlGetDieIpUsage(unsigned int id, unsigned int die, QvSmlUsageIp ip, int* usage);
/* One usage value per compute unit; *count and *dpcCount in: room; out: values
 * and DPCs reported (10 with the needed numbers when either room is short). */
QvSmlReturn qvSmlGetXcoreApUsage(unsigned int id, unsigned int* usage, unsigned int* count, unsigned int* dpcCount);
QvSmlReturn qvSmlGetDieXcoreApUsage(unsigned int id, unsigned int die, unsigned int* usage, unsigned int* count,
                                    unsigned int* dpcCount);
QvSmlReturn qvSmlGetApUsageToggle(unsigned int id, unsigned int* on);
/* Any non-zero toggle switches the statistics on. */
QvSmlReturn qvSmlSetApUsageToggle(unsigned int id, int on);
QvSmlReturn qvSmlGetDieApUsageToggle(unsigned int id, unsigned int die, unsigned int* on);
QvSmlReturn qvSmlSetDieApUsageToggle(unsigned int id, unsigned int die, int on);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_UTILIZATION_H */
