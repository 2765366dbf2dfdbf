// The C API frame of the utilisation functions: one table row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host answering through a fake driver channel),
// the public and the internal functions.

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

// Adds nothing to the telemetry fixture; its drivers member, indexed by device id, is what
// ToggleSettersTakeAnyNonZeroIntAsOn reads back to see which requests reached each die.
class UtilizationApiTest : public qvtest::QvTelemetryApiTest {};

// Each row's call lambda takes the device id, the die and a flag n; RunApiFrameRows calls it with
// n set to probe the null-pointer answer and with bad ids and dies for the other codes, and rows
// marked die also get the die checks.
TEST_F(UtilizationApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetMemoryInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Outputs are value-initialised, so the happy path starts from zeroed records
                 // rather than stack leftovers.
                 QvSmlMemoryInfo m{};
                 return int(qvSmlGetMemoryInfo(id, P(n, m)));
             }},
        {.name = "qvSmlGetDieMemoryInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlMemoryInfo m{};
                 return int(qvSmlGetDieMemoryInfo(id, die, P(n, m)));
             },
         .die = true},
        {.name = "qvSmlGetDeviceIpUsage",
         .call =
             [](unsigned id, unsigned, bool n) {
                 int u = 0;
                 // The die parameter is unnamed here because this is the device-level function;
                 // the IP is fixed to XCORE, since only the frame's answers are under test.
                 return int(qvSmlGetDeviceIpUsage(id, QV_SML_USAGE_IP_XCORE, P(n, u)));
             },
         .deviceFirst = true},
        {.name = "qvSmlGetDieIpUsage",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 int u = 0;
                 return int(qvSmlGetDieIpUsage(id, die, QV_SML_USAGE_IP_DLA, P(n, u)));
             },
         .die = true,
         .deviceFirst = true},
        {.name = "qvSmlGetXcoreApUsage",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The count of 8 matches the array's length so the happy path has room; with n
                 // set the array itself becomes nullptr while the count and the third argument go
                 // through P.
                 unsigned u[8]{};
                 unsigned c = 8;
                 unsigned p = 2;
                 return int(qvSmlGetXcoreApUsage(id, n ? nullptr : u, P(n, c), P(n, p)));
             }},
        {.name = "qvSmlGetDieXcoreApUsage",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 // Same shape as the device-level row, with the die passed through so the
                 // die-range check can be probed.
                 unsigned u[8]{};
                 unsigned c = 8;
                 unsigned p = 2;
                 return int(qvSmlGetDieXcoreApUsage(id, die, n ? nullptr : u, P(n, c), P(n, p)));
             },
         .die = true},
        {.name = "qvSmlGetApUsageToggle",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // This getter and the other rows carrying deviceFirst are flagged apart from the
                 // rest, so the table takes their checks in a different order.
                 unsigned o = 0;
                 return int(qvSmlGetApUsageToggle(id, P(n, o)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetApUsageToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 // No output pointer, so pointers is false and the flag is ignored; the value 2 is
                 // a non-zero int that the toggle test below shows is sent as on.
                 return int(qvSmlSetApUsageToggle(id, 2));
             },
         .pointers = false},
        {.name = "qvSmlGetDieApUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned o = 0;
                 return int(qvSmlGetDieApUsageToggle(id, die, P(n, o)));
             },
         .die = true,
         .deviceFirst = true},
        {.name = "qvSmlSetDieApUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Sets die 1's toggle on when the happy path runs; the frame rows also drive it
                 // with dies out of range.
                 return int(qvSmlSetDieApUsageToggle(id, die, 1));
             },
         .pointers = false,
         .die = true},
    };
    // The runner owns the expected codes, so a new function needs only a row here.
    qvtest::RunApiFrameRows(rows);
}

