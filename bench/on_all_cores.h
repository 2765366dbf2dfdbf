#pragma once
// The plain host work a stand-in is measured against, spread over the cores
// the way the stand-in's worker pool spreads its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace qvbench {

inline double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs fn(begin, end) over [0, count) on one thread per core, in pieces of
// piece items taken in turn, so that a thread that other work on the machine
// holds back does not hold back the whole pass; returns the seconds from the
// moment every thread is running (as the stand-in's pool threads always are)
// until the last piece is done.
template <class Fn>
double OnAllCores(size_t count, size_t piece, Fn fn) {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    std::atomic<unsigned> running{1};
    std::atomic<bool> go{false};
    auto worker = [&] {
        for (size_t begin; (begin = next.fetch_add(piece)) < count;) fn(begin, std::min(count, begin + piece));
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; ++i) {
        threads.emplace_back([&] {
            ++running;
            while (!go) std::this_thread::yield();
            worker();
        });
    }
    while (running < n) std::this_thread::yield();
    auto t0 = std::chrono::steady_clock::now();
    go = true;
    worker();
    for (auto& t : threads) t.join();
    return Seconds(t0);
}

}  // namespace qvbench
