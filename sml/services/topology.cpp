/*
 * Builds topology tables from the system manager's GPU layout and NIC list and answers queries
 * from them. GenerateTopoTable reads each GPU's NUMA node and CPU list, then fills the GPU level
 * and distance matrices and the per-GPU NUMA sets, all indexed by assigned device id, and last the
 * NIC matrix, whose columns are the GPUs followed by the NICs. Until it runs the table queries
 * find no rows and return DEVICE_NOT_AVAILABLE. Interconnect peers come from a fixed board table
 * keyed by board kind and position, both recorded per device by GenerateSocketDeviceMap; the
 * virtual switch map is read on first need.
 */
#include "sml/services/topology.h"
#include "sml/core/text_copy.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qvsml/host_root.h"
#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/layout_node.h"
#include "sml/core/line_values.h"
#include "sml/core/sys_utils.h"
#include "sml/core/host_listing.h"
#include "sml/core/number_text.h"
#include "sml/core/system_manager.h"

namespace qvsml {

namespace {

// Preset into peerDeviceId before a lookup, so every failure after the port check leaves this
// no-peer value rather than a device id.
constexpr uint32_t c_noPeer = 0xFFFFFFFF;
constexpr uint32_t c_lastDiePort = 7;      // ports 1-7 on die 0
constexpr uint32_t c_lastMcmDiePort = 8;   // port 8 exists on the second die

// Collects the names below dir, depth first: a directory's own name, then its
// contents. 0, 4 when a directory cannot be listed, 1 when a sub-collection failed.
// A link back up the tree ends where the system stops resolving it (too many
// levels of links): stat fails and the entry is skipped.
QvSmlReturn CollectVirtualSwitchEntries(const std::string& dir, std::vector<std::string>& out) {
    // Names come in alphasort order, so out lists each directory's entries in that order; out
    // holds bare names, never paths.
    std::vector<std::string> names;
    if (!ListDirEntries(dir, names, alphasort)) return QV_SML_SYSFS_ERROR;
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        // stat follows links, so a link to a directory is descended into like the directory
        // itself; entries that are neither directories nor regular files are dropped.
        if (stat(HostPath(path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            out.push_back(name);
            // A failure at any depth becomes UNEXPECTED_FAILURE for every level above it; names
            // pushed before it stay in out.
            if (CollectVirtualSwitchEntries(path, out) != QV_SML_SUCCESS) return QV_SML_UNEXPECTED_FAILURE;
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(name);
        }
    }
    return QV_SML_SUCCESS;
}

// realpath of a host path as a host path; the path itself when it does not resolve.
std::string RealPathOr(const std::string& path) {
    std::string real = RealHostPath(path);
    return real.empty() ? path : real;
}

// Example: a kind 16 board at position 0 reaches position 2 through port 1, position 3 through
// port 2 and position 1 through port 3; every kind gets the same four rows.
QvQvlkTopoMap MakeR410Map() {
    const std::vector<QvPortPeerMap> rows = {
        {{1, 2}, {2, 3}, {3, 1}},
        {{1, 3}, {2, 2}, {3, 0}},
        {{1, 0}, {2, 1}, {3, 3}},
        {{1, 1}, {2, 0}, {3, 2}},
    };
    QvQvlkTopoMap map;
    for (uint32_t kind : {4u, 5u, 16u, 17u}) {
        for (uint32_t position = 0; position < rows.size(); ++position) map[{kind, position}] = rows[position];
    }
    return map;
}

}  // namespace

// (board kind, position) -> port -> peer position of the R310-series boards.
const QvQvlkTopoMap QvTopology::m_qvr310QvlkTopoMap = {
    {{1, 0}, {{4, 1}, {5, 1}}},
    {{1, 1}, {{4, 0}, {5, 0}}},
    {{2, 0}, {{4, 2}, {5, 3}, {6, 1}}},
    {{2, 1}, {{4, 3}, {5, 2}, {6, 0}}},
    {{2, 2}, {{4, 0}, {5, 1}, {6, 3}}},
    {{2, 3}, {{4, 1}, {5, 0}, {6, 2}}},
    {{3, 0}, {{1, 4}, {2, 7}, {3, 3}, {4, 1}, {5, 6}, {6, 2}, {7, 5}}},
    {{3, 1}, {{1, 5}, {2, 6}, {3, 2}, {4, 3}, {5, 7}, {6, 0}, {7, 4}}},
    {{3, 2}, {{1, 6}, {2, 5}, {3, 1}, {4, 4}, {5, 3}, {6, 0}, {7, 7}}},
    {{3, 3}, {{1, 7}, {2, 4}, {3, 0}, {4, 1}, {5, 2}, {6, 5}, {7, 6}}},
    {{3, 4}, {{1, 0}, {2, 3}, {3, 7}, {4, 2}, {5, 5}, {6, 6}, {7, 1}}},
    {{3, 5}, {{1, 1}, {2, 2}, {3, 6}, {4, 7}, {5, 4}, {6, 3}, {7, 0}}},
    {{3, 6}, {{1, 2}, {2, 1}, {3, 5}, {4, 7}, {5, 0}, {6, 4}, {7, 3}}},
    {{3, 7}, {{1, 3}, {2, 0}, {3, 4}, {4, 5}, {5, 1}, {6, 6}, {7, 2}}},
    {{5, 0}, {{1, 4}, {2, 3}, {3, 3}, {4, 1}, {5, 1}, {6, 2}}},
    {{5, 1}, {{1, 5}, {2, 2}, {3, 2}, {4, 3}, {5, 0}, {6, 0}}},
    {{5, 2}, {{1, 6}, {2, 1}, {3, 1}, {4, 3}, {5, 6}, {6, 0}}},
    {{5, 3}, {{1, 7}, {2, 0}, {3, 0}, {4, 1}, {5, 7}, {6, 2}}},
    {{5, 4}, {{1, 0}, {2, 7}, {3, 7}, {4, 5}, {5, 5}, {6, 6}}},
    {{5, 5}, {{1, 1}, {2, 6}, {3, 6}, {4, 7}, {5, 4}, {6, 4}}},
    {{5, 6}, {{1, 2}, {2, 5}, {3, 5}, {4, 7}, {5, 2}, {6, 4}}},
    {{5, 7}, {{1, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 3}, {6, 6}}},
    {{12, 0}, {{1, 4}, {2, 7}, {3, 3}, {4, 1}, {5, 6}, {6, 5}, {7, 2}}},
    {{12, 1}, {{1, 5}, {2, 6}, {3, 2}, {4, 3}, {5, 7}, {6, 4}, {7, 0}}},
    {{12, 2}, {{1, 6}, {2, 5}, {3, 1}, {4, 4}, {5, 3}, {6, 0}, {7, 7}}},
    {{12, 3}, {{1, 7}, {2, 4}, {3, 0}, {4, 1}, {5, 2}, {6, 6}, {7, 5}}},
    {{12, 4}, {{1, 0}, {2, 3}, {3, 7}, {4, 2}, {5, 5}, {6, 6}, {7, 1}}},
    {{12, 5}, {{1, 1}, {2, 2}, {3, 6}, {4, 7}, {5, 4}, {6, 3}, {7, 0}}},
    {{12, 6}, {{1, 2}, {2, 1}, {3, 5}, {4, 7}, {5, 0}, {6, 4}, {7, 3}}},
    {{12, 7}, {{1, 3}, {2, 0}, {3, 4}, {4, 5}, {5, 1}, {6, 2}, {7, 6}}},
};

// Kinds 4, 5, 16 and 17 of the R410-series boards share one wiring.
const QvQvlkTopoMap QvTopology::m_qvr410QvlkTopoMap = MakeR410Map();

// r410Series picks which static board table m_qvlkTopoMap takes; a null sysUtils is replaced by a
// default QvSysUtils, so m_sysUtils is never null after this constructor.
QvTopology::QvTopology(std::unique_ptr<QvSysUtils> sysUtils, bool r410Series)
    : m_numaSearchDir(c_numaNodePath),
      m_qvlkTopoMap(r410Series ? m_qvr410QvlkTopoMap : m_qvr310QvlkTopoMap),
      m_sysUtils(sysUtils ? std::move(sysUtils) : std::make_unique<QvSysUtils>()),
      m_localVirtualSwitchDir(c_localVirtualSwitchLink),
      m_sysVirtualSwitchDir(c_sysVirtualSwitchLink) {}

// Takes the virtual switch directories from the caller instead of the fixed link paths and sets no
// board table here; a null sysUtils is replaced as in the other constructor.
QvTopology::QvTopology(std::unique_ptr<QvSysUtils> sysUtils, const std::string& localDir, const std::string& sysDir)
    : m_numaSearchDir(c_numaNodePath),
      m_sysUtils(sysUtils ? std::move(sysUtils) : std::make_unique<QvSysUtils>()),
      m_localVirtualSwitchDir(localDir),
      m_sysVirtualSwitchDir(sysDir) {}

QvTopology::~QvTopology() = default;

// ---- Table build ----------------------------------------------------------------

QvSmlGpuTopologyLevel ConvertLinkType(int linkType) {
    // Driver link codes to levels: 4 and 5 are direct links, 101 to 105 run from the same switch
    // out to crossing NUMA nodes; every other code, 3 included, gives UNKNOWN.
    switch (linkType) {
        case 4: return QV_SML_TOPOLOGY_SELVOLINK;
        case 5: return QV_SML_TOPOLOGY_DRIVER_LINK5;
        case 101: return QV_SML_TOPOLOGY_SAME_SWITCH;
        case 102: return QV_SML_TOPOLOGY_SAME_ROOT_PORT;
        case 103: return QV_SML_TOPOLOGY_SAME_HOST_BRIDGE;
        case 104: return QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE;
        case 105: return QV_SML_TOPOLOGY_CROSS_NUMA;
        default: return QV_SML_TOPOLOGY_UNKNOWN;
    }
}

// Parses a kernel CPU list such as "0-3,8" into {0, 1, 2, 3, 8}. Parts that do not parse are
// skipped, so any non-empty text returns true, even when no CPU was added.
bool ParseCpuList(const std::string& text, std::set<uint32_t>& cpus) {
    // The largest CPU count a Linux kernel can be built for (NR_CPUS).
    constexpr long long c_maxCpuCount = 8192;
    if (text.empty()) return false;
    size_t start = 0;
    // After the last part start is one past the end, which ends the loop; a trailing comma makes
    // one more, empty part.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string part = text.substr(start, comma - start);
        start = comma + 1;
        const size_t dash = part.find('-');
        int first = 0;
        int last = 0;
        if (dash != std::string::npos) {
            if (!stoi_nt(part.substr(0, dash), first) || !stoi_nt(part.substr(dash + 1), last)) continue;
        } else {
            if (!stoi_nt(part, first)) continue;
            last = first;
        }
        // No kernel numbers CPUs past c_maxCpuCount, so a larger range is odd text:
        // it must not grow the set without bound.
        for (long long cpu = std::max(first, 0); cpu <= last && cpu < c_maxCpuCount; ++cpu) {
            cpus.insert(static_cast<uint32_t>(cpu));
        }
    }
    return true;
}

// Rebuilds from the registry's current layout and NIC list; the tables are replaced, not merged.
void QvTopology::GenerateTopoTable() {
    auto* registry = QvSystemManager::GetInstance();
    GenerateTopoTable(registry->GetGpuNodeInfoMap(), registry->GetTargetNiList());
}

void QvTopology::GenerateTopoTable(const std::map<std::string, QvGpuNodeInfo>& layout,
                                   const std::vector<QvNiNodeInfo>& nics) {
    // Every table is emptied first, so nothing of an earlier build survives into this one.
    m_numaNodeMap.clear();
    m_gpuTopoMatrix.clear();
    m_niTopoMatrix.clear();
    m_distanceMatrix.clear();
    m_numaSets.clear();

    // Must run before ApplyLinks: a CPU link counts only when its NUMA node is already in
    // m_numaNodeMap.
    ParseNumaNodeInfo(layout);

    // Layout node id -> device id; the first node in BDF order wins.
    std::unordered_map<int, uint32_t> nodeToDevice;
    for (const auto& [bdf, node] : layout) nodeToDevice.emplace(static_cast<int>(node.nodeId), node.assignedDeviceId);

    // Rows and columns are assigned device ids, so the matrices are h by h with h the layout's
    // node count; a device id of h or more has no row or column.
    const size_t h = layout.size();
    m_gpuTopoMatrix.resize(h);
    m_distanceMatrix.resize(h);
    m_numaSets.resize(h);
    for (const auto& [bdf, node] : layout) {
        const uint32_t r = node.assignedDeviceId;
        if (r >= h) continue;  // nodes that no usable device claimed have no row
        // A claimed row starts UNKNOWN at c_invalidDistance everywhere but its diagonal, which is
        // SAME_DEVICE at distance 0; rows no node claims stay empty.
        m_gpuTopoMatrix[r].resize(h, QV_SML_TOPOLOGY_UNKNOWN);
        m_gpuTopoMatrix[r][r] = QV_SML_TOPOLOGY_SAME_DEVICE;
        m_distanceMatrix[r].resize(h, c_invalidDistance);
        m_distanceMatrix[r][r] = 0;
        // Direct links are applied last so that they win over indirect ones.
        ApplyLinks(r, node.indirectLinks, nodeToDevice);
        ApplyLinks(r, node.directLinks, nodeToDevice);
    }

    BuildNiMatrix(layout, nics);
}

// Writes one node's links into its row: a CPU link to a known NUMA node adds that node to the
// GPU's NUMA set; any other link whose peer node belongs to a device sets level and distance, a
// later link to the same column overwriting an earlier one.
void QvTopology::ApplyLinks(uint32_t row, const std::vector<QvLinkAttr>& links,
                            const std::unordered_map<int, uint32_t>& nodeToDevice) {
    for (const auto& link : links) {
        // A CPU link (type 3) names the NUMA node the GPU is attached to.
        if (link.linkType == 3 && link.peer >= 0 && m_numaNodeMap.count(static_cast<uint32_t>(link.peer))) {
            m_numaSets[row].insert(static_cast<uint32_t>(link.peer));
            continue;
        }
        auto it = nodeToDevice.find(link.peer);
        // A peer that no layout node id names is skipped.
        if (it == nodeToDevice.end()) continue;
        const uint32_t column = it->second;
        if (column >= m_gpuTopoMatrix.size()) continue;
        m_gpuTopoMatrix[row][column] = ConvertLinkType(link.linkType);
        m_distanceMatrix[row][column] = static_cast<uint32_t>(link.distance);
    }
}

// Collects one NUMA node per GPU from its sysfs directory, the BDF appended to m_numaSearchDir
// with no separator added. When that directory does not open nothing is read, and every NUMA set
// stays empty afterwards.
void QvTopology::ParseNumaNodeInfo(const std::map<std::string, QvGpuNodeInfo>& layout) {
    if (!OpensAsDirectory(m_numaSearchDir)) return;
    for (const auto& [bdf, node] : layout) {
        const std::string dir = m_numaSearchDir + bdf;
        const int numaId = GetNumaNodeId(dir);  // 0 when missing or negative
        std::string cpuList;
        // A GPU without a readable CPU list, or with an empty one, adds no node.
        if (!ReadFirstLine(dir + "/local_cpulist", cpuList)) continue;
        QvNumaNodeInfo info;
        if (!ParseCpuList(cpuList, info.cpus)) continue;
        // GPUs whose node id is missing are filed under node 0, together with any real node 0.
        info.id = static_cast<uint32_t>(numaId);
        info.cpuList = cpuList;
        m_numaNodeMap.emplace(info.id, std::move(info));  // the first GPU of a node wins
    }
}

// Returns the next-to-last path component with its last four characters replaced by "00.0":
// ".../0000:00:01.0/0000:01:00.0" gives "0000:00:00.0". A component of three characters or fewer
// is kept whole; empty when no component lies between two slashes past index 0.
std::string ExtractParentNode(const std::string& path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return "";
    const size_t previous = path.rfind('/', last - 1);
    if (previous == std::string::npos || previous == 0) return "";
    std::string component = path.substr(previous + 1, last - previous - 1);
    // Downstream ports of one switch sit on the switch's internal bus: compare
    // them as function 00.0 of that bus.
    if (component.size() > 3) component = component.substr(0, component.size() - 4) + "00.0";
    return component;
}

// Takes the third and fourth components of an absolute path, counting slashes from index 1:
// "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0" gives host bridge "pci0000:00" and root port
// "0000:00:01.0".
void ExtractPciTree(const std::string& path, std::string& hostBridge, std::string& rootPort) {
    hostBridge.clear();
    rootPort.clear();
    size_t slash[4];
    size_t from = 1;
    int found = 0;
    for (; found < 4; ++found) {
        const size_t pos = path.find('/', from);
        if (pos == std::string::npos) break;
        slash[found] = pos;
        from = pos + 1;
    }
    // With fewer than three slashes both stay empty; with three only the host bridge is set.
    if (found < 3) return;
    hostBridge = path.substr(slash[1] + 1, slash[2] - slash[1] - 1);
    if (found < 4) return;
    rootPort = path.substr(slash[2] + 1, slash[3] - slash[2] - 1);
}

// Splits the path below the host bridge into components:
// "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0" gives "0000:00:01.0" and "0000:01:00.0", the
// bridge's own name being skipped by the fixed length.
std::vector<std::string> ExtractPciNodes(const std::string& path) {
    std::vector<std::string> nodes;
    const size_t pci = path.find("/pci");
    // "/pci" and a host bridge number DDDD:BB.
    constexpr size_t c_hostBridgeLength = 11;
    if (pci == std::string::npos || pci + c_hostBridgeLength > path.size()) return nodes;
    size_t start = pci + c_hostBridgeLength;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        // Empty components, such as the one right after the host bridge or one from a doubled
        // slash, are not kept.
        if (slash > start) nodes.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return nodes;
}

// Gives each NIC with an index below n a row of h GPU columns then n NIC columns, all UNKNOWN
// until set; a NIC whose index is out of range gets no row, and a later NIC with the same index
// writes over the same row.
void QvTopology::BuildNiMatrix(const std::map<std::string, QvGpuNodeInfo>& layout,
                               const std::vector<QvNiNodeInfo>& nics) {
    const size_t h = layout.size();
    const size_t n = nics.size();
    m_niTopoMatrix.resize(n);
    for (const auto& nic : nics) {
        if (nic.index < 0 || static_cast<size_t>(nic.index) >= n) continue;
        auto& row = m_niTopoMatrix[static_cast<size_t>(nic.index)];
        row.resize(h + n, QV_SML_TOPOLOGY_UNKNOWN);

        // A name that is not a PCI address has no place in the PCI tree: its
        // row stays unknown.
        const std::optional<std::string> niDir = QvAttributes::PciAddressDir(nic.bdf);
        if (!niDir) continue;
        // The NIC's resolved path, switch bus, host bridge and root port are worked out once and
        // reused for every GPU and NIC it is compared with.
        const std::string niReal = RealPathOr(*niDir);
        const std::string niParent = ExtractParentNode(niReal);
        std::string niHostBridge;
        std::string niRootPort;
        ExtractPciTree(niReal, niHostBridge, niRootPort);

        for (const auto& [bdf, node] : layout) {
            const uint32_t column = node.assignedDeviceId;
            if (column >= h) continue;  // the GPU columns are the first h
            const std::optional<std::string> gpuDir = QvAttributes::PciAddressDir(bdf);
            if (!gpuDir) continue;
            // The order decides: the same BDF is SAME_DEVICE, a differing NUMA node is CROSS_NUMA
            // before any path is compared, and only within one node is the PCI path examined. A
            // GPU with no NUMA node reads as node 0 here.
            if (bdf == nic.bdf) {
                row[column] = QV_SML_TOPOLOGY_SAME_DEVICE;
            } else if (GetNumaNodeId(*gpuDir) != nic.numaNode) {
                row[column] = QV_SML_TOPOLOGY_CROSS_NUMA;
            } else {
                row[column] = GetLinkType(niReal, niParent, niHostBridge, niRootPort, bdf);
            }
        }
        for (const auto& peer : nics) {
            if (peer.index < 0 || static_cast<size_t>(peer.index) >= n) continue;
            // NIC columns sit at h + index; the NUMA test here uses the numaNode of both list
            // entries rather than sysfs.
            auto& entry = row[h + static_cast<size_t>(peer.index)];
            if (peer.index == nic.index) {
                entry = QV_SML_TOPOLOGY_SAME_DEVICE;
            } else if (peer.numaNode != nic.numaNode) {
                entry = QV_SML_TOPOLOGY_CROSS_NUMA;
            } else {
                entry = GetLinkType(niReal, niParent, niHostBridge, niRootPort, peer.bdf);
            }
        }
    }
}

// Tests in order: a peer whose path lacks the NIC's host bridge goes to the virtual switch check;
// one on the same switch bus is SAME_SWITCH; one whose path holds "bridge/rootport" is
// SAME_ROOT_PORT; any other is SAME_HOST_BRIDGE. A peer BDF that is not a PCI address is UNKNOWN.
QvSmlGpuTopologyLevel QvTopology::GetLinkType(const std::string& niRealPath, const std::string& niParent,
                                              const std::string& niHostBridge, const std::string& niRootPort,
                                              const std::string& peerBdf) {
    const std::optional<std::string> peerDir = QvAttributes::PciAddressDir(peerBdf);
    if (!peerDir) return QV_SML_TOPOLOGY_UNKNOWN;
    const std::string peerReal = RealPathOr(*peerDir);
    const std::string peerParent = ExtractParentNode(peerReal);
    if (peerReal.find(niHostBridge) == std::string::npos) {
        return DetermineVirtualP2PLinkAvailability(niRealPath, peerReal);
    }
    if (niParent == peerParent) return QV_SML_TOPOLOGY_SAME_SWITCH;
    if (peerReal.find(niHostBridge + "/" + niRootPort) != std::string::npos) return QV_SML_TOPOLOGY_SAME_ROOT_PORT;
    return QV_SML_TOPOLOGY_SAME_HOST_BRIDGE;
}

// Builds the virtual switch map on first use; as an empty map is not marked as built, each call
// that finds it empty reads the directory again, answering CROSS_HOST_BRIDGE while it stays empty.
QvSmlGpuTopologyLevel QvTopology::DetermineVirtualP2PLinkAvailability(const std::string& niRealPath,
                                                                      const std::string& peerRealPath) {
    if (m_virtualSwitchMap.empty()) GetVirtualSwitchMap();
    if (m_virtualSwitchMap.empty()) return QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE;
    const std::vector<std::string> peerNodes = ExtractPciNodes(peerRealPath);
    // Walks the NIC's nodes from the host bridge down; the first one that keys the map decides:
    // SAME_HOST_BRIDGE when any node on the peer's path is among its linked names, else
    // CROSS_HOST_BRIDGE.
    for (const auto& node : ExtractPciNodes(niRealPath)) {
        auto it = m_virtualSwitchMap.find(node);
        if (it == m_virtualSwitchMap.end()) continue;
        // Only the first NIC node that the map knows is tried.
        for (const auto& peerNode : peerNodes) {
            for (const auto& linked : it->second) {
                if (linked == peerNode) return QV_SML_TOPOLOGY_SAME_HOST_BRIDGE;
            }
        }
        return QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE;
    }
    return QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE;
}

// Prefers the system directory over the local one; each subdirectory name keys every name found
// below it, and one with nothing below it is left out. The caller ignores the result; entries
// stored before a failure stay in the map.
QvSmlReturn QvTopology::GetVirtualSwitchMap() {
    std::string dir;
    if (CheckIfFileExist(m_sysVirtualSwitchDir)) {
        dir = m_sysVirtualSwitchDir;
    } else if (CheckIfFileExist(m_localVirtualSwitchDir)) {
        dir = m_localVirtualSwitchDir;
    } else {
        return QV_SML_UNEXPECTED_FAILURE;
    }
    std::vector<std::string> names;
    if (!ListDirEntries(dir, names, alphasort)) return QV_SML_SYSFS_ERROR;
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (stat(HostPath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::vector<std::string> linked;
        if (CollectVirtualSwitchEntries(path, linked) != QV_SML_SUCCESS) return QV_SML_UNEXPECTED_FAILURE;
        if (!linked.empty()) m_virtualSwitchMap[name] = std::move(linked);
    }
    return QV_SML_SUCCESS;
}

// ---- GPU levels and distances -------------------------------------------------------

QvSmlReturn QvTopology::GetDeviceTopology(uint32_t a, uint32_t b, QvSmlGpuTopologyLevel* level) const {
    // Both ids are checked against the row count h; until GenerateTopoTable runs h is 0 and every
    // pair is DEVICE_NOT_AVAILABLE.
    if (a >= m_gpuTopoMatrix.size() || b >= m_gpuTopoMatrix.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    // A row that no layout node claimed is empty: nothing is known about it.
    const auto& row = m_gpuTopoMatrix[a];
    *level = b < row.size() ? row[b] : QV_SML_TOPOLOGY_UNKNOWN;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvTopology::GetDeviceDistance(uint32_t a, uint32_t b, uint32_t* distance) const {
    if (a >= m_distanceMatrix.size() || b >= m_distanceMatrix.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    const auto& row = m_distanceMatrix[a];
    *distance = b < row.size() ? row[b] : c_invalidDistance;
    // A pair no link reached keeps c_invalidDistance: the value is still written out, but the
    // result is UNEXPECTED_FAILURE. The diagonal of a claimed row is 0 and succeeds.
    return *distance == c_invalidDistance ? QV_SML_UNEXPECTED_FAILURE : QV_SML_SUCCESS;
}

// Looks the device up in the registry's current layout, not in the built tables; -1 when its BDF
// is unknown or has no layout node. const auto holds its own copy of the map.
int QvTopology::GetTopologyId(uint32_t deviceId) const {
    auto* registry = QvSystemManager::GetInstance();
    const std::string bdf = registry->GetBdfIdByDeviceId(deviceId);
    if (bdf.empty()) return -1;
    const auto layout = registry->GetGpuNodeInfoMap();
    auto it = layout.find(bdf);
    return it == layout.end() ? -1 : it->second.topologyId;
}

// ---- NICs, NUMA nodes, CPU affinity -----------------------------------------------

QvSmlReturn QvTopology::GetNiTopology(uint32_t nic, uint32_t column, QvSmlGpuTopologyLevel* level) const {
    if (nic >= m_niTopoMatrix.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    const size_t h = m_gpuTopoMatrix.size();
    size_t index = column;
    if (column < c_niColumnBase) {
        if (column >= h) return QV_SML_DEVICE_NOT_AVAILABLE;
    } else {
        if (column - c_niColumnBase >= m_niTopoMatrix.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
        index = h + (column - c_niColumnBase);
    }
    const auto& row = m_niTopoMatrix[nic];
    *level = index < row.size() ? row[index] : QV_SML_TOPOLOGY_UNKNOWN;
    return QV_SML_SUCCESS;
}

// Clears words 32-bit words, then sets bit node % 32 of word node / 32 for each NUMA node of the
// GPU: node 33 sets bit 1 of mask[1]. The set ascends, so the first node past the mask ends the
// loop; with words 0 nothing is written.
QvSmlReturn QvTopology::GetNodeAffinity(uint32_t gpu, uint32_t words, uint32_t* mask) const {
    if (gpu >= m_numaSets.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    std::memset(mask, 0, sizeof(uint32_t) * words);
    const uint64_t bits = 32ull * words;
    for (uint32_t node : m_numaSets[gpu]) {
        if (node >= bits) break;
        mask[node / 32] |= 1u << (node % 32);
    }
    return QV_SML_SUCCESS;
}

// The same bit layout, for every CPU of every NUMA node of the GPU; a node not in m_numaNodeMap
// adds nothing.
QvSmlReturn QvTopology::GetCpuAffinity(uint32_t gpu, uint32_t words, uint32_t* mask) const {
    if (gpu >= m_numaSets.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    std::memset(mask, 0, sizeof(uint32_t) * words);
    const uint64_t bits = 32ull * words;
    for (uint32_t node : m_numaSets[gpu]) {
        auto it = m_numaNodeMap.find(node);
        if (it == m_numaNodeMap.end()) continue;
        for (uint32_t cpu : it->second.cpus) {
            if (cpu >= bits) break;  // the rest of this node does not fit; go on with the next
            mask[cpu / 32] |= 1u << (cpu % 32);
        }
    }
    return QV_SML_SUCCESS;
}

// Joins the CPU lists of the GPU's nodes in ascending node order: lists "0-15" and "32-47" give
// "0-15,32-47".
QvSmlReturn QvTopology::GetCpuAffinityStr(uint32_t gpu, uint32_t size, char* text) const {
    if (gpu >= m_numaSets.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    std::string joined;
    for (uint32_t node : m_numaSets[gpu]) {
        auto it = m_numaNodeMap.find(node);
        if (it == m_numaNodeMap.end()) continue;
        if (!joined.empty()) joined += ",";
        joined += it->second.cpuList;
    }
    // No list is the empty text, written wherever there is room.
    if (!joined.empty() && size < joined.size() + 1) return QV_SML_INPUT_TOO_SMALL;
    CopyTruncated(text, size, joined);
    return QV_SML_SUCCESS;
}

static_assert(sizeof(cpu_set_t) * 8 >= c_cpuSetBits, "the system's CPU set holds the 1024 CPUs handed over");

// Binds the calling thread only. CPUs at or past c_cpuSetBits are dropped, the ascending set
// letting the first of them end the loop, and the set is handed over as c_cpuSetBits / 8 bytes.
QvSmlReturn QvTopology::BindCpus(const std::set<uint32_t>& cpus) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (uint32_t cpu : cpus) {
        if (cpu >= c_cpuSetBits) break;
        CPU_SET(cpu, &set);
    }
    const int result = m_sysUtils->PthreadSetaffinityNp(pthread_self(), c_cpuSetBits / 8, &set);
    return result == 0 ? QV_SML_SUCCESS : QV_SML_UNEXPECTED_FAILURE;
}

// Binds the calling thread to the union of the CPUs of the GPU's NUMA nodes.
QvSmlReturn QvTopology::SetCpuAffinity(uint32_t gpu) const {
    if (gpu >= m_numaSets.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    std::set<uint32_t> cpus;
    for (uint32_t node : m_numaSets[gpu]) {
        auto it = m_numaNodeMap.find(node);
        if (it != m_numaNodeMap.end()) cpus.insert(it->second.cpus.begin(), it->second.cpus.end());
    }
    // A GPU without NUMA nodes hands over an empty set, which the system refuses.
    return BindCpus(cpus);
}

// The GPU id is only range-checked: whatever GPU is named, the thread is bound to CPUs 0 to
// GetNprocs() - 1, at most c_cpuSetBits of them.
QvSmlReturn QvTopology::ClearCpuAffinity(uint32_t gpu) const {
    if (gpu >= m_numaSets.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    std::set<uint32_t> cpus;
    const int count = m_sysUtils->GetNprocs();
    for (int cpu = 0; cpu < count && cpu < static_cast<int>(c_cpuSetBits); ++cpu) cpus.insert(static_cast<uint32_t>(cpu));
    return BindCpus(cpus);
}

// ---- Board positions and interconnect peers -------------------------------------

QvSmlReturn QvTopology::GetTopologyInfo(uint32_t deviceId, uint32_t& position) {
    auto device = QvSystemManager::GetInstance()->GetDeviceById(deviceId);
    if (!device || device->IsVf()) return QV_SML_UNEXPECTED_FAILURE;
    std::string text;
    const QvSmlReturn rc = QvAttributes::OfDie(*device, 0).Read(c_sysfsSelvoLinkInfoTopology, text);
    if (rc != QV_SML_SUCCESS) return rc;
    // The kind entry exists from here on: a failed parse leaves kind 0.
    m_boardKindMap[deviceId] = 0;
    // Two lines "name: number": the board kind, then the position on the board.
    unsigned kind = 0, boardPosition = 0;
    const QvSmlReturn parsed = ParseLines<unsigned>(text, ProcessStoiAfterColon, &kind, &boardPosition);
    m_boardKindMap[deviceId] = kind;  // kept when only the position failed
    if (parsed != QV_SML_SUCCESS) return parsed;
    position = boardPosition;
    return QV_SML_SUCCESS;
}

// Groups devices 0 to count - 1 by board position and, through GetTopologyInfo, records each
// device's kind; both must be in place before a peer lookup. Ids are appended to the existing
// groups, which are not cleared first.
void QvTopology::GenerateSocketDeviceMap() {
    const unsigned count = QvSystemManager::GetInstance()->GetAvailableDeviceCount();
    for (uint32_t id = 0; id < count; ++id) {
        uint32_t position = 0;
        if (GetTopologyInfo(id, position) == QV_SML_SUCCESS) m_positionGroupMap[position].push_back(id);
    }
}

// Appends one device to a position group directly, without reading its kind.
void QvTopology::SetSocketDeviceMap(uint32_t position, uint32_t deviceId) {
    m_positionGroupMap[position].push_back(deviceId);
}

// Records a board kind directly, with no file read.
void QvTopology::SetTopologyIdForTest(uint32_t deviceId, uint32_t kind) { m_boardKindMap[deviceId] = kind; }

// Searches every group for the id; the first group holding it gives the position.
bool QvTopology::FindPosition(uint32_t deviceId, uint32_t& position) const {
    for (const auto& [groupPosition, devices] : m_positionGroupMap) {
        for (uint32_t id : devices) {
            if (id == deviceId) {
                position = groupPosition;
                return true;
            }
        }
    }
    return false;
}

// Resolves a peer in three steps: the board row for (kind, position), a device without a recorded
// kind counting as kind 0, which neither table above holds; the peer position wired to port; then
// the first device at that position that this device's GPU row marks as a direct interconnect
// link. Example: an R310 kind 1 board at position 0 reaches position 1 through port 4. No row or
// port gives NO_DEVICES, an unknown position UNEXPECTED_FAILURE.
QvSmlReturn QvTopology::GetRemoteInfo(uint32_t deviceId, uint32_t position, uint32_t port,
                                      QvSmlSelvoLinkRemoteInfo* peer) const {
    auto kindIt = m_boardKindMap.find(deviceId);
    const uint32_t kind = kindIt == m_boardKindMap.end() ? 0 : kindIt->second;
    auto rowIt = m_qvlkTopoMap.find({kind, position});
    if (rowIt == m_qvlkTopoMap.end()) return QV_SML_NO_DEVICES;
    auto portIt = rowIt->second.find(port);
    if (portIt == rowIt->second.end()) return QV_SML_NO_DEVICES;
    auto groupIt = m_positionGroupMap.find(portIt->second);
    if (groupIt == m_positionGroupMap.end()) return QV_SML_UNEXPECTED_FAILURE;
    for (uint32_t candidate : groupIt->second) {
        // The peer is the device at that position with a direct interconnect link.
        if (deviceId >= m_gpuTopoMatrix.size()) break;
        const auto& row = m_gpuTopoMatrix[deviceId];
        if (candidate >= row.size() || row[candidate] != QV_SML_TOPOLOGY_SELVOLINK) continue;
        peer->peerDeviceId = candidate;
        const std::string bdf = QvSystemManager::GetInstance()->GetBdfIdByDeviceId(candidate);
        CopyTruncated(peer->peerBdfId, bdf);
        return QV_SML_SUCCESS;
    }
    // No device at the peer position is directly linked, or this device has no matrix row.
    return QV_SML_NO_DEVICES;
}

// An out-of-range port is refused before peerDeviceId is preset, so that case leaves *peer
// untouched; a device with no recorded position is NOT_SUPPORTED.
QvSmlReturn QvTopology::GetSelvoLinkRemoteInfo(uint32_t deviceId, uint32_t port,
                                               QvSmlSelvoLinkRemoteInfo* peer) const {
    if (port < 1 || port > c_lastDiePort) return QV_SML_INVALID_INPUT;
    peer->peerDeviceId = c_noPeer;
    auto device = QvSystemManager::GetInstance()->GetDeviceById(deviceId);
    if (!device) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (device->IsVf()) return QV_SML_NOT_SUPPORTED;
    uint32_t position = 0;
    if (!FindPosition(deviceId, position)) return QV_SML_NOT_SUPPORTED;
    return GetRemoteInfo(deviceId, position, port, peer);
}

// Die 0 takes ports 1 to 7, other dies 1 to 8. A one-die device is answered by
// GetSelvoLinkRemoteInfo, which itself refuses port 8, and is reported as die 0.
QvSmlReturn QvTopology::GetDieSelvoLinkRemoteInfo(uint32_t deviceId, uint32_t die, uint32_t port,
                                                  QvSmlMcmSelvoLinkRemoteInfo* peer) const {
    const uint32_t lastPort = die == 0 ? c_lastDiePort : c_lastMcmDiePort;
    if (port < 1 || port > lastPort) return QV_SML_INVALID_INPUT;
    peer->peerDeviceId = c_noPeer;
    auto device = QvSystemManager::GetInstance()->GetDeviceById(deviceId);
    if (!device) return QV_SML_DEVICE_NOT_AVAILABLE;

    QvSmlSelvoLinkRemoteInfo found{};
    found.peerDeviceId = c_noPeer;
    if (device->GetDieCount() == 1) {
        QvSmlReturn ret = GetSelvoLinkRemoteInfo(deviceId, port, &found);
        if (ret != QV_SML_SUCCESS) return ret;
        peer->peerDeviceId = found.peerDeviceId;
        // found was zeroed, so copying the whole BDF buffer also carries zeros past the text.
        std::memcpy(peer->peerBdfId, found.peerBdfId, sizeof(peer->peerBdfId));
        peer->peerDieId = 0;
        return QV_SML_SUCCESS;
    }

    // Ports 4 to 7 of a two-die device join its own two dies.
    if (port >= 4 && port <= 7) {
        peer->peerDeviceId = deviceId;
        CopyTruncated(peer->peerBdfId, device->GetBdfId());
        peer->peerDieId = die == 0 ? 1 : 0;
        return QV_SML_SUCCESS;
    }
    // The second die's outward ports are wired as ports 4 to 7 of the board table.
    if (die == 1) {
        // Example: port 8 of die 1 is looked up as port 7, while ports 1 to 3 of die 0 are used as
        // they stand; the peer is reported on the same die number.
        static const std::unordered_map<uint32_t, uint32_t> c_die1PortMap = {{1, 4}, {2, 5}, {3, 6}, {8, 7}};
        auto it = c_die1PortMap.find(port);
        if (it != c_die1PortMap.end()) port = it->second;
    }
    uint32_t position = 0;
    if (!FindPosition(deviceId, position)) return QV_SML_NOT_SUPPORTED;
    QvSmlReturn ret = GetRemoteInfo(deviceId, position, port, &found);
    if (ret != QV_SML_SUCCESS) return ret;
    peer->peerDeviceId = found.peerDeviceId;
    std::memcpy(peer->peerBdfId, found.peerBdfId, sizeof(peer->peerBdfId));
    peer->peerDieId = die;
    return QV_SML_SUCCESS;
}

// The number of ports in the position-0 row of the device's board kind: 2 for R310 kind 1, 7 for
// kind 3, 3 for an R410 kind; 0 when no kind is recorded or the table has no such row.
uint32_t QvTopology::GetDeviceSelvoLinkNumber(uint32_t deviceId) const {
    auto kindIt = m_boardKindMap.find(deviceId);
    if (kindIt == m_boardKindMap.end()) return 0;
    auto rowIt = m_qvlkTopoMap.find({kindIt->second, 0});
    return rowIt == m_qvlkTopoMap.end() ? 0 : static_cast<uint32_t>(rowIt->second.size());
}

}  // namespace qvsml
