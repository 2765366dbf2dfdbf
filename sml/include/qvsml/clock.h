/* qvsml/clock.h: clocks in MHz (readings, throttle reasons, spread spectrum). */
#ifndef QVSML_CLOCK_H
#define QVSML_CLOCK_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_MAX_CLOCK_VALUES 9

/* Clock frequencies of one IP in MHz; `count` valid (0 when not reported). */
typedef struct QvSmlClocksFreq {
    unsigned int count;
    unsigned int values[QV_SML_MAX_CLOCK_VALUES];
} QvSmlClocksFreq;

typedef struct QvSmlClocksFreqForAll {
    QvSmlClocksFreq csc;
    QvSmlClocksFreq dla;
    QvSmlClocksFreq xcore;
    QvSmlClocksFreq mc;
    QvSmlClocksFreq mc0;
    QvSmlClocksFreq mc1;
    QvSmlClocksFreq vpue;
    QvSmlClocksFreq vpud;
    QvSmlClocksFreq soc;
    QvSmlClocksFreq dnoc;
    QvSmlClocksFreq gpu;
    QvSmlClocksFreq ccx;
    QvSmlClocksFreq xpu;
} QvSmlClocksFreqForAll;

/* Clock state values of one IP as the driver reports them. */
typedef struct QvSmlClockStatus {
    unsigned int count;
    unsigned int values[QV_SML_MAX_CLOCK_VALUES];
} QvSmlClockStatus;

typedef struct QvSmlClockStatusForAll {
    QvSmlClockStatus csc;
    QvSmlClockStatus dla;
    QvSmlClockStatus xcore;
    QvSmlClockStatus mc;
    QvSmlClockStatus mc0;
    QvSmlClockStatus mc1;
    QvSmlClockStatus vpue;
    QvSmlClockStatus vpud;
    QvSmlClockStatus soc;
    QvSmlClockStatus dnoc;
    QvSmlClockStatus gpu;
    QvSmlClockStatus ccx;
    QvSmlClockStatus xpu;
} QvSmlClockStatusForAll;

typedef enum QvSmlClockIp {
    QV_SML_CLOCK_IP_CSC = 0,
    QV_SML_CLOCK_IP_DLA = 1,
    QV_SML_CLOCK_IP_MC = 2,
    QV_SML_CLOCK_IP_MC0 = 3,
    QV_SML_CLOCK_IP_MC1 = 4,
    QV_SML_CLOCK_IP_VPUE = 5,
    QV_SML_CLOCK_IP_VPUD = 6,
    QV_SML_CLOCK_IP_SOC = 7,
    QV_SML_CLOCK_IP_DNOC = 8,
    QV_SML_CLOCK_IP_GPU = 9,
    QV_SML_CLOCK_IP_CCX = 10,
    QV_SML_CLOCK_IP_XCORE = 11,
    QV_SML_CLOCK_IP_XPU = 12,
    QV_SML_CLOCK_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_CLOCK_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlClockIp;

/* Clock generators with spread spectrum. */
typedef enum QvSmlClockSsIp {
    QV_SML_CLOCK_SS_IP_CSC = 0,
    QV_SML_CLOCK_SS_IP_XCORE = 1,
    QV_SML_CLOCK_SS_IP_VPUE = 2,
    QV_SML_CLOCK_SS_IP_VPUD = 3,
    QV_SML_CLOCK_SS_IP_SOC = 4,
    QV_SML_CLOCK_SS_IP_DNOC = 5,
    QV_SML_CLOCK_SS_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_CLOCK_SS_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlClockSsIp;

/* The three spread-spectrum parameters of one generator, in the driver's order. */
typedef struct QvSmlSpreadSpectrum {
    unsigned int values[3];
} QvSmlSpreadSpectrum;

typedef struct QvSmlClockSs {
    unsigned int values[3];
    int notReported; /* 1 when the driver did not report the generator */
} QvSmlClockSs;

typedef struct QvSmlClockSsMode {
    QvSmlClockSs csc;
    QvSmlClockSs xcore;
    QvSmlClockSs vpue;
    QvSmlClockSs vpud;
    QvSmlClockSs soc;
    QvSmlClockSs dnoc;
} QvSmlClockSsMode;

/* Work mode and VCO path of one clock of an R410-series chip. */
typedef struct QvSmlClockWorkMode {
    int workMode;
    int vcoPath;
} QvSmlClockWorkMode;

typedef struct QvSmlClockWorkModeAll {
    QvSmlClockWorkMode csc;
    QvSmlClockWorkMode xcore;
    QvSmlClockWorkMode dnoc;
    QvSmlClockWorkMode soc;
} QvSmlClockWorkModeAll;

QVSML_CHECK_SIZE(QvSmlClocksFreq, 40);
QVSML_CHECK_SIZE(QvSmlClocksFreqForAll, 520);
QVSML_CHECK_OFFSET(QvSmlClocksFreqForAll, xcore, 80);
QVSML_CHECK_OFFSET(QvSmlClocksFreqForAll, xpu, 480);
QVSML_CHECK_SIZE(QvSmlClockStatusForAll, 520);
QVSML_CHECK_OFFSET(QvSmlClockStatusForAll, vpud, 280);
QVSML_CHECK_SIZE(QvSmlClockIp, 4);
QVSML_CHECK_SIZE(QvSmlClockSsIp, 4);
QVSML_CHECK_SIZE(QvSmlSpreadSpectrum, 12);
QVSML_CHECK_SIZE(QvSmlClockSsMode, 96);
QVSML_CHECK_OFFSET(QvSmlClockSsMode, dnoc, 80);
QVSML_CHECK_SIZE(QvSmlClockWorkModeAll, 32);
QVSML_CHECK_OFFSET(QvSmlClockWorkModeAll, soc, 24);

/* Frequencies of one clock IP (die 0 / one die); *count in: room; out: values. */
QvSmlReturn qvSmlGetClocks(unsigned int id, QvSmlClockIp ip, unsigned int* frequencies, unsigned int* count);
QvSmlReturn qvSmlGetDieClocks(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int* frequencies,
                              unsigned int* count);
/* The throttle-reason masks of all dies ORed / of one die. */
QvSmlReturn qvSmlGetCurrentClocksThrottleReason(unsigned int id, unsigned long long* reasons);
QvSmlReturn qvSmlGetDieCurrentClocksThrottleReason(unsigned int id, unsigned int die, unsigned long long* reasons);
QvSmlReturn qvSmlGetClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies);
QvSmlReturn qvSmlGetRealClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies, QvSmlClockStatusForAll* status);
/* No die check: the die index goes to the clock service as given. */
QvSmlReturn qvSmlGetDieClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies);
QvSmlReturn qvSmlGetDieRealClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies,
                                      QvSmlClockStatusForAll* status);
