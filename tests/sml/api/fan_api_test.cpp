// The C API frame of the fan functions: one table row per function (null
// pointers 9, unknown device 6, in the function's order; one happy path on the
// standard host answering through a fake driver channel).

#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::P;
using namespace qvsml;

class FanApiTest : public qvtest::QvTelemetryApiTest {
protected:
    void SetUp() override {
        QvTelemetryApiTest::SetUp();
        for (const auto& driver : drivers) driver->SetFile(0, SELVO_SMI_FAN_CTRL, "fan_rpm: 3000\nfan_pwm: 60\n");
    }
};

TEST_F(FanApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetFanSpeedInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned r = 0, w = 0;
                 return int(qvSmlGetFanSpeedInfo(id, P(n, r), P(n, w)));
             }},
        {.name = "qvSmlSetFanPwm",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetFanPwm(id, 60));
             },
         .pointers = false},
    };
    qvtest::RunApiFrameRows(rows);
}

TEST_F(FanApiTest, EachPointerIsTestedBeforeTheDevice) {
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetFanSpeedInfo", 2,
         [](unsigned id, int k) {
             unsigned r = 0, w = 0;
             return int(qvSmlGetFanSpeedInfo(id, k == 0 ? nullptr : &r, k == 1 ? nullptr : &w));
         }},
    };
    qvtest::QvRunPointerCases(cases);
    unsigned rpm = 0, pwm = 0;
    ASSERT_EQ(qvSmlGetFanSpeedInfo(qvtest::c_apiOneDieDevice, &rpm, &pwm), QV_SML_SUCCESS);
    EXPECT_EQ(rpm, 3000u);
    EXPECT_EQ(pwm, 60u);
}

}  // namespace
