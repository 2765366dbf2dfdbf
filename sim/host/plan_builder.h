#pragma once
// Builds the plan of a whole host from its description (one JSON document,
// includes already merged): the driver's class folder, NUMA nodes and CPUs,
// the GPU functions (device_builder.h), NICs, the layout links, the driver's
// process tree and the host files. The parts share a QvSimBuildState.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/host/host_plan.h"
#include "sim/host/json_access.h"
#include "sim/host/pci_tree.h"

namespace qvsim::desc {

struct QvSimNumaNode {
    unsigned id = 0;
    std::string cpus;   // "0-15"
};

// A GPU function as the later parts of the build need it.
struct QvSimDeviceInfo {
    QvSimBdf bdf;
    std::vector<std::string> bridges;   // root port first
    std::string hostBridge;             // "pciDDDD:BB"
    std::string realDir;                // its folder under /sys/devices
    unsigned numa = 0;
    bool hasNode = false;
    unsigned node = 0;
    unsigned gpuId = 0;
    std::string driver;
    std::vector<std::tuple<std::string, int, int, bool>> links;   // peer pci, type, distance, direct
};

struct QvSimBuildState {
    explicit QvSimBuildState(const JsonValue& description) : doc(description), pci(plan, description) {}
    QvSimBuildState(const QvSimBuildState&) = delete;
    QvSimBuildState& operator=(const QvSimBuildState&) = delete;

    // The CPU list of a NUMA node (the first node's for an unknown one).
    std::string CpuList(unsigned numa) const;

    const JsonValue& doc;
    QvSimPlan plan;
    QvSimPciTree pci;
    std::string classDir;    // the driver's class folder
    std::string layoutDir;   // its layout tree
    std::vector<QvSimNumaNode> numa;
    std::vector<QvSimDeviceInfo> devices;
    std::map<std::string, uint32_t> registers;   // the devices' debugfs window values
    std::set<std::string> drivers;               // GPU drivers the devices use
    unsigned drmIndex = 0;                       // next free DRM card number
    unsigned nextNode = 0;                       // next free layout node number
};

class QvSimPlanBuilder {
public:
    explicit QvSimPlanBuilder(const JsonValue& description) : m_state(description) {}
    QvSimPlan Build();

private:
    void Driver();
    void Numa();
    void Cpus(unsigned count);
    void Nic(const JsonValue& nic, unsigned index);
    void Links();
    void CpuNodesAndProperties();
    void Processes();
    void HostProcesses();
    void HostFiles();
    int LinkTypeBetween(const QvSimDeviceInfo& a, const QvSimDeviceInfo& b) const;

    QvSimBuildState m_state;
};

}  // namespace qvsim::desc
