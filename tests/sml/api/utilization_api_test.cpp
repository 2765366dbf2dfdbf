// The C API frame of the utilisation functions: one table row per function (null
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

class UtilizationApiTest : public qvtest::QvTelemetryApiTest {};

TEST_F(UtilizationApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetMemoryInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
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
                 unsigned u[8]{};
                 unsigned c = 8;
                 unsigned p = 2;
                 return int(qvSmlGetXcoreApUsage(id, n ? nullptr : u, P(n, c), P(n, p)));
             }},
        {.name = "qvSmlGetDieXcoreApUsage",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned u[8]{};
                 unsigned c = 8;
                 unsigned p = 2;
                 return int(qvSmlGetDieXcoreApUsage(id, die, n ? nullptr : u, P(n, c), P(n, p)));
             },
         .die = true},
        {.name = "qvSmlGetApUsageToggle",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned o = 0;
                 return int(qvSmlGetApUsageToggle(id, P(n, o)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetApUsageToggle",
         .call =
             [](unsigned id, unsigned, bool) {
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
                 return int(qvSmlSetDieApUsageToggle(id, die, 1));
             },
         .pointers = false,
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

// Functions with several pointers test each of them before the device: any
// one null gives 9, even for an unknown device.
TEST_F(UtilizationApiTest, EachPointerIsTestedBeforeTheDevice) {
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetXcoreApUsage", 3,
         [](unsigned id, int k) {
             unsigned u[8]{}, c = 8, d = 2;
             return int(qvSmlGetXcoreApUsage(id, k == 0 ? nullptr : u, k == 1 ? nullptr : &c, k == 2 ? nullptr : &d));
         }},
        {"qvSmlGetDieXcoreApUsage", 3,
         [](unsigned id, int k) {
             unsigned u[8]{}, c = 8, d = 2;
             return int(
                 qvSmlGetDieXcoreApUsage(id, 0, k == 0 ? nullptr : u, k == 1 ? nullptr : &c, k == 2 ? nullptr : &d));
         }},
    };
    qvtest::QvRunPointerCases(cases);
}

TEST_F(UtilizationApiTest, ToggleSettersTakeAnyNonZeroIntAsOn) {
    ASSERT_EQ(qvSmlSetApUsageToggle(qvtest::c_apiTwoDieDevice, 2), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlSetDieApUsageToggle(qvtest::c_apiTwoDieDevice, 1, 0), QV_SML_SUCCESS);
    auto& driver = *drivers[qvtest::c_apiTwoDieDevice];
    EXPECT_EQ(driver.Requests(0, SELVO_SMI_APUSEAGESWITCH), std::vector<std::string>{"xcore_ap_use 1"});
    EXPECT_EQ(driver.Requests(1, SELVO_SMI_APUSEAGESWITCH),
              (std::vector<std::string>{"xcore_ap_use 1", "xcore_ap_use 0"}));
}

}  // namespace
