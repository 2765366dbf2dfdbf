// The power service: PMBus rails by key name, board power inputs and their
// layouts, the board power limit per family, power mode, PCI power state and
// the instance power states.

#include "sml/services/power.h"

#include <cstring>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/system_manager.h"
#include "sml/services/service_manager.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using qvtest::QvTestGpu;

// Fixture built on the telemetry test base, which supplies MakeDevice, the fake driver whose files
// and recorded requests the tests set and inspect, and the fake host used for real files; gtest
// builds a fresh fixture, and so a fresh QvPower, for each test.
class PowerTest : public qvtest::QvTelemetryTest {
protected:
    // One instance is reused by every case in a table-driven test's loop, so each case has to hold
    // no matter which cases ran before it.
    QvPower service;
};

// The cases show how a key is matched to a rail. "hbm1" names neither HBM nor HBM2. "hbm " with a
// trailing blank names HBM, but "hbm" alone does not. "vdd_core" names CORE ahead of a later
// "core" line, and only its first number is taken, so "700 1" gives 700. "not support" gives
// NOT_SUPPORTED, and a line with no colon gives SYSFS_ERROR.
TEST_F(PowerTest, PmbusRailComesFromTheFirstKeyNamingIt) {
    // text becomes die 0's voltage file, rail is the unit asked for, and wantCode and want are the
    // expected return and value; every failing case expects value 0.
    struct Case {
        const char* text;
        QvSmlPmbusUnit rail;
        int wantCode;
        unsigned want;
    };
    const Case cases[] = {
        {"soc: 800\ncore: 750\nhbm1: 1200\n", QV_SML_PMBUS_UNIT_HBM, QV_SML_SUCCESS, 1200},
        {"soc: 800\ncore: 750\nhbm1: 1200\n", QV_SML_PMBUS_UNIT_HBM2, QV_SML_NOT_SUPPORTED, 0},
        {"hbm : 1100\nhbm2: 1150\n", QV_SML_PMBUS_UNIT_HBM, QV_SML_SUCCESS, 1100},  // "hbm " with its blank
        {"hbm : 1100\nhbm2: 1150\n", QV_SML_PMBUS_UNIT_HBM2, QV_SML_SUCCESS, 1150},
        {"hbm: 1100\n", QV_SML_PMBUS_UNIT_HBM, QV_SML_NOT_SUPPORTED, 0},  // no blank: no rail
        {"pcie : 12000\npcie2: 3300\n", QV_SML_PMBUS_UNIT_PCIE, QV_SML_SUCCESS, 12000},
        {"pcie : 12000\npcie2: 3300\n", QV_SML_PMBUS_UNIT_PCIE2, QV_SML_SUCCESS, 3300},
        {"vdd_core: 700 1\ncore: 750\n", QV_SML_PMBUS_UNIT_CORE, QV_SML_SUCCESS, 700},
        {"core: not support\nsoc: 800\n", QV_SML_PMBUS_UNIT_CORE, QV_SML_NOT_SUPPORTED, 0},
        {"core 750\n", QV_SML_PMBUS_UNIT_CORE, QV_SML_SYSFS_ERROR, 0},
    };
    // One device serves all cases; SetFile replaces die 0's voltage file before each read, so no
    // case sees an earlier case's text.
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_SHOWPMBUSVOL, c.text);
        // Starting at 0 lets the failing cases, whose want is 0, pass only if the service leaves
        // value alone or zeroes it.
        unsigned value = 0;
        EXPECT_EQ(service.ReadPmbusValue(*device, 0, SELVO_SMI_SHOWPMBUSVOL, c.rail, value), c.wantCode);
        EXPECT_EQ(value, c.want);
    }
}

