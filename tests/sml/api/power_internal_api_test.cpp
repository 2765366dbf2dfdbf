// The C API frame of the internal power functions: one table row per function
// (null pointers 9, unknown device 6, die out of range 7, in the function's
// order; one happy path on the standard host answering through a fake driver
// channel), and the arguments the frames hand on.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::P;
using namespace qvsml;

// The standard host with the internal power interfaces of devices 0 and 1.
class PowerInternalApiTest : public qvtest::QvTelemetryApiTest {
protected:
    // Calls the base Customize first so the standard host's files stay, then adds two files per
    // listed die on top of them.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        QvTelemetryApiTest::Customize(g);
        using namespace qvtest::stdhost;
        // Both dies of the two-die board and the only die of the one-die board get the files, so
        // die-indexed and device-level reads all find them.
        for (const auto& [bdf, die] : {std::pair{c_twoDie, 0u}, std::pair{c_twoDie, 1u}, std::pair{c_oneDie, 0u}}) {
            g.DieFile(bdf, die, "readdrm", "drm0: 1\ndrm1: 2\n");
            // Three lines of three numbers each. FramesHandTheirArgumentsOn expects 3, the last
            // number of line a, as the first way's power of the one-die device.
            g.DieFile(bdf, die, "showboardpowerinfo", "a: 1 2 3\nb: 4 5 6\nc: 7 8 9\n");
        }
    }
    // Runs the base SetUp before touching drivers, then gives dies 0 and 1 of every driver the
    // answer files that the happy paths read.
    void SetUp() override {
        QvTelemetryApiTest::SetUp();
        for (const auto& driver : drivers) {
            for (unsigned die : {0u, 1u}) {
                // Every file the happy reads parse is set on both dies of each driver, so rows
                // that pass die 1 find the same text as die 0.
                driver->SetFile(die, SELVO_SMI_CGCGCONTROL, "a: 1\nb: 1\nc: 0\nd: 0\n");
                // Left empty because the MGCG rows only write; FramesHandTheirArgumentsOn checks
                // the requests recorded on this file, not its text.
                driver->SetFile(die, SELVO_SMI_MGCGCONTROL, "");
                driver->SetFile(die, SELVO_SMI_DPMFEATURE, "f: 1\nf: 2\nf: 3\nf: 4\n");
                driver->SetFile(die, SELVO_SMI_DPMUSAGE, "xcore: 1\n");
                driver->SetFile(die, SELVO_SMI_EEPROM_MARGIN_CTRL, "xcore margin on_off: 1\n");
                // The mode: 1 line is what qvSmlGetPersistentMode reports as 1 in
                // FramesHandTheirArgumentsOn.
                driver->SetFile(die, SELVO_SMI_POW_PERSIST_CTRL, "mode: 1\n");
                driver->SetFile(die, SELVO_SMI_CONFIG_TBP_DBG, "");
                // The answer is keyed on the request text 1 0, which is the QvSmlPdOpt{1, 0} that
                // the PD rows and pointer cases pass.
                driver->Answer(die, SELVO_SMI_READPD, "1 0", "5\n");
            }
        }
    }
};

