// The compute-runtime stand-in: devices from the description, memory, copies,
// the error model, streams, events and the default stream's ordering, and the
// simulation knobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/zrruntime/sim_runtime_fixture.h"
#include "validation/kernels/kernel_images.h"

namespace {

using qvtest::QvSimHost;
using qvtest::QvSimRuntimeTest;
using namespace std::chrono_literals;

// One mebibyte in bytes, 1 << 20 = 1048576.
constexpr size_t c_mib = 1 << 20;

// Holds a stream's worker until opened, so the test controls what is done.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // open is set and the notify sent while the lock is held, so a worker waiting in Wait cannot
    // miss the change.
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    // Shaped as a host-work callback: the void* is the Gate, and 0 is returned as success.
    static int Wait(void* self) {
        auto* g = static_cast<Gate*>(self);
        std::unique_lock<std::mutex> lock(g->m);
        g->cv.wait(lock, [g] { return g->open; });
        return 0;
    }
};

// Records the order in which queued pieces of work ran.
struct Order {
    std::mutex m;
    std::vector<int> ran;
    struct Step {
        Order* order;
        int id;
    };
    // The Step is passed as the callback's void* and must stay alive until the work has run; the
    // tests keep Steps on the stack until after they synchronize.
    static int Run(void* s) {
        auto* step = static_cast<Step*>(s);
        std::lock_guard<std::mutex> lock(step->order->m);
        step->order->ran.push_back(step->id);
        return 0;
    }
};

TEST_F(QvSimRuntimeTest, DevicesAreTheDiesOfUsableDevicesInPciOrder) {
    // Four devices are described. The one with driver qvgvm and the limited one are not counted,
    // and the first has two dies, so three devices remain: bus 0x03 first, even though it is
    // listed last, then the two dies of bus 0x0b.
    ASSERT_EQ(Describe(R"({"devices": [
        {"pci": "0000:0b:00.0", "dies": 2, "numa_node": 1,
         "runtime": {"memory_mib": 32, "max_alloc_mib": 8, "compute_units": 104}},
        {"pci": "0000:05:00.0", "driver": "qvgvm"},
        {"pci": "0000:04:00.0", "limited": true},
        {"pci": "0000:03:00.0"}]})"),
              zrSuccess);
    int count = 0;
    ASSERT_EQ(zrGetDeviceCount(&count), zrSuccess);
    ASSERT_EQ(count, 3);
    // Device 0 has no runtime block and shows the defaults: 120 compute units, NUMA node 0, and
    // 512 MiB for both total memory and largest allocation. Both dies of bus 0x0b share that
    // device's runtime values: 104 units, 32 MiB, 8 MiB and node 1.
    struct Case {
        int index, bus, units, numa;
        size_t memory, maxAlloc;
    } cases[] = {
        {0, 0x03, 120, 0, 512 * c_mib, 512 * c_mib},
        {1, 0x0b, 104, 1, 32 * c_mib, 8 * c_mib},
        {2, 0x0b, 104, 1, 32 * c_mib, 8 * c_mib},
    };
    for (const auto& c : cases) {
        zrDeviceProp p;
        ASSERT_EQ(zrGetDeviceProperties(&p, c.index), zrSuccess);
        // Every address has domain 0000 and device 00, so those fields are 0 for all three.
        EXPECT_EQ(p.pciDomainID, 0) << c.index;
        EXPECT_EQ(p.pciBusID, c.bus) << c.index;
        EXPECT_EQ(p.pciDeviceID, 0) << c.index;
        EXPECT_EQ(p.multiProcessorCount, c.units) << c.index;
        EXPECT_EQ(p.numaNode, c.numa) << c.index;
        EXPECT_EQ(p.totalGlobalMem, c.memory) << c.index;
        EXPECT_EQ(p.maxAllocationSize, c.maxAlloc) << c.index;
    }
    zrDeviceProp p;
    // Ordinal 3 is one past the last device; -1 is refused as well.
    EXPECT_EQ(zrGetDeviceProperties(&p, 3), zrErrorInvalidDevice);
    EXPECT_EQ(zrSetDevice(3), zrErrorInvalidDevice);
    EXPECT_EQ(zrSetDevice(-1), zrErrorInvalidDevice);
}

TEST_F(QvSimRuntimeTest, ADeviceWithoutANumaNodeSitsOnTheHostsFirstNode) {
    // The nodes are listed with id 1 first, so a device with no numa_node gets node 1, the first
    // listed, not the lowest id.
    ASSERT_EQ(Describe(R"({"numa_nodes": [{"id": 1, "cpus": "0-3"}, {"id": 0, "cpus": "4-7"}],
                          "devices": [{"pci": "0000:03:00.0"}, {"pci": "0000:04:00.0", "numa_node": 0}]})"),
              zrSuccess);
    struct Case {
        int index, numa;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto& c : cases) {
        zrDeviceProp p;
        ASSERT_EQ(zrGetDeviceProperties(&p, c.index), zrSuccess);
        EXPECT_EQ(p.numaNode, c.numa) << c.index;
    }
}

TEST_F(QvSimRuntimeTest, BundledHostsGiveTheirDies) {
    struct Case {
        const char* host;
        int dies;
    } cases[] = {{"small.json", 1}, {"full.json", 16}, {"awkward.json", 3}};
    for (const auto& c : cases) {
        // Each bundled host file is read whole from the QV_SIM_HOSTS_DIR directory and described.
        std::ifstream in(std::string(QV_SIM_HOSTS_DIR) + "/" + c.host);
        ASSERT_TRUE(in) << c.host;
        std::stringstream text;
        text << in.rdbuf();
        // Each Describe replaces the one before it, so the count reflects only the current file.
        ASSERT_EQ(Describe(text.str()), zrSuccess) << c.host;
        int count = 0;
        ASSERT_EQ(zrGetDeviceCount(&count), zrSuccess);
        EXPECT_EQ(count, c.dies) << c.host;
    }
}

TEST_F(QvSimRuntimeTest, WithoutADescriptionTwoDefaultDevices) {
    int count = 0;
    ASSERT_EQ(zrGetDeviceCount(&count), zrSuccess);
    EXPECT_EQ(count, 2);
}

