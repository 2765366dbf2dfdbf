// The C API frame of the RAS functions: one row per function (null pointers 9,
// unknown device 6, die out of range 7, in the function's order; one happy
// path on the standard host).

#include <memory>
#include <string>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvsml;

// Fixture that gives the two-die and one-die devices fake drivers whose RAS count and status texts
// are the same on die 0 and die 1, so a call gets the same rows whichever die it reads.
class RasApiTest : public qvtest::QvApiFrameTest {
protected:
    void SetUp() override {
        qvtest::QvApiFrameTest::SetUp();
        for (unsigned id : {qvtest::c_apiTwoDieDevice, qvtest::c_apiOneDieDevice}) {
            auto driver = InstallFakeDriver(id);
            for (unsigned die : {0u, 1u}) {
                // A header row, then two data rows, mc and vpud1. The happy checks below expect
                // count 2, and entry 1 to be vpud1.
                driver->SetFile(die, SELVO_SMI_RASSHOWCOUNT, "ip ce ue\nmc 1 2\nvpud1 3 4\n");
                // One PCIE row whose status column is 0x10. qvSmlGetRasStatusData's happy check
                // reads that value back from entry 0.
                driver->SetFile(die, SELVO_SMI_RASSHOWSTATUS, "ip value status\nPCIE 5 0x10\n");
            }
        }
    }
};

// Rows with .die = true get a die argument. The other rows ignore it. Rows without a happyCheck
// give only their frame answers.
TEST_F(RasApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetRasErrorData",
         .call = [](unsigned id, unsigned, bool n) {
             // A static object: this lambda makes one instance and reuses it on every call.
             static QvSmlRasErrorData data;
             return int(qvSmlGetRasErrorData(id, P(n, data)));
         },
         .happyCheck = [](unsigned id) {
             // Zero-initialized, so the checks see only what the call wrote.
             static QvSmlRasErrorData data{};
             const int ret = qvSmlGetRasErrorData(id, &data);
             // Two entries, one for each data row after the header (mc and vpud1).
             EXPECT_EQ(data.count, 2);
             EXPECT_EQ(data.entries[1].ip, QV_SML_RAS_IP_VPUD1);
             return ret;
         }},
        {.name = "qvSmlGetRasErrorData_v2",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlRasErrorData_v2 data;
             return int(qvSmlGetRasErrorData_v2(id, P(n, data)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlRasErrorData_v2 data{};
             const int ret = qvSmlGetRasErrorData_v2(id, &data);
             EXPECT_EQ(data.count, 2);
             return ret;
         }},
        {.name = "qvSmlGetRasStatusData",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlRasStatusData data;
             return int(qvSmlGetRasStatusData(id, P(n, data)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlRasStatusData data{};
             const int ret = qvSmlGetRasStatusData(id, &data);
             // 0x10 is the status column of the single PCIE row set in SetUp.
             EXPECT_EQ(data.entries[0].status, 0x10);
             return ret;
         }},
        {.name = "qvSmlGetDieRasErrorData",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlRasErrorData data;
             return int(qvSmlGetDieRasErrorData(id, die, P(n, data)));
         },
         .die = true},
        {.name = "qvSmlGetDieRasStatusData",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlRasStatusData data;
             return int(qvSmlGetDieRasStatusData(id, die, P(n, data)));
         },
         .die = true},
        {.name = "qvSmlGetRasErrorData_v3",
         .call = [](unsigned id, unsigned, bool n) {
             // The array has room for 2 entries and count says so. When n is true the entries
             // pointer passed is null.
             QvSmlRasErrorData_v3 entries[2]{};
             unsigned count = 2;
             return int(qvSmlGetRasErrorData_v3(id, n ? nullptr : entries, P(n, count)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlRasErrorData_v3 entries[2]{};
             // Room for 1 against 2 rows: the first call answers QV_SML_INPUT_TOO_SMALL and writes
             // the needed count, 2, back into count.
             unsigned count = 1;
             EXPECT_EQ(qvSmlGetRasErrorData_v3(id, entries, &count), QV_SML_INPUT_TOO_SMALL);
             EXPECT_EQ(count, 2u);
             // A retry with count now 2, as left by the call above, which fills both entries.
             const int ret = qvSmlGetRasErrorData_v3(id, entries, &count);
             EXPECT_STREQ(entries[1].name, "vpud1");
             return ret;
         }},
        {.name = "qvSmlGetRasStatus_v3",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlRasStatus_v3 entries[2]{};
             unsigned count = 2;
             return int(qvSmlGetRasStatus_v3(id, n ? nullptr : entries, P(n, count)));
         }},
        {.name = "qvSmlGetDieRasErrorData_v3",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlRasErrorData_v3 entries[2]{};
             unsigned count = 2;
             return int(qvSmlGetDieRasErrorData_v3(id, die, n ? nullptr : entries, P(n, count)));
         },
         .die = true},
        {.name = "qvSmlGetDieRasStatus_v3",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlRasStatus_v3 entries[2]{};
             unsigned count = 2;
             return int(qvSmlGetDieRasStatus_v3(id, die, n ? nullptr : entries, P(n, count)));
         },
         .die = true},
        {.name = "qvSmlInjectRas",
         .call = [](unsigned id, unsigned, bool n) { return int(qvSmlInjectRas(id, n ? nullptr : "mc 1")); },
         .happyId = qvtest::c_apiTwoDieDevice,
         .happyCheck = [this](unsigned id) {
             // The inject text goes to the rasinject file of each die of the two-die device, with
             // a newline appended, as the loop checks.
             const int ret = qvSmlInjectRas(id, "mc 0 ue");
             for (unsigned die : {0u, 1u})
                 EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(qvtest::stdhost::c_twoDie, die) + "rasinject"), "mc 0 ue\n");
             return ret;
         }},
        {.name = "qvSmlInjectDieRas",
         .call = [](unsigned id, unsigned die, bool n) { return int(qvSmlInjectDieRas(id, die, n ? nullptr : "x")); },
         .die = true},
    };
    // Runs every row of the table in the order listed.
    qvtest::RunApiFrameRows(rows);
}

}  // namespace
