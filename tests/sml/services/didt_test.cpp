// The DIDT service: the command written for each operation, the answers read
// back, the DDC companion of the DIDT switch and the every-die setters.

#include "sml/services/didt.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Driver = qvtest::QvFakeDriverDataHandler;
using Texts = std::vector<std::string>;

// Six key-value lines whose values run 0, 10, 20, 30, 40, 50. As a status answer they fill fields
// 0 to 5 in line order, and the toggle tests resend fields 1 to 4 (10 20 30 40) from it.
constexpr const char* c_sixLines = "a: 0\nb: 10\nc: 20\nd: 30\ne: 40\nf: 50\n";

class DidtTest : public qvtest::QvTelemetryTest {
protected:
    // Returns the command texts written to the die's DIDT control file, in write order. The fake
    // driver's log is shared, so tests that call this more than once clear `driver->log` between
    // checks.
    Texts Requests(unsigned die = 0) const { return driver->Requests(die, SELVO_SMI_DIDTCTL); }
    QvDidt service;
};

// Each getter writes its one-digit command (status 3, DDC 1, exit config 5, count 7) and then
// parses the answer queued for that command. Field i comes from line i whatever its key says, so
// "ddc:" still fills field 0 and "-6" shows signed parsing.
TEST_F(DidtTest, ReadsWriteTheirCommandAndTakeOneLinePerField) {
    auto device = MakeDevice();
    driver->Answer(0, SELVO_SMI_DIDTCTL, "3", c_sixLines);
    driver->Answer(0, SELVO_SMI_DIDTCTL, "1", "ddc: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: -6\n");
    // The exit config takes five lines and the count takes four, so each answer has exactly as
    // many lines as its record has fields.
    driver->Answer(0, SELVO_SMI_DIDTCTL, "5", "1\n2\n3\n4\n5\n");
    driver->Answer(0, SELVO_SMI_DIDTCTL, "7", "a: 7\nb: 8\nc: 9\nd: 10\n");
    QvSmlDidt status{};
    ASSERT_EQ(service.GetDidtStatus(*device, &status), QV_SML_SUCCESS);
    EXPECT_EQ(status.values[1], 10);
    EXPECT_EQ(status.values[5], 50);
    QvSmlDdc ddc{};
    ASSERT_EQ(service.GetDdcValue(*device, &ddc), QV_SML_SUCCESS);
    EXPECT_EQ(ddc.values[0], 1);
    EXPECT_EQ(ddc.values[5], -6);
    QvSmlDidtExitConfig exit{};
    ASSERT_EQ(service.GetDidtExitConfig(*device, &exit), QV_SML_SUCCESS);
    EXPECT_EQ(exit.values[4], 5);  // a line without a colon is its value
    QvSmlDidtCount count{};
    ASSERT_EQ(service.GetDidtCount(*device, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count.values[3], 10);
    EXPECT_EQ(Requests(), (Texts{"3", "1", "5", "7"}));
}

// Parsing stops at the first short or unparsable line with QV_SML_SYSFS_ERROR. Fields stored
// before that line keep their new values, and later fields keep whatever the caller had.
TEST_F(DidtTest, ShortOrMalformedAnswersKeepTheFieldsReadBeforeThem) {
    struct Case {
        const char* answer;
        int wantCode;
        int wantFifth;  // -1: the failing field itself, not checked
        int wantSixth;
    };
    const Case cases[] = {
        {"a: 0\nb: 10\nc: 20\nd: 30\ne: 40\n", QV_SML_SYSFS_ERROR, 40, 99},  // five lines
        {"a: 0\nb: 10\nc: 20\nd: 30\ne: x\nf: 50\n", QV_SML_SYSFS_ERROR, -1, 99},
        {"a: 0\nb: 10\nc: 20\nd: 30\ne: not support\nf: 50\n", QV_SML_SYSFS_ERROR, -1, 99},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        driver->Answer(0, SELVO_SMI_DIDTCTL, "3", c.answer);
        // 99 marks every field as untouched, so a field still holding 99 afterwards was never
        // written by the parser.
        QvSmlDidt status{{99, 99, 99, 99, 99, 99}};
        EXPECT_EQ(service.GetDieDidtStatus(*device, 0, &status), c.wantCode);
        EXPECT_EQ(status.values[3], 30);
        if (c.wantFifth >= 0) {
            EXPECT_EQ(status.values[4], c.wantFifth);
        }
        EXPECT_EQ(status.values[5], c.wantSixth);
    }
}

// The limit command is 9. Both "limit: 300" and a bare "250" parse. "not support" maps to
// QV_SML_NOT_SUPPORTED and any other non-number maps to QV_SML_SYSFS_ERROR; on either failure the
// caller's 7 is left alone.
TEST_F(DidtTest, LimitIsTheNumberAfterTheColon) {
    struct Case {
        const char* answer;
        int wantCode;
        unsigned want;
    };
    const Case cases[] = {
        {"limit: 300\n", QV_SML_SUCCESS, 300},
        {"250", QV_SML_SUCCESS, 250},
        {"limit: not support\n", QV_SML_NOT_SUPPORTED, 7},
        {"limit: x\n", QV_SML_SYSFS_ERROR, 7},
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        driver->Answer(1, SELVO_SMI_DIDTCTL, "9", c.answer);
        unsigned limit = 7;
        EXPECT_EQ(service.GetDieDidtLimit(*device, 1, &limit), c.wantCode);
        EXPECT_EQ(limit, c.want);
    }
    // All four cases wrote "9", including the failing ones, because the command goes out before
    // the answer is parsed.
    EXPECT_EQ(Requests(1), (Texts{"9", "9", "9", "9"}));
}

// When the command write fails, the getter returns the write error and never fetches the answer,
// so a queued answer stays unread.
TEST_F(DidtTest, ARefusedCommandIsNotReadBack) {
    auto device = MakeDevice();
    driver->Answer(0, SELVO_SMI_DIDTCTL, "9", "limit: 1\n");
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_DIDTCTL)] = QV_SML_SYSFS_WRITE_ERROR;
    unsigned limit = 7;
    EXPECT_EQ(service.GetDidtLimit(*device, &limit), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->FetchCount(0, SELVO_SMI_DIDTCTL), 0u);
    QvSmlDidt status{};
    // The device-wide status read on a two-die device reports the same die-0 write failure.
    EXPECT_EQ(service.GetDidtStatus(*MakeDevice({.dies = 2}), &status), QV_SML_SYSFS_WRITE_ERROR);
}

