// The C API frame of the fuse functions: one row per function (null pointers
// 9, unknown device 6, die out of range 7, in the function's order; one happy
// path on the standard host), and the chip serial of a limited device through
// a temporary device.

#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvsml;

// The one-die device's fuse text. The checks below expect its serial as FEDCBA_5_-3_2. The limited
// device's line differs only in its first group, and the serial expected for it differs from this
// one in one character.
constexpr const char* c_serialLine = "chip serial: 11-12-13-14-15-16-05-83-02\n";

// Serves a fuse text on die 0 of both the one-die and the limited device, so the happy rows and
// the limited-device test each read their own device's file.
class FuseApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        g.DieFile(qvtest::stdhost::c_oneDie, 0, "showfuseinfo", c_serialLine);
        g.DieFile(qvtest::stdhost::c_limited, 0, "showfuseinfo", "chip serial: 21-12-13-14-15-16-05-83-02\n");
    }
};

TEST_F(FuseApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetChipSerial",
         .call = [](unsigned id, unsigned, bool n) {
             static char serial[32];
             unsigned length = sizeof serial;
             // When the flag is set, the serial buffer goes in as nullptr. The length pointer is
             // built from the same flag, so one row covers both pointer arguments.
             return int(qvSmlGetChipSerial(id, n ? nullptr : serial, P(n, length)));
         },
         .happyCheck = [](unsigned id) {
             char serial[32] = {};
             unsigned length = sizeof serial;
             // The length goes in as the full buffer size, 32, and comes back as the size the call
             // wrote.
             const int ret = qvSmlGetChipSerial(id, serial, &length);
             EXPECT_STREQ(serial, "FEDCBA_5_-3_2");
             // The serial has 13 characters, so a length of 14 shows that the reported size counts
             // the terminating null.
             EXPECT_EQ(length, 14u);
             return ret;
         }},
        {.name = "qvSmlGetDieChipSerial",
         .call = [](unsigned id, unsigned die, bool n) {
             static char serial[32];
             unsigned length = sizeof serial;
             return int(qvSmlGetDieChipSerial(id, die, n ? nullptr : serial, P(n, length)));
         },
         .die = true},
        {.name = "qvSmlGetFuseInfo",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlFuseInfo out;
             return int(qvSmlGetFuseInfo(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlFuseInfo out{};
             const int ret = qvSmlGetFuseInfo(id, &out);
             // The fuse-info text keeps the key, drops the space after the colon and ends the
             // entry with a semicolon. It carries the same serial that qvSmlGetChipSerial returns.
             EXPECT_STREQ(out.text, "chip serial:FEDCBA_5_-3_2;");
             return ret;
         }},
        {.name = "qvSmlGetDieFuseInfo",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlFuseInfo out;
             return int(qvSmlGetDieFuseInfo(id, die, P(n, out)));
         },
         .die = true},
        // The standard host's "fusedump" is a plain file: it reads back the request.
        {.name = "qvSmlDumpFuse",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlFuseData out;
             return int(qvSmlDumpFuse(id, 3, 0, 3, 7, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlFuseData out{};
             // The check expects exactly one value, 3, read back from the plain fusedump file.
             const int ret = qvSmlDumpFuse(id, 3, 0, 3, 7, &out);
             EXPECT_EQ(out.count, 1u);
             EXPECT_EQ(out.values[0], 3u);
             return ret;
         }},
        {.name = "qvSmlDumpDieFuse",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlFuseData out;
             return int(qvSmlDumpDieFuse(id, die, 0, 0, 0, 7, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlGetCoef",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlAllCoef out;
             return int(qvSmlGetCoef(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlAllCoef out{};
             const int ret = qvSmlGetCoef(id, &out);
             // Customize sets up nothing for coefficients, so the ringoscCount of 6 comes from the
             // standard host itself.
             EXPECT_EQ(out.ringoscCount, 6u);
             return ret;
         }},
        {.name = "qvSmlGetDieCoef",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlAllCoef out;
             return int(qvSmlGetDieCoef(id, die, P(n, out)));
         },
         .die = true},
        // No register file on the standard host.
        {.name = "qvSmlGetXcoreConfigId",
         .call = [](unsigned id, unsigned, bool n) {
             static unsigned out;
             return int(qvSmlGetXcoreConfigId(id, P(n, out)));
         },
         .happy = QV_SML_SYSFS_ERROR},
        {.name = "qvSmlGetDieXcoreConfigId",
         .call = [](unsigned id, unsigned die, bool n) {
             static unsigned out;
             return int(qvSmlGetDieXcoreConfigId(id, die, P(n, out)));
         },
         .die = true,
         .happy = QV_SML_SYSFS_ERROR},
    };
    // Runs every row through the shared frame checks, with each row's happy path on the standard
    // host.
    qvtest::RunApiFrameRows(rows);
}

// The limited device answers both serial functions on die 0 from its own fuse file.
TEST_F(FuseApiTest, ChipSerialOfALimitedDevice) {
    char serial[32] = {};
    unsigned length = sizeof serial;
    ASSERT_EQ(qvSmlGetChipSerial(qvtest::c_apiLimitedDevice, serial, &length), QV_SML_SUCCESS);
    EXPECT_STREQ(serial, "FEDCBQ_5_-3_2");
    // The first call rewrote length to the size it wrote, so length is set back to the full 32
    // bytes before die 0 is read.
    length = sizeof serial;
    ASSERT_EQ(qvSmlGetDieChipSerial(qvtest::c_apiLimitedDevice, 0, serial, &length), QV_SML_SUCCESS);
    // Die 1 is out of range for this device and is refused with QV_SML_INVALID_DIE_ID.
    EXPECT_EQ(qvSmlGetDieChipSerial(qvtest::c_apiLimitedDevice, 1, serial, &length), QV_SML_INVALID_DIE_ID);
    // An unknown device id gives QV_SML_DEVICE_NOT_AVAILABLE even when the die and buffer are
    // valid.
    EXPECT_EQ(qvSmlGetDieChipSerial(qvtest::c_apiUnknownDevice, 0, serial, &length), QV_SML_DEVICE_NOT_AVAILABLE);
}

}  // namespace
