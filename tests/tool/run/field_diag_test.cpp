// The field diagnostics over fake device tests and a fake clock: the order of
// the sub-tests and their console lines, which device each failure marks, the
// stress's threads, delays and recording pause, and the device reset at the end.

#include "tool/run/field_diag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/validation/log_capture.h"
#include "tool/run/runner.h"

namespace {

using namespace qvdiag;
using std::chrono::seconds;

// Device tests that pass unless told otherwise, recording every call under a
// lock (the dies call them from threads of their own), on a clock that only
// the fake sleeps move.
struct FakeDeviceTests {
    // Guards calls, sleeps, burnSeconds and clock, because the dies call the fakes from threads of
    // their own.
    std::mutex lock;
    std::vector<std::string> calls;
    // A call whose recorded text is a key here returns that value instead of 0. For example, "mem
    // 1 1 3 0" set to -1 fails the memory test of device 1, die 1, runtime 3, run with an empty
    // test list.
    std::map<std::string, int> failing;  // call text -> result
    int failingPeerQuery = -1;           // runtime index A whose peer query fails
    // Ordered (a, b) pairs that canAccessPeer reports as unreachable; only the listed order is
    // checked, not (b, a).
    std::vector<std::pair<int, int>> noPeerAccess;
    seconds firstMcRound{0};             // what the first memory-controller round takes
    // Fake time starts at the epoch and moves only through sleep and through a runtime's first
    // single-round memory-controller load; now() returns it as a system_clock time point.
    seconds clock{0};
    std::vector<seconds> sleeps;
    // The seconds argument of each burn call, in call order.
    std::vector<unsigned> burnSeconds;