// Die info makes three reads, voltage, current and power, each with the same rail lookup; the
// second half shows the result when only the last one fails.
TEST_F(PowerTest, DiePmbusInfoReadsVoltageCurrentAndPower) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_SHOWPMBUSVOL, "core: 750\n");
    driver->SetFile(0, SELVO_SMI_SHOWPMBUSCUR, "core: 120\n");
    driver->SetFile(0, SELVO_SMI_SHOWPMBUSPOWER, "core: 90\n");
    QvSmlPmbusInfo info{};
    ASSERT_EQ(service.GetDiePmbusInfo(*device, 0, QV_SML_PMBUS_UNIT_CORE, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.voltage, 750u);
    EXPECT_EQ(info.current, 120u);
    EXPECT_EQ(info.power, 90u);
    // Erasing the power file's key makes the third read fail as a missing interface file does,
    // which is reported as NOT_SUPPORTED.
    driver->files.erase(qvtest::QvFakeDriverDataHandler::MakeKey(0, SELVO_SMI_SHOWPMBUSPOWER));
    info = {};
    EXPECT_EQ(service.GetDiePmbusInfo(*device, 0, QV_SML_PMBUS_UNIT_CORE, &info), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(info.current, 120u);  // the readings before the failing one stay

    // A device in virtual-function mode gets NOT_SUPPORTED for die PMBus info.
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.GetDiePmbusInfo(*vf, 0, QV_SML_PMBUS_UNIT_CORE, &info), QV_SML_NOT_SUPPORTED);
}

