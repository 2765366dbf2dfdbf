// The internal power service, first half: clock gating (CGCG and the MGCG
// table of each chip family), PMBus voltages (ranges, rail tables, the dies a
// rail is set on), PMBus readings, IP power states, the two board electric
// forms and the PCI power switch.

#include "sml/services/power_internal.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using qvtest::QvTestGpu;

// Fixture for the first-half tests; it shares the base fixture's fakes, with one service object
// used for every device a test makes.
class PowerInternalTest : public qvtest::QvTelemetryTest {
protected:
    QvPowerInternal service;
};

// Device id and ISA version only; every other field keeps its QvTestGpu default.
QvTestGpu P190Gpu() { return {.deviceId = 0x4100, .isaMajor = 15, .isaMinor = 22}; }
// Works on a copy, so a VF row keeps the rest of its family's description and changes only the
// mode.
QvTestGpu Vf(QvTestGpu gpu) {
    gpu.mode = QV_SML_VIRTUALIZATION_VF;
    return gpu;
}

// Only the first four lines count, and extra lines such as "e: 9" are ignored. The number after
// the colon (or the whole line, when there is none) is stored as is, -1 included.
TEST_F(PowerInternalTest, CgcgStateIsTheFirstFourLines) {
    struct Case {
        const char* text;
        int wantCode;
        QvSmlCgcgState want;
    };
    const Case cases[] = {
        {"a: 1\nb: 0\nc: -1\nd: 7\ne: 9\n", QV_SML_SUCCESS, {{1, 0, -1, 7}}},
        {"1\n0\n1\n0\n", QV_SML_SUCCESS, {{1, 0, 1, 0}}},  // no colon: the whole line
        {"a: 1\nb: 0\nc: 1\n", QV_SML_SYSFS_ERROR, {{1, 0, 1, 5}}},  // a missing line; earlier ones stay
        {"a: 1\nb: x\nc: 1\nd: 1\n", QV_SML_SYSFS_ERROR, {{1, 0, 5, 5}}},  // a failed number reads 0
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_CGCGCONTROL, c.text);
        // The 5 preset marks slots the service never reached.
        QvSmlCgcgState state{{5, 5, 5, 5}};
        EXPECT_EQ(service.GetCgcgPowerState(*device, &state), c.wantCode);
        // Streaming i tags a failure with the slot it came from.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(state.values[i], c.want.values[i]) << i;
    }
}

// A device-level set writes "<ip> <first> <second>\n" to the cgcgcontrol file of every die.
TEST_F(PowerInternalTest, CgcgSetWritesTheIpAndBothValuesOnEveryDie) {
    auto device = MakeDevice({.dies = 2});
    ASSERT_EQ(service.SetCgcgPowerState(*device, QV_SML_CGCG_IP_XCORE, 1, 0), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "cgcgcontrol")), "xcore 1 0\n");
    EXPECT_EQ(host.Read(SmiFile(1, "cgcgcontrol")), "xcore 1 0\n");

    struct Case {
        const char* name;
        QvTestGpu gpu;
        int ip, first, second;
        int want;
    };
    // Both values must be 0 or 1, IP 1 is unknown, and brand 1 and VF devices are unsupported.
    const Case cases[] = {
        {"value 2", {}, 0, 2, 0, QV_SML_INVALID_INPUT},
        {"value -1", {}, 0, 1, -1, QV_SML_INVALID_INPUT},
        {"unknown IP", {}, 1, 1, 1, QV_SML_INVALID_INPUT},
        {"brand 1", qvtest::BrandOneGpu(), 0, 1, 1, QV_SML_NOT_SUPPORTED},
        {"VF", Vf({}), 0, 1, 1, QV_SML_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file before each row lets Exists prove that the refused call wrote nothing.
        host.Remove(SmiFile(0, "cgcgcontrol"));
        auto other = MakeDevice(c.gpu);
        EXPECT_EQ(service.SetDieCgcgPowerState(*other, 0, static_cast<QvSmlCgcgIp>(c.ip), c.first, c.second), c.want);
        EXPECT_FALSE(host.Exists(SmiFile(0, "cgcgcontrol")));
    }
}

