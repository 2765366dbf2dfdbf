#pragma once
// The system PCIe atomic check: the PCIe atomic tests once for every pair of
// the NUMA node the process runs on and the node its memory comes from.

#include <hwloc.h>

#include <functional>
#include <ostream>
#include <set>

#include "validation/records/device_info.h"

namespace qvval {

// NUMA nodes hwloc reports (0 without a NUMA level).
unsigned GetNumaNodeNumber(hwloc_topology_t topology);
// Bind the whole process's CPUs, or its memory, to a NUMA node: 0, or -1.
int BindCpuNode(hwloc_topology_t topology, int node);
int BindMemoryNode(hwloc_topology_t topology, int node);

// Runs the check over devices; printPair(failed, cpu node, memory node) prints
// each pair's line. Returns failed bindings plus failed pairs (0 = passed).
unsigned QvRunSystemPcieAtomic(const std::set<qvdiag::QvDiagDeviceInfo>& devices, std::ostream& out, std::ostream& err,
                               const std::function<void(bool, int, int)>& printPair);

}  // namespace qvval
