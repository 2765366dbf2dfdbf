// The internal power service, second half: PD ranges per chip and the request
// written before the read-back, DRM and RAVS, DPM features and their name
// tables, DPM-by-usage toggles, voltage margins, persistent mode and the board
// power range.

#include <string>
#include <vector>

#include "sml/services/power_internal.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using qvtest::QvTestGpu;

// Fixture for the second-half tests; MakeDevice, the fake driver and the fake host come from the
// base fixture, and one service object serves every device a test makes, since each call is handed
// its device.
class PowerInternalControlsTest : public qvtest::QvTelemetryTest {
protected:
    QvPowerInternal service;
};

// Sets only the device id and ISA version, leaving every other QvTestGpu field at its default;
// rows use it wherever the family tables treat P190 apart from the named chips.
QvTestGpu P190Gpu() { return {.deviceId = 0x4100, .isaMajor = 15, .isaMinor = 22}; }

TEST_F(PowerInternalControlsTest, PdRangesPerChip) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        int id;
        unsigned option;
        int want;
    };
    // Each row sits at or just past a limit of one chip: R410U takes id 31 but not 32, R310 takes
    // id 23 with option 4 but not option 5, and brand 1 takes id 23 with option 7 but neither id
    // 24 nor option 8. The 0xFFFFFFFF row shows that an unsigned -1 is refused rather than wrapped
    // into range.
    const Case cases[] = {
        {"R410U id 31 option 1", qvtest::R410uGpu(), 31, 1, QV_SML_SUCCESS},
        {"R410U id 32", qvtest::R410uGpu(), 32, 1, QV_SML_INVALID_INPUT},
        {"R410U id 1 option 2", qvtest::R410uGpu(), 1, 2, QV_SML_INVALID_INPUT},
        {"R410U id 0 option 3", qvtest::R410uGpu(), 0, 3, QV_SML_SUCCESS},
        {"R410U option 4", qvtest::R410uGpu(), 0, 4, QV_SML_INVALID_INPUT},
        {"R410U option -1", qvtest::R410uGpu(), 0, 0xFFFFFFFFu, QV_SML_INVALID_INPUT},
        {"P190 id 2 option 1", P190Gpu(), 2, 1, QV_SML_SUCCESS},
        {"R410 id 3", qvtest::R410Gpu(), 3, 0, QV_SML_INVALID_INPUT},
        {"R410 option 2", qvtest::R410Gpu(), 0, 2, QV_SML_INVALID_INPUT},
        {"R310 id 0", qvtest::R310Gpu(), 0, 0, QV_SML_INVALID_INPUT},
        {"R310 id 23 option 4", qvtest::R310Gpu(), 23, 4, QV_SML_SUCCESS},
        {"R310 option 5", qvtest::R310Gpu(), 1, 5, QV_SML_INVALID_INPUT},
        {"brand 1 id 0", qvtest::BrandOneGpu(), 0, 0, QV_SML_INVALID_INPUT},
        {"brand 1 id 23 option 7", qvtest::BrandOneGpu(), 23, 7, QV_SML_SUCCESS},
        {"brand 1 option 8", qvtest::BrandOneGpu(), 1, 8, QV_SML_INVALID_INPUT},
        {"brand 1 id 24", qvtest::BrandOneGpu(), 24, 0, QV_SML_INVALID_INPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per row, so the service judges the limits by that row's family.
        auto device = MakeDevice(c.gpu);
        // With the log cleared, Requests reports only what this row wrote.
        driver->log.clear();
        // The request text is "<id> <option>", so id 31 with option 1 gives "31 1"; the fake
        // replies "17\n" after exactly that request is written.
        const std::string request = std::to_string(c.id) + " " + std::to_string(c.option);
        driver->Answer(0, SELVO_SMI_READPD, request, "17\n");
        QvSmlPdOpt option{c.id, c.option};
        unsigned value = 0;
        // The service writes the request, then reads the reply back from the same node.
        EXPECT_EQ(service.GetPd(*device, &option, &value), c.want);
        // A success must write exactly one request and parse the 17; a refusal must write nothing,
        // which shows the range checks run before any driver access.
        if (c.want == QV_SML_SUCCESS) {
            EXPECT_EQ(value, 17u);
            EXPECT_EQ(driver->Requests(0, SELVO_SMI_READPD), std::vector<std::string>{request});
        } else {
            EXPECT_TRUE(driver->Requests(0, SELVO_SMI_READPD).empty());
        }
    }
}