// The IP must appear in the family's MGCG table, and a pass writes "<name> <state>": R310 has
// xcore_fgcg but not eth, P190 has eth, R410 has pcie_selvolk, and R410U has mc and sram_atul1 but
// not eth or IP 11. State 2 is INVALID_INPUT for a known IP but NOT_SUPPORTED for an unknown one,
// so the table lookup runs before the state check.
TEST_F(PowerInternalTest, MgcgIpMustBeInTheChipFamilysTable) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        int ip;
        int state;
        int want;
        const char* written;
    };
    const Case cases[] = {
        {"brand 1 all", qvtest::BrandOneGpu(), 0, 1, QV_SML_SUCCESS, "all 1"},
        {"brand 1 xcore", qvtest::BrandOneGpu(), 6, 1, QV_SML_NOT_SUPPORTED, nullptr},
        {"default xcore_fgcg", qvtest::R310Gpu(), 7, 0, QV_SML_SUCCESS, "xcore_fgcg 0"},
        {"default eth", qvtest::R310Gpu(), 9, 0, QV_SML_NOT_SUPPORTED, nullptr},
        {"P190 eth", P190Gpu(), 9, 1, QV_SML_SUCCESS, "eth 1"},
        {"R410 pcie_selvolk", qvtest::R410Gpu(), 8, 1, QV_SML_SUCCESS, "pcie_selvolk 1"},
        {"R410U eth", qvtest::R410uGpu(), 9, 1, QV_SML_NOT_SUPPORTED, nullptr},
        {"R410U 11", qvtest::R410uGpu(), 11, 1, QV_SML_NOT_SUPPORTED, nullptr},
        {"R410U mc", qvtest::R410uGpu(), 18, 1, QV_SML_SUCCESS, "mc 1"},
        {"R410U sram_atul1", qvtest::R410uGpu(), 20, 0, QV_SML_SUCCESS, "sram_atul1 0"},
        {"state 2 of a known IP", qvtest::R310Gpu(), 0, 2, QV_SML_INVALID_INPUT, nullptr},
        {"state 2 of an unknown IP", qvtest::BrandOneGpu(), 6, 2, QV_SML_NOT_SUPPORTED, nullptr},
        {"state -1", qvtest::R310Gpu(), 0, -1, QV_SML_INVALID_INPUT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        driver->log.clear();
        driver->SetFile(0, SELVO_SMI_MGCGCONTROL, "");
        EXPECT_EQ(service.SetMgcgPowerState(*device, static_cast<QvSmlMgcgIp>(c.ip), c.state), c.want);
        const auto requests = driver->Requests(0, SELVO_SMI_MGCGCONTROL);
        if (c.written) EXPECT_EQ(requests, std::vector<std::string>{c.written});
        else EXPECT_TRUE(requests.empty());
    }
}

// CheckPmbusVoltage is a static range check. Rails 0 and 1 accept 470 to 1050 mV inclusive; rail 2
// refuses 1066 but takes 1272; rail 3 refuses 849 but takes 950; rail 4 refuses 1273; rail 5
// refuses 1 but takes 0; rail 7 takes 0.
TEST_F(PowerInternalTest, PmbusVoltageRanges) {
    struct Case {
        int rail;
        unsigned millivolts;
        int want;
    };
    const Case cases[] = {
        {1, 469, QV_SML_INVALID_INPUT}, {1, 470, QV_SML_SUCCESS},  {1, 1050, QV_SML_SUCCESS},
        {1, 1051, QV_SML_INVALID_INPUT}, {0, 470, QV_SML_SUCCESS}, {0, 1051, QV_SML_INVALID_INPUT},
        {2, 1066, QV_SML_INVALID_INPUT}, {2, 1272, QV_SML_SUCCESS}, {3, 849, QV_SML_INVALID_INPUT},
        {3, 950, QV_SML_SUCCESS},       {4, 1273, QV_SML_INVALID_INPUT}, {5, 0, QV_SML_SUCCESS},
        {5, 1, QV_SML_INVALID_INPUT},   {7, 0, QV_SML_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rail) + " " + std::to_string(c.millivolts));
        EXPECT_EQ(QvPowerInternal::CheckPmbusVoltage(static_cast<QvSmlPmbusUnit>(c.rail), c.millivolts), c.want);
    }
}

