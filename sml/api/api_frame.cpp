#include "sml/api/api_frame.h"

namespace qvsml::api {

QvSystemManager& Registry() { return *QvSystemManager::GetInstance(); }

std::shared_ptr<QvDevice> FindDevice(unsigned id) { return Registry().GetDeviceById(id); }

std::shared_ptr<QvTopology> Topology() { return Registry().GetTopology(); }

}  // namespace qvsml::api
