// The DPM service: current and highest levels per IP, level settings per
// brand and chip, counters, level tables with their caps and vendor offset,
// parameters, interval and the driver's table control.

#include "sml/services/dpm.h"

#include <sstream>
#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Driver = qvtest::QvFakeDriverDataHandler;
using qvtest::QvTestGpu;
using Texts = std::vector<std::string>;

// Fixture for the DPM service tests. Most cases build a fresh device per case from a test GPU
// description and then compare the command texts the fake driver logged.
class DpmTest : public qvtest::QvTelemetryTest {
protected:
    // A level set on a device of the case's chip, and the one request it makes
    // of the driver's file (nullptr: nothing written to it).
    struct LevelCase {
        // Label passed to SCOPED_TRACE so a failing case can be identified in the output.
        const char* name;
        // Chip, brand and mode of the device built for this case. These decide which IPs and
        // levels are accepted.
        QvTestGpu gpu;
        QvSmlDpmIp ip;
        unsigned level;
        int wantCode;
        const char* wantRequest;
    };
    using LevelSetter = QvSmlReturn (QvDpm::*)(IQvDevice&, QvSmlDpmIp, unsigned);
    // Runs one level setter, called through a member pointer, for each case. It checks the return
    // code and that exactly the expected single request (or none) reached the opcode's file on die
    // 0.
    void ExpectLevelRequests(selvo_smi_opcode opcode, LevelSetter set, const std::vector<LevelCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto device = MakeDevice(c.gpu);
            // Each case gets a new device while the driver log persists, so clearing it here keeps
            // one case's requests from showing up in the next case's check.
            driver->log.clear();
            // An empty file gives the write somewhere to land. Without it an accepted level could
            // fail for a reason unrelated to the case.
            driver->SetFile(0, opcode, "");
            EXPECT_EQ((service.*set)(*device, c.ip, c.level), c.wantCode);
            EXPECT_EQ(driver->Requests(0, opcode), c.wantRequest ? Texts{c.wantRequest} : Texts{});
        }
    }

    QvDpm service;
};

// A field takes the first value of the first line whose key matches its name, in text order:
// "mc_a" wins over "mc", and "vpud_x"-style keys count too. "not support" lines are skipped, and
// R380 caps xcore at 9, so 12 reads as 9. A field with no matching key reads -1.
TEST_F(DpmTest, CurrentLevelsTakeTheFirstKeyHoldingEachName) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        const char* text;
        // Member pointer choosing which per-IP field of the result each case checks.
        int QvSmlDpmPerfLevel::*ip;
        int want;
    };
    const Case cases[] = {
        {"xcore above 9 on R380", qvtest::R380Gpu(), "xcore: 12\n", &QvSmlDpmPerfLevel::xcore, 9},
        {"xcore 12 elsewhere", qvtest::R310Gpu(), "xcore: 12\n", &QvSmlDpmPerfLevel::xcore, 12},
        {"absent eth", qvtest::R310Gpu(), "xcore: 12\n", &QvSmlDpmPerfLevel::eth, -1},
        {"first key in text order", {}, "mc_a: 1\nmc: 2\n", &QvSmlDpmPerfLevel::mc, 1},
        {"first value", {}, "vpud: 3 1\n", &QvSmlDpmPerfLevel::vpud, 3},
        {"not support skipped", {}, "g2d: not support\ng2d_1: 2\n", &QvSmlDpmPerfLevel::g2d, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        driver->SetFile(0, SELVO_SMI_SHOWPERFLEVEL, c.text);
        QvSmlDpmPerfLevel levels{};
        ASSERT_EQ(service.GetDpmCurPerfLevel(*device, &levels), QV_SML_SUCCESS);
        EXPECT_EQ(levels.*c.ip, c.want);
    }
    // A VF device refuses the per-die read of all current levels with QV_SML_NOT_SUPPORTED.
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    QvSmlDpmPerfLevel levels{};
    EXPECT_EQ(service.GetDieDpmCurPerfLevel(*vf, 0, &levels), QV_SML_NOT_SUPPORTED);
}