// Device-level info walks the dies. Die 0 has no HBM2 line, so die 1's reading of 2 is used. No
// die has PCIE, so the result is NOT_SUPPORTED. SOC exists on die 0 and is taken from there.
TEST_F(PowerTest, DevicePmbusInfoTakesTheFirstDieThatHasTheRail) {
    auto device = MakeDevice({.dies = 2});
    // The same text goes into all three files of a die, so its voltage, current and power agree;
    // any field can then show which die answered.
    for (auto op : {SELVO_SMI_SHOWPMBUSVOL, SELVO_SMI_SHOWPMBUSCUR, SELVO_SMI_SHOWPMBUSPOWER}) {
        driver->SetFile(0, op, "soc: 1\n");
        driver->SetFile(1, op, "hbm2: 2\n");
    }
    QvSmlPmbusInfo info{};
    ASSERT_EQ(service.GetPmbusInfo(*device, QV_SML_PMBUS_UNIT_HBM2, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.voltage, 2u);
    EXPECT_EQ(service.GetPmbusInfo(*device, QV_SML_PMBUS_UNIT_PCIE, &info), QV_SML_NOT_SUPPORTED);
    ASSERT_EQ(service.GetPmbusInfo(*device, QV_SML_PMBUS_UNIT_SOC, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.power, 1u);
}

// Brand decides how the numbers are laid out. With QVP, "1 2 3 4 5 6" is read in columns: voltages
// 1 2, then currents 3 4, then powers 5 6. So way 0 is 1,3,5 and way 1 is 2,4,6. With QVR the same
// line is read as triples per way. With QVW each line is one way. Only whole triples count, and a
// "not support" line is skipped in favour of a later line.
TEST_F(PowerTest, BoardInputsComeInTriplesOrColumnsByBrand) {
    struct Case {
        QvSmlDeviceBrand brand;
        const char* text;
        // Holds each way's voltage, current and power in turn, so its size divided by three is the
        // expected way count.
        std::vector<unsigned> want;  // the ways' readings in record order
    };
    const Case cases[] = {
        {QV_SML_BRAND_QVP, "in: 1 2 3 4 5 6\n", {1, 3, 5, 2, 4, 6}},
        {QV_SML_BRAND_QVR, "in: 1 2 3 4 5 6\n", {1, 2, 3, 4, 5, 6}},
        {QV_SML_BRAND_QVW, "way0: 1 2 3\nway1: 4 5 6\n", {1, 2, 3, 4, 5, 6}},
        {QV_SML_BRAND_QVR, "in: 1 2 3 4 5 6 7\n", {1, 2, 3, 4, 5, 6}},  // the seventh number is dropped
        {QV_SML_BRAND_QVR, "a: not support\nb: 7 8 9\n", {7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto device = MakeDevice({.brand = c.brand});
        driver->SetFile(0, SELVO_SMI_SHOWBOARDPOWERINFO, c.text);
        QvSmlBoardWayElectricInfo ways[3]{};
        // count is the room in ways on input and the number of ways written on output.
        unsigned count = 3;
        ASSERT_EQ(service.GetBoardElectricInfo(*device, &count, ways), QV_SML_SUCCESS);
        ASSERT_EQ(count, c.want.size() / 3);
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(ways[i].voltage, c.want[3 * i]);
            EXPECT_EQ(ways[i].current, c.want[3 * i + 1]);
            EXPECT_EQ(ways[i].power, c.want[3 * i + 2]);
        }
    }
}

// With room 1 for two ways, the call returns INPUT_TOO_SMALL and sets count to the needed 2. On
// the other failures count keeps the room of 3. In every case the ways array is left unwritten.
TEST_F(PowerTest, BoardInputsNeedRoomAndNumbers) {
    struct Case {
        const char* text;  // nullptr: no interface file
        unsigned room;
        int wantCode;
        unsigned wantCount;
    };
    const Case cases[] = {
        {"in: 1 2 3 4 5 6\n", 1, QV_SML_INPUT_TOO_SMALL, 2},
        {"in: not support\n", 3, QV_SML_NOT_SUPPORTED, 3},
        {"in:\n", 3, QV_SML_SYSFS_ERROR, 3},
        {nullptr, 3, QV_SML_NOT_SUPPORTED, 3},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing)");
        // Clearing all files makes the nullptr case truly lack the interface file rather than see
        // the previous case's text.
        driver->files.clear();
        if (c.text) driver->SetFile(0, SELVO_SMI_SHOWBOARDPOWERINFO, c.text);
        QvSmlBoardWayElectricInfo ways[3]{};
        unsigned count = c.room;
        EXPECT_EQ(service.GetBoardElectricInfo(*device, &count, ways), c.wantCode);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ(ways[0].voltage, 0u);  // nothing written
    }
}

// R410 and R410U read watts as the first number of config TBP and return milliwatts, so 450 gives
// 450000; an R410 VF still reads. R310 reads power_limit from the capability file, already in
// milliwatts, and refuses a VF. A 32-bit unsigned holds up to 4294967295: 4294967 × 1000 =
// 4294967000 fits, but 4294968 × 1000 = 4294968000 does not, so that case is SYSFS_ERROR. On
// failure limit stays 7.
TEST_F(PowerTest, BoardPowerLimitByFamily) {
    struct Case {
        const char* name;
        // Each case's GPU comes from a family helper or a designated initializer; the VF case
        // copies R410Gpu in a lambda and changes only its mode.
        QvTestGpu gpu;
        const char* capability;
        const char* configTbp;
        int wantCode;
        unsigned want;
    };
    const Case cases[] = {
        {"R410 watts", qvtest::R410Gpu(), "limit: 1\n", "450 300 500 0\n", QV_SML_SUCCESS, 450000},
        {"R410U watts", qvtest::R410uGpu(), nullptr, "300\n", QV_SML_SUCCESS, 300000},
        {"R410 VF still reads", [] { auto g = qvtest::R410Gpu(); g.mode = QV_SML_VIRTUALIZATION_VF; return g; }(),
         nullptr, "350\n", QV_SML_SUCCESS, 350000},
        {"R410 empty", qvtest::R410Gpu(), nullptr, "", QV_SML_SYSFS_ERROR, 7},
        {"R410 not a number", qvtest::R410Gpu(), nullptr, "abc\n", QV_SML_SYSFS_ERROR, 7},
        {"R410 milliwatts overflow", qvtest::R410Gpu(), nullptr, "4294968\n", QV_SML_SYSFS_ERROR, 7},
        {"R410 largest", qvtest::R410Gpu(), nullptr, "4294967\n", QV_SML_SUCCESS, 4294967000u},
        {"R310 milliwatts", qvtest::R310Gpu(), "power_limit: 300000\nx: 1\n", "1\n", QV_SML_SUCCESS, 300000},
        {"R310 no number", qvtest::R310Gpu(), "power_limit: n/a\n", nullptr, QV_SML_SYSFS_ERROR, 7},
        {"R310 empty", qvtest::R310Gpu(), "", nullptr, QV_SML_SYSFS_ERROR, 7},
        {"R310 VF", {.mode = QV_SML_VIRTUALIZATION_VF}, "power_limit: 1\n", nullptr, QV_SML_NOT_SUPPORTED, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        // Cleared so a case that sets only one of the two files cannot read the other file left
        // over from an earlier case.
        driver->files.clear();
        if (c.capability) driver->SetFile(0, SELVO_SMI_CAPABILITY, c.capability);
        if (c.configTbp) driver->SetFile(0, SELVO_SMI_CONFIG_TBP, c.configTbp);
        // 7 is the marker for an untouched output; every failing case expects it back.
        unsigned limit = 7;
        EXPECT_EQ(service.GetBoardPowerLimit(*device, &limit), c.wantCode);
        EXPECT_EQ(limit, c.want);
    }
}

// Numbers are read across lines until the first non-number, so "x" stops the read and the 9 after
// it is never taken. Slots past the stop keep their old contents, and an empty file is
// SYSFS_ERROR. SetBoardPowerLimit writes the watts as decimal text, as one request to config TBP.
TEST_F(PowerTest, BoardPowerLimitInfoReadsUpToFourNumbers) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_CONFIG_TBP, "450 300\n500 x 9\n");
    // The last slot is seeded with 77 so that a slot past the stop can be seen to stay as it was.
    QvSmlBoardPowerLimitInfo info{{1, 1, 1, 77}};
    ASSERT_EQ(service.GetBoardPowerLimitInfo(*device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.values[0], 450u);
    EXPECT_EQ(info.values[1], 300u);
    EXPECT_EQ(info.values[2], 500u);
    EXPECT_EQ(info.values[3], 77u);  // after the stop: kept
    driver->SetFile(0, SELVO_SMI_CONFIG_TBP, "");
    EXPECT_EQ(service.GetBoardPowerLimitInfo(*device, &info), QV_SML_SYSFS_ERROR);

    ASSERT_EQ(service.SetBoardPowerLimit(*device, 350), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_CONFIG_TBP), std::vector<std::string>{"350"});
}

// Every die's mode is read in order, and the device mode is 0 if any die reads 0, else 1. In the
// third case die 0 already reads 0, yet die 1's bad text still gives SYSFS_ERROR with mode left at
// 9. A 0 therefore does not end the walk, and mode is written only after all dies read cleanly.
TEST_F(PowerTest, PowerModeOfADeviceIsZeroWhenAnyDieIsZero) {
    struct Case {
        const char* die0;
        const char* die1;
        int wantCode;
        unsigned want;
    };
    const Case cases[] = {
        {"mode: 1\n", "mode: 0\n", QV_SML_SUCCESS, 0},
        {"mode: 1\n", "mode: 1\n", QV_SML_SUCCESS, 1},
        {"mode: 0\n", "mode: x\n", QV_SML_SYSFS_ERROR, 9},
        {"", "mode: 1\n", QV_SML_SYSFS_ERROR, 9},
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        driver->SetFile(0, SELVO_SMI_POWERTEST, c.die0);
        driver->SetFile(1, SELVO_SMI_POWERTEST, c.die1);
        // 9 marks an untouched output for the failing cases.
        unsigned mode = 9;
        EXPECT_EQ(service.GetPowerMode(*device, &mode), c.wantCode);
        EXPECT_EQ(mode, c.want);
    }
}

// SetPowerMode writes the mode as decimal text to each die's POWERTEST file. A failing die does
// not stop the dies after it, and the failure is what the call returns.
TEST_F(PowerTest, SetPowerModeWritesEveryDieAndKeepsTheLastFailure) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_POWERTEST, "mode: 1\n");
    driver->SetFile(1, SELVO_SMI_POWERTEST, "mode: 1\n");
    ASSERT_EQ(service.SetPowerMode(*device, 0), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_POWERTEST), std::vector<std::string>{"0"});
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_POWERTEST), std::vector<std::string>{"0"});
    // From here on, writes to die 0's POWERTEST file return SYSFS_WRITE_ERROR; die 1 is
    // unaffected.
    driver->setResults[qvtest::QvFakeDriverDataHandler::MakeKey(0, SELVO_SMI_POWERTEST)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.SetPowerMode(*device, 1), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_POWERTEST).size(), 2u);  // die 1 still written

    // A VF made by MakeDevice has no PF on the host, so both setting and getting the die mode give
    // NOT_SUPPORTED; compare PowerVfTest, where the VF's PF is found.
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.SetDiePowerMode(*vf, 0, 1), QV_SML_NOT_SUPPORTED);
    unsigned mode = 0;
    EXPECT_EQ(service.GetDiePowerMode(*vf, 0, &mode), QV_SML_NOT_SUPPORTED);  // a VF without a PF
}

