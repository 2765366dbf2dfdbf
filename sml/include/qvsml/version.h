/* qvsml/version.h: versions (VBIOS, driver, compute platform, firmware, power-play table). */
#ifndef QVSML_VERSION_H
#define QVSML_VERSION_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_VERSION_TEXT_SIZE 64

typedef struct QvSmlFwVersion {
    char smp0[QV_SML_VERSION_TEXT_SIZE];
    char smp1[QV_SML_VERSION_TEXT_SIZE];
    char ccx0[QV_SML_VERSION_TEXT_SIZE];
    char ccx1[QV_SML_VERSION_TEXT_SIZE];
    char ccx2[QV_SML_VERSION_TEXT_SIZE];
    char ccx3[QV_SML_VERSION_TEXT_SIZE];
    char mcu[QV_SML_VERSION_TEXT_SIZE];
    char vr0[QV_SML_VERSION_TEXT_SIZE];
    char vr1[QV_SML_VERSION_TEXT_SIZE];
} QvSmlFwVersion;

/* Versions of one device (die 0). */
typedef struct QvSmlVersion {
    char biosVersion[QV_SML_VERSION_TEXT_SIZE];
    char driverVersion[QV_SML_VERSION_TEXT_SIZE];
    char zeluVersion[QV_SML_VERSION_TEXT_SIZE]; /* GPU compute platform */
    QvSmlFwVersion fwVersion;
} QvSmlVersion;

/* One version text of a die. */
typedef enum QvSmlVersionUnit {
    QV_SML_VERSION_UNIT_VBIOS = 0,
    QV_SML_VERSION_UNIT_DRIVER = 1,
    QV_SML_VERSION_UNIT_SMP0 = 2,
    QV_SML_VERSION_UNIT_SMP1 = 3,
    QV_SML_VERSION_UNIT_CCX0 = 4,
    QV_SML_VERSION_UNIT_CCX1 = 5,
    QV_SML_VERSION_UNIT_CCX2 = 6,
    QV_SML_VERSION_UNIT_CCX3 = 7,
    QV_SML_VERSION_UNIT_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_VERSION_UNIT_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlVersionUnit;

QVSML_CHECK_SIZE(QvSmlFwVersion, 576);
QVSML_CHECK_SIZE(QvSmlVersion, 768);
QVSML_CHECK_OFFSET(QvSmlVersion, fwVersion, 192);
QVSML_CHECK_SIZE(QvSmlVersionUnit, 4);

/* VBIOS, driver, compute platform and firmware versions of die 0. */
QvSmlReturn qvSmlGetVersion(unsigned int id, QvSmlVersion* version);
QvSmlReturn qvSmlGetDieVersion(unsigned int id, unsigned int die, QvSmlVersion* version);
/* *length in: room of version; out: the needed length (text + NUL). A
 * limited device serves unit 0 (VBIOS) only. */
QvSmlReturn qvSmlGetDeviceVersion(unsigned int id, QvSmlVersionUnit unit, char* version, unsigned int* length);
QvSmlReturn qvSmlGetDeviceDieVersion(unsigned int id, unsigned int die, QvSmlVersionUnit unit, char* version,
                                     unsigned int* length);
/* Power-play table version; length is the room of version (not written back). */
QvSmlReturn qvSmlGetPptableVersion(unsigned int id, unsigned int length, char* version);
QvSmlReturn qvSmlGetDiePptableVersion(unsigned int id, unsigned int die, unsigned int length, char* version);
/* Version of the installed GPU compute platform; needs no device. *length is
 * the room of version (not written back). */
QvSmlReturn qvSmlGetZeluVersion(char* version, unsigned int* length);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_VERSION_H */
