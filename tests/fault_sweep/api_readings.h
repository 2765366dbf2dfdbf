#pragma once
// Every reading of the C API as a table row, for sweeps that call them all over
// every device and die of a host. A row is one call with fixed arguments; the
// arguments that range (IPs, sensors, rails, ports, slices) give one row each.
// Outputs go to buffers of exactly the room the call is told, so a store past
// it is an ASan report.

#include <functional>
#include <string>
#include <vector>

#include "qvsml.h"

namespace qvtest {

struct QvApiReading {
    enum class Scope {
        System,  // no device
        Device,  // every device id (usable, virtualization-driver and limited)
        Die,     // every die of every device
    };
    std::string api;     // the function's name, e.g. "qvSmlGetDieTemperature"
    std::string detail;  // the fixed arguments, e.g. "sensor 3"
    Scope scope;
    std::function<QvSmlReturn(unsigned id, unsigned die)> call;
};

// The rows, built once.
const std::vector<QvApiReading>& QvApiReadings();

// The device ids of the initialised library: usable devices, devices of the
// virtualization driver, limited devices.
std::vector<unsigned> QvApiDeviceIds();

}  // namespace qvtest