// The highest level is the count minus one, so 16 gives 15 and 4 gives 3, except that R380 xcore
// is capped at 9. Both a count of 0 and a missing key give -1.
TEST_F(DpmTest, HighestLevelsAreTheCountsMinusOne) {
    struct Case {
        QvTestGpu gpu;
        int QvSmlDpmPerfLevel::*ip;
        int want;
    };
    const Case cases[] = {
        {qvtest::R310Gpu(), &QvSmlDpmPerfLevel::xcore, 15},
        {qvtest::R380Gpu(), &QvSmlDpmPerfLevel::xcore, 9},
        {qvtest::R310Gpu(), &QvSmlDpmPerfLevel::vpue, -1},  // count 0
        {qvtest::R310Gpu(), &QvSmlDpmPerfLevel::ccx, -1},   // absent
        {qvtest::R310Gpu(), &QvSmlDpmPerfLevel::mc, 3},
    };
    for (const auto& c : cases) {
        auto device = MakeDevice(c.gpu);
        driver->SetFile(0, SELVO_SMI_DPMCOUNT, "xcore: 16\nvpue: 0\nmc: 4\n");
        QvSmlDpmPerfLevel levels{};
        ASSERT_EQ(service.GetAllDpmMaxPerfLevel(*device, &levels), QV_SML_SUCCESS);
        EXPECT_EQ(levels.*c.ip, c.want);
    }
}

// This seven-field record needs all seven keys. With "eth" missing the call returns
// QV_SML_SYSFS_ERROR and xcore keeps 77. Once all seven are present, soc 3 becomes 2 and vpud 2
// becomes 1. ccx is not among the seven keys and reads -1.
TEST_F(DpmTest, SevenHighestLevelsNeedSevenKeys) {
    auto device = MakeDevice(qvtest::R380Gpu());
    driver->SetFile(0, SELVO_SMI_DPMCOUNT, "xcore: 16\nmc: 4\nsoc: 4\ndnoc: 4\nvpue: 4\nvpud: 4\n");
    QvSmlQvrDpmPerfLevel levels{77, 77, 77, 77, 77, 77, 77};
    EXPECT_EQ(service.GetDpmMaxPerfLevel(*device, &levels), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(levels.xcore, 77);
    driver->SetFile(0, SELVO_SMI_DPMCOUNT, "xcore: 16\nmc: 4\nsoc: 3\ndnoc: 4\nvpue: 4\nvpud: 2\neth: 4\n");
    ASSERT_EQ(service.GetDpmMaxPerfLevel(*device, &levels), QV_SML_SUCCESS);
    EXPECT_EQ(levels.xcore, 9);
    EXPECT_EQ(levels.soc, 2);
    EXPECT_EQ(levels.vpud, 1);
    EXPECT_EQ(levels.ccx, -1);
}

// Reads one IP's level into an unsigned that stays 77 on every failure. A missing IP is
// QV_SML_NOT_SUPPORTED for the current level but QV_SML_INVALID_INPUT for the highest level. hbm
// and dma are invalid IPs here. VFs may read the current level but not the highest.
TEST_F(DpmTest, OneIpLevels) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        bool highest;
        QvSmlDpmIp ip;
        const char* text;
        int wantCode;
        unsigned want;
    };
    const Case cases[] = {
        {"current", {}, false, QV_SML_DPM_IP_SOC, "xcore: 3\nsoc: 2 9\n", QV_SML_SUCCESS, 2},
        {"current absent", {}, false, QV_SML_DPM_IP_ETH, "xcore: 3\n", QV_SML_NOT_SUPPORTED, 77},
        {"current of hbm", {}, false, QV_SML_DPM_IP_HBM, "hbm: 1\n", QV_SML_INVALID_INPUT, 77},
        {"current on a VF", {.mode = QV_SML_VIRTUALIZATION_VF}, false, QV_SML_DPM_IP_SOC, "soc: 1\n",
         QV_SML_SUCCESS, 1},
        {"highest", {}, true, QV_SML_DPM_IP_XCORE, "mc: 4\nxcore: 16\n", QV_SML_SUCCESS, 15},
        {"highest on R380", qvtest::R380Gpu(), true, QV_SML_DPM_IP_XCORE, "xcore: 16\n", QV_SML_SUCCESS, 9},
        {"count 0 on R380", qvtest::R380Gpu(), true, QV_SML_DPM_IP_MC, "mc: 0\n", QV_SML_SUCCESS, 9},
        {"highest absent", {}, true, QV_SML_DPM_IP_VPUE, "mc: 4\n", QV_SML_INVALID_INPUT, 77},
        {"highest not a number", {}, true, QV_SML_DPM_IP_MC, "mc: x\n", QV_SML_SYSFS_ERROR, 77},
        {"highest not supported", {}, true, QV_SML_DPM_IP_MC, "mc: not support\n", QV_SML_NOT_SUPPORTED, 77},
        {"highest of dma", {}, true, QV_SML_DPM_IP_DMA, "dma: 4\n", QV_SML_INVALID_INPUT, 77},
        {"highest on a VF", {.mode = QV_SML_VIRTUALIZATION_VF}, true, QV_SML_DPM_IP_MC, "mc: 4\n",
         QV_SML_NOT_SUPPORTED, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        // Current levels are read from the perf-level file and highest levels from the count file.
        driver->SetFile(0, c.highest ? SELVO_SMI_DPMCOUNT : SELVO_SMI_SHOWPERFLEVEL, c.text);
        unsigned level = 77;
        const int got = c.highest ? service.GetDpmIpMaxPerfLevel(*device, c.ip, &level)
                                  : service.GetCurrentDpmIpPerfLevel(*device, c.ip, &level);
        EXPECT_EQ(got, c.wantCode);
        EXPECT_EQ(level, c.want);
    }
}

