#pragma once
// Records of the driver's layout tree and of discovery, kept by the device
// registry (QvSystemManager) and read by the topology object.

#include <memory>
#include <string>
#include <vector>

namespace qvsml {

class QvDevice;

// One link of a layout node to another node.
struct QvLinkAttr {
    int peer = 0;      // "to": the peer's layout node id, low 16 bits only
    int linkType = 0;  // "type"
    int distance = 0;  // "distance" (0 when the file gives none)
};

// The registry's "none" device id, also given to layout nodes that no device of
// the normal driver claims.
constexpr unsigned c_invalidDeviceId = 9999;

// One GPU node of the driver's layout tree.
struct QvGpuNodeInfo {
    unsigned assignedDeviceId = c_invalidDeviceId;  // the device that claimed the node
    unsigned nodeId = 0;                            // the number N of layout/nodes/N
    unsigned gpuId = 0;
    std::string bdf;
    int drmRenderMinor = 0;
    std::string uuid;  // "GPU-" + unique id
    bool isVf = false;
    int active = 0;
    std::vector<QvLinkAttr> directLinks;
    std::vector<QvLinkAttr> indirectLinks;
    std::vector<unsigned> dpcIds;
    int topologyId = -1;
};

// One target network interface.
struct QvNiNodeInfo {
    int index = 0;     // position in the registry's NIC list
    int numaNode = 0;  // 0 when missing or negative
    std::string bdf;
    std::string name;  // first entry of its "infiniband" directory
};

// A GPU that discovery found but cannot use.
struct QvLimitedDeviceInfo {
    QvLimitedDeviceInfo(unsigned gpuId, const std::string& bdf, bool qvgvm, const std::string& name, int nodeId)
        : gpuId(gpuId), bdf(bdf), qvgvm(qvgvm), virtualizationMode(qvgvm ? 1 : 0), name(name), nodeId(nodeId) {}

    unsigned gpuId;  // 0 when it has no layout node
    std::string bdf;
    bool qvgvm;              // bound to the virtualization driver
    int virtualizationMode;  // 1 when bound; 2 when found among a PF's VFs
    std::string name;
    int nodeId;  // -1 without a layout node
};

// One die of a registered device.
struct QvDieInfo {
    unsigned die = 0;
    std::shared_ptr<QvDevice> device;
};

}  // namespace qvsml
