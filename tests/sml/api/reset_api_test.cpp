// The C API frame of the reset functions: one row per function, and the
// record fallback by which a limited device is reset too.

#include <chrono>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/wait_times.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

using namespace std::chrono_literals;
using qvtest::QvApiFrameRow;
namespace stdhost = qvtest::stdhost;

class ResetApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& host) override {
        host.DieFile(stdhost::c_oneDie, 0, "flr", "0\n");
    }
    // The nodes are all there at once: every wait ends at its first count.
    qvsml::QvScopedWaitTimes times{{.resetPoll = 1ms, .resetStall = 20ms}};
};

TEST_F(ResetApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlReset", .call = [](unsigned id, unsigned, bool) { return int(qvSmlReset(id)); }, .pointers = false},
        {.name = "qvSmlForceReset",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlForceReset(id)); },
         .pointers = false,
         .happyId = qvtest::c_apiQvgvmDevice},
        {.name = "qvSmlFunctionLevelReset",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlFunctionLevelReset(id)); },
         .pointers = false},
        {.name = "qvSmlFunctionLevelResetVfFromPf",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlFunctionLevelResetVfFromPf(id)); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
    };
    qvtest::RunApiFrameRows(rows);
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_oneDie, 0) + "forcewarmreset"), "nop\n");
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_oneDie, 0) + "flr"), "1\n");
}

TEST_F(ResetApiTest, LimitedDeviceIsResetFromItsRecord) {
    EXPECT_EQ(qvSmlReset(qvtest::c_apiLimitedDevice), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_limited, 0) + "forcewarmreset"), "nop\n");
    EXPECT_EQ(qvSmlForceReset(qvtest::c_apiOneDieDevice), QV_SML_NOT_SUPPORTED) << "not a virtualization host";
}

}  // namespace
