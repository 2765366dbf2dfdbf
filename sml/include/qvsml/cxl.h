/* qvsml/cxl.h: the CXL memory component of R410-series boards, queried
 * through its software mailbox: device identity, sensors, DDR memory,
 * link-training state, link mode and subsystem ids.
 *
 * Every query takes a QvSmlCxlResult first, which receives the mailbox's
 * status text of the call ("Success" or what failed), also when the query
 * fails; a device refused with 3 leaves it untouched. */
#ifndef QVSML_CXL_H
#define QVSML_CXL_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvSmlCxlResult {
    char text[51];
} QvSmlCxlResult;

/* Texts are the response's fields in hexadecimal (lower case); serial is
 * eight bytes as "XX-XX-XX-XX-XX-XX-XX-XX". */
typedef struct QvSmlCxlDeviceInfo {
    unsigned int pciDeviceId;
    char word28[11];  /* 32-bit value at response byte 28 */
    char byte32[11];  /* byte 32 */
    char half33[5];   /* 16-bit value at byte 33 */
    char half35[5];   /* 16-bit value at byte 35 */
    char name[21];    /* the text at response byte 12 */
    char serial[24];
    char product[103]; /* "QVR" */
} QvSmlCxlDeviceInfo;

/* Position 0, then two groups (positions k, k+3, k+6, k+9 for k = 1, 2; -1 for
 * a value the component does not report), then positions 13 to 16. */
typedef struct QvSmlCxlSensorInfo {
    int values[17];
} QvSmlCxlSensorInfo;

/* "DIMM Type:...;DIMM width:x...;..." */
typedef struct QvSmlCxlDdrInfo {
    char text[1025];
} QvSmlCxlDdrInfo;

typedef struct QvSmlCxlLtssmInfo {
    unsigned int first;  /* response byte 9 */
    unsigned int second; /* 16-bit value at response byte 12 */
} QvSmlCxlLtssmInfo;

typedef struct QvSmlCxlStatusInfo {
    char mode[11]; /* "PCIe mode", "CXL1.1", "CXL1.1 Leg", "CXL2.0" or "Unknown" */
    unsigned int value;
    int width;
} QvSmlCxlStatusInfo;

typedef struct QvSmlCxlStatus {
    QvSmlCxlDeviceInfo device;
    QvSmlCxlStatusInfo status;
} QvSmlCxlStatus;

typedef struct QvSmlCxlSsid {
    unsigned int first;  /* low 16 bits used */
    unsigned int second; /* low 16 bits used */
} QvSmlCxlSsid;

QVSML_CHECK_SIZE(QvSmlCxlResult, 51);
QVSML_CHECK_SIZE(QvSmlCxlDeviceInfo, 184);
QVSML_CHECK_OFFSET(QvSmlCxlDeviceInfo, name, 36);
QVSML_CHECK_OFFSET(QvSmlCxlDeviceInfo, product, 81);
QVSML_CHECK_SIZE(QvSmlCxlSensorInfo, 68);
QVSML_CHECK_SIZE(QvSmlCxlDdrInfo, 1025);
QVSML_CHECK_SIZE(QvSmlCxlLtssmInfo, 8);
QVSML_CHECK_SIZE(QvSmlCxlStatusInfo, 20);
QVSML_CHECK_SIZE(QvSmlCxlStatus, 204);
QVSML_CHECK_SIZE(QvSmlCxlSsid, 8);

QvSmlReturn qvSmlGetCxlDeviceInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlDeviceInfo* info);
QvSmlReturn qvSmlGetCxlSensorInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlSensorInfo* info);
QvSmlReturn qvSmlGetCxlDdrInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlDdrInfo* info);
QvSmlReturn qvSmlGetCxlLtssmInfo(unsigned int id, QvSmlCxlResult* result, QvSmlCxlLtssmInfo* info);
QvSmlReturn qvSmlGetCxlStatus(unsigned int id, QvSmlCxlResult* result, QvSmlCxlStatus* status);
QvSmlReturn qvSmlGetCxlSsid(unsigned int id, QvSmlCxlResult* result, QvSmlCxlSsid* ssid);
/* Sends the two ids of the record; the record is only read. */
QvSmlReturn qvSmlSetCxlSsid(unsigned int id, QvSmlCxlResult* result, QvSmlCxlSsid* ssid);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_CXL_H */
