// C API: the harvest information of a device (die 0).

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/harvest.h"

using qvsml::QvHarvest;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Checks the record pointer, looks the device up by id, and hands the harvest service a raw
// pointer taken from dev rather than a reference; dev still holds the device.
QvSmlReturn qvSmlGetHarvestInfo(unsigned int id, QvSmlHarvestInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHarvest>()->GetHarvestInfo(dev.get(), info);
    });
}
