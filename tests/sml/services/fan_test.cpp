// The fan service: both keys or 3, the brand and VF gates, the PWM write.

#include "sml/services/fan.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;

// Each case reuses this one service object, so anything it kept between calls would carry across
// cases. The fixture supplies driver, host and MakeDevice.
class FanTest : public qvtest::QvTelemetryTest {
protected:
    QvFan service;
};

// Success needs both keys. With only fan_rpm, rpm is still written and pwm stays 7. Adding
// fan_rpm_max makes three lines whose key contains a wanted name, which is refused. Its 5000 still
// lands in rpm, so a later matching line overwrites an earlier one even when the call fails. A
// line without a colon is a read error rather than a missing key.
TEST_F(FanTest, SpeedAndDutyNeedExactlyTwoMatchingKeys) {
    struct Case {
        const char* text;
        int wantCode;
        unsigned rpm, pwm;
    };
    const Case cases[] = {
        {"fan_rpm: 3000\nfan_pwm: 60\n", QV_SML_SUCCESS, 3000, 60},
        {"temp: 40\nfan_pwm: 60\nfan_rpm: 2000\n", QV_SML_SUCCESS, 2000, 60},
        {"fan_rpm: 3000\n", QV_SML_NOT_SUPPORTED, 3000, 7},
        {"fan_rpm: 3000\nfan_rpm_max: 5000\nfan_pwm: 60\n", QV_SML_NOT_SUPPORTED, 5000, 60},
        {"", QV_SML_NOT_SUPPORTED, 7, 7},
        {"fan_rpm 3000\n", QV_SML_SYSFS_ERROR, 7, 7},
    };
    // Two dies, so die 1's file can show that the service reads only die 0.
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_FAN_CTRL, c.text);
        driver->SetFile(1, SELVO_SMI_FAN_CTRL, "fan_rpm: 1\nfan_pwm: 1\n");  // never read: the fan is die 0's
        // 7 is a sentinel: an output still holding 7 was never written by the service.
        unsigned rpm = 7, pwm = 7;
        EXPECT_EQ(service.GetFanSpeedInfo(*device, &rpm, &pwm), c.wantCode);
        EXPECT_EQ(rpm, c.rpm);
        EXPECT_EQ(pwm, c.pwm);
    }
}

// Brand 2 is the default test GPU, and brand 4 is the QVW brand. Both the read and the PWM write
// use the same gate, so each case expects one code from both calls.
TEST_F(FanTest, OnlyBrandsTwoAndFourOutsideAVfHaveTheFan) {
    struct Case {
        const char* name;
        qvtest::QvTestGpu gpu;
        int want;
    };
    const Case cases[] = {
        {"brand 2", {}, QV_SML_SUCCESS},
        {"brand 4", {.brand = QV_SML_BRAND_QVW}, QV_SML_SUCCESS},
        {"brand 1", qvtest::BrandOneGpu(), QV_SML_NOT_SUPPORTED},
        {"brand 3", {.brand = QV_SML_BRAND_ISA20}, QV_SML_NOT_SUPPORTED},
        {"VF", {.mode = QV_SML_VIRTUALIZATION_VF}, QV_SML_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        // The log is cleared so that Requests sees only this case's writes.
        driver->log.clear();
        driver->SetFile(0, SELVO_SMI_FAN_CTRL, "fan_rpm: 1\nfan_pwm: 2\n");
        unsigned rpm = 0, pwm = 0;
        EXPECT_EQ(service.GetFanSpeedInfo(*device, &rpm, &pwm), c.want);
        EXPECT_EQ(service.SetFanPwm(*device, 80), c.want);
        const auto requests = driver->Requests(0, SELVO_SMI_FAN_CTRL);
        // A served device gets the duty written as decimal text to die 0's fan file. A refused
        // device gets no write at all.
        EXPECT_EQ(requests, c.want == QV_SML_SUCCESS ? std::vector<std::string>{"80"} : std::vector<std::string>{});
    }
}

}  // namespace
