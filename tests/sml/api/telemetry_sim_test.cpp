// The telemetry readings the tool uses, end to end against the full simulated
// host: the real library writing the driver's requests and reading the
// served (moving) answers through QV_HOST_ROOT.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

// Path of the simulated host's write journal, read through Host() by Journal().
constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
constexpr unsigned c_device = 0;  // 0000:03:00.0, a two-die QVP190-A

class TelemetrySimTest : public qvtest::QvSimHostTest {
protected:
    // ASSERT_NO_FATAL_FAILURE ends SetUp if the host fails to start, so qvSmlInit is never run
    // without a host.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    // True when the write journal holds a write of `text` to the die's interface
    // file.
    static bool Wrote(const std::string& journal, unsigned die, const std::string& file, const std::string& text) {
        // For example, die 1, "didtctl" and "6 1 0 0" give "/0000:03:00.0/smi1/didtctl\t6 1 0
        // 0\\n", with a literal backslash-n ending the text; any die other than 0 maps to smi1/.
        // Since find matches a substring, any earlier write in the test also counts.
        const std::string entry =
            "/0000:03:00.0/" + std::string(die == 0 ? "smi/" : "smi1/") + file + "\t" + text + "\\n";
        return journal.find(entry) != std::string::npos;
    }
    std::string Journal() { return Host().Read(c_journal); }
    qvtest::QvRegistryReset reset;
};

TEST_F(TelemetrySimTest, DieTemperatureMovesWithinTheSimulatedRange) {
    for (unsigned die : {0u, 1u}) {
        QvSmlTemperature t{};
        ASSERT_EQ(qvSmlGetDieTemperature(c_device, die, &t), QV_SML_SUCCESS);
        // The hotspot moves, so only a range is checked; memory must equal the larger of the two
        // memory-controller readings.
        EXPECT_GE(t.hotspot, 5000);
        EXPECT_LE(t.hotspot, 7000);
        EXPECT_EQ(t.hotLimit, 9500);
        EXPECT_EQ(t.emcRemote, 3600);
        EXPECT_EQ(t.localSensor1, 3500);
        EXPECT_EQ(t.memory, std::max(t.mc0, t.mc1));
        EXPECT_GE(t.mc0, 4200);
        EXPECT_LE(t.hottestSensor, 1);
        EXPECT_EQ(t.remoteSensor1, QV_SML_TEMPERATURE_NOT_REPORTED);
    }
    // The values drift from read to read.
    int seen[8]{};
    // Eight back-to-back reads of die 0; the test only requires that they are not all equal.
    for (int& hotspot : seen) {
        QvSmlTemperature t{};
        ASSERT_EQ(qvSmlGetDieTemperature(c_device, 0, &t), QV_SML_SUCCESS);
        hotspot = t.hotspot;
    }
    EXPECT_NE(*std::min_element(std::begin(seen), std::end(seen)), *std::max_element(std::begin(seen), std::end(seen)));
}

