// What a reading costs through the C API, as a ratio of the raw
// open/read/close of the same driver files, both measured in one run on a
// plainly laid-out host (the small simulated host's static layout, numbers in
// place of its moving values; no FUSE). Target: at most 1.2 for each.
//
//   cmake --preset release && cmake --build --preset release --target reading_bench
//   build/release/bench/reading_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "qvsml.h"
#include "sim/host/host_plan.h"
#include "sim/host/layout.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "reading_bench: %s failed\n", what);
        std::exit(1);
    }
}

std::string g_root;    // the laid-out host
std::string g_smiDir;  // device 0's die-0 interface directory on this machine

// Lays the small host out under a temporary directory, puts a number where a
// value moves ("{{hotspot}}"), and discovers it.
void LayOutHost() {
    char dir[] = "/tmp/qv-reading-bench-XXXXXX";
    Check(mkdtemp(dir) != nullptr, "mkdtemp");
    g_root = dir;
    std::string error;
    Check(qvsim::QvSimLayOut(qvsim::QvSimLoadPlan(QV_SMALL_HOST), g_root, &error), "laying the host out");
    const std::regex moving(R"(\{\{[^}]*\}\})");
    for (const auto& entry : fs::recursive_directory_iterator(g_root + "/sys/bus/pci/devices/0000:03:00.0/smi")) {
        if (!entry.is_regular_file()) continue;
        std::stringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        std::ofstream(entry.path(), std::ios::trunc) << std::regex_replace(text.str(), moving, "4321");
    }
    g_smiDir = g_root + "/sys/bus/pci/devices/0000:03:00.0/smi/";
    setenv("QV_HOST_ROOT", g_root.c_str(), 1);
    Check(qvSmlInit() == QV_SML_SUCCESS, "qvSmlInit");
}

// The raw cost: open, read to the end, close.
void RawRead(const std::string& path) {
    char buffer[4096];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "open");
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) benchmark::DoNotOptimize(buffer);
    close(fd);
}

void BM_RawDieTemperature(benchmark::State& state) {
    const std::string path = g_smiDir + "showtemp";
    for (auto _ : state) RawRead(path);
}

void BM_ApiDieTemperature(benchmark::State& state) {
    QvSmlTemperature t{};
    Check(qvSmlGetDieTemperature(0, 0, &t) == QV_SML_SUCCESS && t.hotspot == 4321, "qvSmlGetDieTemperature");
    for (auto _ : state) {
        qvSmlGetDieTemperature(0, 0, &t);
        benchmark::DoNotOptimize(t);
    }
}

void BM_RawBoardPower(benchmark::State& state) {
    const std::string path = g_smiDir + "showboardpowerinfo";
    for (auto _ : state) RawRead(path);
}

void BM_ApiBoardPower(benchmark::State& state) {
    QvSmlBoardWayElectricInfo ways[8]{};
    unsigned count = 8;
    Check(qvSmlGetBoardPowerInfo(0, &count, ways) == QV_SML_SUCCESS && count > 0, "qvSmlGetBoardPowerInfo");
    for (auto _ : state) {
        count = 8;
        qvSmlGetBoardPowerInfo(0, &count, ways);
        benchmark::DoNotOptimize(ways);
    }
}

void BM_RawPcieLink(benchmark::State& state) {
    const std::string speed = g_smiDir + "pcicurrentlinkspeed", width = g_smiDir + "pcicurrentlinkwidth";
    for (auto _ : state) {
        RawRead(speed);
        RawRead(width);
    }
}

void BM_ApiPcieLink(benchmark::State& state) {
    QvSmlPcieInfo link{};
    Check(qvSmlGetPcieInfo(0, &link) == QV_SML_SUCCESS && link.linkWidth > 0, "qvSmlGetPcieInfo");
    for (auto _ : state) {
        qvSmlGetPcieInfo(0, &link);
        benchmark::DoNotOptimize(link);
    }
}

#define QV_BENCH(b) QV_BENCH_REPEATED(b, benchmark::kMicrosecond)
QV_BENCH(BENCHMARK(BM_RawDieTemperature));
QV_BENCH(BENCHMARK(BM_ApiDieTemperature));
QV_BENCH(BENCHMARK(BM_RawBoardPower));
QV_BENCH(BENCHMARK(BM_ApiBoardPower));
QV_BENCH(BENCHMARK(BM_RawPcieLink));
QV_BENCH(BENCHMARK(BM_ApiPcieLink));

}  // namespace

int main(int argc, char** argv) {
    LayOutHost();
    qvbench::QvRatioReporter reporter;
    qvbench::RunInterleaved(argc, argv, reporter);
    struct Line {
        const char* what;
        const char* reading;
        const char* raw;
    } lines[] = {
        {"die temperature / raw read of showtemp", "BM_ApiDieTemperature", "BM_RawDieTemperature"},
        {"board power / raw read of showboardpowerinfo", "BM_ApiBoardPower", "BM_RawBoardPower"},
        {"PCIe link / raw reads of its speed and width", "BM_ApiPcieLink", "BM_RawPcieLink"},
    };
    std::printf("\nreading cost ratios (this run; target at most 1.2):\n");
    for (const auto& l : lines) {
        const double r = reporter.Ratio(l.reading, l.raw);
        std::printf("  %-48s %5.2f  (%s)\n", l.what, r, r > 0 && r <= 1.2 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    fs::remove_all(g_root);
    return 0;
}
