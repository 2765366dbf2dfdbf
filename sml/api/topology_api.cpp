// C API: topology levels and distances, NUMA and CPU affinity, NIC levels,
// interconnect peers (the registry's QvTopology) and the local and remote
// UUIDs of the driver's layout (the registry).
//
// The topology functions take GPU indexes, which are device ids, and do not
// look a device up: the topology object checks the indexes itself (6).

#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/core/text_copy.h"

using qvsml::CopyTruncated;
using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Shielded;
using qvsml::api::Topology;

QvSmlReturn qvSmlGetDeviceTopology(unsigned int gpu1, unsigned int gpu2, QvSmlGpuTopologyLevel* level) {
    return Shielded([&] {
        if (!level) return QV_SML_INVALID_INPUT;
        // Topology() can come back null. That is reported as QV_SML_NO_DEVICES rather than as an
        // unknown device, because no index has been looked up.
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        // gpu1 and gpu2 are never passed through FindDevice, so an out-of-range index is judged by
        // GetDeviceTopology.
        return topo->GetDeviceTopology(gpu1, gpu2, level);
    });
}

// Same pattern as the level query: the index pair goes to the topology object in the order given.
QvSmlReturn qvSmlGetDeviceDistance(unsigned int gpu1, unsigned int gpu2, unsigned int* distance) {
    return Shielded([&] {
        if (!distance) return QV_SML_INVALID_INPUT;
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetDeviceDistance(gpu1, gpu2, distance);
    });
}

QvSmlReturn qvSmlGetCpuAffinity(unsigned int gpu, unsigned int words, unsigned int* mask) {
    return Shielded([&] {
        // words is the length of mask in unsigned ints. 0 is refused here because it would leave
        // the topology object no room to write.
        if (!mask || words == 0) return QV_SML_INVALID_INPUT;
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetCpuAffinity(gpu, words, mask);
    });
}

// Takes only the GPU index. Whether that index is valid, and what the binding does, is decided by
// SetCpuAffinity.
QvSmlReturn qvSmlSetCpuAffinity(unsigned int gpu) {
    return Shielded([&] {
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->SetCpuAffinity(gpu);
    });
}

// The counterpart of SetCpuAffinity. Only a missing topology object is caught here.
QvSmlReturn qvSmlClearCpuAffinity(unsigned int gpu) {
    return Shielded([&] {
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->ClearCpuAffinity(gpu);
    });
}

QvSmlReturn qvSmlGetNodeAffinity(unsigned int gpu, unsigned int words, unsigned int* mask) {
    return Shielded([&] {
        // Follows the same mask rule as the CPU affinity getter: a null mask or zero words is
        // refused before the topology is fetched.
        if (!mask || words == 0) return QV_SML_INVALID_INPUT;
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetNodeAffinity(gpu, words, mask);
    });
}

// id and port go to the topology object as given. Unlike the die form below, no FindDevice is
// made.
QvSmlReturn qvSmlGetSelvoLinkRemoteInfo(unsigned int id, unsigned int port, QvSmlSelvoLinkRemoteInfo* peer) {
    return Shielded([&] {
        if (!peer) return QV_SML_INVALID_INPUT;
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetSelvoLinkRemoteInfo(id, port, peer);
    });
}

QvSmlReturn qvSmlGetDieSelvoLinkRemoteInfo(unsigned int id, unsigned int die, unsigned int port,
                                           QvSmlMcmSelvoLinkRemoteInfo* peer) {
    return Shielded([&] {
        auto dev = FindDevice(id);  // looked up before the pointer test
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!peer) return QV_SML_INVALID_INPUT;
        // The die bound needs the found device, so it comes after both the lookup and the pointer
        // test.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        // The topology object is fetched only after every device, pointer and die check has
        // passed.
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetDieSelvoLinkRemoteInfo(id, die, port, peer);  // the id, not the object
    });
}

