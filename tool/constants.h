#pragma once
// Texts and tables that several parts of qv-kestrin share: the tool's name and
// version, the device-option help, the result level names, the configuration
// templates, the firmware boot-status texts and the PCIe controller event
// counters. Immutable after static initialisation.

#include <string>
#include <unordered_map>
#include <vector>

namespace qvdiag {

extern const std::string c_formalName;
extern const std::string c_cliVersion;
extern const std::string c_indexDescribe;

// Keyed by QvDiagFwExceptionLevel (0 INFO .. 3 CRITICAL).
extern const std::unordered_map<int, std::string> s_levelNameMap;

// Written by -g: the first for every host but one whose device 0 has ISA
// version 15, which gets the second (lower interconnect bandwidths).
extern const std::string c_defaultDiagConfig;
extern const std::string c_defaultDiagConfig_qvlk_x8;

// SMP0 firmware boot-status code to its text, two firmware generations.
extern const std::unordered_map<unsigned, std::string> s_smp0StatusMap1;
extern const std::unordered_map<unsigned, std::string> s_smp0StatusMap2;

// One counter of a PCIe controller's event-counter block.
struct QvPciEventCounter {
    unsigned group;
    unsigned event;
    unsigned lanes;  // 16: one counter per lane 0..15; 1: one for the link
    unsigned width;  // counter width in bits, fixed per group
    std::string name;
};

// 78 rows, group by group, in the order the snapshots are laid out.
extern const std::vector<QvPciEventCounter> s_pciEvents;

}  // namespace qvdiag
