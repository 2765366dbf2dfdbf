// The C API frame of the clock functions: one table row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host answering through a fake driver channel).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::QvFakeDriverDataHandler;
using qvtest::P;
using namespace qvsml;

// Empty subclass that gives the clock tests their own fixture name; the drivers map and the fake
// host used below come from QvTelemetryApiTest.
class ClockApiTest : public qvtest::QvTelemetryApiTest {};

// Each row hands RunApiFrameRows a lambda taking a device id, a die index and a flag n. Rows
// without .die leave the die argument unnamed and unused. Rows with .pointers = false also ignore
// n, because their functions take no output pointer.
TEST_F(ClockApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetClocks",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The buffer has nine slots and c starts at 9, the buffer's length. With n set, f
                 // is passed as nullptr and c goes through P together with n.
                 unsigned f[9]{};
                 unsigned c = 9;
                 return int(qvSmlGetClocks(id, QV_SML_CLOCK_IP_XCORE, n ? nullptr : f, P(n, c)));
             }},
        {.name = "qvSmlGetDieClocks",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned f[9]{};
                 unsigned c = 9;
                 // Same buffer and count as the device-wide row, with the row's die index passed
                 // through, so the die range check can be reached.
                 return int(qvSmlGetDieClocks(id, die, QV_SML_CLOCK_IP_XCORE, n ? nullptr : f, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetCurrentClocksThrottleReason",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned long long r = 0;
                 return int(qvSmlGetCurrentClocksThrottleReason(id, P(n, r)));
             }},
        {.name = "qvSmlGetDieCurrentClocksThrottleReason",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned long long r = 0;
                 return int(qvSmlGetDieCurrentClocksThrottleReason(id, die, P(n, r)));
             },
         .die = true},
        {.name = "qvSmlGetClocksFreq",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlClocksFreqForAll f{};
                 return int(qvSmlGetClocksFreq(id, P(n, f)));
             }},
        {.name = "qvSmlGetRealClocksFreq",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Both outputs go through P with the same n, so this row covers them together.
                 // Each pointer on its own is covered by EachPointerIsTestedBeforeTheDevice below.
                 QvSmlClocksFreqForAll f{};
                 QvSmlClockStatusForAll s{};
                 return int(qvSmlGetRealClocksFreq(id, P(n, f), P(n, s)));
             }},
        {.name = "qvSmlGetDieClocksFreq",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlClocksFreqForAll f{};
                 return int(qvSmlGetDieClocksFreq(id, die, P(n, f)));
             }},
        {.name = "qvSmlGetDieRealClocksFreq",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlClocksFreqForAll f{};
                 QvSmlClockStatusForAll s{};
                 return int(qvSmlGetDieRealClocksFreq(id, die, P(n, f), P(n, s)));
             },
         .die = true},
        {.name = "qvSmlGetClockSsMode",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlClockSsMode m{};
                 // This getter, and its die form further down, are the only rows in this table
                 // marked deviceFirst.
                 return int(qvSmlGetClockSsMode(id, P(n, m)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetClockSsMode",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The setter has no output, so n is unused. The spread-spectrum record {1, 2, 3}
                 // is built in place and passed by value.
                 return int(qvSmlSetClockSsMode(id, QV_SML_CLOCK_SS_IP_CSC, QvSmlSpreadSpectrum{{1, 2, 3}}));
             },
         .pointers = false},
        {.name = "qvSmlDisableClockSsMode",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlDisableClockSsMode(id, QV_SML_CLOCK_SS_IP_CSC));
             },
         .pointers = false},
        {.name = "qvSmlGetDieClockSsMode",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlClockSsMode m{};
                 return int(qvSmlGetDieClockSsMode(id, die, P(n, m)));
             },
         .die = true,
         .deviceFirst = true},
        {.name = "qvSmlSetDieClockSsMode",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // The die form of the setter uses QV_SML_CLOCK_SS_IP_SOC, while the device form
                 // above uses QV_SML_CLOCK_SS_IP_CSC.
                 return int(qvSmlSetDieClockSsMode(id, die, QV_SML_CLOCK_SS_IP_SOC, QvSmlSpreadSpectrum{{1, 2, 3}}));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlDisableDieClockSsMode",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlDisableDieClockSsMode(id, die, QV_SML_CLOCK_SS_IP_SOC));
             },
         .pointers = false,
         .die = true},
    };
    // Runs every row in the vector through the shared frame checks.
    qvtest::RunApiFrameRows(rows);
}

