// The C API frame of the HBM and memory-controller functions: one row per
// function (null pointers 9, unknown device 6, die out of range 7, in the
// function's order; one happy path on the standard host, whose chips are not
// of the R410 series: the controller functions reach the service's 3), and the
// controller counters' room.

#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvsml;

// Builds on the one-die driver fixture. Host files feed the HBM ratio and temperature. The driver
// files set in SetUp feed bandwidth, train status and AC registers, and record the controller
// writes.
class HbmApiTest : public qvtest::QvOneDieDriverApiTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        // Only ratio is checked below, as 0.25 derived from these three served values.
        g.DieFile(qvtest::stdhost::c_oneDie, 0, "showhbmratio", "a: 10\nb: 30\nc: 30\n");
        g.DieFile(qvtest::stdhost::c_oneDie, 0, "showhbmtemp", "hbm0: 45\n");
    }
    void SetUp() override {
        // The base SetUp runs before any driver file is set. Every file below is served for die 0.
        qvtest::QvOneDieDriverApiTest::SetUp();
        // requestBandwidth is read from the first line. The response line is served but never
        // checked.
        driver->SetFile(0, SELVO_SMI_SHOWMCBANDWIDTH, "mc_request_bandwidth: 12\nmc_response_bandwidth: 8\n");
        driver->SetFile(0, SELVO_SMI_SHOWHBMTRAINSTATUS, "train: ok\n");
        driver->SetFile(0, SELVO_SMI_SHOWMCAC, "reg: 1\n");
        // An empty control file; the test compares the requests written to it after all rows have
        // run.
        driver->SetFile(0, SELVO_SMI_MCCTL, "");
    }
};

TEST_F(HbmApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetHbmBandWidth",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlHbmBandwidth out;
             return int(qvSmlGetHbmBandWidth(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlHbmBandwidth out{};
             const int ret = qvSmlGetHbmBandWidth(id, &out);
             // 12 comes straight from the mc_request_bandwidth line served in SetUp.
             EXPECT_EQ(out.requestBandwidth, 12);
             return ret;
         }},
        {.name = "qvSmlGetDieHbmBandWidth",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlHbmBandwidth out;
             return int(qvSmlGetDieHbmBandWidth(id, die, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlGetHbmMonitorRatio",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlHbmMonitorRatio out;
             return int(qvSmlGetHbmMonitorRatio(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlHbmMonitorRatio out{};
             const int ret = qvSmlGetHbmMonitorRatio(id, &out);
             EXPECT_FLOAT_EQ(out.ratio, 0.25f);
             return ret;
         }},
        {.name = "qvSmlGetHbmTrainStatus",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlHbmTrainStatus out;
             return int(qvSmlGetHbmTrainStatus(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlHbmTrainStatus out{};
             const int ret = qvSmlGetHbmTrainStatus(id, &out);
             // The served "train: ok" line comes back without the space after its colon and with a
             // semicolon closing the entry.
             EXPECT_STREQ(out.text, "train:ok;");
             return ret;
         }},
        {.name = "qvSmlGetDieHbmTrainStatus",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlHbmTrainStatus out;
             return int(qvSmlGetDieHbmTrainStatus(id, die, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlDumpHbmAcTiming",
         .call = [](unsigned id, unsigned, bool n) {
             // On the standard host the dump expects QV_SML_NOT_SUPPORTED, in both the
             // whole-device form and the die form.
             static QvSmlHbmAcTimingData out;
             return int(qvSmlDumpHbmAcTiming(id, P(n, out)));
         },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlDumpDieHbmAcTiming",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlHbmAcTimingData out;
             return int(qvSmlDumpDieHbmAcTiming(id, die, P(n, out)));
         },
         .die = true,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetHbmTemp",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlHbmTemp out;
             return int(qvSmlGetHbmTemp(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlHbmTemp out{};
             const int ret = qvSmlGetHbmTemp(id, &out);
             // The temperature text uses the same key:value; form, built from the showhbmtemp file
             // served in Customize.
             EXPECT_STREQ(out.text, "hbm0:45;");
             return ret;
         }},
        {.name = "qvSmlGetMemoryType",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlMemoryType out;
             return int(qvSmlGetMemoryType(id, P(n, out)));
         }},
        {.name = "qvSmlGetHbmCtrlInfo",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlHbmCtrlInfo out;
             // From here through the self-repair trigger, every controller row expects
             // QV_SML_NOT_SUPPORTED on the happy path. Rows whose functions take no pointer set
             // pointers to false.
             return int(qvSmlGetHbmCtrlInfo(id, P(n, out)));
         },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetHbmCtrlEcsLog",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlHbmCtrlEcsLog out;
             return int(qvSmlGetHbmCtrlEcsLog(id, P(n, out)));
         },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetHbmCtrlRwCounter",
         .call = [](unsigned id, unsigned, bool n) {
             // Room for two controller entries. In the null case, both the array and the count go
             // in as nullptr.
             static QvSmlHbmCtrlRwCounterForMc out[2];
             unsigned count = 2;
             return int(qvSmlGetHbmCtrlRwCounter(id, n ? nullptr : out, P(n, count)));
         },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlSetHbmCtrlRwCounter",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlSetHbmCtrlRwCounter(id, 0, 1)); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlClearHbmCtrlRwCounter",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlClearHbmCtrlRwCounter(id)); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetHbmCtrlSeflRepairStatus",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlSelfRepairStatus out;
             return int(qvSmlGetHbmCtrlSeflRepairStatus(id, P(n, out)));
         },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlTriggerHbmCtrlSeflRepair",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlTriggerHbmCtrlSeflRepair(id, 0)); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetMcAcRegisterData",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlMcAcRegisterData out;
             return int(qvSmlGetMcAcRegisterData(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlMcAcRegisterData out{};
             const int ret = qvSmlGetMcAcRegisterData(id, &out);
             // Built from the "reg: 1" line that SetUp serves through the driver's AC register
             // file.
             EXPECT_STREQ(out.text, "reg:1;");
             return ret;
         }},
        {.name = "qvSmlGetDieMcAcRegisterData",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlMcAcRegisterData out;
             return int(qvSmlGetDieMcAcRegisterData(id, die, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlSetBackPressure",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlSetBackPressure(id, true)); },
         .pointers = false},
        {.name = "qvSmlSetDieBackPressure",
         .call = [](unsigned id, unsigned die, bool) { return int(qvSmlSetDieBackPressure(id, die, false)); },
         .pointers = false,
         .die = true},
    };
    // Of all the rows, only the two back-pressure rows write to the controller file on their happy
    // paths.
    qvtest::RunApiFrameRows(rows);
    // The two requests appear in row order: true is written as "1" by the whole-device call, and
    // false as "0" by the die call. Since exactly two are expected, the unknown-device and
    // out-of-range-die cases must write nothing.
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_MCCTL), (std::vector<std::string>{"1", "0"}));
}

}  // namespace
