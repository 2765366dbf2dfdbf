#pragma once
// QvTopology: how the GPUs and network interfaces of the host are placed and
// joined. Built once per discovery from the driver's layout tree and the PCI
// device tree, then answers from tables in memory:
//  - the level (QvSmlGpuTopologyLevel) and link distance of every GPU pair,
//  - the level of every NIC to every GPU and NIC,
//  - the NUMA nodes and CPUs near every GPU, and binding a thread to them,
//  - the interconnect peer behind every port, from the board wiring tables.
//
// The device registry owns the object (a shared pointer replaced at every
// discovery); the C API takes a shared copy for the duration of one call.
// GPU indexes are device ids. Queries only read; no lock is taken.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qvsml/topology.h"

namespace qvsml {

class QvSysUtils;
struct QvGpuNodeInfo;
struct QvLinkAttr;
struct QvNiNodeInfo;

// Distance of a GPU pair with no link.
inline constexpr uint32_t c_invalidDistance = 9999;
// Where the NUMA node and CPU list of a PCI function are read (with a trailing "/").
inline const std::string c_numaNodePath = "/sys/bus/pci/devices/";
// Virtual switch link directories: the kernel's, then the locally installed one.
inline const std::string c_sysVirtualSwitchLink = "/sys/kernel/pci_switch_link/virtual_switch_links";
inline const std::string c_localVirtualSwitchLink = "/opt/pci_switch_link/virtual_switch_links";
// A NIC-level column at or above this value names a NIC (column - 10000).
inline constexpr uint32_t c_niColumnBase = 10000;
// CPU sets handed to the operating system hold this many CPUs (128 bytes).
inline constexpr uint32_t c_cpuSetBits = 1024;

// One NUMA node near a GPU.
struct QvNumaNodeInfo {
    uint32_t id = 0;
    std::string cpuList;     // "local_cpulist" as read, e.g. "0-15,32-47"
    std::set<uint32_t> cpus; // the CPU ids of that text
};

struct HashPair {
    size_t operator()(const std::pair<uint32_t, uint32_t>& key) const noexcept {
        return static_cast<size_t>(key.first ^ key.second);
    }
};

// (board kind, position) -> (port -> peer position).
using QvPortPeerMap = std::unordered_map<uint32_t, uint32_t>;
using QvQvlkTopoMap = std::unordered_map<std::pair<uint32_t, uint32_t>, QvPortPeerMap, HashPair>;

class QvTopology {
public:
    // The registry's constructor: r410Series chooses the R410 wiring table.
    QvTopology(std::unique_ptr<QvSysUtils> sysUtils, bool r410Series);
    // Caller-given virtual switch link directories (local first, kernel second)
    // and an empty wiring table.
    QvTopology(std::unique_ptr<QvSysUtils> sysUtils, const std::string& localDir, const std::string& sysDir);
    ~QvTopology();
    QvTopology(const QvTopology&) = delete;
    QvTopology& operator=(const QvTopology&) = delete;

    // Rebuilds the NUMA table, the GPU level and distance matrices, the NUMA
    // sets and the NIC matrix from a copy of the registry's layout map and NIC list.
    void GenerateTopoTable();
    // The same from the given layout map (BDF -> node) and NIC list.
    void GenerateTopoTable(const std::map<std::string, QvGpuNodeInfo>& layout,
                           const std::vector<QvNiNodeInfo>& nics);

    // ---- GPU levels and distances ----
    QvSmlReturn GetDeviceTopology(uint32_t a, uint32_t b, QvSmlGpuTopologyLevel* level) const;
    // 1 (with the value stored) when the pair has no path.
    QvSmlReturn GetDeviceDistance(uint32_t a, uint32_t b, uint32_t* distance) const;
    // The topology id of the device's layout record, -1 without one (a value).
    int GetTopologyId(uint32_t deviceId) const;

    // ---- NICs, NUMA nodes, CPU affinity ----
    QvSmlReturn GetNiTopology(uint32_t nic, uint32_t column, QvSmlGpuTopologyLevel* level) const;
    QvSmlReturn GetNodeAffinity(uint32_t gpu, uint32_t words, uint32_t* mask) const;
    QvSmlReturn GetCpuAffinity(uint32_t gpu, uint32_t words, uint32_t* mask) const;
    QvSmlReturn GetCpuAffinityStr(uint32_t gpu, uint32_t size, char* text) const;
    QvSmlReturn SetCpuAffinity(uint32_t gpu) const;
    QvSmlReturn ClearCpuAffinity(uint32_t gpu) const;

