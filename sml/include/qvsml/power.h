/* qvsml/power.h: power (board inputs, PMBus rails, power limit, power modes and states). */
#ifndef QVSML_POWER_H
#define QVSML_POWER_H

#include "qvsml/dpm.h"
#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One board power input ("way"), in the driver's order. */
typedef struct QvSmlBoardWayElectricInfo {
    unsigned int voltage;
    unsigned int current;
    unsigned int power; /* milliwatts */
} QvSmlBoardWayElectricInfo;

typedef enum QvSmlPciPowerState {
    QV_SML_PCI_POWER_STATE_D0 = 0,
    QV_SML_PCI_POWER_STATE_D3HOT = 1,
    QV_SML_PCI_POWER_STATE_D3COLD = 2,
    QV_SML_PCI_POWER_STATE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_PCI_POWER_STATE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlPciPowerState;

typedef enum QvSmlPmbusUnit {
    QV_SML_PMBUS_UNIT_SOC = 0,
    QV_SML_PMBUS_UNIT_CORE = 1,
    QV_SML_PMBUS_UNIT_HBM = 2,
    QV_SML_PMBUS_UNIT_PCIE = 3,
    QV_SML_PMBUS_UNIT_HBM2 = 4,
    QV_SML_PMBUS_UNIT_PCIE2 = 5,
    QV_SML_PMBUS_UNIT_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_PMBUS_UNIT_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlPmbusUnit;

/* One PMBus rail in the driver's units. */
typedef struct QvSmlPmbusInfo {
    unsigned int voltage;
    unsigned int current;
    unsigned int power;
} QvSmlPmbusInfo;

/* The numbers of the board power configuration; the first is the limit in watts. */
typedef struct QvSmlBoardPowerLimitInfo {
    unsigned int values[4];
} QvSmlBoardPowerLimitInfo;

QVSML_CHECK_SIZE(QvSmlBoardWayElectricInfo, 12);
QVSML_CHECK_OFFSET(QvSmlBoardWayElectricInfo, power, 8);
QVSML_CHECK_SIZE(QvSmlPciPowerState, 4);
QVSML_CHECK_SIZE(QvSmlPmbusUnit, 4);
QVSML_CHECK_SIZE(QvSmlPmbusInfo, 12);
QVSML_CHECK_SIZE(QvSmlBoardPowerLimitInfo, 16);

/* The first die that supports the rail answers. */
QvSmlReturn qvSmlGetPmbusInfo(unsigned int id, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info);
QvSmlReturn qvSmlGetDiePmbusInfo(unsigned int id, unsigned int die, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info);
/* *count in: room in ways; out: the number of board power inputs (10 when short). */
QvSmlReturn qvSmlGetBoardPowerInfo(unsigned int id, unsigned int* count, QvSmlBoardWayElectricInfo* ways);
/* Power state (1 on, 0 off, -1 harvested) of each instance of the IP;
 * *count in: room; out: the number of instances (10 when short). */
QvSmlReturn qvSmlGetPowerStateInfo(unsigned int id, QvSmlDpmIp ip, int* states, unsigned int* count);
QvSmlReturn qvSmlGetDiePowerStateInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, int* states,
                                      unsigned int* count);
/* Board power limit in milliwatts. */
QvSmlReturn qvSmlGetBoardPowerLimit(unsigned int id, unsigned int* limit);
QvSmlReturn qvSmlGetBoardPowerLimitInfo(unsigned int id, QvSmlBoardPowerLimitInfo* info);
/* Writes the board power configuration of die 0. */
QvSmlReturn qvSmlSetBoardPowerLimit(unsigned int id, unsigned int limit);
/* 1 unless some die reports 0. */
QvSmlReturn qvSmlGetPowerMode(unsigned int id, unsigned int* mode);
QvSmlReturn qvSmlSetPowerMode(unsigned int id, unsigned int mode);
QvSmlReturn qvSmlGetDiePowerMode(unsigned int id, unsigned int die, unsigned int* mode);
/* PCI power state; a limited device is read through its PCI directory. */
QvSmlReturn qvSmlGetPciPowerState(unsigned int id, QvSmlPciPowerState* state);
QvSmlReturn qvSmlSetDiePowerMode(unsigned int id, unsigned int die, unsigned int mode);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_POWER_H */
