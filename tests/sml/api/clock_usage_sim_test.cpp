// Setting clocks, the internal usage figures and the video and DMA engines,
// end to end against the full simulated host: the real library writing the
// driver's requests and reading the served (moving) answers.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
constexpr unsigned c_device = 0;  // 0000:03:00.0, a two-die QVP190-A (R410 series)

class ClockUsageSimTest : public qvtest::QvSimHostTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    // True when the write journal holds `text` written to a file of die 0.
    bool Wrote(const std::string& file, const std::string& text) {
        const std::string entry = "/0000:03:00.0/smi/" + file + "\t" + text + "\\n";
        return Host().Read(c_journal).find(entry) != std::string::npos;
    }
    qvtest::QvRegistryReset reset;
};

TEST_F(ClockUsageSimTest, ClockSetAndReadBack) {
    QvSmlClockWorkModeAll modes{};
    ASSERT_EQ(qvSmlGetClockWorkMode(c_device, &modes), QV_SML_SUCCESS);
    EXPECT_EQ(modes.csc.workMode, 1);
    EXPECT_EQ(modes.csc.vcoPath, 0);

    unsigned reached = 0;
    ASSERT_EQ(qvSmlSetClockIp(c_device, QV_SML_CLOCK_IP_CSC, 1000, &reached), QV_SML_SUCCESS);
    EXPECT_EQ(reached, 1000u);
    EXPECT_TRUE(Wrote("showclocks", "csc 3 0"));
    EXPECT_TRUE(Wrote("showclocks", "csc 2 15 4000000 1 40"));

    QvSmlClocksFreqForAll clocks{};
    ASSERT_EQ(qvSmlGetClocksFreq(c_device, &clocks), QV_SML_SUCCESS);
    EXPECT_EQ(clocks.csc.count, 1u);
    EXPECT_EQ(clocks.csc.values[0], 1000u);

    // A DID keeps its VCO: 6400 MHz divided by 6 is the nearest to 1234.
    unsigned vco = 0;
    ASSERT_EQ(qvSmlSetDieClockDid(c_device, 1, QV_SML_CLOCK_IP_CSC, 0, 1234, &reached, &vco), QV_SML_SUCCESS);
    EXPECT_EQ(reached, 1067u);
    EXPECT_EQ(vco, 6400u);
}

// The count is read in the base its text gives (two seconds per reading).
TEST_F(ClockUsageSimTest, ClockDebugCounter) {
    unsigned value = 0;
    ASSERT_EQ(qvSmlStartClockDebugLocal(c_device, QV_SML_CLOCK_IP_CSC, 0, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 16u);  // "0x10"
    for (const char* line : {"csc 0 1 0", "csc 0 1 2", "csc 0 1 1"}) {
        EXPECT_TRUE(Wrote("clkdebug", line)) << line;
    }
    ASSERT_EQ(qvSmlStartDieClockDebugLocal(c_device, 0, QV_SML_CLOCK_IP_CSC, 1, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 8u);  // "010"
}

TEST_F(ClockUsageSimTest, PerCoreUsageAndUsageFigures) {
    std::set<int> ccx;
    for (int i = 0; i < 6; ++i) {
        QvSmlCoreUsageForAll cores{};
        ASSERT_EQ(qvSmlGetDieCoreUsage(c_device, 1, &cores), QV_SML_SUCCESS);
        EXPECT_EQ(cores.dla.count, 2);
        EXPECT_EQ(cores.vpud.count, 4);
        EXPECT_EQ(cores.ccx.count, 4);
        EXPECT_EQ(cores.ccx.values[3], 9);
        ccx.insert(cores.ccx.values[0]);
    }
    EXPECT_GT(ccx.size(), 1u);  // the usage moves

    QvSmlUsage usage{};
    ASSERT_EQ(qvSmlGetDeviceUsage(c_device, &usage), QV_SML_SUCCESS);
    // The full host reports what a busy GPU reports.
    EXPECT_GE(usage.xcore, 0x10);
    EXPECT_LE(usage.xcore, 100);
    EXPECT_EQ(usage.g2d, 0);

    QvSmlUsageToggle toggle{};
    ASSERT_EQ(qvSmlGetDieUsageToggle(c_device, 1, &toggle), QV_SML_SUCCESS);
    EXPECT_EQ(toggle.xcoreUse, 1);
    EXPECT_EQ(toggle.dnocBand, 0);
    EXPECT_EQ(toggle.xcoreApUse, 1);
    ASSERT_EQ(qvSmlSetUsageToggle(c_device, QV_SML_USAGE_TOGGLE_PCIE_BAND, true), QV_SML_SUCCESS);
    EXPECT_TRUE(Wrote("usageswitch", "pcie_band 1"));

    QvSmlXpuUseForAll use{};
    ASSERT_EQ(qvSmlGetXpuUse(c_device, &use), QV_SML_SUCCESS);
    EXPECT_EQ(use.vpud.count, 2);
    EXPECT_EQ(use.mc.count, 2);
    EXPECT_EQ(use.pcie.entries[0][2], 9);
    QvSmlXpuUseMaxForAll max{};
    ASSERT_EQ(qvSmlGetXpuUseMax(c_device, &max), QV_SML_SUCCESS);
    EXPECT_EQ(max.xcore.values[0], 99);

    QvSmlEthUsage eth{};
    ASSERT_EQ(qvSmlGetEthUsage(c_device, &eth), QV_SML_SUCCESS);
    EXPECT_LE(eth.values[1], 100);
    QvSmlEthXpuUse ethUse{};
    ASSERT_EQ(qvSmlGetEthXpuUse(c_device, &ethUse), QV_SML_SUCCESS);
    EXPECT_EQ(ethUse.records[1][1], 50);
    EXPECT_EQ(ethUse.records[1][2], -1);
}

TEST_F(ClockUsageSimTest, VpuStatusAndEngineBandwidth) {
    QvSmlVpuStatus status{};
    ASSERT_EQ(qvSmlGetVpuStatus(c_device, &status), QV_SML_SUCCESS);
    EXPECT_EQ(status.values[1], 1);
    EXPECT_EQ(status.values[0], status.values[2]);
    QvSmlCodecStatus codec{};
    ASSERT_EQ(qvSmlGetCodecStatus(c_device, &codec), QV_SML_SUCCESS);
    EXPECT_EQ(codec.values[0], 2u);  // the dies added

    QvSmlVpuBandwidth cores[4]{};
    unsigned count = 4;
    ASSERT_EQ(qvSmlGetDieVpudBandwidth(c_device, 1, cores, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(cores[3].values[1], 810);
    count = 1;
    EXPECT_EQ(qvSmlGetVpueBandwidth(c_device, cores, &count), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 2u);

    QvSmlDmaEngineBandwidth engines[2]{};
    count = 2;
    ASSERT_EQ(qvSmlGetDmaBandwidth(c_device, engines, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(engines[1].values[3], 80);
    const int first = engines[0].values[0];
    ASSERT_EQ(qvSmlGetDieDmaBandwidth(c_device, 0, engines, &count), QV_SML_SUCCESS);
    EXPECT_GT(engines[0].values[0], first);  // the bandwidth moves
}

}  // namespace
