#pragma once
// Switch detection (--module vswitch): groups the GPUs by the Device Serial
// Number of the PCIe bridge directly above each. The view prints the map
// (QvDiagOutput::PrintSwitchMap).

#include <string>

#include "tool/records/switch_map.h"

namespace qvdiag {

class QvSwitchMap {
public:
    // Every device the library lists whose parent is a bridge with a serial.
    static QvDiagSwitchMap Detect();
    // The resolved sysfs folder of a PCI function (the unresolved path when it
    // does not resolve).
    static std::string GetRealPath(const std::string& bdf);
    // The next-to-last component of a path, "" when it has none.
    static std::string ExtractParentNode(const std::string& path);
    // The serial of a PCI function from its configuration space, "" when none.
    static std::string GetParentNodeSn(const std::string& parent);
    // The Device Serial Number of a 4096-byte configuration space as 16
    // hexadecimal digits, "" when its capability list has none.
    static std::string ParseSerialNumber(const unsigned char* config);
};

}  // namespace qvdiag
