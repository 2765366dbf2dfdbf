#include "sml/api/api_frame.h"

#include <algorithm>
#include <cstring>

namespace qvsml::api {

QvSystemManager& Registry() { return *QvSystemManager::GetInstance(); }

std::shared_ptr<QvDevice> FindDevice(unsigned id) { return Registry().GetDeviceById(id); }

std::shared_ptr<QvTopology> Topology() { return Registry().GetTopology(); }

void CopyText(char* buffer, const std::string& text, unsigned room) {
    if (room == 0) return;
    const size_t n = std::min<size_t>(text.size(), room - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace qvsml::api
