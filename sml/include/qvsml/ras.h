/* qvsml/ras.h: RAS (reliability) error counts and status registers per IP block of a die,
 * and RAS error injection.
 *
 * Three forms: v1 by known IP block, v2 summed into coarse groups, v3 by name
 * as the driver prints it. The v1, v2 and status records hold at most
 * QV_SML_RAS_MAX_ENTRIES entries; the v3 forms fill the caller's array.
 */
#ifndef QVSML_RAS_H
#define QVSML_RAS_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_RAS_MAX_ENTRIES 128
#define QV_SML_RAS_NAME_SIZE 16

/* IP blocks as the driver names them ("MC", "PCIE", ...; any case). */
typedef enum QvSmlRasIp {
    QV_SML_RAS_IP_MC = 0,
    QV_SML_RAS_IP_PCIE = 1,
    QV_SML_RAS_IP_FUSE = 2,
    QV_SML_RAS_IP_G2D = 3,
    QV_SML_RAS_IP_INT = 4,
    QV_SML_RAS_IP_HAG = 5,
    QV_SML_RAS_IP_SELVOLK = 6,
    QV_SML_RAS_IP_SMP0 = 7,
    QV_SML_RAS_IP_SMP1 = 8,
    QV_SML_RAS_IP_CCX0 = 9,
    QV_SML_RAS_IP_CCX1 = 10,
    QV_SML_RAS_IP_CCX2 = 11,
    QV_SML_RAS_IP_CCX3 = 12,
    QV_SML_RAS_IP_DLA0 = 13,
    QV_SML_RAS_IP_DLA1 = 14,
    QV_SML_RAS_IP_VPUE0 = 15,
    QV_SML_RAS_IP_VPUE1 = 16,
    QV_SML_RAS_IP_VPUD0 = 17,
    QV_SML_RAS_IP_VPUD1 = 18,
    QV_SML_RAS_IP_VPUD2 = 19,
    QV_SML_RAS_IP_VPUD3 = 20,
    QV_SML_RAS_IP_VPUD4 = 21,
    QV_SML_RAS_IP_VPUD5 = 22,
    QV_SML_RAS_IP_VPUD6 = 23,
    QV_SML_RAS_IP_VPUD7 = 24,
    QV_SML_RAS_IP_DMA0 = 25,
    QV_SML_RAS_IP_DMA1 = 26,
    QV_SML_RAS_IP_DMA2 = 27,
    QV_SML_RAS_IP_DMA3 = 28,
    QV_SML_RAS_IP_DMA4 = 29,
    QV_SML_RAS_IP_MCCTL0 = 30,
    QV_SML_RAS_IP_MCCTL1 = 31,
    QV_SML_RAS_IP_MCCTL2 = 32,
    QV_SML_RAS_IP_MCCTL3 = 33,
    QV_SML_RAS_IP_DHUB1 = 34,
    QV_SML_RAS_IP_DHUB2 = 35,
    QV_SML_RAS_IP_DHUB3 = 36,
    QV_SML_RAS_IP_DHUB4 = 37,
    QV_SML_RAS_IP_DHUB5 = 38,
    QV_SML_RAS_IP_DHUB6 = 39,
    QV_SML_RAS_IP_DHUB7 = 40,
    QV_SML_RAS_IP_ATH = 41,
    QV_SML_RAS_IP_ATUL20 = 42,
    QV_SML_RAS_IP_ATUL21 = 43,
    QV_SML_RAS_IP_XSC = 44,
    QV_SML_RAS_IP_CE = 45,
    QV_SML_RAS_IP_ETH = 46,
    QV_SML_RAS_IP_ETHSC = 47,
    QV_SML_RAS_IP_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_RAS_IP_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlRasIp;

/* Coarse groups of the v2 form. */
typedef enum QvSmlRasIp_v2 {
    QV_SML_RAS_IP_V2_SELVOLK = 0, /* SELVOLK */
    QV_SML_RAS_IP_V2_VPUE = 1,    /* VPUE0, VPUE1 */
    QV_SML_RAS_IP_V2_VPUD = 2,    /* VPUD0 to VPUD7 */
    QV_SML_RAS_IP_V2_MC = 3,      /* MC, MCCTL0 to MCCTL3 */
    QV_SML_RAS_IP_V2_PCIE = 4,    /* PCIE */
    QV_SML_RAS_IP_V2_ETH = 5,     /* ETH */
    QV_SML_RAS_IP_V2_NONE = 100,  /* no group: not listed in the v2 form */
    QV_SML_RAS_IP_V2_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_RAS_IP_V2_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlRasIp_v2;

/* One v1 entry: the IP block and its two error counts. */
typedef struct QvSmlRasErrorRegister {
    QvSmlRasIp ip;
    unsigned int reserved; /* never written by the library */
    int firstCount;
    int secondCount;
} QvSmlRasErrorRegister;

typedef struct QvSmlRasErrorData {
    QvSmlRasErrorRegister entries[QV_SML_RAS_MAX_ENTRIES];
    int count;
} QvSmlRasErrorData;

/* One v2 entry: a group and the sums of its blocks' counts. */
typedef struct QvSmlRasErrorRegister_v2 {
    QvSmlRasIp_v2 group;
    int firstCount;
    int secondCount;
} QvSmlRasErrorRegister_v2;

typedef struct QvSmlRasErrorData_v2 {
    QvSmlRasErrorRegister_v2 entries[QV_SML_RAS_MAX_ENTRIES];
    int count;
} QvSmlRasErrorData_v2;

typedef struct QvSmlRasErrorData_v3 {
    char name[QV_SML_RAS_NAME_SIZE];
    unsigned int firstCount;
    unsigned int secondCount;
} QvSmlRasErrorData_v3;

/* One status entry: the IP block, a decimal value and a register value
 * (hexadecimal in the driver's text). */
typedef struct QvSmlRasRegister {
    QvSmlRasIp ip;
    unsigned int value;
    int status;
} QvSmlRasRegister;

typedef struct QvSmlRasStatusData {
    QvSmlRasRegister entries[QV_SML_RAS_MAX_ENTRIES];
    int count;
} QvSmlRasStatusData;

typedef struct QvSmlRasStatus_v3 {
    char name[QV_SML_RAS_NAME_SIZE];
    unsigned int value;
    unsigned int status;
} QvSmlRasStatus_v3;

QVSML_CHECK_SIZE(QvSmlRasIp, 4);
QVSML_CHECK_SIZE(QvSmlRasErrorRegister, 16);
QVSML_CHECK_OFFSET(QvSmlRasErrorData, count, 2048);
QVSML_CHECK_SIZE(QvSmlRasErrorRegister_v2, 12);
QVSML_CHECK_OFFSET(QvSmlRasErrorData_v2, count, 1536);
QVSML_CHECK_SIZE(QvSmlRasErrorData_v3, 24);
QVSML_CHECK_SIZE(QvSmlRasRegister, 12);
QVSML_CHECK_OFFSET(QvSmlRasStatusData, count, 1536);
QVSML_CHECK_SIZE(QvSmlRasStatus_v3, 24);

/* Die 0 of the device / one die. 3 on a virtual function (v1 and status). */
QvSmlReturn qvSmlGetRasErrorData(unsigned int id, QvSmlRasErrorData* data);
QvSmlReturn qvSmlGetRasErrorData_v2(unsigned int id, QvSmlRasErrorData_v2* data);
QvSmlReturn qvSmlGetRasStatusData(unsigned int id, QvSmlRasStatusData* data);
QvSmlReturn qvSmlGetDieRasErrorData(unsigned int id, unsigned int die, QvSmlRasErrorData* data);
QvSmlReturn qvSmlGetDieRasStatusData(unsigned int id, unsigned int die, QvSmlRasStatusData* data);
/* *count in: room of entries; out: the number of entries (also when 10 says
 * they did not fit). */
QvSmlReturn qvSmlGetRasErrorData_v3(unsigned int id, QvSmlRasErrorData_v3* entries, unsigned int* count);
QvSmlReturn qvSmlGetRasStatus_v3(unsigned int id, QvSmlRasStatus_v3* entries, unsigned int* count);
QvSmlReturn qvSmlGetDieRasErrorData_v3(unsigned int id, unsigned int die, QvSmlRasErrorData_v3* entries,
                                       unsigned int* count);
QvSmlReturn qvSmlGetDieRasStatus_v3(unsigned int id, unsigned int die, QvSmlRasStatus_v3* entries,
                                    unsigned int* count);
/* Writes the injection text to the die's RAS injection file (every die for
 * the device form; the last non-zero code). */
QvSmlReturn qvSmlInjectRas(unsigned int id, const char* text);
QvSmlReturn qvSmlInjectDieRas(unsigned int id, unsigned int die, const char* text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_RAS_H */
