// The clock service: exact keys of the full reads and their cap of nine
// values, the vendor frequency offset, the real-clock command, the one-IP read
// with its "xpu clock" split, spread spectrum and throttle reasons.

#include "sml/services/clock.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Driver = qvtest::QvFakeDriverDataHandler;
using qvtest::QvTestGpu;

class ClockTest : public qvtest::QvTelemetryTest {
protected:
    QvClock service;
};

TEST_F(ClockTest, FullReadTakesExactKeysAndRaisesVendorClocks) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        const char* text;
        // This pointer to member picks the field of the full record that each row checks, so one
        // loop covers every IP.
        QvSmlClocksFreq QvSmlClocksFreqForAll::*ip;
        unsigned wantCount;
        unsigned wantFirst;
    };
    // The cases expect vendor 0x1234 to add 5 and 0x1237 to add 8, and other vendors to add
    // nothing. dla, mc and gpu are never raised in this full read, while mc0 is.
    const Case cases[] = {
        {"vendor 0x1234 raises csc by 5", {.vendorId = 0x1234}, "csc clock: 1000\n", &QvSmlClocksFreqForAll::csc, 1,
         1005},
        {"vendor 0x9999 keeps it", {.vendorId = 0x9999}, "csc clock: 1000\n", &QvSmlClocksFreqForAll::csc, 1, 1000},
        {"vendor 0x1237 raises by 8 on brand 1 too", {.vendorId = 0x1237, .brand = QV_SML_BRAND_QVP},
         "xcore clock: 1000\n", &QvSmlClocksFreqForAll::xcore, 1, 1008},
        {"dla never raised", {.vendorId = 0x1234}, "dla clock: 800\n", &QvSmlClocksFreqForAll::dla, 1, 800},
        {"mc never raised", {.vendorId = 0x1234}, "mc clock: 800\n", &QvSmlClocksFreqForAll::mc, 1, 800},
        {"gpu never raised", {.vendorId = 0x1234}, "gpu clock: 800\n", &QvSmlClocksFreqForAll::gpu, 1, 800},
        {"mc0 raised", {.vendorId = 0x1234}, "mc0 clock: 800\n", &QvSmlClocksFreqForAll::mc0, 1, 805},
        {"eleven values keep nine", {},
         "vpud clock: 1 2 3 4 5 6 7 8 9 10 11\n", &QvSmlClocksFreqForAll::vpud, 9, 1},
        {"exact key only", {}, "xcore clocks: 1\nmc clock2: 3\n", &QvSmlClocksFreqForAll::xcore, 0, 0},
        {"no mc0 from mc", {}, "mc clock: 5\n", &QvSmlClocksFreqForAll::mc0, 0, 0},
    };
    // `driver` persists across rows here. Each SetFile replaces the clock text before the read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        driver->SetFile(0, SELVO_SMI_SHOWCLOCKS, c.text);
        QvSmlClocksFreqForAll clocks{};
        ASSERT_EQ(service.GetClocksFreq(*device, &clocks), QV_SML_SUCCESS);
        // `count` is the number of values kept. For example, eleven "vpud" values keep nine, and
        // an unmatched key keeps 0.
        EXPECT_EQ((clocks.*c.ip).count, c.wantCount);
        EXPECT_EQ((clocks.*c.ip).values[0], c.wantFirst);
    }
}