// Die 0's showpmbusvol receives "<rail name> <mV>\n", with names taken from the family: R410 calls
// rail 2 "hbm1" and rail 4 "hbm2" and has no pcie. The VF rows show the range check comes before
// the mode check: 100 mV is INVALID_INPUT, while 900 mV is NOT_SUPPORTED.
TEST_F(PowerInternalTest, PmbusVoltageWritesTheRailNameOfTheFamily) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        int rail;
        unsigned millivolts;
        int want;
        const char* written;  // die 0's file; nullptr: not written
    };
    const Case cases[] = {
        {"core", {}, 1, 900, QV_SML_SUCCESS, "core 900\n"},
        {"pcie", {}, 3, 900, QV_SML_SUCCESS, "pcie 900\n"},
        {"R410 hbm is hbm1", qvtest::R410Gpu(), 2, 1100, QV_SML_SUCCESS, "hbm1 1100\n"},
        {"R410 hbm2", qvtest::R410Gpu(), 4, 1100, QV_SML_SUCCESS, "hbm2 1100\n"},
        {"R410 has no pcie rail", qvtest::R410Gpu(), 3, 900, QV_SML_NOT_SUPPORTED, nullptr},
        {"R310 has no hbm2 rail", {}, 4, 1100, QV_SML_NOT_SUPPORTED, nullptr},
        {"rail 5 passes the range, has no name", {}, 5, 0, QV_SML_NOT_SUPPORTED, nullptr},
        {"range before VF", Vf({}), 1, 100, QV_SML_INVALID_INPUT, nullptr},
        {"VF", Vf({}), 1, 900, QV_SML_NOT_SUPPORTED, nullptr},
        {"brand 1 pcie on one die", qvtest::BrandOneGpu(), 3, 900, QV_SML_NOT_SUPPORTED, nullptr},
        {"brand 1 core", qvtest::BrandOneGpu(), 1, 900, QV_SML_SUCCESS, "core 900\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the file removed, Read yields empty text whenever the service did not write.
        host.Remove(SmiFile(0, "showpmbusvol"));
        auto device = MakeDevice(c.gpu);
        EXPECT_EQ(service.SetPmbusVoltage(*device, static_cast<QvSmlPmbusUnit>(c.rail), c.millivolts), c.want);
        EXPECT_EQ(host.Read(SmiFile(0, "showpmbusvol")), c.written ? c.written : "");
    }
}

// On two dies the rail decides where the write goes: core goes to both, soc only to die 0, hbm
// only to die 1, and pcie and hbm2 to neither.
TEST_F(PowerInternalTest, PmbusVoltageOfATwoDieDeviceChoosesTheDiesByRail) {
    struct Case {
        int rail;
        unsigned millivolts;
        int want;
        const char* die0;
        const char* die1;
    };
    const Case cases[] = {
        {QV_SML_PMBUS_UNIT_CORE, 800, QV_SML_SUCCESS, "core 800\n", "core 800\n"},
        {QV_SML_PMBUS_UNIT_SOC, 800, QV_SML_SUCCESS, "soc 800\n", ""},
        {QV_SML_PMBUS_UNIT_HBM, 1200, QV_SML_SUCCESS, "", "hbm 1200\n"},
        {QV_SML_PMBUS_UNIT_PCIE, 900, QV_SML_NOT_SUPPORTED, "", ""},
        {QV_SML_PMBUS_UNIT_HBM2, 1200, QV_SML_NOT_SUPPORTED, "", ""},
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rail);
        // Remove returns the host, so both dies' files are cleared in one statement.
        host.Remove(SmiFile(0, "showpmbusvol")).Remove(SmiFile(1, "showpmbusvol"));
        EXPECT_EQ(service.SetPmbusVoltage(*device, static_cast<QvSmlPmbusUnit>(c.rail), c.millivolts), c.want);
        EXPECT_EQ(host.Read(SmiFile(0, "showpmbusvol")), c.die0);
        EXPECT_EQ(host.Read(SmiFile(1, "showpmbusvol")), c.die1);
    }
    // A die whose file does not open.
    host.Dir(SmiFile(1, "showpmbusvol"));
    // A directory in place of die 1's file fails the open with a sysfs error.
    EXPECT_EQ(service.SetDiePmbusVoltage(*device, 1, QV_SML_PMBUS_UNIT_CORE, 800), QV_SML_SYSFS_ERROR);
}

