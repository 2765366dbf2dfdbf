/* qvsml/power_internal.h: the engineering power controls: clock gating (CGCG,
 * MGCG), PMBus rail voltages and readings, IP power states, board electric
 * readings, the PCI power switch, PD, DRM and RAVS readings, DPM features,
 * DPM-by-usage toggles, voltage margins, persistent mode and the board power
 * range. */
#ifndef QVSML_POWER_INTERNAL_H
#define QVSML_POWER_INTERNAL_H

#include "qvsml/dpm.h"
#include "qvsml/layout_check.h"
#include "qvsml/power.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum QvSmlCgcgIp {
    QV_SML_CGCG_IP_XCORE = 0,
    QV_SML_CGCG_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_CGCG_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlCgcgIp;

/* The four lines of the driver's clock-gating readout, in order. */
typedef struct QvSmlCgcgState {
    int values[4];
} QvSmlCgcgState;

/* MGCG IPs; which of them a chip has depends on its family (11 is none). */
typedef enum QvSmlMgcgIp {
    QV_SML_MGCG_IP_ALL = 0,
    QV_SML_MGCG_IP_ATH = 1,
    QV_SML_MGCG_IP_ATUL1 = 2,
    QV_SML_MGCG_IP_IDH = 3,
    QV_SML_MGCG_IP_VPUD = 4,
    QV_SML_MGCG_IP_VPUE = 5,
    QV_SML_MGCG_IP_XCORE = 6,
    QV_SML_MGCG_IP_XCORE_FGCG = 7,
    QV_SML_MGCG_IP_PCIE_SELVOLK = 8,
    QV_SML_MGCG_IP_ETH = 9,
    QV_SML_MGCG_IP_DNOC = 10,
    QV_SML_MGCG_IP_SRAM_DNOC = 12,
    QV_SML_MGCG_IP_SRAM_MC = 13,
    QV_SML_MGCG_IP_SRAM_PCIE_SELVOLK = 14,
    QV_SML_MGCG_IP_SRAM_CSC_FUSE = 15,
    QV_SML_MGCG_IP_SRAM_CSC_SMP = 16,
    QV_SML_MGCG_IP_SRAM_CSC_RHUB = 17,
    QV_SML_MGCG_IP_MC = 18,
    QV_SML_MGCG_IP_SRAM_CCX = 19,
    QV_SML_MGCG_IP_SRAM_ATUL1 = 20,
    QV_SML_MGCG_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_MGCG_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlMgcgIp;

/* One value per rail in the order soc, core, hbm (first HBM rail), hbm2,
 * pcie, pcie2; -1 where the driver gave none. */
typedef struct QvSmlPmbus {
    int soc;
    int core;
    int hbm;
    int hbm2;
    int pcie;
    int pcie2;
} QvSmlPmbus;

typedef struct QvSmlPmbusElectricInfo {
    QvSmlPmbus voltage;
    QvSmlPmbus current;
    QvSmlPmbus power;
    int totalPower; /* sum of the power values that are not -1 */
} QvSmlPmbusElectricInfo;

#define QV_SML_MAX_IP_INSTANCES 8

/* Instance states of one IP: 1 on, 0 off, -1 harvested. */
typedef struct QvSmlIpPowerState {
    int states[QV_SML_MAX_IP_INSTANCES];
    int count;
} QvSmlIpPowerState;

typedef struct QvSmlPowerState {
    QvSmlIpPowerState dla;
    QvSmlIpPowerState xcore;
    QvSmlIpPowerState vpue;
    QvSmlIpPowerState vpud;
    QvSmlIpPowerState hbm;
    QvSmlIpPowerState g2d;
    QvSmlIpPowerState dma;
} QvSmlPowerState;

/* Brand 1 boards: the six lines of the board power readout (P110E boards fill
 * values[0], [2] and [4] only). */
typedef struct QvSmlBoardElectricInfo {
    unsigned int values[6];
} QvSmlBoardElectricInfo;

/* Brand 2 and 4 boards: one input per line (R350 boards fill the first);
 * 4294967295 where the line gave no number. */
typedef struct QvSmlBoardElectricInfo_C {
    QvSmlBoardWayElectricInfo ways[3];
} QvSmlBoardElectricInfo_C;

typedef enum QvSmlPciPowerSwitchState {
    QV_SML_PCI_POWER_SWITCH_OFF = 0,
    QV_SML_PCI_POWER_SWITCH_ON = 1,
    QV_SML_PCI_POWER_SWITCH_STATE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_PCI_POWER_SWITCH_STATE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlPciPowerSwitchState;

typedef struct QvSmlPdOpt {
    int id;
    unsigned int option;
} QvSmlPdOpt;

/* Brand 1 fills the first value, brands 2 and 4 the second and third. */
typedef struct QvSmlDrm {
    int values[3];
} QvSmlDrm;

typedef enum QvSmlRavsIp {
    QV_SML_RAVS_IP_DLA = 0,
    QV_SML_RAVS_IP_SOC = 1,
    QV_SML_RAVS_IP_CCX = 2,
    QV_SML_RAVS_IP_G2D = 3,
    QV_SML_RAVS_IP_MC = 4,
    QV_SML_RAVS_IP_DNOC = 5,
    QV_SML_RAVS_IP_VPUE = 6,
    QV_SML_RAVS_IP_VPUD = 7,
    QV_SML_RAVS_IP_XCORE = 8,
    QV_SML_RAVS_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_RAVS_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlRavsIp;

typedef struct QvSmlRavsOpt {
    QvSmlRavsIp ip;
    int option;
} QvSmlRavsOpt;

typedef struct QvSmlRavs {
    int values[2];
} QvSmlRavs;

#define QV_SML_DPM_FEATURE_LINES 4
#define QV_SML_DPM_FEATURE_BITS 9

/* Four feature lines of nine switches each (0 off, 1 on). */
typedef struct QvSmlDpmFeature {
    int states[QV_SML_DPM_FEATURE_LINES][QV_SML_DPM_FEATURE_BITS];
} QvSmlDpmFeature;

/* 0 to 2: the per-IP feature groups; 3 to 8: single features. */
typedef enum QvSmlDpmFeatureType {
    QV_SML_DPM_FEATURE_GROUP0 = 0,
    QV_SML_DPM_FEATURE_GROUP1 = 1,
    QV_SML_DPM_FEATURE_GROUP2 = 2,
    QV_SML_DPM_FEATURE_RAVS = 3,
    QV_SML_DPM_FEATURE_TDC = 4,
    QV_SML_DPM_FEATURE_PCC = 5,
    QV_SML_DPM_FEATURE_DRM = 6,
    QV_SML_DPM_FEATURE_DIDT = 7,
    QV_SML_DPM_FEATURE_HBMOTP = 8,
    QV_SML_DPM_FEATURE_TYPE_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_DPM_FEATURE_TYPE_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlDpmFeatureType;

/* The last two enumerators of this enumeration and of QvSmlBoardPowerLimitType
 * (the _RANGE pair of every other enumeration) name no value: they widen the
 * enumeration to every 32-bit value a caller may pass, so that a value out of
 * range is refused rather than undefined. */
typedef enum QvSmlDpmFeatureState {
    QV_SML_DPM_FEATURE_OFF = 0,
    QV_SML_DPM_FEATURE_ON = 1,
    QV_SML_DPM_FEATURE_STATE_WIDTH_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_DPM_FEATURE_STATE_WIDTH = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlDpmFeatureState;

/* -1 where the driver gave none. */
typedef struct QvSmlDpmByUsageToggle {
    int xcore;
    int mc;
    int soc;
    int dnoc;
    int vpue;
    int vpud;
    int ccx;
} QvSmlDpmByUsageToggle;

/* -1 where the driver gave none. */
typedef struct QvSmlVoltageMarginInfo {
    int xcoreOn;
    int xcoreMargin;
    int socOn;
    int socMargin;
    int didtOn;
    int didtMargin;
    int hbmOn;
    int hbmMargin;
} QvSmlVoltageMarginInfo;

/* The kind of board power limit; its meaning is the driver's. */
typedef enum QvSmlBoardPowerLimitType {
    QV_SML_BOARD_POWER_LIMIT_TYPE0 = 0,
    QV_SML_BOARD_POWER_LIMIT_TYPE1 = 1,
    QV_SML_BOARD_POWER_LIMIT_TYPE2 = 2,
    QV_SML_BOARD_POWER_LIMIT_TYPE3 = 3,
    QV_SML_BOARD_POWER_LIMIT_TYPE_WIDTH_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_BOARD_POWER_LIMIT_TYPE_WIDTH = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlBoardPowerLimitType;

QVSML_CHECK_SIZE(QvSmlCgcgIp, 4);
QVSML_CHECK_SIZE(QvSmlCgcgState, 16);
QVSML_CHECK_SIZE(QvSmlMgcgIp, 4);
QVSML_CHECK_SIZE(QvSmlPmbus, 24);
QVSML_CHECK_SIZE(QvSmlPmbusElectricInfo, 76);
QVSML_CHECK_OFFSET(QvSmlPmbusElectricInfo, totalPower, 72);
QVSML_CHECK_SIZE(QvSmlIpPowerState, 36);
QVSML_CHECK_SIZE(QvSmlPowerState, 252);
QVSML_CHECK_OFFSET(QvSmlPowerState, dma, 216);
QVSML_CHECK_SIZE(QvSmlBoardElectricInfo, 24);
QVSML_CHECK_SIZE(QvSmlBoardElectricInfo_C, 36);
QVSML_CHECK_SIZE(QvSmlPciPowerSwitchState, 4);
QVSML_CHECK_SIZE(QvSmlPdOpt, 8);
QVSML_CHECK_SIZE(QvSmlDrm, 12);
QVSML_CHECK_SIZE(QvSmlRavsOpt, 8);
QVSML_CHECK_SIZE(QvSmlRavs, 8);
QVSML_CHECK_SIZE(QvSmlDpmFeature, 144);
QVSML_CHECK_SIZE(QvSmlDpmFeatureType, 4);
QVSML_CHECK_SIZE(QvSmlDpmByUsageToggle, 28);
QVSML_CHECK_SIZE(QvSmlVoltageMarginInfo, 32);
QVSML_CHECK_SIZE(QvSmlBoardPowerLimitType, 4);
QVSML_CHECK_SIZE(QvSmlDpmFeatureState, 4);

/* Device level: getters read die 0; setters apply to every die (last non-zero
 * code) unless said otherwise. */
/* The rail decides the dies: one die: die 0; two dies: core on both, soc on
 * die 0, hbm on die 1, other rails 3. */
QvSmlReturn qvSmlSetPmbusUnitVoltage(unsigned int id, QvSmlPmbusUnit rail, unsigned int voltage);
QvSmlReturn qvSmlGetPd(unsigned int id, QvSmlPdOpt* option, unsigned int* value);
QvSmlReturn qvSmlGetDrm(unsigned int id, QvSmlDrm* drm);
QvSmlReturn qvSmlGetRavs(unsigned int id, QvSmlRavsOpt* option, QvSmlRavs* ravs);
QvSmlReturn qvSmlGetDpmFeature(unsigned int id, QvSmlDpmFeature* feature);
QvSmlReturn qvSmlSetDpmFeature(unsigned int id, QvSmlDpmFeatureType type, QvSmlDpmIp ip, QvSmlDpmFeatureState state);
/* 3 for a physical function with virtual functions and for a virtual function. */
QvSmlReturn qvSmlSetPciPowerState(unsigned int id, QvSmlPciPowerSwitchState state);
QvSmlReturn qvSmlSetMgcgPowerState(unsigned int id, QvSmlMgcgIp ip, int state);
QvSmlReturn qvSmlGetCgcgPowerState(unsigned int id, QvSmlCgcgState* state);
QvSmlReturn qvSmlSetCgcgPowerState(unsigned int id, QvSmlCgcgIp ip, int first, int second);
QvSmlReturn qvSmlGetPmbusElectricInfo(unsigned int id, QvSmlPmbusElectricInfo* info);
QvSmlReturn qvSmlGetPowerState(unsigned int id, QvSmlPowerState* state);
/* Brand 1 boards only (else 3). */
QvSmlReturn qvSmlGetBoardElectricInfo(unsigned int id, QvSmlBoardElectricInfo* info);
/* Brand 2 and 4 boards only (else 3). */
QvSmlReturn qvSmlGetBoardElectricInfo_C(unsigned int id, QvSmlBoardElectricInfo_C* info);
QvSmlReturn qvSmlGetDpmByUsageToggle(unsigned int id, QvSmlDpmByUsageToggle* toggle);
QvSmlReturn qvSmlSetDpmByUsageToggle(unsigned int id, QvSmlDpmIp ip, unsigned int toggle);
QvSmlReturn qvSmlGetVoltageMarginInfo(unsigned int id, QvSmlVoltageMarginInfo* info);
QvSmlReturn qvSmlSetVoltageMarginStatus(unsigned int id, QvSmlDpmIp ip, unsigned int status);
/* Margin values 0 to 150. */
QvSmlReturn qvSmlSetVoltageMarginValue(unsigned int id, QvSmlDpmIp ip, unsigned int value);
/* 1 only when every die reports a non-zero mode. */
QvSmlReturn qvSmlGetPersistentMode(unsigned int id, unsigned int* mode);
/* Every die in turn; stops at the first failure. */
QvSmlReturn qvSmlSetPersistentMode(unsigned int id, unsigned int mode);
/* Writes the type (0 to 3) and the value to die 0. */
QvSmlReturn qvSmlSetBoardPowerRange(unsigned int id, QvSmlBoardPowerLimitType type, unsigned int value);

/* Die level. */
QvSmlReturn qvSmlGetDiePmbusElectricInfo(unsigned int id, unsigned int die, QvSmlPmbusElectricInfo* info);
QvSmlReturn qvSmlGetDieDpmByUsageToggle(unsigned int id, unsigned int die, QvSmlDpmByUsageToggle* toggle);
QvSmlReturn qvSmlSetDieDpmByUsageToggle(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int state);
QvSmlReturn qvSmlGetDieDpmFeature(unsigned int id, unsigned int die, QvSmlDpmFeature* feature);
QvSmlReturn qvSmlSetDieDpmFeature(unsigned int id, unsigned int die, QvSmlDpmFeatureType type, QvSmlDpmIp ip,
                                  QvSmlDpmFeatureState state);
QvSmlReturn qvSmlSetDieCgcgPowerState(unsigned int id, unsigned int die, QvSmlCgcgIp ip, int first, int second);
QvSmlReturn qvSmlGetDieCgcgPowerState(unsigned int id, unsigned int die, QvSmlCgcgState* state);
/* The core rail's voltage in mV. */
QvSmlReturn qvSmlSetDiePmbusCoreVoltage(unsigned int id, unsigned int die, unsigned int voltage);
QvSmlReturn qvSmlGetDiePowerState(unsigned int id, unsigned int die, QvSmlPowerState* state);
QvSmlReturn qvSmlSetDieMgcgPowerState(unsigned int id, unsigned int die, QvSmlMgcgIp ip, int state);
QvSmlReturn qvSmlGetDiePd(unsigned int id, unsigned int die, QvSmlPdOpt* option, unsigned int* value);
QvSmlReturn qvSmlGetDieDrm(unsigned int id, unsigned int die, QvSmlDrm* drm);
QvSmlReturn qvSmlGetDieRavs(unsigned int id, unsigned int die, QvSmlRavsOpt* option, QvSmlRavs* ravs);
QvSmlReturn qvSmlGetDieVoltageMarginInfo(unsigned int id, unsigned int die, QvSmlVoltageMarginInfo* info);
QvSmlReturn qvSmlSetDieVoltageMarginStatus(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int status);
QvSmlReturn qvSmlSetDieVoltageMarginValue(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int value);
QvSmlReturn qvSmlGetDiePersistentMode(unsigned int id, unsigned int die, unsigned int* mode);
QvSmlReturn qvSmlSetDiePersistentMode(unsigned int id, unsigned int die, unsigned int mode);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_POWER_INTERNAL_H */
