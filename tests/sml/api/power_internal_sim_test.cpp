// The internal power, fan, voltage-monitor and raw bus readings end to end
// against the full simulated host: the real library writing the driver's
// requests and reading the served answers through QV_HOST_ROOT.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

// Path inside the simulated host where its write journal lives; Wrote searches it for one logged
// request.
constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
constexpr unsigned c_device = 0;  // 0000:03:00.0, a two-die QVP190-A

class PowerInternalSimTest : public qvtest::QvSimHostTest {
protected:
    void SetUp() override {
        // A fatal failure in StartHost ends SetUp here, so qvSmlInit never runs without a host.
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    // Builds the journal entry for one write: the device's path, smi/ for die 0 and smi1/ for any
    // other die, the file, a tab, the text, then a backslash and n. For example, die 1,
    // cgcgcontrol and xcore 0 1 give /0000:03:00.0/smi1/cgcgcontrol, a tab, and xcore 0 1 followed
    // by those two characters.
    bool Wrote(unsigned die, const std::string& file, const std::string& text) {
        const std::string entry =
            "/0000:03:00.0/" + std::string(die == 0 ? "smi/" : "smi1/") + file + "\t" + text + "\\n";
        return Host().Read(c_journal).find(entry) != std::string::npos;
    }
    qvtest::QvRegistryReset reset;
};

// Each test starts a host: the settings share one, the readings another.
TEST_F(PowerInternalSimTest, CgcgAndPmbusRailReadAndSet) {
    QvSmlCgcgState state{};
    ASSERT_EQ(qvSmlGetCgcgPowerState(c_device, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state.values[0], 1);
    EXPECT_EQ(state.values[1], 1);
    // The device-level setter writes the same request to both dies, and the die 1 read after it
    // shows the new first value.
    ASSERT_EQ(qvSmlSetCgcgPowerState(c_device, QV_SML_CGCG_IP_XCORE, 0, 1), QV_SML_SUCCESS);
    EXPECT_TRUE(Wrote(0, "cgcgcontrol", "xcore 0 1"));
    EXPECT_TRUE(Wrote(1, "cgcgcontrol", "xcore 0 1"));
    ASSERT_EQ(qvSmlGetDieCgcgPowerState(c_device, 1, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state.values[0], 0);
    EXPECT_EQ(state.values[1], 1);
    // A first value of 2 is refused with QV_SML_INVALID_INPUT.
    EXPECT_EQ(qvSmlSetCgcgPowerState(c_device, QV_SML_CGCG_IP_XCORE, 2, 0), QV_SML_INVALID_INPUT);

    // A PMBus rail read and set.
    QvSmlPmbusElectricInfo info{};
    ASSERT_EQ(qvSmlGetPmbusElectricInfo(c_device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.voltage.soc, 800);
    EXPECT_EQ(info.voltage.core, 750);
    EXPECT_EQ(info.voltage.hbm, 1200);  // "hbm1"
    EXPECT_EQ(info.voltage.pcie, 12000);
    EXPECT_EQ(info.voltage.hbm2, -1);
    // The core current is checked as a range, not as an exact value like the voltages.
    EXPECT_GE(info.current.core, 50);
    EXPECT_LE(info.current.core, 300);
    // The total sums four rails; hbm2, which reads -1, is not part of it.
    EXPECT_EQ(info.totalPower, info.power.soc + info.power.core + info.power.hbm + info.power.pcie);

    ASSERT_EQ(qvSmlSetPmbusUnitVoltage(c_device, QV_SML_PMBUS_UNIT_CORE, 900), QV_SML_SUCCESS);
    EXPECT_TRUE(Wrote(0, "showpmbusvol", "core 900"));
    EXPECT_TRUE(Wrote(1, "showpmbusvol", "core 900"));
    ASSERT_EQ(qvSmlGetDiePmbusElectricInfo(c_device, 1, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.voltage.core, 900);
    // 1051 is refused while 900 passed. The PCIE unit is refused as unsupported for writing even
    // though its voltage reads.
    EXPECT_EQ(qvSmlSetPmbusUnitVoltage(c_device, QV_SML_PMBUS_UNIT_CORE, 1051), QV_SML_INVALID_INPUT);
    EXPECT_EQ(qvSmlSetPmbusUnitVoltage(c_device, QV_SML_PMBUS_UNIT_PCIE, 900), QV_SML_NOT_SUPPORTED);
}

TEST_F(PowerInternalSimTest, VoltageMonitorFanBusAndRequestReadings) {
    QvSmlVmInfo records[3]{};
    unsigned count = 2;
    // Room for 2 of the 3 records gives QV_SML_INPUT_TOO_SMALL and sets count to the 3 needed,
    // which the die call then reuses as its room.
    EXPECT_EQ(qvSmlGetVmInfo(c_device, &count, records), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(qvSmlGetDieVmInfo(c_device, 1, &count, records), QV_SML_SUCCESS);
    EXPECT_EQ(records[0].count, 4);
    EXPECT_GE(records[0].values[0], 740);
    EXPECT_LE(records[0].values[0], 760);
    EXPECT_EQ(records[1].values[2], 879);
    EXPECT_EQ(records[2].count, 2);
    EXPECT_EQ(records[2].values[2], -1);

    unsigned rpm = 0, pwm = 0;
    ASSERT_EQ(qvSmlGetFanSpeedInfo(c_device, &rpm, &pwm), QV_SML_SUCCESS);
    EXPECT_GE(rpm, 2800u);
    EXPECT_LE(rpm, 3200u);
    EXPECT_EQ(pwm, 60u);

    // SMBus and PMBus round trips.
    QvSmlIicInfo info{"0x58", "0x8b", 2, 0, ""};
    ASSERT_EQ(qvSmlReadSmbus(c_device, &info), QV_SML_SUCCESS);
    EXPECT_STREQ(info.data, "0x1a2b");
    EXPECT_TRUE(Wrote(0, "readsmbus", "0x58 0x8b 2"));

    QvSmlIicInfo longer{"0x58", "0x9a", 12, 0, ""};
    ASSERT_EQ(qvSmlReadDieSmbus(c_device, 1, &longer), QV_SML_SUCCESS);
    EXPECT_STREQ(longer.data, "0x012345");  // eight characters of the answer's word

    QvSmlIicInfo pmbus{"0x40", "0x21", 1, 0, ""};
    ASSERT_EQ(qvSmlReadPmbus(c_device, &pmbus), QV_SML_SUCCESS);
    EXPECT_STREQ(pmbus.data, "0x4c");

    QvSmlIicInfo write{"0x58", "0x01", 1, 10, "0xff"};
    ASSERT_EQ(qvSmlWritePmbus(c_device, &write), QV_SML_SUCCESS);
    // The fourth field, 10, is journaled in hex as 0xa, between the length and the data.
    EXPECT_TRUE(Wrote(0, "writepmbus", "0x58 0x01 1 0xa 0xff"));
    QvSmlIicInfo bad{"0x58", "0x01 9", 1, 0, ""};
    // A register with a space in it is refused, and nothing reaches the writesmbus journal.
    EXPECT_EQ(qvSmlWriteSmbus(c_device, &bad), QV_SML_INVALID_INPUT);
    EXPECT_FALSE(Wrote(0, "writesmbus", "0x58 0x01 9 1 "));

    // Readings that answer a written request.
    QvSmlPdOpt pd{2, 1};
    unsigned value = 0;
    ASSERT_EQ(qvSmlGetPd(c_device, &pd, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 7u);
    QvSmlRavsOpt ravs{QV_SML_RAVS_IP_XCORE, 3};
    QvSmlRavs reading{};
    ASSERT_EQ(qvSmlGetRavs(c_device, &ravs, &reading), QV_SML_SUCCESS);
    EXPECT_EQ(reading.values[0], 750);
    EXPECT_EQ(reading.values[1], 20);
    // The RAVS option is written as xcore 3 before the reading is taken.
    EXPECT_TRUE(Wrote(0, "showvc", "xcore 3"));
    unsigned mode = 0;
    ASSERT_EQ(qvSmlGetPersistentMode(c_device, &mode), QV_SML_SUCCESS);
    EXPECT_EQ(mode, 1u);
    QvSmlPptableData table{};
    ASSERT_EQ(qvSmlDumpPptable(c_device, &table), QV_SML_SUCCESS);
    EXPECT_STREQ(table.data, "table version:3;power limit:450;xcore max clock:1800;soc max clock:1200;");
}

}  // namespace