// Happy paths on device 1 (a one-die QVR310): the brand-1 board form refuses
// it, and the RAVS read-back of a plain file reads the request it just wrote.
TEST_F(PowerInternalApiTest, FrameOfEveryFunction) {
    // Rows that set .happy name the code their happy call must give: QV_SML_SYSFS_ERROR for the
    // two RAVS reads and QV_SML_NOT_SUPPORTED for the plain board electric read.
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlSetPmbusUnitVoltage",
         .call =
             [](unsigned id, unsigned, bool) {
                 // 900 is the same core voltage that FramesHandTheirArgumentsOn sees written to
                 // die 1, as core 900, through the die variant.
                 return int(qvSmlSetPmbusUnitVoltage(id, QV_SML_PMBUS_UNIT_CORE, 900));
             },
         .pointers = false},
        {.name = "qvSmlGetPd",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Option {1, 0} matches the request text the driver answers in SetUp.
                 QvSmlPdOpt o{1, 0};
                 unsigned v = 0;
                 return int(qvSmlGetPd(id, P(n, o), P(n, v)));
             }},
        {.name = "qvSmlGetDrm",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDrm d{};
                 // Filled from the readdrm file that Customize adds to each die.
                 return int(qvSmlGetDrm(id, P(n, d)));
             }},
        {.name = "qvSmlGetRavs",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlRavsOpt o{QV_SML_RAVS_IP_XCORE, 0};
                 QvSmlRavs r{};
                 return int(qvSmlGetRavs(id, P(n, o), P(n, r)));
             },
         .happy = QV_SML_SYSFS_ERROR},
        {.name = "qvSmlGetDpmFeature",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Parsed from the four f lines that SetUp gives SELVO_SMI_DPMFEATURE.
                 QvSmlDpmFeature f{};
                 return int(qvSmlGetDpmFeature(id, P(n, f)));
             }},
        {.name = "qvSmlSetDpmFeature",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Setters carry only enum and value arguments, so the flag is ignored and no null
                 // case exists for them.
                 return int(qvSmlSetDpmFeature(id, QV_SML_DPM_FEATURE_PCC, QV_SML_DPM_IP_DLA, QV_SML_DPM_FEATURE_ON));
             },
         .pointers = false},
        {.name = "qvSmlSetPciPowerState",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetPciPowerState(id, QV_SML_PCI_POWER_SWITCH_ON));
             },
         .pointers = false},
        {.name = "qvSmlSetMgcgPowerState",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetMgcgPowerState(id, QV_SML_MGCG_IP_ALL, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetCgcgPowerState",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlCgcgState s{};
                 return int(qvSmlGetCgcgPowerState(id, P(n, s)));
             }},
        {.name = "qvSmlSetCgcgPowerState",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The CGCG setter takes two values after the IP, here 1 then 0, the opposite
                 // order from the die row further down.
                 return int(qvSmlSetCgcgPowerState(id, QV_SML_CGCG_IP_XCORE, 1, 0));
             },
         .pointers = false},
        {.name = "qvSmlGetPmbusElectricInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlPmbusElectricInfo i{};
                 return int(qvSmlGetPmbusElectricInfo(id, P(n, i)));
             }},
        {.name = "qvSmlGetPowerState",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlPowerState s{};
                 return int(qvSmlGetPowerState(id, P(n, s)));
             }},
        {.name = "qvSmlGetBoardElectricInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlBoardElectricInfo i{};
                 return int(qvSmlGetBoardElectricInfo(id, P(n, i)));
             },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetBoardElectricInfo_C",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The _C form of the board read succeeds on the same device that the plain form
                 // refuses; its values are traced in FramesHandTheirArgumentsOn.
                 QvSmlBoardElectricInfo_C i{};
                 return int(qvSmlGetBoardElectricInfo_C(id, P(n, i)));
             }},
        {.name = "qvSmlGetDpmByUsageToggle",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The DPM-by-usage reads parse the single xcore: 1 line that SetUp gives
                 // SELVO_SMI_DPMUSAGE.
                 QvSmlDpmByUsageToggle t{};
                 return int(qvSmlGetDpmByUsageToggle(id, P(n, t)));
             }},
        {.name = "qvSmlSetDpmByUsageToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDpmByUsageToggle(id, QV_SML_DPM_IP_XCORE, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetVoltageMarginInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The margin reads parse the xcore margin on_off: 1 line from SetUp.
                 QvSmlVoltageMarginInfo i{};
                 return int(qvSmlGetVoltageMarginInfo(id, P(n, i)));
             }},
        {.name = "qvSmlSetVoltageMarginStatus",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetVoltageMarginStatus(id, QV_SML_DPM_IP_XCORE, 1));
             },
         .pointers = false},
        {.name = "qvSmlSetVoltageMarginValue",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetVoltageMarginValue(id, QV_SML_DPM_IP_XCORE, 100));
             },
         .pointers = false},
        {.name = "qvSmlGetPersistentMode",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned m = 0;
                 return int(qvSmlGetPersistentMode(id, P(n, m)));
             }},
        {.name = "qvSmlSetPersistentMode",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetPersistentMode(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlSetBoardPowerRange",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetBoardPowerRange(id, QV_SML_BOARD_POWER_LIMIT_TYPE1, 300));
             },
         .pointers = false},
        {.name = "qvSmlGetDiePmbusElectricInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlPmbusElectricInfo i{};
                 return int(qvSmlGetDiePmbusElectricInfo(id, die, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlGetDieDpmByUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmByUsageToggle t{};
                 return int(qvSmlGetDieDpmByUsageToggle(id, die, P(n, t)));
             },
         .die = true},
        {.name = "qvSmlSetDieDpmByUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Die setters keep .die = true together with .pointers = false, so they still get
                 // the die-out-of-range case but no null case.
                 return int(qvSmlSetDieDpmByUsageToggle(id, die, QV_SML_DPM_IP_MC, 0));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieDpmFeature",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmFeature f{};
                 return int(qvSmlGetDieDpmFeature(id, die, P(n, f)));
             },
         .die = true},
        {.name = "qvSmlSetDieDpmFeature",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieDpmFeature(id, die, QV_SML_DPM_FEATURE_TDC, QV_SML_DPM_IP_DLA, QV_SML_DPM_FEATURE_OFF));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlSetDieCgcgPowerState",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieCgcgPowerState(id, die, QV_SML_CGCG_IP_XCORE, 0, 1));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieCgcgPowerState",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlCgcgState s{};
                 return int(qvSmlGetDieCgcgPowerState(id, die, P(n, s)));
             },
         .die = true},
        {.name = "qvSmlSetDiePmbusCoreVoltage",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDiePmbusCoreVoltage(id, die, 900));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDiePowerState",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlPowerState s{};
                 return int(qvSmlGetDiePowerState(id, die, P(n, s)));
             },
         .die = true},
        {.name = "qvSmlSetDieMgcgPowerState",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieMgcgPowerState(id, die, QV_SML_MGCG_IP_ATH, 0));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDiePd",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 // Same option as the device-level PD row, so the same keyed answer serves the die
                 // read.
                 QvSmlPdOpt o{1, 0};
                 unsigned v = 0;
                 return int(qvSmlGetDiePd(id, die, P(n, o), P(n, v)));
             },
         .die = true},
        {.name = "qvSmlGetDieDrm",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDrm d{};
                 return int(qvSmlGetDieDrm(id, die, P(n, d)));
             },
         .die = true},
        {.name = "qvSmlGetDieRavs",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 // A different IP and option from the device-level RAVS row, with the same
                 // expected code.
                 QvSmlRavsOpt o{QV_SML_RAVS_IP_SOC, 1};
                 QvSmlRavs r{};
                 return int(qvSmlGetDieRavs(id, die, P(n, o), P(n, r)));
             },
         .die = true,
         .happy = QV_SML_SYSFS_ERROR},
        {.name = "qvSmlGetDieVoltageMarginInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlVoltageMarginInfo i{};
                 return int(qvSmlGetDieVoltageMarginInfo(id, die, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlSetDieVoltageMarginStatus",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieVoltageMarginStatus(id, die, QV_SML_DPM_IP_HBM, 0));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlSetDieVoltageMarginValue",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieVoltageMarginValue(id, die, QV_SML_DPM_IP_SOC, 150));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDiePersistentMode",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned m = 0;
                 return int(qvSmlGetDiePersistentMode(id, die, P(n, m)));
             },
         .die = true},
        {.name = "qvSmlSetDiePersistentMode",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDiePersistentMode(id, die, 0));
             },
         .pointers = false,
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

