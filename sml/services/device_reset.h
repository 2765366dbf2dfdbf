#pragma once
// QvDeviceReset: a warm reset of a whole GPU through the driver, with a wait
// until the driver has rebuilt its layout nodes, and function-level resets
// (FLR) of a PF, of a plain function, or of a VF through its PF. Before a warm
// reset it refuses a GPU still in use on a virtualization host and works out
// how many layout nodes must exist when the reset is over (the sGPU slices the
// reset removes on this GPU and on the GPUs that share its board or a direct
// interconnect link).
//
// The wait polls on the monotonic clock with the period and stall limit of
// sml/core/wait_times.h. It has no overall limit: every change of the node
// count restarts the stall limit, so a driver still bringing nodes back is
// waited for; the wait ends the stall limit after the last change. Resets of one GPU never run at once, nor beside its
// update or force flash: a second caller gets 23.

#include <string>

#include "qvsml.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvDeviceReset {
public:
    virtual ~QvDeviceReset() = default;

    // Warm reset of the GPU the record describes; layoutDir is the registry's
    // layout-node directory; force 1 for a GPU bound to the virtualization
    // driver. 0 when the expected node count came, 1 when the wait gave up;
    // 4, before the reset, when a GPU's free-slice count is above the slices
    // it has (driver text out of range).
    virtual QvSmlReturn Reset(const QvSmlDeviceInfo& info, const std::string& layoutDir, unsigned force);
    virtual QvSmlReturn FunctionLevelReset(IQvDevice& device);
    virtual QvSmlReturn FunctionLevelResetVfFromPf(IQvDevice& device);
    // NUMA nodes of the host (1 when they cannot be listed).
    virtual int GetNumaNodeCount();
    // The counts below store into `count` and return 0, or 4 when a GPU counts
    // more free slices than it has (then `count` is left as it was).
    // sGPUs on the other GPUs of the same board.
    virtual QvSmlReturn GetBoardPeerSgpuCount(const std::string& bdf, unsigned deviceId, unsigned deviceCount,
                                              unsigned& count);

    // sGPUs of one GPU: 16 less the slices still free, 0 without slicing (an
    // unreadable free count reads as 0 free).
    static QvSmlReturn GetSgpuCount(const std::string& bdf, unsigned& count);
    // sGPUs of the GPUs joined to this one by the interconnect.
    static QvSmlReturn GetQvlkPeerSgpuCount(unsigned deviceId, unsigned deviceCount, unsigned& count);
    // The PCI function or one of its VFs is in use (virtualization hosts only).
    static bool IsBusy(const QvSmlDeviceInfo& info);

private:
    QvSmlReturn ExpectedNodeCount(const QvSmlDeviceInfo& info, const std::string& layoutDir, unsigned deviceCount,
                                  long& expected);
    static QvSmlReturn WaitForNodes(const std::string& layoutDir, long expected);
};

}  // namespace qvsml
