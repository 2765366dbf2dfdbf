/*
 * Keeps one die's memory controller busy by running the bwt_kernel_ro read kernel from the
 * memory-test module over a pitched buffer, round after round. QvBwtDeviceHbm selects the device,
 * allocates the buffer, loads the module and looks up the kernel, then queues 1000 launches per
 * round and synchronizes once per round. A scope guard frees the buffer and unloads the module on
 * every return, and resets the device unless every round finished.
 */
#include "validation/mc_load.h"

#include <spdlog/spdlog.h>

#include "validation/kernels/kernel_images.h"
#include "validation/zr_util.h"
#include "zr/zr_runtime.h"

namespace qvval {

namespace {

// The buffer is c_rows rows of this width; zrMallocPitch may pad each row, and the kernel receives
// the returned pitch, not this width.
constexpr size_t c_rowBytes = 0x40000000;  // 1 GiB
constexpr int c_rows = 10;
constexpr unsigned c_launchesPerRound = 1000;
constexpr unsigned c_grid = 65536;
constexpr unsigned c_block = 1024;

}  // namespace

int QvBwtDeviceHbm(unsigned deviceId, unsigned die, unsigned runtimeIndex, unsigned rounds) {
    if (_zrError_t e = zrSetDevice(int(runtimeIndex))) {
        spdlog::error("QvBwtDeviceHbm::zrSetDevice error: {}, GPU#{}-D{}.", int(e), deviceId, die);
        return -1;
    }
    void* ptr = nullptr;
    ZRmodule module = nullptr;
    // Whatever was set up goes back on every way out; a failure also resets the die.
    bool failed = true;
    QvScopeExit release([&] {
        if (ptr) zrFree(ptr);
        if (module) zrModuleUnload(module);
        if (failed) zrDeviceReset();
    });
    size_t pitch = 0;
    if (_zrError_t e = zrMallocPitch(&ptr, &pitch, c_rowBytes, c_rows)) {
        spdlog::error("device {} QvBwtDeviceHbm::zrMallocPitch failed, {}", runtimeIndex, int(e));
        return -1;
    }
    if (zrModuleLoadData(&module, QvMemoryTest_bc) != zrSuccess) {
        spdlog::error("QvBwtDeviceHbm::zrModuleLoadData load module failed.");
        return -1;
    }
    ZRfunction kernel = nullptr;
    if (_zrError_t e = zrModuleGetFunction(&kernel, module, "bwt_kernel_ro")) {
        spdlog::error("GPU#{}-D{}. QvBwtDeviceHbm::zrModuleGetFunction bwt_kernel_ro failed, {}", deviceId, die, int(e));
        return -1;
    }
    char* base = static_cast<char*>(ptr);
    int rows = c_rows;
    int pitchArg = int(pitch);
    // Launches are only queued inside a round, so an error in the work itself surfaces at the
    // synchronize after the round's 1000 launches of 65536 blocks of 1024 threads.
    for (unsigned round = 0; round < rounds; ++round) {
        for (unsigned i = 0; i < c_launchesPerRound; ++i) {
            // A load that did not run is no load: a failed launch fails the test.
            if (_zrError_t e = QvLaunch(kernel, c_grid, c_block, nullptr, base, rows, pitchArg)) {
                spdlog::error("GPU#{}-D{}. QvBwtDeviceHbm could not launch kernel bwt_kernel_ro: {}", deviceId, die,
                              QvZrText(e));
                return -1;
            }
        }
        if (_zrError_t e = zrDeviceSynchronize()) {
            spdlog::error("GPU#{}-D{}. QvBwtDeviceHbm::zrDeviceSynchronize failed, {}", deviceId, die, QvZrText(e));
            return -1;
        }
    }
    failed = false;
    return 0;
}

}  // namespace qvval
