#pragma once
// The registry's snapshot of one discovery (QvSystemState) and the layout-node
// readers that both the discovery run (system_discovery.cpp) and the registry's
// lookups (system_manager.cpp) use. Internal to the core.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sml/core/device.h"
#include "sml/core/layout_node.h"
#include "sml/core/process_management.h"

namespace qvsml {

class QvTopology;

// One discovery's result. A run fills its own instance and publishes it whole;
// published instances are not changed again, except the board ids, which the
// first board query builds once.
struct QvSystemState {
    std::string qvcdPath;
    std::string systemManagerPath;
    std::string layoutNodePath;
    unsigned qvgvmDeviceIdCounter = 100;
    unsigned deviceIdCounter = 0;
    unsigned availableDeviceCount = 0;
    std::unordered_set<int> vendorIds;
    std::map<std::string, QvGpuNodeInfo> gpuNodeInfoMap;
    std::vector<QvNiNodeInfo> targetNiList;
    std::map<unsigned, QvLimitedDeviceInfo> limitedDeviceMap;
    std::unordered_map<unsigned, std::string> gpuBdfIdMap;
    std::unordered_map<unsigned, unsigned> sgpuIdMap;
    std::unordered_map<std::string, unsigned> bdfDeviceIdMap;
    std::map<unsigned, std::shared_ptr<QvDevice>> deviceMap;
    std::unordered_map<unsigned, std::shared_ptr<QvDieInfo>> dieMap;
    std::shared_ptr<QvTopology> topology;
    std::shared_ptr<IQvProcessManagement> processManagement;
    bool initialized = false;

    mutable std::once_flag boardOnce;
    mutable std::unordered_map<unsigned, int> boardIdMap;
};

// The state a discovery run on this thread is building, else null: the device
// constructor and the topology build read the registry while the run has not
// published yet.
extern thread_local QvSystemState* g_buildingState;

namespace layout {

// The file opens for reading and a first line can be read.
bool CheckIsSysfsAccessible(const std::string& file);
// A layout node's GPU id file as a number; 0 when it cannot be read.
unsigned GetGpuId(const std::string& path);
// The first line of a layout node's BDF file into node.bdf, when it reads.
void GetGpuBdfId(const std::string& path, QvGpuNodeInfo& node);

}  // namespace layout
}  // namespace qvsml