TEST_F(DpmTest, SettingTheCurrentLevelByBrandAndChip) {
    // A set writes "<ip> <level>". Valid IPs and ranges depend on brand and chip: on brand one
    // only mc 0 to 3 goes through this path; R410 allows eth up to 3; R410U takes ccx but not eth;
    // R310 xcore runs 0 to 15. Brands ISA20 and unknown are not supported, while a VF may still
    // write.
    ExpectLevelRequests(SELVO_SMI_SETPERFLEVEL, &QvDpm::SetDpmPerfLevel, {
        {"brand 1 mc 3", qvtest::BrandOneGpu(), QV_SML_DPM_IP_MC, 3, QV_SML_SUCCESS, "mc 3"},
        {"brand 1 mc 4", qvtest::BrandOneGpu(), QV_SML_DPM_IP_MC, 4, QV_SML_INVALID_INPUT, nullptr},
        {"brand 1 xcore", qvtest::BrandOneGpu(), QV_SML_DPM_IP_XCORE, 0, QV_SML_INVALID_INPUT, nullptr},
        {"brand 1 group 2", qvtest::BrandOneGpu(), QV_SML_DPM_IP_GROUP, 2, QV_SML_INVALID_INPUT, nullptr},
        {"R410 vpue", qvtest::R410Gpu(), QV_SML_DPM_IP_VPUE, 0, QV_SML_INVALID_INPUT, nullptr},
        {"R410 eth 3", qvtest::R410Gpu(), QV_SML_DPM_IP_ETH, 3, QV_SML_SUCCESS, "eth 3"},
        {"R410 eth 4", qvtest::R410Gpu(), QV_SML_DPM_IP_ETH, 4, QV_SML_INVALID_INPUT, nullptr},
        {"R410U eth", qvtest::R410uGpu(), QV_SML_DPM_IP_ETH, 0, QV_SML_INVALID_INPUT, nullptr},
        {"R410U ccx 3", qvtest::R410uGpu(), QV_SML_DPM_IP_CCX, 3, QV_SML_SUCCESS, "ccx 3"},
        {"R310 xcore 15", qvtest::R310Gpu(), QV_SML_DPM_IP_XCORE, 15, QV_SML_SUCCESS, "xcore 15"},
        {"R310 xcore 16", qvtest::R310Gpu(), QV_SML_DPM_IP_XCORE, 16, QV_SML_INVALID_INPUT, nullptr},
        {"R310 VF writes", {.mode = QV_SML_VIRTUALIZATION_VF}, QV_SML_DPM_IP_MC, 1, QV_SML_SUCCESS, "mc 1"},
        {"brand 3", {.brand = QV_SML_BRAND_ISA20}, QV_SML_DPM_IP_MC, 1, QV_SML_NOT_SUPPORTED, nullptr},
        {"brand 0", {.brand = QV_SML_BRAND_UNKNOWN}, QV_SML_DPM_IP_MC, 1, QV_SML_NOT_SUPPORTED, nullptr},
    });
}

// On brand one the group level bypasses the driver's opcode and is written as "<level>\n" to the
// die's "groupdpm" file. Once the smi directory is gone the write fails with QV_SML_SYSFS_ERROR,
// and a brand-one VF is refused.
TEST_F(DpmTest, BrandOneGroupLevelGoesToItsOwnFile) {
    auto device = MakeDevice(qvtest::BrandOneGpu());
    host.File(SmiFile(0, "groupdpm"), "0\n");
    ASSERT_EQ(service.SetDieDpmPerfLevel(*device, 0, QV_SML_DPM_IP_GROUP, 1), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "groupdpm")), "1\n");
    host.Remove(std::string(c_deviceDir) + "/smi");
    EXPECT_EQ(service.SetDieDpmPerfLevel(*device, 0, QV_SML_DPM_IP_GROUP, 0), QV_SML_SYSFS_ERROR);
    // Builds a brand-one GPU in VF mode in place, because the test GPU helpers return a
    // description that has to be changed before use.
    auto vf = MakeDevice([] { auto g = qvtest::BrandOneGpu(); g.mode = QV_SML_VIRTUALIZATION_VF; return g; }());
    EXPECT_EQ(service.SetDieDpmPerfLevel(*vf, 0, QV_SML_DPM_IP_GROUP, 1), QV_SML_NOT_SUPPORTED);
}