// Functions with several pointers test each of them before the device: any
// one null gives 9, even for an unknown device.
TEST_F(UtilizationApiTest, EachPointerIsTestedBeforeTheDevice) {
    // The number after each name is how many pointer arguments the case has; the runner calls the
    // lambda once per index k.
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetXcoreApUsage", 3,
         [](unsigned id, int k) {
             unsigned u[8]{}, c = 8, d = 2;
             // Exactly one argument is nullptr per call, chosen by k (0 the array, 1 the count, 2
             // the third), so a function that checked only some of them would be caught.
             return int(qvSmlGetXcoreApUsage(id, k == 0 ? nullptr : u, k == 1 ? nullptr : &c, k == 2 ? nullptr : &d));
         }},
        {"qvSmlGetDieXcoreApUsage", 3,
         [](unsigned id, int k) {
             unsigned u[8]{}, c = 8, d = 2;
             return int(
                 qvSmlGetDieXcoreApUsage(id, 0, k == 0 ? nullptr : u, k == 1 ? nullptr : &c, k == 2 ? nullptr : &d));
         }},
    };
    // The runner also drives these cases with an unknown device, which is what the comment above
    // the test relies on.
    qvtest::QvRunPointerCases(cases);
}

TEST_F(UtilizationApiTest, ToggleSettersTakeAnyNonZeroIntAsOn) {
    // The device-level setter reaches every die: with 2 both die 0 and die 1 record "xcore_ap_use
    // 1".
    ASSERT_EQ(qvSmlSetApUsageToggle(qvtest::c_apiTwoDieDevice, 2), QV_SML_SUCCESS);
    // The die setter touches only die 1, adding "xcore_ap_use 0" after the 1 it already got.
    ASSERT_EQ(qvSmlSetDieApUsageToggle(qvtest::c_apiTwoDieDevice, 1, 0), QV_SML_SUCCESS);
    auto& driver = *drivers[qvtest::c_apiTwoDieDevice];
    // Die 0 therefore holds one request and die 1 two, in call order, which shows both the fan-out
    // and the mapping of 2 to 1.
    EXPECT_EQ(driver.Requests(0, SELVO_SMI_APUSEAGESWITCH), std::vector<std::string>{"xcore_ap_use 1"});
    EXPECT_EQ(driver.Requests(1, SELVO_SMI_APUSEAGESWITCH),
              (std::vector<std::string>{"xcore_ap_use 1", "xcore_ap_use 0"}));
}

// The internal functions: their files on devices 0 and 1.
class UtilizationInternalApiTest : public qvtest::QvTelemetryApiTest {
protected:
    // The base Customize runs first so these files add to its host rather than replace it; only
    // die 0 of the two standard devices gets the Ethernet files.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        QvTelemetryApiTest::Customize(g);
        for (const auto& bdf : {qvtest::stdhost::c_twoDie, qvtest::stdhost::c_oneDie}) {
            g.DieFile(bdf, 0, "showethusage", "rx: 1\ntx: 2\n");
            g.DieFile(bdf, 0, "ethxpuusedebug", "p0: 1 2 3\np1: 4 5 6\n");
            // The line "p0: 7 8 9" is what CallsReachTheDieAndPassTheFlag reads back as
            // records[0][2] == 9.
            g.DieFile(bdf, 0, "ethxpuusedebugmax", "p0: 7 8 9\np1: 1 2 3\n");
        }
    }
    // The driver files are set after the base SetUp, since the drivers exist only once it has run;
    // both dies of every driver get the same contents.
    void SetUp() override {
        QvTelemetryApiTest::SetUp();
        for (auto& driver : drivers)
            for (unsigned die : {0u, 1u}) {
                // "ccx: 3 4" gives the die's ccx values 3 and 4, read back below as values[1] ==
                // 4.
                driver->SetFile(die, SELVO_SMI_SHOWCCXUSE, "ccx: 3 4\n");
                // Every internal getter reads some file here, so a happy path on either die has
                // data to parse.
                driver->SetFile(die, SELVO_SMI_USAGESWITCH, "xcore_use: 1\n");
                driver->SetFile(die, SELVO_SMI_XPUUSEDEBUG, "vpud0: 1 2 3\n");
                driver->SetFile(die, SELVO_SMI_XPUUSEDEBUGMAX, "vpud_max: 1 2 3\n");
            }
    }
};