// The state is the first line's text after its colon, trimmed of blanks and tabs, or the whole
// first line if it has no colon. Names match only with exact case ("d3hot" fails) and in full
// ("D3" fails), and both give UNEXPECTED_FAILURE. An empty file gives SYSFS_ERROR, and on any
// failure state is left alone.
TEST_F(PowerTest, PciPowerStateIsTheTrimmedTextAfterTheColon) {
    struct Case {
        const char* text;
        int wantCode;
        QvSmlPciPowerState want;
    };
    const Case cases[] = {
        {"state: D0\n", QV_SML_SUCCESS, QV_SML_PCI_POWER_STATE_D0},
        {"state: D3hot\t\nD0\n", QV_SML_SUCCESS, QV_SML_PCI_POWER_STATE_D3HOT},
        {"D3cold\n", QV_SML_SUCCESS, QV_SML_PCI_POWER_STATE_D3COLD},
        {"state: d3hot\n", QV_SML_UNEXPECTED_FAILURE, QV_SML_PCI_POWER_STATE_D3COLD},
        {"state: D3\n", QV_SML_UNEXPECTED_FAILURE, QV_SML_PCI_POWER_STATE_D3COLD},
        {"", QV_SML_SYSFS_ERROR, QV_SML_PCI_POWER_STATE_D3COLD},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_PCIPOWERSTATE, c.text);
        // D3COLD is both the start value and the expected value on failures, so those cases pass
        // only if state is untouched.
        QvSmlPciPowerState state = QV_SML_PCI_POWER_STATE_D3COLD;
        EXPECT_EQ(service.GetPciPowerState(*device, &state), c.wantCode);
        EXPECT_EQ(state, c.want);
    }
}

