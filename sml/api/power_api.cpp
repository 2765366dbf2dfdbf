// C API: PMBus rails, board power inputs and limit, IP power states and the
// power mode of a device or of one die.

#include <memory>
#include <optional>
#include <string>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/core/attributes.h"
#include "sml/services/power.h"

using qvsml::QvPower;
using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Services;
using qvsml::api::Shielded;

namespace {

// A limited device has no device object: a temporary one built for its PCI
// directory reads the state through die 0's driver files, for this call only.
QvSmlReturn GetLimitedPciPowerState(unsigned int id, QvSmlPciPowerState* state) {
    // Value-initialized, so any field the registry does not fill reads as zero.
    QvSmlDeviceInfo info{};
    const QvSmlReturn ret = Registry().GetLimitedDeviceInfo(id, &info);  // 6 when not limited either
    // A registry failure is returned as it is, before any path is built or any service is fetched.
    if (ret != QV_SML_SUCCESS) return ret;
    // A name that is not a PCI address has no files: what a missing one gives.
    const std::optional<std::string> dir = qvsml::QvAttributes::PciAddressDir(info.bdfId);
    if (!dir) return QV_SML_NOT_SUPPORTED;
    // This is the same service that serves full devices. Only the device object handed to it
    // differs.
    auto service = Services()->Get<QvPower>();
    // The temporary device is built from the PCI directory alone, so the state read goes through
    // the path derived from the device's bdfId.
    auto temporary = Registry().MockDevice(*dir);
    return service->GetPciPowerState(*temporary, state);
}

}  // namespace

// Serves limited devices too (the register checker asks them whether they answer).
QvSmlReturn qvSmlGetPciPowerState(unsigned int id, QvSmlPciPowerState* state) {
    return Shielded([&] {
        // A null state is refused before either path, so limited devices get the same check as
        // full ones.
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        // A failed lookup is not final here. The id is tried as a limited device, and that path's
        // return code becomes the result.
        if (!dev) return GetLimitedPciPowerState(id, state);
        return Services()->Get<QvPower>()->GetPciPowerState(*dev, state);
    });
}

QvSmlReturn qvSmlGetPmbusInfo(unsigned int id, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info) {
    return Shielded([&] {
        // The info pointer is checked first; rail goes to the service unchecked.
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPower>()->GetPmbusInfo(*dev, rail, info);
    });
}

QvSmlReturn qvSmlGetDiePmbusInfo(unsigned int id, unsigned int die, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die index is zero-based and is checked after the lookup, because the count comes
        // from the device. With 2 dies, 0 and 1 pass and 2 returns QV_SML_INVALID_DIE_ID.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPower>()->GetDiePmbusInfo(*dev, die, rail, info);
    });
}

QvSmlReturn qvSmlGetBoardPowerInfo(unsigned int id, unsigned int* count, QvSmlBoardWayElectricInfo* ways) {
    return Shielded([&] {
        // Both count and ways must be non-null. Either one missing gives QV_SML_INVALID_INPUT
        // whatever the id.
        if (!count || !ways) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Both pointers are handed on as given. The service member behind the board power query is
        // GetBoardElectricInfo.
        return Services()->Get<QvPower>()->GetBoardElectricInfo(*dev, count, ways);
    });
}

QvSmlReturn qvSmlGetPowerStateInfo(unsigned int id, QvSmlDpmIp ip, int* states, unsigned int* count) {
    return Shielded([&] {
        // Here states comes before count in the argument list. Both are checked for null before
        // the lookup.
        if (!states || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPower>()->GetPowerState(*dev, ip, states, count);
    });
}

QvSmlReturn qvSmlGetDiePowerStateInfo(unsigned int id, unsigned int die, QvSmlDpmIp ip, int* states,
                                      unsigned int* count) {
    return Shielded([&] {
        if (!states || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // An out-of-range die stops before the service, so states and count are not written.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPower>()->GetDiePowerState(*dev, die, ip, states, count);
    });
}

QvSmlReturn qvSmlGetBoardPowerLimit(unsigned int id, unsigned int* limit) {
    return Shielded([&] {
        // The limit pointer is checked before lookup.
        if (!limit) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPower>()->GetBoardPowerLimit(*dev, limit);
    });
}

QvSmlReturn qvSmlGetBoardPowerLimitInfo(unsigned int id, QvSmlBoardPowerLimitInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPower>()->GetBoardPowerLimitInfo(*dev, info);
    });
}

QvSmlReturn qvSmlSetBoardPowerLimit(unsigned int id, unsigned int limit) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        // The new limit is forwarded without a range check at this layer.
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPower>()->SetBoardPowerLimit(*dev, limit);
    });
}

QvSmlReturn qvSmlGetPowerMode(unsigned int id, unsigned int* mode) {
    return Shielded([&] {
        if (!mode) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPower>()->GetPowerMode(*dev, mode);
    });
}

QvSmlReturn qvSmlSetPowerMode(unsigned int id, unsigned int mode) {
    return Shielded([&] {
        // The mode value is not checked here; only the device lookup can fail before the service
        // call.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPower>()->SetPowerMode(*dev, mode);
    });
}

QvSmlReturn qvSmlGetDiePowerMode(unsigned int id, unsigned int die, unsigned int* mode) {
    return Shielded([&] {
        if (!mode) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die check runs after lookup and before the read, so an invalid die leaves mode
        // untouched.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPower>()->GetDiePowerMode(*dev, die, mode);
    });
}

QvSmlReturn qvSmlSetDiePowerMode(unsigned int id, unsigned int die, unsigned int mode) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // An out-of-range die returns before the write, so no die's mode changes.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPower>()->SetDiePowerMode(*dev, die, mode);
    });
}
