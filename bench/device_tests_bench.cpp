// The device tests on the stand-ins against the plain host work they stand
// for, measured in one run (release build):
// - the memory test's pass rate (the traffic of its passes over their time)
//   as a share of the host's read+write bandwidth over the same region
//   (target at least 0.5);
// - the burn's GEMM rate as a share of OpenBLAS called directly on the same
//   product (target at least 0.9);
// - the copy engines as a share of multi-threaded memcpy (target at least 0.8).
// The machine is shared: the memory-test and copy ratios take the best of five
// runs of each side, the burn's the median product time of three rounds of
// each; the runs of both sides alternate. The references start their threads
// before the clock and hand out 2 MiB pieces in turn, as the stand-in's pool does.
//
//   cmake --preset release && cmake --build --preset release --target device_tests_bench
//   build/release/bench/device_tests_bench [copies] [memory] [burn]
#include <cblas.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "bench/on_all_cores.h"
#include "sim/zrruntime/zrsim.h"
#include "validation/bandwidth.h"
#include "validation/gpu_burn.h"
#include "validation/mem_test.h"
#include "validation/records/diag_target.h"

using QvClock = std::chrono::steady_clock;

// The products the BLAS stand-in computes for the burn, timed as they finish:
// this executable's cblas_dgemm comes first in the symbol lookup of the
// libraries it loads, so the stand-in's calls pass through here.
namespace {
using QvDgemm = void (*)(CBLAS_ORDER, CBLAS_TRANSPOSE, CBLAS_TRANSPOSE, blasint, blasint, blasint, double,
                         const double*, blasint, const double*, blasint, double, double*, blasint);
// OpenBLAS's own: the library the stand-in links, opened by its name.
QvDgemm RealDgemm() {
    static const auto real = reinterpret_cast<QvDgemm>(dlsym(dlopen(QV_OPENBLAS_SONAME, RTLD_LAZY), "cblas_dgemm"));
    return real;
}
std::mutex g_endsMutex;
std::vector<QvClock::time_point> g_ends;  // when each product of the running burn finished
}  // namespace

extern "C" void cblas_dgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, blasint m, blasint n,
                            blasint k, double alpha, const double* a, blasint lda, const double* b, blasint ldb,
                            double beta, double* c, blasint ldc) {
    RealDgemm()(order, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    std::lock_guard<std::mutex> lock(g_endsMutex);
    g_ends.push_back(QvClock::now());
}

namespace {

constexpr uint64_t c_mib = 1ull << 20;
constexpr uint32_t c_copyKib = 256 * 1024;  // 256 MiB per transfer
constexpr uint64_t c_regionMib = 2048;       // the memory test's region

using qvbench::Seconds;

void Describe(const std::string& json) {
    static const std::string path = "/tmp/qv-devtests-bench-" + std::to_string(getpid()) + ".json";
    std::ofstream(path) << json;
    setenv("QV_SIM_DESCRIPTION", path.c_str(), 1);
    if (zrsimReload() != zrSuccess) {
        std::fprintf(stderr, "device_tests_bench: the description was refused\n");
        std::exit(1);
    }
    std::remove(path.c_str());
}

constexpr size_t c_piece = 2 * c_mib;

// One thread per core copies 2 MiB pieces in turn.
double MemcpyMegabytesPerSecond(const std::vector<char>& from, std::vector<char>& to) {
    double seconds = qvbench::OnAllCores(from.size(), c_piece, [&](size_t begin, size_t end) {
        std::memcpy(to.data() + begin, from.data() + begin, end - begin);
    });
    return double(from.size()) / seconds / 1e6;
}

constexpr int c_rounds = 5;

// The best of c_rounds runs of each measure (a rate), the rounds alternating
// between the measures so that other work on the machine weighs on all of them
// alike. A measure that fails once (a negative rate) stays at -1.
std::vector<double> BestOfAlternating(const std::vector<std::function<double()>>& measures) {
    std::vector<double> best(measures.size(), 0.0);
    for (int round = 0; round < c_rounds; ++round) {
        for (size_t i = 0; i < measures.size(); ++i) {
            if (best[i] < 0) continue;
            double rate = measures[i]();
            best[i] = rate < 0 ? -1 : std::max(best[i], rate);
        }
    }
    return best;
}

// One thread per core reads every 32-bit word of 2 MiB pieces in turn and writes
// its complement back, as a memory-test pass does; read and written bytes both count.
double ReadWriteMegabytesPerSecond(std::vector<uint32_t>& words) {
    double seconds = qvbench::OnAllCores(words.size(), c_piece / sizeof(uint32_t), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) words[i] = ~words[i];
    });
    return 2.0 * 4.0 * double(words.size()) / seconds / 1e6;
}

void Report(const char* what, double measured, double reference, double target) {
    double ratio = measured / reference;
    std::printf("%-44s %10.0f / %10.0f = %5.2f (target %.1f)%s\n", what, measured, reference, ratio, target,
                ratio >= target ? "" : "  BELOW TARGET");
}

