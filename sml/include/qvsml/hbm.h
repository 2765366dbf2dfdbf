/* qvsml/hbm.h: the high-bandwidth memory (HBM) of a die and its memory controllers: bandwidth,
 * monitor ratio, training status, AC timing, temperatures, memory type, the HBM controller's
 * command file (controller information, ECS log, read/write counters, self-repair), the
 * controllers' AC registers and back pressure.
 */
#ifndef QVSML_HBM_H
#define QVSML_HBM_H

#include <stdbool.h>

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_HBM_TRAIN_STATUS_SIZE 2048
#define QV_SML_HBM_AC_TIMING_SIZE 8192
#define QV_SML_HBM_TEMP_SIZE 1025
#define QV_SML_HBM_ECS_LOG_SIZE 8193
#define QV_SML_MC_AC_REGISTER_SIZE 2048
/* The read/write counter reading writes this many records, one per controller:
 * the caller's array must hold them both. */
#define QV_SML_HBM_RW_COUNTER_RECORDS 2
#define QV_SML_HBM_RW_COUNTERS 16
#define QV_SML_HBM_RW_COUNTER_VALUES 3
/* Controllers whose self-repair status a record holds. */
#define QV_SML_HBM_MAX_CONTROLLERS 16

/* Request and response bandwidth, in the driver's units. */
typedef struct QvSmlHbmBandwidth {
    int requestBandwidth;
    int responseBandwidth;
} QvSmlHbmBandwidth;

/* The three values of the monitor in line order and
 * ratio = value0 / (value1 + value2 - 2 x value0), 0 when the denominator is 0. */
typedef struct QvSmlHbmMonitorRatio {
    int value0;
    int value1;
    int value2;
    float ratio;
} QvSmlHbmMonitorRatio;

/* Texts: the driver's "tag: value" lines flattened to "tag:value;tag:value;". */
typedef struct QvSmlHbmTrainStatus {
    char text[QV_SML_HBM_TRAIN_STATUS_SIZE];
} QvSmlHbmTrainStatus;

typedef struct QvSmlHbmAcTimingData {
    char text[QV_SML_HBM_AC_TIMING_SIZE];
} QvSmlHbmAcTimingData;

typedef struct QvSmlHbmTemp {
    char text[QV_SML_HBM_TEMP_SIZE];
} QvSmlHbmTemp;

typedef struct QvSmlHbmCtrlInfo {
    int mcCount;   /* the number of memory controllers */
    int infoValue; /* the second value of the controller information */
} QvSmlHbmCtrlInfo;

typedef struct QvSmlHbmCtrlEcsLog {
    char text[QV_SML_HBM_ECS_LOG_SIZE];
} QvSmlHbmCtrlEcsLog;

/* The counters of one controller; -1 for a value the driver did not give. */
typedef struct QvSmlHbmCtrlRwCounterForMc {
    unsigned int count; /* always 16 */
    long long counters[QV_SML_HBM_RW_COUNTERS][QV_SML_HBM_RW_COUNTER_VALUES];
} QvSmlHbmCtrlRwCounterForMc;

/* mcCount statuses, one per controller; at most QV_SML_HBM_MAX_CONTROLLERS. */
typedef struct QvSmlSelfRepairStatus {
    unsigned int mcCount;
    int status[QV_SML_HBM_MAX_CONTROLLERS];
} QvSmlSelfRepairStatus;

typedef struct QvSmlMcAcRegisterData {
    char text[QV_SML_MC_AC_REGISTER_SIZE];
} QvSmlMcAcRegisterData;

typedef enum QvSmlMemoryType {
    QV_SML_MEMORY_TYPE_OTHER = 0,
    QV_SML_MEMORY_TYPE_QVP190 = 1,
    QV_SML_MEMORY_TYPE_QVR410 = 2,
    QV_SML_MEMORY_TYPE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_MEMORY_TYPE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlMemoryType;

QVSML_CHECK_SIZE(QvSmlHbmBandwidth, 8);
QVSML_CHECK_SIZE(QvSmlHbmMonitorRatio, 16);
QVSML_CHECK_SIZE(QvSmlHbmTemp, 1025);
QVSML_CHECK_SIZE(QvSmlHbmCtrlEcsLog, 8193);
QVSML_CHECK_OFFSET(QvSmlHbmCtrlRwCounterForMc, counters, 8);
QVSML_CHECK_SIZE(QvSmlHbmCtrlRwCounterForMc, 392);
QVSML_CHECK_SIZE(QvSmlSelfRepairStatus, 68);

/* Die 0's bandwidth, or one die's. */
QvSmlReturn qvSmlGetHbmBandWidth(unsigned int id, QvSmlHbmBandwidth* bandwidth);
QvSmlReturn qvSmlGetDieHbmBandWidth(unsigned int id, unsigned int die, QvSmlHbmBandwidth* bandwidth);
QvSmlReturn qvSmlGetHbmMonitorRatio(unsigned int id, QvSmlHbmMonitorRatio* ratio);
QvSmlReturn qvSmlGetHbmTrainStatus(unsigned int id, QvSmlHbmTrainStatus* status);
QvSmlReturn qvSmlGetDieHbmTrainStatus(unsigned int id, unsigned int die, QvSmlHbmTrainStatus* status);
QvSmlReturn qvSmlDumpHbmAcTiming(unsigned int id, QvSmlHbmAcTimingData* timing);
QvSmlReturn qvSmlDumpDieHbmAcTiming(unsigned int id, unsigned int die, QvSmlHbmAcTimingData* timing);
QvSmlReturn qvSmlGetHbmTemp(unsigned int id, QvSmlHbmTemp* temp);
/* From the chip model; always 0. */
QvSmlReturn qvSmlGetMemoryType(unsigned int id, QvSmlMemoryType* type);

/* The HBM controller (R410 series, not a virtual function; die 0). */
QvSmlReturn qvSmlGetHbmCtrlInfo(unsigned int id, QvSmlHbmCtrlInfo* info);
QvSmlReturn qvSmlGetHbmCtrlEcsLog(unsigned int id, QvSmlHbmCtrlEcsLog* log);
/* Fills QV_SML_HBM_RW_COUNTER_RECORDS records (the array must hold them all)
 * and stores their number, 2, in *count; the count passed in is not consulted. */
QvSmlReturn qvSmlGetHbmCtrlRwCounter(unsigned int id, QvSmlHbmCtrlRwCounterForMc* records, unsigned int* count);
/* A controller index from 0 below the controller count, else 9. */
QvSmlReturn qvSmlSetHbmCtrlRwCounter(unsigned int id, int controller, unsigned long value);
QvSmlReturn qvSmlClearHbmCtrlRwCounter(unsigned int id);
QvSmlReturn qvSmlGetHbmCtrlSeflRepairStatus(unsigned int id, QvSmlSelfRepairStatus* status);
QvSmlReturn qvSmlTriggerHbmCtrlSeflRepair(unsigned int id, int controller);

/* Memory controllers: die 0's AC registers or one die's; back pressure of
 * every die (the last non-zero code) or of one die. */
QvSmlReturn qvSmlGetMcAcRegisterData(unsigned int id, QvSmlMcAcRegisterData* data);
QvSmlReturn qvSmlGetDieMcAcRegisterData(unsigned int id, unsigned int die, QvSmlMcAcRegisterData* data);
QvSmlReturn qvSmlSetBackPressure(unsigned int id, bool on);
QvSmlReturn qvSmlSetDieBackPressure(unsigned int id, unsigned int die, bool on);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_HBM_H */
