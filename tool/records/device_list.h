#pragma once
// The device list of -L: one entry per device the library shows, and the host
// root, which the view names when the list is empty.

#include <string>
#include <vector>

#include "qvsml.h"

namespace qvdiag {

struct QvDiagListedDevice {
    QvSmlDeviceInfo info{};
    bool available = false;    // a full device whose state is up
    bool vbiosUpdate = false;  // a limited device that answers: its VBIOS wants an update
};

struct QvDiagDeviceList {
    std::vector<QvDiagListedDevice> devices;  // the full devices, then the limited ones
    std::string hostRoot;                     // "" for the real root
};

}  // namespace qvdiag
