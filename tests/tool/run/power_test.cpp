// The power module against scripted library readings, one pass at a time.

#include "tool/run/power.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/tool/run/fake_sml_calls.h"

namespace {

using namespace qvdiag;
using qvtest::Devices;
using qvtest::QvFakeSmlCalls;

// The one result of a kind, or a result of level -1 when there is none.
QvDiagFwResult Result(const QvDiagPower& power, int id, QvDiagFwExceptionType kind) {
    QvDiagResultMap results = power.Results();
    auto device = results.find(id);
    if (device == results.end() || !device->second.count(kind)) return {-1, "", 0};
    return device->second.at(kind);
}

void ExpectResult(const QvDiagPower& power, int id, QvDiagFwExceptionType kind, const QvDiagFwResult& want) {
    QvDiagFwResult got = Result(power, id, kind);
    EXPECT_EQ(got.level, want.level) << "device " << id << " kind " << kind;
    EXPECT_EQ(got.message, want.message) << "device " << id << " kind " << kind;
    EXPECT_EQ(got.value, want.value) << "device " << id << " kind " << kind;
}

TEST(QvDiagPowerTest, EachDeviceHasItsOwnPowerTarget) {
    auto sml = std::make_shared<QvFakeSmlCalls>();
    sml->limits[0] = 450999;      // milliwatts: 450 W
    sml->names[1] = "QVR380";     // no limit: the model's 850 W
    sml->names[2] = "QVR130";     // no limit: 300 W
    QvDiagPower power(Devices({{0, 1}, {1, 1}, {2, 1}}), sml);
    ASSERT_EQ(power.SetPowerTarget(), 0);
    EXPECT_EQ(power.PowerTarget(0), 450u);
    EXPECT_EQ(power.PowerTarget(1), 850u);
    EXPECT_EQ(power.PowerTarget(2), 300u);

    // 500 W is over the first device's target only: a mixed host judges each
    // device by its own limit.
    for (unsigned id : {0u, 1u, 2u}) sml->waysPower[id] = {200000, 300000};
    power.Check();
    ExpectResult(power, 0, QV_DIAG_FW_POWER_OVER_LIMIT, {QV_DIAG_FW_LEVEL_WARNING, "power exceeds limit", 0});
    EXPECT_EQ(Result(power, 1, QV_DIAG_FW_POWER_OVER_LIMIT).level, -1);
    ExpectResult(power, 2, QV_DIAG_FW_POWER_OVER_LIMIT, {QV_DIAG_FW_LEVEL_WARNING, "power exceeds limit", 0});
}

TEST(QvDiagPowerTest, UnknownModelWithoutLimitStopsTheModule) {
    auto sml = std::make_shared<QvFakeSmlCalls>();
    sml->names[0] = "QVX999";
    QvDiagPower power(Devices({{0, 1}}), sml);
    EXPECT_EQ(power.SetPowerTarget(), 1);
    ExpectResult(power, 0, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, "get power limit failed", 0});
}

