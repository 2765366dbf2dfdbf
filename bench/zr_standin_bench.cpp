// Stand-in copy bandwidth as a ratio of plain multi-threaded memcpy, and
// stand-in DGEMM/SGEMM rate as a ratio of OpenBLAS called directly, measured
// in one run. Targets: copies at least 0.8, GEMM at least 0.9.
//
//   cmake --preset release -B build/runtime-rel && cmake --build build/runtime-rel --target zr_standin_bench
//   build/runtime-rel/bench/zr_standin_bench
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "bench/on_all_cores.h"
#include "zr/zr_blas.h"
#include "zr/zr_runtime.h"

namespace {

// Each copy benchmark moves 256 MiB per iteration; the device-to-device case allocates two such
// buffers, which fit in the 2048 MiB die that DescribeHost writes. Each 2048 by 2048 GEMM matrix
// is 32 MiB in double and 16 MiB in float.
constexpr size_t c_copyBytes = 256ull << 20;
constexpr int c_gemmN = 2048;

// Any failed setup step names itself on stderr and ends the process with status 1, so no benchmark
// runs on a runtime that was only partly set up.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "zr_standin_bench: %s failed\n", what);
        std::exit(1);
    }
}

// One simulated die with room for the buffers below.
void DescribeHost() {
    // The process id in the name keeps two runs at once from writing the same file.
    static std::string path = "/tmp/qv-zr-bench-" + std::to_string(getpid()) + ".json";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before zrSetDevice runs.
    std::ofstream(path) << R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 2048}}]})";
    setenv("QV_SIM_DESCRIPTION", path.c_str(), 1);
    Check(zrSetDevice(0) == zrSuccess, "zrSetDevice");
    // The file is removed as soon as zrSetDevice returns, so the description has to be read by
    // that call.
    std::remove(path.c_str());
}

// One thread per core copies 2 MiB pieces in turn; the clock runs from the
// moment every thread is running, as the stand-in's pool threads always are.
void BM_MemcpyThreads(benchmark::State& state) {
    // 2 MiB pieces split the 256 MiB buffer into 128 pieces for the threads to share.
    constexpr size_t piece = 2ull << 20;
    // Filling both buffers writes every page before timing, so page faults do not fall inside the
    // timed copies.
    std::vector<char> a(c_copyBytes, 1), b(c_copyBytes, 2);
    auto copy = [&] {
        // The value OnAllCores returns becomes the iteration's time, because this benchmark is
        // registered with UseManualTime.
        return qvbench::OnAllCores(c_copyBytes, piece, [&](size_t begin, size_t end) {
            std::memcpy(b.data() + begin, a.data() + begin, end - begin);
        });
    };
    // An untimed warm-up copy.
    copy();
    for (auto _ : state) state.SetIterationTime(copy());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_copyBytes));
}

// hostToDevice selects a host allocation from zrMallocHost as the source; otherwise the source is
// device memory, like the destination.
void BM_StandInCopy(benchmark::State& state, bool hostToDevice) {
    void *src = nullptr, *dst = nullptr;
    if (hostToDevice) {
        Check(zrMallocHost(&src, c_copyBytes, 0) == zrSuccess, "zrMallocHost");
    } else {
        Check(zrMalloc(&src, c_copyBytes) == zrSuccess, "zrMalloc");
    }
    Check(zrMalloc(&dst, c_copyBytes) == zrSuccess, "zrMalloc");
    // Writing the source backs all of its pages before anything is timed.
    std::memset(src, 1, c_copyBytes);
    const zrMemcpyKind kind = hostToDevice ? zrMemcpyHostToDevice : zrMemcpyDeviceToDevice;
    Check(zrMemcpy(dst, src, c_copyBytes, kind) == zrSuccess, "zrMemcpy");  // backs the pages
    // Results inside the timed loop are not checked; only the warm-up call at the line above is.
    for (auto _ : state) zrMemcpy(dst, src, c_copyBytes, kind);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_copyBytes));
    zrFree(dst);
    // The source is freed with the call that matches how it was allocated.
    hostToDevice ? zrFreeHost(src) : zrFree(src);
}

