#pragma once
// What --check read from one device's registers: the boot state, the PCIe
// link, the interconnect links that are up and the VBIOS, with the error lines
// met on the way. A failed reading says so in an error line and marks the check
// failed; a link word that failed reads as 0, a failed VBIOS reading ends the
// VBIOS part.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvdiag {

struct QvDiagLinkState {
    unsigned speed = 0;  // the generation
    unsigned width = 0;  // the lanes
};

struct QvDiagSelvoLink {
    unsigned port = 0;  // 1..7
    QvDiagLinkState state;
};

struct QvDiagVbiosVersion {
    uint32_t version = 0;       // one byte per part, the first part highest
    uint32_t build = 0xFFFFFFFF;  // 0xFFFFFFFF: no build number
};

struct QvDiagRegisterCheck {
    std::string smp0State;                    // the boot step's name, "Unknown.State" when it has none
    QvDiagLinkState pcie;
    std::vector<QvDiagSelvoLink> selvoLinks;  // the ports above Gen1 or above x1
    std::optional<QvDiagVbiosVersion> vbios;
    std::optional<std::string> vbiosName;  // "Unknown" when the name is erased
    bool started = false;  // false: not root, unlisted device or no BAR5; only the errors hold
    bool failed = false;   // the check did not start, or some register could not be read or written
    std::string errors;    // the error lines, each with its newline
};

}  // namespace qvdiag
