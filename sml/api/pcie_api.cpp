// C API: PCIe link of a device (current and maximum link, upstream bandwidth
// and throughput, target generation, PCIe delay, physical slot).

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/pcie.h"

using qvsml::QvPcie;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

QvSmlReturn qvSmlGetPcieInfo(unsigned int id, QvSmlPcieInfo* link) {
    return Shielded([&] {
        // The output pointer is checked before the device is looked up, so a null link with an
        // unknown id reports QV_SML_INVALID_INPUT, not QV_SML_DEVICE_NOT_AVAILABLE.
        if (!link) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The device found by id is passed by reference, and the service fills the caller's
        // record. When lookup fails, link is left untouched.
        return Services()->Get<QvPcie>()->GetPcieInfo(*dev, link);
    });
}

QvSmlReturn qvSmlGetPcieMaxLinkInfo(unsigned int id, QvSmlPcieInfo* link) {
    return Shielded([&] {
        if (!link) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // This makes the same two checks as the current-link query. It reads the link's maximum
        // into the same record type.
        return Services()->Get<QvPcie>()->GetPcieMaxLinkInfo(*dev, link);
    });
}

QvSmlReturn qvSmlGetPcieThroughput(unsigned int id, QvSmlPcieThroughput* throughput) {
    return Shielded([&] {
        // A null throughput record is refused before any device work.
        if (!throughput) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPcie>()->GetPcieThroughput(*dev, throughput);
    });
}

QvSmlReturn qvSmlSetPciSpeed(unsigned int id, QvSmlPciGen gen) {
    return Shielded([&] {
        // A setter has no output pointer to check, so an unknown id is the only error returned
        // before the service runs.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPcie>()->SetPciSpeed(*dev, gen);  // 9 for 0 or above the link's maximum
    });
}

QvSmlReturn qvSmlGetPciDelay(unsigned int id, unsigned int* delay) {
    return Shielded([&] {
        if (!delay) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPcie>()->GetPciDelay(*dev, delay);
    });
}

QvSmlReturn qvSmlSetPciDelay(unsigned int id, unsigned int delay) {
    return Shielded([&] {
        // The delay reaches the service unchanged. Zero and large values are not filtered at this
        // layer.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPcie>()->SetPciDelay(*dev, delay);  // 9 outside 1 to 10000
    });
}

QvSmlReturn qvSmlGetDeviceSlot(unsigned int id, unsigned int* slot) {
    return Shielded([&] {
        // The slot pointer must be non-null even when the id is unknown.
        if (!slot) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPcie>()->GetDeviceSlot(*dev, slot);  // a plain member, not a virtual slot
    });
}

QvSmlReturn qvSmlGetPcieBandwidth(unsigned int id, QvSmlPcieBandwidth* bandwidth) {
    return Shielded([&] {
        // This is the same pattern: pointer check, then lookup, then the service call.
        if (!bandwidth) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPcie>()->GetPcieBandwidth(*dev, bandwidth);
    });
}
