// What the compute-runtime stand-in simulates, read from the simulated-host
// description named by QV_SIM_DESCRIPTION (see README.md), or a small default.
#ifndef QV_SIM_ZRRUNTIME_CONFIG_H
#define QV_SIM_ZRRUNTIME_CONFIG_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zr/zr_host_kernel.h"

namespace qvsim {

struct QvSimStuckBit {
    uint64_t offset;  // bytes from the start of the die's memory
    unsigned bit;     // 0..7 within that byte
    unsigned value;   // 0 or 1
    // Empty: the bit sticks under every write. Otherwise the names of the
    // kernels or modules whose launches see it; other work leaves the byte alone.
    std::vector<std::string> kernels;
};

struct QvSimDie {
    std::string pci;  // DDDD:BB:dd.f of the device
    int die = 0;
    int pciDomain = 0, pciBus = 0, pciDevice = 0;
    int numaNode = 0;
    uint64_t memoryBytes = 0;
    uint64_t maxAllocBytes = 0;
    uint64_t reportedFreeCap = UINT64_MAX;  // zrMemGetInfo reports at most this much free memory
    int computeUnits = 0;
    std::string name;
    zrhost::AtomicMode atomics = zrhost::AtomicMode::Normal;
    std::vector<QvSimStuckBit> stuckBits;
};

// A transfer between two ends (-1 = host memory) runs at most at this rate.
struct QvSimLink {
    int from;
    int to;
    double megabytesPerSecond;
};

// The nth call (from 1) of function, and the count - 1 calls after it, return
// error; async: the call reports success, does nothing, and the error surfaces
// at the next synchronisation. Calls are counted per process, or only those on
// one device (the current one, or the device the call names) and only those
// naming one kernel, when device and kernel are given.
struct QvSimFailure {
    std::string function;
    uint64_t nth;
    int error;
    bool async;
    int device = -1;     // -1: any device
    uint64_t count = 1;  // consecutive failing calls
    std::string kernel;  // empty: any kernel
};

struct QvSimConfig {
    std::vector<QvSimDie> dies;             // by runtime index
    std::vector<std::vector<bool>> peer;    // [device][peer]
    std::vector<QvSimLink> links;
    std::vector<QvSimFailure> failures;
    double workScale = 1.0;
    // Share of the blocks that a kernel runs, by kernel or module name (a
    // kernel's own entry wins over its module's); kernels not named run whole.
    std::map<std::string, double> kernelScales;
    bool scaleBlas = true;  // GEMM products are scaled by workScale
};

// Reads the description at path (empty: the default set). Throws
// std::runtime_error with a reason when the file cannot be used.
QvSimConfig LoadConfig(const std::string& path);

}  // namespace qvsim

#endif
