/* qvsml/dpm.h: DPM (performance levels, level tables, counters, parameters). */
#ifndef QVSML_DPM_H
#define QVSML_DPM_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DPM level per IP; -1 for an IP the die does not report. */
typedef struct QvSmlDpmPerfLevel {
    /* Field order does not follow QvSmlDpmIp: ccx (10) sits before g2d (8). There are 10 fields ×
       4 = 40 bytes, with eth last at offset 36, as checked below. */
    int dla;
    int xcore;
    int mc;
    int soc;
    int dnoc;
    int vpue;
    int vpud;
    int ccx;
    int g2d;
    int eth;
} QvSmlDpmPerfLevel;

/* Capacity of every per-level array in this header. A separate count field gives how many leading
   entries are valid. */
#define QV_SML_MAX_DPM_LEVELS 16

/* Counters of one IP, one per DPM level; `count` valid (0 when not reported). */
typedef struct QvSmlDpmCounter {
    /* 16 × 8 = 128 bytes, so count lands at offset 128. The struct is padded to 136 to keep the
       8-byte alignment of the counters in arrays and in QvSmlDpmCounterForAll. */
    unsigned long long counters[QV_SML_MAX_DPM_LEVELS];
    unsigned int count;
} QvSmlDpmCounter;

/* Seven per-IP blocks, without dla, g2d or eth. The size is 7 × 136 = 952 bytes, with ccx last at
   6 × 136 = 816. */
typedef struct QvSmlDpmCounterForAll {
    QvSmlDpmCounter xcore;
    QvSmlDpmCounter mc;
    QvSmlDpmCounter soc;
    QvSmlDpmCounter dnoc;
    QvSmlDpmCounter vpue;
    QvSmlDpmCounter vpud;
    QvSmlDpmCounter ccx;
} QvSmlDpmCounterForAll;