TEST_F(DpmTest, SettingTheHighestLevelWritesTheLevelCount) {
    // Setting the highest level writes the level count, which is level plus one: 15 gives "xcore
    // 16" and 0 gives "soc 1". R380 xcore stops at 9, so 10 is rejected. dla has no count, and VFs
    // are refused.
    ExpectLevelRequests(SELVO_SMI_DPMCOUNT, &QvDpm::SetDpmMaxPerfLevel, {
        {"R410 xcore 15", qvtest::R410Gpu(), QV_SML_DPM_IP_XCORE, 15, QV_SML_SUCCESS, "xcore 16"},
        {"R410 xcore 16", qvtest::R410Gpu(), QV_SML_DPM_IP_XCORE, 16, QV_SML_INVALID_INPUT, nullptr},
        {"R380 xcore 10", qvtest::R380Gpu(), QV_SML_DPM_IP_XCORE, 10, QV_SML_INVALID_INPUT, nullptr},
        {"R380 mc 3", qvtest::R380Gpu(), QV_SML_DPM_IP_MC, 3, QV_SML_SUCCESS, "mc 4"},
        {"brand 1 uses the chip table", qvtest::BrandOneGpu(), QV_SML_DPM_IP_SOC, 0, QV_SML_SUCCESS, "soc 1"},
        {"dla has no count", qvtest::R310Gpu(), QV_SML_DPM_IP_DLA, 0, QV_SML_INVALID_INPUT, nullptr},
        {"VF", {.mode = QV_SML_VIRTUALIZATION_VF}, QV_SML_DPM_IP_MC, 1, QV_SML_NOT_SUPPORTED, nullptr},
    });
}

// The R380-only setter writes "xcore <level+1>" to the dpmcount file of every die. Both the
// device-wide and the per-die form refuse other chips.
TEST_F(DpmTest, R380XcoreLimitIsWrittenToEveryDie) {
    auto g = qvtest::R380Gpu();
    g.dies = 2;
    auto device = MakeDevice(g);
    ASSERT_EQ(service.SetR380XcoreMaxPerfLevel(*device, 7), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read(SmiFile(0, "dpmcount")), "xcore 8\n");
    EXPECT_EQ(host.Read(SmiFile(1, "dpmcount")), "xcore 8\n");
    auto other = MakeDevice(qvtest::R310Gpu());
    EXPECT_EQ(service.SetR380XcoreMaxPerfLevel(*other, 7), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.SetR380DieXcoreMaxPerfLevel(*other, 0, 7), QV_SML_NOT_SUPPORTED);
}

// Rotation writes levels 0, 1, 2 and 3 in that order. Every write is forced to fail, yet the call
// still returns QV_SML_SUCCESS, so write failures are not reported.
TEST_F(DpmTest, RotationSetsLevelsZeroToThreeAndIgnoresFailures) {
    auto device = MakeDevice(qvtest::R310Gpu());
    driver->SetFile(0, SELVO_SMI_SETPERFLEVEL, "");
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_SETPERFLEVEL)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.SetDpmPerfLevelRotation(*device, QV_SML_DPM_IP_MC), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_SETPERFLEVEL), (Texts{"mc 0", "mc 1", "mc 2", "mc 3"}));
}