// Functions with several pointers test each of them before the device: any
// one null gives 9, even for an unknown device.
TEST_F(ClockApiTest, EachPointerIsTestedBeforeTheDevice) {
    // Each case gives the function name, its number of pointers (2) and a lambda taking an index
    // k. With k == 0 only the first output is null, and with k == 1 only the second, so each
    // pointer is null while the other is valid.
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetClocks", 2,
         [](unsigned id, int k) {
             unsigned f[9]{}, c = 9;
             return int(qvSmlGetClocks(id, QV_SML_CLOCK_IP_XCORE, k == 0 ? nullptr : f, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDieClocks", 2,
         [](unsigned id, int k) {
             unsigned f[9]{}, c = 9;
             // Die 0 is fixed, so only the pointer under test can make the call fail.
             return int(
                 qvSmlGetDieClocks(id, 0, QV_SML_CLOCK_IP_XCORE, k == 0 ? nullptr : f, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetRealClocksFreq", 2,
         [](unsigned id, int k) {
             QvSmlClocksFreqForAll f{};
             QvSmlClockStatusForAll s{};
             return int(qvSmlGetRealClocksFreq(id, k == 0 ? nullptr : &f, k == 1 ? nullptr : &s));
         }},
        {"qvSmlGetDieRealClocksFreq", 2,
         [](unsigned id, int k) {
             QvSmlClocksFreqForAll f{};
             QvSmlClockStatusForAll s{};
             return int(qvSmlGetDieRealClocksFreq(id, 0, k == 0 ? nullptr : &f, k == 1 ? nullptr : &s));
         }},
    };
    qvtest::QvRunPointerCases(cases);
}

// The two functions without a die check hand any index to their service.
TEST_F(ClockApiTest, DieIndexUncheckedReachesTheService) {
    // Die 1 is past the one-die device's die count, yet the call succeeds because
    // qvSmlGetDieClocksFreq does not check the die. The fake serves die 1 with a single xcore
    // frequency.
    QvSmlClocksFreqForAll clocks{};
    EXPECT_EQ(qvSmlGetDieClocksFreq(qvtest::c_apiOneDieDevice, 1, &clocks), QV_SML_SUCCESS);  // the fake's die 1
    EXPECT_EQ(clocks.xcore.count, 1u);
    // With the fake driver's files cleared, nothing is served for die 5. The service then answers
    // QV_SML_NOT_SUPPORTED rather than an invalid-die code, which shows the index got past the API
    // layer.
    drivers[qvtest::c_apiOneDieDevice]->files.clear();
    EXPECT_EQ(qvSmlGetDieClocksFreq(qvtest::c_apiOneDieDevice, 5, &clocks), QV_SML_NOT_SUPPORTED);
}

// The setting functions: device 1 answers the VCO request of csc; its
// clock-debug file cannot be written, so the service answers 5 before its
// two-second count; it is no R410-series chip, so the work modes answer 3.
class ClockSettingApiTest : public ClockApiTest {
protected:
    // Calls the base Customize first so the standard host stays intact. It then adds a clkdebug
    // entry as a directory under die 0 of the one-die device, where the debug service expects a
    // file it can write.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        ClockApiTest::Customize(g);
        g.Host().Dir(g.SmiDir(qvtest::stdhost::c_oneDie, 0) + "clkdebug");
    }
    // Runs the base SetUp first so that drivers is filled, then has every driver answer the two
    // VCO requests of csc, for dies 0 and 1, with 8000000; the test below reads this back as a VCO
    // of 8000 (8000000 divided by 1000).
    void SetUp() override {
        ClockApiTest::SetUp();
        for (auto& driver : drivers)
            for (unsigned die : {0u, 1u})
                for (const char* request : {"csc 3 0", "csc 3 1"})
                    driver->Answer(die, SELVO_SMI_SHOWCLOCKS, request, "vco: 8000000\n");
    }
};

// Rows with .happy set expect that code instead of success on the happy path, as the fixture's
// comment explains.
TEST_F(ClockSettingApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlSetClockIp",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned r = 0;
                 // Asks for 1000 MHz on csc; r receives the frequency that was actually reached.
                 return int(qvSmlSetClockIp(id, QV_SML_CLOCK_IP_CSC, 1000, P(n, r)));
             }},
        {.name = "qvSmlSetDieClockIp",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned r = 0;
                 return int(qvSmlSetDieClockIp(id, die, QV_SML_CLOCK_IP_CSC, 1000, P(n, r)));
             },
         .die = true},
        {.name = "qvSmlSetClockDid",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned r = 0, v = 0;
                 // DID 1 with a 1000 MHz target; r gets the reached frequency and v gets the VCO.
                 return int(qvSmlSetClockDid(id, QV_SML_CLOCK_IP_CSC, 1, 1000, P(n, r), P(n, v)));
             }},
        {.name = "qvSmlSetDieClockDid",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned r = 0, v = 0;
                 return int(qvSmlSetDieClockDid(id, die, QV_SML_CLOCK_IP_CSC, 1, 1000, P(n, r), P(n, v)));
             },
         .die = true},
        {.name = "qvSmlStartClockDebugLocal",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned v = 0;
                 // Counter 0 of csc is started, and v is meant to receive its value. On this host
                 // the call stops at the clock-debug write.
                 return int(qvSmlStartClockDebugLocal(id, QV_SML_CLOCK_IP_CSC, 0, P(n, v)));
             },
         .happy = QV_SML_SYSFS_WRITE_ERROR},
        {.name = "qvSmlStartDieClockDebugLocal",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned v = 0;
                 return int(qvSmlStartDieClockDebugLocal(id, die, QV_SML_CLOCK_IP_CSC, 0, P(n, v)));
             },
         .die = true,
         .happy = QV_SML_SYSFS_WRITE_ERROR},
        {.name = "qvSmlGetClockWorkMode",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlClockWorkModeAll m{};
                 return int(qvSmlGetClockWorkMode(id, P(n, m)));
             },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlSetClockWorkMode",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlSetClockWorkMode(id, QV_SML_CLOCK_IP_CSC, 1, 0)); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
    };
    // Runs the setting rows under this fixture, so the VCO answers and the clkdebug directory are
    // in place.
    qvtest::RunApiFrameRows(rows);
}

