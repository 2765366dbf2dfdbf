/* qvsml/fw_log.h: the log levels of the firmware's processors and the firmware's log modules. */
#ifndef QVSML_FW_LOG_H
#define QVSML_FW_LOG_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_FW_LOGLEVEL_TEXT_SIZE 257
#define QV_SML_LOG_MODULE_STATE_SIZE 1024

typedef enum QvSmlLoglevel {
    QV_SML_LOGLEVEL_NONE = 0,
    QV_SML_LOGLEVEL_FATAL = 1,
    QV_SML_LOGLEVEL_ERROR = 2,
    QV_SML_LOGLEVEL_WARN = 3,
    QV_SML_LOGLEVEL_INFO = 4,
    QV_SML_LOGLEVEL_DEBUG = 5,
    QV_SML_LOGLEVEL_UNKNOWN = 7, /* a level word the library does not know */
    QV_SML_LOGLEVEL_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_LOGLEVEL_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlLoglevel;

typedef enum QvSmlFwIpName {
    QV_SML_FW_IP_SMP0 = 0,
    QV_SML_FW_IP_SMP1 = 1,
    QV_SML_FW_IP_CCX0 = 2,
    QV_SML_FW_IP_CCX1 = 3,
    QV_SML_FW_IP_CCX2 = 4,
    QV_SML_FW_IP_CCX3 = 5,
    QV_SML_FW_IP_XCORE = 6,
    QV_SML_FW_IP_ETH = 7,
    QV_SML_FW_IP_DISP = 8,
    QV_SML_FW_IP_ALL = 9, /* every processor of the device's family */
    QV_SML_FW_IP_NAME_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_FW_IP_NAME_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlFwIpName;

typedef enum QvSmlLogModuleIp {
    QV_SML_LOG_MODULE_SMP0 = 0,
    QV_SML_LOG_MODULE_SMP1 = 1,
    QV_SML_LOG_MODULE_CCX0 = 2,
    QV_SML_LOG_MODULE_CCX1 = 3,
    QV_SML_LOG_MODULE_CCX2 = 4,
    QV_SML_LOG_MODULE_CCX3 = 5,
    QV_SML_LOG_MODULE_XCORE = 6,
    QV_SML_LOG_MODULE_ETH = 7,
    QV_SML_LOG_MODULE_DISP = 8,
    QV_SML_LOG_MODULE_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_LOG_MODULE_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlLogModuleIp;

/* The SMP and CCX levels in the driver's line order (at most two and four). */
typedef struct QvSmlFwLoglevel {
    unsigned int smpCount;
    QvSmlLoglevel smpLoglevel[2];
    unsigned int ccxCount;
    QvSmlLoglevel ccxLoglevel[4];
} QvSmlFwLoglevel;

/* Every processor's level as "smp0:info;xcore:none;". */
typedef struct QvSmlFwLoglevel_v2 {
    char text[QV_SML_FW_LOGLEVEL_TEXT_SIZE];
} QvSmlFwLoglevel_v2;

/* The log modules' "tag: value" lines flattened to "tag:value;". */
typedef struct QvSmlLogModuleState {
    char text[QV_SML_LOG_MODULE_STATE_SIZE];
} QvSmlLogModuleState;

QVSML_CHECK_SIZE(QvSmlLoglevel, 4);
QVSML_CHECK_OFFSET(QvSmlFwLoglevel, ccxCount, 12);
QVSML_CHECK_SIZE(QvSmlFwLoglevel, 32);

QvSmlReturn qvSmlGetFwLoglevel(unsigned int id, QvSmlFwLoglevel* levels);
QvSmlReturn qvSmlGetDieFwLoglevel(unsigned int id, unsigned int die, QvSmlFwLoglevel* levels);
QvSmlReturn qvSmlGetFwLoglevel_v2(unsigned int id, QvSmlFwLoglevel_v2* levels);
QvSmlReturn qvSmlGetDieFwLoglevel_v2(unsigned int id, unsigned int die, QvSmlFwLoglevel_v2* levels);
/* One processor or all (QV_SML_FW_IP_ALL: those the die reports); every die,
 * the last non-zero code. */
QvSmlReturn qvSmlSetFwLoglevel(unsigned int id, QvSmlFwIpName ip, QvSmlLoglevel level);
QvSmlReturn qvSmlSetDieFwLoglevel(unsigned int id, unsigned int die, QvSmlFwIpName ip, QvSmlLoglevel level);
/* Look the device up before testing the pointer. */
QvSmlReturn qvSmlGetFwIpLoglevel(unsigned int id, QvSmlFwIpName ip, QvSmlLoglevel* level);
QvSmlReturn qvSmlGetDieFwIpLoglevel(unsigned int id, unsigned int die, QvSmlFwIpName ip, QvSmlLoglevel* level);
QvSmlReturn qvSmlGetLogModuleState(unsigned int id, QvSmlLogModuleState* state);
QvSmlReturn qvSmlGetDieLogModuleState(unsigned int id, unsigned int die, QvSmlLogModuleState* state);
/* A value up to 0xFFFFFFF (else 9). */
QvSmlReturn qvSmlSetLogModuleState(unsigned int id, QvSmlLogModuleIp module, long value);
QvSmlReturn qvSmlSetDieLogModuleState(unsigned int id, unsigned int die, QvSmlLogModuleIp module, long value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_FW_LOG_H */