// The counter read writes "0 0" to the counter-control file of the die asked for, then parses the
// answer. At most 16 values are kept per IP, values above 32 bits survive (16e9), keys match by
// name as with levels ("vpud_x" fills vpud), and an IP the answer lacks gets count 0.
TEST_F(DpmTest, CountersSelectTheLevelCountersAndKeepSixteen) {
    auto device = MakeDevice({.dies = 2});
    std::string xcore = "xcore:";
    // Twenty values 1e9 to 20e9, so the kept sixteenth value is 16e9. That is above 32 bits and
    // past the cap of 16.
    for (int i = 1; i <= 20; ++i) (xcore += ' ') += std::to_string(i * 1000000000ll);
    driver->Answer(1, SELVO_SMI_COUNTERCTL, "0 0", xcore + "\nmc: 5 6\nvpud_x: 7\n");
    QvSmlDpmCounterForAll counters{};
    counters.ccx.count = 9;
    ASSERT_EQ(service.GetDieDpmCounter(*device, 1, &counters), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_COUNTERCTL), Texts{"0 0"});
    EXPECT_EQ(counters.xcore.count, 16u);
    EXPECT_EQ(counters.xcore.counters[15], 16000000000ull);
    EXPECT_EQ(counters.mc.count, 2u);
    EXPECT_EQ(counters.mc.counters[1], 6u);
    EXPECT_EQ(counters.vpud.count, 1u);
    EXPECT_EQ(counters.ccx.count, 0u);

    // A failed control write returns at once without fetching any counter answer.
    driver->setResults[Driver::MakeKey(1, SELVO_SMI_COUNTERCTL)] = QV_SML_SYSFS_WRITE_ERROR;
    driver->fetches.clear();
    EXPECT_EQ(service.GetDieDpmCounter(*device, 1, &counters), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_TRUE(driver->fetches.empty());
}

// Clearing writes "0 1 <ip>" to each die's counter-control file. DIDT is not a valid IP to clear.
TEST_F(DpmTest, ClearingCountersNamesTheIp) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_COUNTERCTL, "");
    driver->SetFile(1, SELVO_SMI_COUNTERCTL, "");
    ASSERT_EQ(service.ClearDpmCounter(*device, QV_SML_DPM_IP_MC), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_COUNTERCTL), Texts{"0 1 mc"});
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_COUNTERCTL), Texts{"0 1 mc"});
    EXPECT_EQ(service.ClearDieDpmCounter(*device, 0, QV_SML_DPM_IP_DIDT), QV_SML_INVALID_INPUT);
}

// The default test GPU is the case named brand 2. With vendor 0x1234, its clock table gets 5 added
// to the first xcore level (1000 to 1005), while dla, eth and the other xcore levels are
// unchanged. Neither another vendor, nor brand QVP, nor the voltage table gets the offset.
TEST_F(DpmTest, ClockTablesCarryTheVendorOffsetOnBrandsTwoAndFour) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        bool clocks;
        unsigned wantXcore;
        unsigned wantDla;
        unsigned wantEth;
    };
    const Case cases[] = {
        {"brand 2, vendor 0x1234", {.vendorId = 0x1234}, true, 1005, 500, 300},
        {"vendor 0x9999", {.vendorId = 0x9999}, true, 1000, 500, 300},
        {"brand 1", {.vendorId = 0x1234, .brand = QV_SML_BRAND_QVP}, true, 1000, 500, 300},
        {"voltages", {.vendorId = 0x1234}, false, 1000, 500, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        const char* text = "dla: 500 600\nxcore: 1000 1100\neth: 300\n";
        driver->SetFile(0, c.clocks ? SELVO_SMI_SHOWCLKRANGE : SELVO_SMI_SHOWVOLTAGERANGE, text);
        QvSmlDpmForAll tables{};
        // Stale mc data that only a zeroing of the whole record would clear, since the answer has
        // no mc line.
        tables.mc.count = 9;
        tables.mc.values[0] = 9;
        const int got = c.clocks ? service.GetDpmClockInfo(*device, &tables) : service.GetDpmVddInfo(*device, &tables);
        ASSERT_EQ(got, QV_SML_SUCCESS);
        EXPECT_EQ(tables.xcore.values[0], c.wantXcore);
        EXPECT_EQ(tables.xcore.count, 2u);
        EXPECT_EQ(tables.dla.values[1], 600u);
        EXPECT_EQ(tables.dla.values[0], c.wantDla);
        EXPECT_EQ(tables.eth.values[0], c.wantEth);
        EXPECT_EQ(tables.mc.count, 0u);  // the whole record is zeroed first
        EXPECT_EQ(tables.mc.values[0], 0u);
    }
}

