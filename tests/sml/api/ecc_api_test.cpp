// The C API frame of the ECC and AER functions: one row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host), and the values the scrub setters
// supply.

#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvsml;

// Builds a fake host and fake driver channels that answer every ECC and AER read, runs each public
// ECC and AER function through the shared frame runner, and checks the scrub texts the setters
// send to the driver. AerFile makes an AER counter text of numbered lines "Err<i> <i>", so line i
// carries the value i: AerFile(18) ends with "Err17 17", which the AER happy check reads back as
// counter 17. Customize lays the AER files under the one-die device, SetUp fills both devices'
// driver channels, and the tests read what the calls recorded through drivers[id].
std::string AerFile(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "Err" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return text;
}

class EccApiTest : public qvtest::QvApiFrameTest {
protected:
    // The three AER files sit in the one-die device's directory: 9 correctable lines and 18 lines
    // each for fatal and nonfatal.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        const std::string dir = g.DeviceDir(qvtest::stdhost::c_oneDie) + "/";
        g.Host().File(dir + "aer_dev_correctable", AerFile(9));
        g.Host().File(dir + "aer_dev_fatal", AerFile(18));
        g.Host().File(dir + "aer_dev_nonfatal", AerFile(18));
    }
    void SetUp() override {
        qvtest::QvApiFrameTest::SetUp();
        // Both devices get the same answers on dies 0 and 1. drivers is indexed by the device
        // number, so both ids must be below 2.
        for (unsigned id : {qvtest::c_apiTwoDieDevice, qvtest::c_apiOneDieDevice}) {
            drivers[id] = InstallFakeDriver(id);
            for (unsigned die : {0u, 1u}) {
                // Every die starts with ECC on (1); the GetEccState happy check turns die 1 off
                // and watches the device answer follow.
                drivers[id]->SetFile(die, SELVO_SMI_HBMECCCTRL, "1\n");
                // Each die reports five named counts, 1 to 5, so the two-die device's fifth total
                // is 5 + 5 = 10.
                drivers[id]->SetFile(die, SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\n");
                // The scrub read answers the request text "2", which matches the 2 the scrub rows
                // pass after the device id.
                drivers[id]->Answer(die, SELVO_SMI_GET_ECC_SCRUB, "2", "a: 1 2 3 4\n");
                // An empty set file gives the scrub setters somewhere to write; the scrub test
                // reads their texts back with Requests.
                drivers[id]->SetFile(die, SELVO_SMI_SET_ECC_SCRUB, "");
            }
        }
    }
    std::shared_ptr<qvtest::QvFakeDriverDataHandler> drivers[2];
};

TEST_F(EccApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetEccState",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned state = 0;
             // P(n, state) gives the out pointer, or null when the runner asks for the
             // null-pointer case.
             return int(qvSmlGetEccState(id, P(n, state)));
         },
         .deviceFirst = true,
         .happyId = qvtest::c_apiTwoDieDevice,
         .happyCheck = [this](unsigned id) {
             // With die 0 still at 1 and die 1 at 0, the device state must come out 0 and must
             // overwrite the 9 placed in state.
             drivers[id]->SetFile(1, SELVO_SMI_HBMECCCTRL, "0\n");
             unsigned state = 9;
             const int ret = qvSmlGetEccState(id, &state);
             EXPECT_EQ(state, 0u);
             return ret;
         }},
        {.name = "qvSmlSetEccState",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlSetEccState(id, 1)); },
         .pointers = false},
        {.name = "qvSmlGetTotalEccErrors",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEccErrorCount counts{};
             return int(qvSmlGetTotalEccErrors(id, P(n, counts)));
         },
         .happyId = qvtest::c_apiTwoDieDevice,
         .happyCheck = [](unsigned id) {
             QvSmlEccErrorCount counts{};
             const int ret = qvSmlGetTotalEccErrors(id, &counts);
             // Index 4 is the fifth count, e: 5 on each of the two dies, summed to 10.
             EXPECT_EQ(counts.count[4], 10u);
             return ret;
         }},
        {.name = "qvSmlGetEccScrub",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEccScrub records[2]{};
             unsigned count = 2;
             return int(qvSmlGetEccScrub(id, 2, n ? nullptr : records, P(n, count)));
         }},
        {.name = "qvSmlDisableEccScrub",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlDisableEccScrub(id)); },
         .pointers = false},
        {.name = "qvSmlEnableEccScrub",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlEnableEccScrub(id, 16, 0, 32)); },
         .pointers = false,
         .happyCheck = [](unsigned id) {
             EXPECT_EQ(qvSmlEnableEccScrub(id, 0, 0, 32), QV_SML_INVALID_INPUT);  // the service's range check
             return int(qvSmlEnableEccScrub(id, 16, 0, 32));
         }},
        {.name = "qvSmlGetAer",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlAer aer{};
             return int(qvSmlGetAer(id, P(n, aer)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlAer aer{};
             const int ret = qvSmlGetAer(id, &aer);
             EXPECT_EQ(aer.nonfatal.counter[17], 17u);
             return ret;
         }},
        {.name = "qvSmlGetDieEccState",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned state = 0;
             return int(qvSmlGetDieEccState(id, die, P(n, state)));
         },
         .die = true},
        {.name = "qvSmlSetDieEccState",
         .call = [](unsigned id, unsigned die, bool) { return int(qvSmlSetDieEccState(id, die, 0)); },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieTotalEccErrors",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlEccErrorCount counts{};
             return int(qvSmlGetDieTotalEccErrors(id, die, P(n, counts)));
         },
         .die = true},
        {.name = "qvSmlGetDieEccScrub",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlEccScrub records[2]{};
             unsigned count = 2;
             return int(qvSmlGetDieEccScrub(id, die, 2, n ? nullptr : records, P(n, count)));
         },
         .die = true},
        {.name = "qvSmlDisableDieEccScrub",
         .call = [](unsigned id, unsigned die, bool) { return int(qvSmlDisableDieEccScrub(id, die)); },
         .pointers = false,
         .die = true},
        {.name = "qvSmlEnableDieEccScrub",
         .call = [](unsigned id, unsigned die, bool) { return int(qvSmlEnableDieEccScrub(id, die, 16, 0, 32)); },
         .pointers = false,
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

TEST_F(EccApiTest, ScrubSettersSupplyTheEnableFlagAndTheOffValues) {
    auto& twoDie = *drivers[qvtest::c_apiTwoDieDevice];
    // Disabling the whole device writes the off values to both dies; the two die calls that follow
    // go to die 1 only.
    ASSERT_EQ(qvSmlDisableEccScrub(qvtest::c_apiTwoDieDevice), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlEnableDieEccScrub(qvtest::c_apiTwoDieDevice, 1, 16, 0, 32), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlDisableDieEccScrub(qvtest::c_apiTwoDieDevice, 1), QV_SML_SUCCESS);
    EXPECT_EQ(twoDie.Requests(0, SELVO_SMI_SET_ECC_SCRUB), std::vector<std::string>{"0xf 0 0xf 0xf"});
    // Die 1 gets off, then the enable in hex with the enable flag 1 in second place (16, 0, 32
    // become "0x10 1 0x0 0x20"), then off again.
    EXPECT_EQ(twoDie.Requests(1, SELVO_SMI_SET_ECC_SCRUB),
              (std::vector<std::string>{"0xf 0 0xf 0xf", "0x10 1 0x0 0x20", "0xf 0 0xf 0xf"}));
}

}  // namespace
