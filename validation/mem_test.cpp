/*
 * Runs a chosen list of numbered memory tests over nearly all free memory of one die. QvRunMemTest
 * selects the device, records its PCI address for address translation, allocates the small error
 * record, then allocates the largest region it can and hands it to RunMemTests. RunMemTests loads
 * the memory-test module and dispatches each index through s_functionMap. Most tests write
 * patterns over the region one chunk per launch, then run checking kernels that fill the error
 * record, which error_checking reads back, logs and clears after each chunk. The record and PCI
 * address are thread_local, so each calling thread keeps its own.
 */
#include "validation/mem_test.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <unordered_map>

#include "validation/kernels/kernel_images.h"
#include "validation/zr_util.h"
#include "zr/zr_runtime.h"

namespace qvval {

namespace {

constexpr uint64_t c_mib = 1ull << 20;
constexpr uint64_t c_chunkMib = 1024;  // one launch covers at most 1 GiB
// Each chunk launch is 1024 blocks of one thread (see WriteChunks); the kernel gets the chunk
// start and the region end.
constexpr unsigned c_chunkGrid = 1024;
// The record keeps c_slots entries per array: 10 uint64 values are 80 bytes, the size
// allocate_small_mem gives each array and error_checking copies back.
constexpr unsigned c_slots = 10;
constexpr unsigned c_test0Rounds = 1000;
constexpr unsigned c_test10Grid = 32768;
constexpr unsigned c_test10Block = 64;
constexpr unsigned c_test10Launches = 10000;
constexpr unsigned c_test9RestSeconds = 60;

// The error record on the device and what a thread's tests need to name the die.
struct QvErrorRecord {
    // Device memory that the checking kernels add their mismatches to; error_checking reads it
    // back and zeroes it.
    uint32_t* count = nullptr;
    uint64_t* addresses = nullptr;
    uint64_t* expected = nullptr;
    uint64_t* current = nullptr;
    uint64_t* secondRead = nullptr;
};
// Set by allocate_small_mem and released and reset by free_small_mem; every launch with an error
// record passes these pointers.
thread_local QvErrorRecord t_record;
// Formatted as domain:bus:device.0 in QvRunMemTest and passed to gpu_va_to_pa when errors are
// logged.
thread_local std::string t_pci;

// The region under test and the loaded module.
struct QvRegion {
    ZRmodule module;
    char* base;
    uint64_t sizeMib;
    unsigned runtimeIndex;
    // One past the last byte: with sizeMib 4, base plus 4 MiB; every chunk launch gets it as the
    // bound.
    char* End() const { return base + sizeMib * c_mib; }
};

// One 32-bit value from a twister seeded by random_device; tests 4 and 8 use it and its complement
// as patterns.
uint32_t FirstDraw() {
    std::random_device device("default");
    std::mt19937 twister(device());
    return uint32_t(twister());
}

// Returns null on failure; callers chain lookups with ?: so nothing is looked up after the first
// failure and the last pointer stays null.
ZRfunction Find(const QvRegion& r, const char* name, const char* owner) {
    ZRfunction f = nullptr;
    if (zrModuleGetFunction(&f, r.module, name) != zrSuccess) {
        spdlog::error("{} get function failure", owner);
        return nullptr;
    }
    return f;
}

// Kernel arguments are passed by value in the order given; a failure is logged with the runtime
// index and kernel name.
template <class... A>
bool Launch(const QvRegion& r, ZRfunction f, const char* name, unsigned grid, unsigned block, A... a) {
    if (_zrError_t e = QvLaunch(f, grid, block, nullptr, a...)) {
        spdlog::error("zeluDeviceId {} could not launch kernel {}: {}", r.runtimeIndex, name, int(e));
        return false;
    }
    return true;
}

// Copies a device value to the host; a failure is logged and reported.
template <class T>
bool ReadBack(T* host, const T* device, size_t bytes) {
    if (_zrError_t e = zrMemcpy(host, device, bytes, zrMemcpyDeviceToHost)) {
        spdlog::error("ZR error: {}", QvZrText(e));
        return false;
    }
    return true;
}

// The errors of the last checking launch, logged; -1 when the record could not
// be read or cleared (the launch may have failed, so nothing was checked).
int64_t error_checking(uint64_t blockMib) {
    uint32_t count = 0;
    uint64_t addresses[c_slots] = {}, expected[c_slots] = {}, current[c_slots] = {}, second[c_slots] = {};
    // ReadBack is called before && each time, so every copy runs and logs even after one failed;
    // read is false if any failed.
    bool read = ReadBack(&count, t_record.count, sizeof count);
    read = ReadBack(addresses, t_record.addresses, sizeof addresses) && read;
    read = ReadBack(expected, t_record.expected, sizeof expected) && read;
    read = ReadBack(current, t_record.current, sizeof current) && read;
    read = ReadBack(second, t_record.secondRead, sizeof second) && read;
    // A failed count read leaves count at 0, so nothing is logged or cleared.
    if (count != 0) {
        spdlog::error("{} errors found in block {}", count, blockMib);
        // Only the first recorded address is translated.
        uint64_t pa = gpu_va_to_pa(t_pci, uint64_t(getpid()), addresses[0]);
        // The record keeps at most c_slots entries, so a count of 25 shows 10.
        unsigned shown = std::min<unsigned>(count, c_slots);
        spdlog::error("the last {} error addresses, mapPa: {:x}, va: {:x}", shown, pa, addresses[0]);
        for (unsigned j = 0; j < shown; ++j) {
            spdlog::error("{}th error, expected value={}, current value={}", j, expected[j], current[j]);
            spdlog::error("second_read={}, expect={}", second[j], expected[j]);
        }
        // Zeroes count and three arrays with the sizes allocate_small_mem gave them, so the next
        // chunk starts from a zero count.
        for (auto [p, bytes] : {std::pair<void*, size_t>{t_record.count, 4}, {t_record.addresses, 80},
                                {t_record.expected, 80}, {t_record.current, 80}}) {
            if (_zrError_t e = zrMemset(p, 0, bytes)) {
                spdlog::error("ZR error: {}", QvZrText(e));
                read = false;
            }
        }
    }
    // A failed clear also makes the result -1.
    return read ? int64_t(count) : -1;
}

// A writing pass: one launch per chunk from firstMib.
template <class... A>
bool WriteChunks(const QvRegion& r, ZRfunction f, const char* name, uint64_t firstMib, A... a) {
    // Offsets are in MiB: with sizeMib 2500 from 0 the launches start at 0, 1024 and 2048, and the
    // last spans only 452 MiB before r.End().
    for (uint64_t off = firstMib; off < r.sizeMib; off += c_chunkMib) {
        if (!Launch(r, f, name, c_chunkGrid, 1, r.base + off * c_mib, r.End(), a...)) return false;
    }
    return true;
}

// A checking pass: each chunk's launch, with the error record as the last
// arguments, then its check. The errors found, or -1.
template <class... A>
int64_t CheckChunks(const QvRegion& r, ZRfunction f, const char* name, uint64_t firstMib, A... a) {
    // error_checking zeroes the count after each chunk, so each c is that chunk's errors alone and
    // the total sums them.
    int64_t errors = 0;
    const QvErrorRecord& e = t_record;
    for (uint64_t off = firstMib; off < r.sizeMib; off += c_chunkMib) {
        if (!Launch(r, f, name, c_chunkGrid, 1, r.base + off * c_mib, r.End(), a..., e.count, e.addresses,
                    e.expected, e.current, e.secondRead)) {
            return -1;
        }
        int64_t c = error_checking(off);
        if (c < 0) return -1;
        errors += c;
    }
    return errors;
}

int Verdict(const QvRegion& r, int test, bool passed) {
    spdlog::info("zeluDeviceId {} RunTest{} {}", r.runtimeIndex, test, passed ? "passed" : "failed");
    return passed ? 0 : -1;
}

// The write pass gets p1, the read-write pass p1 and p2, the read pass p2; the result is the sum
// of both checks' errors, or -1 when any step fails.
int64_t move_inv_test(const QvRegion& r, uint32_t p1, uint32_t p2, unsigned seconds) {
    ZRfunction w = Find(r, "move_inv_write", "move_inv_test"), rw = w ? Find(r, "move_inv_readwrite", "move_inv_test") : nullptr,
               rd = rw ? Find(r, "move_inv_read", "move_inv_test") : nullptr;
    if (!rd) return -1;
    // Sleeps only for a nonzero time; test 9 passes 60, so it rests before each checking pass.
    auto rest = [seconds] {
        if (seconds == 0) return;
        spdlog::info("move_inv_test sleeping for {} seconds", seconds);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    };
    if (!WriteChunks(r, w, "move_inv_write", 0, p1)) return -1;
    rest();
    int64_t a = CheckChunks(r, rw, "move_inv_readwrite", 0, p1, p2);
    if (a < 0) return -1;
    rest();
    int64_t b = CheckChunks(r, rd, "move_inv_read", 0, p2);
    return b < 0 ? -1 : a + b;
}

// All three passes receive the same p1, lb, sval and offset; the result is both checks' errors
// summed, or -1.
int64_t movinv32(const QvRegion& r, uint32_t p1, uint32_t lb, uint32_t sval, int offset) {
    ZRfunction w = Find(r, "movinv32_write", "moveinv32"), rw = w ? Find(r, "movinv32_readwrite", "moveinv32") : nullptr,
               rd = rw ? Find(r, "movinv32_read", "moveinv32") : nullptr;
    if (!rd || !WriteChunks(r, w, "movinv32_write", 0, p1, lb, sval, offset)) return -1;
    int64_t a = CheckChunks(r, rw, "movinv32_readwrite", 0, p1, lb, sval, offset);
    if (a < 0) return -1;
    int64_t b = CheckChunks(r, rd, "movinv32_read", 0, p1, lb, sval, offset);
    return b < 0 ? -1 : a + b;
}

// The write pass gets both patterns, the read pass only offset and p1.
int64_t modtest(const QvRegion& r, unsigned offset, uint32_t p1, uint32_t p2) {
    ZRfunction w = Find(r, "modtest_write", "modtest"), rd = w ? Find(r, "modtest_read", "modtest") : nullptr;
    if (!rd || !WriteChunks(r, w, "modtest_write", 0, offset, p1, p2)) return -1;
    return CheckChunks(r, rd, "modtest_read", 0, offset, p1);
}

// Tests 2, 3 and 9: the moving inversions both ways round.
int MovingInversions(const QvRegion& r, int test, uint32_t p1, uint32_t p2, unsigned seconds) {
    bool passed = true;
    // The call comes before && passed, so the swapped run happens even after the first one failed;
    // a -1 counts as a failure.
    for (auto [a, b] : {std::pair{p1, p2}, std::pair{p2, p1}}) {
        spdlog::info("Test{}: Moving inversions test, with pattern {:08X} and {:08X}", test, a, b);
        passed = move_inv_test(r, a, b, seconds) == 0 && passed;
    }
    return Verdict(r, test, passed);
}

// First a single-thread write and read over the whole region, checked once, then 1000 rounds of
// chunked write and read. A lookup or launch failure returns -1 without a verdict line; a failed
// record read gives a failed verdict.
int RunTest0(const QvRegion& r) {
    ZRfunction gw = Find(r, "test0_global_write", "RunTest0"), gr = gw ? Find(r, "test0_global_read", "RunTest0") : nullptr,
               w = gr ? Find(r, "test0_write", "RunTest0") : nullptr, rd = w ? Find(r, "test0_read", "RunTest0") : nullptr;
    if (!rd) return -1;
    const QvErrorRecord& e = t_record;
    if (!Launch(r, gw, "test0_global_write", 1, 1, r.base, r.End()) ||
        !Launch(r, gr, "test0_global_read", 1, 1, r.base, r.End(), e.count, e.addresses, e.expected, e.current,
                e.secondRead)) {
        return -1;
    }
    int64_t errors = error_checking(0);
    if (errors < 0) return Verdict(r, 0, false);
    for (unsigned round = 0; round < c_test0Rounds; ++round) {
        if (!WriteChunks(r, w, "test0_write", 0)) return -1;
        int64_t c = CheckChunks(r, rd, "test0_read", 0);
        if (c < 0) return -1;
        errors += c;
    }
    return Verdict(r, 0, errors == 0);
}

// The write kernel also receives the error count pointer; only the read pass is checked.
int RunTest1(const QvRegion& r) {
    ZRfunction w = Find(r, "test1_write", "RunTest1"), rd = w ? Find(r, "test1_read", "RunTest1") : nullptr;
    if (!rd || !WriteChunks(r, w, "test1_write", 0, t_record.count)) return -1;
    int64_t errors = CheckChunks(r, rd, "test1_read", 0);
    return errors < 0 ? -1 : Verdict(r, 1, errors == 0);
}

int RunTest2(const QvRegion& r) { return MovingInversions(r, 2, 0x00000000u, 0xFFFFFFFFu, 0); }
int RunTest3(const QvRegion& r) { return MovingInversions(r, 3, 0x80808080u, 0x7F7F7F7Fu, 0); }

// The pattern changes on every run; the two moving-inversion passes use it and its complement.
int RunTest4(const QvRegion& r) {
    uint32_t p = FirstDraw();
    spdlog::info("Test4: Moving inversions test, with pattern {:08X} and {:08X}", p, ~p);
    return Verdict(r, 4, move_inv_test(r, p, ~p, 0) == 0);
}

// Init and move are both writing passes over the whole region before the one checked pass.
int RunTest5(const QvRegion& r) {
    ZRfunction init = Find(r, "test5_init", "RunTest5"), move = init ? Find(r, "test5_move", "RunTest5") : nullptr,
               check = move ? Find(r, "test5_check", "RunTest5") : nullptr;
    if (!check || !WriteChunks(r, init, "test5_init", 0) || !WriteChunks(r, move, "test5_move", 0)) return -1;
    int64_t errors = CheckChunks(r, check, "test5_check", 0);
    return errors < 0 ? -1 : Verdict(r, 5, errors == 0);
}

int RunTest6(const QvRegion& r) {
    bool passed = true;
    // Each of the 32 bit positions runs twice: a single set bit with lb 1 and sval 0, then its
    // complement with lb 0xFFFFFFFE and sval 1. For i 3 the patterns are 00000008 and FFFFFFF7.
    for (int i = 0; i < 32; ++i) {
        uint32_t q = 1u << i;
        spdlog::info("Test6[move inversion 32 bits test]: pattern = {:08X}, offset {}", q, i);
        passed = movinv32(r, q, 1u, 0u, i) == 0 && passed;
        spdlog::info("Test6[move inversion 32 bits test]: pattern = {:08X}, offset {}", q, i);
        passed = movinv32(r, ~q, 0xFFFFFFFEu, 1u, i) == 0 && passed;
    }
    return Verdict(r, 6, passed);
}

int RunTest7(const QvRegion& r) {
    ZRfunction w = Find(r, "test7_write", "RunTest7"), rw = w ? Find(r, "test7_readwrite", "RunTest7") : nullptr,
               rd = rw ? Find(r, "test7_read", "RunTest7") : nullptr;
    if (!rd) return -1;
    std::random_device device("default");
    std::mt19937 twister(device());
    // 262144 random words make 1 MiB, copied to the start of the region; the passes start at
    // firstMib 1 so they leave that reference untouched.
    std::vector<uint32_t> reference(c_mib / 4);
    for (auto& word : reference) word = uint32_t(twister());
    auto* ref = reinterpret_cast<uint32_t*>(r.base);  // the region's first MiB
    if (_zrError_t e = zrMemcpy(ref, reference.data(), c_mib, zrMemcpyHostToDevice)) {
        spdlog::error("ZR error: {}", QvZrText(e));
        return Verdict(r, 7, false);
    }
    if (!WriteChunks(r, w, "test7_write", 1, ref, t_record.count)) return -1;
    int64_t a = CheckChunks(r, rw, "test7_readwrite", 1, ref);
    if (a < 0) return -1;
    int64_t b = CheckChunks(r, rd, "test7_read", 1, ref);
    return b < 0 ? -1 : Verdict(r, 7, a + b == 0);
}

int RunTest8(const QvRegion& r) {
    uint32_t p = FirstDraw();
    spdlog::info("Test8: Mod test, with pattern {:08X} and {:08X}", p, ~p);
    bool passed = true;
    // Offsets 0 to 19, each with p and ~p; every offset runs even after a failure.
    for (unsigned offset = 0; offset < 20; ++offset) passed = modtest(r, offset, p, ~p) == 0 && passed;
    return Verdict(r, 8, passed);
}

int RunTest9(const QvRegion& r) { return MovingInversions(r, 9, 0x00000000u, 0xFFFFFFFFu, c_test9RestSeconds); }

// One write over the whole region, then up to 10000 read-write launches of 32768 blocks of 64
// threads. The error record is read only once at the end, so its count sums all launches.
int RunTest10(const QvRegion& r) {
    ZRfunction w = Find(r, "test10_write", "RunTest10"), rw = w ? Find(r, "test10_readwrite", "RunTest10") : nullptr;
    if (!rw) return -1;
    uint64_t size = r.sizeMib * c_mib;
    std::random_device device("default");
    std::mt19937_64 twister(device());
    const uint64_t p = twister(), q = ~p;
    zrStream_t stream = nullptr;
    zrEvent_t start = nullptr, stop = nullptr;
    QvScopeExit release([&] {
        if (start) zrEventDestroy(start);
        if (stop) zrEventDestroy(stop);
        if (stream) zrStreamDestroy(stream);
    });
    if (_zrError_t e = zrStreamCreate(&stream)) {
        spdlog::error("zrStreamCreate() in test10 failed: {}", int(e));
        return -1;
    }
    if (_zrError_t e = zrEventCreate(&start)) {
        spdlog::error("zrEventCreate(start) in test10 failed: {}", int(e));
        return -1;
    }
    if (_zrError_t e = zrEventCreate(&stop)) {
        spdlog::error("zrEventCreate(stop) in test10 failed: {}", int(e));
        return -1;
    }
    if (_zrError_t e = zrEventRecord(start, stream)) {
        spdlog::error("zrEventRecord() in test10 failed: {}", int(e));
        return -1;
    }
    spdlog::info("Test10: Memory stress test, with pattern {:08X}", p);
    bool launched = Launch(r, w, "test10_write", c_test10Grid, c_test10Block, r.base, size, p);
    const QvErrorRecord& e = t_record;
    uint64_t expected = p, next = q;
    // The loop stops at the first failed launch, and launched then keeps the failure for the
    // verdict.
    for (unsigned i = 0; launched && i < c_test10Launches; ++i) {
        launched = Launch(r, rw, "test10_readwrite", c_test10Grid, c_test10Block, r.base, size, expected, next,
                          e.count, e.addresses, e.expected, e.current, e.secondRead);
        // The patterns swap after each launch: the first read-write gets p and ~p, the second ~p
        // and p.
        expected = ~expected;
        next = ~next;
    }
    if (_zrError_t err = zrEventRecord(stop, stream)) spdlog::error("zrEventRecord() in test10 failed: {}", int(err));
    // A stress whose work failed on the device did not stress the memory.
    bool ran = zrEventSynchronize(stop) == zrSuccess;
    int64_t errors = error_checking(0);
    float ms = 0;
    // The result is not checked; ms stays 0 on failure and the bandwidth is logged as 0.
    zrEventElapsedTime(&ms, start, stop);
    // One write plus 10000 read-writes, each reading and writing, is 20001 passes: 16384 MiB in
    // 100000 ms logs about 3277.
    spdlog::info("zeluDeviceId {} test10: elapsedtime={}, bandwidth={}GB/s", r.runtimeIndex, ms,
                 ms > 0 ? float(r.sizeMib) * 20001.0f / ms : 0.0f);
    return Verdict(r, 10, launched && ran && errors == 0);
}

using QvTestFunction = int (*)(const QvRegion&);
// Test indexes 0 to 10; RunMemTests warns about and skips any other.
const std::unordered_map<int, QvTestFunction> s_functionMap = {
    {0, RunTest0}, {1, RunTest1}, {2, RunTest2}, {3, RunTest3}, {4, RunTest4},  {5, RunTest5},
    {6, RunTest6}, {7, RunTest7}, {8, RunTest8}, {9, RunTest9}, {10, RunTest10},
};

// Indexes run in the given order and a repeated index runs again. failed counts tests with a
// nonzero result; a failed unload returns -1 even when every test passed.
int RunMemTests(char* base, uint64_t sizeMib, unsigned runtimeIndex, const std::vector<int>& indexes) {
    QvRegion r{nullptr, base, sizeMib, runtimeIndex};
    if (zrModuleLoadData(&r.module, QvMemoryTest_bc) != zrSuccess) {
        spdlog::error("RunMemTests load module failed.");
        return -1;
    }
    int failed = 0;
    for (int index : indexes) {
        auto it = s_functionMap.find(index);
        if (it == s_functionMap.end()) {
            spdlog::warn("RunMemTests invalid index {}.", index);
            continue;
        }
        failed += it->second(r) != 0;
    }
    if (zrModuleUnload(r.module) != zrSuccess) {
        spdlog::error("RunMemTests unload module failed.");
        return -1;
    }
    return failed ? -1 : 0;
}

// 0, or -10 when an allocation or memset of the error record fails.
int allocate_small_mem() {
    // Sizes match the record: 4 bytes for the count, 80 for each ten-entry array.
    struct Part {
        void** p;
        size_t bytes;
    } parts[] = {{reinterpret_cast<void**>(&t_record.count), 4},
                 {reinterpret_cast<void**>(&t_record.addresses), 80},
                 {reinterpret_cast<void**>(&t_record.expected), 80},
                 {reinterpret_cast<void**>(&t_record.current), 80},
                 {reinterpret_cast<void**>(&t_record.secondRead), 80}};
    for (const auto& part : parts) {
        // The return of zrMalloc is ignored and zrGetLastError is checked instead; on failure the
        // parts already allocated are left to free_small_mem in the caller's scope guard.
        zrMalloc(part.p, part.bytes);
        _zrError_t e = zrGetLastError();
        if (e == zrSuccess) {
            zrMemset(*part.p, 0, part.bytes);
            e = zrGetLastError();
        }
        if (e != zrSuccess) {
            spdlog::error("ZR error: {}", QvZrText(e));
            return -10;
        }
    }
    return 0;
}

void free_small_mem() {
    for (void* p : {static_cast<void*>(t_record.count), static_cast<void*>(t_record.addresses),
                    static_cast<void*>(t_record.expected), static_cast<void*>(t_record.current),
                    static_cast<void*>(t_record.secondRead)}) {
        if (p) zrFree(p);
    }
    // Null pointers make a later free_small_mem do nothing.
    t_record = {};
}

}  // namespace

int QvRunMemTest(unsigned deviceId, unsigned die, unsigned runtimeIndex, const std::vector<int>& testIndexes) {
    if (_zrError_t e = zrSetDevice(int(runtimeIndex))) {
        spdlog::error("QvRunMemTest::zrSetDevice error: {}, GPU#{}-D{}.", int(e), deviceId, die);
        return -1;
    }
    zrDeviceProp props{};
    if (_zrError_t e = zrGetDeviceProperties(&props, int(runtimeIndex))) {
        spdlog::error("QvRunMemTest::zrGetDeviceProperties error: {}, GPU#{}-D{}.", int(e), deviceId, die);
        return -1;
    }
    // Domain 0, bus 0x3b, device 0 gives 0000:3b:00.0.
    t_pci = fmt::format("{:04x}:{:02x}:{:02x}.0", unsigned(props.pciDomainID), unsigned(props.pciBusID),
                        unsigned(props.pciDeviceID));
    zrGetLastError();  // what earlier work of this thread left must not count below
    t_record = {};
    char* base = nullptr;
    // What the test allocated goes back on every way out; a failed run also resets the die.
    bool failed = true;
    QvScopeExit release([&] {
        if (base) zrFree(base);
        free_small_mem();
        if (failed) zrDeviceReset();
    });
    if (allocate_small_mem() != 0) {
        spdlog::error("QvRunMemTest::allocate_small_mem error, GPU#{}-D{}", deviceId, die);
        return -1;
    }
    size_t freeBytes = 0, totalBytes = 0;
    if (_zrError_t e = zrMemGetInfo(&freeBytes, &totalBytes)) {
        spdlog::error("QvRunMemTest::zrMemGetInfo error: {}, GPU#{}-D{}.", int(e), deviceId, die);
        return -1;
    }
    spdlog::info("QvRunMemTest::zrMemGetInfo GPU#{}-D{}, freeMem: {}, totalMem: {}.", deviceId, die, freeBytes >> 20,
                 totalBytes >> 20);
    // Starts at the free MiB and drops 1024 per failed try: 5000 free tries 5000, 3976, 2952, 1928
    // and 904, then ends at -120.
    int64_t n = int64_t(freeBytes >> 20);
    for (; n > 0; n -= 1024) {
        spdlog::info("Trying to allocate {} MB, GPU#{}-D{}", n, deviceId, die);
        zrMalloc(reinterpret_cast<void**>(&base), uint64_t(n) * c_mib);
        if (zrGetLastError() == zrSuccess) break;
        base = nullptr;
    }
    // n is positive here only if some allocation succeeded.
    if (n <= 0) {
        spdlog::error("QvRunMemTest no device memory to test, GPU#{}-D{}.", deviceId, die);
        return -1;
    }
    int r = RunMemTests(base, uint64_t(n), runtimeIndex, testIndexes);
    // Only a full run that returns 0 clears failed; every earlier return leaves it true, so the
    // guard resets the die.
    failed = r != 0;
    return r;
}

}  // namespace qvval