// R380 keeps the first 10 xcore levels, leaving later slots 0, and the per-IP read reports count
// 10 as well. Other chips keep at most 16, and VFs are refused.
TEST_F(DpmTest, R380TablesKeepTenXcoreLevels) {
    auto device = MakeDevice(qvtest::R380Gpu());
    std::string text = "xcore:";
    for (int i = 1; i <= 20; ++i) (text += ' ') += std::to_string(i);
    driver->SetFile(0, SELVO_SMI_SHOWCLKRANGE, text + "\n");
    QvSmlDpmForAll tables{};
    ASSERT_EQ(service.GetDieDpmClockInfo(*device, 0, &tables), QV_SML_SUCCESS);
    EXPECT_EQ(tables.xcore.count, 10u);
    EXPECT_EQ(tables.xcore.values[9], 10u);
    EXPECT_EQ(tables.xcore.values[10], 0u);
    EXPECT_EQ(tables.xcore.values[15], 0u);

    unsigned values[12]{};
    unsigned count = 12;
    ASSERT_EQ(service.GetDpmIpClockInfo(*device, QV_SML_DPM_IP_XCORE, values, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(values[9], 10u);
    EXPECT_EQ(values[10], 0u);

    auto other = MakeDevice(qvtest::R310Gpu());
    ASSERT_EQ(service.GetDieDpmClockInfo(*other, 0, &tables), QV_SML_SUCCESS);
    EXPECT_EQ(tables.xcore.count, 16u);  // at most sixteen levels
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.GetDieDpmClockInfo(*vf, 0, &tables), QV_SML_NOT_SUPPORTED);
}

// The per-IP table read zeroes the whole room, then fills it when it is big enough. If the room is
// too small, the count is set to the number of values needed (8) and the buffer stays zeroed. A
// missing IP or hbm leaves both the count and the 9s untouched. Clocks and voltages behave alike
// here, and neither mc nor soc gets the vendor offset.
TEST_F(DpmTest, OneIpTableRead) {
    struct Case {
        const char* name;
        QvSmlDpmIp ip;
        unsigned room;
        int wantCode;
        unsigned wantCount;
        std::vector<unsigned> want;  // the whole room afterwards
    };
    const Case cases[] = {
        {"room 4 for 8", QV_SML_DPM_IP_MC, 4, QV_SML_INPUT_TOO_SMALL, 8, {0, 0, 0, 0}},
        {"room 9 for 8", QV_SML_DPM_IP_MC, 9, QV_SML_SUCCESS, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0}},
        {"no offset here", QV_SML_DPM_IP_SOC, 2, QV_SML_SUCCESS, 1, {700, 0}},
        {"absent", QV_SML_DPM_IP_CCX, 2, QV_SML_NOT_SUPPORTED, 2, {9, 9}},
        {"hbm", QV_SML_DPM_IP_HBM, 2, QV_SML_INVALID_INPUT, 2, {9, 9}},
    };
    auto device = MakeDevice({.vendorId = 0x1234});
    driver->SetFile(0, SELVO_SMI_SHOWCLKRANGE, "mc: 1 2 3 4 5 6 7 8\nsoc: 700\n");
    driver->SetFile(0, SELVO_SMI_SHOWVOLTAGERANGE, "mc: 1 2 3 4 5 6 7 8\nsoc: 700\n");
    for (bool clocks : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + std::string(clocks ? " (clocks)" : " (voltages)"));
            std::vector<unsigned> values(c.room, 9);
            unsigned count = c.room;
            const int got = clocks ? service.GetDpmIpClockInfo(*device, c.ip, values.data(), &count)
                                   : service.GetDpmIpVddInfo(*device, c.ip, values.data(), &count);
            EXPECT_EQ(got, c.wantCode);
            EXPECT_EQ(count, c.wantCount);
            EXPECT_EQ(values, c.want);
        }
    }
}

// Each IP's parameters start at -1 and take at most five values from its line, so eth's seven
// values stop at 5 and an absent ccx stays all -1.
TEST_F(DpmTest, ParametersArePresetAndCappedAtFive) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_DPMCTL, "xcore: 1 2 3\neth: 1 2 3 4 5 6 7\n");
    QvSmlDpmParam param{};
    ASSERT_EQ(service.GetDpmParam(*device, &param), QV_SML_SUCCESS);
    EXPECT_EQ(param.xcore.params[2], 3);
    EXPECT_EQ(param.xcore.params[3], -1);
    EXPECT_EQ(param.eth.params[4], 5);
    EXPECT_EQ(param.ccx.params[0], -1);
}

