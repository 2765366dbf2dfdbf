// The C API frame of the voltage-monitor functions: one table row per function
// (null pointers 9, unknown device 6, die out of range 7, in the function's
// order; one happy path), and the caller's room.

#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::P;
using namespace qvsml;

// Gives every driver the same voltage-monitor reading on dies 0 and 1.
class VoltageMonitorApiTest : public qvtest::QvTelemetryApiTest {
protected:
    // Two records per die: vm0 with values 700 and 710, vm1 with the single value 800.
    void SetUp() override {
        QvTelemetryApiTest::SetUp();
        for (const auto& driver : drivers)
            for (unsigned die : {0u, 1u}) driver->SetFile(die, SELVO_SMI_SHOWVMREAD, "vm0: 700 710\nvm1: 800\n");
    }
};

TEST_F(VoltageMonitorApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetVmInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Count and array both 4, which is room for the two records each die holds.
                 unsigned c = 4;
                 QvSmlVmInfo v[4]{};
                 return int(qvSmlGetVmInfo(id, P(n, c), n ? nullptr : v));
             }},
        {.name = "qvSmlGetDieVmInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned c = 4;
                 QvSmlVmInfo v[4]{};
                 return int(qvSmlGetDieVmInfo(id, die, P(n, c), n ? nullptr : v));
             },
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

// k 0 nulls the count and k 1 the records, each on its own.
TEST_F(VoltageMonitorApiTest, CountAndRecordsAreEachTestedBeforeTheDevice) {
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetDieVmInfo", 2,
         [](unsigned id, int k) {
             unsigned c = 2;
             QvSmlVmInfo v[2]{};
             return int(qvSmlGetDieVmInfo(id, 0, k == 0 ? nullptr : &c, k == 1 ? nullptr : v));
         }},
    };
    qvtest::QvRunPointerCases(cases);
}

// With room for one of the two records the call answers INPUT_TOO_SMALL, sets count to 2 and
// leaves records[0].count at 0; the retry with count 2 gets vm0's 710 and vm1's single value.
TEST_F(VoltageMonitorApiTest, ShortRoomGetsTheNeededCount) {
    QvSmlVmInfo records[2]{};
    unsigned count = 1;
    EXPECT_EQ(qvSmlGetVmInfo(qvtest::c_apiTwoDieDevice, &count, records), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(records[0].count, 0);
    ASSERT_EQ(qvSmlGetVmInfo(qvtest::c_apiTwoDieDevice, &count, records), QV_SML_SUCCESS);
    EXPECT_EQ(records[0].values[1], 710);
    EXPECT_EQ(records[1].count, 1);
}

}  // namespace