// The number after the IP's key is a bitmask: bit i gives instance i's state, so 5 = 0b101 yields
// 1,0,1,0…. The family decides the instance count, e.g. 7 for P160 vpud, where 127 fills seven
// bits. An IP the family lacks gives INVALID_INPUT with count kept. Otherwise count is set to the
// instance count even on later failures, e.g. 1 for R310 hbm, and room 4 for five DMA instances
// gives INPUT_TOO_SMALL. In the harvest cases some instances come back -1 whatever their bit.
TEST_F(PowerTest, InstanceStatesAreTheBitsOfTheIpLine) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        QvSmlDpmIp ip;
        const char* text;
        unsigned room;
        int wantCode;
        unsigned wantCount;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"R310 vpud", qvtest::R310Gpu(), QV_SML_DPM_IP_VPUD, "xcore: 1\nvpud: 5\n", 8, QV_SML_SUCCESS, 8,
         {1, 0, 1, 0, 0, 0, 0, 0}},
        {"P160 vpud", qvtest::P160Gpu(), QV_SML_DPM_IP_VPUD, "vpud: 127\n", 8, QV_SML_SUCCESS, 7,
         {1, 1, 1, 1, 1, 1, 1}},
        {"R410 xcore", qvtest::R410Gpu(), QV_SML_DPM_IP_XCORE, "xcore: 1\n", 1, QV_SML_SUCCESS, 1, {1}},
        {"R410 vpue", qvtest::R410Gpu(), QV_SML_DPM_IP_VPUE, "vpue: 1\n", 8, QV_SML_INVALID_INPUT, 8, {}},
        {"mc everywhere", qvtest::R310Gpu(), QV_SML_DPM_IP_MC, "mc: 1\n", 8, QV_SML_INVALID_INPUT, 8, {}},
        {"brand 1 dma", qvtest::BrandOneGpu(), QV_SML_DPM_IP_DMA, "dma: 31\n", 4, QV_SML_INPUT_TOO_SMALL, 5, {}},
        {"R410U dma", qvtest::R410uGpu(), QV_SML_DPM_IP_DMA, "dma: 2\n", 5, QV_SML_SUCCESS, 5, {0, 1, 0, 0, 0}},
        {"harvest vpue", {.deviceId = 0x0A03}, QV_SML_DPM_IP_VPUE, "vpue: 1\n", 1, QV_SML_SUCCESS, 1, {-1}},
        {"harvest brand 1 dla", {.deviceId = 0x0A07, .isaMajor = 0, .brand = QV_SML_BRAND_QVP}, QV_SML_DPM_IP_DLA,
         "dla: 255\n", 8, QV_SML_SUCCESS, 8, {1, 1, 1, 1, 1, 1, 1, -1}},
        {"no line", qvtest::R310Gpu(), QV_SML_DPM_IP_HBM, "xcore: 1\n", 8, QV_SML_SYSFS_ERROR, 1, {}},
        {"not a number", qvtest::R310Gpu(), QV_SML_DPM_IP_HBM, "hbm: x\n", 8, QV_SML_SYSFS_ERROR, 1, {}},
        {"not support", qvtest::R310Gpu(), QV_SML_DPM_IP_HBM, "hbm: not support\n", 8, QV_SML_NOT_SUPPORTED, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        driver->SetFile(0, SELVO_SMI_IPPOWERSTATE, c.text);
        // 9 marks slots the service did not write; every failing case checks that slot 0 still
        // holds it.
        int states[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        unsigned count = c.room;
        EXPECT_EQ(service.GetPowerState(*device, c.ip, states, &count), c.wantCode);
        EXPECT_EQ(count, c.wantCount);
        for (unsigned i = 0; i < c.want.size(); ++i) EXPECT_EQ(states[i], c.want[i]) << i;
        if (c.wantCode != QV_SML_SUCCESS) {
            EXPECT_EQ(states[0], 9);
        }
    }
}

