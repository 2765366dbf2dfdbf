// The simulation knobs that aim one injected fault at one die and one test:
// stuck bits seen only by named kernels or modules, failing calls counted per
// device (or per kernel) with consecutive failures, a work scale per kernel or
// module, and memset on pinned memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/zrruntime/sim_runtime_fixture.h"
#include "validation/kernels/kernel_images.h"

namespace {

using qvtest::QvSimHost;
using qvtest::QvSimRuntimeTest;

// Each test of this fixture first calls Describe with its own simulated host, and the tests below
// target one die through that description.
class QvScopedKnobTest : public QvSimRuntimeTest {
protected:
    // Launches name of module image with the arguments (exactly the kernel's types) and waits.
    template <class... A>
    _zrError_t Run(const unsigned char* image, const char* name, unsigned grid, unsigned block, A... a) {
        ZRmodule m = nullptr;
        ZRfunction f = nullptr;
        // A failed load returns at once; once loaded, the module is unloaded on every path,
        // including a failed lookup, launch or synchronize.
        if (_zrError_t e = zrModuleLoadData(&m, image)) return e;
        _zrError_t e = zrModuleGetFunction(&f, m, name);
        // The pointers point into Run's own parameters, which stay alive until the synchronize
        // below has finished the kernel.
        void* args[] = {&a..., nullptr};
        if (e == zrSuccess) e = zrModuleLaunchKernel(f, grid, 1, 1, block, 1, 1, 0, nullptr, args, nullptr);
        if (e == zrSuccess) e = zrDeviceSynchronize();
        zrModuleUnload(m);
        return e;
    }
    uint8_t FirstByte(const void* d) {
        // 0xAA is kept if the copy fails, so a failed read can pass neither the 0 check nor the 1
        // check.
        uint8_t b = 0xAA;
        EXPECT_EQ(zrMemcpy(&b, d, 1, zrMemcpyDeviceToHost), zrSuccess);
        return b;
    }
};

// Each case names kernels or modules in the stuck bit's scope and says which of the two later
// launches should show the bit.
TEST_F(QvScopedKnobTest, AScopedStuckBitShowsOnlyUnderItsKernelsAndModules) {
    struct Case {
        const char* scope;
        bool underMemoryTest;  // after a memory-test kernel
        bool underSuite;       // after a bandwidth-engine kernel
    } cases[] = {
        {R"(["QvMemoryTest"])", true, false},
        {R"(["fill_pattern"])", false, true},
        {R"(["move_inv_write", "QvValidationSuite"])", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        // Bit 0 of byte 0 is stuck at 1, so the first byte reads 1 only where the scope applies
        // and 0 everywhere else.
        ASSERT_EQ(Describe(QvSimHost(1, 16, std::string(R"("stuck_bits": [{"offset": "0", "bit": 0, "value": 1, "kernels": )") +
                                                    c.scope + "}]")),
                  zrSuccess);
        char* d = nullptr;
        ASSERT_EQ(zrMalloc(reinterpret_cast<void**>(&d), 1 << 20), zrSuccess);
        // Device memory the test has not written yet must read 0, because no kernel in scope has
        // run.
        EXPECT_EQ(FirstByte(d), 0) << "an allocation alone set a scoped bit";
        ASSERT_EQ(zrMemset(d, 0, 1 << 20), zrSuccess);
        EXPECT_EQ(FirstByte(d), 0) << "a memset set a scoped bit";
        // The pattern is 0 and the expected byte is 0 when the scope does not apply, so a 1 can
        // only come from the stuck bit.
        ASSERT_EQ(Run(QvValidationSuite_bc, "fill_pattern", 1, 256, reinterpret_cast<uint32_t*>(d), 0u, uint64_t(256)),
                  zrSuccess);
        EXPECT_EQ(FirstByte(d), c.underSuite ? 1 : 0);
        // Clearing again keeps a 1 left by fill_pattern from being read as move_inv_write's.
        ASSERT_EQ(zrMemset(d, 0, 1 << 20), zrSuccess);
        ASSERT_EQ(Run(QvMemoryTest_bc, "move_inv_write", 1, 1, d, d + (1 << 20), 0u), zrSuccess);
        EXPECT_EQ(FirstByte(d), c.underMemoryTest ? 1 : 0);
    }
}

TEST_F(QvScopedKnobTest, FailingCallsCountPerDeviceAndFailInARow) {
    // The zrMalloc entry fails device 1's 2nd and 3rd calls with allocation errors; the
    // zrSetDevice entry gives no error or count and fails only device 0's 3rd selection.
    ASSERT_EQ(Describe(QvSimHost(2, 16, "", R"("fail": [{"function": "zrMalloc", "device": 1, "nth": 2, "count": 2,
                                                         "error": 2},
                                                        {"function": "zrSetDevice", "device": 0, "nth": 3}])")),
              zrSuccess);
    void* p = nullptr;
    std::vector<_zrError_t> onOne, onZero;
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    for (int i = 0; i < 4; ++i) onOne.push_back(zrMalloc(&p, 4096));
    ASSERT_EQ(zrSetDevice(0), zrSuccess);  // the second selection of device 0 (the fixture made the first)
    // The zrMalloc entry names device 1, so none of these four calls on device 0 counts toward it.
    for (int i = 0; i < 4; ++i) onZero.push_back(zrMalloc(&p, 4096));
    EXPECT_EQ(onOne, (std::vector<_zrError_t>{zrSuccess, zrErrorMemoryAllocation, zrErrorMemoryAllocation, zrSuccess}));
    EXPECT_EQ(onZero, std::vector<_zrError_t>(4, zrSuccess));
    // A call that names its device counts there, whichever device is current.
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    // The fixture's selection and the one at 81 were device 0's first and second, so this third
    // one fails even though device 1 is current; the fourth succeeds.
    EXPECT_EQ(zrSetDevice(0), zrErrorInvalidValue);
    EXPECT_EQ(zrSetDevice(0), zrSuccess);
}

TEST_F(QvScopedKnobTest, AFailingLaunchCanNameItsKernel) {
    // Launches of other kernels do not count, so fill_pattern succeeds and the first check_pattern
    // launch is the one that fails.
    ASSERT_EQ(Describe(QvSimHost(1, 16, "", R"("fail": [{"function": "zrModuleLaunchKernel", "kernel": "check_pattern",
                                                         "nth": 1, "error": 51}])")),
              zrSuccess);
    uint32_t* d = nullptr;
    ASSERT_EQ(zrMalloc(reinterpret_cast<void**>(&d), 4096), zrSuccess);
    // The output words sit at 512 and 513, beyond the 256 words that are filled and inside the
    // 1024 words allocated.
    uint32_t* count = d + 512;
    uint32_t* pattern = d + 513;
    EXPECT_EQ(Run(QvValidationSuite_bc, "fill_pattern", 1, 256, d, 7u, uint64_t(256)), zrSuccess);
    EXPECT_EQ(Run(QvValidationSuite_bc, "check_pattern", 1, 256, d, uint64_t(256), count, pattern),
              zrErrorLaunchFailure);
    EXPECT_EQ(Run(QvValidationSuite_bc, "check_pattern", 1, 256, d, uint64_t(256), count, pattern), zrSuccess);
}

