/* qvsml/didt.h: DIDT and DDC (fields as the driver orders them; device-level setters
 * apply to every die). */
#ifndef QVSML_DIDT_H
#define QVSML_DIDT_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Six ints whose meaning follows the driver's field order. The size check below pins the struct at
   6 × 4 = 24 bytes, so the array length cannot change without that check failing. */
typedef struct QvSmlDidt {
    int values[6];
} QvSmlDidt;

/* Same six-int shape and 24-byte size as QvSmlDidt, but a distinct type, so a DIDT record cannot
   be passed where a DDC record is expected without a cast. */
typedef struct QvSmlDdc {
    int values[6]; /* values[0]: the DDC switch */
} QvSmlDdc;

/* Five ints, 5 × 4 = 20 bytes, read and written whole by the exit-config getter and setter. */
typedef struct QvSmlDidtExitConfig {
    int values[5];
} QvSmlDidtExitConfig;

/* Four ints, 4 × 4 = 16 bytes. */
typedef struct QvSmlDidtCount {
    int values[4];
} QvSmlDidtCount;

/* Every member is an int array, so each size is its element count times four with no padding. */
QVSML_CHECK_SIZE(QvSmlDidt, 24);
QVSML_CHECK_SIZE(QvSmlDdc, 24);
QVSML_CHECK_SIZE(QvSmlDidtExitConfig, 20);
QVSML_CHECK_SIZE(QvSmlDidtCount, 16);

QvSmlReturn qvSmlGetDidtStatus(unsigned int id, QvSmlDidt* status);
QvSmlReturn qvSmlSetDidtToggle(unsigned int id, unsigned int on);
QvSmlReturn qvSmlGetDidtLimit(unsigned int id, unsigned int* limit);
QvSmlReturn qvSmlSetDidtLimit(unsigned int id, unsigned int limit);
QvSmlReturn qvSmlSetDidtCounterToggle(unsigned int id, unsigned int on);
/* The fourth DDC value of die 0, stored only on success. */
QvSmlReturn qvSmlGetDdcValue(unsigned int id, int* value);
QvSmlReturn qvSmlGetDdc(unsigned int id, QvSmlDdc* ddc);
/* The DDC, exit-config and count setters take const pointers, so the record is only read. A record
   filled by the matching getter can be passed back after one value is edited. */
QvSmlReturn qvSmlSetDdc(unsigned int id, const QvSmlDdc* ddc);
QvSmlReturn qvSmlGetDidtExitConfig(unsigned int id, QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlSetDidtExitConfig(unsigned int id, const QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlGetDidtCount(unsigned int id, QvSmlDidtCount* count);
QvSmlReturn qvSmlSetDidtCount(unsigned int id, const QvSmlDidtCount* count);
/* The die forms put the die index right after the device id and use the same record types as the
   device forms. */
QvSmlReturn qvSmlGetDieDidtStatus(unsigned int id, unsigned int die, QvSmlDidt* status);
QvSmlReturn qvSmlSetDieDidtToggle(unsigned int id, unsigned int die, unsigned int on);
QvSmlReturn qvSmlSetDieDidtCounterToggle(unsigned int id, unsigned int die, unsigned int on);
QvSmlReturn qvSmlGetDieDidtLimit(unsigned int id, unsigned int die, unsigned int* limit);
QvSmlReturn qvSmlSetDieDidtLimit(unsigned int id, unsigned int die, unsigned int limit);
/* No die check: the die index goes to the driver as given. */
QvSmlReturn qvSmlGetDieDdcValue(unsigned int id, unsigned int die, int* value);
QvSmlReturn qvSmlGetDieDdc(unsigned int id, unsigned int die, QvSmlDdc* ddc);
QvSmlReturn qvSmlSetDieDdc(unsigned int id, unsigned int die, const QvSmlDdc* ddc);
QvSmlReturn qvSmlGetDieDidtExitConfig(unsigned int id, unsigned int die, QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlSetDieDidtExitConfig(unsigned int id, unsigned int die, const QvSmlDidtExitConfig* config);
QvSmlReturn qvSmlGetDieDidtCount(unsigned int id, unsigned int die, QvSmlDidtCount* count);
QvSmlReturn qvSmlSetDieDidtCount(unsigned int id, unsigned int die, const QvSmlDidtCount* count);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_DIDT_H */
