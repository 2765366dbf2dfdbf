// C API: warm reset (also of a limited device), forced reset, and the
// function-level resets of a device or of a VF through its PF.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/device_reset.h"

using qvsml::QvDeviceReset;
using qvsml::api::DeviceRecord;
using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Resolves the id through DeviceRecord into a zero-initialized QvSmlDeviceInfo rather than through
// FindDevice. Any code other than QV_SML_SUCCESS from that lookup is returned unchanged.
QvSmlReturn qvSmlReset(unsigned int id) {
    return Shielded([&] {
        QvSmlDeviceInfo record{};
        const QvSmlReturn rc = DeviceRecord(id, record);
        if (rc != QV_SML_SUCCESS) return rc;
        // The reset service also receives the registry's layout node path. The last argument, 0
        // here, is the only thing that separates this call from qvSmlForceReset, which passes 1.
        return Services()->Get<QvDeviceReset>()->Reset(record, Registry().GetLayoutNodePath(), 0);
    });
}

QvSmlReturn qvSmlForceReset(unsigned int id) {
    return Shielded([&] {
        QvSmlDeviceInfo record{};
        const QvSmlReturn rc = DeviceRecord(id, record);
        if (rc != QV_SML_SUCCESS) return rc;
        return Services()->Get<QvDeviceReset>()->Reset(record, Registry().GetLayoutNodePath(), 1);
    });
}

// Function-level resets use FindDevice instead of DeviceRecord and hand the service the found
// device itself.
QvSmlReturn qvSmlFunctionLevelReset(unsigned int id) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceReset>()->FunctionLevelReset(*dev);
    });
}

QvSmlReturn qvSmlFunctionLevelResetVfFromPf(unsigned int id) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceReset>()->FunctionLevelResetVfFromPf(*dev);
    });
}
