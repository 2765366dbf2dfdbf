// The internal utilisation service: per-core usage with its cap of nine, the
// usage summary of a die and of the device (engines a die does not report left
// out of the average), the usage switches, the XPU figures with their cap of
// eight entries, and the Ethernet figures of die 0.

#include "sml/services/utilization_internal.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using qvtest::QvTestGpu;
using Driver = qvtest::QvFakeDriverDataHandler;

// Fixture built on the shared telemetry base. Each test fills a fake driver whose files are keyed
// by die and file id, and then queries this service.
class UtilizationInternalTest : public qvtest::QvTelemetryTest {
protected:
    // The same service object serves every case of a test, even where a case replaces the driver.
    QvUtilizationInternal service;
};

// Each engine line fills its own record in order. dla "10 20" gives count 2 with values[1] = 20.
// Of vpue's eleven values only nine are kept, the ninth being 9. The "vpud core" line still lands
// in vpud.
TEST_F(UtilizationInternalTest, CoreUsageOfEachEngine) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_SHOWUSE, "dla: 10 20\nvpue: 1 2 3 4 5 6 7 8 9 10 11\nvpud core: 5\n");
    driver->SetFile(0, SELVO_SMI_SHOWCCXUSE, "ccx0: 7 8\nccx1: 9\n");
    QvSmlCoreUsageForAll usage{};
    // Preset to 77 so the zero expected below shows that a record with no line is cleared, not
    // left as it was.
    usage.g2d.count = 77;
    ASSERT_EQ(service.GetCoreUsage(*device, &usage), QV_SML_SUCCESS);
    EXPECT_EQ(usage.dla.count, 2);
    EXPECT_EQ(usage.dla.values[1], 20);
    EXPECT_EQ(usage.vpue.count, 9);  // eleven values keep nine
    EXPECT_EQ(usage.vpue.values[8], 9);
    EXPECT_EQ(usage.vpud.values[0], 5);
    EXPECT_EQ(usage.g2d.count, 0);  // zeroed: no g2d line
    // The ccx0 and ccx1 lines feed one record in order: 7 and 8, then 9. That gives count 3 with
    // index 2 holding 9.
    EXPECT_EQ(usage.ccx.count, 3);
    EXPECT_EQ(usage.ccx.values[2], 9);

    // A ccx text that cannot be read leaves its record empty, and is no failure.
    driver->SetFile(0, SELVO_SMI_SHOWCCXUSE, "ccx0:\n");
    ASSERT_EQ(service.GetCoreUsage(*device, &usage), QV_SML_SUCCESS);
    EXPECT_EQ(usage.ccx.count, 0);
    // An unreadable usage text is.
    driver->SetFile(0, SELVO_SMI_SHOWUSE, "dla 10\n");
    // Preset so the check below shows that a failed usage parse leaves dla as the caller gave it.
    usage.dla.count = 77;
    EXPECT_EQ(service.GetCoreUsage(*device, &usage), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(usage.dla.count, 77);
}

// The dla, vpue, vpud and g2d expectations are shared by every case. "10 20 -1 40" averages the
// values before the first negative, (10 + 20) / 2 = 15. "-1 50" starts negative and gives 0. No
// g2d line gives -1. "1f" is read as hexadecimal 31, and only on the default GPU.
TEST_F(UtilizationInternalTest, DieUsageSummary) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        const char* xcoreText;  // nullptr: no file
        int want;
        int wantXcore;
    };
    const Case cases[] = {
        {"brand 2 reads xcore", {}, "xcore: 1f\n", QV_SML_SUCCESS, 31},
        {"brand 1 does not", qvtest::BrandOneGpu(), "xcore: 1f\n", QV_SML_SUCCESS, -1},
        {"brand 2, unreadable xcore", {}, "xcore: zz\n", QV_SML_SYSFS_ERROR, -1},
        {"brand 2, no xcore file", {}, nullptr, QV_SML_NOT_SUPPORTED, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake driver per case, so an xcore file set by an earlier case is absent in the
        // nullptr case.
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        auto device = MakeDevice(c.gpu);
        driver->SetFile(0, SELVO_SMI_SHOWUSE, "dla: 10 20 -1 40\nvpue: -1 50\nvpud: 30\n");
        // Leaving the file unset yields QV_SML_NOT_SUPPORTED, while an unparsable "zz" yields
        // QV_SML_SYSFS_ERROR.
        if (c.xcoreText) driver->SetFile(0, SELVO_SMI_SHOWXCUSE, c.xcoreText);
        QvSmlUsage usage{};
        EXPECT_EQ(service.GetDieUsageInfo(*device, 0, &usage), c.want);
        // The other four are filled also when the xcore reading fails.
        EXPECT_EQ(usage.dla, 15);
        EXPECT_EQ(usage.vpue, 0);
        EXPECT_EQ(usage.vpud, 30);
        EXPECT_EQ(usage.g2d, -1);
        EXPECT_EQ(usage.xcore, c.wantXcore);
    }
}

