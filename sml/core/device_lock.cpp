#include "sml/core/device_lock.h"

#include <mutex>
#include <set>

namespace qvsml {

namespace {

std::mutex s_lockedMutex;
std::set<std::string> s_locked;  // the devices being changed now

}  // namespace

QvDeviceChangeLock::QvDeviceChangeLock(const std::string& bdf) : m_bdf(bdf) {
    std::lock_guard<std::mutex> lock(s_lockedMutex);
    m_held = s_locked.insert(m_bdf).second;
}

QvDeviceChangeLock::~QvDeviceChangeLock() {
    if (!m_held) return;
    std::lock_guard<std::mutex> lock(s_lockedMutex);
    s_locked.erase(m_bdf);
}

}  // namespace qvsml