void Copies() {
    Describe(R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 2048}},
                             {"pci": "0000:04:00.0", "runtime": {"memory_mib": 2048}}]})");
    const uint64_t bytes = uint64_t(c_copyKib) * 1024;
    std::vector<char> from(bytes, 1), to(bytes, 2);
    const char* names[] = {"  host to device", "  device to host", "  host and device both ways (sum)",
                           "  stress copy between devices (sum)", "  kernel copy between devices"};
    auto best = BestOfAlternating({
        [&] { return MemcpyMegabytesPerSecond(from, to); },
        [] { return double(qvval::QvBwtHostToDevice(0, c_copyKib, 4)); },
        [] { return double(qvval::QvBwtDeviceToHost(0, c_copyKib, 4)); },
        [] { return double(qvval::QvBwtHostDeviceBidirection(0, c_copyKib, 4)); },
        [] { return 1000.0 * qvval::QvBwtDeviceBidirection(0, 1, c_copyKib, 3); },
        [] { return double(qvval::QvBwtDeviceToDeviceKernel(0, 1, c_copyKib, 4, 1)); },
    });
    std::printf("copy engines, MB/s, %llu MiB transfers, against multi-threaded memcpy (best of %d):\n",
                static_cast<unsigned long long>(bytes / c_mib), c_rounds);
    for (size_t i = 0; i < std::size(names); ++i) Report(names[i], best[i + 1], best[0], 0.8);
}

void MemoryTest() {
    Describe(R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 4096, "reported_free_mib": 2048}}]})");
    std::vector<uint32_t> words(c_regionMib * c_mib / 4, 7);
    // Test 2 is two moving inversions, each a writing, a read-and-write and a
    // reading pass over the region: 8 region sizes of traffic. A run of the
    // memory test also sets up, allocates the region and frees it, which on
    // this host costs as much as several passes when other work holds the CPU
    // (the pages are given back): the pass rate is taken from the difference
    // between a run of test 2 once and a run of it three times, the best of
    // each.
    int r = 0;
    auto run = [&](std::vector<int> tests) {
        auto t0 = QvClock::now();
        if (int result = qvval::QvRunMemTest(0, 0, 0, tests)) r = result;  // a failed run shows
        return 1.0 / Seconds(t0);  // a rate, so that the best is the quickest
    };
    auto best = BestOfAlternating({
        [&] { return ReadWriteMegabytesPerSecond(words); },
        [&] { return run({2}); },
        [&] { return run({2, 2, 2}); },
    });
    const double added = 1.0 / best[2] - 1.0 / best[1];  // seconds of two more runs of test 2
    const double rate = added > 0 ? 2 * 8.0 * double(c_regionMib * c_mib) / added / 1e6 : 0;
    std::printf("memory test (test 2 on %llu MiB, result %d), MB/s of its passes (%.0f ms for one run, %.0f ms for "
                "three), against host read+write (best of %d):\n",
                static_cast<unsigned long long>(c_regionMib), r, 1e3 / best[1], 1e3 / best[2], c_rounds);
    Report("  memory test traffic", rate, best[0], 0.5);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Seconds between consecutive ends: each product's share of the time, with
// whatever passed between it and the one before.
void AddPeriods(const std::vector<QvClock::time_point>& ends, std::vector<double>& periods) {
    for (size_t i = 1; i < ends.size(); ++i) periods.push_back(std::chrono::duration<double>(ends[i] - ends[i - 1]).count());
}

void Burn() {
    // 128 compute units: N = 8192; the products computed are 3% of the work.
    Describe(R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 4096, "compute_units": 128}}],
                 "runtime": {"work_scale": 0.03}})");
    setenv("ZELU_PATH", QV_ZELU_STANDIN_DIR, 1);

    // OpenBLAS on the same product, the same way round.
    // The burn's leading dimensions are the full 8192 rows.
    const int side = int(std::lround(8192 * std::cbrt(0.03)));
    const size_t n = size_t(8192) * side;
    const double flops = 2.0 * side * double(side) * side;
    std::vector<double> a(n, 0.5), b(n, 0.25), c(n);
    auto gemm = [&] {
        RealDgemm()(CblasColMajor, CblasNoTrans, CblasNoTrans, side, side, side, 1.0, a.data(), 8192, b.data(), 8192,
                    0.0, c.data(), 8192);
    };
    // Three rounds of 2 seconds of OpenBLAS products back to back, each followed
    // by a burn of 3 seconds; a product's period runs from the end of the one
    // before, so the first of each run only starts the clock. The medians of
    // both sides decide, so that other work on the machine weighs on both alike.
    std::vector<double> reference, burn;
    for (int round = 0; round < 3; ++round) {
        gemm();
        std::vector<QvClock::time_point> ends{QvClock::now()};
        while (Seconds(ends[0]) < 2) {
            gemm();
            ends.push_back(QvClock::now());
        }
        AddPeriods(ends, reference);
        {
            std::lock_guard<std::mutex> lock(g_endsMutex);
            g_ends.clear();
        }
        qvdiag::QvDiagStressTarget target;
        target.burn_type = qvval::QV_GPU_BURN_DOUBLE;
        // No library initialised: its usage check fails, the work is the same.
        qvval::QvRunGpuStress(0, 0, 0, target, 3);
        std::lock_guard<std::mutex> lock(g_endsMutex);
        AddPeriods(g_ends, burn);
    }
    const double burnMedian = Median(burn), referenceMedian = Median(reference);
    std::printf("GPU burn, GFLOP/s of %dx%dx%d double products (median of %zu against %zu), against OpenBLAS "
                "directly:\n",
                side, side, side, burn.size(), reference.size());
    Report("  burn", burnMedian > 0 ? flops / burnMedian / 1e9 : 0, flops / referenceMedian / 1e9, 0.9);
}

}  // namespace

// With arguments, only the named parts run (copies, memory, burn): for profiling one of them.
int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::off);  // the device tests' own lines are not the report
    auto wanted = [&](const char* part) {
        return argc < 2 || std::any_of(argv + 1, argv + argc, [&](const char* a) { return std::strcmp(a, part) == 0; });
    };
    if (wanted("copies")) Copies();
    if (wanted("memory")) MemoryTest();
    if (wanted("burn")) Burn();
    return 0;
}
