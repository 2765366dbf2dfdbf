/*
 * Tests for the module base class and the runner that drives modules. They cover how results are
 * kept by severity, sleeps that Stop() can interrupt, the order in which threads start and stop,
 * how results from several modules merge, and how exceptions are reported. FakeModule takes the
 * body of Run() from each test and counts calls to OnStop(). A module built with true runs as a
 * monitor on its own thread until stopped. Runner.Start() waits only for the module built with
 * false. A lone module is driven by Create() then Start(). A runner is driven by AddDiag(),
 * Start(), Stop(), CollectData() and then Results().
 */
#include "tool/run/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using namespace qvdiag;

using Clock = std::chrono::steady_clock;

// A module whose body is given by the test.
class FakeModule : public QvDiagModule {
public:
    // The detach flag goes straight to the base class, and the body becomes what Run() executes.
    FakeModule(bool detach, std::function<int(FakeModule&)> body) : QvDiagModule(detach), m_body(std::move(body)) {}
    // Atomic because the test thread reads the count while a module thread may still be running.
    std::atomic<int> stops{0};

protected:
    // The body gets the module itself, so it can call ShouldStop(), Sleep() and SaveResult() from
    // inside Run().
    int Run() override { return m_body(*this); }
    void OnStop() override { ++stops; }

private:
    std::function<int(FakeModule&)> m_body;
};

// Sleeps in one-second steps until stopped, like the monitors.
int SleepUntilStopped(FakeModule& m) {
    while (!m.ShouldStop()) m.Sleep(1000000);
    return 0;
}