TEST(QvDiagPowerTest, BoardPowerAgainstTheTarget) {
    struct Case {
        const char* name;
        std::vector<unsigned> ways;  // milliwatts
        QvDiagFwExceptionType kind;
        QvDiagFwResult want;
    };
    const Case cases[] = {
        {"exactly the target", {300000, 150999}, QV_DIAG_FW_POWER_OVER_LIMIT, {-1, "", 0}},
        {"one watt over", {300000, 151000}, QV_DIAG_FW_POWER_OVER_LIMIT,
         {QV_DIAG_FW_LEVEL_WARNING, "power exceeds limit", 0}},
        {"four ways", {1, 1, 1, 1}, QV_DIAG_FW_POWER_API_FAILURE,
         {QV_DIAG_FW_LEVEL_CAUTION, "get power failed", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sml = std::make_shared<QvFakeSmlCalls>();
        sml->limits[0] = 450000;
        sml->waysPower[0] = c.ways;
        QvDiagPower power(Devices({{0, 1}}), sml);
        ASSERT_EQ(power.SetPowerTarget(), 0);
        power.Check();
        ExpectResult(power, 0, c.kind, c.want);
    }
}

TEST(QvDiagPowerTest, PowerBrakeEscalatesOnTheSecondHighUsageIncrease) {
    struct Pass {
        unsigned long reading;
        int usage;
        int level;  // of the power-brake result after the pass, -1 none
        const char* message;
        uint64_t value;
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
    };
    const Case cases[] = {
        {"two high-usage increases",
         {{1, 91, 2, "warning Pwrbrk", 1}, {2, 91, 3, "critical Pwrbrk", 2}, {3, 10, 3, "critical Pwrbrk", 3}}},
        {"usage 90 between starts the count again",
         {{1, 91, 2, "warning Pwrbrk", 1},
          {2, 90, 2, "warning Pwrbrk", 2},
          {3, 91, 2, "warning Pwrbrk", 3},
          {4, 91, 3, "critical Pwrbrk", 4}}},
        {"equal or lower readings are no increase",
         {{5, 91, 2, "warning Pwrbrk", 5}, {5, 91, 2, "warning Pwrbrk", 5}, {3, 91, 2, "warning Pwrbrk", 5},
          {6, 91, 3, "critical Pwrbrk", 6}}},
        {"no increase, no result", {{0, 99, -1, "", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sml = std::make_shared<QvFakeSmlCalls>();
        sml->limits[0] = 450000;
        sml->maxXcore[{0, 0}] = 7;
        sml->curXcore[{0, 0}] = 3;
        QvDiagPower power(Devices({{0, 1}}), sml);
        ASSERT_EQ(power.SetPowerTarget(), 0);
        for (size_t i = 0; i < c.passes.size(); ++i) {
            const Pass& pass = c.passes[i];
            sml->counters[{0, 0, QV_SML_COUNTER_PWRBRK}] = pass.reading;
            sml->usage[{0, 0}] = pass.usage;
            power.Check();
            SCOPED_TRACE("pass " + std::to_string(i));
            ExpectResult(power, 0, QV_DIAG_FW_POWER_BRAKE, {pass.level, pass.level < 0 ? "" : pass.message,
                                                            pass.level < 0 ? 0 : pass.value});
        }
    }
}

TEST(QvDiagPowerTest, ThirdDeepSleepMismatchOfOneSampleIsCritical) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> clocks;  // (MHz, status)
        int level;
    };
    const Case cases[] = {
        {"two asleep clocks running", {{50, 1}, {50, 1}, {800, 0}}, -1},
        {"three asleep clocks running", {{50, 1}, {50, 1}, {50, 1}}, QV_DIAG_FW_LEVEL_CRITICAL},
        {"49 MHz is asleep", {{49, 1}, {49, 1}, {49, 1}}, -1},
        {"awake clocks at 49 MHz", {{49, 0}, {49, 0}, {49, 0}}, QV_DIAG_FW_LEVEL_CRITICAL},
        {"other states never mismatch", {{10, 2}, {900, 2}, {10, 7}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sml = std::make_shared<QvFakeSmlCalls>();
        sml->limits[0] = 450000;
        sml->xcoreClocks[{0, 1}] = c.clocks;
        QvDiagPower power(Devices({{0, 2}}), sml);
        ASSERT_EQ(power.SetPowerTarget(), 0);
        power.Check();
        ExpectResult(power, 0, QV_DIAG_FW_POWER_STATE,
                     {c.level, c.level < 0 ? "" : "critical power state error", 0});
    }
}

TEST(QvDiagPowerTest, ActivityOfThreePercentIsCritical) {
    struct Case {
        uint64_t growth, elapsed;
        int level;
    };
    const Case cases[] = {
        {29999, 1000000, QV_DIAG_FW_LEVEL_CAUTION},
        {30000, 1000000, QV_DIAG_FW_LEVEL_CRITICAL},
        {1, 1000000, QV_DIAG_FW_LEVEL_CAUTION},
        {5, 0, QV_DIAG_FW_LEVEL_CRITICAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvDiagPower::GradeActivity(c.growth, c.elapsed), c.level) << c.growth << " in " << c.elapsed;
}

TEST(QvDiagPowerTest, PccAndDidtGrowthSinceTheLastCheck) {
    auto sml = std::make_shared<QvFakeSmlCalls>();
    sml->limits[0] = 450000;
    QvDiagPower power(Devices({{0, 1}}), sml);
    ASSERT_EQ(power.SetPowerTarget(), 0);
    ASSERT_EQ(power.SetCounters(), 0);

    // No growth: nothing.
    power.Check();
    EXPECT_EQ(Result(power, 0, QV_DIAG_FW_PCC).level, -1);
    EXPECT_EQ(Result(power, 0, QV_DIAG_FW_DIDT).level, -1);

    // A little activity over a tenth of a second is a CAUTION, a lot CRITICAL.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sml->counters[{0, 0, QV_SML_COUNTER_PCC}] = 10;
    sml->counters[{0, 0, QV_SML_COUNTER_DIDT}] = 1000000000;
    power.Check();
    ExpectResult(power, 0, QV_DIAG_FW_PCC, {QV_DIAG_FW_LEVEL_CAUTION, "warning Pcc", 10});
    ExpectResult(power, 0, QV_DIAG_FW_DIDT, {QV_DIAG_FW_LEVEL_CRITICAL, "critical Didt", 1000000000});

    // A counter that went down was cleared behind the module's back: reported
    // with the new reading, and the next growth counts from it.
    sml->counters[{0, 0, QV_SML_COUNTER_PCC}] = 4;
    power.Check();
    ExpectResult(power, 0, QV_DIAG_FW_POWER_API_FAILURE,
                 {QV_DIAG_FW_LEVEL_CAUTION, "cleared counter unexpectedly: Pcc", 4});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sml->counters[{0, 0, QV_SML_COUNTER_PCC}] = 5;
    power.Check();
    ExpectResult(power, 0, QV_DIAG_FW_PCC, {QV_DIAG_FW_LEVEL_CAUTION, "warning Pcc", 5});

    // A failed reading keeps the stored value as the result's value.
    sml->codes[{"GetDieCounter", 0, 0, QV_SML_COUNTER_DIDT}] = QV_SML_SYSFS_ERROR;
    power.Check();
    ExpectResult(power, 0, QV_DIAG_FW_POWER_API_FAILURE,
                 {QV_DIAG_FW_LEVEL_CAUTION, "get counter failed: Didt", 1000000000});
}

TEST(QvDiagPowerTest, CounterPreparationStopsAtTheFirstFailure) {
    struct Case {
        QvSmlCounterType failing;
        const char* message;
        std::vector<std::string> log;  // the calls made, in order
    };
    const Case cases[] = {
        {QV_SML_COUNTER_PWRBRK, "set counter failed: Pwrbrk", {"Clear 0 0 4"}},
        {QV_SML_COUNTER_PCC, "set counter failed: Pcc", {"Clear 0 0 4", "Clear 0 0 3"}},
        {QV_SML_COUNTER_DIDT, "set counter failed: Didt", {"Clear 0 0 4", "Clear 0 0 3", "Clear 0 0 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto sml = std::make_shared<QvFakeSmlCalls>();
        sml->codes[{"ClearDieCounter", 0, 0, c.failing}] = QV_SML_SYSFS_ERROR;
        QvDiagPower power(Devices({{0, 2}}), sml);
        EXPECT_EQ(power.SetCounters(), 1);
        EXPECT_EQ(sml->log, c.log);
        ExpectResult(power, 0, QV_DIAG_FW_POWER_API_FAILURE, {QV_DIAG_FW_LEVEL_CAUTION, c.message, 0});
    }
}

TEST(QvDiagPowerTest, StopSwitchesDidtCountingOffOnEveryDie) {
    auto sml = std::make_shared<QvFakeSmlCalls>();
    QvDiagPower power(Devices({{0, 2}, {1, 1}}), sml);
    ASSERT_EQ(power.SetCounters(), 0);
    sml->log.clear();
    power.Stop();
    EXPECT_EQ(sml->log, (std::vector<std::string>{"Toggle 0 0 0", "Clear 0 0 2", "Toggle 0 1 0", "Clear 0 1 2",
                                                  "Toggle 1 0 0", "Clear 1 0 2"}));
}

// The counter fake whose clear sets the counter to 0, as the driver's does,
// and whose clock reading of one device holds its pass until the test has
// stopped the module: the stop comes between that pass's readings.
class QvStopInPassSmlCalls : public QvFakeSmlCalls {
public:
    explicit QvStopInPassSmlCalls(unsigned holdingDevice) : m_holdingDevice(holdingDevice) {}

    QvSmlReturn ClearDieCounter(unsigned id, unsigned die, QvSmlCounterType type) override {
        const QvSmlReturn code = QvFakeSmlCalls::ClearDieCounter(id, die, type);
        if (code == QV_SML_SUCCESS) counters[{id, die, type}] = 0;
        return code;
    }
    QvSmlReturn GetDieRealClocksFreq(unsigned id, unsigned die, QvSmlClocksFreqForAll* frequencies,
                                     QvSmlClockStatusForAll* status) override {
        if (m_holding && id == m_holdingDevice) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_inPass = true;
            m_cond.notify_all();
            m_cond.wait(lock, [this] { return m_stopped; });
        }
        return QvFakeSmlCalls::GetDieRealClocksFreq(id, die, frequencies, status);
    }

    // From now on the pass holds at the device's clock reading.
    void Hold() { m_holding = true; }
    void WaitUntilInPass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_inPass; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_cond.notify_all();
    }

private:
    const unsigned m_holdingDevice;
    bool m_holding = false;  // set before the pass's thread starts
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_inPass = false;
    bool m_stopped = false;
};

// The stop switches DIDT counting off and clears the counter while a pass may
// still be running: a reading the pass takes after it is the tool's own doing,
// not a fault of the device, and is graded neither as activity nor as a clear.
TEST(QvDiagPowerTest, ReadingsAfterTheStopAreNotGraded) {
    auto sml = std::make_shared<QvStopInPassSmlCalls>(1);
    sml->limits[0] = sml->limits[1] = 450000;
    QvDiagPower power(Devices({{0, 1}, {1, 1}}), sml);
    ASSERT_EQ(power.SetPowerTarget(), 0);
    ASSERT_EQ(power.SetCounters(), 0);
    for (unsigned id : {0u, 1u}) sml->counters[{id, 0, QV_SML_COUNTER_DIDT}] = 500;
    power.Check();
    for (int id : {0, 1}) ASSERT_EQ(Result(power, id, QV_DIAG_FW_DIDT).value, 500u) << id;

    // Both devices' PCC grows a little over a tenth of a second; the next
    // pass is held at device 1 until the stop has cleared the DIDT counters.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (unsigned id : {0u, 1u}) sml->counters[{id, 0, QV_SML_COUNTER_PCC}] = 10;
    sml->Hold();
    std::thread pass([&] { power.Check(); });
    sml->WaitUntilInPass();
    power.Stop();
    sml->Release();
    pass.join();
    ASSERT_EQ(sml->counters[(QvFakeSmlCalls::Counter{1, 0, QV_SML_COUNTER_DIDT})], 0u);

    // Device 0 was read before the stop and is graded; device 1 after it, and
    // its cleared DIDT counter is no unexpected clear.
    ExpectResult(power, 0, QV_DIAG_FW_PCC, {QV_DIAG_FW_LEVEL_CAUTION, "warning Pcc", 10});
    EXPECT_EQ(Result(power, 1, QV_DIAG_FW_PCC).level, -1);
    EXPECT_EQ(Result(power, 1, QV_DIAG_FW_POWER_API_FAILURE).level, -1)
        << Result(power, 1, QV_DIAG_FW_POWER_API_FAILURE).message;
}

TEST(QvDiagPowerTest, DpmCounterQuery) {
    auto sml = std::make_shared<QvFakeSmlCalls>();
    sml->dpmXcoreCount[{0, 1}] = 4;
    sml->codes[{"GetDieDpmCounter", 0, 0, -1}] = QV_SML_SYSFS_ERROR;
    QvDiagPower power(Devices({{0, 2}}), sml);
    QvSmlDpmCounterForAll counters;
    std::memset(&counters, 0x5a, sizeof counters);
    EXPECT_EQ(power.GetDpmCounter(0, 1, counters), 0);
    EXPECT_EQ(counters.xcore.count, 4u);
    EXPECT_EQ(counters.xcore.counters[0], 99u);
    EXPECT_EQ(counters.mc.count, 0u);  // zeroed before the query
    std::memset(&counters, 0x5a, sizeof counters);
    EXPECT_EQ(power.GetDpmCounter(0, 0, counters), 1);
    const QvSmlDpmCounterForAll zero{};
    EXPECT_EQ(std::memcmp(&counters, &zero, sizeof counters), 0);
}

}  // namespace
