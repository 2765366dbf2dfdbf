/* qvsml/pcie.h: PCIe link. */
#ifndef QVSML_PCIE_H
#define QVSML_PCIE_H

#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvSmlPcieInfo {
    float linkSpeed;        /* GT/s */
    unsigned int linkWidth; /* lanes */
} QvSmlPcieInfo;

/* Upstream bandwidth of die 0: six values in the order of the driver's
 * lines; their meaning is the driver's. */
typedef struct QvSmlPcieBandwidth {
    int values[6];
} QvSmlPcieBandwidth;

/* The first and the third value of QvSmlPcieBandwidth. */
typedef struct QvSmlPcieThroughput {
    unsigned int values[2];
} QvSmlPcieThroughput;

/* PCIe generation: 2.5, 5.0, 8.0, 16.0 and 32.0 GT/s. */
typedef enum QvSmlPciGen {
    QV_SML_PCI_GEN1 = 1,
    QV_SML_PCI_GEN2 = 2,
    QV_SML_PCI_GEN3 = 3,
    QV_SML_PCI_GEN4 = 4,
    QV_SML_PCI_GEN5 = 5,
    QV_SML_PCI_GEN_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_PCI_GEN_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlPciGen;

QVSML_CHECK_SIZE(QvSmlPcieInfo, 8);
QVSML_CHECK_SIZE(QvSmlPcieBandwidth, 24);
QVSML_CHECK_SIZE(QvSmlPcieThroughput, 8);
QVSML_CHECK_SIZE(QvSmlPciGen, 4);

/* Current link speed (GT/s) and width of die 0. */
QvSmlReturn qvSmlGetPcieInfo(unsigned int id, QvSmlPcieInfo* link);
/* The lower of the device's and its bridge's maxima; 25 when the bridge
 * cannot be found. */
QvSmlReturn qvSmlGetPcieMaxLinkInfo(unsigned int id, QvSmlPcieInfo* link);
QvSmlReturn qvSmlGetPcieThroughput(unsigned int id, QvSmlPcieThroughput* throughput);
/* Generation 1 to the link's maximum (9 otherwise). */
QvSmlReturn qvSmlSetPciSpeed(unsigned int id, QvSmlPciGen gen);
QvSmlReturn qvSmlGetPciDelay(unsigned int id, unsigned int* delay);
/* Delay 1 to 10000 (9 otherwise). */
QvSmlReturn qvSmlSetPciDelay(unsigned int id, unsigned int delay);
/* Physical slot number from the firmware's SMBIOS slot table. */
QvSmlReturn qvSmlGetDeviceSlot(unsigned int id, unsigned int* slot);
QvSmlReturn qvSmlGetPcieBandwidth(unsigned int id, QvSmlPcieBandwidth* bandwidth);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_PCIE_H */
