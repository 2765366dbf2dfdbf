#include "sml/api/api_frame.h"

namespace qvsml::api {

QvSystemManager& Registry() { return *QvSystemManager::GetInstance(); }

std::shared_ptr<QvDevice> FindDevice(unsigned id) { return Registry().GetDeviceById(id); }

std::shared_ptr<QvTopology> Topology() { return Registry().GetTopology(); }

std::shared_ptr<const QvServiceSet> Services() {
    auto* manager = QvServiceManager::GetInstance();
    if (auto services = manager->GetServices()) return services;
    manager->Initialize();
    return manager->GetServices();
}

bool ServicesBuilt() { return QvServiceManager::GetInstance()->GetServices() != nullptr; }

}  // namespace qvsml::api