// Lines are "<key>: <mV>", and a space before the colon is allowed. "hbm1" fills hbm, unknown keys
// such as vdd are ignored, and a repeated key keeps its last value. Slots never matched read -1
// even though rails starts zeroed; empty text gives NOT_SUPPORTED, and a line without a colon
// gives a sysfs error.
TEST_F(PowerInternalTest, PmbusReadingsFillSixRails) {
    struct Case {
        const char* text;
        int wantCode;
        QvSmlPmbus want;
    };
    const Case cases[] = {
        {"soc: 800\ncore: 750\n", QV_SML_SUCCESS, {800, 750, -1, -1, -1, -1}},
        {"hbm : 1100\nhbm2: 1150\npcie : 900\npcie2: 910\n", QV_SML_SUCCESS, {-1, -1, 1100, 1150, 900, 910}},
        {"hbm1: 1200\nvdd: 3\n", QV_SML_SUCCESS, {-1, -1, 1200, -1, -1, -1}},  // keys without a name ignored
        {"core: 1\ncore: 2\n", QV_SML_SUCCESS, {-1, 2, -1, -1, -1, -1}},
        {"", QV_SML_NOT_SUPPORTED, {-1, -1, -1, -1, -1, -1}},
        {"core 750\n", QV_SML_SYSFS_ERROR, {-1, -1, -1, -1, -1, -1}},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_SHOWPMBUSVOL, c.text);
        QvSmlPmbus rails{};
        EXPECT_EQ(service.GetPmbusInfo(*device, 0, SELVO_SMI_SHOWPMBUSVOL, &rails), c.wantCode);
        EXPECT_EQ(std::vector<int>({rails.soc, rails.core, rails.hbm, rails.hbm2, rails.pcie, rails.pcie2}),
                  std::vector<int>({c.want.soc, c.want.core, c.want.hbm, c.want.hbm2, c.want.pcie, c.want.pcie2}));
    }
    auto vf = MakeDevice(Vf({}));
    QvSmlPmbus rails{};
    EXPECT_EQ(service.GetPmbusInfo(*vf, 0, SELVO_SMI_SHOWPMBUSVOL, &rails), QV_SML_NOT_SUPPORTED);
}

// The die's voltage, current and power nodes fill the three rail sets. totalPower adds the powers
// that were given, so 1000 + 2000 + 500 = 3500; with no known key it is 0. Without the current
// node the call is NOT_SUPPORTED.
TEST_F(PowerInternalTest, PmbusElectricInfoAddsThePowersThatWereGiven) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_SHOWPMBUSVOL, "core: 750\n");
    driver->SetFile(1, SELVO_SMI_SHOWPMBUSCUR, "core: 20\n");
    driver->SetFile(1, SELVO_SMI_SHOWPMBUSPOWER, "soc: 1000\ncore: 2000\npcie : 500\n");
    QvSmlPmbusElectricInfo info{};
    ASSERT_EQ(service.GetDiePmbusElectricInfo(*device, 1, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.voltage.core, 750);
    EXPECT_EQ(info.current.core, 20);
    EXPECT_EQ(info.power.hbm, -1);
    EXPECT_EQ(info.totalPower, 3500);

    driver->SetFile(1, SELVO_SMI_SHOWPMBUSPOWER, "x: 1\n");
    ASSERT_EQ(service.GetDiePmbusElectricInfo(*device, 1, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.totalPower, 0);
    driver->files.erase(qvtest::QvFakeDriverDataHandler::MakeKey(1, SELVO_SMI_SHOWPMBUSCUR));
    EXPECT_EQ(service.GetDiePmbusElectricInfo(*device, 1, &info), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetPmbusElectricInfo(*device, &info), QV_SML_NOT_SUPPORTED);  // die 0 has no files
}

// Each key's number is spread into per-instance bits, low bit first, over a count fixed by the
// family. dla 255 gives 8 instances with states[7] set, vpud 5 on the default device gives
// 1,0,1,0, and dma 3 over 5 instances gives 1,1,0,0,0.
TEST_F(PowerInternalTest, PowerStateBitsPerInstance) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_IPPOWERSTATE, "dla: 255\nvpue: 1\nvpud: 5\nhbm: 1\ng2d: 0\ndma: 3\n");
    QvSmlPowerState state{};
    // The 42 shows that a key absent from the text leaves its states untouched and its count at 0.
    state.xcore.states[0] = 42;
    ASSERT_EQ(service.GetPowerState(*device, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state.dla.count, 8);
    EXPECT_EQ(state.dla.states[7], 1);
    EXPECT_EQ(state.xcore.count, 0);  // no key
    EXPECT_EQ(state.xcore.states[0], 42);
    EXPECT_EQ(state.vpud.count, 8);  // brand 2 R310
    EXPECT_EQ(std::vector<int>(state.vpud.states, state.vpud.states + 4), std::vector<int>({1, 0, 1, 0}));
    EXPECT_EQ(state.dma.count, 5);
    EXPECT_EQ(std::vector<int>(state.dma.states, state.dma.states + 5), std::vector<int>({1, 1, 0, 0, 0}));

    struct Case {
        const char* name;
        QvTestGpu gpu;
        int vpue, vpud, dma;
    };
    const Case counts[] = {
        {"brand 1", qvtest::BrandOneGpu(), 8, 4, 5},
        {"R410U", qvtest::R410uGpu(), 1, 4, 8},
        {"P160", qvtest::P160Gpu(), 1, 7, 5},
        {"P190", P190Gpu(), 1, 8, 2},
        {"R410", qvtest::R410Gpu(), 1, 8, 2},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.name);
        auto other = MakeDevice(c.gpu);
        // Every family reads the same text, so only the instance counts differ from row to row.
        driver->SetFile(0, SELVO_SMI_IPPOWERSTATE, "vpue: 1\nvpud: 1\ndma: 1\n");
        ASSERT_EQ(service.GetPowerState(*other, &state), QV_SML_SUCCESS);
        EXPECT_EQ(state.vpue.count, c.vpue);
        EXPECT_EQ(state.vpud.count, c.vpud);
        EXPECT_EQ(state.dma.count, c.dma);
    }
}

