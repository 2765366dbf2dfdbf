#pragma once
// What the switch detection found: per Device Serial Number of a PCIe bridge
// (16 hexadecimal digits), the ids of the GPUs directly below it.

#include <string>
#include <unordered_map>
#include <vector>

namespace qvdiag {

using QvDiagSwitchMap = std::unordered_map<std::string, std::vector<int>>;

}  // namespace qvdiag
