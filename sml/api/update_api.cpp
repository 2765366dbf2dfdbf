// C API: VBIOS and firmware upgrade and dump, the VBIOS update toggle, the
// SR-IOV queries and the VBIOS force flash of a limited device.

#include <memory>
#include <optional>
#include <string>

#include "qvsml.h"
#include "qvsml/pci_address.h"
#include "sml/api/api_frame.h"
#include "sml/core/attributes.h"
#include "sml/services/device_force_flash.h"
#include "sml/services/device_update.h"
#include "sml/services/power.h"

using qvsml::QvDeviceForceFlash;
using qvsml::QvDeviceUpdate;
using qvsml::QvPower;
using qvsml::api::DeviceRecord;
using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Services;
using qvsml::api::Shielded;

namespace {

// Force-flash status values the frame sets itself.
constexpr unsigned c_statusNotLimited = 2;
// Used both when FindDevice knows the id and when the power probe reaches the device.
constexpr unsigned c_statusDriverServes = 5;

// One of the two components. The upgrades hand the number to the driver as it
// is (the "updatefw" file, the ioctl's component type, where die 1 adds 64 and
// -1 would wrap onto another component), so no other number gets that far.
bool IsPeripheral(QvSmlPeripheral peripheral) {
    // Any other value, including an out-of-range number cast to the enum, yields false, and each
    // caller turns that into QV_SML_INVALID_INPUT.
    return peripheral == QV_SML_PERIPHERAL_VBIOS || peripheral == QV_SML_PERIPHERAL_SECOND;
}

}  // namespace

// Serves limited devices too: the upgrade works from the device's record.
QvSmlReturn qvSmlVbiosUpgrade(unsigned int id, QvSmlVbiosUpgradeArg* arg) {
    return Shielded([&] {
        if (!arg) return QV_SML_INVALID_INPUT;
        // record and dies start zeroed. Any non-success from DeviceRecord is returned unchanged
        // before the update service runs.
        QvSmlDeviceInfo record{};
        unsigned dies = 0;
        const QvSmlReturn rc = DeviceRecord(id, record, &dies);
        if (rc != QV_SML_SUCCESS) return rc;
        return Services()->Get<QvDeviceUpdate>()->VbiosUpgrade(record, dies, arg);
    });
}

// Follows the same path as qvSmlVbiosUpgrade, with the _v2 argument struct handed to
// VbiosUpgrade_v2.
QvSmlReturn qvSmlVbiosUpgrade_v2(unsigned int id, QvSmlVbiosUpgradeArg_v2* arg) {
    return Shielded([&] {
        if (!arg) return QV_SML_INVALID_INPUT;
        QvSmlDeviceInfo record{};
        unsigned dies = 0;
        const QvSmlReturn rc = DeviceRecord(id, record, &dies);
        if (rc != QV_SML_SUCCESS) return rc;
        return Services()->Get<QvDeviceUpdate>()->VbiosUpgrade_v2(record, dies, arg);
    });
}

QvSmlReturn qvSmlDieVbiosUpgrade(unsigned int id, unsigned int die, QvSmlVbiosUpgradeArg_v2* arg) {
    return Shielded([&] {
        if (!arg) return QV_SML_INVALID_INPUT;
        QvSmlDeviceInfo record{};
        // DeviceRecord is called here without the die pointer. The die count comes instead from
        // the public qvSmlGetDeviceDieCount, whose failure code passes straight out.
        QvSmlReturn rc = DeviceRecord(id, record);
        if (rc != QV_SML_SUCCESS) return rc;
        unsigned dies = 0;
        rc = qvSmlGetDeviceDieCount(id, &dies);
        if (rc != QV_SML_SUCCESS) return rc;
        // dies counts from 1 and die from 0: with 2 dies, die 1 passes and die 2 gets
        // QV_SML_INVALID_DIE_ID.
        if (die >= dies) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceUpdate>()->DieVbiosUpgrade(record, die, arg);
    });
}

QvSmlReturn qvSmlDumpVbios(unsigned int id, unsigned int timeLimit, const char* path, unsigned int* status) {
    return Shielded([&] {
        if (!path || !status) return QV_SML_INVALID_INPUT;
        // Unlike the upgrades, the dump goes through FindDevice, so only a device it knows is
        // served.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceUpdate>()->DumpVbios(*dev, timeLimit, path, status);
    });
}

QvSmlReturn qvSmlUpgradeFirmware(unsigned int id, QvSmlPeripheral peripheral) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The device is looked up before the component is checked, so an unknown id is reported
        // ahead of a bad component.
        if (!IsPeripheral(peripheral)) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDeviceUpdate>()->UpgradeFirmware(*dev, peripheral);
    });
}

QvSmlReturn qvSmlUpgradeDieFirmware(unsigned int id, unsigned int die, QvSmlPeripheral peripheral) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die bound is checked before the component, so a bad die wins when both are wrong.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        if (!IsPeripheral(peripheral)) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDeviceUpdate>()->UpgradeDieFirmware(*dev, die, peripheral);
    });
}

