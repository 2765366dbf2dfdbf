// C API: the voltage-monitor lines of a device (die 0) or of one die; the
// count is the caller's room in records on entry and the lines on return.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/voltage_monitor.h"

using qvsml::QvVoltageMonitor;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

QvSmlReturn qvSmlGetVmInfo(unsigned int id, unsigned int* count, QvSmlVmInfo* info) {
    return Shielded([&] {
        if (!count || !info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvVoltageMonitor>()->GetVmInfo(*dev, count, info);
    });
}

QvSmlReturn qvSmlGetDieVmInfo(unsigned int id, unsigned int die, unsigned int* count, QvSmlVmInfo* info) {
    return Shielded([&] {
        if (!count || !info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvVoltageMonitor>()->GetDieVmInfo(*dev, die, count, info);
    });
}