// The reply must be a single integer: leading spaces are allowed, "-1" lands as 0xFFFFFFFF in the
// unsigned output, a keyed line or empty text is a sysfs error, and "not support" maps to
// NOT_SUPPORTED.
TEST_F(PowerInternalControlsTest, PdAnswerIsOneNumber) {
    struct Case {
        const char* answer;
        int wantCode;
        unsigned want;
    };
    const Case cases[] = {
        {"  42\n", QV_SML_SUCCESS, 42},
        {"-1\n", QV_SML_SUCCESS, 0xFFFFFFFFu},
        {"pd: 5\n", QV_SML_SYSFS_ERROR, 7},
        {"not support\n", QV_SML_NOT_SUPPORTED, 7},
        {"", QV_SML_SYSFS_ERROR, 7},
    };
    // Two dies, so GetDiePd can address die 1, where the reply is registered.
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        driver->Answer(1, SELVO_SMI_READPD, "1 0", c.answer);
        QvSmlPdOpt option{1, 0};
        // The preset 7 shows that every failing row leaves the output untouched.
        unsigned value = 7;
        EXPECT_EQ(service.GetDiePd(*device, 1, &option, &value), c.wantCode);
        EXPECT_EQ(value, c.want);
    }
    // A VF-mode device is refused without any read.
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    QvSmlPdOpt option{1, 0};
    unsigned value = 0;
    EXPECT_EQ(service.GetPd(*vf, &option, &value), QV_SML_NOT_SUPPORTED);
}

// Brand 1 places its first line into slot 0 only, while the default device (named r310 here)
// places the two lines into slots 1 and 2; the value after each colon is what is stored.
TEST_F(PowerInternalControlsTest, DrmFieldsByBrand) {
    host.File(SmiFile(0, "readdrm"), "drm0: 11\ndrm1: 22\n");
    // The -5 preset marks each slot the service leaves alone.
    QvSmlDrm drm{{-5, -5, -5}};
    auto brandOne = MakeDevice(qvtest::BrandOneGpu());
    ASSERT_EQ(service.GetDrm(*brandOne, &drm), QV_SML_SUCCESS);
    EXPECT_EQ(std::vector<int>(drm.values, drm.values + 3), std::vector<int>({11, -5, -5}));
    drm = {{-5, -5, -5}};
    auto r310 = MakeDevice();
    ASSERT_EQ(service.GetDrm(*r310, &drm), QV_SML_SUCCESS);
    EXPECT_EQ(std::vector<int>(drm.values, drm.values + 3), std::vector<int>({-5, 11, 22}));

    // An ISA 20 device is unsupported even though the file is present.
    auto isa20 = MakeDevice({.isaMajor = 20, .brand = QV_SML_BRAND_ISA20});
    EXPECT_EQ(service.GetDrm(*isa20, &drm), QV_SML_NOT_SUPPORTED);
    // One line where two are needed is a sysfs error, and a "not support" first line gives
    // NOT_SUPPORTED.
    host.File(SmiFile(0, "readdrm"), "drm0: 11\n");
    EXPECT_EQ(service.GetDrm(*r310, &drm), QV_SML_SYSFS_ERROR);
    host.File(SmiFile(0, "readdrm"), "drm0: not support\ndrm1: 1\n");
    EXPECT_EQ(service.GetDrm(*r310, &drm), QV_SML_NOT_SUPPORTED);
    host.ReadError(SmiFile(0, "readdrm"));
    EXPECT_EQ(service.GetDrm(*r310, &drm), QV_SML_SYSFS_ERROR);
}