// xcore, vpue and vpud average the dies that report them; dla and g2d are die 0's.
TEST_F(UtilizationInternalTest, DeviceUsageAveragesTheReportingDies) {
    // vpue averages only the dies that report it. Both dies give (30 + 51) / 2 = 40, the fraction
    // dropped. One die gives that die's value, and none gives -1. vpud is (10 + 20) / 2 = 15 in
    // every case.
    struct Case {
        const char* name;
        const char* die0;
        const char* die1;
        int wantVpue;
        int wantVpud;
    };
    const Case cases[] = {
        {"both report", "vpue: 30\nvpud: 10\n", "vpue: 51\nvpud: 20\n", 40, 15},
        {"die 1 has no vpue", "vpue: 30\nvpud: 10\n", "vpud: 20\n", 30, 15},
        {"die 0 has no vpue", "vpud: 10\n", "vpue: 51\nvpud: 20\n", 51, 15},
        {"neither has vpue", "vpud: 10\n", "vpud: 20\n", -1, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        // Die 1's "dla: 99" and "g2d: 7" must not show. dla is die 0's 5, and g2d is -1 because
        // die 0 has no g2d line.
        auto device = MakeDevice({.dies = 2});
        driver->SetFile(0, SELVO_SMI_SHOWUSE, std::string("dla: 5\n") + c.die0);
        driver->SetFile(1, SELVO_SMI_SHOWUSE, std::string("dla: 99\ng2d: 7\n") + c.die1);
        // Hexadecimal "a" and "14" are 10 and 20, whose average gives the xcore 15 checked below.
        driver->SetFile(0, SELVO_SMI_SHOWXCUSE, "xcore: a\n");
        driver->SetFile(1, SELVO_SMI_SHOWXCUSE, "xcore: 14\n");
        QvSmlUsage usage{};
        ASSERT_EQ(service.GetUsageInfo(*device, &usage), QV_SML_SUCCESS);
        EXPECT_EQ(usage.vpue, c.wantVpue);
        EXPECT_EQ(usage.vpud, c.wantVpud);
        EXPECT_EQ(usage.xcore, 15);  // (10 + 20) / 2
        EXPECT_EQ(usage.dla, 5);
        EXPECT_EQ(usage.g2d, -1);
    }
    // The first failing die ends it.
    auto device = MakeDevice({.dies = 2});
    // The driver left by the last case still holds both dies' files. Erasing only die 1's usage
    // file makes die 1 fail, and its QV_SML_NOT_SUPPORTED is what the device call returns.
    driver->files.erase(Driver::MakeKey(1, SELVO_SMI_SHOWUSE));
    QvSmlUsage usage{};
    EXPECT_EQ(service.GetUsageInfo(*device, &usage), QV_SML_NOT_SUPPORTED);
}

// The expected vector lists xcoreUse, vpudUse, vpueUse, pcieBand, hbmBand, dnocBand and xcoreApUse
// in that order. 1024 is what a switch that is not read is expected to hold: the six usage
// switches on a VF, the AP switch on a PF.
TEST_F(UtilizationInternalTest, UsageSwitches) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"six from usageswitch, the AP switch from its file", {}, {1, 0, 1, 1, 0, 1, 1}},
        {"a VF reads only the AP switch", {.mode = QV_SML_VIRTUALIZATION_VF},
         {1024, 1024, 1024, 1024, 1024, 1024, 1}},
        {"a PF with VFs has no AP switch", {.mode = QV_SML_VIRTUALIZATION_PF}, {1, 0, 1, 1, 0, 1, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        auto device = MakeDevice(c.gpu);
        // dnoc_band carries "1 5" and is expected as 1, so only its first value is taken.
        driver->SetFile(0, SELVO_SMI_USAGESWITCH,
                        "xcore_use: 1\nvpud_use: 0\nvpue_use: 1\npcie_band: 1\nhbm_band: 0\ndnoc_band: 1 5\n");
        driver->SetFile(0, SELVO_SMI_APUSEAGESWITCH, "xcore_ap_use: 1\n");
        QvSmlUsageToggle t{};
        ASSERT_EQ(service.GetUsageToggle(*device, &t), QV_SML_SUCCESS);
        EXPECT_EQ((std::vector<int>{t.xcoreUse, t.vpudUse, t.vpueUse, t.pcieBand, t.hbmBand, t.dnocBand,
                                    t.xcoreApUse}),
                  c.want);
    }
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_USAGESWITCH, "xcore_use: 1\n");
    // The AP switch file exists but is empty. That is QV_SML_SYSFS_ERROR, not
    // QV_SML_NOT_SUPPORTED.
    driver->SetFile(0, SELVO_SMI_APUSEAGESWITCH, "");
    QvSmlUsageToggle t{};
    EXPECT_EQ(service.GetUsageToggle(*device, &t), QV_SML_SYSFS_ERROR);  // no AP switch line
}

