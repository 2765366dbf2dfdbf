#pragma once
// Shared by the benchmarks that print ratios measured in one run: each
// benchmark is repeated (QV_BENCH_REPEATED), the repetitions of all of them
// interleaved in random order, and the ratios use the best repetition of each,
// so that other work on the machine (builds, tests) decides them as little as
// possible.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qvbench {

inline double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Five repetitions reporting their best; QV_BENCH_REPEATED times them on the
// wall clock, in the given unit.
#define QV_BENCH_REPEATS(b) b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("best", qvbench::Best)
#define QV_BENCH_REPEATED(b, unit) QV_BENCH_REPEATS(b->Unit(unit)->UseRealTime())

// Keeps each benchmark's best time per iteration (in its unit) for the ratios.
class QvRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "best") {
                m_time[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // time(numerator) / time(denominator); 0 when either is missing.
    double Ratio(const std::string& numerator, const std::string& denominator) const {
        auto n = m_time.find(numerator), d = m_time.find(denominator);
        if (n == m_time.end() || d == m_time.end() || d->second <= 0) return 0;
        return n->second / d->second;
    }

private:
    std::map<std::string, double> m_time;
};

// Runs every benchmark, repetitions interleaved, through the reporter.
inline void RunInterleaved(int argc, char** argv, QvRatioReporter& reporter) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace qvbench