// On this device id the last DLA and VPUE instances read -1 even though bit 7 of 255 is set, while
// VPUD bits map normally (15 sets states[3]). A line without a colon is a sysfs error.
TEST_F(PowerInternalTest, PowerStateOfAHarvestedBoardMarksTheLastDlaAndVpue) {
    auto device = MakeDevice({.deviceId = 0x0A03, .isaMajor = 0, .isaMinor = 0, .brand = QV_SML_BRAND_QVP});
    driver->SetFile(0, SELVO_SMI_IPPOWERSTATE, "dla: 255\nvpue: 255\nvpud: 15\n");
    QvSmlPowerState state{};
    ASSERT_EQ(service.GetDiePowerState(*device, 0, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state.dla.states[7], -1);
    EXPECT_EQ(state.vpue.states[7], -1);
    EXPECT_EQ(state.vpud.states[3], 1);
    driver->SetFile(0, SELVO_SMI_IPPOWERSTATE, "dla 1\n");
    EXPECT_EQ(service.GetDiePowerState(*device, 0, &state), QV_SML_SYSFS_ERROR);
}

// The brand 1 form takes the numbers after the colons of six lines; while the file is absent the
// call reports NOT_SUPPORTED.
TEST_F(PowerInternalTest, BrandOneBoardElectricInfoReadsSixLinesOrThree) {
    const std::string text = "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\n";
    auto device = MakeDevice(qvtest::BrandOneGpu());
    QvSmlBoardElectricInfo info{};
    EXPECT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_NOT_SUPPORTED);  // no file
    host.File(SmiFile(0, "showboardpowerinfo"), text);
    ASSERT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(std::vector<unsigned>(info.values, info.values + 6), std::vector<unsigned>({1, 2, 3, 4, 5, 6}));

    // For this device id only the first three lines are read, landing in slots 0, 2 and 4 with the
    // odd slots left at 0.
    auto p110e = MakeDevice({.deviceId = 0x0A07, .isaMajor = 0, .isaMinor = 0, .brand = QV_SML_BRAND_QVP});
    info = {};
    ASSERT_EQ(service.GetBoardElectricInfo(*p110e, &info), QV_SML_SUCCESS);
    EXPECT_EQ(std::vector<unsigned>(info.values, info.values + 6), std::vector<unsigned>({1, 0, 2, 0, 3, 0}));

    struct Case {
        const char* text;
        int want;
    };
    // Too few lines or a non-number is a sysfs error, and "not support" gives NOT_SUPPORTED.
    const Case failures[] = {
        {"a: 1\nb: 2\n", QV_SML_SYSFS_ERROR},
        {"a: 1\nb: n/a\nc: 3\nd: 4\ne: 5\nf: 6\n", QV_SML_SYSFS_ERROR},
        {"a: not support\n", QV_SML_NOT_SUPPORTED},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.text);
        host.File(SmiFile(0, "showboardpowerinfo"), c.text);
        EXPECT_EQ(service.GetBoardElectricInfo(*device, &info), c.want);
    }
    host.ReadError(SmiFile(0, "showboardpowerinfo"));
    EXPECT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_SYSFS_ERROR);
    // The default device is refused with the brand 1 struct; its own form is the _C struct.
    auto r310 = MakeDevice();
    EXPECT_EQ(service.GetBoardElectricInfo(*r310, &info), QV_SML_NOT_SUPPORTED);
}

