#pragma once
// GPU memory test: on one die, nearly all free device memory under a selection
// of eleven pattern tests run as GPU kernels; every mismatch is logged with
// its device address, translated to a physical address through the driver's
// debug files.

#include <cstdint>
#include <string>
#include <vector>

namespace qvval {

// 0 when every selected test passed, -1 on a failed test or a setup error.
// Device id and die only name the die in messages.
int QvRunMemTest(unsigned deviceId, unsigned die, unsigned runtimeIndex, const std::vector<int>& testIndexes);

// The physical address behind a device address of process pid on the device
// at pci ("DDDD:BB:dd.f"), from the device's BAR and the driver's page-table
// debug files; -1 (all ones) when a step fails.
uint64_t gpu_va_to_pa(const std::string& pci, uint64_t pid, uint64_t va);

}  // namespace qvval