// The service writes "<ip> <value>" to the die's showvc file and then expects to read two lines
// back.
TEST_F(PowerInternalControlsTest, RavsWritesItsRequestThenReadsTwoLines) {
    auto device = MakeDevice({.dies = 2});
    host.File(SmiFile(1, "showvc"), "v0: 3\nv1: -4\n");
    // The xcore IP with -2 is written as "xcore -2".
    QvSmlRavsOpt option{QV_SML_RAVS_IP_XCORE, -2};
    QvSmlRavs ravs{};
    // The file keeps what was written: the read-back then sees the request.
    EXPECT_EQ(service.GetDieRavs(*device, 1, &option, &ravs), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read(SmiFile(1, "showvc")), "xcore -2\n");

    // With the file removed, Exists shows whether the out-of-range IP 9 caused a write; it must
    // not.
    host.Remove(SmiFile(0, "showvc"));
    QvSmlRavsOpt outside{static_cast<QvSmlRavsIp>(9), 0};
    EXPECT_EQ(service.GetRavs(*device, &outside, &ravs), QV_SML_INVALID_INPUT);
    EXPECT_FALSE(host.Exists(SmiFile(0, "showvc")));
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.GetRavs(*vf, &option, &ravs), QV_SML_NOT_SUPPORTED);
    // A directory in place of the file makes the open fail, which is reported as a sysfs error.
    host.Dir(SmiFile(0, "showvc"));
    EXPECT_EQ(service.GetRavs(*device, &option, &ravs), QV_SML_SYSFS_ERROR);
}

