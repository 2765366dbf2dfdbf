/*
 * Reaches the device registry and the service set for the qvSml API functions. Each accessor
 * returns shared pointers the caller holds for its call. Services builds the service set on first
 * use when no qvSmlInit has done so, and DeviceRecord falls back from registered devices to the
 * registry's limited ones.
 */
#include "sml/api/api_frame.h"

namespace qvsml::api {

QvSystemManager& Registry() { return *QvSystemManager::GetInstance(); }

std::shared_ptr<QvDevice> FindDevice(unsigned id) { return Registry().GetDeviceById(id); }

std::shared_ptr<QvTopology> Topology() { return Registry().GetTopology(); }

std::shared_ptr<const QvServiceSet> Services() {
    auto* manager = QvServiceManager::GetInstance();
    if (auto services = manager->GetServices()) return services;
    // Initialize runs only when no services exist yet; the set is then fetched again.
    manager->Initialize();
    return manager->GetServices();
}

QvSmlReturn DeviceRecord(unsigned id, QvSmlDeviceInfo& record, unsigned* dies) {
    if (auto dev = FindDevice(id)) {
        const QvSmlReturn rc = dev->GetDeviceInfo(&record);
        if (rc != QV_SML_SUCCESS) return rc;
        if (dies) *dies = dev->GetDieCount();
        return QV_SML_SUCCESS;
    }
    // A device with no registered object may still have a limited record; its die count is fetched
    // only when the record was found and dies is given.
    const QvSmlReturn rc = Registry().GetLimitedDeviceInfo(id, &record);
    if (rc != QV_SML_SUCCESS || !dies) return rc;
    return Registry().GetLimitedDeviceDieCount(id, dies);
}

bool ServicesBuilt() { return QvServiceManager::GetInstance()->GetServices() != nullptr; }

}  // namespace qvsml::api