QvSmlReturn qvSmlGetClockSsMode(unsigned int id, QvSmlClockSsMode* mode);
QvSmlReturn qvSmlSetClockSsMode(unsigned int id, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings);
QvSmlReturn qvSmlDisableClockSsMode(unsigned int id, QvSmlClockSsIp ip);
QvSmlReturn qvSmlGetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsMode* mode);
QvSmlReturn qvSmlSetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings);
QvSmlReturn qvSmlDisableDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip);

/* Setting a clock (die 0 / one die) to a target in MHz: the frequency reached
 * is written on success. A DID of 15 names the clock as a whole. A target of 0
 * is searched like any other: the nearest the table gives is set. 19: the
 * DID's VCO would have to change and none of its dividers gives the target. */
QvSmlReturn qvSmlSetClockIp(unsigned int id, QvSmlClockIp ip, unsigned int target, unsigned int* reached);
QvSmlReturn qvSmlSetDieClockIp(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int target,
                               unsigned int* reached);
/* The same for one DID; the VCO reached (MHz) is written on every path once
 * the request has run. */
QvSmlReturn qvSmlSetClockDid(unsigned int id, QvSmlClockIp ip, unsigned int did, unsigned int target,
                             unsigned int* reached, unsigned int* vco);
QvSmlReturn qvSmlSetDieClockDid(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int did,
                                unsigned int target, unsigned int* reached, unsigned int* vco);
/* The clock-debug counter of one DID, counted over two seconds. */
QvSmlReturn qvSmlStartClockDebugLocal(unsigned int id, QvSmlClockIp ip, unsigned int did, unsigned int* value);
QvSmlReturn qvSmlStartDieClockDebugLocal(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int did,
                                         unsigned int* value);
/* Work modes and VCO paths of an R410-series chip (die 0); 3 on other chips. */
QvSmlReturn qvSmlGetClockWorkMode(unsigned int id, QvSmlClockWorkModeAll* modes);
QvSmlReturn qvSmlSetClockWorkMode(unsigned int id, QvSmlClockIp ip, int workMode, int vcoPath);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_CLOCK_H */
