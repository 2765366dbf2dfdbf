#include "validation/pcie_atomic.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "validation/kernels/kernel_images.h"
#include "validation/zr_util.h"
#include "zr/zr_runtime.h"

namespace qvval {

namespace {

constexpr int c_n = 1024;  // GPU threads, and operations per CPU thread
constexpr unsigned c_grid = 4;
constexpr unsigned c_block = 256;
constexpr unsigned c_maxCpuThreads = 16;
constexpr auto c_addPoll = std::chrono::milliseconds(100);
// CPU threads that wait for the kernel to touch the word give up after this
// long, or as soon as the kernel is known to be over.
constexpr auto c_waitLimit = std::chrono::seconds(10);

using QvClock = std::chrono::steady_clock;
using u64 = unsigned long long;

unsigned CpuThreads() { return std::min(std::thread::hardware_concurrency(), c_maxCpuThreads); }

template <class T>
const char* KernelName(const char* base32, const char* base64) {
    return sizeof(T) == 4 ? base32 : base64;
}

// Memory of the shared word: 0 pinned host memory, 1 managed memory, other device memory.
template <class T>
bool MemoryInit(T** p, size_t count, unsigned kind) {
    void* v = nullptr;
    _zrError_t e = kind == 0   ? zrMallocHost(&v, count * sizeof(T), 0)
                   : kind == 1 ? zrMallocManaged(&v, count * sizeof(T), 1)
                               : zrMalloc(&v, count * sizeof(T));
    *p = static_cast<T*>(v);
    return e == zrSuccess;
}

template <class T>
void MemoryRelease(T* p, unsigned kind) {
    if (p) kind == 0 ? zrFreeHost(p) : zrFree(p);
}

// Managed result array of n elements, all -1 (nobody wrote them).
template <class T>
T* ResultArray() {
    T* p = nullptr;
    if (!MemoryInit(&p, c_n, 1)) return nullptr;
    std::fill(p, p + c_n, T(-1));
    return p;
}

// The module, unloaded on the way out; Unload reports a failure once.
struct QvAtomicModule {
    ZRmodule module = nullptr;
    ~QvAtomicModule() {
        if (module) zrModuleUnload(module);
    }
    bool Load() { return zrModuleLoadData(&module, QvPcieAtomicTest_bc) == zrSuccess; }
    ZRfunction Get(const char* name) {
        ZRfunction f = nullptr;
        return zrModuleGetFunction(&f, module, name) == zrSuccess ? f : nullptr;
    }
    bool Unload() {
        bool ok = zrModuleUnload(module) == zrSuccess;
        module = nullptr;
        return ok;
    }
};

// Loads the module and finds the kernel of a test; null after logging.
ZRfunction LoadKernel(QvAtomicModule& m, const char* test, const char* name, const char* what) {
    if (!m.Load()) {
        spdlog::error("{} zrModuleLoadData failed", test);
        return nullptr;
    }
    ZRfunction f = m.Get(name);
    if (!f) spdlog::error("{} zrModuleGetFunction {} failed", test, what);
    return f;
}

// What the CPU threads of one test share while they wait for the kernel.
struct QvRace {
    std::atomic<bool> kernelOver{false};
    std::atomic<bool> started{false};  // a CPU thread has seen the kernel's work
};

// Waits until the word is non-zero; false when the kernel is over without
// having touched it (no CPU thread saw its work: a 0 seen after a CPU thread
// started may be that thread's own store), or after the waiting limit.
template <class T>
bool AwaitWord(T* word, QvRace& race, QvClock::duration poll) {
    const auto deadline = QvClock::now() + c_waitLimit;
    for (;;) {
        const bool over = race.kernelOver.load();  // before the word: the kernel's work is then visible
        if (std::atomic_ref<T>(*word).load(std::memory_order_seq_cst) != 0) break;
        if ((over && !race.started.load()) || QvClock::now() > deadline) return false;
        if (poll.count()) std::this_thread::sleep_for(poll);
    }
    race.started = true;
    return true;
}

// Runs kernel on the current device with the standard geometry and waits.
template <class... A>
void RunKernel(ZRfunction f, A&... args) {
    QvLaunch(f, c_grid, c_block, nullptr, args...);
    zrDeviceSynchronize();
    zrGetLastError();  // the verification tells whether it ran
}

// Runs `threads` CPU threads of body beside the kernel, lets those still
// waiting give up once the kernel is over, and joins them all.
template <class... A>
void RaceKernel(unsigned threads, const std::function<void(QvRace&, unsigned)>& body, ZRfunction f, A&... args) {
    QvRace race;
    std::vector<std::thread> running;
    for (unsigned j = 0; j < threads; ++j) running.emplace_back([&race, &body, j] { body(race, j); });
    RunKernel(f, args...);
    race.kernelOver = true;
    for (auto& t : running) t.join();
}

bool Select(int index) {
    if (_zrError_t e = zrSetDevice(index)) {
        spdlog::error("zrSetDevice {} failed: {}", index, int(e));
        return false;
    }
    return true;
}

template <class T>
size_t Zeros(const T* p, size_t n) {
    return size_t(std::count(p, p + n, T(0)));
}

template <class T>
int PcieAtomicAddTest(int index, unsigned kind) {
    if (!Select(index)) return 1;
    T* word = nullptr;
    QvScopeExit release([&] { MemoryRelease(word, kind); });
    if (!MemoryInit(&word, c_n, kind)) return 1;
    *word = 0;
    const unsigned t = CpuThreads();
    spdlog::debug("PcieAtomicAddTest, CPU excute core num: {}", t);
    QvAtomicModule m;
    ZRfunction add = LoadKernel(m, "PcieAtomicAddTest", KernelName<T>("gpu_atomic_add", "gpu_atomic_add_uint64"),
                                "atomicAdd");
    if (!add) return 1;
    int n = c_n;
    RaceKernel(t, [word](QvRace& race, unsigned) {
        if (!AwaitWord(word, race, c_addPoll)) return;
        for (int i = 0; i < c_n; ++i) std::atomic_ref<T>(*word).fetch_add(T(1), std::memory_order_seq_cst);
    }, add, word, n);
    int result = 0;
    const T expected = T(c_n) * T(t + 1);
    if (*word != expected) {
        spdlog::warn("ADD verification failed, expected {}, get {}", expected, *word);
        result = 1;
    }
    if (!m.Unload()) {
        spdlog::error("PcieAtomicAddTest zrModuleUnload failed");
        result = 1;
    }
    return result;
}

// The shared word (of the test's memory kind), the kernel's result array and
// one result array per CPU thread; all released on the way out.
template <class T>
struct QvRaceMemory {
    unsigned kind;
    T* word = nullptr;
    T* results = nullptr;
    std::vector<std::vector<T>> arrays;
    explicit QvRaceMemory(unsigned k) : kind(k), arrays(CpuThreads(), std::vector<T>(c_n, T(-1))) {}
    ~QvRaceMemory() {
        MemoryRelease(word, kind);
        MemoryRelease(results, 1);
    }
    bool Init() {
        if (!MemoryInit(&word, 1, kind) || !(results = ResultArray<T>())) return false;
        *word = 0;
        return true;
    }
};

template <class T>
int PcieAtomicCasTest(int index, unsigned kind) {
    if (!Select(index)) return 1;
    QvRaceMemory<T> mem(kind);
    if (!mem.Init()) return 1;
    T* word = mem.word;
    T* results = mem.results;
    if (kind != 0) {
        std::vector<std::thread> threads;
        for (auto& a : mem.arrays) {
            threads.emplace_back([word, &a] {
                for (int i = 0; i < c_n; ++i) {
                    T expected = 0;
                    bool won = std::atomic_ref<T>(*word).compare_exchange_strong(expected, T(1),
                                                                                std::memory_order_seq_cst);
                    a[size_t(i)] = won ? T(0) : T(-1);
                }
            });
        }
        for (auto& th : threads) th.join();
    } else {
        QvAtomicModule m;
        ZRfunction cas = LoadKernel(m, "PcieAtomicCasTest", KernelName<T>("gpu_atomic_cas", "gpu_atomic_cas_uint64"),
                                    "atomicCas");
        if (!cas) return 1;
        int n = c_n;
        RunKernel(cas, word, results, n);
    }
    size_t successes = Zeros(results, c_n);
    for (const auto& a : mem.arrays) successes += Zeros(a.data(), a.size());
    if (*word != 1) {
        spdlog::warn("CAS verification failed, shared_val is {}, expeceted 1", *word);
        return 1;
    }
    if (successes != 1) {
        spdlog::warn("CAS verification failed, success_count is {}, expeceted 1", successes);
        return 1;
    }
    return 0;
}

template <class T>
int VerifySwapResults(const T* kernelResults, const std::vector<std::vector<T>>& arrays, int n) {
    std::set<T> distinct;
    auto take = [&](const T* p) {
        for (int i = 0; i < n; ++i) {
            if (p[i] == T(-1)) return false;
            distinct.insert(p[i]);
        }
        return true;
    };
    bool written = take(kernelResults);
    for (const auto& a : arrays) written = written && take(a.data());
    if (!written) {
        spdlog::warn("SWAP verification failed, element not be writed");
        return 1;
    }
    if (distinct.size() != size_t(n)) {
        spdlog::warn("SWAP verification failed, num_size is {}, expeceted {}", distinct.size(), n);
        return 1;
    }
    return 0;
}

template <class T>
int PcieAtomicSwapTest(int index, unsigned kind) {
    if (!Select(index)) return 1;
    QvRaceMemory<T> mem(kind);
    if (!mem.Init()) return 1;
    T* word = mem.word;
    T* results = mem.results;
    QvAtomicModule m;
    ZRfunction swap = LoadKernel(m, "PcieAtomicSwapTest", KernelName<T>("gpu_atomic_swap", "gpu_atomic_swap_uint64"),
                                 "atomicSwap");
    if (!swap) return 1;
    int n = c_n;
    RaceKernel(unsigned(mem.arrays.size()), [word, &mem](QvRace& race, unsigned j) {
        // Spins without sleeping, to race the kernel as early as possible.
        if (!AwaitWord(word, race, QvClock::duration::zero())) return;
        for (int i = 0; i < c_n; ++i) {
            mem.arrays[j][size_t(i)] = std::atomic_ref<T>(*word).exchange(T(i), std::memory_order_seq_cst);
        }
    }, swap, word, results, n);
    return VerifySwapResults(results, mem.arrays, c_n);
}

// Loads the module on index, runs one kernel there and unloads it.
int LaunchKernel(int index, const char* name, void** arguments) {
    if (!Select(index)) return 1;
    QvAtomicModule m;
    if (!m.Load()) {
        spdlog::error("LaunchKernel zrModuleLoadData failed, zelu id: {}, kernel: {}", index, name);
        return 1;
    }
    ZRfunction f = m.Get(name);
    if (!f) {
        spdlog::error("LaunchKernel zrModuleGetFunction atomicAdd failed, zelu id: {}, kernel {}", index, name);
        return 1;
    }
    zrModuleLaunchKernel(f, c_grid, 1, 1, c_block, 1, 1, 0, nullptr, arguments, nullptr);
    zrDeviceSynchronize();
    zrGetLastError();
    if (!m.Unload()) {
        spdlog::error("PcieAtomicAddTest zrModuleUnload failed");
        return 1;
    }
    return 0;
}

// A cleared word of T in dst's memory, released on the way out.
template <class T>
struct QvPeerWord {
    T* word = nullptr;
    ~QvPeerWord() {
        if (word) zrFree(word);
    }
    bool Init(int dst) {
        if (!Select(dst)) return false;
        return zrMalloc(reinterpret_cast<void**>(&word), sizeof(T)) == zrSuccess && zrMemset(word, 0, sizeof(T)) == zrSuccess;
    }
    // The word's value through a copy to the host; false when the copy fails.
    bool Read(T* value) const { return zrMemcpy(value, word, sizeof(T), zrMemcpyDeviceToHost) == zrSuccess; }
};

template <class T>
int D2dPcieAtomicAddTest(int src, int dst) {
    QvPeerWord<T> w;
    if (!w.Init(dst)) return 1;
    int n = c_n;
    void* args[] = {&w.word, &n};
    const char* name = KernelName<T>("gpu_atomic_add", "gpu_atomic_add_uint64");
    int a = LaunchKernel(src, name, args);
    int b = LaunchKernel(dst, name, args);
    T value = 0;
    if (!w.Read(&value)) {
        spdlog::error("D2dPcieAtomicAddTest zrMemcpy failed, zelu id: {}", dst);
        return a + b + 1;
    }
    if (value == T(2 * c_n)) {
        spdlog::info("D2D ADD test pass, src {}, dst {}", src, dst);
        return a + b;
    }
    spdlog::warn("D2dPcieAtomicAddTest result: {}, src {}, dst {}", value, src, dst);
    return a + b + 1;
}

// The two kernels of a device-to-device CAS or SWAP test: the source's on the
// destination's word, then the destination's own; each writes its results.
template <class T>
bool D2dRace(int src, int dst, const char* name, QvPeerWord<T>& w, T** first, T** second) {
    if (!w.Init(dst) || !(*first = ResultArray<T>()) || !(*second = ResultArray<T>())) return false;
    int n = c_n;
    void* a[] = {&w.word, first, &n};
    void* b[] = {&w.word, second, &n};
    LaunchKernel(src, name, a);
    LaunchKernel(dst, name, b);
    return true;
}

template <class T>
int D2dPcieAtomicCasTest(int src, int dst) {
    QvPeerWord<T> w;
    T *first = nullptr, *second = nullptr;
    QvScopeExit release([&] {
        MemoryRelease(first, 1);
        MemoryRelease(second, 1);
    });
    if (!D2dRace(src, dst, KernelName<T>("gpu_atomic_cas", "gpu_atomic_cas_uint64"), w, &first, &second)) return 1;
    T value = 0;
    if (!w.Read(&value)) {
        spdlog::error("D2dPcieAtomicCasTest zrMemcpy failed, zelu id: {}", dst);
    } else if (value == 1) {
        spdlog::info("D2D CAS test pass, src {}, dst {}", src, dst);
    } else {
        spdlog::error("D2dPcieAtomicCasTest shared value: {}", value);
    }
    return Zeros(first, c_n) + Zeros(second, c_n) == 1 ? 0 : 1;
}

template <class T>
int VerifyD2dSwapResults(const T* first, const T* second, int n) {
    std::set<T> distinct;
    for (int i = 0; i < n; ++i) {
        if (first[i] == T(-1) || second[i] == T(-1)) return 1;
        distinct.insert(first[i]);
        distinct.insert(second[i]);
    }
    if (distinct.size() != size_t(n)) {
        spdlog::warn("VerifyD2dSwapResults, expeceted {}, got {}", n, distinct.size());
        return 1;
    }
    return 0;
}

template <class T>
int D2dPcieAtomicSwapTest(int src, int dst) {
    QvPeerWord<T> w;
    T *first = nullptr, *second = nullptr;
    QvScopeExit release([&] {
        MemoryRelease(first, 1);
        MemoryRelease(second, 1);
    });
    if (!D2dRace(src, dst, KernelName<T>("gpu_atomic_swap", "gpu_atomic_swap_uint64"), w, &first, &second)) return 1;
    int r = VerifyD2dSwapResults(first, second, c_n);
    if (r == 0) spdlog::info("D2D SWAP test pass, src {}, dst {}", src, dst);
    return r;
}

// Both widths of a test; logs the line of the table for the operation.
int BothWidths(int (*narrow)(int, unsigned), int (*wide)(int, unsigned), int index, unsigned kind, const char* text) {
    int r = narrow(index, kind) + wide(index, kind);
    const std::string line = fmt::format(fmt::runtime(text), index);
    if (r != 0) {
        spdlog::warn("{} failed", line);
    } else {
        spdlog::info("{} success", line);
    }
    return r;
}

// Whether the pair may run device-to-device tests: both must reach the other's memory.
enum class QvPairAccess { Failed, None, Both };

QvPairAccess PairAccess(int r, int s) {
    int there = 0, back = 0;
    if (zrDeviceCanAccessPeer(&there, r, s) != zrSuccess || zrDeviceCanAccessPeer(&back, s, r) != zrSuccess) {
        return QvPairAccess::Failed;
    }
    return there == 1 && back == 1 ? QvPairAccess::Both : QvPairAccess::None;
}

}  // namespace

int QvDiagPcieAtomic::HostPcieAtomicAddTest(int index) {
    return BothWidths(PcieAtomicAddTest<int>, PcieAtomicAddTest<u64>, index, 0, "GPU-to-CPU{} ADD test");
}
int QvDiagPcieAtomic::DevPcieAtomicAddTest(int index) {
    return BothWidths(PcieAtomicAddTest<int>, PcieAtomicAddTest<u64>, index, 1, "CPU-to-GPU{} ADD test");
}
int QvDiagPcieAtomic::HostPcieAtomicCasTest(int index) {
    return BothWidths(PcieAtomicCasTest<int>, PcieAtomicCasTest<u64>, index, 0, "GPU{}-to-CPU CAS test");
}
int QvDiagPcieAtomic::DevPcieAtomicCasTest(int index) {
    return BothWidths(PcieAtomicCasTest<int>, PcieAtomicCasTest<u64>, index, 1, "CPU-to-GPU{} CAS test");
}
int QvDiagPcieAtomic::HostPcieAtomicSwapTest(int index) {
    return BothWidths(PcieAtomicSwapTest<int>, PcieAtomicSwapTest<u64>, index, 0, "GPU{}-to-CPU SWAP test");
}
int QvDiagPcieAtomic::DevPcieAtomicSwapTest(int index) {
    return BothWidths(PcieAtomicSwapTest<int>, PcieAtomicSwapTest<u64>, index, 1, "CPU-to-GPU{} SWAP test");
}

int QvDiagPcieAtomic::D2dPcieAtomicTest(int a, int b) {
    int r = 0;
    for (auto [src, dst] : {std::pair{b, a}, std::pair{a, b}}) {
        r += D2dPcieAtomicAddTest<int>(src, dst) + D2dPcieAtomicAddTest<u64>(src, dst);
    }
    for (auto [src, dst] : {std::pair{b, a}, std::pair{a, b}}) {
        r += D2dPcieAtomicCasTest<int>(src, dst) + D2dPcieAtomicCasTest<u64>(src, dst);
    }
    for (auto [src, dst] : {std::pair{b, a}, std::pair{a, b}}) {
        r += D2dPcieAtomicSwapTest<int>(src, dst) + D2dPcieAtomicSwapTest<u64>(src, dst);
    }
    return r;
}

int QvDiagPcieAtomic::CheckPcieAtomic(const std::set<qvdiag::QvDiagDeviceInfo>& devices) {
    int total = 0;
    for (const auto& d : devices) {
        const int r = d.runtimeIndex;
        if (r < 0) continue;  // devices of the virtualization driver
        int f = HostPcieAtomicAddTest(r) + DevPcieAtomicAddTest(r) + HostPcieAtomicCasTest(r) +
                DevPcieAtomicCasTest(r) + HostPcieAtomicSwapTest(r) + DevPcieAtomicSwapTest(r);
        if (f != 0) spdlog::error("CheckPcieAtomic failed, zelu id {}", r);
        for (const auto& e : devices) {
            const int s = e.runtimeIndex;
            if (s < 0 || r >= s) continue;
            switch (PairAccess(r, s)) {
            case QvPairAccess::Failed:
                spdlog::error("CheckPcieAtomic zrDeviceCanAccessPeer failed, device1: {}, device2: {}", r, s);
                ++f;
                break;
            case QvPairAccess::None:
                // Without peer access a device cannot touch the other's word: nothing to test.
                spdlog::info("CheckPcieAtomic device1: {}, device2: {} without peer access, skipped", r, s);
                break;
            case QvPairAccess::Both:
                if (D2dPcieAtomicTest(r, s) != 0) {
                    spdlog::error("D2dPcieAtomicTest failed, device1: {}, device2: {}", r, s);
                    ++f;
                }
                break;
            }
        }
        total += f;
    }
    return total;
}

}  // namespace qvval