// Same table runner as the public functions; getters reading the Ethernet files carry deviceFirst
// like the public IP-usage and toggle getters.
TEST_F(UtilizationInternalApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetCoreUsage",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlCoreUsageForAll u{};
                 return int(qvSmlGetCoreUsage(id, P(n, u)));
             }},
        {.name = "qvSmlGetDeviceUsage",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlUsage u{};
                 return int(qvSmlGetDeviceUsage(id, P(n, u)));
             }},
        {.name = "qvSmlGetUsageToggle",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlUsageToggle t{};
                 return int(qvSmlGetUsageToggle(id, P(n, t)));
             }},
        {.name = "qvSmlSetUsageToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Setters pass no output pointer, so pointers is false; the band and on value are
                 // fixed because only the frame's codes matter here.
                 return int(qvSmlSetUsageToggle(id, QV_SML_USAGE_TOGGLE_HBM_BAND, true));
             },
         .pointers = false},
        {.name = "qvSmlGetXpuUseMax",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlXpuUseMaxForAll m{};
                 return int(qvSmlGetXpuUseMax(id, P(n, m)));
             }},
        {.name = "qvSmlGetXpuUse",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlXpuUseForAll u{};
                 return int(qvSmlGetXpuUse(id, P(n, u)));
             }},
        {.name = "qvSmlGetEthUsage",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlEthUsage u{};
                 return int(qvSmlGetEthUsage(id, P(n, u)));
             },
         .deviceFirst = true},
        {.name = "qvSmlGetEthXpuUse",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlEthXpuUse u{};
                 return int(qvSmlGetEthXpuUse(id, P(n, u)));
             },
         .deviceFirst = true},
        {.name = "qvSmlGetEthXpuUseMax",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlEthXpuUse u{};
                 return int(qvSmlGetEthXpuUseMax(id, P(n, u)));
             },
         .deviceFirst = true},
        {.name = "qvSmlGetDieUsage",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlUsage u{};
                 return int(qvSmlGetDieUsage(id, die, P(n, u)));
             },
         .die = true},
        {.name = "qvSmlGetDieCoreUsage",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlCoreUsageForAll u{};
                 return int(qvSmlGetDieCoreUsage(id, die, P(n, u)));
             },
         .die = true},
        {.name = "qvSmlGetDieUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlUsageToggle t{};
                 return int(qvSmlGetDieUsageToggle(id, die, P(n, t)));
             },
         .die = true},
        {.name = "qvSmlGetDieXpuUse",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlXpuUseForAll u{};
                 return int(qvSmlGetDieXpuUse(id, die, P(n, u)));
             },
         .die = true},
        {.name = "qvSmlGetDieXpuUseMax",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlXpuUseMaxForAll m{};
                 return int(qvSmlGetDieXpuUseMax(id, die, P(n, m)));
             },
         .die = true},
        {.name = "qvSmlSetDieUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Uses false so this row exercises the off value, while the flag test below
                 // exercises true.
                 return int(qvSmlSetDieUsageToggle(id, die, QV_SML_USAGE_TOGGLE_PCIE_BAND, false));
             },
         .pointers = false,
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

// Checks that a die call reads that die's files and that a setter's flag is written to the right
// die only.
TEST_F(UtilizationInternalApiTest, CallsReachTheDieAndPassTheFlag) {
    QvSmlCoreUsageForAll cores{};
    // Die 1 of the two-die device, so a call that fell back to die 0 would still pass the value
    // checks but fail the request checks below.
    ASSERT_EQ(qvSmlGetDieCoreUsage(qvtest::c_apiTwoDieDevice, 1, &cores), QV_SML_SUCCESS);
    EXPECT_EQ(cores.dla.count, 2);
    EXPECT_EQ(cores.ccx.values[1], 4);
    // VPUD_USE with true becomes the request "vpud_use 1" on die 1.
    ASSERT_EQ(qvSmlSetDieUsageToggle(qvtest::c_apiTwoDieDevice, 1, QV_SML_USAGE_TOGGLE_VPUD_USE, true),
              QV_SML_SUCCESS);
    EXPECT_EQ(drivers[qvtest::c_apiTwoDieDevice]->Requests(1, SELVO_SMI_USAGESWITCH),
              std::vector<std::string>{"vpud_use 1"});
    // Die 0 must have received nothing, which rules out a setter that writes to every die.
    EXPECT_TRUE(drivers[qvtest::c_apiTwoDieDevice]->Requests(0, SELVO_SMI_USAGESWITCH).empty());
    QvSmlEthXpuUse max{};
    // The one-die device reads die 0's ethxpuusedebugmax, so records[0][2] is the third number of
    // "p0: 7 8 9", i.e. 9.
    ASSERT_EQ(qvSmlGetEthXpuUseMax(qvtest::c_apiOneDieDevice, &max), QV_SML_SUCCESS);
    EXPECT_EQ(max.records[0][2], 9);
}

}  // namespace