// Each of the four lines is spread over nine slots, with bit i going to states[line][i], low bit
// first. So 5 (binary 101) gives 1,0,1,0,…, 511 sets all nine, 0 sets none, and -1 still sets bit
// 8.
TEST_F(PowerInternalControlsTest, DpmFeatureLinesAreNineBits) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_DPMFEATURE, "f0: 5\nf1: 511\nf2: 0\nf3: -1\n");
    QvSmlDpmFeature feature{};
    ASSERT_EQ(service.GetDpmFeature(*device, &feature), QV_SML_SUCCESS);
    EXPECT_EQ(std::vector<int>(feature.states[0], feature.states[0] + 9), std::vector<int>({1, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(feature.states[1][8], 1);
    EXPECT_EQ(feature.states[2][0], 0);
    EXPECT_EQ(feature.states[3][8], 1);

    // Only two of the four lines are present, so parsing stops with a sysfs error.
    driver->SetFile(0, SELVO_SMI_DPMFEATURE, "f0: 3\nf1: 1\n");
    feature = {};
    EXPECT_EQ(service.GetDpmFeature(*device, &feature), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(feature.states[1][0], 1);  // the lines before the missing one stay
    // A non-number on the first line is a sysfs error, and "not support" gives NOT_SUPPORTED.
    driver->SetFile(0, SELVO_SMI_DPMFEATURE, "f0: x\nf1: 1\nf2: 1\nf3: 1\n");
    EXPECT_EQ(service.GetDpmFeature(*device, &feature), QV_SML_SYSFS_ERROR);
    driver->SetFile(0, SELVO_SMI_DPMFEATURE, "f0: not support\n");
    EXPECT_EQ(service.GetDpmFeature(*device, &feature), QV_SML_NOT_SUPPORTED);
}

// A request is written as "<type> <name> <state>" only when the family's table knows the type and
// IP. Types 5 and 6 write "3 pcc" and "3 drm" whatever IP is given; type 0 xcore passes on R410
// but not on brand 1; type 1 eth passes on P190 but not on R310. An IP with no name, an IP whose
// table name is empty, type 9 and state 2 are all refused.
TEST_F(PowerInternalControlsTest, DpmFeatureSetNamesAreCheckedPerFamily) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        int type, ip, state;
        int want;
        const char* written;
    };
    const Case cases[] = {
        {"pcc with any IP", qvtest::R310Gpu(), 5, QV_SML_DPM_IP_DIDT, 1, QV_SML_SUCCESS, "3 pcc 1"},
        {"brand 1 didt", qvtest::BrandOneGpu(), 7, 0, 1, QV_SML_INVALID_INPUT, nullptr},
        {"brand 1 drm", qvtest::BrandOneGpu(), 6, 0, 0, QV_SML_SUCCESS, "3 drm 0"},
        {"brand 1 type 0 xcore", qvtest::BrandOneGpu(), 0, QV_SML_DPM_IP_XCORE, 1, QV_SML_INVALID_INPUT, nullptr},
        {"R410 type 0 xcore", qvtest::R410Gpu(), 0, QV_SML_DPM_IP_XCORE, 1, QV_SML_SUCCESS, "0 xcore 1"},
        {"P190 type 1 eth", P190Gpu(), 1, QV_SML_DPM_IP_ETH, 0, QV_SML_SUCCESS, "1 eth 0"},
        {"R310 type 1 eth", qvtest::R310Gpu(), 1, QV_SML_DPM_IP_ETH, 0, QV_SML_INVALID_INPUT, nullptr},
        {"R410U type 2 csc", qvtest::R410uGpu(), 2, QV_SML_DPM_IP_CSC, 1, QV_SML_SUCCESS, "2 csc 1"},
        {"IP 15 has no name", qvtest::R310Gpu(), 1, QV_SML_DPM_IP_DIDT, 1, QV_SML_INVALID_INPUT, nullptr},
        {"IP 11 has the empty name", qvtest::R310Gpu(), 1, QV_SML_DPM_IP_GROUP, 1, QV_SML_INVALID_INPUT, nullptr},
        {"type 9", qvtest::R310Gpu(), 9, 1, 1, QV_SML_INVALID_INPUT, nullptr},
        {"state 2", qvtest::R310Gpu(), 5, 1, 2, QV_SML_INVALID_INPUT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        driver->log.clear();
        // An empty node on die 0 lets Requests capture what the service writes.
        driver->SetFile(0, SELVO_SMI_DPMFEATURE, "");
        EXPECT_EQ(service.SetDpmFeature(*device, static_cast<QvSmlDpmFeatureType>(c.type),
                                        static_cast<QvSmlDpmIp>(c.ip), static_cast<QvSmlDpmFeatureState>(c.state)),
                  c.want);
        const auto requests = driver->Requests(0, SELVO_SMI_DPMFEATURE);
        // A refused row must leave no request at all.
        if (c.written) EXPECT_EQ(requests, std::vector<std::string>{c.written});
        else EXPECT_TRUE(requests.empty());
    }
}

// Lines are matched to fields by the key before the colon, so "xcore usage: 1" sets xcore. Keys
// that are absent or read "not support" come back as -1, which the service supplies, since toggle
// starts zeroed.
TEST_F(PowerInternalControlsTest, DpmByUsageToggles) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_DPMUSAGE, "xcore usage: 1\nvpud: 0\nccx: 1\nsoc: not support\n");
    QvSmlDpmByUsageToggle toggle{};
    ASSERT_EQ(service.GetDpmByUsageToggle(*device, &toggle), QV_SML_SUCCESS);
    EXPECT_EQ(std::vector<int>({toggle.xcore, toggle.mc, toggle.soc, toggle.dnoc, toggle.vpue, toggle.vpud,
                                toggle.ccx}),
              std::vector<int>({1, -1, -1, -1, -1, 0, 1}));
    // A line without a colon is a sysfs error.
    driver->SetFile(0, SELVO_SMI_DPMUSAGE, "xcore 1\n");
    EXPECT_EQ(service.GetDpmByUsageToggle(*device, &toggle), QV_SML_SYSFS_ERROR);

    // Every die gets an empty node, so the writes to each die can be checked.
    for (unsigned die : {0u, 1u}) driver->SetFile(die, SELVO_SMI_DPMUSAGE, "");
    ASSERT_EQ(service.SetDpmByUsageToggle(*device, QV_SML_DPM_IP_CCX, 1), QV_SML_SUCCESS);
    // The toggle is written as "<ip> <state>"; die 1 receives it as well as die 0.
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_DPMUSAGE), std::vector<std::string>{"ccx 1"});
    // HBM has no usage toggle, and state 2 is out of range.
    EXPECT_EQ(service.SetDpmByUsageToggle(*device, QV_SML_DPM_IP_HBM, 1), QV_SML_INVALID_INPUT);
    EXPECT_EQ(service.SetDpmByUsageToggle(*device, QV_SML_DPM_IP_XCORE, 2), QV_SML_INVALID_INPUT);
    // Die 0 holds only the single ccx write, so the two refused calls wrote nothing.
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_DPMUSAGE).size(), 1u);
}

