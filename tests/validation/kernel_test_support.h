#pragma once
// Runs single kernels of the carried modules on the runtime stand-in, with the
// memory test's error record, for kernel tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/zrruntime/sim_runtime_fixture.h"
#include "validation/kernels/kernel_images.h"

namespace qvtest {

inline constexpr uint64_t c_mib = 1ull << 20;

// The error record on the device and its host copy.
struct QvErrorRecord {
    uint32_t* count = nullptr;
    uint64_t* addresses = nullptr;
    uint64_t* expected = nullptr;
    uint64_t* current = nullptr;
    uint64_t* secondRead = nullptr;
};

struct QvRecordCopy {
    uint32_t count = 0;
    uint64_t addresses[10] = {}, expected[10] = {}, current[10] = {}, secondRead[10] = {};
};

class QvKernelTest : public QvSimRuntimeTest {
public:  // the helpers are used from tables of cases too
    // Loads the host description and the module; allocates nothing.
    void Start(const std::string& json, const unsigned char* image = QvMemoryTest_bc) {
        ASSERT_EQ(Describe(json), zrSuccess);
        ASSERT_EQ(zrModuleLoadData(&m_module, image), zrSuccess);
    }

    void* Alloc(uint64_t bytes) {
        void* p = nullptr;
        EXPECT_EQ(zrMalloc(&p, bytes), zrSuccess);
        return p;
    }

    QvErrorRecord NewRecord() {
        QvErrorRecord r;
        r.count = static_cast<uint32_t*>(Alloc(4));
        r.addresses = static_cast<uint64_t*>(Alloc(80));
        r.expected = static_cast<uint64_t*>(Alloc(80));
        r.current = static_cast<uint64_t*>(Alloc(80));
        r.secondRead = static_cast<uint64_t*>(Alloc(80));
        Clear(r);
        return r;
    }

    void Clear(const QvErrorRecord& r) {
        EXPECT_EQ(zrMemset(r.count, 0, 4), zrSuccess);
        for (auto* p : {r.addresses, r.expected, r.current, r.secondRead}) EXPECT_EQ(zrMemset(p, 0, 80), zrSuccess);
    }

    QvRecordCopy Read(const QvErrorRecord& r) {
        QvRecordCopy c;
        EXPECT_EQ(zrMemcpy(&c.count, r.count, 4, zrMemcpyDeviceToHost), zrSuccess);
        EXPECT_EQ(zrMemcpy(c.addresses, r.addresses, 80, zrMemcpyDeviceToHost), zrSuccess);
        EXPECT_EQ(zrMemcpy(c.expected, r.expected, 80, zrMemcpyDeviceToHost), zrSuccess);
        EXPECT_EQ(zrMemcpy(c.current, r.current, 80, zrMemcpyDeviceToHost), zrSuccess);
        EXPECT_EQ(zrMemcpy(c.secondRead, r.secondRead, 80, zrMemcpyDeviceToHost), zrSuccess);
        return c;
    }

    template <class T>
    std::vector<T> Words(const void* d, uint64_t bytes) {
        std::vector<T> out(bytes / sizeof(T));
        EXPECT_EQ(zrMemcpy(out.data(), d, bytes, zrMemcpyDeviceToHost), zrSuccess);
        return out;
    }

    // Launches name with the arguments (exactly the kernel's types) and waits.
    template <class... A>
    void Run(const char* name, unsigned grid, unsigned block, A... a) {
        ZRfunction f = nullptr;
        ASSERT_EQ(zrModuleGetFunction(&f, m_module, name), zrSuccess) << name;
        void* args[] = {&a..., nullptr};
        ASSERT_EQ(zrModuleLaunchKernel(f, grid, 1, 1, block, 1, 1, 0, nullptr, args, nullptr), zrSuccess) << name;
        ASSERT_EQ(zrDeviceSynchronize(), zrSuccess) << name;
    }

    // The chunked form: grid 1024 x block 1, (chunk, end, ...).
    template <class... A>
    void Chunk(const char* name, char* chunk, char* end, A... a) {
        Run(name, 1024, 1, chunk, end, a...);
    }

    template <class... A>
    void Check(const char* name, char* chunk, char* end, const QvErrorRecord& r, A... a) {
        Chunk(name, chunk, end, a..., r.count, r.addresses, r.expected, r.current, r.secondRead);
    }

    ZRmodule m_module = nullptr;
};

}  // namespace qvtest
