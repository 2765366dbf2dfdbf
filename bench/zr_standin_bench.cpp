// Stand-in copy bandwidth as a ratio of plain multi-threaded memcpy, and
// stand-in DGEMM/SGEMM rate as a ratio of OpenBLAS called directly, measured
// in one run. Targets: copies at least 0.8, GEMM at least 0.9.
//
//   cmake --preset release -B build/runtime-rel && cmake --build build/runtime-rel --target zr_standin_bench
//   build/runtime-rel/bench/zr_standin_bench
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "validation/zr/zr_blas.h"
#include "validation/zr/zr_runtime.h"

namespace {

constexpr size_t c_copyBytes = 256ull << 20;
constexpr int c_gemmN = 2048;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "zr_standin_bench: %s failed\n", what);
        std::exit(1);
    }
}

// One simulated die with room for the buffers below.
void DescribeHost() {
    static std::string path = "/tmp/qv-zr-bench-" + std::to_string(getpid()) + ".json";
    std::ofstream(path) << R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 2048}}]})";
    setenv("QV_SIM_DESCRIPTION", path.c_str(), 1);
    Check(zrSetDevice(0) == zrSuccess, "zrSetDevice");
    std::remove(path.c_str());
}

// One thread per core takes 2 MiB pieces in turn until the copy is done.
void ParallelMemcpy(char* dst, const char* src, size_t bytes) {
    constexpr size_t piece = 2ull << 20;
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t off; (off = next.fetch_add(piece)) < bytes;) {
            std::memcpy(dst + off, src + off, std::min(piece, bytes - off));
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; ++i) threads.emplace_back(worker);
    worker();
    for (auto& t : threads) t.join();
}

void BM_MemcpyThreads(benchmark::State& state) {
    std::vector<char> a(c_copyBytes, 1), b(c_copyBytes, 2);
    ParallelMemcpy(b.data(), a.data(), c_copyBytes);
    for (auto _ : state) ParallelMemcpy(b.data(), a.data(), c_copyBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_copyBytes));
}

void BM_StandInCopy(benchmark::State& state, bool hostToDevice) {
    void *src = nullptr, *dst = nullptr;
    if (hostToDevice) {
        Check(zrMallocHost(&src, c_copyBytes, 0) == zrSuccess, "zrMallocHost");
    } else {
        Check(zrMalloc(&src, c_copyBytes) == zrSuccess, "zrMalloc");
    }
    Check(zrMalloc(&dst, c_copyBytes) == zrSuccess, "zrMalloc");
    std::memset(src, 1, c_copyBytes);
    const zrMemcpyKind kind = hostToDevice ? zrMemcpyHostToDevice : zrMemcpyDeviceToDevice;
    Check(zrMemcpy(dst, src, c_copyBytes, kind) == zrSuccess, "zrMemcpy");  // backs the pages
    for (auto _ : state) zrMemcpy(dst, src, c_copyBytes, kind);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_copyBytes));
    zrFree(dst);
    hostToDevice ? zrFreeHost(src) : zrFree(src);
}

template <class T>
void Gemm(const T* a, const T* b, T* c) {
    if constexpr (sizeof(T) == 8) {
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, c_gemmN, c_gemmN, c_gemmN, 1.0, a, c_gemmN, b, c_gemmN,
                    0.0, c, c_gemmN);
    } else {
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, c_gemmN, c_gemmN, c_gemmN, 1.0f, a, c_gemmN, b,
                    c_gemmN, 0.0f, c, c_gemmN);
    }
}