/* IP blocks of the DPM, clock-gating and power-state readings. */
typedef enum QvSmlDpmIp {
    /* Values 0 to 15 name IPs for the QvSmlDpmIp parameters below. The structs of this header
       carry only subsets of them as named fields. */
    QV_SML_DPM_IP_DLA = 0,
    QV_SML_DPM_IP_XCORE = 1,
    QV_SML_DPM_IP_MC = 2,
    QV_SML_DPM_IP_SOC = 3,
    QV_SML_DPM_IP_DNOC = 4,
    QV_SML_DPM_IP_VPUE = 5,
    QV_SML_DPM_IP_VPUD = 6,
    QV_SML_DPM_IP_HBM = 7,
    QV_SML_DPM_IP_G2D = 8,
    QV_SML_DPM_IP_HBMPOWER = 9,
    QV_SML_DPM_IP_CCX = 10,
    QV_SML_DPM_IP_GROUP = 11,
    QV_SML_DPM_IP_DMA = 12,
    QV_SML_DPM_IP_CSC = 13,
    QV_SML_DPM_IP_ETH = 14,
    QV_SML_DPM_IP_DIDT = 15,
    /* These bounds span the whole 32-bit int range, so the enum needs a 4-byte int-sized
       representation, which the size check below confirms. */
    QV_SML_DPM_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_DPM_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlDpmIp;

/* Highest DPM level per IP; -1 when not reported. */
typedef struct QvSmlQvrDpmPerfLevel {
    /* Same seven IPs, in the same order, as QvSmlDpmCounterForAll; 7 × 4 = 28 bytes. */
    int xcore;
    int mc;
    int soc;
    int dnoc;
    int vpue;
    int vpud;
    int ccx;
} QvSmlQvrDpmPerfLevel;

/* Clock (MHz) or voltage of each DPM level of one IP; `count` valid. */
typedef struct QvSmlDpmLevels {
    /* 16 × 4 + 4 = 68 bytes, with no padding because every member is 4 bytes. */
    unsigned int values[QV_SML_MAX_DPM_LEVELS];
    unsigned int count;
} QvSmlDpmLevels;

/* Ten blocks in the same field order as QvSmlDpmPerfLevel, including dla, g2d and eth. The size is
   10 × 68 = 680 bytes, with eth at 9 × 68 = 612. */
typedef struct QvSmlDpmForAll {
    QvSmlDpmLevels dla;
    QvSmlDpmLevels xcore;
    QvSmlDpmLevels mc;
    QvSmlDpmLevels soc;
    QvSmlDpmLevels dnoc;
    QvSmlDpmLevels vpue;
    QvSmlDpmLevels vpud;
    QvSmlDpmLevels ccx;
    QvSmlDpmLevels g2d;
    QvSmlDpmLevels eth;
} QvSmlDpmForAll;

/* The five DPM parameters of one IP as the driver gives them; -1 when not given. */
typedef struct QvSmlDpmIpParam {
    /* 5 × 4 = 20 bytes per IP. */
    int params[5];
} QvSmlDpmIpParam;

/* Eight IPs; unlike the other all-IP structs, eth comes before ccx here. The size is 8 × 20 = 160
   bytes, with ccx last at 7 × 20 = 140. */
typedef struct QvSmlDpmParam {
    QvSmlDpmIpParam xcore;
    QvSmlDpmIpParam mc;
    QvSmlDpmIpParam soc;
    QvSmlDpmIpParam dnoc;
    QvSmlDpmIpParam vpue;
    QvSmlDpmIpParam vpud;
    QvSmlDpmIpParam eth;
    QvSmlDpmIpParam ccx;
} QvSmlDpmParam;

/* A single 16-bit field: 2 bytes, no padding. */
typedef struct QvSmlDpmInterval {
    unsigned short interval;
} QvSmlDpmInterval;

/* One DPM level table of the driver's table control: three values per entry. */
typedef struct QvSmlDpmInfo {
    /* 16 × 3 × 4 = 192 bytes of entries, plus count, gives 196. Every table has room for 16
       entries, even those that use only 4. */
    int entries[QV_SML_MAX_DPM_LEVELS][3];
    int count;
} QvSmlDpmInfo;

/* Five tables of 16, 4, 4, 4 and 4 entries. */
typedef struct QvSmlDpmInfoForAll {
    /* 5 × 196 = 980 bytes. */
    QvSmlDpmInfo tables[5];
} QvSmlDpmInfoForAll;

/* The maximum-level rows of one table: three pairs. */
typedef struct QvSmlDpmMax {
    /* 3 × 2 × 4 = 24 bytes per table; five tables give 120. */
    int rows[3][2];
} QvSmlDpmMax;

typedef struct QvSmlDpmMaxForAll {
    QvSmlDpmMax tables[5];
} QvSmlDpmMaxForAll;

/* Any edit to a field's count, type or order must keep these numbers, which follow from the
   arithmetic noted on each struct. */
QVSML_CHECK_SIZE(QvSmlDpmPerfLevel, 40);
QVSML_CHECK_OFFSET(QvSmlDpmPerfLevel, eth, 36);
QVSML_CHECK_SIZE(QvSmlDpmCounter, 136);
QVSML_CHECK_OFFSET(QvSmlDpmCounter, count, 128);
QVSML_CHECK_SIZE(QvSmlDpmCounterForAll, 952);
QVSML_CHECK_OFFSET(QvSmlDpmCounterForAll, ccx, 816);
QVSML_CHECK_SIZE(QvSmlDpmIp, 4);
QVSML_CHECK_SIZE(QvSmlQvrDpmPerfLevel, 28);
QVSML_CHECK_SIZE(QvSmlDpmLevels, 68);
QVSML_CHECK_SIZE(QvSmlDpmForAll, 680);
QVSML_CHECK_OFFSET(QvSmlDpmForAll, eth, 612);
QVSML_CHECK_SIZE(QvSmlDpmParam, 160);
QVSML_CHECK_OFFSET(QvSmlDpmParam, ccx, 140);
QVSML_CHECK_SIZE(QvSmlDpmInterval, 2);
QVSML_CHECK_SIZE(QvSmlDpmInfo, 196);
QVSML_CHECK_SIZE(QvSmlDpmInfoForAll, 980);
QVSML_CHECK_SIZE(QvSmlDpmMax, 24);
QVSML_CHECK_SIZE(QvSmlDpmMaxForAll, 120);

QvSmlReturn qvSmlGetDpmIpClockInfo(unsigned int id, QvSmlDpmIp ip, unsigned int* values, unsigned int* count);
QvSmlReturn qvSmlGetDpmIpVddInfo(unsigned int id, QvSmlDpmIp ip, unsigned int* values, unsigned int* count);
QvSmlReturn qvSmlGetCurrentDpmIpPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlGetDpmMaxPerfLevel(unsigned int id, QvSmlQvrDpmPerfLevel* levels);
QvSmlReturn qvSmlGetDpmIpMaxPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlSetDpmIpMaxPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlGetCurrentDieDpmIpPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlGetDieDpmIpMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* level);
QvSmlReturn qvSmlGetDpmInterval(unsigned int id, QvSmlDpmInterval* interval);
/* The setter takes an IP, while the getter above returns a single interval for the device. */
QvSmlReturn qvSmlSetDpmInterval(unsigned int id, QvSmlDpmIp ip, unsigned short interval);
QvSmlReturn qvSmlGetDpmParam(unsigned int id, QvSmlDpmParam* param);
QvSmlReturn qvSmlGetDpmClockInfo(unsigned int id, QvSmlDpmForAll* clocks);
QvSmlReturn qvSmlGetDpmVddInfo(unsigned int id, QvSmlDpmForAll* voltages);
QvSmlReturn qvSmlGetCurrentDpmPerfLevel(unsigned int id, QvSmlDpmPerfLevel* levels);
QvSmlReturn qvSmlSetDpmIpPerfLevel(unsigned int id, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlGetDpmCounter(unsigned int id, QvSmlDpmCounterForAll* counters);
/* Clearing takes one IP, while the getter reads all seven IP blocks at once. */
QvSmlReturn qvSmlClearDpmCounter(unsigned int id, QvSmlDpmIp ip);
QvSmlReturn qvSmlGetAllDpmMaxPerfLevel(unsigned int id, QvSmlDpmPerfLevel* levels);
/* R380 chips only: the highest xcore level of every die. */
QvSmlReturn qvSmlSetXcoreMaxPerfLevel(unsigned int id, unsigned int level);
QvSmlReturn qvSmlGetDpmMax(unsigned int id, QvSmlDpmMaxForAll* max);
/* row and value are plain ints, the same type as the int pairs in the rows of QvSmlDpmMax. */
QvSmlReturn qvSmlSetDpmMax(unsigned int id, QvSmlDpmIp ip, int row, int value);
QvSmlReturn qvSmlGetDpmBackup(unsigned int id, QvSmlDpmInfoForAll* tables);
/* The level and three values match the shape of one three-int entry of a QvSmlDpmInfo table. The
   hide setter takes the same shape. */
QvSmlReturn qvSmlSetDpmBackup(unsigned int id, QvSmlDpmIp ip, int level, int value1, int value2, int value3);
QvSmlReturn qvSmlGetDpmCurrent(unsigned int id, QvSmlDpmInfoForAll* tables);
/* Action 0 or 1. */
QvSmlReturn qvSmlSetDpmHideAction(unsigned int id, int action);
QvSmlReturn qvSmlGetDpmHide(unsigned int id, QvSmlDpmInfoForAll* tables);
QvSmlReturn qvSmlSetDpmHide(unsigned int id, QvSmlDpmIp ip, int level, int value1, int value2, int value3);
QvSmlReturn qvSmlGetDieDpmClockInfo(unsigned int id, unsigned int die, QvSmlDpmForAll* clocks);
QvSmlReturn qvSmlGetDieDpmVddInfo(unsigned int id, unsigned int die, QvSmlDpmForAll* voltages);
QvSmlReturn qvSmlGetCurrentDieDpmPerfLevel(unsigned int id, unsigned int die, QvSmlDpmPerfLevel* levels);
QvSmlReturn qvSmlSetDieDpmIpPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlGetDieDpmCounter(unsigned int id, unsigned int die, QvSmlDpmCounterForAll* counters);
QvSmlReturn qvSmlClearDieDpmCounter(unsigned int id, unsigned int die, QvSmlDpmIp ip);
QvSmlReturn qvSmlGetDieDpmInterval(unsigned int id, unsigned int die, QvSmlDpmInterval* interval);
QvSmlReturn qvSmlSetDieDpmInterval(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned short interval);
QvSmlReturn qvSmlGetDieDpmParam(unsigned int id, unsigned int die, QvSmlDpmParam* param);
QvSmlReturn qvSmlGetDieAllDpmMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmPerfLevel* levels);
/* These die forms split a QvSmlDpmLevels-like result into a values pointer and a count pointer,
   like the device forms at the top of this list. */
QvSmlReturn qvSmlGetDieDpmIpClockInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* values,
                                      unsigned int* count);
QvSmlReturn qvSmlGetDieDpmIpVddInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int* values,
                                    unsigned int* count);
QvSmlReturn qvSmlSetDieDpmIpMaxPerfLevel(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int level);
QvSmlReturn qvSmlSetDieXcoreMaxPerfLevel(unsigned int id, unsigned int die, unsigned int level);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_DPM_H */