// Functions with two pointers test each before the device.
TEST_F(PowerInternalApiTest, EachPointerIsTestedBeforeTheDevice) {
    // Only the PD pair goes through qvtest::QvRunPointerCases; the RAVS pair is checked by hand
    // below.
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetPd", 2,
         [](unsigned id, int k) {
             // Same option as the frame rows, so the non-null call matches the served answer.
             QvSmlPdOpt o{1, 0};
             unsigned v = 0;
             return int(qvSmlGetPd(id, k == 0 ? nullptr : &o, k == 1 ? nullptr : &v));
         }},
        {"qvSmlGetDiePd", 2,
         [](unsigned id, int k) {
             QvSmlPdOpt o{1, 0};
             unsigned v = 0;
             return int(qvSmlGetDiePd(id, 0, k == 0 ? nullptr : &o, k == 1 ? nullptr : &v));
         }},
    };
    qvtest::QvRunPointerCases(cases);
    // Checked by hand with the unknown device. qvSmlGetRavs gets a null reading and
    // qvSmlGetDieRavs a null option, and both give QV_SML_INVALID_INPUT. So the null pointer is
    // answered before the device lookup, and each of the two pointers is covered once.
    QvSmlRavsOpt o{QV_SML_RAVS_IP_SOC, 0};
    QvSmlRavs r{};
    EXPECT_EQ(qvSmlGetRavs(qvtest::c_apiUnknownDevice, &o, nullptr), QV_SML_INVALID_INPUT);
    EXPECT_EQ(qvSmlGetDieRavs(qvtest::c_apiUnknownDevice, 0, nullptr, &r), QV_SML_INVALID_INPUT);
}

TEST_F(PowerInternalApiTest, FramesHandTheirArgumentsOn) {
    // The die variant writes into die 1's smi directory on the two-die board, where the rail name
    // and the 900 appear together as core 900.
    ASSERT_EQ(qvSmlSetDiePmbusCoreVoltage(qvtest::c_apiTwoDieDevice, 1, 900), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(qvtest::stdhost::c_twoDie, 1) + "showpmbusvol"), "core 900\n");
    // Only die 1's driver channel records the MGCG request vpue 0 and die 0's stays empty, so the
    // die argument selects one die rather than the whole board.
    ASSERT_EQ(qvSmlSetDieMgcgPowerState(qvtest::c_apiTwoDieDevice, 1, QV_SML_MGCG_IP_VPUE, 0), QV_SML_SUCCESS);
    EXPECT_EQ(drivers[0]->Requests(1, SELVO_SMI_MGCGCONTROL), std::vector<std::string>{"vpue 0"});
    EXPECT_TRUE(drivers[0]->Requests(0, SELVO_SMI_MGCGCONTROL).empty());
    QvSmlBoardElectricInfo_C info{};
    // The one-die device reads the showboardpowerinfo text added in Customize.
    ASSERT_EQ(qvSmlGetBoardElectricInfo_C(qvtest::c_apiOneDieDevice, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.ways[0].power, 3u);
    EXPECT_EQ(info.ways[1].power, 0u);  // a board of type 0x17 (R350) has one line
    unsigned mode = 0;
    // Read from the mode: 1 line that SetUp serves for every die.
    ASSERT_EQ(qvSmlGetPersistentMode(qvtest::c_apiTwoDieDevice, &mode), QV_SML_SUCCESS);
    EXPECT_EQ(mode, 1u);
}

}  // namespace
