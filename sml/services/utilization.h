#pragma once
// QvUtilization: how busy a die's engines are: the usage of one IP, the usage
// of every AP (compute unit) of the xcore grouped by DPC, the device memory
// figures and the switch of the driver's AP usage statistics. The internal
// utilisation service builds on it.

#include <map>
#include <string>
#include <vector>

#include "qvsml/utilization.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvUtilization {
public:
    virtual ~QvUtilization() = default;

    // Die 0's figures with the first four values summed over the dies.
    virtual QvSmlReturn GetMemoryInfo(IQvDevice& device, QvSmlMemoryInfo* memory);
    virtual QvSmlReturn GetDieMemoryInfo(IQvDevice& device, unsigned die, QvSmlMemoryInfo* memory);
    // *count and *dpcCount in: room; out: the values and DPC lines stored; 10
    // with the numbers the device needs when either room is too small.
    virtual QvSmlReturn GetXcoreApUsageInfo(IQvDevice& device, unsigned* usage, unsigned* count, unsigned* dpcCount);
    virtual QvSmlReturn GetDieXcoreApUsageInfo(IQvDevice& device, unsigned die, unsigned* usage, unsigned* count,
                                               unsigned* dpcCount);
    // Usage in percent: the average over the dies / of one die.
    virtual QvSmlReturn GetDeviceUsage(IQvDevice& device, QvSmlUsageIp ip, int* usage);
    virtual QvSmlReturn GetDieUsage(IQvDevice& device, unsigned die, QvSmlUsageIp ip, int* usage);
    virtual QvSmlReturn GetApUsageToggle(IQvDevice& device, unsigned* on);
    virtual QvSmlReturn GetDieApUsageToggle(IQvDevice& device, unsigned die, unsigned* on);
    virtual QvSmlReturn SetApUsageToggle(IQvDevice& device, bool on);
    virtual QvSmlReturn SetDieApUsageToggle(IQvDevice& device, unsigned die, bool on);

    // The xcore usage: the hexadecimal number after the first colon of "showxcuse".
    QvSmlReturn GetXcoreUsage(IQvDevice& device, unsigned die, int* usage);
    // DPC count and APs per DPC from "deviceinfo"; 1 without an "ap_per_dpc" line.
    QvSmlReturn GetDpcAndApPerDpcNum(IQvDevice& device, unsigned die, int& dpcCount, int& apPerDpc);
    // A DPC line whose every AP reads "ff" (harvested), also an empty one.
    static bool IsHarvestDpc(const std::string& values);
    // The average of the values before the first negative one: -1 for no
    // values, 0 when the first is negative.
    static int GetAverageUsage(const int* values, unsigned count);

    // The IP names of the usage text (the xcore has its own text).
    static const std::map<QvSmlUsageIp, std::string> c_usageIpName;
};

}  // namespace qvsml