QvSmlReturn qvSmlPeripheralUpgrade(unsigned int id, unsigned int timeLimit, const char* path,
                                   QvSmlPeripheral peripheral, unsigned int* status) {
    return Shielded([&] {
        if (!path || !status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // path and status are tested before the lookup, and the component only after it.
        if (!IsPeripheral(peripheral)) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDeviceUpdate>()->PeripheralUpgrade(*dev, timeLimit, path, peripheral, status);
    });
}

QvSmlReturn qvSmlDiePeripheralUpgrade(unsigned int id, unsigned int die, unsigned int timeLimit, const char* path,
                                      QvSmlPeripheral peripheral, unsigned int* status) {
    return Shielded([&] {
        if (!path || !status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        if (!IsPeripheral(peripheral)) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDeviceUpdate>()->DiePeripheralUpgrade(*dev, die, timeLimit, path, peripheral, status);
    });
}

// The die comes from the component code (0x40 and 0x41 are die 1's).
QvSmlReturn qvSmlDumpPeripheral(unsigned int id, unsigned int timeLimit, const char* path, QvSmlPeripheral peripheral,
                                unsigned int* status) {
    return Shielded([&] {
        if (!path || !status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // No IsPeripheral check is made. The component code reaches DumpPeripheral as given, which
        // is how the die-1 codes named above get through.
        return Services()->Get<QvDeviceUpdate>()->DumpPeripheral(*dev, timeLimit, path, peripheral, status);
    });
}

QvSmlReturn qvSmlDumpDiePeripheral(unsigned int id, unsigned int die, unsigned int timeLimit, const char* path,
                                   QvSmlPeripheral peripheral, unsigned int* status) {
    return Shielded([&] {
        if (!path || !status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die is bounded against the device, but the component code is forwarded unchecked, as
        // in the device-wide dump.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceUpdate>()->DumpDiePeripheral(*dev, die, timeLimit, path, peripheral, status);
    });
}

QvSmlReturn qvSmlGetSriovState(unsigned int id, unsigned int* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The SR-IOV state of the found device is written into *state.
        return Services()->Get<QvDeviceUpdate>()->GetSriovState(*dev, state);
    });
}

QvSmlReturn qvSmlGetSriovTotalVfNumber(unsigned int id, unsigned int* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The public name says total, but the count comes from GetSriovMaxVfNum.
        return Services()->Get<QvDeviceUpdate>()->GetSriovMaxVfNum(*dev, count);
    });
}

// Device looked up before the pointer is tested.
QvSmlReturn qvSmlGetVbiosUpdateToggle(unsigned int id, unsigned int* on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!on) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDeviceUpdate>()->GetVbiosUpdateToggle(*dev, on);
    });
}

QvSmlReturn qvSmlSetVbiosUpdateToggle(unsigned int id, unsigned int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // on is forwarded as given, with no narrowing to 0 or 1.
        return Services()->Get<QvDeviceUpdate>()->SetVbiosUpdateToggle(*dev, on);
    });
}

// Serves only a limited device, and only one the driver cannot reach: a
// device that answers its PCI power state is refused (status 5).
QvSmlReturn qvSmlVbiosForceFlash(unsigned int id, char* imagePath, QvSmlVbiosForceFlashReturn* status) {
    return Shielded([&] {
        if (!imagePath || !status) return QV_SML_INVALID_INPUT;
        // A device FindDevice knows is one the driver serves. It is refused with status 5 before
        // the limited-device registry is read.
        if (FindDevice(id)) {
            status->status = c_statusDriverServes;
            return QV_SML_NOT_SUPPORTED;
        }
        QvSmlDeviceInfo record{};
        const QvSmlReturn rc = Registry().GetLimitedDeviceInfo(id, &record);
        // A failed limited lookup sets status 2 and returns the registry's own code rather than
        // QV_SML_NOT_SUPPORTED.
        if (rc != QV_SML_SUCCESS) {
            status->status = c_statusNotLimited;
            return rc;
        }
        const std::optional<std::string> dir = qvsml::QvAttributes::PciAddressDir(record.bdfId);
        // When no PCI directory is found for record.bdfId, the call returns here and
        // status->status is left untouched.
        if (!dir) return QV_SML_INVALID_INPUT;
        // The mock device built from that directory gives the power service an object to probe for
        // a device that FindDevice does not know.
        auto temporary = Registry().MockDevice(*dir);
        QvSmlPciPowerState state{};
        // A successful power-state read means the driver can reach the device, so the flash is
        // refused exactly as at the top.
        if (Services()->Get<QvPower>()->GetPciPowerState(*temporary, &state) == QV_SML_SUCCESS) {
            status->status = c_statusDriverServes;
            return QV_SML_NOT_SUPPORTED;
        }
        // Only a limited device the probe could not reach gets this far. Filling status is left to
        // the force-flash service.
        return Services()->Get<QvDeviceForceFlash>()->ForceFlashVbios(record, imagePath, status);
    });
}
