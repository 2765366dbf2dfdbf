/* qvsml/update.h: firmware and VBIOS update, the VBIOS update lock, SR-IOV
 * queries, the VBIOS force flash, and device resets. */
#ifndef QVSML_UPDATE_H
#define QVSML_UPDATE_H

#include "qvsml/device.h"
#include "qvsml/layout_check.h"
#include "qvsml/return.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_SML_VBIOS_PATH_SIZE 152

/* The flashed component. The driver's component number is this value, plus
 * 0x40 for the second die (so 0x40 is the VBIOS of die 1). */
typedef enum QvSmlPeripheral {
    QV_SML_PERIPHERAL_VBIOS = 0,
    QV_SML_PERIPHERAL_SECOND = 1,
    QV_SML_PERIPHERAL_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_PERIPHERAL_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlPeripheral;

/* Sub-codes of the status field of a VBIOS upgrade before any request. */
#define QV_SML_VBIOS_STATUS_BAR_SIZE_DIFFERS 100
#define QV_SML_VBIOS_STATUS_IMAGE_MISSING 101
#define QV_SML_VBIOS_STATUS_IMAGE_HEADER 102
#define QV_SML_VBIOS_STATUS_PATH_TOO_LONG 103

/* A VBIOS upgrade: time limit in seconds (sent clamped to 60..36000), the
 * image path (at most 150 characters used), force 1 to skip the image checks,
 * the status (sub-code above, or the driver's status byte after a request),
 * and the device's current PF and VF BAR0 sizes in KiB (out, filled when the
 * image checks read the device). */
typedef struct QvSmlVbiosUpgradeArg {
    unsigned int timeLimit;
    char imagePath[QV_SML_VBIOS_PATH_SIZE];
    unsigned int force;
    unsigned int status;
    unsigned int devicePfBarSize;
    unsigned int deviceVfBarSize;
} QvSmlVbiosUpgradeArg;

/* As above, plus the BAR0 sizes the image states (0xFFFFFFFF: none). */
typedef struct QvSmlVbiosUpgradeArg_v2 {
    unsigned int timeLimit;
    char imagePath[QV_SML_VBIOS_PATH_SIZE];
    unsigned int force;
    unsigned int status;
    unsigned int devicePfBarSize;
    unsigned int deviceVfBarSize;
    unsigned int imagePfBarSize;
    unsigned int imageVfBarSize;
} QvSmlVbiosUpgradeArg_v2;

/* Status of a force flash, written only on a failure: 1 image unreadable or
 * of the wrong size, 2 not a limited device, 3 image SKU does not match the
 * board, 4 driver module not loaded, 5 the driver still serves the device,
 * 6 BAR 5 not found, 7 memory decoding could not be enabled, 8 image SKU
 * unknown, 9 the flash controller failed or timed out, 10 the flash content
 * read back differs from the image. */
typedef struct QvSmlVbiosForceFlashReturn {
    unsigned int status;
} QvSmlVbiosForceFlashReturn;

QVSML_CHECK_SIZE(QvSmlPeripheral, 4);
QVSML_CHECK_SIZE(QvSmlVbiosUpgradeArg, 172);
QVSML_CHECK_OFFSET(QvSmlVbiosUpgradeArg, imagePath, 4);
QVSML_CHECK_OFFSET(QvSmlVbiosUpgradeArg, force, 156);
QVSML_CHECK_OFFSET(QvSmlVbiosUpgradeArg, deviceVfBarSize, 168);
QVSML_CHECK_SIZE(QvSmlVbiosUpgradeArg_v2, 180);
QVSML_CHECK_OFFSET(QvSmlVbiosUpgradeArg_v2, imagePfBarSize, 172);
QVSML_CHECK_SIZE(QvSmlVbiosForceFlashReturn, 4);

/* VBIOS upgrade of every die in turn (stops at the first failure); also for a
 * limited device. */
QvSmlReturn qvSmlVbiosUpgrade(unsigned int id, QvSmlVbiosUpgradeArg* arg);
QvSmlReturn qvSmlVbiosUpgrade_v2(unsigned int id, QvSmlVbiosUpgradeArg_v2* arg);
QvSmlReturn qvSmlDieVbiosUpgrade(unsigned int id, unsigned int die, QvSmlVbiosUpgradeArg_v2* arg);
/* Dump of the VBIOS into "<path up to .bin>-GPU<id>.bin"; *status gets the
 * driver's status. */
QvSmlReturn qvSmlDumpVbios(unsigned int id, unsigned int timeLimit, const char* path, unsigned int* status);
/* Firmware upgrade through the driver's "updatefw" attribute: every die, or one. */
QvSmlReturn qvSmlUpgradeFirmware(unsigned int id, QvSmlPeripheral peripheral);
QvSmlReturn qvSmlUpgradeDieFirmware(unsigned int id, unsigned int die, QvSmlPeripheral peripheral);
/* Upgrade and dump of a component (die 0, or one die); the dump reads *status
 * and does not write it. */
QvSmlReturn qvSmlPeripheralUpgrade(unsigned int id, unsigned int timeLimit, const char* path,
                                   QvSmlPeripheral peripheral, unsigned int* status);
QvSmlReturn qvSmlDiePeripheralUpgrade(unsigned int id, unsigned int die, unsigned int timeLimit, const char* path,
                                      QvSmlPeripheral peripheral, unsigned int* status);
QvSmlReturn qvSmlDumpPeripheral(unsigned int id, unsigned int timeLimit, const char* path, QvSmlPeripheral peripheral,
                                unsigned int* status);
QvSmlReturn qvSmlDumpDiePeripheral(unsigned int id, unsigned int die, unsigned int timeLimit, const char* path,
                                   QvSmlPeripheral peripheral, unsigned int* status);
/* SR-IOV: 1 when the device offers it; its total number of VFs. */
QvSmlReturn qvSmlGetSriovState(unsigned int id, unsigned int* state);
QvSmlReturn qvSmlGetSriovTotalVfNumber(unsigned int id, unsigned int* count);
/* The VBIOS update toggle: 1 when every die lets the VBIOS be updated. */
QvSmlReturn qvSmlGetVbiosUpdateToggle(unsigned int id, unsigned int* on);
QvSmlReturn qvSmlSetVbiosUpdateToggle(unsigned int id, unsigned int on);
/* Rewrites the whole VBIOS flash of a limited device from a 2 MiB image. */
QvSmlReturn qvSmlVbiosForceFlash(unsigned int id, char* imagePath, QvSmlVbiosForceFlashReturn* status);

/* Warm reset of a GPU (also a limited one), waiting until the driver lists its
 * layout nodes again; the forced form for a GPU bound to the virtualization
 * driver. 23 while the GPU is in use, 1 when the wait gives up. */
QvSmlReturn qvSmlReset(unsigned int id);
QvSmlReturn qvSmlForceReset(unsigned int id);
/* Function-level reset of the device's function, or of a VF through its PF. */
QvSmlReturn qvSmlFunctionLevelReset(unsigned int id);
QvSmlReturn qvSmlFunctionLevelResetVfFromPf(unsigned int id);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QVSML_UPDATE_H */