// The interval is parsed from the die's "dpminterval" file into an unsigned short. 70000 does not
// fit and, like a missing file, gives QV_SML_SYSFS_ERROR. "not support" and VF mode give
// QV_SML_NOT_SUPPORTED, and the caller's 7 survives every failure.
TEST_F(DpmTest, IntervalFileReadAndWrite) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        const char* file;  // nullptr: no file
        int wantCode;
        unsigned short want;
    };
    const Case cases[] = {
        {"value", {}, "interval: 100\n", QV_SML_SUCCESS, 100},
        {"not support", {}, "interval: not support\n", QV_SML_NOT_SUPPORTED, 7},
        {"too big", {}, "interval: 70000\n", QV_SML_SYSFS_ERROR, 7},
        {"no file", {}, nullptr, QV_SML_SYSFS_ERROR, 7},
        {"VF", {.mode = QV_SML_VIRTUALIZATION_VF}, "interval: 100\n", QV_SML_NOT_SUPPORTED, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        if (c.file) host.File(SmiFile(0, "dpminterval"), c.file);
        else host.Remove(SmiFile(0, "dpminterval"));
        QvSmlDpmInterval interval{7};
        EXPECT_EQ(service.GetDpmInterval(*device, &interval), c.wantCode);
        EXPECT_EQ(interval.interval, c.want);
    }
}

// Each brand accepts one IP: brand one takes dla, brand 2 (the default) takes xcore, and brand QVW
// rejects dla. An accepted set writes "<ip> <value>\n", and a rejected one leaves the file empty.
TEST_F(DpmTest, IntervalSetAcceptsOneIpPerBrand) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        QvSmlDpmIp ip;
        int wantCode;
        const char* wantFile;
    };
    const Case cases[] = {
        {"brand 1 dla", qvtest::BrandOneGpu(), QV_SML_DPM_IP_DLA, QV_SML_SUCCESS, "dla 50\n"},
        {"brand 1 xcore", qvtest::BrandOneGpu(), QV_SML_DPM_IP_XCORE, QV_SML_INVALID_INPUT, ""},
        {"brand 2 xcore", {}, QV_SML_DPM_IP_XCORE, QV_SML_SUCCESS, "xcore 50\n"},
        {"brand 4 dla", {.brand = QV_SML_BRAND_QVW}, QV_SML_DPM_IP_DLA, QV_SML_INVALID_INPUT, ""},
        {"brand 3", {.brand = QV_SML_BRAND_ISA20}, QV_SML_DPM_IP_XCORE, QV_SML_NOT_SUPPORTED, ""},
        {"VF", {.mode = QV_SML_VIRTUALIZATION_VF}, QV_SML_DPM_IP_XCORE, QV_SML_NOT_SUPPORTED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        host.File(SmiFile(0, "dpminterval"), "");
        EXPECT_EQ(service.SetDpmInterval(*device, c.ip, 50), c.wantCode);
        EXPECT_EQ(host.Read(SmiFile(0, "dpminterval")), c.wantFile);
    }
}

// "l<i>: <i> 1 <100+i> <200+i>"
std::string TableLine(int i) {
    std::ostringstream line;
    line << 'l' << i << ": " << i << " 1 " << 100 + i << ' ' << 200 + i << '\n';
    return line.str();
}

// Builds `lines` table lines numbered from 0. Thirty-two lines fill all five tables in the layout
// below, so 31 lines leave the last one short.
std::string TableLines(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += TableLine(i);  // the fifth number is missing: 0
    return text;
}

TEST_F(DpmTest, TableReadsWriteTheirControlWordThenReadFiveTables) {
    auto device = MakeDevice({.dies = 2});
    driver->Answer(0, SELVO_SMI_DPM_TABLE_CTRL, "1", TableLines(32));
    driver->Answer(0, SELVO_SMI_DPM_TABLE_CTRL, "3", TableLines(32));
    driver->Answer(0, SELVO_SMI_DPM_TABLE_CTRL, "5", TableLines(31));
    QvSmlDpmInfoForAll tables{};
    ASSERT_EQ(service.GetDpmBackup(*device, &tables), QV_SML_SUCCESS);
    EXPECT_EQ(tables.tables[0].count, 16);
    EXPECT_EQ(tables.tables[0].entries[3][0], 103);
    EXPECT_EQ(tables.tables[0].entries[3][1], 203);
    EXPECT_EQ(tables.tables[0].entries[3][2], 0);
    EXPECT_EQ(tables.tables[1].count, 4);
    EXPECT_EQ(tables.tables[1].entries[0][0], 116);
    EXPECT_EQ(tables.tables[4].entries[3][0], 131);
    ASSERT_EQ(service.GetDpmCurrent(*device, &tables), QV_SML_SUCCESS);
    // Clearing the record shows that whatever the hide read leaves behind was written by that
    // read.
    tables = {};
    EXPECT_EQ(service.GetDpmHide(*device, &tables), QV_SML_SYSFS_ERROR);  // one line short
    EXPECT_EQ(tables.tables[3].entries[3][0], 127);                        // tables read before stay filled
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_DPM_TABLE_CTRL), (Texts{"1", "3", "5"}));
    EXPECT_TRUE(driver->Requests(1, SELVO_SMI_DPM_TABLE_CTRL).empty());
}

