// C API: version texts of a device or die, the power-play table version and
// the version of the installed GPU compute platform. The VBIOS version is also
// served for limited devices, read from the die's interface directory under
// the device's PCI directory.

#include <memory>
#include <optional>
#include <string>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/core/attributes.h"
#include "sml/services/version.h"

using qvsml::QvVersion;
using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Services;
using qvsml::api::ServicesBuilt;
using qvsml::api::Shielded;

namespace {

// The VBIOS version of a limited device: "<search path>/<bdf>/smi/" for die 0,
// "/smi<die>/" for another die. 6 when the id names no limited device.
QvSmlReturn LimitedBiosVersion(unsigned int id, unsigned int die, char* version, unsigned int* length) {
    QvSmlDeviceInfo record{};
    const QvSmlReturn rc = Registry().GetLimitedDeviceInfo(id, &record);
    if (rc != QV_SML_SUCCESS) return rc;
    // A name that is not a PCI address has no files: what a missing one gives.
    const std::optional<std::string> dir = qvsml::QvAttributes::PciAddressDir(record.bdfId);
    if (!dir) return QV_SML_SYSFS_ERROR;
    const std::string smiDir = die == 0 ? "/smi/" : "/smi" + std::to_string(die) + "/";
    return Services()->Get<QvVersion>()->GetBiosVersion(*dir + smiDir, version, length);
}

}  // namespace

QvSmlReturn qvSmlGetVersion(unsigned int id, QvSmlVersion* version) {
    return Shielded([&] {
        if (!version) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvVersion>()->GetVersion(*dev, version);
    });
}

QvSmlReturn qvSmlGetDieVersion(unsigned int id, unsigned int die, QvSmlVersion* version) {
    return Shielded([&] {
        if (!version) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvVersion>()->GetDieVersion(*dev, die, version);
    });
}

QvSmlReturn qvSmlGetDeviceVersion(unsigned int id, QvSmlVersionUnit unit, char* version, unsigned int* length) {
    return Shielded([&] {
        if (!version || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) {  // a limited device serves its VBIOS version only
            if (unit != QV_SML_VERSION_UNIT_VBIOS) return QV_SML_INVALID_INPUT;
            return LimitedBiosVersion(id, 0, version, length);
        }
        return Services()->Get<QvVersion>()->GetDieUnitVersion(*dev, 0, unit, version, length);
    });
}

QvSmlReturn qvSmlGetDeviceDieVersion(unsigned int id, unsigned int die, QvSmlVersionUnit unit, char* version,
                                     unsigned int* length) {
    return Shielded([&] {
        if (!version || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) {  // a limited device serves its VBIOS version only, without a die check
            if (unit != QV_SML_VERSION_UNIT_VBIOS) return QV_SML_INVALID_INPUT;
            return LimitedBiosVersion(id, die, version, length);
        }
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvVersion>()->GetDieUnitVersion(*dev, die, unit, version, length);
    });
}

QvSmlReturn qvSmlGetPptableVersion(unsigned int id, unsigned int length, char* version) {
    return Shielded([&] {
        if (!version || length == 0) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvVersion>()->GetPptableVersion(*dev, version, length);  // the service takes buffer, then length
    });
}

QvSmlReturn qvSmlGetDiePptableVersion(unsigned int id, unsigned int die, unsigned int length, char* version) {
    return Shielded([&] {
        if (!version || length == 0) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvVersion>()->GetDiePptableVersion(*dev, die, version, length);
    });
}

QvSmlReturn qvSmlGetZeluVersion(char* version, unsigned int* length) {
    return Shielded([&] {
        if (!version || !length) return QV_SML_INVALID_INPUT;
        if (!ServicesBuilt()) return QV_SML_NO_DEVICES;  // no device to look up, but a qvSmlInit is needed
        return Services()->Get<QvVersion>()->GetZeluVersion(version, *length);  // the length is not written back
    });
}