TEST_F(QvSimRuntimeTest, AnUnusableDescriptionFailsEveryCall) {
    // Well-formed, but nested deeper, or larger, than a description may be.
    const std::string deep = R"({"devices": [], "x": )" + std::string(100, '[') + std::string(100, ']') + "}";
    const std::string large = R"({"devices": [])" + std::string((16 << 20) + 1, ' ') + "}";
    struct Case {
        std::string json;
        // An empty why is found at position 0 of any string, so cases without a reason check only
        // the return codes.
        const char* why = "";  // a part of the message on standard error
    } cases[] = {{"not json"},
                 {deep, "nested deeper than 64 levels"},
                 {large, "larger than 16 MiB"},
                 {R"({"devices": [{"pci": "03:00.0"}]})"},
                 {R"({"devices": [{"pci": "0000:03:00.0", "dies": 3}]})"},
                 {R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"atomics": "sometimes"}}]})"},
                 {R"({"devices": [], "runtime": {"work_scale": 0}})"},
                 {R"({"devices": [], "runtime": {"links": [{"from": "host", "to": 0}]}})"},
                 // 2^44 + 1 MiB: its bytes would wrap around to 1 MiB
                 {R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 17592186044417}}]})"},
                 {R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"reported_free_mib": "0x100000000001"}}]})"}};
    // reported_free_mib's hex string 0x100000000001 is the same 2^44 + 1 as the memory_mib case,
    // so it would wrap in the same way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.substr(0, 100));
        testing::internal::CaptureStderr();
        // A description that cannot be used fails Describe itself, and every later call returns
        // the same error.
        EXPECT_EQ(Describe(c.json), zrErrorInitializationError);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.why), std::string::npos) << c.why;
        int count = 0;
        EXPECT_EQ(zrGetDeviceCount(&count), zrErrorInitializationError);
        // The last error holds the same code as well.
        EXPECT_EQ(zrGetLastError(), zrErrorInitializationError);
    }
}

TEST_F(QvSimRuntimeTest, MemoryUsageIsRealAndLimitsHold) {
    // A 16 MiB device whose single allocations may be at most 10 MiB.
    ASSERT_EQ(Describe(QvSimHost(1, 16, "\"max_alloc_mib\": 10")), zrSuccess);
    size_t freeBytes = 0, total = 0;
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    EXPECT_EQ(total, 16 * c_mib);
    EXPECT_EQ(freeBytes, 16 * c_mib);
    void* a = nullptr;
    ASSERT_EQ(zrMalloc(&a, 6 * c_mib), zrSuccess);
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    // 16 − 6 = 10 MiB free.
    EXPECT_EQ(freeBytes, 10 * c_mib);
    void* b = nullptr;
    EXPECT_EQ(zrMalloc(&b, 11 * c_mib), zrErrorMemoryAllocation);  // above the largest single allocation
    EXPECT_EQ(zrGetLastError(), zrErrorMemoryAllocation);
    // 10 MiB is both the largest single allocation and exactly what remains, so it succeeds and
    // leaves nothing free.
    ASSERT_EQ(zrMalloc(&b, 10 * c_mib), zrSuccess);
    void* c = nullptr;
    EXPECT_EQ(zrMalloc(&c, 1), zrErrorMemoryAllocation);  // out of memory
    EXPECT_EQ(zrFree(b), zrSuccess);
    // The interior pointer is refused and the allocation is left in place, so freeing a afterwards
    // still succeeds.
    EXPECT_EQ(zrFree(static_cast<char*>(a) + 4096), zrErrorInvalidValue);  // not the start of an allocation
    EXPECT_EQ(zrFree(a), zrSuccess);
    EXPECT_EQ(zrFree(a), zrErrorInvalidValue);  // twice
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    EXPECT_EQ(freeBytes, 16 * c_mib);

    size_t pitch = 0;
    void* p = nullptr;
    // A 1000-byte row is given a pitch of 1024, and three rows take 3072 bytes.
    ASSERT_EQ(zrMallocPitch(&p, &pitch, 1000, 3), zrSuccess);
    EXPECT_EQ(zrMalloc(&b, 2 * c_mib), zrSuccess);  // free 16 MiB less the pitched rows
    EXPECT_EQ(zrFree(b), zrSuccess);
    EXPECT_EQ(pitch, 1024u);
    EXPECT_EQ(zrFree(p), zrSuccess);
}

TEST_F(QvSimRuntimeTest, ReportedFreeMemoryCanBeCapped) {
    // The cap of 8 MiB changes only the reported free memory; total stays 64 MiB.
    ASSERT_EQ(Describe(QvSimHost(1, 64, "\"reported_free_mib\": 8")), zrSuccess);
    size_t freeBytes = 0, total = 0;
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    EXPECT_EQ(freeBytes, 8 * c_mib);
    EXPECT_EQ(total, 64 * c_mib);
    void* p;
    EXPECT_EQ(zrMalloc(&p, 60 * c_mib), zrSuccess);  // the cap only changes what is reported
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    // After 60 of 64 MiB are used, real free memory (4 MiB) is below the cap (8 MiB), and the
    // smaller of the two is reported.
    EXPECT_EQ(freeBytes, 4 * c_mib);
}

TEST_F(QvSimRuntimeTest, AContextMakesItsDeviceCurrent) {
    ASSERT_EQ(Describe(QvSimHost(2, 16)), zrSuccess);
    ZRdevice dev = -1;
    // There are two devices, so ordinal 2 is out of range.
    EXPECT_EQ(zrDeviceGet(&dev, 2), zrErrorInvalidDevice);
    ASSERT_EQ(zrDeviceGet(&dev, 1), zrSuccess);
    EXPECT_EQ(dev, 1);
    ZRcontext ctx = nullptr;
    EXPECT_EQ(zrCtxCreate(&ctx, 1, dev), zrErrorInvalidValue);  // flags other than 0
    ASSERT_EQ(zrCtxCreate(&ctx, 0, dev), zrSuccess);
    ASSERT_EQ(zrSetDevice(0), zrSuccess);
    // Setting the context after zrSetDevice(0) makes device 1 current again: the last of the two
    // calls decides.
    ASSERT_EQ(zrCtxSetCurrent(ctx), zrSuccess);
    void* p;
    ASSERT_EQ(zrMalloc(&p, 4 * c_mib), zrSuccess);
    size_t freeBytes, total;
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    EXPECT_EQ(freeBytes, 12 * c_mib);  // the allocation went to device 1
    // zrSetDevice makes device 0 current again, and its 16 MiB are untouched.
    ASSERT_EQ(zrSetDevice(0), zrSuccess);
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    EXPECT_EQ(freeBytes, 16 * c_mib);
    EXPECT_EQ(zrCtxDestroy(ctx), zrSuccess);
    // After destroy, the context handle is refused both by zrCtxSetCurrent and by a second
    // zrCtxDestroy.
    EXPECT_EQ(zrCtxSetCurrent(ctx), zrErrorInvalidContext);
    EXPECT_EQ(zrCtxDestroy(ctx), zrErrorInvalidContext);
}