    // Returns the scripted result for this call text, or 0 when none was set.
    int Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        auto it = failing.find(call);
        return it == failing.end() ? 0 : it->second;
    }
    // rfind(prefix, 0) == 0 is a starts-with test, so "burn " counts every burn and "copies"
    // counts copies between any pair.
    size_t Count(const std::string& prefix) {
        std::lock_guard<std::mutex> hold(lock);
        return size_t(std::count_if(calls.begin(), calls.end(),
                                    [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    // The callbacks capture this, so the fake must outlive the QvFieldDiag that holds them.
    QvFieldDeviceTests Tests() {
        QvFieldDeviceTests t;
        t.memTest = [this](unsigned id, unsigned die, unsigned rt, const std::vector<int>& tests) {
            return Note("mem " + std::to_string(id) + " " + std::to_string(die) + " " + std::to_string(rt) + " " +
                        std::to_string(tests.size()));
        };
        t.mcLoad = [this](unsigned, unsigned, unsigned rt, unsigned rounds) {
            {
                std::lock_guard<std::mutex> hold(lock);
                // The clock advances only before a runtime index's first recorded "mc" call, and
                // only when that call asks for one round. This lets the first round take
                // firstMcRound while later rounds take no time.
                if (rounds == 1 && std::count(calls.begin(), calls.end(), "mc " + std::to_string(rt)) == 0)
                    clock += firstMcRound;
            }
            return Note("mc " + std::to_string(rt));
        };
        t.burn = [this](unsigned, unsigned, unsigned rt, QvDiagStressTarget& target, unsigned s) {
            {
                std::lock_guard<std::mutex> hold(lock);
                burnSeconds.push_back(s);
            }
            return Note("burn " + std::to_string(rt) + " type " + std::to_string(target.burn_type));
        };
        t.copies = [this](int a, int b, uint32_t kib, uint32_t s) {
            Note("copies " + std::to_string(a) + "-" + std::to_string(b) + " " + std::to_string(kib) + " KiB " +
                 std::to_string(s) + " s");
            // Copies report 1.0f whatever result failing scripts for them.
            return 1.0f;
        };
        t.devicePcie = [this](const QvDiagDeviceInfo& d, const QvDiagPcieTarget&) {
            return Note("pcie " + std::to_string(d.deviceId));
        };
        t.p2pPcie = [this](const std::set<QvDiagDeviceInfo>&, const QvDiagPcieTarget&) { return Note("p2p"); };
        t.qvlk = [this](const std::set<QvDiagDeviceInfo>&, const QvDiagQvlkTarget&) { return Note("qvlk"); };
        t.canAccessPeer = [this](int* can, int a, int b) {
            // A failing query returns 217 without writing *can; otherwise access is granted unless
            // (a, b) is listed in noPeerAccess.
            if (a == failingPeerQuery) return 217;
            *can = std::find(noPeerAccess.begin(), noPeerAccess.end(), std::pair(a, b)) == noPeerAccess.end();
            return 0;
        };
        t.closeDevice = [this](int rt) { Note("close " + std::to_string(rt)); };
        t.cpuStress = [this](unsigned s) { Note("cpu " + std::to_string(s)); };
        // Nothing blocks here: delays and pauses only move the fake clock, so stress windows of
        // minutes finish at once.
        t.sleep = [this](seconds s) {
            std::lock_guard<std::mutex> hold(lock);
            sleeps.push_back(s);
            clock += s;
        };
        t.now = [this] {
            std::lock_guard<std::mutex> hold(lock);
            return std::chrono::system_clock::time_point(clock);
        };
        return t;
    }
};

// Device 0 with two dies (runtime 0, 1), device 1 with two dies (runtime 2, 3).
const std::set<QvDiagDeviceInfo> c_twoDevices = {{0, 2, 0}, {1, 2, 2}};

struct FieldRun {
    std::string out, err;
    QvDiagResultMap results;
};

// Runs the module on its thread as the runner does, and collects what it saved.
FieldRun RunFieldDiag(FakeDeviceTests& fake, const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target,
                 bool output = true) {
    std::ostringstream out, err;
    std::atomic<bool> recording{true};
    // The module writes to string streams instead of the console and takes the fake's callbacks
    // for every device call.
    QvFieldDiag diag(false, devices, target, output, recording, std::make_shared<QvFieldOutput>(out, err),
                     fake.Tests());
    QvDiagRunner runner;
    runner.AddDiag(&diag);
    runner.Start();
    runner.Stop();
    // Results are read only after CollectData, once the module's thread has finished under Start
    // and Stop.
    runner.CollectData();
    // The stress pauses recording while devices start; the flag must be set again by the time the
    // run ends.
    EXPECT_TRUE(recording.load()) << "the recording flag is left set";
    EXPECT_TRUE(runner.ModuleFailures().empty());
    return {out.str(), err.str(), runner.Results()};
}

// A target with quick stress: no CPU load, no copies, no start window.
QvDiagTarget QuietTarget() {
    QvDiagTarget target;
    // With a single cycle the memory-controller sub-test runs one round and prints no estimate
    // line.
    target.memory.mc_stress_cycles = 1;
    target.stress.cpu_stress_enable = false;
    target.stress.d2d_stress_enable = false;
    // A window of 0 leaves no start delay between dies.
    target.stress.gpu_max_async_delay = 0;
    return target;
}

TEST(QvFieldDiagTest, SubTestsInOrderWithTheirLinesThenEveryDieIsReset) {
    FakeDeviceTests fake;
    // One device with one die, runtime index 0.
    const FieldRun run = RunFieldDiag(fake, {{0, 1, 0}}, QuietTarget());
    EXPECT_EQ(run.out,
              "\n(Silence gpu-diag output with -q)\n"
              "start hbm-diag...\nDevice0 hbm-diag completed\nhbm-diag completed\n\n"
              "start memory-controller-diag...\nDevice0 mc-stress..\nDevice0 mc-stress completed\n"
              "memory-controller-diag completed\n\n"
              "start gpu-stress-diag...\nDevice0 gpu-stress-diag completed\ngpu-stress-diag completed\n\n"
              "start pcie-diag...\nstart p2p-pcie-diag...\np2p-pcie-diag completed\npcie-diag completed\n\n"
              "start qvlk-diag...\nqvlk-diag completed\n\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.results.empty());
    // "mem 0 0 0 0" shows an empty test list. The default burn type is 2. Closing the die comes
    // last, after every sub-test.
    const std::vector<std::string> want = {"mem 0 0 0 0", "mc 0", "burn 0 type 2", "pcie 0", "p2p", "qvlk",
                                           "close 0"};
    EXPECT_EQ(fake.calls, want);
}

TEST(QvFieldDiagTest, QuietRunPrintsNothingAndSavesTheSame) {
    FakeDeviceTests fake;
    fake.failing["mem 1 1 3 0"] = -1;
    const FieldRun run = RunFieldDiag(fake, c_twoDevices, QuietTarget(), false);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.results.size(), 1u);
    // Device 1 is marked by the failing memory test of its die 1, even though nothing was printed.
    EXPECT_EQ(run.results.at(1).at(QV_DIAG_FW_HBM_DIAG).level, QV_DIAG_FW_LEVEL_CRITICAL);
}

TEST(QvFieldDiagTest, EachFailureMarksItsDevicesWithItsKindAndLevel) {
    struct Case {
        const char* name;
        std::map<std::string, int> failing;
        std::map<int, std::map<QvDiagFwExceptionType, int>> want;  // device -> kind -> level
    };
    // Runtime 3 is device 1 die 1, runtime 1 is device 0 die 1, and runtime 2 is device 1 die 0. A
    // -1 result gives level 3, while positive codes give level 2 here. Peer-to-peer and
    // interconnect failures mark both devices of the set.
    const Case cases[] = {
        {"memory test of device 1 die 1", {{"mem 1 1 3 0", -1}}, {{1, {{QV_DIAG_FW_HBM_DIAG, 3}}}}},
        {"memory-controller load of device 0 die 1", {{"mc 1", -1}}, {{0, {{QV_DIAG_FW_MEMORY_CONTROLLER_DIAG, 3}}}}},
        {"burn of device 1 die 0", {{"burn 2 type 2", 1}}, {{1, {{QV_DIAG_FW_GPU_STRESS, 2}}}}},
        {"PCIe test of device 0", {{"pcie 0", 3}}, {{0, {{QV_DIAG_FW_PCIE_DIAG, 2}}}}},
        {"peer-to-peer PCIe test", {{"p2p", 1}}, {{0, {{QV_DIAG_FW_PCIE_DIAG, 2}}}, {1, {{QV_DIAG_FW_PCIE_DIAG, 2}}}}},
        {"interconnect test", {{"qvlk", 2}}, {{0, {{QV_DIAG_FW_QVLK_DIAG, 2}}}, {1, {{QV_DIAG_FW_QVLK_DIAG, 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceTests fake;
        fake.failing = c.failing;
        qvtest::QvLogCapture log;
        const FieldRun run = RunFieldDiag(fake, c_twoDevices, QuietTarget());
        std::map<int, std::map<QvDiagFwExceptionType, int>> got;
        for (const auto& [device, kinds] : run.results)
            for (const auto& [kind, result] : kinds) {
                got[device][kind] = result.level;
                EXPECT_EQ(result.message, "");
                EXPECT_EQ(result.value, 0u);
            }
        EXPECT_EQ(got, c.want);
        // Later sub-tests ran all the same, and every die was reset.
        EXPECT_EQ(fake.Count("qvlk"), 1u);
        // Two devices with two dies each give four resets.
        EXPECT_EQ(fake.Count("close "), 4u);
    }
    FakeDeviceTests fake;
    fake.failing["mem 1 1 3 0"] = -1;
    qvtest::QvLogCapture log;
    const FieldRun run = RunFieldDiag(fake, c_twoDevices, QuietTarget());
    EXPECT_TRUE(log.Has("QvFieldDiag::Run() hbm-diag error -1"));
    // find equals rfind only when the line appears at most once: die 1's failure prints no
    // completion line, so only die 0's remains.
    EXPECT_EQ(run.out.find("Device1 hbm-diag completed"), run.out.rfind("Device1 hbm-diag completed"))
        << "die 0 alone prints";
}

TEST(QvFieldDiagTest, MemoryControllerRoundsAndTheirEstimate) {
    struct Case {
        int cycles;
        seconds firstRound;
        size_t rounds;
        const char* estimate;  // nullptr: no estimate line
    };
    // Twenty rounds with a 29-second first round estimate ~10 minutes; two rounds of no time still
    // print ~1 minute. One cycle prints no estimate, and 0 cycles still runs one round.
    const Case cases[] = {
        {20, seconds(29), 20, "Device0 mc-stress will take approximately ~10 minutes\n"},
        {2, seconds(0), 2, "Device0 mc-stress will take approximately ~1 minutes\n"},
        {1, seconds(29), 1, nullptr},
        {0, seconds(29), 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycles);
        FakeDeviceTests fake;
        fake.firstMcRound = c.firstRound;
        QvDiagTarget target = QuietTarget();
        // The chained assignment turns off every other sub-test, so only memory-controller lines
        // are printed.
        target.memory.hbm = target.stress.enabled = target.pcie.enabled = target.qvlk.enabled = false;
        target.memory.mc_stress_cycles = c.cycles;
        // One die: the fake clock is the round's alone.
        const FieldRun run = RunFieldDiag(fake, {{0, 1, 0}}, target);
        EXPECT_EQ(fake.Count("mc 0"), c.rounds);
        EXPECT_EQ(fake.sleeps, std::vector<seconds>(c.rounds, seconds(1))) << "a second's pause after every round";
        const std::string estimate = c.estimate ? c.estimate : "";
        EXPECT_EQ(run.out, "\n(Silence gpu-diag output with -q)\nstart memory-controller-diag...\n"
                           "Device0 mc-stress..\n" + estimate + "Device0 mc-stress completed\n"
                           "memory-controller-diag completed\n\n");
    }
}

TEST(QvFieldDiagTest, StressOfOneDeviceRunsItsDiesTogetherForTheDefaultTime) {
    FakeDeviceTests fake;
    QvDiagTarget target = QuietTarget();
    target.memory.hbm = target.memory.mc = target.pcie.enabled = target.qvlk.enabled = false;
    // A runtime of 0 falls back to 120-second burns, and a CPU runtime of 0 does the same for the
    // CPU threads.
    target.stress.runtime = 0;
    target.stress.gpu_max_async_delay = 60;
    target.stress.cpu_stress_enable = target.stress.d2d_stress_enable = true;
    // 0 threads means one CPU stress thread per hardware thread, as the count of "cpu 120" calls
    // checks.
    target.stress.cpu_stress_threads = 0;
    target.stress.cpu_stress_runtime = 0;
    target.stress.burn_type = 0;
    RunFieldDiag(fake, {{0, 2, 0}}, target);
    EXPECT_EQ(fake.burnSeconds, std::vector<unsigned>(2, 120u));
    // With a single device the two sleeps last 0 seconds, even though the window is 60.
    EXPECT_EQ(fake.sleeps, std::vector<seconds>(2, seconds(0))) << "no start delay and no recording pause";
    EXPECT_EQ(fake.Count("burn "), 2u);
    EXPECT_EQ(fake.Count("burn 0 type 0"), 1u);
    EXPECT_EQ(fake.Count("cpu 120"), size_t(std::thread::hardware_concurrency()));
    // One copy between runtimes 0 and 1: 1048576 KiB, or 1 GiB, for the same 120 seconds.
    EXPECT_EQ(fake.Count("copies 0-1 1048576 KiB 120 s"), 1u);
    EXPECT_EQ(fake.Count("copies"), 1u);
}

TEST(QvFieldDiagTest, StressOfTwoDevicesStaggersTheBurnsAndPausesRecording) {
    struct Case {
        unsigned window;
        int runtime;
    };
    // The two cases use windows of 60 and 200 seconds; the second is longer than the 120-second
    // runtime.
    for (const Case c : {Case{60, 120}, Case{200, 120}}) {
        SCOPED_TRACE(c.window);
        FakeDeviceTests fake;
        QvDiagTarget target = QuietTarget();
        target.memory.hbm = target.memory.mc = target.pcie.enabled = target.qvlk.enabled = false;
        target.stress.runtime = c.runtime;
        target.stress.gpu_max_async_delay = c.window;
        target.stress.cpu_stress_enable = true;
        target.stress.cpu_stress_threads = 3;
        target.stress.cpu_stress_runtime = 7;
        RunFieldDiag(fake, {{0, 1, 0}, {1, 1, 1}}, target);
        ASSERT_EQ(fake.burnSeconds.size(), 2u);
        // Every burn ends the runtime after the start: a die's delay plus its burn.
        std::vector<seconds> delays;
        // Sleeps of window + 5 seconds (65 or 205) are recording pauses; every other sleep is a
        // die's start delay.
        for (seconds s : fake.sleeps)
            if (s != seconds(c.window + 5)) delays.push_back(s);
        // A burn shorter than the runtime must be matched by a delay that makes up the difference,
        // for example a 45-second delay before a 75-second burn. Each matched delay is erased, so
        // it cannot count for two burns.
        for (unsigned burn : fake.burnSeconds) {
            EXPECT_LE(burn, unsigned(c.runtime));
            if (burn == unsigned(c.runtime)) continue;
            auto it = std::find(delays.begin(), delays.end(), seconds(c.runtime - burn));
            ASSERT_NE(it, delays.end()) << burn;
            delays.erase(it);
        }
        EXPECT_EQ(std::count(fake.sleeps.begin(), fake.sleeps.end(), seconds(c.window + 5)), 2)
            << "one recording pause per device";
        // Three CPU threads, each for the 7-second CPU runtime.
        EXPECT_EQ(fake.Count("cpu 7"), 3u);
    }
}

TEST(QvFieldDiagTest, StressCopiesOnlyBetweenDiesThatReachEachOther) {
    FakeDeviceTests fake;
    fake.noPeerAccess = {{0, 2}};
    // Any query from runtime 1 fails with 217. Device 0 has runtimes 0 and 1, and device 1 has
    // runtime 2.
    fake.failingPeerQuery = 1;
    QvDiagTarget target = QuietTarget();
    target.memory.hbm = target.memory.mc = target.pcie.enabled = target.qvlk.enabled = false;
    target.stress.d2d_stress_enable = true;
    target.stress.runtime = 150;
    qvtest::QvLogCapture log;
    RunFieldDiag(fake, {{0, 2, 0}, {1, 1, 2}}, target);
    // Pairs (0,1), (0,2), (1,2): die 1's query fails, die 0 cannot reach die 2.
    EXPECT_EQ(fake.Count("copies"), 1u);
    EXPECT_EQ(fake.Count("copies 0-1 1048576 KiB 150 s"), 1u);
    EXPECT_TRUE(log.Has("RunStressDiag::zrDeviceCanAccessPeer failed: 217"));
    EXPECT_TRUE(log.Has("RunStressDiag::zrDeviceCanAccessPeer src:GPU#0-D0, dst:GPU#1-D0 peer can not access"));
    // Skipped copies leave the burns alone: each of the three dies still burns.
    EXPECT_EQ(fake.burnSeconds.size(), 3u) << "every die still burns";
}

TEST(QvFieldDiagTest, CpuStressOfNoSecondsReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    QvRunCpuStress(0);
    // Measured on the real steady clock, since QvRunCpuStress is called directly and not through
    // the fake.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

}  // namespace
