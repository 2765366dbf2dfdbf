// The C API frame of the DIDT and DDC functions: one table row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host answering through a fake driver channel).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::QvFakeDriverDataHandler;
using qvtest::P;
using namespace qvsml;

// The fixture is the shared telemetry fixture unchanged. Each device has a fake driver reachable
// through drivers[id].
class DidtApiTest : public qvtest::QvTelemetryApiTest {};

// Every row follows the frame described in the header. Setters taking plain values use pointers =
// false, and rows that check the die use die = true.
TEST_F(DidtApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetDidtStatus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDidt s{};
                 // Zero-initialised output. Only the status code is compared, never the filled
                 // struct.
                 return int(qvSmlGetDidtStatus(id, P(n, s)));
             }},
        {.name = "qvSmlSetDidtToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Toggle value 1 for the device variant. The die variant below passes 0.
                 return int(qvSmlSetDidtToggle(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDidtLimit",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned l = 0;
                 return int(qvSmlGetDidtLimit(id, P(n, l)));
             }},
        {.name = "qvSmlSetDidtLimit",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The limit is passed by value, so only the device id can make this row fail.
                 return int(qvSmlSetDidtLimit(id, 5));
             },
         .pointers = false},
        {.name = "qvSmlSetDidtCounterToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDidtCounterToggle(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDdcValue",
         .call =
             [](unsigned id, unsigned, bool n) {
                 int v = 0;
                 return int(qvSmlGetDdcValue(id, P(n, v)));
             }},
        {.name = "qvSmlGetDdc",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDdc d{};
                 return int(qvSmlGetDdc(id, P(n, d)));
             }},
        {.name = "qvSmlSetDdc",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Setters taking a const struct still receive it through P. Their input pointer
                 // is tested for null just like an output pointer.
                 const QvSmlDdc d{};
                 return int(qvSmlSetDdc(id, P(n, d)));
             }},
        {.name = "qvSmlGetDidtExitConfig",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDidtExitConfig c{};
                 return int(qvSmlGetDidtExitConfig(id, P(n, c)));
             }},
        {.name = "qvSmlSetDidtExitConfig",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The exit config is passed as a zeroed const input. The happy path depends on
                 // the fake driver accepting all-zero fields.
                 const QvSmlDidtExitConfig c{};
                 return int(qvSmlSetDidtExitConfig(id, P(n, c)));
             }},
        {.name = "qvSmlGetDidtCount",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDidtCount c{};
                 return int(qvSmlGetDidtCount(id, P(n, c)));
             }},
        {.name = "qvSmlSetDidtCount",
         .call =
             [](unsigned id, unsigned, bool n) {
                 const QvSmlDidtCount c{};
                 // Like the other struct setters, a null input pointer must be rejected before
                 // anything is sent.
                 return int(qvSmlSetDidtCount(id, P(n, c)));
             }},
        {.name = "qvSmlGetDieDidtStatus",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDidt s{};
                 return int(qvSmlGetDieDidtStatus(id, die, P(n, s)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // The die variant of the DIDT toggle passes 0.
                 return int(qvSmlSetDieDidtToggle(id, die, 0));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlSetDieDidtCounterToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieDidtCounterToggle(id, die, 1));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieDidtLimit",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned l = 0;
                 return int(qvSmlGetDieDidtLimit(id, die, P(n, l)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtLimit",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieDidtLimit(id, die, 5));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieDdcValue",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 int v = 0;
                 // This row has no die = true, so it gets no out-of-range die case. The test below
                 // shows the index reaches the service instead.
                 return int(qvSmlGetDieDdcValue(id, die, P(n, v)));
             }},
        {.name = "qvSmlGetDieDdc",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDdc d{};
                 return int(qvSmlGetDieDdc(id, die, P(n, d)));
             },
         .die = true},
        {.name = "qvSmlSetDieDdc",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 const QvSmlDdc d{};
                 return int(qvSmlSetDieDdc(id, die, P(n, d)));
             },
         .die = true},
        {.name = "qvSmlGetDieDidtExitConfig",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDidtExitConfig c{};
                 return int(qvSmlGetDieDidtExitConfig(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtExitConfig",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 const QvSmlDidtExitConfig c{};
                 return int(qvSmlSetDieDidtExitConfig(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetDieDidtCount",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDidtCount c{};
                 return int(qvSmlGetDieDidtCount(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtCount",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 const QvSmlDidtCount c{};
                 return int(qvSmlSetDieDidtCount(id, die, P(n, c)));
             },
         .die = true},
    };
    // All rows are run in table order.
    qvtest::RunApiFrameRows(rows);
}

// The functions without a die check hand any index to their service.
TEST_F(DidtApiTest, DieIndexUncheckedReachesTheService) {
    // Emptying the fake driver's files leaves the service with nothing to answer. Any result other
    // than the range code proves the index was not rejected up front.
    drivers[qvtest::c_apiOneDieDevice]->files.clear();
    int value = 77;
    // Die 5 on a one-die device is out of range, yet the result is QV_SML_NOT_SUPPORTED from the
    // service, not the die-range code.
    EXPECT_EQ(qvSmlGetDieDdcValue(qvtest::c_apiOneDieDevice, 5, &value), QV_SML_NOT_SUPPORTED);
    // A failed call leaves the caller's output untouched.
    EXPECT_EQ(value, 77);
}

TEST_F(DidtApiTest, DdcValueIsTheFourthFieldOfTheRecord) {
    auto& driver = *drivers[qvtest::c_apiOneDieDevice];
    // The record has six fields; the fourth, d, is 44. Index 3 of the parsed values should
    // therefore be 44.
    driver.Answer(0, SELVO_SMI_DIDTCTL, "1", "a: 1\nb: 2\nc: 3\nd: 44\ne: 5\nf: 6\n");
    QvSmlDdc ddc{};
    // The full record is fetched first so the single value can be compared against the struct
    // parsed from the same answer.
    ASSERT_EQ(qvSmlGetDdc(qvtest::c_apiOneDieDevice, &ddc), QV_SML_SUCCESS);
    int value = 0;
    ASSERT_EQ(qvSmlGetDdcValue(qvtest::c_apiOneDieDevice, &value), QV_SML_SUCCESS);
    // The single value must equal index 3 of the full record. Both calls read the same six-field
    // answer.
    EXPECT_EQ(value, ddc.values[3]);
    EXPECT_EQ(value, 44);
    // Die 0 is valid on the one-die device and reads the same record, so it yields 44 as well.
    ASSERT_EQ(qvSmlGetDieDdcValue(qvtest::c_apiOneDieDevice, 0, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 44);
    // A one-field record has no fourth field to pick.
    driver.Answer(0, SELVO_SMI_DIDTCTL, "1", "a: 1\n");
    value = 77;
    // A too-short record is reported as QV_SML_SYSFS_ERROR, not as a zero or partial value.
    EXPECT_EQ(qvSmlGetDdcValue(qvtest::c_apiOneDieDevice, &value), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(value, 77);  // untouched when the service fails
}

}  // namespace