// With no IP power-state file the result is NOT_SUPPORTED, the missing file's code, even for MC,
// which gets INVALID_INPUT on R310 when the file exists; the file is therefore fetched before the
// IP is checked against the family.
TEST_F(PowerTest, InstanceStatesAreReadBeforeTheIpIsChecked) {
    auto device = MakeDevice();
    int states[8]{};
    unsigned count = 8;
    EXPECT_EQ(service.GetDiePowerState(*device, 0, QV_SML_DPM_IP_MC, states, &count), QV_SML_NOT_SUPPORTED);
}

// An R410 die without board sensors reads those of another device of its board.
class PowerBoardTest : public ::testing::Test {
protected:
    // Three devices share one device id. The first two report "not support" for board inputs, and
    // only the third has numbers. All three give the same board serial in their EEPROM info file;
    // the next test removes those files and the lookup then fails.
    void SetUp() override {
        gpus.AddGpu(
            {.bdf = "0000:03:00.0", .deviceId = 0x4140, .isaMajor = 15, .isaMinor = 0, .nodeId = 1, .gpuId = 1});
        gpus.AddGpu(
            {.bdf = "0000:04:00.0", .deviceId = 0x4140, .isaMajor = 15, .isaMinor = 0, .nodeId = 2, .gpuId = 2});
        gpus.AddGpu(
            {.bdf = "0000:05:00.0", .deviceId = 0x4140, .isaMajor = 15, .isaMinor = 0, .nodeId = 3, .gpuId = 3});
        gpus.DieFile("0000:03:00.0", 0, "showboardpowerinfo", "in: not support\n");
        gpus.DieFile("0000:04:00.0", 0, "showboardpowerinfo", "in: not support\n");
        gpus.DieFile("0000:05:00.0", 0, "showboardpowerinfo", "in: 10 11 12\n");
        for (const char* bdf : {"0000:03:00.0", "0000:04:00.0", "0000:05:00.0"})
            gpus.DieFile(bdf, 0, "showe2prominfo", "pcba serial number: BOARD-1\n");
        // Every file is in place before qvSmlInit runs; the second test calls init again after
        // changing files.
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    // Declared first, so the reset is constructed before the fake host and the service and
    // destroyed after both.
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    QvPower service;
};

// Device 0 reports "not support" and gets "10 11 12" from another device with the same board
// serial: one way, voltage 10, current 11, power 12.
TEST_F(PowerBoardTest, R410WithoutNumbersTakesAnotherDeviceOfTheBoard) {
    auto device = QvSystemManager::GetInstance()->GetDeviceById(0);
    ASSERT_TRUE(device);
    QvSmlBoardWayElectricInfo ways[2]{};
    unsigned count = 2;
    ASSERT_EQ(service.GetBoardElectricInfo(*device, &count, ways), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ways[0].voltage, 10u);
    EXPECT_EQ(ways[0].power, 12u);
}

// With every serial file removed, no other device can be matched to the board, and the "not
// support" device ends with NOT_SUPPORTED.
TEST_F(PowerBoardTest, R410WithoutABoardHasNoNumbers) {
    for (const char* bdf : {"0000:03:00.0", "0000:04:00.0", "0000:05:00.0"})
        gpus.Host().Remove(gpus.SmiDir(bdf, 0) + "showe2prominfo");
    // Init runs again so the removal of the serial files takes effect before the lookup.
    ASSERT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
    auto device = QvSystemManager::GetInstance()->GetDeviceById(0);
    ASSERT_TRUE(device);
    QvSmlBoardWayElectricInfo ways[2]{};
    unsigned count = 2;
    EXPECT_EQ(service.GetBoardElectricInfo(*device, &count, ways), QV_SML_NOT_SUPPORTED);
}

}  // namespace