TEST_F(QvScopedKnobTest, AKernelOrItsModuleCanHaveAWorkScaleOfItsOwn) {
    // Of 8 blocks: move_inv_write runs 1 (its own scale), the rest of the module 4, other modules all 8.
    ASSERT_EQ(Describe(QvSimHost(1, 16, "", R"("work_scale_kernels": {"QvMemoryTest": 0.5, "move_inv_write": 0.125})")),
              zrSuccess);
    const uint64_t bytes = 8ull << 20;
    char* d = nullptr;
    ASSERT_EQ(zrMalloc(reinterpret_cast<void**>(&d), bytes), zrSuccess);
    // Reads the first word of each of the 8 MiB (1 << 18 words apart) and counts how many of them
    // hold the given word.
    auto mibsHolding = [&](uint32_t word) {
        std::vector<uint32_t> host(bytes / 4);
        EXPECT_EQ(zrMemcpy(host.data(), d, bytes, zrMemcpyDeviceToHost), zrSuccess);
        int n = 0;
        for (size_t mib = 0; mib < 8; ++mib) n += host[mib * (1 << 18)] == word;
        return n;
    };
    ASSERT_EQ(zrMemset(d, 0, bytes), zrSuccess);
    // 8 blocks at the kernel's scale of 0.125 leave one block, so only one MiB holds 5.
    ASSERT_EQ(Run(QvMemoryTest_bc, "move_inv_write", 8, 1, d, d + bytes, 5u), zrSuccess);
    EXPECT_EQ(mibsHolding(5u), 1);
    ASSERT_EQ(zrMemset(d, 0, bytes), zrSuccess);
    // The module scale of 0.5 leaves 4 of the 8 blocks, so four MiB starts hold 1.
    ASSERT_EQ(Run(QvMemoryTest_bc, "test0_write", 8, 1, d, d + bytes), zrSuccess);  // 1 at each MiB's start
    EXPECT_EQ(mibsHolding(1u), 4);
    // 8 blocks of 256 threads cover all 2048 words, so the last word is written only if all 8
    // blocks run.
    ASSERT_EQ(Run(QvValidationSuite_bc, "fill_pattern", 8, 256, reinterpret_cast<uint32_t*>(d), 3u, uint64_t(2048)),
              zrSuccess);
    std::vector<uint32_t> host(2048);
    ASSERT_EQ(zrMemcpy(host.data(), d, 2048 * 4, zrMemcpyDeviceToHost), zrSuccess);
    EXPECT_EQ(host.back(), ~3u) << "a kernel of a module without a scale runs whole";
}

TEST_F(QvScopedKnobTest, MemsetSetsPinnedMemory) {
    ASSERT_EQ(Describe(QvSimHost()), zrSuccess);
    uint32_t* word = nullptr;
    ASSERT_EQ(zrMallocHost(reinterpret_cast<void**>(&word), 4, 0), zrSuccess);
    *word = 0xFFFFFFFF;
    // Memory from zrMallocHost is accepted by zrMemset and is set directly.
    EXPECT_EQ(zrMemset(word, 0, 4), zrSuccess);
    EXPECT_EQ(*word, 0u);
    EXPECT_EQ(zrFreeHost(word), zrSuccess);
    uint32_t onStack = 1;
    EXPECT_EQ(zrMemset(&onStack, 0, 4), zrErrorInvalidValue);  // plain host memory stays refused
}

}  // namespace