TEST_F(QvSimRuntimeTest, PinnedAndManagedMemoryAreHostMemory) {
    ASSERT_EQ(Describe(QvSimHost()), zrSuccess);
    void *pinned, *managed, *dev;
    ASSERT_EQ(zrMallocHost(&pinned, 100, 0), zrSuccess);
    // Managed memory is allocated here with flag 1; flag 0 is refused below.
    ASSERT_EQ(zrMallocManaged(&managed, 100, 1), zrSuccess);
    ASSERT_EQ(zrMalloc(&dev, 100), zrSuccess);
    std::memset(pinned, 3, 100);  // the host reads and writes both directly
    std::memset(managed, 4, 100);
    ASSERT_EQ(zrMemcpy(dev, managed, 100, zrMemcpyDeviceToDevice), zrSuccess);  // managed counts as device memory too
    ASSERT_EQ(zrMemcpy(pinned, dev, 100, zrMemcpyDeviceToHost), zrSuccess);
    EXPECT_EQ(static_cast<unsigned char*>(pinned)[99], 4);
    EXPECT_EQ(zrMallocManaged(&managed, 100, 0), zrErrorInvalidValue);
    // Each free must match its allocator: zrFreeHost refuses device memory and zrFree refuses
    // pinned memory, but zrFree accepts managed memory.
    EXPECT_EQ(zrFreeHost(dev), zrErrorInvalidValue);
    EXPECT_EQ(zrFree(pinned), zrErrorInvalidValue);
    EXPECT_EQ(zrFreeHost(pinned), zrSuccess);
    void* m2;
    ASSERT_EQ(zrMallocManaged(&m2, 8, 1), zrSuccess);
    EXPECT_EQ(zrFree(m2), zrSuccess);
    EXPECT_EQ(zrFree(dev), zrSuccess);
}

TEST_F(QvSimRuntimeTest, DeviceResetFreesTheDevicesMemory) {
    ASSERT_EQ(Describe(QvSimHost(2)), zrSuccess);
    void *a, *b;
    ASSERT_EQ(zrMalloc(&a, 4 * c_mib), zrSuccess);
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    ASSERT_EQ(zrMalloc(&b, 4 * c_mib), zrSuccess);
    // Reset applies only to the current device, 1.
    ASSERT_EQ(zrDeviceReset(), zrSuccess);
    size_t freeBytes, total;
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    EXPECT_EQ(freeBytes, total);
    ASSERT_EQ(zrSetDevice(0), zrSuccess);
    ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
    EXPECT_EQ(freeBytes, total - 4 * c_mib);  // the other die keeps its memory
}

