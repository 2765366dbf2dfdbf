/*
 * Measures transfer bandwidth between host and device, and between two devices, through the zr
 * runtime, and checks that the moved data arrived intact. Each test fills a source buffer with a
 * random word pattern alternating p and ~p, either on the host with FillHostData or on the device
 * with the fill_pattern kernel. It makes one untimed copy, times repeated copies, then verifies
 * the destination with CheckHostData or the check_pattern kernel. Results are decimal MB/s, or a
 * negative value on failure; QvBwtDeviceBidirection returns GB/s and checks no data. Buffers and
 * modules are held by small owners whose destructors free them.
 */
#include "validation/bandwidth.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <random>

#include "validation/kernels/kernel_images.h"
#include "validation/zr_util.h"
#include "zr/zr_runtime.h"

namespace qvval {

// Shared transfer size in KiB, atomic so threads may read and set it concurrently; it starts at
// 1048576 KiB, which is 1 GiB.
std::atomic<uint32_t> g_qvBwtTransferKib{1048576};

namespace {

constexpr uint32_t c_defaultKib = 1048576;  // a size of 0 stands for 1 GiB
// Threads per block for the fill_pattern and check_pattern kernels; c_copyBlock plays the same
// role for bwt_kernel_copy.
constexpr unsigned c_patternBlock = 256;
constexpr unsigned c_copyBlock = 256;

using QvClock = std::chrono::steady_clock;

// Turns a size in KiB into a count, with 0 replaced by 1 GiB: Kib(0) is 1048576 and Kib(4) is 4.
// Callers multiply by 1024 for bytes and divide by 4 for 32-bit words, so words is always a
// multiple of 256.
uint64_t Kib(uint32_t sizeKib) { return sizeKib == 0 ? c_defaultKib : sizeKib; }

double Seconds(QvClock::time_point t0, QvClock::time_point t1) {
    return std::chrono::duration<double>(t1 - t0).count();
}

// bytes x count / seconds in decimal MB/s; a run too short to time reports 0
// rather than dividing by zero.
float MegabytesPerSecond(uint64_t bytes, double count, double seconds) {
    if (!(seconds > 0)) return 0.0f;
    // Example: bytes 1048576, count 100 and 0.5 s give 1.048576 x 100 / 0.5 = 209.7152 MB/s.
    return float(double(bytes) / 1000.0 / 1000.0 * count / seconds);
}

// Runtime memory that is given back on every way out. Device memory is freed
// by zrFree, pinned memory by zrFreeHost.
class QvZrMemory {
public:
    enum Kind { Device, Pinned };
    explicit QvZrMemory(Kind kind) : m_kind(kind) {}
    ~QvZrMemory() { Release(); }
    QvZrMemory(const QvZrMemory&) = delete;
    QvZrMemory& operator=(const QvZrMemory&) = delete;

