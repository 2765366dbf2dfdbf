// The C API frame of the firmware log functions: one row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host).

#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvsml;

// Serves the logmodule text through the host and the loglevel text through the driver. The test
// checks the driver's loglevel requests at the end.
class LogApiTest : public qvtest::QvOneDieDriverApiTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        g.DieFile(qvtest::stdhost::c_oneDie, 0, "logmodule", "smp0: 0x1\n");
    }
    void SetUp() override {
        qvtest::QvOneDieDriverApiTest::SetUp();
        // The v2 check below shows all three lines lower-cased, each written as key:level followed
        // by a semicolon.
        driver->SetFile(0, SELVO_SMI_LOGLEVEL, "SMP0: INFO\nCCX0: WARN\nXCORE: NONE\n");
    }
};

TEST_F(LogApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetFwLoglevel",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlFwLoglevel out;
             return int(qvSmlGetFwLoglevel(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlFwLoglevel out{};
             const int ret = qvSmlGetFwLoglevel(id, &out);
             // One SMP line is served, so smpCount is 1, and CCX0's WARN lands in ccxLoglevel[0].
             EXPECT_EQ(out.smpCount, 1u);
             EXPECT_EQ(out.ccxLoglevel[0], QV_SML_LOGLEVEL_WARN);
             return ret;
         }},
        {.name = "qvSmlGetDieFwLoglevel",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlFwLoglevel out;
             return int(qvSmlGetDieFwLoglevel(id, die, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlGetFwLoglevel_v2",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlFwLoglevel_v2 out;
             return int(qvSmlGetFwLoglevel_v2(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlFwLoglevel_v2 out{};
             const int ret = qvSmlGetFwLoglevel_v2(id, &out);
             EXPECT_STREQ(out.text, "smp0:info;ccx0:warn;xcore:none;");
             return ret;
         }},
        {.name = "qvSmlGetDieFwLoglevel_v2",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlFwLoglevel_v2 out;
             return int(qvSmlGetDieFwLoglevel_v2(id, die, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlSetFwLoglevel",
         .call = [](unsigned id, unsigned, bool) {
             // The happy path writes "xcore DEBUG" and a newline to the driver's loglevel file,
             // the first of the two requests checked at the end.
             return int(qvSmlSetFwLoglevel(id, QV_SML_FW_IP_XCORE, QV_SML_LOGLEVEL_DEBUG));
         },
         .pointers = false},
        {.name = "qvSmlSetDieFwLoglevel",
         .call = [](unsigned id, unsigned die, bool) {
             // The happy path writes "smp0 ERROR" and a newline, the second and last loglevel
             // request.
             return int(qvSmlSetDieFwLoglevel(id, die, QV_SML_FW_IP_SMP0, QV_SML_LOGLEVEL_ERROR));
         },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetFwIpLoglevel",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlLoglevel out;
             // deviceFirst marks that this function is expected to look the device up before it
             // tests its pointer.
             return int(qvSmlGetFwIpLoglevel(id, QV_SML_FW_IP_CCX0, P(n, out)));
         },
         .deviceFirst = true,
         .happyCheck = [](unsigned id) {
             // out starts at NONE, so reading WARN shows the call really wrote the value.
             QvSmlLoglevel out = QV_SML_LOGLEVEL_NONE;
             const int ret = qvSmlGetFwIpLoglevel(id, QV_SML_FW_IP_CCX0, &out);
             EXPECT_EQ(out, QV_SML_LOGLEVEL_WARN);
             return ret;
         }},
        {.name = "qvSmlGetDieFwIpLoglevel",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlLoglevel out;
             return int(qvSmlGetDieFwIpLoglevel(id, die, QV_SML_FW_IP_SMP0, P(n, out)));
         },
         .die = true,
         .deviceFirst = true},
        {.name = "qvSmlGetLogModuleState",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlLogModuleState out;
             return int(qvSmlGetLogModuleState(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlLogModuleState out{};
             const int ret = qvSmlGetLogModuleState(id, &out);
             EXPECT_STREQ(out.text, "smp0:0x1;");
             return ret;
         }},
        {.name = "qvSmlGetDieLogModuleState",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlLogModuleState out;
             return int(qvSmlGetDieLogModuleState(id, die, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlSetLogModuleState",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlSetLogModuleState(id, QV_SML_LOG_MODULE_CCX1, 16)); },
         .pointers = false},
        {.name = "qvSmlSetDieLogModuleState",
         .call = [](unsigned id, unsigned die, bool) {
             // The final check expects exactly two loglevel requests, so neither log-module setter
             // may write to the loglevel file.
             return int(qvSmlSetDieLogModuleState(id, die, QV_SML_LOG_MODULE_SMP1, 1));
         },
         .pointers = false,
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
    // Each request gives the IP name in lower case and the level in upper case, ends with a
    // newline, and follows row order.
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_LOGLEVEL), (std::vector<std::string>{"xcore DEBUG\n", "smp0 ERROR\n"}));
}

}  // namespace
