// The C API frame of the harvest information (null pointer 9, unknown device
// 6; one happy path on the standard host).

#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

class HarvestApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        g.DieFile(qvtest::stdhost::c_oneDie, 0, "showharvest", "dpc_mask: 0xf\n");
    }
};

TEST_F(HarvestApiTest, FrameOfTheFunction) {
    qvtest::RunApiFrameRows({
        {.name = "qvSmlGetHarvestInfo",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlHarvestInfo out;
             return int(qvSmlGetHarvestInfo(id, n ? nullptr : &out));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlHarvestInfo out{};
             const int ret = qvSmlGetHarvestInfo(id, &out);
             EXPECT_STREQ(out.text, "dpc_mask:0xf;");
             return ret;
         }},
    });
}

}  // namespace