// Setting a switch writes "key 1" or "key 0" to the file of each die.
TEST_F(UtilizationInternalTest, SettingASwitch) {
    auto device = MakeDevice({.dies = 2});
    // Empty files are enough here because a set only records the request text.
    driver->SetFile(0, SELVO_SMI_USAGESWITCH, "");
    driver->SetFile(1, SELVO_SMI_USAGESWITCH, "");
    driver->SetFile(1, SELVO_SMI_APUSEAGESWITCH, "");
    EXPECT_EQ(service.SetUsageToggle(*device, QV_SML_USAGE_TOGGLE_HBM_BAND, true), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_USAGESWITCH), std::vector<std::string>{"hbm_band 1"});
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_USAGESWITCH), std::vector<std::string>{"hbm_band 1"});
    // The AP usage switch has its own file (die 0 has none here: the last failure).
    EXPECT_EQ(service.SetUsageToggle(*device, QV_SML_USAGE_TOGGLE_XCORE_AP_USE, false), QV_SML_NOT_SUPPORTED);
    // Die 1 still gets its write although die 0 has no AP file, so a failing die does not stop the
    // loop.
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_APUSEAGESWITCH), std::vector<std::string>{"xcore_ap_use 0"});
    // A value cast from outside the toggle types is rejected before anything is written.
    EXPECT_EQ(service.SetDieUsageToggle(*device, 0, static_cast<QvSmlUsageToggleType>(7), true),
              QV_SML_INVALID_INPUT);
}

