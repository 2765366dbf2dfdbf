#pragma once
// QvVoltageMonitor: the lines of a die's voltage-monitor readout as arrays of
// numbers, one record per line.

#include "qvsml/voltage_monitor.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvVoltageMonitor {
public:
    virtual ~QvVoltageMonitor() = default;

    // *count in: room in records; out: the number of lines. 10 without
    // filling any record when the room is smaller.
    virtual QvSmlReturn GetVmInfo(IQvDevice& device, unsigned* count, QvSmlVmInfo* info);
    virtual QvSmlReturn GetDieVmInfo(IQvDevice& device, unsigned die, unsigned* count, QvSmlVmInfo* info);
};

}  // namespace qvsml