// The two DID setters take two outputs each. DID 0 and die 0 are fixed so that only k decides
// which pointer is null.
TEST_F(ClockSettingApiTest, EachPointerIsTestedBeforeTheDevice) {
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlSetClockDid", 2,
         [](unsigned id, int k) {
             unsigned r = 0, v = 0;
             return int(
                 qvSmlSetClockDid(id, QV_SML_CLOCK_IP_CSC, 0, 1000, k == 0 ? nullptr : &r, k == 1 ? nullptr : &v));
         }},
        {"qvSmlSetDieClockDid", 2,
         [](unsigned id, int k) {
             unsigned r = 0, v = 0;
             return int(qvSmlSetDieClockDid(id, 0, QV_SML_CLOCK_IP_CSC, 0, 1000, k == 0 ? nullptr : &r,
                                            k == 1 ? nullptr : &v));
         }},
    };
    qvtest::QvRunPointerCases(cases);
}

// Die 1 of the two-die device first reads its VCO ("csc 3 1" gives 8000000, which is 8000 MHz).
// For DID 1 it then picks divider 8, and 8000 / 8 gives exactly the 1000 MHz target. The second
// request carries 8000000 and 8.
TEST_F(ClockSettingApiTest, SettingReachesTheDieAndGivesBackWhatWasReached) {
    unsigned reached = 0, vco = 0;
    ASSERT_EQ(qvSmlSetDieClockDid(qvtest::c_apiTwoDieDevice, 1, QV_SML_CLOCK_IP_CSC, 1, 1000, &reached, &vco),
              QV_SML_SUCCESS);
    EXPECT_EQ(reached, 1000u);
    EXPECT_EQ(vco, 8000u);
    // Requests are listed per die in the order written: the VCO read always comes before the set.
    EXPECT_EQ(drivers[qvtest::c_apiTwoDieDevice]->Requests(1, SELVO_SMI_SHOWCLOCKS),
              (std::vector<std::string>{"csc 3 1", "csc 2 1 8000000 8 1"}));
    // 0 MHz is searched like any target: the lowest frequency of the table is set.
    EXPECT_EQ(qvSmlSetClockIp(qvtest::c_apiOneDieDevice, QV_SML_CLOCK_IP_CSC, 0, &reached), QV_SML_SUCCESS);
    // The chosen entry is 6000000 divided by 64, which is 93.75 MHz, reported as 94.
    EXPECT_EQ(reached, 94u);
    EXPECT_EQ(drivers[qvtest::c_apiOneDieDevice]->Requests(0, SELVO_SMI_SHOWCLOCKS),
              (std::vector<std::string>{"csc 3 0", "csc 2 15 6000000 64 1"}));
}

}  // namespace
