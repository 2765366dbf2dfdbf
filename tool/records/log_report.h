#pragma once
// What the "log" sub-command found in the system log: per device (PCI address)
// and per error type, how many lines and the first and the last of them. The
// log room gathers it, the view prints it.

#include <cstdint>
#include <map>
#include <string>

namespace qvdiag {

struct QvDiagLogDetail {
    std::string first;
    std::string last;
    uint64_t count = 0;
};

// Device, then type; ordered, so that the output is the same from run to run.
using QvDiagLogMap = std::map<std::string, std::map<std::string, QvDiagLogDetail>>;

struct QvDiagLogReport {
    uint64_t total = 0;  // the lines recorded
    QvDiagLogMap devices;
    bool detail = false;  // --detail: the first and the last line of each type are shown
};

}  // namespace qvdiag
