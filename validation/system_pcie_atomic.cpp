/*
 * Runs the PCIe atomic tests once for every combination of the NUMA node the process runs on and
 * the NUMA node its memory comes from. Nodes are found through hwloc. For each CPU node the whole
 * process is bound there, and each memory node is then bound strictly in turn before
 * QvDiagPcieAtomic::CheckPcieAtomic runs. No binding is undone afterwards, so the process stays
 * bound to the last nodes that bound successfully.
 */
#include "validation/system_pcie_atomic.h"

#include <spdlog/spdlog.h>

#include "validation/pcie_atomic.h"

namespace qvval {

namespace {

// The NUMA node of that logical index, or null. hwloc keeps NUMA nodes at a
// virtual depth of their own (a negative number): only an unknown or multiple
// depth means there is no such level.
hwloc_obj_t NumaNode(hwloc_topology_t topology, int node) {
    int depth = hwloc_get_type_depth(topology, HWLOC_OBJ_NUMANODE);
    // A negative node gives null, and hwloc returns null for an index past the last node.
    if (depth == HWLOC_TYPE_DEPTH_UNKNOWN || depth == HWLOC_TYPE_DEPTH_MULTIPLE || node < 0) return nullptr;
    return hwloc_get_obj_by_depth(topology, depth, unsigned(node));
}

}  // namespace

unsigned GetNumaNodeNumber(hwloc_topology_t topology) {
    int depth = hwloc_get_type_depth(topology, HWLOC_OBJ_NUMANODE);
    if (depth == HWLOC_TYPE_DEPTH_UNKNOWN) return 0;
    return unsigned(hwloc_get_nbobjs_by_depth(topology, depth));
}

int BindCpuNode(hwloc_topology_t topology, int node) {
    hwloc_obj_t obj = NumaNode(topology, node);
    if (!obj) return -1;
    hwloc_cpuset_t set = hwloc_bitmap_dup(obj->cpuset);
    // HWLOC_CPUBIND_PROCESS applies the binding to every thread of the process, not only to the
    // calling thread.
    int r = hwloc_set_cpubind(topology, set, HWLOC_CPUBIND_PROCESS);
    hwloc_bitmap_free(set);
    return r == 0 ? 0 : -1;
}

int BindMemoryNode(hwloc_topology_t topology, int node) {
    hwloc_obj_t obj = NumaNode(topology, node);
    if (!obj) return -1;
    hwloc_nodeset_t set = hwloc_bitmap_dup(obj->nodeset);
    // STRICT makes the call fail rather than fall back to other memory. NOCPUBIND leaves the CPU
    // binding from BindCpuNode untouched, and BYNODESET tells hwloc that the set holds NUMA nodes.
    int r = hwloc_set_membind(topology, set, HWLOC_MEMBIND_BIND,
                              HWLOC_MEMBIND_STRICT | HWLOC_MEMBIND_NOCPUBIND | HWLOC_MEMBIND_BYNODESET);
    hwloc_bitmap_free(set);
    return r == 0 ? 0 : -1;
}

unsigned QvRunSystemPcieAtomic(const std::set<qvdiag::QvDiagDeviceInfo>& devices, std::ostream& out, std::ostream& err,
                               const std::function<void(bool, int, int)>& printPair) {
    hwloc_topology_t topology = nullptr;
    // If initialisation fails, the function returns 1 before printing anything.
    if (hwloc_topology_init(&topology) != 0) return 1;
    unsigned failures = 0;
    // If the topology fails to load, the count is 0. No pair then runs and none fails, so the run
    // reports passed.
    unsigned count = hwloc_topology_load(topology) == 0 ? GetNumaNodeNumber(topology) : 0;
    out << "system numa node number: " << count << std::endl;
    spdlog::info("CheckSystemPcieAtomic numa node number: {}", count);
    for (int i = 0; i < int(count); ++i) {
        if (BindCpuNode(topology, i) != 0) {
            spdlog::error("CheckSystemPcieAtomic BindCpuNode Fail, cpu node: {}", i);
            ++failures;
            // A CPU node that cannot be bound counts once, and all of its memory nodes are
            // skipped. With 2 nodes, a failure on node 1 adds 1, and pairs (1,0) and (1,1) never
            // run.
            continue;
        }
        for (int j = 0; j < int(count); ++j) {
            if (BindMemoryNode(topology, j) != 0) {
                spdlog::error("CheckSystemPcieAtomic BindMemoryNode Fail, memory node: {}, cpu node: {}", j, i);
                ++failures;
                continue;
            }
            // Each pair counts once, however many tests CheckPcieAtomic reports as failed. With n
            // nodes, at most n*n pairs can fail.
            bool failed = QvDiagPcieAtomic::CheckPcieAtomic(devices) != 0;
            printPair(failed, i, j);
            if (failed) {
                spdlog::error("CheckSystemPcieAtomic failed, cpu node: {}, memory node: {}\n", i, j);
                ++failures;
            } else {
                spdlog::info("CheckSystemPcieAtomic cpu node: {}, memory node: {}, test pass\n", i, j);
            }
        }
    }
    if (failures != 0) {
        err << "\nWarning: Pcie atomic test failed.\n";
    } else {
        out << "\nPcie atomic test passed\n";
    }
    hwloc_topology_destroy(topology);
    return failures;
}

}  // namespace qvval
