/* qvsml/utilization.h: utilisation and memory figures. */
#ifndef QVSML_UTILIZATION_H
#define QVSML_UTILIZATION_H

#include <stdbool.h>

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
    QV_SML_USAGE_IP_XCORE = 4,
    QV_SML_USAGE_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_USAGE_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlUsageIp;

/* Three pairs of a memory-information value and its use value:
 * values[0], [2], [4] from the information text, [1], [3], [5] from the use text. */
typedef struct QvSmlMemoryInfo {
    long long values[6];
} QvSmlMemoryInfo;

#define QV_SML_MAX_CORE_USAGE 9
#define QV_SML_MAX_XPU_USE_ENTRIES 8
/* The value of a usage switch the driver did not report. */
#define QV_SML_USAGE_TOGGLE_NOT_REPORTED 1024

/* Usage of each core of one engine; `count` valid. */
typedef struct QvSmlCoreUsage {
    int values[QV_SML_MAX_CORE_USAGE];
    int count;
} QvSmlCoreUsage;

typedef struct QvSmlCoreUsageForAll {
    QvSmlCoreUsage dla;
    QvSmlCoreUsage vpue;
    QvSmlCoreUsage vpud;
    QvSmlCoreUsage g2d;
    QvSmlCoreUsage ccx;
} QvSmlCoreUsageForAll;

/* Average usage of each engine's cores; -1 when the engine is not reported. */
typedef struct QvSmlUsage {
    int dla;
    int xcore;
    int vpue;
    int vpud;
    int g2d;
} QvSmlUsage;

/* The switches of the driver's usage statistics (1024: not reported). */
typedef struct QvSmlUsageToggle {
    int xcoreUse;
    int vpudUse;
    int vpueUse;
    int pcieBand;
    int hbmBand;
    int dnocBand;
    int xcoreApUse;
} QvSmlUsageToggle;

typedef enum QvSmlUsageToggleType {
    QV_SML_USAGE_TOGGLE_XCORE_USE = 0,
    QV_SML_USAGE_TOGGLE_VPUD_USE = 1,
    QV_SML_USAGE_TOGGLE_VPUE_USE = 2,
    QV_SML_USAGE_TOGGLE_PCIE_BAND = 3,
    QV_SML_USAGE_TOGGLE_HBM_BAND = 4,
    QV_SML_USAGE_TOGGLE_DNOC_BAND = 5,
    QV_SML_USAGE_TOGGLE_XCORE_AP_USE = 6,
    QV_SML_USAGE_TOGGLE_TYPE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_USAGE_TOGGLE_TYPE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlUsageToggleType;

/* XPU usage entries of one IP (three values each); `count` valid. */
typedef struct QvSmlXpuUse {
    int entries[QV_SML_MAX_XPU_USE_ENTRIES][3];
    int count;
} QvSmlXpuUse;

typedef struct QvSmlXpuUseForAll {
    QvSmlXpuUse vpud;
    QvSmlXpuUse vpue;
    QvSmlXpuUse xcore;
    QvSmlXpuUse mc;
    QvSmlXpuUse pcie;
} QvSmlXpuUseForAll;

/* XPU usage maxima of one IP; `count` valid. */
typedef struct QvSmlXpuUseMax {
    int values[3];
    int count;
} QvSmlXpuUseMax;

typedef struct QvSmlXpuUseMaxForAll {
    QvSmlXpuUseMax vpud;
    QvSmlXpuUseMax vpue;
    QvSmlXpuUseMax xcore;
    QvSmlXpuUseMax mc;
    QvSmlXpuUseMax pcie;
} QvSmlXpuUseMaxForAll;

typedef struct QvSmlEthUsage {
    int values[2];
} QvSmlEthUsage;

/* Two records of three values (-1 where the driver gave fewer). */
typedef struct QvSmlEthXpuUse {
    int records[2][3];
} QvSmlEthXpuUse;

QVSML_CHECK_SIZE(QvSmlUsageIp, 4);
QVSML_CHECK_SIZE(QvSmlCoreUsage, 40);
QVSML_CHECK_SIZE(QvSmlCoreUsageForAll, 200);
QVSML_CHECK_OFFSET(QvSmlCoreUsageForAll, ccx, 160);
QVSML_CHECK_SIZE(QvSmlUsage, 20);
QVSML_CHECK_SIZE(QvSmlUsageToggle, 28);
QVSML_CHECK_SIZE(QvSmlUsageToggleType, 4);
QVSML_CHECK_SIZE(QvSmlXpuUse, 100);
QVSML_CHECK_SIZE(QvSmlXpuUseForAll, 500);
QVSML_CHECK_OFFSET(QvSmlXpuUseForAll, pcie, 400);
QVSML_CHECK_SIZE(QvSmlXpuUseMaxForAll, 80);
QVSML_CHECK_SIZE(QvSmlEthUsage, 8);
QVSML_CHECK_SIZE(QvSmlEthXpuUse, 24);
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

/* Per-core usage of die 0 / of one die. */
QvSmlReturn qvSmlGetCoreUsage(unsigned int id, QvSmlCoreUsageForAll* usage);
QvSmlReturn qvSmlGetDieCoreUsage(unsigned int id, unsigned int die, QvSmlCoreUsageForAll* usage);
/* Average usage of the engines: die 0's, with xcore, vpue and vpud averaged
 * over the dies that report them / of one die. */
QvSmlReturn qvSmlGetDeviceUsage(unsigned int id, QvSmlUsage* usage);
QvSmlReturn qvSmlGetDieUsage(unsigned int id, unsigned int die, QvSmlUsage* usage);
/* The usage-statistics switches of die 0 / of one die; the setter switches
 * every die / one die. */
QvSmlReturn qvSmlGetUsageToggle(unsigned int id, QvSmlUsageToggle* toggle);
QvSmlReturn qvSmlGetDieUsageToggle(unsigned int id, unsigned int die, QvSmlUsageToggle* toggle);
QvSmlReturn qvSmlSetUsageToggle(unsigned int id, QvSmlUsageToggleType type, bool on);
QvSmlReturn qvSmlSetDieUsageToggle(unsigned int id, unsigned int die, QvSmlUsageToggleType type, bool on);
/* XPU usage entries and maxima of die 0 / of one die. */
QvSmlReturn qvSmlGetXpuUse(unsigned int id, QvSmlXpuUseForAll* use);
QvSmlReturn qvSmlGetDieXpuUse(unsigned int id, unsigned int die, QvSmlXpuUseForAll* use);
QvSmlReturn qvSmlGetXpuUseMax(unsigned int id, QvSmlXpuUseMaxForAll* max);
QvSmlReturn qvSmlGetDieXpuUseMax(unsigned int id, unsigned int die, QvSmlXpuUseMaxForAll* max);
/* Ethernet usage figures of die 0; 3 when the device has none. */
QvSmlReturn qvSmlGetEthUsage(unsigned int id, QvSmlEthUsage* usage);
QvSmlReturn qvSmlGetEthXpuUse(unsigned int id, QvSmlEthXpuUse* use);
QvSmlReturn qvSmlGetEthXpuUseMax(unsigned int id, QvSmlEthXpuUse* max);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_UTILIZATION_H */