QvSmlReturn qvSmlGetLocalAndRemoteUuid(char* local, char* remote, unsigned int* length) {
    return Shielded([&] {
        // All three pointers must be non-null before the registry is asked for anything.
        if (!remote || !length || !local) return QV_SML_INVALID_INPUT;
        std::string localUuid;
        std::vector<std::string> remoteUuids;
        QvSmlReturn ret = Registry().GetLocalAndRemoteUuid(localUuid, remoteUuids);
        if (ret != QV_SML_SUCCESS) return ret;
        // The +1 leaves room for the terminator. A local UUID of 36 characters needs a room of 37.
        const unsigned int needed = static_cast<unsigned int>(localUuid.size() + 1);
        // When the room is too small, *length is left as the caller gave it, so the caller is not
        // told the size it needs.
        if (qvsml::ShortOfRoom(*length, needed)) return QV_SML_INPUT_TOO_SMALL;
        // Only the local UUID decides the room; a longer remote UUID is cut to it.
        CopyTruncated(local, *length, localUuid);
        // With no remote UUIDs, an empty string is copied, so remote is still written.
        CopyTruncated(remote, *length, remoteUuids.empty() ? std::string() : remoteUuids.front());
        *length = needed;
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn qvSmlGetLocalAndMultipleRemoteUuid(char* local, char** remotes, unsigned int* count,
                                               unsigned int* length) {
    return Shielded([&] {
        if (!count || !length || !remotes || !local) return QV_SML_INVALID_INPUT;
        // Only the first *count entries of remotes are tested, and this happens before the
        // registry is read. With *count of 0, none are tested.
        for (unsigned int j = 0; j < *count; ++j) {
            if (!remotes[j]) return QV_SML_INVALID_INPUT;
        }
        std::string localUuid;
        std::vector<std::string> remoteUuids;
        QvSmlReturn ret = Registry().GetLocalAndRemoteUuid(localUuid, remoteUuids);
        if (ret != QV_SML_SUCCESS) return ret;
        const unsigned int needed = static_cast<unsigned int>(localUuid.size() + 1);
        const unsigned int remoteCount = static_cast<unsigned int>(remoteUuids.size());
        // Either shortfall writes back both required sizes, so a caller can grow its buffers and
        // call again. With *count 1 and three remote UUIDs, the call fails and *count comes back
        // as 3.
        if (*length < needed || *count < remoteCount) {
            *length = needed;
            *count = remoteCount;
            return QV_SML_INPUT_TOO_SMALL;
        }
        CopyTruncated(local, *length, localUuid);
        // Each remote UUID is copied with the same *length room, so a remote UUID longer than the
        // local one is cut.
        for (unsigned int j = 0; j < remoteCount; ++j) CopyTruncated(remotes[j], *length, remoteUuids[j]);
        *count = remoteCount;
        *length = needed;
        return QV_SML_SUCCESS;
    });
}

// ---- Engineering topology functions ----

QvSmlReturn qvSmlGetCpuAffinityStr(unsigned int gpu, unsigned int size, char* text) {
    return Shielded([&] {
        // size is the room in text. 0 is refused because nothing, not even a terminator, would
        // fit.
        if (!text || size == 0) return QV_SML_INVALID_INPUT;
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetCpuAffinityStr(gpu, size, text);
    });
}

// nic and peer pass to the topology object unchecked, as the GPU indexes do in the calls above.
QvSmlReturn qvSmlGetNiTopology(unsigned int nic, unsigned int peer, QvSmlGpuTopologyLevel* level) {
    return Shielded([&] {
        if (!level) return QV_SML_INVALID_INPUT;
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetNiTopology(nic, peer, level);
    });
}

int qvSmlGetTopologyId(unsigned int id) {
    // The int result carries either a topology id or a status code. Shielded is handed
    // QV_SML_UNEXPECTED_FAILURE cast to int to match that type.
    return Shielded(static_cast<int>(QV_SML_UNEXPECTED_FAILURE), [&]() -> int {
        // Unlike the index-only calls above, this one needs id to name a device FindDevice knows
        // before the topology object is asked.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        auto topo = Topology();
        if (!topo) return QV_SML_NO_DEVICES;
        return topo->GetTopologyId(id);  // -1 without a layout record
    });
}