    // ---- Board positions and interconnect peers ----
    // Reads the device's board kind (into the kind table) and position from its
    // die-0 "showtopology" file.
    QvSmlReturn GetTopologyInfo(uint32_t deviceId, uint32_t& position);
    // Groups the available devices by board position.
    void GenerateSocketDeviceMap();
    void SetSocketDeviceMap(uint32_t position, uint32_t deviceId);
    void SetTopologyIdForTest(uint32_t deviceId, uint32_t kind);
    QvSmlReturn GetSelvoLinkRemoteInfo(uint32_t deviceId, uint32_t port, QvSmlSelvoLinkRemoteInfo* peer) const;
    QvSmlReturn GetDieSelvoLinkRemoteInfo(uint32_t deviceId, uint32_t die, uint32_t port,
                                          QvSmlMcmSelvoLinkRemoteInfo* peer) const;
    // Ports of the wiring row (device's kind, position 0); 0 without one.
    uint32_t GetDeviceSelvoLinkNumber(uint32_t deviceId) const;

    static const QvQvlkTopoMap m_qvr310QvlkTopoMap;
    static const QvQvlkTopoMap m_qvr410QvlkTopoMap;

private:
    QvSmlReturn GetRemoteInfo(uint32_t deviceId, uint32_t position, uint32_t port,
                              QvSmlSelvoLinkRemoteInfo* peer) const;
    // The board position of a device's group; false when it belongs to none.
    bool FindPosition(uint32_t deviceId, uint32_t& position) const;
    void ParseNumaNodeInfo(const std::map<std::string, QvGpuNodeInfo>& layout);
    void ApplyLinks(uint32_t row, const std::vector<QvLinkAttr>& links,
                    const std::unordered_map<int, uint32_t>& nodeToDevice);
    void BuildNiMatrix(const std::map<std::string, QvGpuNodeInfo>& layout, const std::vector<QvNiNodeInfo>& nics);
    QvSmlGpuTopologyLevel GetLinkType(const std::string& niRealPath, const std::string& niParent,
                                      const std::string& niHostBridge, const std::string& niRootPort,
                                      const std::string& peerBdf);
    QvSmlGpuTopologyLevel DetermineVirtualP2PLinkAvailability(const std::string& niRealPath,
                                                              const std::string& peerRealPath);
    QvSmlReturn GetVirtualSwitchMap();
    QvSmlReturn BindCpus(const std::set<uint32_t>& cpus) const;

    std::string m_numaSearchDir;
    std::unordered_map<uint32_t, QvNumaNodeInfo> m_numaNodeMap;
    std::vector<std::vector<QvSmlGpuTopologyLevel>> m_gpuTopoMatrix;
    std::vector<std::vector<QvSmlGpuTopologyLevel>> m_niTopoMatrix;
    std::vector<std::vector<uint32_t>> m_distanceMatrix;
    std::vector<std::set<uint32_t>> m_numaSets;
    std::unordered_map<uint32_t, uint32_t> m_boardKindMap;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_positionGroupMap;
    QvQvlkTopoMap m_qvlkTopoMap;
    std::unordered_map<std::string, std::vector<std::string>> m_virtualSwitchMap;
    std::unique_ptr<QvSysUtils> m_sysUtils;
    std::string m_localVirtualSwitchDir;
    std::string m_sysVirtualSwitchDir;
};

// Pure helpers of the table build, exposed for tests.
// "0-3,8,x,10-9" -> {0,1,2,3,8}; CPU ids of 8192 and above are skipped;
// false only for an empty text.
bool ParseCpuList(const std::string& text, std::set<uint32_t>& cpus);
// Level of a driver link type (4 -> 5, 5 -> 7, 101..104 -> 1..4, 105 -> 6, else 8).
QvSmlGpuTopologyLevel ConvertLinkType(int linkType);
// Second-to-last path component, its last 4 characters replaced by "00.0".
std::string ExtractParentNode(const std::string& path);
// Host bridge ("pci0000:00") and root port ("0000:00:01.0") components of a real path.
void ExtractPciTree(const std::string& path, std::string& hostBridge, std::string& rootPort);
// The path components after the host bridge directory.
std::vector<std::string> ExtractPciNodes(const std::string& path);

}  // namespace qvsml