namespace {

// A VF reads the power mode of the PF whose VF list holds it.
TEST(PowerVfTest, VfReadsThePowerModeOfItsPf) {
    // Locals are destroyed in reverse order, so the reset outlives the fake host just as it does
    // in the fixture above.
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    qvtest::BuildStandardHost(gpus);
    // Only the PF named by c_qvgvm gets a power-mode file, holding 0.
    gpus.DieFile(qvtest::stdhost::c_qvgvm, 0, "powertest", "power mode: 0\n");
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    // The VF is built by hand from the standard host's VF path rather than found by init.
    auto vf = std::make_shared<QvDevice>(std::string(qvtest::QvFakeGpuHost::c_pciDir) + "/" + qvtest::stdhost::c_vf,
                                         0x9999, 0x4158);
    vf->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_VF);
    // Its own handler has no files, so a mode of 0 can only come from the PF's file.
    vf->SetDriverDataHandler(std::make_shared<qvtest::QvFakeDriverDataHandler>());  // no files of its own
    QvPower service;
    unsigned mode = 7;
    ASSERT_EQ(service.GetDiePowerMode(*vf, 0, &mode), QV_SML_SUCCESS);
    EXPECT_EQ(mode, 0u);
    // Reading through the PF works, but setting the mode is still refused for the VF.
    EXPECT_EQ(service.SetDiePowerMode(*vf, 0, 1), QV_SML_NOT_SUPPORTED);
}

}  // namespace