// XPU records keep at most eight entries. Each entry holds three values, so a fourth value on a
// line is dropped. The max records keep three values per figure.
TEST_F(UtilizationInternalTest, XpuFigures) {
    auto device = MakeDevice();
    std::string use;
    // Builds ten lines of the form "vpudN: N 1 2 3", so each entry's first value is its index.
    for (int i = 0; i < 10; ++i) use += "vpud" + std::to_string(i) + ": " + std::to_string(i) + " 1 2 3\n";
    // The mc line has a single value. The "other" key matches no figure.
    use += "mc0: 4\nother: 1 1 1\n";
    driver->SetFile(0, SELVO_SMI_XPUUSEDEBUG, use);
    QvSmlXpuUseForAll all{};
    ASSERT_EQ(service.GetXpuUse(*device, &all), QV_SML_SUCCESS);
    EXPECT_EQ(all.vpud.count, 8);  // the last two vpud keys find no room
    EXPECT_EQ(all.vpud.entries[7][0], 7);
    EXPECT_EQ(all.vpud.entries[7][2], 2);  // three of the four values
    EXPECT_EQ(all.mc.count, 1);
    EXPECT_EQ(all.mc.entries[0][1], 0);  // missing values stay 0
    EXPECT_EQ(all.xcore.count + all.vpue.count + all.pcie.count, 0);

    // vpud_max's four values give count 3 with values[2] = 3. The absent mc figure gives count 0.
    driver->SetFile(0, SELVO_SMI_XPUUSEDEBUGMAX, "vpud_max: 1 2 3 4\npcie_max: 9\n");
    QvSmlXpuUseMaxForAll max{};
    ASSERT_EQ(service.GetXpuUseMax(*device, &max), QV_SML_SUCCESS);
    EXPECT_EQ(max.vpud.count, 3);
    EXPECT_EQ(max.vpud.values[2], 3);
    EXPECT_EQ(max.pcie.count, 1);
    EXPECT_EQ(max.mc.count, 0);

    // A line without a colon cannot be parsed, so the whole max read fails.
    driver->SetFile(0, SELVO_SMI_XPUUSEDEBUGMAX, "vpud_max 1\n");
    EXPECT_EQ(service.GetXpuUseMax(*device, &max), QV_SML_SYSFS_ERROR);
}

TEST_F(UtilizationInternalTest, EthernetFigures) {
    auto device = MakeDevice();
    QvSmlEthUsage usage{};
    QvSmlEthXpuUse use{};
    EXPECT_EQ(service.GetEthUsage(*device, &usage), QV_SML_NOT_SUPPORTED);  // no file
    EXPECT_EQ(service.GetEthXpuUse(*device, &use), QV_SML_NOT_SUPPORTED);

    // The Ethernet figures come from die 0's files on the host fake, not from the driver fake.
    host.File(SmiFile(0, "showethusage"), "rx: 12\ntx: 34\n");
    host.File(SmiFile(0, "ethxpuusedebug"), "port0: 1 2 3 4\nport1: 5\n");
    host.File(SmiFile(0, "ethxpuusedebugmax"), "port0: 1 2 3\n");
    ASSERT_EQ(service.GetEthUsage(*device, &usage), QV_SML_SUCCESS);
    EXPECT_EQ(usage.values[0], 12);
    EXPECT_EQ(usage.values[1], 34);
    ASSERT_EQ(service.GetEthXpuUse(*device, &use), QV_SML_SUCCESS);
    // The port1 line has one value, and the missing ones read as -1, unlike the 0 of the XPU
    // figures.
    EXPECT_EQ((std::vector<int>{use.records[0][2], use.records[1][0], use.records[1][1]}),
              (std::vector<int>{3, 5, -1}));
    // The max file holds one port line in the same format the use file accepted, and it is
    // rejected.
    EXPECT_EQ(service.GetEthXpuUseMax(*device, &use), QV_SML_SYSFS_ERROR);  // one line

    host.ReadError(SmiFile(0, "showethusage"));
    EXPECT_EQ(service.GetEthUsage(*device, &usage), QV_SML_SYSFS_ERROR);

    // These devices still answer QV_SML_NOT_SUPPORTED although the usage file now fails to read,
    // so the mode is decided ahead of the file.
    for (const QvTestGpu& gpu :
         {QvTestGpu{.mode = QV_SML_VIRTUALIZATION_VF}, QvTestGpu{.mode = QV_SML_VIRTUALIZATION_PF}}) {
        auto other = MakeDevice(gpu);
        EXPECT_EQ(service.GetEthUsage(*other, &usage), QV_SML_NOT_SUPPORTED);
    }
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(service.GetEthXpuUseMax(*vf, &use), QV_SML_NOT_SUPPORTED);
}

}  // namespace
