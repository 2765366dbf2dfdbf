/* qvsml/ecc.h: Memory ECC (on or off, total error counts, scrub settings) and the PCIe AER
 * counters of a device.
 */
#ifndef QVSML_ECC_H
#define QVSML_ECC_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_ECC_SCRUB_VALUES 4
#define QV_SML_ECC_ERROR_COUNTS 5
#define QV_SML_AER_CORRECTABLE_COUNTERS 9
#define QV_SML_AER_UNCORRECTABLE_COUNTERS 18
#define QV_SML_ECC_SCRUB_MAX_SELECTOR 7

/* One scrub record: four values in the order the driver reports them. */
typedef struct QvSmlEccScrub {
    unsigned int value[QV_SML_ECC_SCRUB_VALUES];
} QvSmlEccScrub;

/* The five counts of the driver's ECC count text, in its line order. */
typedef struct QvSmlEccErrorCount {
    unsigned int count[QV_SML_ECC_ERROR_COUNTS];
} QvSmlEccErrorCount;

/* The counters of the PCI device's "aer_dev_correctable" file, in line order. */
typedef struct QvSmlAerCorrectable {
    unsigned int counter[QV_SML_AER_CORRECTABLE_COUNTERS];
} QvSmlAerCorrectable;

/* The first counters of "aer_dev_fatal" or "aer_dev_nonfatal", in line order. */
typedef struct QvSmlAerUncorrectable {
    unsigned int counter[QV_SML_AER_UNCORRECTABLE_COUNTERS];
} QvSmlAerUncorrectable;

typedef struct QvSmlAer {
    QvSmlAerCorrectable correctable;
    QvSmlAerUncorrectable fatal;
    QvSmlAerUncorrectable nonfatal;
} QvSmlAer;

QVSML_CHECK_SIZE(QvSmlEccScrub, 16);
QVSML_CHECK_SIZE(QvSmlEccErrorCount, 20);
QVSML_CHECK_OFFSET(QvSmlAer, fatal, 36);
QVSML_CHECK_OFFSET(QvSmlAer, nonfatal, 108);
QVSML_CHECK_SIZE(QvSmlAer, 180);

/* 1 when every die has ECC on, else 0. Looks the device up before testing
 * the pointer. */
QvSmlReturn qvSmlGetEccState(unsigned int id, unsigned int* state);
QvSmlReturn qvSmlGetDieEccState(unsigned int id, unsigned int die, unsigned int* state);
/* Every die; the last non-zero code. */
QvSmlReturn qvSmlSetEccState(unsigned int id, unsigned int state);
QvSmlReturn qvSmlSetDieEccState(unsigned int id, unsigned int die, unsigned int state);
/* The dies' counts added field by field. */
QvSmlReturn qvSmlGetTotalEccErrors(unsigned int id, QvSmlEccErrorCount* counts);
QvSmlReturn qvSmlGetDieTotalEccErrors(unsigned int id, unsigned int die, QvSmlEccErrorCount* counts);
/* Scrub records of a selector (0 to 7); *count in: room of records (0 is 9);
 * out: the number of records, or the room + 1 with 10 when they did not fit. */
QvSmlReturn qvSmlGetEccScrub(unsigned int id, unsigned int selector, QvSmlEccScrub* records, unsigned int* count);
QvSmlReturn qvSmlGetDieEccScrub(unsigned int id, unsigned int die, unsigned int selector, QvSmlEccScrub* records,
                                unsigned int* count);
/* Scrubbing off (the range values 15, 15, 15) or on with three range values:
 * first 1 to 131071, second at most 0x3FFFFFE0, third 1 to 0x3FFFFFE0 (else 9,
 * nothing written). The device forms set every die. */
QvSmlReturn qvSmlDisableEccScrub(unsigned int id);
QvSmlReturn qvSmlEnableEccScrub(unsigned int id, int first, int second, int third);
QvSmlReturn qvSmlDisableDieEccScrub(unsigned int id, unsigned int die);
QvSmlReturn qvSmlEnableDieEccScrub(unsigned int id, unsigned int die, int first, int second, int third);
/* The PCIe AER counters of the device's PCI function. */
QvSmlReturn qvSmlGetAer(unsigned int id, QvSmlAer* aer);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_ECC_H */