TEST_F(DpmTest, MaximumRowsComeGroupedByRow) {
    auto device = MakeDevice();
    std::string text;
    for (int i = 1; i <= 15; ++i) text += "r: " + std::to_string(i) + " " + std::to_string(10 * i) + " " +
                                          std::to_string(100 * i) + "\n";
    driver->Answer(0, SELVO_SMI_DPM_TABLE_CTRL, "0", text);
    QvSmlDpmMaxForAll max{};
    ASSERT_EQ(service.GetDpmMaxLevel(*device, &max), QV_SML_SUCCESS);
    EXPECT_EQ(max.tables[0].rows[0][0], 10);   // line 1
    EXPECT_EQ(max.tables[0].rows[1][1], 600);  // line 6
    EXPECT_EQ(max.tables[1].rows[0][0], 20);   // line 2
    EXPECT_EQ(max.tables[4].rows[2][1], 1500); // line 15
    // rfind finds the start of the last line, so this answer is one line short. Unlike the other
    // table reads, this one then stores nothing at all.
    driver->Answer(0, SELVO_SMI_DPM_TABLE_CTRL, "0", text.substr(0, text.rfind("r:")));
    max = {};
    EXPECT_EQ(service.GetDpmMaxLevel(*device, &max), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(max.tables[0].rows[0][0], 0);  // nothing stored
}

TEST_F(DpmTest, TableWritesCheckTheirValues) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this function pointer, and the int cast gives every
        // setter the same type.
        int (*call)(QvDpm&, IQvDevice&);
        int wantCode;
        const char* wantRequest;
    };
    // Max rows run 0 to 2 and go out as "<ip> 8 <row> <value> <value>". Backup is command 2, where
    // xcore stops at level 15 and dla takes 40. Hide is command 6. Negative values are rejected.
    // The hide action writes 4 for 0 and 7 for 1, and refuses any other value.
    const Case cases[] = {
        {"max row", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmMaxLevel(d, QV_SML_DPM_IP_MC, 2, 1500)); },
         QV_SML_SUCCESS, "mc 8 2 1500 1500"},
        {"max row 3", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmMaxLevel(d, QV_SML_DPM_IP_MC, 3, 1500)); },
         QV_SML_INVALID_INPUT, nullptr},
        {"max negative", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmMaxLevel(d, QV_SML_DPM_IP_MC, 0, -1)); },
         QV_SML_INVALID_INPUT, nullptr},
        {"backup xcore 16",
         [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmBackup(d, QV_SML_DPM_IP_XCORE, 16, 1, 2, 3)); },
         QV_SML_INVALID_INPUT, nullptr},
        {"backup xcore 15",
         [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmBackup(d, QV_SML_DPM_IP_XCORE, 15, 1, 2, 3)); },
         QV_SML_SUCCESS, "xcore 2 15 1 2 3"},
        {"backup dla 40", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmBackup(d, QV_SML_DPM_IP_DLA, 40, 1, 2, 3)); },
         QV_SML_SUCCESS, "dla 2 40 1 2 3"},
        {"hide negative value",
         [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmHide(d, QV_SML_DPM_IP_SOC, 1, 1, -2, 3)); },
         QV_SML_INVALID_INPUT, nullptr},
        {"hide soc", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmHide(d, QV_SML_DPM_IP_SOC, 3, 4, 5, 6)); },
         QV_SML_SUCCESS, "soc 6 3 4 5 6"},
        {"hide action 0", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmHideAction(d, 0)); }, QV_SML_SUCCESS, "4"},
        {"hide action 1", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmHideAction(d, 1)); }, QV_SML_SUCCESS, "7"},
        {"hide action 2", [](QvDpm& s, IQvDevice& d) { return int(s.SetDpmHideAction(d, 2)); },
         QV_SML_NOT_SUPPORTED, nullptr},
    };
    auto device = MakeDevice();
    // Writes land in this empty file. Clearing the log per case below limits each check to that
    // case's request.
    driver->SetFile(0, SELVO_SMI_DPM_TABLE_CTRL, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->log.clear();
        EXPECT_EQ(c.call(service, *device), c.wantCode);
        EXPECT_EQ(driver->Requests(0, SELVO_SMI_DPM_TABLE_CTRL), c.wantRequest ? Texts{c.wantRequest} : Texts{});
    }
}

}  // namespace