template <class T>
void BM_OpenBlasGemm(benchmark::State& state) {
    const size_t n = size_t(c_gemmN) * c_gemmN;
    std::vector<T> a(n, T(0.5)), b(n, T(0.25)), c(n);
    Gemm(a.data(), b.data(), c.data());
    for (auto _ : state) Gemm(a.data(), b.data(), c.data());
    state.counters["FLOPS"] = benchmark::Counter(2.0 * c_gemmN * c_gemmN * c_gemmN * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

template <class T>
void StandInGemm(zrblasHandle_t h, const T* a, const T* b, T* c) {
    const T one = 1, zero = 0;
    if constexpr (sizeof(T) == 8) {
        zrblasDgemm(h, ZRBLAS_OP_N, ZRBLAS_OP_N, c_gemmN, c_gemmN, c_gemmN, &one, a, c_gemmN, b, c_gemmN, &zero, c,
                    c_gemmN);
    } else {
        zrblasSgemm(h, ZRBLAS_OP_N, ZRBLAS_OP_N, c_gemmN, c_gemmN, c_gemmN, &one, a, c_gemmN, b, c_gemmN, &zero, c,
                    c_gemmN);
    }
    zrDeviceSynchronize();
}

template <class T>
void BM_StandInGemm(benchmark::State& state) {
    const size_t bytes = size_t(c_gemmN) * c_gemmN * sizeof(T);
    void *a, *b, *c;
    Check(zrMalloc(&a, bytes) == zrSuccess && zrMalloc(&b, bytes) == zrSuccess && zrMalloc(&c, bytes) == zrSuccess,
          "zrMalloc");
    std::vector<T> fill(size_t(c_gemmN) * c_gemmN, T(0.5));
    zrMemcpy(a, fill.data(), bytes, zrMemcpyHostToDevice);
    zrMemcpy(b, fill.data(), bytes, zrMemcpyHostToDevice);
    zrblasHandle_t h;
    Check(zrblasCreate(&h) == ZRBLAS_STATUS_SUCCESS, "zrblasCreate");
    auto *ta = static_cast<T*>(a), *tb = static_cast<T*>(b), *tc = static_cast<T*>(c);
    StandInGemm(h, ta, tb, tc);
    for (auto _ : state) StandInGemm(h, ta, tb, tc);
    state.counters["FLOPS"] = benchmark::Counter(2.0 * c_gemmN * c_gemmN * c_gemmN * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
    zrblasDestroy(h);
    zrFree(a);
    zrFree(b);
    zrFree(c);
}

// Each is measured five times, the repetitions of all of them interleaved in
// random order; the ratios use the best repetition of each, so that other work
// on the machine (builds, tests) decides them as little as possible.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define QV_BENCH(b)                                                                                        \
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics( \
        "best", Best)
QV_BENCH(BENCHMARK(BM_MemcpyThreads));
QV_BENCH(BENCHMARK_CAPTURE(BM_StandInCopy, HostToDevice, true));
QV_BENCH(BENCHMARK_CAPTURE(BM_StandInCopy, DeviceToDevice, false));
QV_BENCH(BENCHMARK(BM_OpenBlasGemm<double>)->Name("BM_OpenBlasDgemm"));
QV_BENCH(BENCHMARK(BM_StandInGemm<double>)->Name("BM_StandInDgemm"));
QV_BENCH(BENCHMARK(BM_OpenBlasGemm<float>)->Name("BM_OpenBlasSgemm"));
QV_BENCH(BENCHMARK(BM_StandInGemm<float>)->Name("BM_StandInSgemm"));

// Keeps each benchmark's best time per iteration for the ratios printed at the end.
class QvRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "best") {
                m_time[r.run_name.function_name] = r.GetAdjustedRealTime();  // all in ms
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // How fast the stand-in is relative to the reference: reference time / stand-in time.
    double Ratio(const std::string& standIn, const std::string& reference) const {
        auto s = m_time.find(standIn), r = m_time.find(reference);
        if (s == m_time.end() || r == m_time.end() || s->second <= 0) return 0;
        return r->second / s->second;
    }

private:
    std::map<std::string, double> m_time;
};

}  // namespace

int main(int argc, char** argv) {
    DescribeHost();
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    QvRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Line {
        const char* what;
        const char* standIn;
        const char* reference;
        double target;
    } lines[] = {
        {"copy host-to-device / multi-threaded memcpy", "BM_StandInCopy/HostToDevice", "BM_MemcpyThreads", 0.8},
        {"copy device-to-device / multi-threaded memcpy", "BM_StandInCopy/DeviceToDevice", "BM_MemcpyThreads", 0.8},
        {"DGEMM / OpenBLAS", "BM_StandInDgemm", "BM_OpenBlasDgemm", 0.9},
        {"SGEMM / OpenBLAS", "BM_StandInSgemm", "BM_OpenBlasSgemm", 0.9},
    };
    std::printf("\nstand-in ratios (this run):\n");
    for (const auto& l : lines) {
        double r = reporter.Ratio(l.standIn, l.reference);
        std::printf("  %-48s %5.2f  (target %.1f: %s)\n", l.what, r, l.target, r >= l.target ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