TEST_F(QvSimRuntimeTest, CopiesMoveDataInEveryDirectionAndAcrossDevices) {
    ASSERT_EQ(Describe(QvSimHost(2, 32)), zrSuccess);
    // The pattern i * 7 + i / 4096 also changes with the 4096-byte page, so a piece copied to the
    // wrong offset would differ.
    const size_t n = 9 * c_mib;  // large enough to be copied in parallel pieces
    std::vector<unsigned char> host(n), back(n, 0);
    for (size_t i = 0; i < n; ++i) host[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    void *d0, *d0b, *d1, *pinned;
    // d0 is 10 MiB, larger than n; only its first n bytes are used.
    ASSERT_EQ(zrMalloc(&d0, 10 * c_mib), zrSuccess);
    ASSERT_EQ(zrMalloc(&d0b, n), zrSuccess);
    ASSERT_EQ(zrMallocHost(&pinned, n, 0), zrSuccess);
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    ASSERT_EQ(zrMalloc(&d1, n), zrSuccess);
    ASSERT_EQ(zrSetDevice(0), zrSuccess);

    ASSERT_EQ(zrMemcpy(d0, host.data(), n, zrMemcpyHostToDevice), zrSuccess);
    ASSERT_EQ(zrMemcpy(d0b, d0, n, zrMemcpyDeviceToDevice), zrSuccess);
    // The copy goes from device 0's buffer to device 1's while device 0 is current.
    ASSERT_EQ(zrMemcpy(d1, d0b, n, zrMemcpyDeviceToDevice), zrSuccess);  // across devices
    // The copy is queued on the default stream into pinned memory; zrDeviceSynchronize waits for
    // it before the pinned bytes are read.
    ASSERT_EQ(zrMemcpyAsync(pinned, d1, n, zrMemcpyDeviceToHost, nullptr), zrSuccess);
    ASSERT_EQ(zrDeviceSynchronize(), zrSuccess);
    ASSERT_EQ(zrMemcpy(back.data(), pinned, n, zrMemcpyHostToHost), zrSuccess);
    EXPECT_EQ(back, host);

    std::memset(back.data(), 0, n);
    // The source is offset by one byte and the length is n − 1, so neither is aligned or a round
    // number.
    ASSERT_EQ(zrMemcpyHtoD(d0b, host.data() + 1, n - 1), zrSuccess);
    // zrMemcpyDefault takes the direction from the pointers themselves.
    ASSERT_EQ(zrMemcpy(back.data(), d0b, n - 1, zrMemcpyDefault), zrSuccess);
    EXPECT_EQ(0, std::memcmp(back.data(), host.data() + 1, n - 1));
}

TEST_F(QvSimRuntimeTest, MisusedCopiesGiveTheRuntimesErrors) {
    ASSERT_EQ(Describe(QvSimHost()), zrSuccess);
    void* dev;
    ASSERT_EQ(zrMalloc(&dev, c_mib), zrSuccess);
    std::vector<char> host(2 * c_mib);
    // Each case gives both the call's result and the last error that must follow it.
    struct Case {
        const char* what;
        void* dst;
        const void* src;
        size_t bytes;
        int kind;
        _zrError_t want;
    } cases[] = {
        {"host to device into host memory", host.data(), host.data(), 16, zrMemcpyHostToDevice,
         zrErrorInvalidMemcpyDirection},
        {"device to host from host memory", host.data(), host.data(), 16, zrMemcpyDeviceToHost,
         zrErrorInvalidMemcpyDirection},
        {"host to device from device memory", dev, dev, 16, zrMemcpyHostToDevice, zrErrorInvalidMemcpyDirection},
        {"host to host touching the device", host.data(), dev, 16, zrMemcpyHostToHost,
         zrErrorInvalidMemcpyDirection},
        {"unknown kind", dev, host.data(), 16, 9, zrErrorInvalidMemcpyDirection},
        {"past the end of the allocation", dev, host.data(), c_mib + 1, zrMemcpyHostToDevice, zrErrorInvalidValue},
        {"null source", dev, nullptr, 16, zrMemcpyHostToDevice, zrErrorInvalidValue},
        {"zero bytes", dev, host.data(), 0, zrMemcpyHostToDevice, zrSuccess},
    };
    for (const auto& c : cases) {
        // The case past the end copies c_mib + 1 bytes into the 1 MiB allocation; zero bytes
        // succeed even with a device destination.
        EXPECT_EQ(zrMemcpy(c.dst, c.src, c.bytes, zrMemcpyKind(c.kind)), c.want) << c.what;
        // Each read clears the last error, so the zero-byte case that follows the failures reads
        // zrSuccess.
        EXPECT_EQ(zrGetLastError(), c.want) << c.what;
    }
}

TEST_F(QvSimRuntimeTest, LastErrorIsPerThreadAndClearsOnRead) {
    ASSERT_EQ(Describe(QvSimHost()), zrSuccess);
    // There is no device with ordinal 7.
    EXPECT_EQ(zrSetDevice(7), zrErrorInvalidDevice);
    EXPECT_EQ(zrSetDevice(0), zrSuccess);  // success keeps the last error
    _zrError_t other = zrErrorUnknown;
    // A new thread's last error is zrSuccess whatever this thread's holds.
    std::thread([&] { other = zrGetLastError(); }).join();
    EXPECT_EQ(other, zrSuccess);
    // The first read returns the error and clears it; the second gives zrSuccess.
    EXPECT_EQ(zrGetLastError(), zrErrorInvalidDevice);
    EXPECT_EQ(zrGetLastError(), zrSuccess);
}

TEST_F(QvSimRuntimeTest, ErrorStringsNameEveryCode) {
    EXPECT_STREQ(zrGetErrorString(zrSuccess), "no error");
    EXPECT_STREQ(zrGetErrorString(zrErrorPeerAccessNotEnabled), "peer access is not enabled");
    EXPECT_STREQ(zrGetErrorString(_zrError_t(12345)), "unrecognized error code");
}

TEST_F(QvSimRuntimeTest, VersionIsPacked) {
    int v = 0, p = 0, q = 0;
    ASSERT_EQ(zrRuntimeGetFullVersion(&v, &p, &q), zrSuccess);
    // The major version sits in the thousands of the packed value.
    EXPECT_EQ(v / 1000, 2);
    EXPECT_GT(v, 0);
}

TEST_F(QvSimRuntimeTest, ModulesResolveByModuleAndFunctionName) {
    ASSERT_EQ(Describe(QvSimHost()), zrSuccess);
    ZRmodule m;
    // Only a pointer to the image is passed, with no length.
    ASSERT_EQ(zrModuleLoadData(&m, QvValidationSuite_bc), zrSuccess);
    ZRfunction f;
    EXPECT_EQ(zrModuleGetFunction(&f, m, "fill_pattern"), zrSuccess);
    EXPECT_EQ(zrModuleGetFunction(&f, m, "test1_write"), zrErrorNotFound);  // a kernel of another module
    EXPECT_EQ(zrGetLastError(), zrErrorNotFound);
    EXPECT_EQ(zrModuleUnload(m), zrSuccess);
    // After unload, the module handle is refused.
    EXPECT_EQ(zrModuleGetFunction(&f, m, "fill_pattern"), zrErrorInvalidResourceHandle);

    // bitcode begins with the same four bytes the carried images are checked for below but holds
    // nothing for the device, while garbage does not begin with them; the two give different
    // errors.
    const unsigned char bitcode[] = {0xDE, 0xC0, 0x17, 0x0B, 0, 0, 0, 0, 20, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0,
                                     'B',  'C',  0xC0, 0xDE, 0, 0, 0, 0};
    const unsigned char garbage[32] = {1, 2, 3};
    EXPECT_EQ(zrModuleLoadData(&m, bitcode), zrErrorNoBinaryForDevice);
    EXPECT_EQ(zrModuleLoadData(&m, garbage), zrErrorInvalidImage);
}

TEST_F(QvSimRuntimeTest, CarriedModulesKeepTheirLengthsAndLoad) {
    ASSERT_EQ(Describe(QvSimHost()), zrSuccess);
    struct Case {
        const unsigned char* image;
        unsigned length, want;
        const char* kernel;
    } cases[] = {
        {QvMemoryTest_bc, QvMemoryTest_bc_len, 31632, "bwt_kernel_ro"},
        {QvValidationSuite_bc, QvValidationSuite_bc_len, 9744, "bwt_kernel_copy"},
        {QvPcieAtomicTest_bc, QvPcieAtomicTest_bc_len, 8576, "gpu_atomic_swap_uint64"},
    };
    for (const auto& c : cases) {
        // Each carried length is pinned to a fixed byte count.
        EXPECT_EQ(c.length, c.want) << c.kernel;
        uint32_t magic = 0;
        // memcpy reads the first four bytes whatever the image's alignment.
        std::memcpy(&magic, c.image, 4);
        EXPECT_EQ(magic, 0x0B17C0DEu) << c.kernel;
        ZRmodule m;
        ASSERT_EQ(zrModuleLoadData(&m, c.image), zrSuccess) << c.kernel;
        ZRfunction f;
        EXPECT_EQ(zrModuleGetFunction(&f, m, c.kernel), zrSuccess) << c.kernel;
        EXPECT_EQ(zrModuleUnload(m), zrSuccess) << c.kernel;
    }
}

// Launches fill_pattern(d, p, n) on the stream.
_zrError_t Fill(ZRfunction f, void* d, uint32_t p, uint64_t n, zrStream_t s) {
    // args holds a pointer to each argument, in the kernel's order. The grid is ceil(n / 256)
    // blocks of 256 threads: 4096 words give 16 blocks, 4 words give 1.
    void* args[] = {&d, &p, &n};
    return zrModuleLaunchKernel(f, unsigned((n + 255) / 256), 1, 1, 256, 1, 1, 0, s, args, nullptr);
}

class QvSimKernelTest : public QvSimRuntimeTest {
protected:
    void SetUp() override {
        // Each kernel test gets two default devices, with the validation module loaded and
        // fill_pattern found.
        ASSERT_EQ(Describe(QvSimHost(2)), zrSuccess);
        ASSERT_EQ(zrModuleLoadData(&m_module, QvValidationSuite_bc), zrSuccess);
        ASSERT_EQ(zrModuleGetFunction(&m_fill, m_module, "fill_pattern"), zrSuccess);
    }
    // words counts 32-bit words; the copy is words * 4 bytes.
    std::vector<uint32_t> Read(const void* d, size_t words) {
        std::vector<uint32_t> out(words);
        EXPECT_EQ(zrMemcpy(out.data(), d, words * 4, zrMemcpyDeviceToHost), zrSuccess);
        return out;
    }
    ZRmodule m_module = nullptr;
    ZRfunction m_fill = nullptr;
};

TEST_F(QvSimKernelTest, LaunchCopiesTheArgumentValues) {
    void* d;
    ASSERT_EQ(zrMalloc(&d, 4096), zrSuccess);
    Gate gate;
    // With the gate holding the default stream, the launch below is queued and cannot run until
    // the gate opens.
    ASSERT_EQ(zrsimEnqueueHostWork(nullptr, Gate::Wait, &gate), zrSuccess);
    uint32_t p = 0x12345678;
    uint64_t n = 1024;
    void* args[] = {&d, &p, &n};
    ASSERT_EQ(zrModuleLaunchKernel(m_fill, 4, 1, 1, 256, 1, 1, 0, nullptr, args, nullptr), zrSuccess);
    p = 0;  // after the launch call: the queued kernel must not see it
    n = 0;
    gate.Open();
    ASSERT_EQ(zrDeviceSynchronize(), zrSuccess);
    auto words = Read(d, 1024);
    EXPECT_EQ(words[0], 0x12345678u);
    // The last word is the complement of p, and both values are those from before the launch, so p
    // and n were copied when the launch was queued.
    EXPECT_EQ(words[1023], ~0x12345678u);
}

TEST_F(QvSimKernelTest, LaunchGeometryIsChecked) {
    void* d;
    ASSERT_EQ(zrMalloc(&d, 4096), zrSuccess);
    uint32_t p = 1;
    uint64_t n = 1;
    void* args[] = {&d, &p, &n};
    // A zero grid dimension and a 1025-thread block are both refused.
    EXPECT_EQ(zrModuleLaunchKernel(m_fill, 0, 1, 1, 1, 1, 1, 0, nullptr, args, nullptr), zrErrorInvalidConfiguration);
    EXPECT_EQ(zrModuleLaunchKernel(m_fill, 1, 1, 1, 1025, 1, 1, 0, nullptr, args, nullptr),
              zrErrorInvalidConfiguration);
    // Each case exceeds one device limit: grid x at 0x80000000, grid y or z at 65536, every grid
    // dimension at 0xFFFFFFFF, or a block z of 65.
    struct Case {
        unsigned grid[3], block[3];
    } beyondTheDevice[] = {
        {{0x80000000u, 1, 1}, {1, 1, 1}},
        {{1, 65536, 1}, {1, 1, 1}},
        {{1, 1, 65536}, {1, 1, 1}},
        {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {1, 1, 1}},
        {{1, 1, 1}, {1, 1, 65}},
    };
    for (const auto& c : beyondTheDevice) {
        EXPECT_EQ(zrModuleLaunchKernel(m_fill, c.grid[0], c.grid[1], c.grid[2], c.block[0], c.block[1], c.block[2], 0,
                                       nullptr, args, nullptr),
                  zrErrorInvalidConfiguration)
            << c.grid[0] << " " << c.grid[1] << " " << c.grid[2] << " x " << c.block[2];
    }
    EXPECT_EQ(zrGetLastError(), zrErrorInvalidConfiguration);
    n = 0;  // the largest accepted launch writes nothing: its blocks would all store the same word
    // Grid y 65535 and block z 64 are at the limits, so this launch is accepted.
    EXPECT_EQ(zrModuleLaunchKernel(m_fill, 1, 65535, 1, 1, 1, 64, 0, nullptr, args, nullptr), zrSuccess);
    EXPECT_EQ(zrDeviceSynchronize(), zrSuccess);
    // Null args give an invalid value; a null function gives an invalid resource handle.
    EXPECT_EQ(zrModuleLaunchKernel(m_fill, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr), zrErrorInvalidValue);
    EXPECT_EQ(zrModuleLaunchKernel(nullptr, 1, 1, 1, 1, 1, 1, 0, nullptr, args, nullptr),
              zrErrorInvalidResourceHandle);
}

TEST_F(QvSimKernelTest, AsynchronousErrorsSurfaceAtTheNextSynchronisation) {
    // onStack lies in this function's stack frame, which no allocation holds.
    uint32_t onStack[4];
    // A kernel on memory no allocation holds fails as a device would: the
    // launch succeeds and the synchronisation reports it, once.
    ASSERT_EQ(Fill(m_fill, onStack, 1, 4, nullptr), zrSuccess);
    EXPECT_EQ(zrDeviceSynchronize(), zrErrorIllegalAddress);
    EXPECT_EQ(zrGetLastError(), zrErrorIllegalAddress);
    // The error is reported once; the next synchronisation succeeds.
    EXPECT_EQ(zrDeviceSynchronize(), zrSuccess);

    // Device memory that no allocation holds any more is no better.
    void *freed, *kept;
    ASSERT_EQ(zrMalloc(&freed, 4096), zrSuccess);
    ASSERT_EQ(zrMalloc(&kept, 4096), zrSuccess);
    ASSERT_EQ(zrFree(freed), zrSuccess);
    // freed was allocated and then released before the launch, so the kernel's access is refused,
    // while kept stays allocated.
    ASSERT_EQ(Fill(m_fill, freed, 1, 4, nullptr), zrSuccess);
    EXPECT_EQ(zrDeviceSynchronize(), zrErrorIllegalAddress);
    // One past the end of an allocation is a bound, not an access: a zero-word fill runs.
    void* pastEnd = static_cast<char*>(kept) + 4096;
    uint32_t p = 1;
    uint64_t none = 0;
    void* args[] = {&pastEnd, &p, &none};
    // One block of 256 threads with n = 0, starting at the end of kept.
    ASSERT_EQ(zrModuleLaunchKernel(m_fill, 1, 1, 1, 256, 1, 1, 0, nullptr, args, nullptr), zrSuccess);
    EXPECT_EQ(zrDeviceSynchronize(), zrSuccess);

    zrStream_t s;
    ASSERT_EQ(zrStreamCreate(&s), zrSuccess);
    ASSERT_EQ(Fill(m_fill, onStack, 1, 4, s), zrSuccess);
    // On a created stream the error surfaces at that stream's synchronisation.
    EXPECT_EQ(zrStreamSynchronize(s), zrErrorIllegalAddress);
    zrEvent_t e;
    ASSERT_EQ(zrEventCreate(&e), zrSuccess);
    ASSERT_EQ(Fill(m_fill, onStack, 1, 4, nullptr), zrSuccess);
    ASSERT_EQ(zrEventRecord(e, nullptr), zrSuccess);
    // An event recorded behind the failing kernel reports its error when it is synchronised.
    EXPECT_EQ(zrEventSynchronize(e), zrErrorIllegalAddress);
    EXPECT_EQ(zrEventDestroy(e), zrSuccess);
    EXPECT_EQ(zrStreamDestroy(s), zrSuccess);
}

TEST_F(QvSimKernelTest, DefaultStreamWaitsForBlockingStreamsAndTheyForIt) {
    zrStream_t blocking, nonBlocking;
    ASSERT_EQ(zrStreamCreate(&blocking), zrSuccess);
    // The non-blocking stream is made with the zrStreamNonBlocking flag and priority -1.
    ASSERT_EQ(zrStreamCreateWithPriority(&nonBlocking, zrStreamNonBlocking, -1), zrSuccess);
    Gate gate;
    Order order;
    Order::Step a{&order, 1}, b{&order, 2}, c{&order, 3}, d{&order, 4};
    // The gate is first on the blocking stream, so a and everything that waits on that stream are
    // held.
    ASSERT_EQ(zrsimEnqueueHostWork(blocking, Gate::Wait, &gate), zrSuccess);
    ASSERT_EQ(zrsimEnqueueHostWork(blocking, Order::Run, &a), zrSuccess);
    ASSERT_EQ(zrsimEnqueueHostWork(nullptr, Order::Run, &b), zrSuccess);   // waits for the blocking stream
    ASSERT_EQ(zrsimEnqueueHostWork(blocking, Order::Run, &c), zrSuccess);  // waits for the default stream
    ASSERT_EQ(zrsimEnqueueHostWork(nonBlocking, Order::Run, &d), zrSuccess);  // waits for nobody
    // Synchronising the non-blocking stream returns while the gate still holds, and only d has
    // run.
    ASSERT_EQ(zrStreamSynchronize(nonBlocking), zrSuccess);
    {
        std::lock_guard<std::mutex> lock(order.m);
        EXPECT_EQ(order.ran, std::vector<int>{4});
    }
    gate.Open();
    // Synchronising the blocking stream alone is enough: c waits on b, which waits on a.
    ASSERT_EQ(zrStreamSynchronize(blocking), zrSuccess);
    EXPECT_EQ(order.ran, (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(zrStreamDestroy(blocking), zrSuccess);
    EXPECT_EQ(zrStreamDestroy(nonBlocking), zrSuccess);
    // A second destroy of the same stream is refused.
    EXPECT_EQ(zrStreamDestroy(blocking), zrErrorInvalidResourceHandle);
}

TEST_F(QvSimKernelTest, EventsQueryWaitAndTime) {
    zrEvent_t start, stop, never;
    ASSERT_EQ(zrEventCreate(&start), zrSuccess);
    ASSERT_EQ(zrEventCreate(&stop), zrSuccess);
    ASSERT_EQ(zrEventCreate(&never), zrSuccess);
    EXPECT_EQ(zrEventQuery(never), zrSuccess);  // never recorded counts as done
    EXPECT_EQ(zrEventSynchronize(never), zrSuccess);
    float ms = -1;
    // Elapsed time between events never recorded is refused as an invalid handle.
    EXPECT_EQ(zrEventElapsedTime(&ms, never, never), zrErrorInvalidResourceHandle);
    EXPECT_EQ(zrGetLastError(), zrErrorInvalidResourceHandle);

    Gate gate;
    ASSERT_EQ(zrEventRecord(start, nullptr), zrSuccess);
    ASSERT_EQ(zrEventSynchronize(start), zrSuccess);
    // start is recorded and complete before the gate is queued, so its stamp is taken before the
    // 20 ms sleep.
    ASSERT_EQ(zrsimEnqueueHostWork(nullptr, Gate::Wait, &gate), zrSuccess);
    ASSERT_EQ(zrEventRecord(stop, nullptr), zrSuccess);
    EXPECT_EQ(zrEventQuery(stop), zrErrorNotReady);
    EXPECT_EQ(zrGetLastError(), zrSuccess);  // not ready is a state, not an error
    // With stop not done, the elapsed time is NotReady.
    EXPECT_EQ(zrEventElapsedTime(&ms, start, stop), zrErrorNotReady);
    std::this_thread::sleep_for(20ms);
    gate.Open();
    ASSERT_EQ(zrEventSynchronize(stop), zrSuccess);
    EXPECT_EQ(zrEventQuery(stop), zrSuccess);
    ASSERT_EQ(zrEventElapsedTime(&ms, start, stop), zrSuccess);
    EXPECT_GE(ms, 20.0f);  // the stop stamp follows the gate, opened after 20 ms
    for (auto e : {start, stop, never}) EXPECT_EQ(zrEventDestroy(e), zrSuccess);
    // A destroyed event handle is refused.
    EXPECT_EQ(zrEventQuery(start), zrErrorInvalidResourceHandle);
}

TEST_F(QvSimKernelTest, FreeingHostMemoryWaitsForTheWorkThatUsesIt) {
    void* dev;
    ASSERT_EQ(zrMalloc(&dev, 4096), zrSuccess);
    struct Case {
        const char* what;
        bool managed;
    } cases[] = {{"pinned", false}, {"managed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* host = nullptr;
        // Pinned memory uses flag 0 and managed memory flag 1; managed memory is copied as device
        // to device, pinned as host to device.
        ASSERT_EQ(c.managed ? zrMallocManaged(&host, 4096, 1) : zrMallocHost(&host, 4096, 0), zrSuccess);
        std::memset(host, 0x5A, 4096);
        // dev is zeroed before the gate is queued, so only the copy can put 0x5A there.
        ASSERT_EQ(zrMemset(dev, 0, 4096), zrSuccess);
        Gate gate;
        ASSERT_EQ(zrsimEnqueueHostWork(nullptr, Gate::Wait, &gate), zrSuccess);
        ASSERT_EQ(zrMemcpyAsync(dev, host, 4096, c.managed ? zrMemcpyDeviceToDevice : zrMemcpyHostToDevice, nullptr),
                  zrSuccess);
        std::atomic<bool> opened{false};
        // The gate is opened from another thread because this thread will be blocked inside the
        // free.
        std::thread opener([&] {
            std::this_thread::sleep_for(20ms);
            opened = true;
            gate.Open();
        });
        // The queued copy still reads the memory: the free returns after it.
        EXPECT_EQ(c.managed ? zrFree(host) : zrFreeHost(host), zrSuccess);
        // opened is already true when the free returns, so the free waited until the gate opened
        // and the copy ran.
        EXPECT_TRUE(opened);
        opener.join();
        // The last word holds 0x5A bytes, so the copy read the memory before it was released.
        EXPECT_EQ(Read(dev, 1024)[1023], 0x5A5A5A5Au);
    }
}

// Holds a piece of work on one die while the other die finishes work of its own.
struct DieStep {
    // written opens once the byte is cleared and otherDone lets the step go on. seen starts at
    // 0xFF so a step that never read the byte shows up as a failure.
    uint8_t* byte;
    Gate written, otherDone;
    uint8_t seen = 0xFF;
    static int WriteWaitRead(void* self) {
        auto* s = static_cast<DieStep*>(self);
        // The byte is accessed through atomic_ref because the simulator may set the stuck bit from
        // another thread while this step runs.
        std::atomic_ref<uint8_t>(*s->byte).store(0);
        s->written.Open();
        Gate::Wait(&s->otherDone);
        s->seen = std::atomic_ref<uint8_t>(*s->byte).load();
        return 0;
    }
    static int WaitWritten(void* self) { return Gate::Wait(&static_cast<DieStep*>(self)->written); }
    static int OpenOtherDone(void* self) {
        static_cast<DieStep*>(self)->otherDone.Open();
        return 0;
    }
};

TEST_F(QvSimRuntimeTest, WorkOnOneDieLeavesTheStuckBitsOfAnotherAlone) {
    // The stuck bit sits at bit 0 of offset 0 of die 1 and reads as 1.
    ASSERT_EQ(Describe(QvSimHost(2, 16, R"("stuck_bits": [{"die": 1, "offset": "0", "bit": 0, "value": 1}])")),
              zrSuccess);
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    void* word;
    ASSERT_EQ(zrMalloc(&word, 4096), zrSuccess);  // die 1's first allocation holds the stuck bit
    uint8_t byte = 0;
    ASSERT_EQ(zrMemcpy(&byte, word, 1, zrMemcpyDeviceToHost), zrSuccess);
    // The allocation was never written, yet its first byte reads 1.
    EXPECT_EQ(byte, 1);
    DieStep step;
    step.byte = static_cast<uint8_t*>(word);
    // Queued on die 1's default stream: the step clears the byte, then waits for otherDone.
    ASSERT_EQ(zrsimEnqueueHostWork(nullptr, DieStep::WriteWaitRead, &step), zrSuccess);
    ASSERT_EQ(zrSetDevice(0), zrSuccess);
    // Die 0's steps wait until die 1's step has cleared the byte, then release it, so die 0's work
    // ends while die 1's step is still running.
    ASSERT_EQ(zrsimEnqueueHostWork(nullptr, DieStep::WaitWritten, &step), zrSuccess);
    ASSERT_EQ(zrsimEnqueueHostWork(nullptr, DieStep::OpenOtherDone, &step), zrSuccess);
    // Die 0 is synchronised first; only then is die 1's step left to read the byte and finish.
    ASSERT_EQ(zrDeviceSynchronize(), zrSuccess);
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    ASSERT_EQ(zrDeviceSynchronize(), zrSuccess);
    EXPECT_EQ(step.seen, 0) << "die 0's work set die 1's stuck bit under die 1's running work";
    ASSERT_EQ(zrMemcpy(&byte, word, 1, zrMemcpyDeviceToHost), zrSuccess);
    EXPECT_EQ(byte, 1);  // and die 1's own work ends with it set again
}

// The refresh of a stuck bit waits for the die's work on other streams: set under
// a running copy, the copy could tear it or overwrite it.
TEST_F(QvSimRuntimeTest, AStuckBitIsSetAgainOnlyWhenTheDiesOtherWorkIsDone) {
    // A single die with the stuck bit at bit 0 of offset 0.
    ASSERT_EQ(Describe(QvSimHost(1, 16, R"("stuck_bits": [{"offset": "0", "bit": 0, "value": 1}])")), zrSuccess);
    void* word;
    ASSERT_EQ(zrMalloc(&word, 4096), zrSuccess);
    zrStream_t running, other;
    ASSERT_EQ(zrStreamCreate(&running), zrSuccess);
    ASSERT_EQ(zrStreamCreate(&other), zrSuccess);
    zrEvent_t done;
    ASSERT_EQ(zrEventCreate(&done), zrSuccess);
    DieStep step;
    step.byte = static_cast<uint8_t*>(word);
    ASSERT_EQ(zrsimEnqueueHostWork(running, DieStep::WriteWaitRead, &step), zrSuccess);
    // This thread waits until the step has cleared the byte, so the bit is clear while the step on
    // the running stream is held.
    Gate::Wait(&step.written);
    // The other stream's work ends with a refresh; the running work must not see it.
    ASSERT_EQ(zrEventRecord(done, other), zrSuccess);
    // The poll gives up after 200 ms; either way the held step must still read 0 when released.
    auto giveUp = std::chrono::steady_clock::now() + 200ms;
    while (zrEventQuery(done) == zrErrorNotReady && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    step.otherDone.Open();
    ASSERT_EQ(zrDeviceSynchronize(), zrSuccess);
    EXPECT_EQ(step.seen, 0) << "the bit was set again under the die's running work";
    uint8_t byte = 0;
    ASSERT_EQ(zrMemcpy(&byte, word, 1, zrMemcpyDeviceToHost), zrSuccess);
    // Once all the die's work is done, the bit reads 1 again.
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(zrEventDestroy(done), zrSuccess);
    EXPECT_EQ(zrStreamDestroy(running), zrSuccess);
    EXPECT_EQ(zrStreamDestroy(other), zrSuccess);
}

// Copies over a stuck byte on one stream while another stream's work ends with
// refreshes: the bit holds after every copy (ThreadSanitizer sees no race).
TEST_F(QvSimRuntimeTest, AStuckBitHoldsUnderCopiesOnAnotherStream) {
    ASSERT_EQ(Describe(QvSimHost(1, 16, R"("stuck_bits": [{"offset": "0", "bit": 0, "value": 1}])")), zrSuccess);
    void *stuck, *elsewhere;
    ASSERT_EQ(zrMalloc(&stuck, c_mib), zrSuccess);
    ASSERT_EQ(zrMalloc(&elsewhere, c_mib), zrSuccess);
    std::vector<uint8_t> zeros(c_mib, 0);
    constexpr int c_rounds = 20;
    std::vector<uint8_t> seen(c_rounds, 0xFF);
    zrStream_t copies, other;
    ASSERT_EQ(zrStreamCreate(&copies), zrSuccess);
    ASSERT_EQ(zrStreamCreate(&other), zrSuccess);
    for (int i = 0; i < c_rounds; ++i) {
        // Each round clears the whole stuck MiB and reads its first byte back on the same stream,
        // while the other stream clears a different MiB.
        ASSERT_EQ(zrMemcpyAsync(stuck, zeros.data(), c_mib, zrMemcpyHostToDevice, copies), zrSuccess);
        ASSERT_EQ(zrMemcpyAsync(&seen[size_t(i)], stuck, 1, zrMemcpyDeviceToHost, copies), zrSuccess);
        ASSERT_EQ(zrMemcpyAsync(elsewhere, zeros.data(), c_mib, zrMemcpyHostToDevice, other), zrSuccess);
    }
    ASSERT_EQ(zrDeviceSynchronize(), zrSuccess);
    // Every byte read back after a clearing copy is 1.
    for (int i = 0; i < c_rounds; ++i) EXPECT_EQ(seen[size_t(i)], 1) << "copy " << i;
    EXPECT_EQ(zrStreamDestroy(copies), zrSuccess);
    EXPECT_EQ(zrStreamDestroy(other), zrSuccess);
}

TEST_F(QvSimKernelTest, StreamsOfOneDeviceRunInOrder) {
    void* d;
    ASSERT_EQ(zrMalloc(&d, 4096 * 4), zrSuccess);
    zrStream_t s;
    ASSERT_EQ(zrStreamCreate(&s), zrSuccess);
    std::vector<uint32_t> host(4096, 7);
    // The twenty fills overwrite the same buffer in queue order, so only the last, p = 20,
    // remains.
    for (uint32_t p = 1; p <= 20; ++p) ASSERT_EQ(Fill(m_fill, d, p, 4096, s), zrSuccess);
    // The copy back is queued on the same stream behind the fills and is read only after
    // zrStreamSynchronize.
    ASSERT_EQ(zrMemcpyAsync(host.data(), d, 4096 * 4, zrMemcpyDeviceToHost, s), zrSuccess);
    ASSERT_EQ(zrStreamSynchronize(s), zrSuccess);
    EXPECT_EQ(host[0], 20u);
    EXPECT_EQ(host[4095], ~20u);
    EXPECT_EQ(zrStreamDestroy(s), zrSuccess);
}

TEST_F(QvSimRuntimeTest, PeerAccessFollowsTheMatrix) {
    // Read as row = device and column = peer: row 1, column 0 is 1, so device 1 reaches device 0
    // but not the reverse.
    ASSERT_EQ(Describe(QvSimHost(2, 16, "", R"("peer_access": [[0, 0], [1, 0]])")), zrSuccess);
    int flag = -1;
    ASSERT_EQ(zrDeviceCanAccessPeer(&flag, 0, 1), zrSuccess);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(zrDeviceCanAccessPeer(&flag, 1, 0), zrSuccess);
    EXPECT_EQ(flag, 1);
    // Device 2 does not exist on this two-device host.
    EXPECT_EQ(zrDeviceCanAccessPeer(&flag, 0, 2), zrErrorInvalidDevice);
    // A device is not its own peer, whatever the matrix says.
    ASSERT_EQ(Describe(QvSimHost(2, 16, "", R"("peer_access": [[1, 1], [1, 1]])")), zrSuccess);
    for (int d : {0, 1}) {
        ASSERT_EQ(zrDeviceCanAccessPeer(&flag, d, d), zrSuccess);
        EXPECT_EQ(flag, 0) << d;
        ASSERT_EQ(zrDeviceCanAccessPeer(&flag, d, 1 - d), zrSuccess);
        EXPECT_EQ(flag, 1) << d;
    }
    // The one-way matrix is described again for the launches that follow.
    ASSERT_EQ(Describe(QvSimHost(2, 16, "", R"("peer_access": [[0, 0], [1, 0]])")), zrSuccess);

    ZRmodule m;
    ZRfunction fill;
    ASSERT_EQ(zrModuleLoadData(&m, QvValidationSuite_bc), zrSuccess);
    ASSERT_EQ(zrModuleGetFunction(&fill, m, "fill_pattern"), zrSuccess);
    void* onOne;
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    ASSERT_EQ(zrMalloc(&onOne, 4096), zrSuccess);
    ASSERT_EQ(zrSetDevice(0), zrSuccess);
    // A launch on device 0 that names device 1's memory fails at the launch call, not at a later
    // synchronisation.
    EXPECT_EQ(Fill(fill, onOne, 5, 1024, nullptr), zrErrorPeerAccessNotEnabled);
    EXPECT_EQ(zrGetLastError(), zrErrorPeerAccessNotEnabled);
    void* onZero;
    ASSERT_EQ(zrMalloc(&onZero, 4096), zrSuccess);
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    EXPECT_EQ(Fill(fill, onZero, 5, 1024, nullptr), zrSuccess);  // 1 reaches 0
    EXPECT_EQ(zrDeviceSynchronize(), zrSuccess);
    EXPECT_EQ(zrModuleUnload(m), zrSuccess);
}

TEST_F(QvSimRuntimeTest, TheNthCallFailsWithTheGivenError) {
    ASSERT_EQ(Describe(QvSimHost(1, 16, "",
                                 R"("fail": [{"function": "zrMalloc", "nth": 2, "error": 2},
                                             {"function": "zrMemcpy", "nth": 1, "error": 51, "async": true}])")),
              zrSuccess);
    void* p;
    EXPECT_EQ(zrMalloc(&p, 4096), zrSuccess);
    // The second zrMalloc call fails, with error 2 returned as zrErrorMemoryAllocation and also
    // stored as the last error.
    EXPECT_EQ(zrMalloc(&p, 4096), zrErrorMemoryAllocation);
    EXPECT_EQ(zrGetLastError(), zrErrorMemoryAllocation);
    // Only the nth call fails; the third succeeds.
    EXPECT_EQ(zrMalloc(&p, 4096), zrSuccess);
    char host[16] = {};
    EXPECT_EQ(zrMemcpy(p, host, 16, zrMemcpyHostToDevice), zrSuccess);  // asynchronous failure
    // The queued memcpy failure surfaces as zrErrorLaunchFailure at the synchronisation, and only
    // once.
    EXPECT_EQ(zrDeviceSynchronize(), zrErrorLaunchFailure);
    EXPECT_EQ(zrDeviceSynchronize(), zrSuccess);
}

TEST_F(QvSimRuntimeTest, ASlowLinkLimitsTheCopyRate) {
    // 100 MB/s from the host to device 0: 4 MB take at least 40 ms.
    ASSERT_EQ(Describe(QvSimHost(1, 16, "", R"("links": [{"from": "host", "to": 0, "mbps": 100}])")), zrSuccess);
    void* d;
    // 4,000,000 bytes at 100 × 10^6 bytes per second is exactly 0.04 s.
    ASSERT_EQ(zrMalloc(&d, 4000000), zrSuccess);
    std::vector<char> host(4000000);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(zrMemcpy(d, host.data(), host.size(), zrMemcpyHostToDevice), zrSuccess);
    // Only a lower bound is checked; the copy may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 40ms);
}

TEST_F(QvSimRuntimeTest, ASlowLinkLimitsAKernelOnPeerMemory) {
    // 100 MB/s from device 0 to device 1: a kernel on 0 writing 4 MB of 1's memory
    // is charged the peer buffer's size.
    ASSERT_EQ(Describe(QvSimHost(2, 16, "", R"("links": [{"from": 0, "to": 1, "mbps": 100}])")), zrSuccess);
    ZRmodule m;
    ZRfunction copy;
    ASSERT_EQ(zrModuleLoadData(&m, QvValidationSuite_bc), zrSuccess);
    ASSERT_EQ(zrModuleGetFunction(&copy, m, "bwt_kernel_copy"), zrSuccess);
    // One million 4-byte words are 4,000,000 bytes, 40 ms at 100 MB/s.
    const uint64_t words = 1000000;
    void *src, *dst;
    ASSERT_EQ(zrMalloc(&src, words * 4), zrSuccess);
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    ASSERT_EQ(zrMalloc(&dst, words * 4), zrSuccess);
    ASSERT_EQ(zrSetDevice(0), zrSuccess);
    uint64_t n = words;
    // bwt_kernel_copy takes the source, the destination and the word count, in that order.
    void* args[] = {&src, &dst, &n};
    zrEvent_t start, stop;
    ASSERT_EQ(zrEventCreate(&start), zrSuccess);
    ASSERT_EQ(zrEventCreate(&stop), zrSuccess);
    ASSERT_EQ(zrEventRecord(start, nullptr), zrSuccess);
    // ceil(1000000 / 256) = 3907 blocks, 1,000,192 threads, enough for every word.
    ASSERT_EQ(zrModuleLaunchKernel(copy, unsigned((words + 255) / 256), 1, 1, 256, 1, 1, 0, nullptr, args, nullptr),
              zrSuccess);
    // start and stop sit on either side of the kernel on the default stream, so their difference
    // covers the kernel's charged time.
    ASSERT_EQ(zrEventRecord(stop, nullptr), zrSuccess);
    ASSERT_EQ(zrEventSynchronize(stop), zrSuccess);
    float ms = 0;
    ASSERT_EQ(zrEventElapsedTime(&ms, start, stop), zrSuccess);
    EXPECT_GE(ms, 40.0f);
    EXPECT_EQ(zrEventDestroy(start), zrSuccess);
    EXPECT_EQ(zrEventDestroy(stop), zrSuccess);
    EXPECT_EQ(zrModuleUnload(m), zrSuccess);
}

}  // namespace