    _zrError_t Allocate(uint64_t bytes) {
        return m_kind == Device ? zrMalloc(&m_p, bytes) : zrMallocHost(&m_p, bytes, 0);
    }
    void Release() {
        // The kind picks the matching free call, and nulling the pointer makes a second Release,
        // including the destructor's, do nothing.
        if (m_p) m_kind == Device ? zrFree(m_p) : zrFreeHost(m_p);
        m_p = nullptr;
    }
    uint32_t* Words() const { return static_cast<uint32_t*>(m_p); }

private:
    Kind m_kind;
    void* m_p = nullptr;
};

// The suite module, unloaded on the way out unless the caller unloaded it.
struct QvSuiteModule {
    ZRmodule module = nullptr;
    ~QvSuiteModule() {
        if (module) zrModuleUnload(module);
    }
    _zrError_t Load() { return zrModuleLoadData(&module, QvValidationSuite_bc); }
    // Clearing module keeps the destructor from unloading it a second time.
    _zrError_t Unload() {
        _zrError_t e = zrModuleUnload(module);
        module = nullptr;
        return e;
    }
};

// Allocates each of the buffers with bytes; false after logging when one fails.
bool AllocateAll(const char* engine, int index, uint64_t bytes, std::initializer_list<QvZrMemory*> buffers) {
    // Stops at the first failure; buffers already allocated are freed by their own destructors
    // when the caller returns.
    for (QvZrMemory* b : buffers) {
        if (_zrError_t e = b->Allocate(bytes)) {
            spdlog::error("{} allocation of {} bytes on {} failed: {}", engine, bytes, index, QvZrText(e));
            return false;
        }
    }
    return true;
}

_zrError_t LaunchCopy(ZRfunction copy, uint32_t* src, uint32_t* dst, uint64_t kib) {
    // A KiB holds 256 words, and the copy is launched with kib blocks of c_copyBlock, one thread
    // per word: kib 4 gives n 1024 and 4 blocks.
    uint64_t n = kib * 256;
    return QvLaunch(copy, unsigned(kib), c_copyBlock, nullptr, src, dst, n);
}

// The host-readable count that a data check fills.
struct QvCount {
    // Pinned host memory, so the count copied back from the device can be read directly through
    // Get.
    QvZrMemory memory{QvZrMemory::Pinned};
    bool Allocate() { return memory.Allocate(sizeof(uint32_t)) == zrSuccess; }
    uint32_t* Get() const { return memory.Words(); }
};

}  // namespace

uint32_t GeneratePattern() {
    // A fresh generator is seeded from the random device on each call and its first draw becomes
    // the pattern, so each buffer of a test gets its own value.
    std::random_device device("default");
    std::mt19937 twister(device());
    return uint32_t(twister());
}

void FillHostData(uint32_t* buffer, uint64_t words, uint32_t p) {
    // Writes p at even indices and ~p at odd ones. With an odd count the last word would stay
    // unwritten, but the sizes derived by the tests are always even.
    for (uint64_t i = 0; i + 1 < words; i += 2) {
        buffer[i] = p;
        buffer[i + 1] = ~p;
    }
}

uint64_t CheckHostData(const uint32_t* buffer, uint64_t words, uint32_t p) {
    uint64_t bad = 0;
    // Counts each word that differs from its expected value: p at even indices, ~p at odd ones.
    for (uint64_t i = 0; i < words; ++i) bad += buffer[i] != ((i & 1) ? ~p : p);
    return bad;
}

int FillDeviceData(int index, uint32_t* buffer, uint64_t words, uint32_t p) {
    // Loaded on each call and unloaded by the destructor on every early return.
    QvSuiteModule m;
    if (m.Load() != zrSuccess) {
        spdlog::error("FillDeviceData zrModuleLoadData for {} failed", index);
        return -1;
    }
    ZRfunction fill = nullptr;
    if (zrModuleGetFunction(&fill, m.module, "fill_pattern") != zrSuccess) {
        spdlog::error("FillDeviceData zrModuleGetFunction fill_pattern for {} failed", index);
        return -1;
    }
    uint64_t n = words;
    // One thread per word, rounded up to whole blocks: 1000 words give 4 blocks of 256.
    if (_zrError_t e = QvLaunch(fill, unsigned((n + c_patternBlock - 1) / c_patternBlock), c_patternBlock, nullptr,
                                buffer, p, n)) {
        spdlog::error("Device {} could not launch kernel fill_pattern: {}", index, int(e));
        return -1;
    }
    // A fill that failed while running leaves the buffer without its pattern.
    if (_zrError_t e = zrDeviceSynchronize()) {
        spdlog::error("Device {} fill_pattern failed: {}", index, QvZrText(e));
        return -1;
    }
    if (m.Unload() != zrSuccess) spdlog::error("FillDeviceData zrModuleUnload failed");
    return 0;
}

int CheckDeviceData(int index, uint32_t* buffer, uint64_t words, uint32_t p, uint32_t* count) {
    QvSuiteModule m;
    if (m.Load() != zrSuccess) {
        spdlog::error("CheckDeviceData zrModuleLoadData for {} failed", index);
        return -1;
    }
    ZRfunction check = nullptr;
    if (zrModuleGetFunction(&check, m.module, "check_pattern") != zrSuccess) {
        spdlog::error("CheckDeviceData zrModuleGetFunction check_pattern for {} failed", index);
        return -1;
    }
    QvZrMemory counter(QvZrMemory::Device), pattern(QvZrMemory::Device);
    // The count starts at 0 in device memory, and the pattern is passed by pointer; the chain
    // stops at the first call that returns nonzero.
    if (counter.Allocate(sizeof(uint32_t)) || pattern.Allocate(sizeof(uint32_t)) ||
        zrMemset(counter.Words(), 0, sizeof(uint32_t)) ||
        zrMemcpy(pattern.Words(), &p, sizeof p, zrMemcpyHostToDevice)) {
        spdlog::error("CheckDeviceData counter for {} failed", index);
        return -1;
    }
    uint64_t n = words;
    uint32_t* counterWords = counter.Words();
    uint32_t* patternWords = pattern.Words();
    if (_zrError_t e = QvLaunch(check, unsigned((n + c_patternBlock - 1) / c_patternBlock), c_patternBlock, nullptr,
                                buffer, n, counterWords, patternWords)) {
        spdlog::error("Device {} could not launch kernel check_pattern: {}", index, int(e));
        return -1;
    }
    // A check that failed while running, or whose count cannot be read, checked nothing.
    if (_zrError_t e = zrDeviceSynchronize()) {
        spdlog::error("Device {} check_pattern failed: {}", index, QvZrText(e));
        return -1;
    }
    // The count lands in the caller's word, which is meaningful only after a 0 return.
    if (_zrError_t e = zrMemcpy(count, counterWords, sizeof(uint32_t), zrMemcpyDeviceToHost)) {
        spdlog::error("Device {} check_pattern count unreadable: {}", index, QvZrText(e));
        return -1;
    }
    if (m.Unload() != zrSuccess) spdlog::error("CheckDeviceData zrModuleUnload failed");
    return 0;
}

float QvBwtHostToDevice(int index, uint32_t sizeKib, uint32_t iterations) {
    spdlog::info("QvBwtHostToDevice zeluDeviceId:{}, dataSize:{}KB, iteration:{}", index, sizeKib, iterations);
    if (_zrError_t e = zrSetDevice(index)) {
        spdlog::error("QvBwtHostToDevice zrSetDevice failed: {}", int(e));
        return -1;
    }
    // Example: sizeKib 0 gives 1073741824 bytes and 268435456 words.
    const uint64_t bytes = Kib(sizeKib) * 1024, words = bytes / 4;
    QvZrMemory host(QvZrMemory::Pinned), device(QvZrMemory::Device);
    QvCount count;
    if (!AllocateAll("QvBwtHostToDevice", index, bytes, {&host, &device}) || !count.Allocate()) return -1;
    uint32_t p = GeneratePattern();
    FillHostData(host.Words(), words, p);
    // An untimed copy first; only the loop below is timed.
    zrMemcpy(device.Words(), host.Words(), bytes, zrMemcpyHostToDevice);
    auto t0 = QvClock::now();
    for (uint32_t i = 0; i < iterations; ++i) zrMemcpy(device.Words(), host.Words(), bytes, zrMemcpyHostToDevice);
    // The device is synchronized before the clock stops, so the measured time covers every copy.
    zrDeviceSynchronize();
    auto t1 = QvClock::now();
    // The device copy is checked before the buffers are released; count stays allocated because it
    // is read below.
    int checked = CheckDeviceData(index, device.Words(), words, p, count.Get());
    host.Release();
    device.Release();
    // Bandwidth is computed and logged even when the data check then fails the test.
    float bw = MegabytesPerSecond(bytes, iterations, Seconds(t0, t1));
    spdlog::info("QvBwtHostToDevice runtime:{}, bandwidth:{}", Seconds(t0, t1), bw);
    if (checked == -1) return -1;
    if (*count.Get() != 0) {
        spdlog::error("QvBwtHostToDevice CheckDeviceData failed, error count:{}", *count.Get());
        return -1;
    }
    return bw;
}

float QvBwtDeviceToHost(int index, uint32_t sizeKib, uint32_t iterations) {
    spdlog::info("QvBwtDeviceToHost zeluDeviceId:{}, dataSize:{}KB, iteration:{}", index, sizeKib, iterations);
    if (_zrError_t e = zrSetDevice(index)) {
        spdlog::error("QvBwtDeviceToHost zrSetDevice failed: {}", int(e));
        return -1;
    }
    const uint64_t bytes = Kib(sizeKib) * 1024, words = bytes / 4;
    QvZrMemory host(QvZrMemory::Pinned), device(QvZrMemory::Device);
    if (!AllocateAll("QvBwtDeviceToHost", index, bytes, {&host, &device})) return -1;
    uint32_t p = GeneratePattern();
    // The pattern is written on the device, so the data the host later checks has crossed from
    // device to host.
    if (int r = FillDeviceData(index, device.Words(), words, p)) {
        spdlog::error("QvBwtDeviceToHost FillDeviceData failed: {}", r);
        return -1;
    }
    zrMemcpy(host.Words(), device.Words(), bytes, zrMemcpyDeviceToHost);
    auto t0 = QvClock::now();
    for (uint32_t i = 0; i < iterations; ++i) zrMemcpy(host.Words(), device.Words(), bytes, zrMemcpyDeviceToHost);
    zrDeviceSynchronize();
    auto t1 = QvClock::now();
    // Only the device buffer is released here; the host buffer is still needed for CheckHostData.
    device.Release();
    float bw = MegabytesPerSecond(bytes, iterations, Seconds(t0, t1));
    spdlog::info("QvBwtDeviceToHost runtime:{}, bandwidth:{}", Seconds(t0, t1), bw);
    if (uint64_t bad = CheckHostData(host.Words(), words, p)) {
        spdlog::error("QvBwtDeviceToHost CheckHostData failed, error count:{}", bad);
        return -1;
    }
    return bw;
}

float QvBwtHostDeviceBidirection(int index, uint32_t sizeKib, uint32_t iterations) {
    spdlog::info("QvBwtHostDeviceBidirection zeluDeviceId:{}, dataSize:{}KB, iteration:{}", index, sizeKib,
                 iterations);
    if (_zrError_t e = zrSetDevice(index)) {
        spdlog::error("QvBwtHostDeviceBidirection zrSetDevice failed: {}", int(e));
        return -1;
    }
    const uint64_t bytes = Kib(sizeKib) * 1024, words = bytes / 4;
    QvZrMemory h1(QvZrMemory::Pinned), h2(QvZrMemory::Pinned), d1(QvZrMemory::Device), d2(QvZrMemory::Device);
    QvCount count;
    if (!AllocateAll("QvBwtHostDeviceBidirection", index, bytes, {&h1, &h2, &d1, &d2}) || !count.Allocate()) {
        return -1;
    }
    uint32_t p1 = GeneratePattern();
    FillHostData(h1.Words(), words, p1);
    uint32_t p2 = GeneratePattern();
    if (int r = FillDeviceData(index, d1.Words(), words, p2)) {
        spdlog::error("QvBwtHostDeviceBidirection FillDeviceData failed: {}", r);
        return -1;
    }
    zrStream_t s1 = nullptr, s2 = nullptr;
    QvScopeExit streams([&] {
        if (s1) zrStreamDestroy(s1);
        if (s2) zrStreamDestroy(s2);
    });
    if (zrStreamCreate(&s1) || zrStreamCreate(&s2)) {
        spdlog::error("QvBwtHostDeviceBidirection zrStreamCreate failed");
        return -1;
    }
    // One round moves bytes in each direction at once: h1 to d2 on s1, and d1 to h2 on s2.
    auto round = [&] {
        zrMemcpyAsync(d2.Words(), h1.Words(), bytes, zrMemcpyHostToDevice, s1);
        zrMemcpyAsync(h2.Words(), d1.Words(), bytes, zrMemcpyDeviceToHost, s2);
    };
    round();
    // The untimed round must be over before the clock starts.
    zrStreamSynchronize(s1);
    zrStreamSynchronize(s2);
    auto t0 = QvClock::now();
    for (uint32_t i = 0; i < iterations; ++i) round();
    zrStreamSynchronize(s1);
    zrStreamSynchronize(s2);
    auto t1 = QvClock::now();
    // d2 must hold the host pattern p1 and h2 the device pattern p2; h2 is kept for the host check
    // below.
    int checked = CheckDeviceData(index, d2.Words(), words, p1, count.Get());
    h1.Release();
    d1.Release();
    d2.Release();
    // Both directions count: 1 GiB with 10 iterations in 2 s gives 1073.741824 x 20 / 2 =
    // 10737.41824 MB/s.
    float bw = MegabytesPerSecond(bytes, 2.0 * iterations, Seconds(t0, t1));
    spdlog::info("QvBwtHostDeviceBidirection runtime:{}, bandwidth:{}", Seconds(t0, t1), bw);
    if (checked == -1) return -1;
    if (*count.Get() != 0) {
        spdlog::error("QvBwtHostDeviceBidirection CheckDeviceData failed, error count:{}", *count.Get());
        return -1;
    }
    if (uint64_t bad = CheckHostData(h2.Words(), words, p2)) {
        spdlog::error("QvBwtHostDeviceBidirection CheckHostData failed, error count:{}", bad);
        return -1;
    }
    return bw;
}

namespace {

// Times iterations launches of copy on the current device between two events
// recorded on the default stream; returns the milliseconds, or -1.
float TimeLaunches(const std::function<void()>& launches) {
    // start and stop are recorded on the default stream of the current device around the launches,
    // and both are waited for before the elapsed milliseconds are read; any failing call gives -1.
    zrEvent_t start = nullptr, stop = nullptr;
    QvScopeExit events([&] {
        if (start) zrEventDestroy(start);
        if (stop) zrEventDestroy(stop);
    });
    if (zrEventCreate(&start) || zrEventCreate(&stop) || zrEventRecord(start, nullptr)) return -1;
    launches();
    float ms = -1;
    if (zrEventRecord(stop, nullptr) || zrEventSynchronize(start) || zrEventSynchronize(stop) ||
        zrEventElapsedTime(&ms, start, stop)) {
        return -1;
    }
    return ms;
}

}  // namespace

float QvBwtDeviceToDeviceKernel(int src, int dst, uint32_t sizeKib, uint32_t iterations, int mode) {
    spdlog::info("QvBwtDeviceToDeviceKernel zeluDeviceIdSrc:{}, zeluDeviceIdDst:{}, dataSize:{}KB, iteration:{}, mode:{}",
                 src, dst, sizeKib, iterations, mode);
    const uint64_t kib = Kib(sizeKib), bytes = kib * 1024, words = bytes / 4;
    QvZrMemory bd(QvZrMemory::Device), bs(QvZrMemory::Device);
    if (_zrError_t e = zrSetDevice(dst)) {
        spdlog::error("QvBwtDeviceToDeviceKernel zrSetDevice {} failed: {}", dst, int(e));
        return -1;
    }
    if (!AllocateAll("QvBwtDeviceToDeviceKernel", dst, bytes, {&bd})) return -1;
    if (_zrError_t e = zrSetDevice(src)) {
        spdlog::error("QvBwtDeviceToDeviceKernel zrSetDevice {} failed: {}", src, int(e));
        // -2 marks that the source could not be selected after the destination buffer was already
        // allocated.
        return -2;
    }
    if (!AllocateAll("QvBwtDeviceToDeviceKernel", src, bytes, {&bs})) return -1;
    // Mode 1: the source copies its buffer into the destination's; mode 0 the other way.
    const int executing = mode != 0 ? src : dst, checked = mode != 0 ? dst : src;
    uint32_t* own = mode != 0 ? bs.Words() : bd.Words();
    uint32_t* peer = mode != 0 ? bd.Words() : bs.Words();
    uint32_t p = GeneratePattern();
    if (_zrError_t e = zrSetDevice(executing)) {
        spdlog::error("zrSetDevice {} failed: {}", executing, int(e));
        return -1;
    }
    if (int r = FillDeviceData(executing, own, words, p)) {
        spdlog::error("QvBwtDeviceToDeviceKernel FillDeviceData failed: {}", r);
        return -1;
    }
    QvSuiteModule m;
    if (m.Load() != zrSuccess) {
        spdlog::error("QvBwtDeviceToDeviceKernel zrModuleLoadData failed");
        return -1;
    }
    ZRfunction copy = nullptr;
    if (zrModuleGetFunction(&copy, m.module, "bwt_kernel_copy") != zrSuccess) {
        spdlog::error("QvBwtDeviceToDeviceKernel zrModuleGetFunction bwt_kernel_copy failed");
        return -1;
    }
    // One untimed launch, waited for, before the timed ones.
    LaunchCopy(copy, own, peer, kib);
    zrDeviceSynchronize();
    float ms = TimeLaunches([&] {
        for (uint32_t i = 0; i < iterations; ++i) LaunchCopy(copy, own, peer, kib);
        zrDeviceSynchronize();
    });
    // TimeLaunches returns milliseconds, hence the division; if it returned -1, result below
    // becomes -1 whatever bw is.
    float bw = MegabytesPerSecond(bytes, iterations, ms / 1000.0);
    spdlog::info("QvBwtDeviceToDeviceKernel runtime:{}, bandwidth:{}", ms, bw);
    if (m.Unload() != zrSuccess) spdlog::error("QvBwtDeviceToDeviceKernel zrModuleUnload failed");
    float result = ms < 0 ? -1 : bw;
    // The count is allocated only after timing, and the check runs on the device that owns peer.
    QvCount count;
    if (!count.Allocate()) return -1;
    if (_zrError_t e = zrSetDevice(checked)) {
        spdlog::error("zrSetDevice {} failed: {}", checked, int(e));
        return -1;
    }
    if (CheckDeviceData(checked, peer, words, p, count.Get()) != 0) {
        result = -1;
    } else if (*count.Get() != 0) {
        spdlog::error("QvBwtDeviceToDeviceKernel CheckDeviceData failed, error count:{}", *count.Get());
        result = -1;
    }
    return result;
}

float QvBwtDeviceBidirectionKernel(int first, int second, uint32_t sizeKib, uint32_t iterations, int mode) {
    spdlog::info("QvBwtDeviceBidirectionKernel zeluDeviceId1:{}, zeluDeviceId2:{}, dataSize:{}KB, iteration:{}, mode:{}",
                 first, second, sizeKib, iterations, mode);
    const uint64_t kib = Kib(sizeKib), bytes = kib * 1024, words = bytes / 4;
    auto select = [](int index, const char* text, float failure) {
        if (_zrError_t e = zrSetDevice(index)) {
            spdlog::error(fmt::runtime(text), index, int(e));
            return failure;
        }
        return 0.0f;
    };
    constexpr const char* c_selectFailed = "QvBwtDeviceBidirectionKernel zrSetDevice {} failed: {}";
    QvZrMemory a1(QvZrMemory::Device), a2(QvZrMemory::Device), b1(QvZrMemory::Device), b2(QvZrMemory::Device);
    // select returns either the failure value or 0, so a nonzero float is returned as is: -1 when
    // first cannot be selected, -2 for second.
    if (float f = select(first, c_selectFailed, -1)) return f;
    if (!AllocateAll("QvBwtDeviceBidirectionKernel", first, bytes, {&a1, &a2})) return -1;
    uint32_t p1 = GeneratePattern();
    if (int r = FillDeviceData(first, a1.Words(), words, p1)) {
        spdlog::error("QvBwtDeviceBidirectionKernel FillDeviceData failed: {}", r);
        return -1;
    }
    if (float f = select(second, c_selectFailed, -2)) return f;
    if (!AllocateAll("QvBwtDeviceBidirectionKernel", second, bytes, {&b1, &b2})) return -1;
    uint32_t p2 = GeneratePattern();
    if (int r = FillDeviceData(second, b1.Words(), words, p2)) {
        spdlog::error("QvBwtDeviceBidirectionKernel FillDeviceData failed: {}", r);
        return -1;
    }
    // Each device runs the copy out of its own first buffer into the other's second.
    QvSuiteModule m1, m2;
    ZRfunction copy1 = nullptr, copy2 = nullptr;
    auto load = [](int index, QvSuiteModule& m, ZRfunction* f) {
        if (m.Load() != zrSuccess) {
            spdlog::error("QvBwtDeviceBidirectionKernel zrModuleLoadData for {} failed", index);
            return false;
        }
        if (zrModuleGetFunction(f, m.module, "bwt_kernel_copy") != zrSuccess) {
            spdlog::error("QvBwtDeviceBidirectionKernel zrModuleGetFunction bwt_kernel_copy for {} failed", index);
            return false;
        }
        return true;
    };
    // Each module is loaded, and its function fetched, while the device that launches from it is
    // current. The second device goes first, for the copy from b1 into a2, then the first device,
    // for a1 into b2.
    if (!load(second, m2, &copy2)) return -1;
    LaunchCopy(copy2, b1.Words(), a2.Words(), kib);
    if (select(first, "zrSetDevice {} failed: {}", -1)) return -1;
    if (!load(first, m1, &copy1)) return -1;
    LaunchCopy(copy1, a1.Words(), b2.Words(), kib);
    // Waits on the first device only, since it is current here.
    zrDeviceSynchronize();
    bool selected = true;
    // The events are recorded on the first device, which is current on entry and, when both
    // switches succeed, on exit. The launches of both devices fall between them, and selected
    // records whether the switches succeeded.
    float ms = TimeLaunches([&] {
        for (uint32_t i = 0; i < iterations; ++i) LaunchCopy(copy1, a1.Words(), b2.Words(), kib);
        selected = select(second, "zrSetDevice {} failed: {}", -1) == 0;
        if (!selected) return;
        for (uint32_t i = 0; i < iterations; ++i) LaunchCopy(copy2, b1.Words(), a2.Words(), kib);
        zrDeviceSynchronize();
        selected = select(first, "zrSetDevice {} failed: {}", -1) == 0;
        zrDeviceSynchronize();
    });
    if (m1.Unload() != zrSuccess) spdlog::error("QvBwtDeviceBidirectionKernel zrModuleUnload1 failed");
    if (m2.Unload() != zrSuccess) spdlog::error("QvBwtDeviceBidirectionKernel zrModuleUnload2 failed");
    if (!selected) return -1;
    // Both copies count: bytes 1048576 with 50 iterations in 100 ms give 1.048576 x 100 / 0.1 =
    // 1048.576 MB/s.
    float bw = MegabytesPerSecond(bytes, 2.0 * iterations, ms / 1000.0);
    spdlog::info("QvBwtDeviceBidirectionKernel runtime:{}, bandwidth:{}", ms, bw);
    float result = ms < 0 ? -1 : bw;
    auto check = [&](int index, QvZrMemory& buffer, uint32_t p) {
        QvCount count;
        if (!count.Allocate() || CheckDeviceData(index, buffer.Words(), words, p, count.Get()) != 0) return false;
        if (*count.Get() == 0) return true;
        spdlog::error("QvBwtDeviceBidirectionKernel CheckDeviceData failed, device:{}, error count:{}", index,
                      *count.Get());
        return false;
    };
    // a2 on the first device must hold p2 from b1, and b2 on the second must hold p1 from a1. The
    // first device's buffers are freed while that device is still current.
    if (!check(first, a2, p2)) result = -1;
    a1.Release();
    a2.Release();
    if (select(second, "zrSetDevice {} failed: {}", -1)) return -1;
    if (!check(second, b2, p1)) result = -1;
    return result;
}

float QvBwtDeviceBidirection(int a, int b, uint32_t sizeKib, uint32_t seconds) {
    const uint64_t bytes = Kib(sizeKib) * 1024;
    QvZrMemory a1(QvZrMemory::Device), a2(QvZrMemory::Device), b1(QvZrMemory::Device), b2(QvZrMemory::Device);
    zrStream_t sa = nullptr, sb = nullptr;
    // Everything is given back on every way out, each on its own device.
    QvScopeExit release([&] {
        if (zrSetDevice(a) == zrSuccess) {
            a1.Release();
            a2.Release();
            if (sa) zrStreamDestroy(sa);
        }
        if (zrSetDevice(b) == zrSuccess) {
            b1.Release();
            b2.Release();
            if (sb) zrStreamDestroy(sb);
        }
    });
    // Each device's buffers and stream are made while that device is current; any nonzero result
    // returns -1, and the release guard gives back whatever was made.
    if (zrSetDevice(a) || a1.Allocate(bytes) || a2.Allocate(bytes) || zrStreamCreateWithPriority(&sa, 1, -1)) return -1;
    if (zrSetDevice(b) || b1.Allocate(bytes) || b2.Allocate(bytes) || zrStreamCreateWithPriority(&sb, 1, -1)) return -1;
    auto round = [&] {
        // Issues a1 to b2 on sa from a, and b1 to a2 on sb from b, then waits for each stream with
        // its own device current, ending with a current. It yields true on the first error.
        return zrSetDevice(a) || zrMemcpyAsync(b2.Words(), a1.Words(), bytes, zrMemcpyDeviceToDevice, sa) ||
               zrSetDevice(b) || zrMemcpyAsync(a2.Words(), b1.Words(), bytes, zrMemcpyDeviceToDevice, sb) ||
               zrStreamSynchronize(sb) || zrSetDevice(a) || zrStreamSynchronize(sa);
    };
    // The first round is untimed.
    if (round()) return -1;
    uint64_t rounds = 0;
    auto t0 = QvClock::now(), t1 = t0;
    // A do-while, so even seconds 0 times one round. duration_cast truncates, so the loop runs
    // until at least seconds whole seconds have passed: 2.9 s counts as 2.
    do {
        if (round()) return -1;
        t1 = QvClock::now();
        ++rounds;
    } while (std::chrono::duration_cast<std::chrono::seconds>(t1 - t0).count() < int64_t(seconds));
    // Dividing MB/s by 1000 gives GB/s: 1 GiB with 100 rounds in 10 s gives 1073.741824 x 200 / 10
    // / 1000, about 21.47.
    return MegabytesPerSecond(bytes, 2.0 * double(rounds), Seconds(t0, t1)) / 1000.0f;
}

void QvCloseDevice(int index) {
    // The reset runs only when the device can be selected.
    if (zrSetDevice(index) == zrSuccess) zrDeviceReset();
}

}  // namespace qvval
