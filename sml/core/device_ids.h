#pragma once
// The id list of a device record filled from a map of devices.

#include <cstddef>
#include <type_traits>

namespace qvsml {

// Sets the record's count to 0 and appends the key of every entry of an ordered
// map of devices, in ascending order, up to the record's room (128 ids).
template <typename DeviceMap, typename Ids>
void GetAllVirtualizedDeviceIds(const DeviceMap& devices, Ids* ids) {
    if (!ids) return;
    constexpr std::size_t room = std::extent_v<decltype(ids->ids)>;
    ids->count = 0;
    for (const auto& entry : devices) {
        if (static_cast<std::size_t>(ids->count) >= room) break;
        ids->ids[ids->count++] = entry.first;
    }
}

}  // namespace qvsml
