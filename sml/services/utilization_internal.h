#pragma once
// QvUtilizationInternal: the engineering form of the utilisation service. It
// adds the usage of each core of the dla, vpue, vpud, g2d ("showuse") and ccx
// ("showccxuse") engines, a five-engine usage summary, the switches of the
// driver's usage statistics ("usageswitch", "apuseageswitch"), the XPU usage
// figures ("xpuusedebug", "xpuusedebugmax") and the Ethernet usage figures of
// die 0 ("showethusage", "ethxpuusedebug", "ethxpuusedebugmax").

#include "qvsml/utilization.h"
#include "sml/core/device_interface.h"
#include "sml/services/utilization.h"

namespace qvsml {

class QvUtilizationInternal : public QvUtilization {
public:
    virtual QvSmlReturn GetCoreUsage(IQvDevice& device, QvSmlCoreUsageForAll* usage);
    // The ccx record stays at count 0 when its text cannot be read.
    virtual QvSmlReturn GetDieCoreUsage(IQvDevice& device, unsigned die, QvSmlCoreUsageForAll* usage);
    // Die 0's summary with xcore, vpue and vpud averaged over the dies that
    // report them (-1 when none does).
    virtual QvSmlReturn GetUsageInfo(IQvDevice& device, QvSmlUsage* usage);
    // xcore is read on brands 2 and 4 only (-1 on the others).
    virtual QvSmlReturn GetDieUsageInfo(IQvDevice& device, unsigned die, QvSmlUsage* usage);
    virtual QvSmlReturn GetUsageToggle(IQvDevice& device, QvSmlUsageToggle* toggle);
    virtual QvSmlReturn GetDieUsageToggle(IQvDevice& device, unsigned die, QvSmlUsageToggle* toggle);
    virtual QvSmlReturn SetUsageToggle(IQvDevice& device, QvSmlUsageToggleType type, bool on);
    virtual QvSmlReturn SetDieUsageToggle(IQvDevice& device, unsigned die, QvSmlUsageToggleType type, bool on);
    virtual QvSmlReturn GetXpuUseMax(IQvDevice& device, QvSmlXpuUseMaxForAll* max);
    virtual QvSmlReturn GetXpuUse(IQvDevice& device, QvSmlXpuUseForAll* use);
    virtual QvSmlReturn GetDieXpuUseMax(IQvDevice& device, unsigned die, QvSmlXpuUseMaxForAll* max);
    // At most eight entries per IP; further keys of a full IP are dropped.
    virtual QvSmlReturn GetDieXpuUse(IQvDevice& device, unsigned die, QvSmlXpuUseForAll* use);
    // 3 on a virtual function (and, for the usage, a PF with VFs) and when the
    // device has no such file.
    virtual QvSmlReturn GetEthUsage(IQvDevice& device, QvSmlEthUsage* usage);
    virtual QvSmlReturn GetEthXpuUse(IQvDevice& device, QvSmlEthXpuUse* use);
    virtual QvSmlReturn GetEthXpuUseMax(IQvDevice& device, QvSmlEthXpuUse* max);
};

}  // namespace qvsml
