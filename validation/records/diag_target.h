#pragma once
// The diagnostic targets and thresholds of one run: the constructor gives the
// defaults, --module switches the sub-tests, a JSON file (-c) overrides the
// thresholds. Bandwidths in MB/s; a negative threshold skips its test. Records
// of the tool (namespace qvdiag) kept here, below the tool, so that the device
// tests take them without seeing the tool.

#include <vector>

namespace qvdiag {

// The least stress runtime, in seconds, that the configuration may set.
constexpr int c_stressMinDuration = 120;
// Bounds on what the configuration may ask for, so that a typing slip cannot
// start millions of threads or a run of decades.
constexpr int c_stressMaxDuration = 7 * 24 * 3600;
constexpr unsigned c_cpuStressMaxThreads = 1024;

struct QvDiagPcieTarget {
    bool enabled = true;
    float speed = 0;  // GT/s
    int width = 0;    // lanes
    int bw_h2d = 0;
    int bw_d2h = 0;
    int bw_h2d_d2h = 0;
    int bw_uni_p2p = 0;
    int bw_bi_p2p = 0;
    // For every die other than die 0.
    int bw_h2d_slave = 0;
    int bw_d2h_slave = 0;
    int bw_h2d_d2h_slave = 0;
};

struct QvDiagQvlkTarget {
    bool enabled = true;
    int bw_uni_p2p = 0;
    int bw_bi_p2p = 0;
};

struct QvDiagMemoryTarget {
    bool hbm = true;
    std::vector<int> test_indexes;
    bool mc = true;
    int mc_stress_cycles = 20;
};

struct QvDiagStressTarget {
    bool enabled = true;
    int runtime = 0;  // s; 0 leaves the duration to the field diagnostics
    int burn_type = 2;
    bool random = false;
    bool cpu_stress_enable = true;
    unsigned cpu_stress_threads = 0;  // 0: one per hardware thread
    unsigned cpu_stress_runtime = 0;  // s; 0: the stress runtime
    bool d2d_stress_enable = true;
    unsigned gpu_max_async_delay = 60;  // s, window of each die's random start delay
};

struct QvDiagTarget {
    QvDiagPcieTarget pcie;
    QvDiagQvlkTarget qvlk;
    QvDiagMemoryTarget memory;
    QvDiagStressTarget stress;
    int temp_diff = 10;  // degrees Celsius
    bool pcie_atomic = false;
    bool vswitch = false;
};

}  // namespace qvdiag