TEST_F(TelemetrySimTest, BoardPowerInputsLimitAndPciState) {
    QvSmlBoardWayElectricInfo ways[3]{};
    // Count goes in as the capacity of ways and comes back as the number of entries.
    unsigned count = 3;
    ASSERT_EQ(qvSmlGetBoardPowerInfo(c_device, &count, ways), QV_SML_SUCCESS);
    ASSERT_EQ(count, 3u);
    EXPECT_GE(ways[0].voltage, 11900u);
    EXPECT_LE(ways[0].voltage, 12100u);
    EXPECT_GE(ways[2].power, 96000u);
    EXPECT_LE(ways[2].power, 240000u);
    // With a capacity of 2 the call fails and reports the 3 entries it needs.
    count = 2;
    EXPECT_EQ(qvSmlGetBoardPowerInfo(c_device, &count, ways), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u);

    unsigned limit = 0;
    ASSERT_EQ(qvSmlGetBoardPowerLimit(c_device, &limit), QV_SML_SUCCESS);
    EXPECT_EQ(limit, 450000u);  // "config_tbp" in watts on the R410 series

    // Preset to a different state so that reading D0 shows the call wrote the output.
    QvSmlPciPowerState state = QV_SML_PCI_POWER_STATE_D3COLD;
    ASSERT_EQ(qvSmlGetPciPowerState(c_device, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, QV_SML_PCI_POWER_STATE_D0);
}

TEST_F(TelemetrySimTest, CountersGrowAndAreCleared) {
    for (unsigned die : {0u, 1u}) {
        // PCC counts from 40 until it is cleared, then from 0.
        unsigned long before = 0;
        ASSERT_EQ(qvSmlGetDieCounter(c_device, die, QV_SML_COUNTER_PCC, &before), QV_SML_SUCCESS);
        EXPECT_GE(before, 40u);
        // Clears DIDT, PCC and PWRBRK; PCC is then read again and must be below its earlier value
        // of 40 or more.
        for (QvSmlCounterType type : {QV_SML_COUNTER_DIDT, QV_SML_COUNTER_PCC, QV_SML_COUNTER_PWRBRK})
            ASSERT_EQ(qvSmlClearDieCounter(c_device, die, type), QV_SML_SUCCESS);
        unsigned long pcc = 0;
        ASSERT_EQ(qvSmlGetDieCounter(c_device, die, QV_SML_COUNTER_PCC, &pcc), QV_SML_SUCCESS);
        EXPECT_LT(pcc, before);
        // DIDT counts the time it was active: it grows as time passes.
        unsigned long first = 0;
        unsigned long second = 0;
        ASSERT_EQ(qvSmlGetDieCounter(c_device, die, QV_SML_COUNTER_DIDT, &first), QV_SML_SUCCESS);
        // The 250 ms pause gives the DIDT counter time to grow between the two reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_EQ(qvSmlGetDieCounter(c_device, die, QV_SML_COUNTER_DIDT, &second), QV_SML_SUCCESS);
        EXPECT_GT(second, first);
        // Preset to 99 so that a result of 0 shows the cleared value was actually read back.
        unsigned long ctf = 99;
        ASSERT_EQ(qvSmlClearDieCounter(c_device, die, QV_SML_COUNTER_CTF), QV_SML_SUCCESS);
        ASSERT_EQ(qvSmlGetDieCounter(c_device, die, QV_SML_COUNTER_CTF, &ctf), QV_SML_SUCCESS);
        EXPECT_EQ(ctf, 0u);
    }
    const std::string journal = Journal();
    for (unsigned die : {0u, 1u}) {
        // Each die must hold the writes "2 1", "3 1" and "4 1" plus "2 0" and "3 0" on counterctl,
        // and "0" and "1" on ctfctrl.
        for (const char* clear : {"2 1", "3 1", "4 1"}) EXPECT_TRUE(Wrote(journal, die, "counterctl", clear)) << clear;
        EXPECT_TRUE(Wrote(journal, die, "counterctl", "2 0"));
        EXPECT_TRUE(Wrote(journal, die, "counterctl", "3 0"));
        EXPECT_TRUE(Wrote(journal, die, "ctfctrl", "0"));
        EXPECT_TRUE(Wrote(journal, die, "ctfctrl", "1"));
    }
}

TEST_F(TelemetrySimTest, DidtCounterToggleWritesItsCommand) {
    // Toggles die 1 on and then off; the journal must hold both commands under smi1 and none under
    // die 0's smi.
    ASSERT_EQ(qvSmlSetDieDidtCounterToggle(c_device, 1, 1), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlSetDieDidtCounterToggle(c_device, 1, 0), QV_SML_SUCCESS);
    unsigned limit = 0;
    ASSERT_EQ(qvSmlGetDieDidtLimit(c_device, 1, &limit), QV_SML_SUCCESS);
    EXPECT_EQ(limit, 800u);
    const std::string journal = Journal();
    EXPECT_TRUE(Wrote(journal, 1, "didtctl", "6 1 0 0"));
    EXPECT_TRUE(Wrote(journal, 1, "didtctl", "6 0 0 0"));
    EXPECT_FALSE(Wrote(journal, 0, "didtctl", "6 1 0 0"));
}

TEST_F(TelemetrySimTest, RealClocksAndThrottleReasons) {
    QvSmlClocksFreqForAll clocks{};
    QvSmlClockStatusForAll status{};
    // Status counts follow the clock counts per IP, and a count of 0 (gpu here) means no values
    // were reported.
    ASSERT_EQ(qvSmlGetDieRealClocksFreq(c_device, 1, &clocks, &status), QV_SML_SUCCESS);
    EXPECT_EQ(clocks.xcore.count, 2u);
    EXPECT_GE(clocks.xcore.values[0], 1200u);  // vendor 0x9999: no offset
    EXPECT_LE(clocks.xcore.values[0], 1800u);
    EXPECT_EQ(status.xcore.count, 2u);
    EXPECT_EQ(status.xcore.values[1], 1u);
    EXPECT_EQ(clocks.vpud.count, 4u);
    EXPECT_EQ(status.vpud.count, 4u);
    EXPECT_EQ(clocks.gpu.count, 0u);

    unsigned long long reasons = 0;
    ASSERT_EQ(qvSmlGetDieCurrentClocksThrottleReason(c_device, 0, &reasons), QV_SML_SUCCESS);
    EXPECT_EQ(reasons, 1u);
    // The "4" request comes from the real-clocks read of die 1 above, not from the die 0
    // throttle-reason read.
    EXPECT_TRUE(Wrote(Journal(), 1, "showclocks", "4"));
}

TEST_F(TelemetrySimTest, DpmLevelsAndCounters) {
    QvSmlDpmPerfLevel current{};
    ASSERT_EQ(qvSmlGetCurrentDieDpmPerfLevel(c_device, 0, &current), QV_SML_SUCCESS);
    // The current xcore level moves between reads, so any of four values is accepted.
    EXPECT_TRUE(current.xcore == 7 || current.xcore == 9 || current.xcore == 12 || current.xcore == 15)
        << current.xcore;
    EXPECT_EQ(current.mc, 3);
    EXPECT_EQ(current.eth, 1);
    QvSmlDpmPerfLevel highest{};
    ASSERT_EQ(qvSmlGetDieAllDpmMaxPerfLevel(c_device, 1, &highest), QV_SML_SUCCESS);
    EXPECT_EQ(highest.xcore, 15);
    EXPECT_EQ(highest.mc, 3);
    // An IP the die does not report comes back as -1.
    EXPECT_EQ(highest.g2d, -1);

    QvSmlDpmCounterForAll first{};
    QvSmlDpmCounterForAll second{};
    ASSERT_EQ(qvSmlGetDieDpmCounter(c_device, 0, &first), QV_SML_SUCCESS);
    // Two reads in a row; counter 3 must grow between them, while the ccx counter 3 stays at 8.
    ASSERT_EQ(qvSmlGetDieDpmCounter(c_device, 0, &second), QV_SML_SUCCESS);
    EXPECT_EQ(first.xcore.count, 4u);
    EXPECT_GT(second.xcore.counters[3], first.xcore.counters[3]);
    EXPECT_EQ(first.ccx.count, 4u);
    EXPECT_EQ(first.ccx.counters[3], 8u);
    EXPECT_TRUE(Wrote(Journal(), 0, "counterctl", "0 0"));
}

TEST_F(TelemetrySimTest, XcoreUsageAndApUsage) {
    int usage = -1;
    ASSERT_EQ(qvSmlGetDieIpUsage(c_device, 1, QV_SML_USAGE_IP_XCORE, &usage), QV_SML_SUCCESS);
    EXPECT_EQ(usage, 0x63);  // the full host's GPUs read as busy

    unsigned values[28]{};
    unsigned count = 28;
    // Preset to 4 so that getting 3 shows the harvested DPC was left out.
    unsigned dpcs = 4;
    ASSERT_EQ(qvSmlGetDieXcoreApUsage(c_device, 0, values, &count, &dpcs), QV_SML_SUCCESS);
    EXPECT_EQ(dpcs, 3u);    // the fourth DPC is harvested
    EXPECT_EQ(count, 21u);  // 7 APs per DPC; the harvested AP takes no place
    // At 7 APs per DPC, index 7 is the first AP of the second DPC, 16 is 2*7+2 and 20 is the last
    // AP of the third.
    EXPECT_EQ(values[2], 0x62u);
    EXPECT_EQ(values[7], 0x64u);
    EXPECT_EQ(values[16], 0x64u);
    EXPECT_EQ(values[20], 0x62u);
    // One below the 21 needed: the call fails and reports 28 and 4, the size with the harvested
    // DPC included (4*7=28), not the 21 written on success.
    count = 20;
    EXPECT_EQ(qvSmlGetDieXcoreApUsage(c_device, 0, values, &count, &dpcs), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 28u);
    EXPECT_EQ(dpcs, 4u);
}

// The simulated driver files that settings write keep answering in the
// driver's format afterwards, as the driver's files do.
TEST_F(TelemetrySimTest, SettingsLeaveTheirInterfacesReadable) {
    // Turns the toggle off and then on again, reading it back each time.
    ASSERT_EQ(qvSmlSetDieApUsageToggle(c_device, 0, 0), QV_SML_SUCCESS);
    unsigned on = 7;
    ASSERT_EQ(qvSmlGetDieApUsageToggle(c_device, 0, &on), QV_SML_SUCCESS);
    EXPECT_EQ(on, 0u);
    ASSERT_EQ(qvSmlSetDieApUsageToggle(c_device, 0, 1), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlGetDieApUsageToggle(c_device, 0, &on), QV_SML_SUCCESS);
    EXPECT_EQ(on, 1u);

    // Set on die 1, yet read back through the device-level qvSmlGetPowerMode.
    ASSERT_EQ(qvSmlSetDiePowerMode(c_device, 1, 0), QV_SML_SUCCESS);
    unsigned mode = 7;
    ASSERT_EQ(qvSmlGetPowerMode(c_device, &mode), QV_SML_SUCCESS);
    EXPECT_EQ(mode, 0u);  // die 1 now reports 0

    ASSERT_EQ(qvSmlSetDieDpmIpPerfLevel(c_device, 0, QV_SML_DPM_IP_XCORE, 3), QV_SML_SUCCESS);
    // Max level 15 is recorded in the journal as "xcore 16" on dpmcount.
    ASSERT_EQ(qvSmlSetDieDpmIpMaxPerfLevel(c_device, 0, QV_SML_DPM_IP_XCORE, 15), QV_SML_SUCCESS);
    QvSmlDpmPerfLevel highest{};
    ASSERT_EQ(qvSmlGetDieAllDpmMaxPerfLevel(c_device, 0, &highest), QV_SML_SUCCESS);
    EXPECT_EQ(highest.xcore, 15);

    ASSERT_EQ(qvSmlSetDieDpmInterval(c_device, 0, QV_SML_DPM_IP_XCORE, 150), QV_SML_SUCCESS);
    QvSmlDpmInterval interval{};
    // Only success is checked here; the "xcore 150" write is checked in the journal below.
    ASSERT_EQ(qvSmlGetDieDpmInterval(c_device, 0, &interval), QV_SML_SUCCESS);

    // The three values 1, 2, 3 reach the journal as "xcore 1 1 2 3", with an extra leading 1.
    ASSERT_EQ(qvSmlSetDieClockSsMode(c_device, 0, QV_SML_CLOCK_SS_IP_XCORE, QvSmlSpreadSpectrum{{1, 2, 3}}),
              QV_SML_SUCCESS);
    QvSmlClockSsMode ss{};
    ASSERT_EQ(qvSmlGetDieClockSsMode(c_device, 0, &ss), QV_SML_SUCCESS);
    EXPECT_EQ(ss.xcore.notReported, 0);

    const std::string journal = Journal();
    EXPECT_TRUE(Wrote(journal, 0, "apuseageswitch", "xcore_ap_use 0"));
    EXPECT_TRUE(Wrote(journal, 1, "powertest", "0"));
    EXPECT_TRUE(Wrote(journal, 0, "setperflevel", "xcore 3"));
    EXPECT_TRUE(Wrote(journal, 0, "dpmcount", "xcore 16"));
    EXPECT_TRUE(Wrote(journal, 0, "dpminterval", "xcore 150"));
    EXPECT_TRUE(Wrote(journal, 0, "showspreadspectrum", "xcore 1 1 2 3"));
}

}  // namespace