// Keys are matched by name, so their order in the text does not matter: hbm lines come before soc
// in the first row. Unknown keys are ignored, a read accepts 150, and any key not found reads -1.
// Empty text gives NOT_SUPPORTED with every field at -1, even though info starts zeroed.
TEST_F(PowerInternalControlsTest, VoltageMarginReadingByKeyName) {
    struct Case {
        const char* text;
        int wantCode;
        std::vector<int> want;  // xcore on, margin, soc on, margin, didt on, margin, hbm on, margin
    };
    const Case cases[] = {
        {"xcore margin on_off: 1\nxcore margin_value: 50\nhbm margin on_off: 0\nhbm margin_value: 20\n"
         "soc margin on_off: 1\nsoc margin_value: 30\ndidt margin on_off: 0\ndidt margin_value: 10\n",
         QV_SML_SUCCESS, {1, 50, 1, 30, 0, 10, 0, 20}},
        {"xcore margin_value: 150\nother: 3\n", QV_SML_SUCCESS, {-1, 150, -1, -1, -1, -1, -1, -1}},
        {"", QV_SML_NOT_SUPPORTED, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_EEPROM_MARGIN_CTRL, c.text);
        QvSmlVoltageMarginInfo info{};
        EXPECT_EQ(service.GetVoltageMarginInfo(*device, &info), c.wantCode);
        EXPECT_EQ(std::vector<int>({info.xcoreOn, info.xcoreMargin, info.socOn, info.socMargin, info.didtOn,
                                    info.didtMargin, info.hbmOn, info.hbmMargin}),
                  c.want);
    }
}

// A value setting writes "<ip code> 2 <value>" and a status setting writes "<ip code> 1 <0 or 1>",
// with codes xcore 1, hbm 2, soc 3 and didt 4. Values above 150 are refused, any nonzero status is
// written as 1 (7 becomes 1), and MC and DLA are refused. Each success writes the same text to
// both dies.
TEST_F(PowerInternalControlsTest, VoltageMarginSettingsAndTheirCaps) {
    struct Case {
        const char* name;
        bool value;  // a value setting, else a status setting
        int ip;
        unsigned number;
        int want;
        const char* written;
    };
    const Case cases[] = {
        {"xcore value 150", true, QV_SML_DPM_IP_XCORE, 150, QV_SML_SUCCESS, "1 2 150"},
        {"xcore value 151", true, QV_SML_DPM_IP_XCORE, 151, QV_SML_INVALID_INPUT, nullptr},
        {"hbm value 0", true, QV_SML_DPM_IP_HBM, 0, QV_SML_SUCCESS, "2 2 0"},
        {"mc has no margin", true, QV_SML_DPM_IP_MC, 1, QV_SML_INVALID_INPUT, nullptr},
        {"soc status 7", false, QV_SML_DPM_IP_SOC, 7, QV_SML_SUCCESS, "3 1 1"},
        {"didt status 0", false, QV_SML_DPM_IP_DIDT, 0, QV_SML_SUCCESS, "4 1 0"},
        {"dla status", false, QV_SML_DPM_IP_DLA, 1, QV_SML_INVALID_INPUT, nullptr},
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->log.clear();
        // Both dies' nodes are reset, so every row checks each die on its own.
        for (unsigned die : {0u, 1u}) driver->SetFile(die, SELVO_SMI_EEPROM_MARGIN_CTRL, "");
        const auto ip = static_cast<QvSmlDpmIp>(c.ip);
        EXPECT_EQ(c.value ? service.SetVoltageMarginValue(*device, ip, c.number)
                          : service.SetVoltageMarginStatus(*device, ip, c.number),
                  c.want);
        for (unsigned die : {0u, 1u}) {
            const auto requests = driver->Requests(die, SELVO_SMI_EEPROM_MARGIN_CTRL);
            if (c.written) EXPECT_EQ(requests, std::vector<std::string>{c.written});
            else EXPECT_TRUE(requests.empty());
        }
    }
}

