// The temperature module against scripted library readings, one pass at a time.

#include "tool/run/temperature.h"

#include <gtest/gtest.h>

#include "tests/tool/run/fake_sml_calls.h"

namespace {

using namespace qvdiag;
using qvtest::Devices;
using qvtest::QvFakeSmlCalls;

// One CheckTemperature pass compares the hot spots of every die. The hottest device gets the
// warning, and the message names the device of the coolest reading. Readings count hundredths of
// tempDiff's unit: 8000 − 7000 = 1000 meets 10, but 7999 − 7000 = 999 does not.
TEST(QvDiagTemperatureTest, SpreadOfTheHotSpots) {
    using Reading = std::tuple<unsigned, unsigned, int>;  // device, die, hot spot
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        int tempDiff;
        bool recording;
        // The only device expected to carry the difference warning. All the others must have none.
        int warnedDevice;  // -1: no warning
        const char* message;
    };
    const Case cases[] = {
        {"spread reaches the difference", {{0, 0, 7000}, {1, 0, 8000}}, 10, true, 1,
         "temperature difference with device0 >= 10"},
        {"spread just below", {{0, 0, 7000}, {1, 0, 7999}}, 10, true, -1, ""},
        {"two dies of one device", {{1, 0, 9000}, {1, 1, 6000}}, 10, true, 1,
         "temperature difference with device1 >= 10"},
        {"recording paused", {{0, 0, 7000}, {1, 0, 9000}}, 10, false, -1, ""},
        // One die never warns against itself, even with a difference of 0.
        {"one die", {{0, 0, 7000}}, 0, true, -1, ""},
        // The library's invalid value is no temperature.
        {"invalid reading left out", {{0, 0, 7000}, {1, 0, 65535}, {2, 0, 7500}}, 5, true, 2,
         "temperature difference with device0 >= 5"},
        {"invalid reading leaves one die", {{0, 0, 7000}, {1, 0, 65535}}, 0, true, -1, ""},
        {"unreported reading left out", {{0, 0, 7000}}, 0, true, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sml = std::make_shared<QvFakeSmlCalls>();
        // A die missing from the map reports no reading, as in the last case.
        for (auto [id, die, t] : c.readings) sml->hotspot[{id, die}] = t;
        // The recording flag is read by the module. When it is false, no difference warning is
        // given, however large the spread.
        std::atomic<bool> recording{c.recording};
        // Device 1 has two dies here, so dies 0 and 1 of device 1 are both read, while devices 0
        // and 2 have one die each.
        QvDiagTemperature temperature(Devices({{0, 1}, {1, 2}, {2, 1}}), c.tempDiff, recording, sml);
        temperature.CheckTemperature();
        QvDiagResultMap results = temperature.Results();
        for (int id : {0, 1, 2}) {
            // A device counts as warned only if it has an entry of the difference kind, so devices
            // with no results at all pass.
            const bool warned = results.count(id) && results[id].count(QV_DIAG_FW_TEMPERATURE_DIFFERENCE);
            EXPECT_EQ(warned, id == c.warnedDevice) << "device " << id;
            if (!warned) continue;
            EXPECT_EQ(results[id][QV_DIAG_FW_TEMPERATURE_DIFFERENCE].level, QV_DIAG_FW_LEVEL_WARNING);
            EXPECT_EQ(results[id][QV_DIAG_FW_TEMPERATURE_DIFFERENCE].message, c.message);
        }
    }
}

// Each reason bit that CheckTemperature recognizes yields its own warning: 0x24 sets two bits and
// gives two warnings, and 0x58 sets three bits and gives three. The bits 0x1, 0x2 and 0x80 give no
// warning on their own.
TEST(QvDiagTemperatureTest, ThrottleReasonBits) {
    struct Case {
        unsigned long long mask;
        std::map<QvDiagFwExceptionType, std::string> want;
    };
    const Case cases[] = {
        {0x0, {}},
        {0x1, {}},
        {0x2, {}},
        {0x80, {}},
        {0x24, {{QV_DIAG_FW_POWER_OVER_LIMIT, "power exceeds limit"},
                {QV_DIAG_FW_HBM_TEMPERATURE, "hbm temperature exceeds limit"}}},
        {0x58, {{QV_DIAG_FW_CHIP_TEMPERATURE, "chip temperature exceeds limit"},
                {QV_DIAG_FW_VR_TEMPERATURE, "vr temperature exceeds limit"},
                {QV_DIAG_FW_BOARD_TEMPERATURE, "board temperature exceeds limit"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        auto sml = std::make_shared<QvFakeSmlCalls>();
        sml->throttle[{0, 0}] = c.mask;
        std::atomic<bool> recording{true};
        QvDiagTemperature temperature(Devices({{0, 1}}), 10, recording, sml);
        temperature.CheckTemperature();
        std::map<QvDiagFwExceptionType, std::string> got;
        QvDiagResultMap results = temperature.Results();
        // Device 0 is the only die, so there is no difference check. Every entry found must
        // therefore be a throttle warning.
        for (const auto& [kind, result] : results[0]) {
            EXPECT_EQ(result.level, QV_DIAG_FW_LEVEL_WARNING);
            got[kind] = result.message;
        }
        EXPECT_EQ(got, c.want);
    }
}

// The CTF counter of device 2, die 1, is reported as critical with the count as its value on both
// passes, not only the first. Device 0 has no counter and gets no CTF entry.
TEST(QvDiagTemperatureTest, CtfCountIsCriticalOnEveryPass) {
    auto sml = std::make_shared<QvFakeSmlCalls>();
    sml->counters[{2, 1, QV_SML_COUNTER_CTF}] = 3;
    std::atomic<bool> recording{true};
    QvDiagTemperature temperature(Devices({{0, 1}, {2, 2}}), 10, recording, sml);
    for (int pass = 0; pass < 2; ++pass) {
        temperature.CheckTemperature();
        QvDiagResultMap results = temperature.Results();
        ASSERT_TRUE(results[2].count(QV_DIAG_FW_CTF));
        EXPECT_EQ(results[2][QV_DIAG_FW_CTF].level, QV_DIAG_FW_LEVEL_CRITICAL);
        EXPECT_EQ(results[2][QV_DIAG_FW_CTF].message, "critical temperature fault");
        EXPECT_EQ(results[2][QV_DIAG_FW_CTF].value, 3u);
        EXPECT_FALSE(results[0].count(QV_DIAG_FW_CTF));
    }
}

// A failure from any of the three library calls for device 0, die 0, becomes one caution of the
// API-failure kind on device 0. The counter and temperature calls share a message. A type of −1
// marks calls that take no counter type.
TEST(QvDiagTemperatureTest, FailedReadingsAreCautions) {
    struct Case {
        const char* call;
        int type;
        const char* message;
    };
    const Case cases[] = {
        {"GetDieCurrentClocksThrottleReason", -1, "get clocks throttle reason failed"},
        {"GetDieCounter", QV_SML_COUNTER_CTF, "get temperature info failed"},
        {"GetDieTemperature", -1, "get temperature info failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        auto sml = std::make_shared<QvFakeSmlCalls>();
        // Failure codes are keyed by call name, device, die and counter type, so only the named
        // call on device 0, die 0, fails.
        sml->codes[{c.call, 0, 0, c.type}] = QV_SML_SYSFS_ERROR;
        sml->hotspot[{1, 0}] = 9000;
        std::atomic<bool> recording{true};
        QvDiagTemperature temperature(Devices({{0, 1}, {1, 1}}), 0, recording, sml);
        temperature.CheckTemperature();
        QvDiagResultMap results = temperature.Results();
        ASSERT_TRUE(results[0].count(QV_DIAG_FW_TEMPERATURE_API_FAILURE));
        EXPECT_EQ(results[0][QV_DIAG_FW_TEMPERATURE_API_FAILURE].level, QV_DIAG_FW_LEVEL_CAUTION);
        EXPECT_EQ(results[0][QV_DIAG_FW_TEMPERATURE_API_FAILURE].message, c.message);
    }
}

}  // namespace