// The element size picks DGEMM for 8-byte T and SGEMM otherwise: a column-major, untransposed C =
// A·B, with alpha 1 and beta 0.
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
    // Because beta is 0, C is only written, so it may start as zeros.
    std::vector<T> a(n, T(0.5)), b(n, T(0.25)), c(n);
    Gemm(a.data(), b.data(), c.data());
    for (auto _ : state) Gemm(a.data(), b.data(), c.data());
    // One N×N×N product counts 2·N³ operations, which is 2·2048³ ≈ 1.72e10 per iteration; kIsRate
    // divides the total by the elapsed time.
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
    // Waiting for the device before returning makes each timed iteration include the finished
    // product.
    zrDeviceSynchronize();
}

template <class T>
void BM_StandInGemm(benchmark::State& state) {
    const size_t bytes = size_t(c_gemmN) * c_gemmN * sizeof(T);
    void *a, *b, *c;
    // The && stops at the first failed zrMalloc, and Check then ends the process.
    Check(zrMalloc(&a, bytes) == zrSuccess && zrMalloc(&b, bytes) == zrSuccess && zrMalloc(&c, bytes) == zrSuccess,
          "zrMalloc");
    // One host buffer of 0.5 fills both A and B.
    std::vector<T> fill(size_t(c_gemmN) * c_gemmN, T(0.5));
    zrMemcpy(a, fill.data(), bytes, zrMemcpyHostToDevice);
    zrMemcpy(b, fill.data(), bytes, zrMemcpyHostToDevice);
    zrblasHandle_t h;
    Check(zrblasCreate(&h) == ZRBLAS_STATUS_SUCCESS, "zrblasCreate");
    // The device allocations are handed to zrblas as typed pointers.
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

// Every benchmark below except BM_MemcpyThreads uses millisecond units through QV_BENCH_REPEATED;
// BM_MemcpyThreads sets its unit and manual time itself.
#define QV_BENCH(b) QV_BENCH_REPEATED(b, benchmark::kMillisecond)
QV_BENCH_REPEATS(BENCHMARK(BM_MemcpyThreads)->Unit(benchmark::kMillisecond)->UseManualTime());
// The capture label makes the registered name "BM_StandInCopy/HostToDevice", which is the name
// main's table looks up.
QV_BENCH(BENCHMARK_CAPTURE(BM_StandInCopy, HostToDevice, true));
QV_BENCH(BENCHMARK_CAPTURE(BM_StandInCopy, DeviceToDevice, false));
QV_BENCH(BENCHMARK(BM_OpenBlasGemm<double>)->Name("BM_OpenBlasDgemm"));
QV_BENCH(BENCHMARK(BM_StandInGemm<double>)->Name("BM_StandInDgemm"));
QV_BENCH(BENCHMARK(BM_OpenBlasGemm<float>)->Name("BM_OpenBlasSgemm"));
QV_BENCH(BENCHMARK(BM_StandInGemm<float>)->Name("BM_StandInSgemm"));

}  // namespace

int main(int argc, char** argv) {
    // The simulated device has to be described and selected before any benchmark allocates from
    // it.
    DescribeHost();
    qvbench::QvRatioReporter reporter;
    // The registered benchmarks run with the command-line arguments and report into reporter,
    // whose results the ratios below read.
    qvbench::RunInterleaved(argc, argv, reporter);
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
        // A ratio of 0.85 against a target of 0.8 prints "met", and 0.75 prints "NOT met".
        double r = reporter.Ratio(l.reference, l.standIn);  // how fast the stand-in is
        std::printf("  %-48s %5.2f  (target %.1f: %s)\n", l.what, r, l.target, r >= l.target ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    // The exit status is 0 even when a target is not met; the outcome is only printed.
    return 0;
}
