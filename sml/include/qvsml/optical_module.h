/* qvsml/optical_module.h: the three QSFP optical modules of a board (die 0):
 * identification, status and optical power readings. Every function takes an
 * array of three records and a count (3 written back; 10 when it was below 3). */
#ifndef QVSML_OPTICAL_MODULE_H
#define QVSML_OPTICAL_MODULE_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_OPTICAL_MODULE_COUNT 3

typedef struct QvSmlOpticalModuleInfo {
    char vendorName[32];   /* 16 characters used */
    unsigned int vendorOui[3];
    char partNumber[32];   /* 16 used */
    char revision[32];     /* 2 used */
    char serialNumber[32]; /* 16 used */
} QvSmlOpticalModuleInfo;

/* The module's status values in the driver's order; the first is 0x7FFFFFFF
 * for a module the driver does not support. */
typedef struct QvSmlOpticalModuleStatus {
    int signedValues[2];
    unsigned int values[6];
} QvSmlOpticalModuleStatus;

/* Eight 16-bit readings: the low and high halves of two register pairs. */
typedef struct QvSmlOpticalModulePower {
    unsigned int values[8];
} QvSmlOpticalModulePower;

QVSML_CHECK_SIZE(QvSmlOpticalModuleInfo, 140);
QVSML_CHECK_OFFSET(QvSmlOpticalModuleInfo, partNumber, 44);
QVSML_CHECK_SIZE(QvSmlOpticalModuleStatus, 32);
QVSML_CHECK_SIZE(QvSmlOpticalModulePower, 32);

QvSmlReturn qvSmlGetOpticalModuleStatus(unsigned int id, QvSmlOpticalModuleStatus* modules, unsigned int* count);
QvSmlReturn qvSmlGetOpticalModuleInfo(unsigned int id, QvSmlOpticalModuleInfo* modules, unsigned int* count);
QvSmlReturn qvSmlGetOpticalModulePower(unsigned int id, QvSmlOpticalModulePower* modules, unsigned int* count);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_OPTICAL_MODULE_H */