TEST_F(ClockTest, FullReadCodes) {
    struct Case {
        QvTestGpu gpu;
        const char* text;  // nullptr: no interface file
        int want;
    };
    const Case cases[] = {
        {{}, "", QV_SML_SYSFS_ERROR},                     // no key at all
        {{}, "csc clock: not support\n", QV_SML_SYSFS_ERROR},
        {{}, "csc clock 1000\n", QV_SML_SYSFS_ERROR},
        {{}, nullptr, QV_SML_NOT_SUPPORTED},
        {{.mode = QV_SML_VIRTUALIZATION_VF}, "csc clock: 1\n", QV_SML_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        auto device = MakeDevice(c.gpu);
        // Clearing the files lets the nullptr row run with no interface file at all.
        driver->files.clear();
        if (c.text) driver->SetFile(0, SELVO_SMI_SHOWCLOCKS, c.text);
        QvSmlClocksFreqForAll clocks{};
        // The sentinel proves that a failing read leaves the caller's record untouched.
        clocks.csc.count = 77;
        EXPECT_EQ(service.GetClocksFreq(*device, &clocks), c.want);
        EXPECT_EQ(clocks.csc.count, 77u);  // written only on success
    }
}

TEST_F(ClockTest, RealClocksWriteTheCommandAndReadBothRecords) {
    auto device = MakeDevice({.dies = 2, .vendorId = 0x1234});
    // This answer is for the request "4" on die 1. Clock lines and status lines fill the two
    // records, and the unknown "unrelated" key is ignored.
    driver->Answer(1, SELVO_SMI_SHOWCLOCKS, "4",
                   "xcore clock: 1500 1400\nxcore status: 1 -1\nvpue clock: 900\nvpue status: 0\nunrelated: 1\n");
    QvSmlClocksFreqForAll clocks{};
    QvSmlClockStatusForAll status{};
    ASSERT_EQ(service.GetDieRealClocksFreq(*device, 1, &clocks, &status), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_SHOWCLOCKS), std::vector<std::string>{"4"});
    EXPECT_EQ(clocks.xcore.count, 2u);
    // 1400 is raised by vendor 0x1234's 5, giving 1405.
    EXPECT_EQ(clocks.xcore.values[1], 1405u);
    EXPECT_EQ(status.xcore.count, 2u);
    EXPECT_EQ(status.xcore.values[0], 1u);  // states are never raised
    // The status field is unsigned, so -1 comes back as all ones.
    EXPECT_EQ(static_cast<int>(status.xcore.values[1]), -1);
    EXPECT_EQ(status.vpue.count, 1u);
    // An IP with no status line keeps a count of 0.
    EXPECT_EQ(status.vpud.count, 0u);

    // Once die 1's write fails, no fetch may follow, so the command's answer is never read.
    driver->setResults[Driver::MakeKey(1, SELVO_SMI_SHOWCLOCKS)] = QV_SML_SYSFS_WRITE_ERROR;
    driver->fetches.clear();
    EXPECT_EQ(service.GetDieRealClocksFreq(*device, 1, &clocks, &status), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_TRUE(driver->fetches.empty());
}

TEST_F(ClockTest, OneIpReadTakesTheFirstKeyHoldingTheIpClock) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        QvSmlClockIp ip;
        const char* text;
        unsigned room;
        int wantCode;
        unsigned wantCount;
        std::vector<unsigned> want;
    };
    // The six "xpu clock" values are split: vpue gets the first, vpud gets the next four, and ccx
    // gets the sixth. They are used even when the IP's own key comes earlier, and fewer than six
    // values make any one-IP read fail.
    const Case cases[] = {
        {"xpu split: vpud", {}, QV_SML_CLOCK_IP_VPUD, "xpu clock: 1 2 3 4 5 6\n", 9, QV_SML_SUCCESS, 4, {2, 3, 4, 5}},
        {"xpu split: ccx", {}, QV_SML_CLOCK_IP_CCX, "xpu clock: 1 2 3 4 5 6\n", 9, QV_SML_SUCCESS, 1, {6}},
        {"xpu split replaces", {}, QV_SML_CLOCK_IP_VPUE, "vpue clock: 70 71\nxpu clock: 1 2 3 4 5 6\n", 9,
         QV_SML_SUCCESS, 1, {1}},
        {"xpu of three values", {}, QV_SML_CLOCK_IP_CSC, "csc clock: 1\nxpu clock: 1 2 3\n", 9,
         QV_SML_UNEXPECTED_FAILURE, 9, {}},
        {"substring key", {}, QV_SML_CLOCK_IP_SOC, "die soc clock max: 1200 1300\n", 9, QV_SML_SUCCESS, 2,
         {1200, 1300}},
        {"dla raised on brand 2", {.vendorId = 0x1234}, QV_SML_CLOCK_IP_DLA, "dla clock: 800\n", 9, QV_SML_SUCCESS, 1,
         {805}},
        {"gpu raised on brand 4", {.vendorId = 0x1231, .brand = QV_SML_BRAND_QVW}, QV_SML_CLOCK_IP_GPU,
         "gpu clock: 800\n", 9, QV_SML_SUCCESS, 1, {812}},  // 0x1231 = 4657: 7 + 5
        {"brand 1 never raised", {.vendorId = 0x1234, .brand = QV_SML_BRAND_QVP}, QV_SML_CLOCK_IP_XCORE,
         "xcore clock: 800\n", 9, QV_SML_SUCCESS, 1, {800}},
        {"more than nine values", {}, QV_SML_CLOCK_IP_MC, "mc clock: 1 2 3 4 5 6 7 8 9 10 11\n", 11, QV_SML_SUCCESS,
         11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"room too small", {}, QV_SML_CLOCK_IP_MC, "mc clock: 1 2 3\n", 2, QV_SML_INPUT_TOO_SMALL, 3, {0, 0}},
        {"absent", {}, QV_SML_CLOCK_IP_MC1, "mc0 clock: 1\n", 9, QV_SML_NOT_SUPPORTED, 9, {}},
        {"empty text", {}, QV_SML_CLOCK_IP_MC1, "", 9, QV_SML_NOT_SUPPORTED, 9, {}},
        {"ip outside the table", {}, static_cast<QvSmlClockIp>(13), "mc clock: 1\n", 9, QV_SML_INVALID_INPUT, 9, {}},
        {"VF", {.mode = QV_SML_VIRTUALIZATION_VF}, QV_SML_CLOCK_IP_MC, "mc clock: 1\n", 9, QV_SML_NOT_SUPPORTED, 9,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        driver->SetFile(0, SELVO_SMI_SHOWCLOCKS, c.text);
        // The values are zeroed up to `room`, so entries the call leaves alone read 0.
        std::vector<unsigned> values(c.room, 0);
        // `count` goes in as the capacity and comes back as the number of values found or needed.
        // Where the IP is absent or refused it stays at `room`.
        unsigned count = c.room;
        EXPECT_EQ(service.GetIpClocksFreq(*device, c.ip, &count, values.data()), c.wantCode);
        EXPECT_EQ(count, c.wantCount);
        for (unsigned i = 0; i < c.want.size(); ++i) EXPECT_EQ(values[i], c.want[i]) << i;
    }
}