TEST_F(DidtTest, PlainWritesSendTheirCommandLine) {
    auto device = MakeDevice();
    // An empty file lets writes succeed. Setters only write and never read an answer back.
    driver->SetFile(0, SELVO_SMI_DIDTCTL, "");
    const QvSmlDdc ddc{{1, 2, 3, 4, 5, 6}};
    const QvSmlDidtExitConfig exit{{1, -2, 3, 4, 5}};
    const QvSmlDidtCount count{{9, 8, 7, 6}};
    EXPECT_EQ(service.SetDieDdcValue(*device, 0, &ddc), QV_SML_SUCCESS);
    EXPECT_EQ(service.SetDieDidtExitConfig(*device, 0, &exit), QV_SML_SUCCESS);
    EXPECT_EQ(service.SetDieDidtCount(*device, 0, &count), QV_SML_SUCCESS);
    EXPECT_EQ(service.SetDieDidtLimit(*device, 0, 4000000000u), QV_SML_SUCCESS);
    EXPECT_EQ(service.SetDieDidtCounter(*device, 0, 1), QV_SML_SUCCESS);
    EXPECT_EQ(service.SetDieDidtCounter(*device, 0, 0), QV_SML_SUCCESS);
    // DDC is command 0 followed by fields 0, 1, 2 and 4 only (1 2 3 5), so fields 3 and 5 are
    // never sent. Exit config is 4 followed by all five fields, and count is 6 followed by four
    // fields. The counter switch also uses command 6, as "6 <on> 0 0". The limit prints the full
    // unsigned value with no sign wrap.
    EXPECT_EQ(Requests(), (Texts{"0 1 2 3 5", "4 1 -2 3 4 5", "6 9 8 7 6", "8 4000000000", "6 1 0 0", "6 0 0 0"}));
}