// In every two-die row the result is the lower of the two modes: 1 and 2 give 1, 0 and 1 give 0, 2
// and 0 give 0. A die whose text has no number fails the whole call with a sysfs error.
TEST_F(PowerInternalControlsTest, PersistentModeOfADeviceCombinesItsDies) {
    struct Case {
        unsigned dies;
        const char* die0;
        const char* die1;
        int wantCode;
        unsigned want;
    };
    const Case cases[] = {
        // One-die rows first: the second die's directory stays once made.
        {1, "mode: 2\n", nullptr, QV_SML_SUCCESS, 2},
        {1, "", nullptr, QV_SML_SYSFS_ERROR, 9},
        {2, "mode: 1\n", "mode: 2\n", QV_SML_SUCCESS, 1},
        {2, "mode: 0\n", "mode: 1\n", QV_SML_SUCCESS, 0},
        {2, "mode: 2\n", "mode: 0\n", QV_SML_SUCCESS, 0},
        {2, "mode: 1\n", "mode:\n", QV_SML_SYSFS_ERROR, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.die0) + "|" + (c.die1 ? c.die1 : ""));
        // Each row starts with no driver files, so only that row's texts are read.
        driver->files.clear();
        auto device = MakeDevice({.dies = c.dies});
        driver->SetFile(0, SELVO_SMI_POW_PERSIST_CTRL, c.die0);
        if (c.die1) driver->SetFile(1, SELVO_SMI_POW_PERSIST_CTRL, c.die1);
        // The preset 9 shows that a failure leaves the output untouched.
        unsigned mode = 9;
        EXPECT_EQ(service.GetPersistentMode(*device, &mode), c.wantCode);
        EXPECT_EQ(mode, c.want);
    }
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    unsigned mode = 0;
    EXPECT_EQ(service.GetPersistentMode(*vf, &mode), QV_SML_NOT_SUPPORTED);
}

// The mode is written die by die as its digit. When die 0 has no node, the call returns
// NOT_SUPPORTED before die 1 is written; once die 0 has a node, die 1 receives "1".
TEST_F(PowerInternalControlsTest, PersistentModeSetStopsAtTheFirstFailingDie) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_POW_PERSIST_CTRL, "");
    EXPECT_EQ(service.SetPersistentMode(*device, 1), QV_SML_NOT_SUPPORTED);  // die 0 has no interface
    EXPECT_TRUE(driver->Requests(1, SELVO_SMI_POW_PERSIST_CTRL).empty());
    driver->SetFile(0, SELVO_SMI_POW_PERSIST_CTRL, "");
    ASSERT_EQ(service.SetPersistentMode(*device, 1), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_POW_PERSIST_CTRL), std::vector<std::string>{"1"});
}

// The limit type must be at most 3: type 4 is refused without a write, and type 3 with 300 writes
// "3 300" to die 0.
TEST_F(PowerInternalControlsTest, BoardPowerRangeTypeUpToThree) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_CONFIG_TBP_DBG, "");
    EXPECT_EQ(service.SetBoardPowerRange(*device, static_cast<QvSmlBoardPowerLimitType>(4), 300),
              QV_SML_INVALID_INPUT);
    EXPECT_TRUE(driver->Requests(0, SELVO_SMI_CONFIG_TBP_DBG).empty());
    ASSERT_EQ(service.SetBoardPowerRange(*device, QV_SML_BOARD_POWER_LIMIT_TYPE3, 300), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_CONFIG_TBP_DBG), std::vector<std::string>{"3 300"});
}

}  // namespace