TEST_F(ClockTest, SpreadSpectrumReadNeedsThreeValuesPerKey) {
    auto device = MakeDevice();
    // Both "csc" and "xcore_ss" are accepted as keys, and "unknown" is skipped. IPs that are not
    // listed get notReported 1.
    driver->SetFile(0, SELVO_SMI_SHOWSPREADSPECTRUM, "csc: 1 2 3\nxcore_ss: 4 5 6\nunknown: 7 8 9\n");
    QvSmlClockSsMode mode{};
    mode.dnoc.values[0] = 77;
    ASSERT_EQ(service.GetClockSsMode(*device, &mode), QV_SML_SUCCESS);
    EXPECT_EQ(mode.csc.notReported, 0);
    EXPECT_EQ(mode.csc.values[2], 3u);
    EXPECT_EQ(mode.xcore.notReported, 0);
    EXPECT_EQ(mode.xcore.values[0], 4u);
    EXPECT_EQ(mode.vpue.notReported, 1);
    EXPECT_EQ(mode.dnoc.notReported, 1);
    EXPECT_EQ(mode.dnoc.values[0], 77u);  // unreported parameters keep what the caller had

    // csc has only two of its three values, so the read fails after soc was already filled.
    driver->SetFile(0, SELVO_SMI_SHOWSPREADSPECTRUM, "soc: 1 2 3\ncsc: 1 2\n");
    mode = {};
    EXPECT_EQ(service.GetClockSsMode(*device, &mode), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(mode.soc.notReported, 0);  // filled before the failing key
    EXPECT_EQ(mode.csc.notReported, 1);
}

TEST_F(ClockTest, SpreadSpectrumCommands) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SHOWSPREADSPECTRUM, "");
    driver->SetFile(1, SELVO_SMI_SHOWSPREADSPECTRUM, "");
    // Without a die, the setting is written to both dies. The die form of disable writes "vpud 2"
    // to die 1 alone.
    ASSERT_EQ(service.SetClockSsMode(*device, QV_SML_CLOCK_SS_IP_XCORE, QvSmlSpreadSpectrum{{10, 20, 30}}),
              QV_SML_SUCCESS);
    ASSERT_EQ(service.DisableDieClockSsMode(*device, 1, QV_SML_CLOCK_SS_IP_VPUD), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_SHOWSPREADSPECTRUM), std::vector<std::string>{"xcore 1 10 20 30"});
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_SHOWSPREADSPECTRUM),
              (std::vector<std::string>{"xcore 1 10 20 30", "vpud 2"}));
    // Die 0's write now fails, yet the device-wide disable still writes "dnoc 2" to die 1 and then
    // reports die 0's error.
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_SHOWSPREADSPECTRUM)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.DisableClockSsMode(*device, QV_SML_CLOCK_SS_IP_DNOC), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_SHOWSPREADSPECTRUM).back(), "dnoc 2");
    // Spread-spectrum IP 6 is out of range, so it is refused.
    EXPECT_EQ(service.DisableDieClockSsMode(*device, 1, static_cast<QvSmlClockSsIp>(6)), QV_SML_INVALID_INPUT);
}

