// The C API frame of the board EEPROM functions: one row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host, whose read window is a plain file that
// reads back the request: the bad pages find no colon (4), the ECC counts take
// the request's numbers), and the exception record's die-first order.

#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvsml;

// Gives die 0 of the one-die driver an EEPROM text, runs every board EEPROM function through the
// frame runner, then checks what the reset wrote and the order in which the die record-event form
// refuses its arguments. ExceptionLine builds the exception line from a first byte text followed
// by 31 bytes of " 00", 32 bytes in all. With "07" as that first byte, the record-event happy
// check reads eventWord0 back as 7. SetUp also writes a serial line of three hex bytes, which the
// info and serial happy checks expect back as "SN1".
std::string ExceptionLine(const char* first) {
    std::string line = std::string("exception part: ") + first;
    for (int i = 0; i < 31; ++i) line += " 00";
    return line + "\n";
}

class EepromApiTest : public qvtest::QvOneDieDriverApiTest {
protected:
    void SetUp() override {
        qvtest::QvOneDieDriverApiTest::SetUp();
        driver->SetFile(0, SELVO_SMI_SHOWE2PROMINFO, "pcba serial number: 53 4e 31\n" + ExceptionLine("07"));
    }
};

TEST_F(EepromApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetEepromInfo",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlEepromInfo out;
             return int(qvSmlGetEepromInfo(id, P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             static QvSmlEepromInfo out{};
             const int ret = qvSmlGetEepromInfo(id, &out);
             // Only the serial line shows in the text, as key, colon, value and a closing
             // semicolon; the exception line is not part of it.
             EXPECT_STREQ(out.text, "pcba serial number:SN1;");
             return ret;
         }},
        {.name = "qvSmlGetDieEepromInfo",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlEepromInfo out;
             return int(qvSmlGetDieEepromInfo(id, die, P(n, out)));
         },
         .die = true},
        {.name = "qvSmlGetBoardSerial",
         .call = [](unsigned id, unsigned, bool n) {
             static char serial[32];
             unsigned length = sizeof serial;
             return int(qvSmlGetBoardSerial(id, n ? nullptr : serial, P(n, length)));
         },
         .happyCheck = [](unsigned id) {
             char serial[32] = {};
             // A room of 3 is one short: "SN1" needs 4 bytes with its terminator. The first call
             // refuses and writes 4 into length, and the second call uses that length.
             unsigned length = 3;
             EXPECT_EQ(qvSmlGetBoardSerial(id, serial, &length), QV_SML_INPUT_TOO_SMALL);
             EXPECT_EQ(length, 4u);
             const int ret = qvSmlGetBoardSerial(id, serial, &length);
             EXPECT_STREQ(serial, "SN1");
             return ret;
         }},
        {.name = "qvSmlResetEeprom",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlResetEeprom(id, 1)); },
         .pointers = false},
        {.name = "qvSmlResetDieEeprom",
         .call = [](unsigned id, unsigned die, bool) { return int(qvSmlResetDieEeprom(id, die, 1)); },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetBadPageAddress",
         .call = [](unsigned id, unsigned, bool n) {
             static unsigned addresses[4];
             unsigned count = 4;
             return int(qvSmlGetBadPageAddress(id, n ? nullptr : addresses, P(n, count)));
         },
         .happy = QV_SML_SYSFS_ERROR},
        {.name = "qvSmlGetDieBadPageAddress",
         .call = [](unsigned id, unsigned die, bool n) {
             static unsigned addresses[4];
             unsigned count = 4;
             // The die form takes the count before the address array, the reverse of the device
             // form's order.
             return int(qvSmlGetDieBadPageAddress(id, die, P(n, count), n ? nullptr : addresses));
         },
         .die = true,
         .happy = QV_SML_SYSFS_ERROR},
        {.name = "qvSmlGetEccInfo",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlEccInfo records[QV_SML_EEPROM_ECC_RECORDS];
             unsigned count1 = 0, count2 = 0;
             return int(qvSmlGetEccInfo(id, P(n, count1), P(n, count2), n ? nullptr : records));
         }},
        {.name = "qvSmlGetDieEccInfo",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlEccInfo records[QV_SML_EEPROM_ECC_RECORDS];
             unsigned count1 = 0, count2 = 0;
             return int(qvSmlGetDieEccInfo(id, die, P(n, count1), P(n, count2), n ? nullptr : records));
         },
         .die = true},
        {.name = "qvSmlGetRecordEventInfo",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlRecordEventInfo out;
             unsigned empty = 0;
             return int(qvSmlGetRecordEventInfo(id, P(n, empty), P(n, out)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlRecordEventInfo out{};
             // Starting at 9 shows that the call really writes the flag, since it must come back
             // as 0.
             unsigned empty = 9;
             const int ret = qvSmlGetRecordEventInfo(id, &empty, &out);
             EXPECT_EQ(empty, 0u);
             // The first byte text of the exception line, "07", becomes eventWord0.
             EXPECT_EQ(out.eventWord0, 7u);
             return ret;
         }},
        // Its die check comes before the pointers: see the test below.
        {.name = "qvSmlGetDieRecordEventInfo",
         .call = [](unsigned id, unsigned die, bool n) {
             static QvSmlRecordEventInfo out;
             unsigned empty = 0;
             return int(qvSmlGetDieRecordEventInfo(id, die, P(n, empty), P(n, out)));
         },
         .deviceFirst = true},
    };
    qvtest::RunApiFrameRows(rows);
    // The happy row's device reset wrote its argument 1 as "1\n" into die 0's e2promreset file on
    // the one-die device.
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(qvtest::stdhost::c_oneDie, 0) + "e2promreset"), "1\n");
}

TEST_F(EepromApiTest, DieRecordEventChecksTheDieBeforeThePointers) {
    // With both pointers null, the unknown device still gives 6 and die 1 of the one-die device
    // gives 7. Only a valid device and die reach the pointer check, which gives 9.
    EXPECT_EQ(qvSmlGetDieRecordEventInfo(qvtest::c_apiUnknownDevice, 1, nullptr, nullptr),
              QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(qvSmlGetDieRecordEventInfo(qvtest::c_apiOneDieDevice, 1, nullptr, nullptr), QV_SML_INVALID_DIE_ID);
    EXPECT_EQ(qvSmlGetDieRecordEventInfo(qvtest::c_apiOneDieDevice, 0, nullptr, nullptr), QV_SML_INVALID_INPUT);
}

}  // namespace
