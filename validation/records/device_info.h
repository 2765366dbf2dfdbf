#pragma once
// One target device of a diagnostic run, as the command line builds it and every
// module and device test receives it. A record of the tool (namespace qvdiag)
// kept here, below the tool, so that the device tests take it without seeing the tool.

namespace qvdiag {

struct QvDiagDeviceInfo {
    int deviceId = 0;       // 0.. for usable devices, 100.. for devices of the virtualization driver
    unsigned dieCount = 1;  // 1 or 2
    int runtimeIndex = -1;  // compute-runtime device of die 0 (die d: + d); -1 for ids 100 and above

    // Sets of devices are ordered and deduplicated by id alone.
    bool operator<(const QvDiagDeviceInfo& other) const { return deviceId < other.deviceId; }
};

}  // namespace qvdiag
