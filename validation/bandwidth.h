#pragma once
// Bandwidth engines: timed transfers between host and device and between two
// devices through the compute runtime, each checked for intact data. Devices
// are runtime indexes; sizes are KiB (0 stands for 1 GiB); MB/s and GB/s are
// decimal.

#include <atomic>
#include <cstdint>

namespace qvval {

// The size of each transfer of the PCIe and interconnect tests and of the
// stress copies, KiB: 1 GiB. Tests of the device tests choose less.
extern std::atomic<uint32_t> g_qvBwtTransferKib;

// Host to device, device to host, both at once (blocking and stream copies).
float QvBwtHostToDevice(int index, uint32_t sizeKib, uint32_t iterations);
float QvBwtDeviceToHost(int index, uint32_t sizeKib, uint32_t iterations);
float QvBwtHostDeviceBidirection(int index, uint32_t sizeKib, uint32_t iterations);
// Kernel-driven copies between two devices. -1 on failure, -2 when the source
// (one way) or the second device (both ways) cannot be selected.
float QvBwtDeviceToDeviceKernel(int src, int dst, uint32_t sizeKib, uint32_t iterations, int mode);
float QvBwtDeviceBidirectionKernel(int first, int second, uint32_t sizeKib, uint32_t iterations, int mode);
// Stress copies both ways between two devices for the given seconds: GB/s, or
// -1 on any runtime failure.
float QvBwtDeviceBidirection(int a, int b, uint32_t sizeKib, uint32_t seconds);
// Selects the device and resets it; nothing is reported.
void QvCloseDevice(int index);

uint32_t GeneratePattern();
// A buffer carries p when word i holds p for even i and ~p for odd i.
void FillHostData(uint32_t* buffer, uint64_t words, uint32_t p);
uint64_t CheckHostData(const uint32_t* buffer, uint64_t words, uint32_t p);
// On the current device: 0, or -1 when the kernel could not run.
int FillDeviceData(int index, uint32_t* buffer, uint64_t words, uint32_t p);
// On the current device; *count (host-readable) receives the mismatches.
int CheckDeviceData(int index, uint32_t* buffer, uint64_t words, uint32_t p, uint32_t* count);

}  // namespace qvval