// Each "inN:" line lists voltage, current and power, in that order. A number left out keeps the
// preset 4294967295, which the service writes since info starts zeroed: in1 lacks power, and in2
// has no numbers at all. Three lines are required.
TEST_F(PowerInternalTest, BrandTwoBoardElectricInfoKeepsThePresetForMissingNumbers) {
    auto device = MakeDevice();
    QvSmlBoardElectricInfo_C info{};
    EXPECT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_NOT_SUPPORTED);  // no file
    host.File(SmiFile(0, "showboardpowerinfo"), "in0: 12000 2000 24000\nin1: 11000 1000\nin2:\n");
    ASSERT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.ways[0].power, 24000u);
    EXPECT_EQ(info.ways[1].current, 1000u);
    EXPECT_EQ(info.ways[1].power, 4294967295u);
    EXPECT_EQ(info.ways[2].voltage, 4294967295u);

    host.File(SmiFile(0, "showboardpowerinfo"), "in0: 1 2 3\n");
    EXPECT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_SYSFS_ERROR);  // two lines missing
    host.ReadError(SmiFile(0, "showboardpowerinfo"));
    EXPECT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_SYSFS_ERROR);
    // A brand 1 device is refused with the _C struct.
    auto brandOne = MakeDevice(qvtest::BrandOneGpu());
    EXPECT_EQ(service.GetBoardElectricInfo(*brandOne, &info), QV_SML_NOT_SUPPORTED);
}

TEST_F(PowerInternalTest, R350BoardElectricInfoReadsOneLine) {
    // The board-type reply is set before the device is made; the assert below confirms the device
    // reports IsQvr350.
    driver->SetFile(0, SELVO_SMI_SHOWBOARDTYPE, "18\n");
    auto device = MakeDevice();
    ASSERT_TRUE(device->IsQvr350());
    host.File(SmiFile(0, "showboardpowerinfo"), "in0: 1 2 3\n");
    QvSmlBoardElectricInfo_C info{};
    // Only one line is read here, so ways[1].power stays 0 instead of taking the preset.
    ASSERT_EQ(service.GetBoardElectricInfo(*device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.ways[0].power, 3u);
    EXPECT_EQ(info.ways[1].power, 0u);
}

// Switching the PCI power on writes "1\n". PF and VF devices are refused, and the removed file
// must stay absent, so nothing was written.
TEST_F(PowerInternalTest, PciPowerSwitchIsRefusedInAVirtualizationRole) {
    auto device = MakeDevice();
    ASSERT_EQ(service.SetPciPowerState(*device, QV_SML_PCI_POWER_SWITCH_ON), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "pcipowerstate")), "1\n");
    for (auto mode : {QV_SML_VIRTUALIZATION_PF, QV_SML_VIRTUALIZATION_VF}) {
        host.Remove(SmiFile(0, "pcipowerstate"));
        auto other = MakeDevice({.mode = mode});
        EXPECT_EQ(service.SetPciPowerState(*other, QV_SML_PCI_POWER_SWITCH_OFF), QV_SML_NOT_SUPPORTED);
        EXPECT_FALSE(host.Exists(SmiFile(0, "pcipowerstate")));
    }
}

}  // namespace
