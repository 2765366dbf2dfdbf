#pragma once
// PCI addresses as the kernel names PCI functions in sysfs: "DDDD:BB:DD.F",
// four, two and two hexadecimal digits and a function 0-7. An address from a
// caller or from a directory name is checked with IsPciAddress before it is
// put into a path or a command, so that no text from outside can reach another
// file ("../", "/") or another argument. The library and the tool share this
// one check.

#include <string_view>

namespace qvsml {

bool IsPciAddress(std::string_view text);

}  // namespace qvsml