// Converts a duration to floating-point seconds for the timing bounds below.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// For one device and one exception kind, SaveResult keeps the higher level, and a result of equal
// level replaces the earlier one. For example, critical 3 followed by info 0 keeps "crit" with
// value 7.
TEST(QvDiagModuleTest, SaveResultKeepsTheMostSevereAndTheLatestOfEqualLevel) {
    struct Case {
        const char* name;
        std::vector<QvDiagFwResult> saved;
        QvDiagFwResult want;
    };
    const Case cases[] = {
        {"caution then warning", {{1, "c", 1}, {2, "w", 2}}, {2, "w", 2}},
        {"warning then caution", {{2, "w", 2}, {1, "c", 1}}, {2, "w", 2}},
        {"warning twice", {{2, "first", 1}, {2, "second", 2}}, {2, "second", 2}},
        {"critical then info", {{3, "crit", 7}, {0, "info", 0}}, {3, "crit", 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body never runs: the module is neither created nor started, so SaveResult and
        // Results are exercised without any thread.
        FakeModule module(false, [](FakeModule&) { return 0; });
        for (const QvDiagFwResult& r : c.saved) module.SaveResult(3, QV_DIAG_FW_POWER_BRAKE, r);
        QvDiagResultMap results = module.Results();
        // Every case saves under device 3 only, so exactly one device entry exists.
        ASSERT_EQ(results.size(), 1u);
        const QvDiagFwResult& got = results[3][QV_DIAG_FW_POWER_BRAKE];
        EXPECT_EQ(got.level, c.want.level);
        EXPECT_EQ(got.message, c.want.message);
        EXPECT_EQ(got.value, c.want.value);
    }
}

// The 50 ms pause lets the thread enter its one-second Sleep before Stop() is called. Finishing in
// under 0.5 s shows that the sleep was cut short, and OnStop runs exactly once.
TEST(QvDiagModuleTest, StopInterruptsSleep) {
    FakeModule module(true, SleepUntilStopped);
    module.Create();
    module.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    module.Stop();
    while (!module.HasExited()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LT(Seconds(Clock::now() - start), 0.5);
    EXPECT_EQ(module.stops.load(), 1);
}

// Sleep counts microseconds: 120000 waits at least 0.12 s. A negative count returns at once, and
// after Stop() even a 10 s sleep returns at once.
TEST(QvDiagModuleTest, SleepRunsItsTimeAndNegativeReturnsAtOnce) {
    FakeModule module(false, [](FakeModule&) { return 0; });
    auto start = Clock::now();
    module.Sleep(-5);
    EXPECT_LT(Seconds(Clock::now() - start), 0.05);
    start = Clock::now();
    module.Sleep(120000);
    EXPECT_GE(Seconds(Clock::now() - start), 0.12);
    module.Stop();
    start = Clock::now();
    module.Sleep(10000000);  // already stopped: returns at once
    EXPECT_LT(Seconds(Clock::now() - start), 0.05);
}

// A wait longer than the clock can count (the deadline would overflow) still
// waits, until Stop().
TEST(QvDiagModuleTest, HugeSleepWaitsUntilStopped) {
    // The largest long long in microseconds cannot be added to the clock. It must still block
    // rather than return early.
    FakeModule module(true, [](FakeModule& m) {
        m.Sleep(std::numeric_limits<long long>::max());
        return 0;
    });
    module.Create();
    module.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Still running after 100 ms shows the overflow did not turn the wait into an immediate
    // return.
    EXPECT_FALSE(module.HasExited());
    module.Stop();
    auto start = Clock::now();
    // The poll gives up after 5 s, so a module that never exits fails the check below instead of
    // hanging the test.
    while (!module.HasExited() && Seconds(Clock::now() - start) < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(module.HasExited());
}

// The joined module's body waits up to 200 × 5 ms for monitor A to start. This shows the monitors
// run alongside it rather than after it.
TEST(QvDiagRunnerTest, JoinedModuleRunsWhileMonitorsRunAndAllStopTogether) {
    std::atomic<bool> monitorsRunning{false};
    FakeModule monitorA(true, [&](FakeModule& m) {
        monitorsRunning = true;
        return SleepUntilStopped(m);
    });
    FakeModule monitorB(true, SleepUntilStopped);
    std::atomic<bool> sawMonitors{false};
    FakeModule field(false, [&](FakeModule&) {
        // Every thread is created before the first Start(): the monitors run now.
        for (int i = 0; i < 200 && !monitorsRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawMonitors = monitorsRunning.load();
        return 0;
    });
    QvDiagRunner runner;
    runner.AddDiag(&field);
    runner.AddDiag(&monitorA);
    runner.AddDiag(&monitorB);
    runner.Start();  // returns once the joined module has finished
    EXPECT_TRUE(field.HasExited());
    EXPECT_TRUE(sawMonitors);
    // Runner.Start() has returned, but monitor B is still sleeping until Stop().
    EXPECT_FALSE(monitorB.HasExited());

    auto start = Clock::now();
    runner.Stop();
    EXPECT_TRUE(monitorA.HasExited());
    EXPECT_TRUE(monitorB.HasExited());
    // The field module had already finished, yet Stop() still calls its OnStop exactly once.
    EXPECT_EQ(field.stops.load(), 1);
    EXPECT_EQ(monitorA.stops.load(), 1);
    // Sleeps are interrupted: the wait ends within the 300 ms polls, not after
    // the monitors' one-second sleeps.
    EXPECT_LT(Seconds(Clock::now() - start), 0.9);
}

// Merging across modules: a later module's entry for the same device and kind replaces the earlier
// one, even when info replaces critical. Entries that only one module saved survive.
TEST(QvDiagRunnerTest, LaterModuleWinsAndEntriesAccumulate) {
    FakeModule first(false, [](FakeModule& m) {
        m.SaveResult(0, QV_DIAG_FW_CTF, {QV_DIAG_FW_LEVEL_CRITICAL, "first", 1});
        m.SaveResult(0, QV_DIAG_FW_DIDT, {QV_DIAG_FW_LEVEL_INFO, "only first", 2});
        return 0;
    });
    FakeModule second(false, [](FakeModule& m) {
        m.SaveResult(0, QV_DIAG_FW_CTF, {QV_DIAG_FW_LEVEL_INFO, "second", 3});
        m.SaveResult(2, QV_DIAG_FW_PCC, {QV_DIAG_FW_LEVEL_WARNING, "other device", 4});
        return 0;
    });
    QvDiagRunner runner;
    runner.AddDiag(&first);
    runner.AddDiag(&second);
    runner.Start();
    runner.Stop();
    runner.CollectData();
    const QvDiagResultMap& results = runner.Results();
    // Device 0 comes from both modules and device 2 from the second module only.
    ASSERT_EQ(results.size(), 2u);
    // Among modules the later one wins, whatever the levels.
    EXPECT_EQ(results.at(0).at(QV_DIAG_FW_CTF).message, "second");
    EXPECT_EQ(results.at(0).at(QV_DIAG_FW_CTF).level, QV_DIAG_FW_LEVEL_INFO);
    EXPECT_EQ(results.at(0).at(QV_DIAG_FW_DIDT).message, "only first");
    EXPECT_EQ(results.at(2).at(QV_DIAG_FW_PCC).value, 4u);
    EXPECT_TRUE(runner.ModuleFailures().empty());
}

// CollectData can run while a module is still working, and each collection replaces the entry with
// the module's current one. The phase flag sequences the test: phase 1 means "early" is saved, and
// phase 2 lets "later" be saved.
TEST(QvDiagRunnerTest, CollectionsOverwriteAndKeepOldEntries) {
    std::atomic<int> phase{0};
    FakeModule module(true, [&](FakeModule& m) {
        m.SaveResult(1, QV_DIAG_FW_PCC, {QV_DIAG_FW_LEVEL_CAUTION, "early", 1});
        phase = 1;
        while (phase != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m.SaveResult(1, QV_DIAG_FW_PCC, {QV_DIAG_FW_LEVEL_WARNING, "later", 2});
        return SleepUntilStopped(m);
    });
    QvDiagRunner runner;
    runner.AddDiag(&module);
    runner.Start();
    while (phase != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runner.CollectData();
    EXPECT_EQ(runner.Results().at(1).at(QV_DIAG_FW_PCC).message, "early");
    phase = 2;
    // Stop() waits for the module to exit, and it saves "later" before sleeping, so the second
    // collection is sure to see it.
    runner.Stop();
    runner.CollectData();
    EXPECT_EQ(runner.Results().at(1).at(QV_DIAG_FW_PCC).message, "later");
}

// A std::exception thrown from Run() is reported by its message, and any other thrown value as
// "unknown exception". Failures are listed in AddDiag order, and the module that returned normally
// adds none.
TEST(QvDiagRunnerTest, ThrowingModuleIsReportedNotSilent) {
    FakeModule thrower(false, [](FakeModule&) -> int { throw std::runtime_error("memory test crashed"); });
    FakeModule intThrower(false, [](FakeModule&) -> int { throw 42; });
    FakeModule fine(false, [](FakeModule&) { return 0; });
    QvDiagRunner runner;
    runner.AddDiag(&thrower);
    runner.AddDiag(&fine);
    runner.AddDiag(&intThrower);
    runner.Start();
    runner.Stop();  // returns normally: the exited flags are set as usual
    runner.CollectData();
    EXPECT_EQ(runner.ModuleFailures(), (std::vector<std::string>{"memory test crashed", "unknown exception"}));
    EXPECT_EQ(thrower.Failure(), "memory test crashed");
    EXPECT_EQ(fine.Failure(), "");
}

// With no modules, every call returns without effect and no results appear.
TEST(QvDiagRunnerTest, EmptyRunnerDoesNothing) {
    QvDiagRunner runner;
    runner.Start();
    runner.Stop();
    runner.CollectData();
    EXPECT_TRUE(runner.Results().empty());
}

// The module was added but never started. Stop() must not wait for it, and it never counts as
// exited.
TEST(QvDiagRunnerTest, StopWithoutStartDoesNotWait) {
    FakeModule never(true, SleepUntilStopped);
    QvDiagRunner runner;
    runner.AddDiag(&never);
    auto start = Clock::now();
    runner.Stop();
    EXPECT_LT(Seconds(Clock::now() - start), 0.1);
    EXPECT_FALSE(never.HasExited());
}

// A detached module that has already returned is stopped without waiting, and it still gets one
// OnStop call.
TEST(QvDiagRunnerTest, StopOfAFinishedModuleReturnsAtOnce) {
    FakeModule done(true, [](FakeModule&) { return 0; });
    QvDiagRunner runner;
    runner.AddDiag(&done);
    runner.Start();
    while (!done.HasExited()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = Clock::now();
    runner.Stop();
    EXPECT_LT(Seconds(Clock::now() - start), 0.1);
    EXPECT_EQ(done.stops.load(), 1);
}

}  // namespace