TEST_F(ClockTest, ThrottleReasonIsTheNumberAfterTheFirstColon) {
    struct Case {
        const char* text;
        int wantCode;
        unsigned long long want;
    };
    const Case cases[] = {
        {"reasons: 2\n", QV_SML_SUCCESS, 2},
        {"64\nreasons: 2\n", QV_SML_SUCCESS, 64},
        {"reasons: 18446744073709551615\n", QV_SML_SUCCESS, 18446744073709551615ull},
        {"reasons: none\n", QV_SML_SYSFS_ERROR, 77},
        {"", QV_SML_SYSFS_ERROR, 77},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_PMDECSRC, c.text);
        unsigned long long mask = 77;
        EXPECT_EQ(service.GetDieCurrentClocksThrottleReason(*device, 0, &mask), c.wantCode);
        EXPECT_EQ(mask, c.want);
    }
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    unsigned long long mask = 77;
    EXPECT_EQ(service.GetDieCurrentClocksThrottleReason(*vf, 0, &mask), QV_SML_NOT_SUPPORTED);
}

TEST_F(ClockTest, DeviceThrottleReasonOrsTheDies) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_PMDECSRC, "reasons: 2\n");
    driver->SetFile(1, SELVO_SMI_PMDECSRC, "reasons: 1024\n");
    unsigned long long mask = 77;
    ASSERT_EQ(service.GetCurrentClocksThrottleReason(*device, &mask), QV_SML_SUCCESS);
    // The dies are ORed together: 2 | 1024 = 1026.
    EXPECT_EQ(mask, 1026u);
    driver->SetFile(1, SELVO_SMI_PMDECSRC, "reasons: x\n");
    // Die 1 now fails, and the mask is left holding die 0's 2.
    EXPECT_EQ(service.GetCurrentClocksThrottleReason(*device, &mask), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(mask, 2u);  // the dies read so far
}

}  // namespace