// Switching on reads DDC (1) and writes "0 1 8 7 5": DDC fields 1, 2 and 4 with the switch value
// first. It then reads status (3) and writes "2 1 10 20 30 40": command 2, the switch value, then
// status fields 1 to 4.
TEST_F(DidtTest, SwitchingDidtOnSwitchesDdcOnFirst) {
    auto device = MakeDevice();
    driver->Answer(0, SELVO_SMI_DIDTCTL, "1", "a: 9\nb: 8\nc: 7\nd: 6\ne: 5\nf: 4\n");
    driver->Answer(0, SELVO_SMI_DIDTCTL, "3", c_sixLines);
    ASSERT_EQ(service.SetDieDidtToggle(*device, 0, 1), QV_SML_SUCCESS);
    EXPECT_EQ(Requests(), (Texts{"1", "0 1 8 7 5", "3", "2 1 10 20 30 40"}));
}

// Switching off reverses the order. The DIDT write with value 0 comes first and the DDC write with
// value 0 comes last.
TEST_F(DidtTest, SwitchingDidtOffSwitchesDdcOffAfterwards) {
    auto device = MakeDevice();
    driver->Answer(0, SELVO_SMI_DIDTCTL, "1", "a: 9\nb: 8\nc: 7\nd: 6\ne: 5\nf: 4\n");
    driver->Answer(0, SELVO_SMI_DIDTCTL, "3", c_sixLines);
    ASSERT_EQ(service.SetDieDidtToggle(*device, 0, 0), QV_SML_SUCCESS);
    EXPECT_EQ(Requests(), (Texts{"3", "2 0 10 20 30 40", "1", "0 0 8 7 5"}));

    driver->log.clear();
    // Refusing the DIDT write makes the toggle stop before it reads or writes DDC.
    driver->refusedRequests = {"2 0 10 20 30 40"};
    EXPECT_EQ(service.SetDieDidtToggle(*device, 0, 0), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(Requests(), (Texts{"3", "2 0 10 20 30 40"}));  // DDC stays as it was

    driver->log.clear();
    driver->refusedRequests.clear();
    // Any value other than 0 or 1 is written to DIDT alone, and the DDC sequence is skipped.
    EXPECT_EQ(service.SetDieDidtToggle(*device, 0, 2), QV_SML_SUCCESS);  // neither 0 nor 1: DDC alone
    EXPECT_EQ(Requests(), (Texts{"3", "2 2 10 20 30 40"}));
}

// The device-wide setters keep going after die 0 fails, so die 1 still gets its request, and the
// call returns the failure.
TEST_F(DidtTest, DeviceSettersTryEveryDieAndKeepTheLastFailure) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_DIDTCTL, "");
    driver->SetFile(1, SELVO_SMI_DIDTCTL, "");
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_DIDTCTL)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.SetDidtLimit(*device, 5), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(Requests(1), (Texts{"8 5"}));
    EXPECT_EQ(service.SetDidtCounter(*device, 1), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(Requests(1), (Texts{"8 5", "6 1 0 0"}));
    driver->setResults.clear();
    const QvSmlDdc ddc{{1, 2, 3, 4, 5, 6}};
    // With no failures queued, the device-wide DDC setter sends the same command line to every
    // die.
    EXPECT_EQ(service.SetDdcValue(*device, &ddc), QV_SML_SUCCESS);
    EXPECT_EQ(Requests(0).back(), "0 1 2 3 5");
    EXPECT_EQ(Requests(1).back(), "0 1 2 3 5");
}

}  // namespace
