// The ECC and AER service: the ECC state's two-die rule and base-0 numbers,
// the count lines, the scrub selector, records and settings (ranges checked
// before anything is written), the refusals, and the three AER files.

#include "sml/services/ecc.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Driver = qvtest::QvFakeDriverDataHandler;

// Fixture for the ECC and AER cases. The driver fake, the host file tree, c_deviceDir and
// MakeDevice come from the QvTelemetryTest base, and every case calls the one service object
// below.
class EccTest : public qvtest::QvTelemetryTest {
protected:
    QvEcc service;
};

// GetEccState reads each die's control file and reports 1 only when all of them read nonzero. A
// zero from die 0 settles the answer as 0, so die 1's unreadable "garbage" still gives success. A
// die-1 "not support" yields QV_SML_NOT_SUPPORTED and "on" yields QV_SML_SYSFS_ERROR, and both
// leave the output at its 99. Each case also reads die 0 alone through GetDieEccState.
TEST_F(EccTest, StateIsOnOnlyWhenEveryDieIsOn) {
    struct Case {
        const char* die0;
        const char* die1;  // nullptr: a one-die device
        int want;
        // 99 means the call must leave the caller's value untouched.
        unsigned wantState;
        unsigned wantDie0;
    };
    // "010" is octal 8 and "0x1" is hexadecimal 1, both nonzero, so the fourth case counts as on
    // for both dies.
    const Case cases[] = {
        {"1\n", "0\n", 0, 0, 1},
        {"1\n", "1\n", 0, 1, 1},
        {"0\n", "garbage", 0, 0, 0},  // die 0 off ends the reading
        {"0x1\n", "010\n", 0, 1, 1},
        {"1\n", "not support\n", QV_SML_NOT_SUPPORTED, 99, 1},
        {"1\n", "on\n", QV_SML_SYSFS_ERROR, 99, 1},
        {"1\n", nullptr, 0, 1, 1},
        {"0x0\n", nullptr, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.die0) + " / " + (c.die1 ? c.die1 : "-"));
        // Dropping every fake file keeps one case's die-1 text from leaking into a later one-die
        // case.
        driver->files.clear();
        // For a one-die case the second die's directory is also removed from the fake host, not
        // only left out of the device options.
        if (!c.die1) host.Remove(std::string(c_deviceDir) + "/smi1");
        auto device = MakeDevice({.dies = c.die1 ? 2u : 1u});
        driver->SetFile(0, SELVO_SMI_HBMECCCTRL, c.die0);
        if (c.die1) driver->SetFile(1, SELVO_SMI_HBMECCCTRL, c.die1);
        unsigned state = 99;
        EXPECT_EQ(service.GetEccState(*device, &state), c.want);
        EXPECT_EQ(state, c.wantState);
        unsigned die0 = 99;
        // Die 0's text is a number in each case, so reading it alone succeeds even where the
        // two-die reading failed on die 1.
        EXPECT_EQ(service.GetDieEccState(*device, 0, &die0), QV_SML_SUCCESS);
        EXPECT_EQ(die0, c.wantDie0);
    }
}

// The die's text is read as a C integer of base 0. Leading spaces are skipped, "0x" means
// hexadecimal, a leading 0 means octal ("010" gives 8), and anything after the digits is ignored
// ("  7 on" gives 7). Empty text is a sysfs error, and text with "not support" maps to
// QV_SML_NOT_SUPPORTED; both leave the 99 in place.
TEST_F(EccTest, StateTextReadsAsACNumber) {
    struct Case {
        const char* text;
        int want;
        unsigned wantState;
    };
    const Case cases[] = {
        {"1", 0, 1},  {"0x1\n", 0, 1},     {"010\n", 0, 8}, {"  7 on\n", 0, 7},
        {"", QV_SML_SYSFS_ERROR, 99}, {"ecc: not support", QV_SML_NOT_SUPPORTED, 99},
        {"09", 0, 0},  // octal digits end at the 9
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_HBMECCCTRL, c.text);
        unsigned state = 99;
        EXPECT_EQ(service.GetDieEccState(*device, 0, &state), c.want);
        EXPECT_EQ(state, c.wantState);
    }
}

// SetEccState writes the value in decimal to each die's control file. When die 0's write is made
// to fail, die 1 still receives the new value and the call returns the write error; 4000000000
// shows the full unsigned value goes out unchanged. Refused device kinds return
// QV_SML_NOT_SUPPORTED before any request reaches the driver.
TEST_F(EccTest, SettingTheStateWritesEveryDieUnlessRefused) {
    auto device = MakeDevice({.dies = 2});
    // Empty files give both dies a control file to take the writes.
    driver->SetFile(0, SELVO_SMI_HBMECCCTRL, "");
    driver->SetFile(1, SELVO_SMI_HBMECCCTRL, "");
    ASSERT_EQ(service.SetEccState(*device, 1), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_HBMECCCTRL), std::vector<std::string>{"1"});
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_HBMECCCTRL), std::vector<std::string>{"1"});
    // From here on, every write to die 0's control file reports a write error.
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_HBMECCCTRL)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.SetEccState(*device, 4000000000u), QV_SML_SYSFS_WRITE_ERROR);
    // Requests accumulate over the test, so die 1 holds both the first "1" and the second value.
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_HBMECCCTRL), (std::vector<std::string>{"1", "4000000000"}));

    for (const auto& gpu : {qvtest::QvTestGpu{.mode = QV_SML_VIRTUALIZATION_VF}, qvtest::R410Gpu(),
                            qvtest::R410uGpu()}) {
        // Clearing the log makes the emptiness check cover only this device's refusal.
        driver->log.clear();
        auto refused = MakeDevice(gpu);
        EXPECT_EQ(service.SetEccState(*refused, 0), QV_SML_NOT_SUPPORTED);
        EXPECT_TRUE(driver->log.empty());
    }
}

// GetDieTotalEccErrors takes the first five lines, reading the part after each colon as
// hexadecimal ("ff" gives 255, "0x10" gives 16), or the whole line when it has no colon. A sixth
// line is never parsed, so its "x" does no harm. Four lines are a sysfs error, a "Not Supported"
// value maps to QV_SML_NOT_SUPPORTED, and "zz" is a sysfs error.
TEST_F(EccTest, ErrorCountsAreFiveHexadecimalLines) {
    struct Case {
        const char* name;
        const char* text;
        int want;
        std::vector<unsigned> wantCounts;
    };
    const Case cases[] = {
        {"five lines", "ce: 0x1\nue: 2\nde: 0x10\nse: ff\nte: 0\n", 0, {1, 2, 16, 255, 0}},
        {"further lines ignored", "a: 1\nb: 1\nc: 1\nd: 1\ne: 1\nf: x\n", 0, {1, 1, 1, 1, 1}},
        {"four lines", "a: 1\nb: 1\nc: 1\nd: 1\n", QV_SML_SYSFS_ERROR, {}},
        {"Not Supported", "a: 1\nb: Not Supported\nc: 1\nd: 1\ne: 1\n", QV_SML_NOT_SUPPORTED, {}},
        {"not a number", "a: 1\nb: zz\nc: 1\nd: 1\ne: 1\n", QV_SML_SYSFS_ERROR, {}},
        {"no colon: the whole line", "1\n2\n3\n4\n5\n", 0, {1, 2, 3, 4, 5}},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, c.text);
        QvSmlEccErrorCount counts{};
        EXPECT_EQ(service.GetDieTotalEccErrors(*device, 0, &counts), c.want);
        if (c.want == 0) {
            EXPECT_EQ(std::vector<unsigned>(counts.count, counts.count + 5), c.wantCounts);
        }
    }
}

// GetTotalEccErrors adds the dies line by line into the caller's structure, replacing what it
// held. Die 0's "1" plus die 1's hexadecimal "10" gives 17, not 7 + 17. When die 1 fails, the
// structure keeps the sums gathered so far, which are die 0's own counts.
TEST_F(EccTest, TotalsAddTheDiesAndKeepEarlierSumsOnFailure) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\n");
    driver->SetFile(1, SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, "a: 10\nb: 20\nc: 30\nd: 40\ne: 50\n");
    QvSmlEccErrorCount counts{{7, 7, 7, 7, 7}};
    ASSERT_EQ(service.GetTotalEccErrors(*device, &counts), QV_SML_SUCCESS);
    EXPECT_EQ(std::vector<unsigned>(counts.count, counts.count + 5), (std::vector<unsigned>{17, 34, 51, 68, 85}));
    // Two lines make die 1's reading fail the five-line rule.
    driver->SetFile(1, SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, "a: 10\nb: 20\n");
    EXPECT_EQ(service.GetTotalEccErrors(*device, &counts), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(std::vector<unsigned>(counts.count, counts.count + 5), (std::vector<unsigned>{1, 2, 3, 4, 5}));
}

// GetDieEccScrub writes the selector to the die, gathers every number after the colons into one
// list and cuts it into records of four. A trailing remainder is dropped, so nine numbers give two
// records and the 9 is lost. The count goes in as the room and comes back as the records found.
// With too little room the call fills the room, returns QV_SML_INPUT_TOO_SMALL and reports the
// room plus one, even when three records were there.
TEST_F(EccTest, ScrubRecordsAreFoursOfTheCollectedNumbers) {
    struct Case {
        const char* name;
        const char* text;
        unsigned room;
        int want;
        // The count expected back, whatever the result.
        unsigned wantCount;
        std::vector<unsigned> wantValues;  // records in order
    };
    // Within a line, numbers stop at the first word ("1 2 x 3" keeps 1 and 2), and a "not support"
    // line is skipped. An empty value after a colon fails the whole read with the count left at
    // the room. A text with no numbers at all is a success with zero records.
    const Case cases[] = {
        {"nine numbers: two records", "a: 1 2 3\nb: 4 5\nc: 6 7 8 9\n", 4, 0, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"room 1 of two: the room + 1", "a: 1 2 3\nb: 4 5\nc: 6 7 8 9\n", 1, QV_SML_INPUT_TOO_SMALL, 2, {1, 2, 3, 4}},
        {"room 1 of three: still the room + 1", "a: 1 2 3 4 5 6 7 8 9 10 11 12\n", 1, QV_SML_INPUT_TOO_SMALL, 2,
         {1, 2, 3, 4}},
        {"numbers stop at the first word", "a: 1 2 x 3\nb: 4 5 6\n", 4, 0, 1, {1, 2, 4, 5}},
        {"not support skipped", "a: not support\nb: 1 2 3 4\n", 4, 0, 1, {1, 2, 3, 4}},
        {"empty value", "a: 1 2 3 4\nb:\n", 4, QV_SML_SYSFS_ERROR, 4, {}},
        {"no numbers", "a: x\n", 4, 0, 0, {}},
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->log.clear();
        // Die 1's scrub file answers the selector "3" with the case's text, and the selector is
        // checked to be sent exactly once.
        driver->Answer(1, SELVO_SMI_GET_ECC_SCRUB, "3", c.text);
        QvSmlEccScrub records[4] = {};
        unsigned count = c.room;
        EXPECT_EQ(service.GetDieEccScrub(*device, 1, 3, records, &count), c.want);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ(driver->Requests(1, SELVO_SMI_GET_ECC_SCRUB), std::vector<std::string>{"3"});
        std::vector<unsigned> values;
        // Only as many records as the case expects are compared; later entries are left out of the
        // check.
        for (unsigned i = 0; i < c.wantValues.size() / 4; ++i)
            values.insert(values.end(), records[i].value, records[i].value + 4);
        EXPECT_EQ(values, c.wantValues);
    }
}

// The count must be at least 1 and the selector at most 7; either fault returns
// QV_SML_INVALID_INPUT with nothing sent. When the selector write itself fails, the call returns
// that write error and does not read the file, so the fetch count stays at the one from the good
// call.
TEST_F(EccTest, ScrubArgumentsAreCheckedBeforeTheSelectorIsWritten) {
    auto device = MakeDevice();
    driver->Answer(0, SELVO_SMI_GET_ECC_SCRUB, "7", "a: 1 2 3 4\n");
    QvSmlEccScrub record{};
    unsigned count = 0;
    EXPECT_EQ(service.GetEccScrub(*device, 7, &record, &count), QV_SML_INVALID_INPUT);
    count = 1;
    EXPECT_EQ(service.GetEccScrub(*device, 8, &record, &count), QV_SML_INVALID_INPUT);
    EXPECT_TRUE(driver->log.empty());
    EXPECT_EQ(service.GetEccScrub(*device, 7, &record, &count), QV_SML_SUCCESS);
    // The fourth number of "a: 1 2 3 4" lands in the record's last value.
    EXPECT_EQ(record.value[3], 4u);
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_GET_ECC_SCRUB)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.GetEccScrub(*device, 7, &record, &count), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->FetchCount(0, SELVO_SMI_GET_ECC_SCRUB), 1u);
}

// SetEccScrub writes one line to each die: the second value in hexadecimal, then enable in
// decimal, then the third and fourth in hexadecimal, as in "0x10 1 0x0 0x20". Enable must be 0 or
// 1, the second 1 to 0x1ffff, the third 0 to 0x3FFFFFE0 and the fourth 1 to 0x3FFFFFE0. Any value
// outside these ranges, negative ones included, returns QV_SML_INVALID_INPUT before either die is
// written.
TEST_F(EccTest, ScrubSettingsWriteTheSecondValueFirst) {
    struct Case {
        int enable, second, third, fourth;
        int want;
        const char* text;  // nullptr: nothing written
    };
    const Case cases[] = {
        {1, 16, 0, 32, 0, "0x10 1 0x0 0x20"},
        {0, 15, 15, 15, 0, "0xf 0 0xf 0xf"},
        {1, 131071, 0x3FFFFFE0, 0x3FFFFFE0, 0, "0x1ffff 1 0x3fffffe0 0x3fffffe0"},
        {1, 1, 0, 1, 0, "0x1 1 0x0 0x1"},
        {2, 16, 0, 32, QV_SML_INVALID_INPUT, nullptr},
        {-1, 16, 0, 32, QV_SML_INVALID_INPUT, nullptr},
        {1, 0, 0, 32, QV_SML_INVALID_INPUT, nullptr},
        {1, 131072, 0, 32, QV_SML_INVALID_INPUT, nullptr},
        {1, -16, 0, 32, QV_SML_INVALID_INPUT, nullptr},
        {1, 16, 0x3FFFFFE1, 32, QV_SML_INVALID_INPUT, nullptr},
        {1, 16, -1, 32, QV_SML_INVALID_INPUT, nullptr},
        {1, 16, 0, 0, QV_SML_INVALID_INPUT, nullptr},
        {1, 16, 0, 0x3FFFFFE1, QV_SML_INVALID_INPUT, nullptr},
    };
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SET_ECC_SCRUB, "");
    driver->SetFile(1, SELVO_SMI_SET_ECC_SCRUB, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.enable) + " " + std::to_string(c.second) + " " + std::to_string(c.third) +
                     " " + std::to_string(c.fourth));
        driver->log.clear();
        EXPECT_EQ(service.SetEccScrub(*device, c.enable, c.second, c.third, c.fourth), c.want);
        // An empty list stands for the refused cases, where neither die may receive a request.
        const std::vector<std::string> want = c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{};
        EXPECT_EQ(driver->Requests(0, SELVO_SMI_SET_ECC_SCRUB), want);
        EXPECT_EQ(driver->Requests(1, SELVO_SMI_SET_ECC_SCRUB), want);
    }
}

// A virtual function is refused by each ECC and AER call with QV_SML_NOT_SUPPORTED, and neither a
// write nor a read reaches the driver. The files are filled first so that the refusal cannot come
// from missing data.
TEST_F(EccTest, VirtualFunctionsAreRefusedEverywhere) {
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    for (auto op : {SELVO_SMI_HBMECCCTRL, SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, SELVO_SMI_GET_ECC_SCRUB,
                    SELVO_SMI_SET_ECC_SCRUB})
        driver->SetFile(0, op, "a: 1 1 1 1\nb: 1\nc: 1\nd: 1\ne: 1\n");
    // The AER file exists too, so GetAer's refusal comes from the device mode alone.
    host.File(std::string(c_deviceDir) + "/aer_dev_correctable", "RxErr 0\n");
    unsigned state = 0;
    QvSmlEccErrorCount counts{};
    QvSmlEccScrub record{};
    unsigned count = 1;
    QvSmlAer aer{};
    EXPECT_EQ(service.GetEccState(*vf, &state), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetTotalEccErrors(*vf, &counts), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetEccScrub(*vf, 0, &record, &count), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.SetEccScrub(*vf, 1, 16, 0, 32), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetAer(*vf, &aer), QV_SML_NOT_SUPPORTED);
    EXPECT_TRUE(driver->log.empty());
    EXPECT_TRUE(driver->fetches.empty());
}

// ---- AER files of the PCI directory -------------------------------------------

std::string AerFile(const char* prefix, int lines) {
    std::string text;
    // Builds lines of "<prefix><i> <i+1>", so AerFile("F", 2) gives "F0 1\nF1 2\n" and counter i
    // ends up holding i + 1.
    for (int i = 0; i < lines; ++i) text += std::string(prefix) + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    return text;
}

// GetAer reads the correctable, fatal and non-fatal files in that order and stops at the first
// failure, so records read before it are filled and later ones stay zero. The correctable file
// needs nine lines and the other two need eighteen. A shorter file, a missing file or a
// non-numeric counter is a sysfs error, and a "not support" counter maps to QV_SML_NOT_SUPPORTED.
TEST_F(EccTest, AerReadsItsThreeFilesInOrder) {
    struct Case {
        const char* name;
        std::string correctable, fatal, nonfatal;  // "-": file absent
        int want;
        bool wantCorrectable, wantFatal, wantNonfatal;  // records filled
    };
    const Case cases[] = {
        {"all three", AerFile("Ce", 9), AerFile("F", 19), AerFile("N", 18), 0, true, true, true},
        {"short non-fatal file", AerFile("Ce", 9), AerFile("F", 18), AerFile("N", 17), QV_SML_SYSFS_ERROR, true, true,
         false},
        {"short correctable file", AerFile("Ce", 8), AerFile("F", 18), AerFile("N", 18), QV_SML_SYSFS_ERROR, false,
         false, false},
        {"no fatal file", AerFile("Ce", 9), "-", AerFile("N", 18), QV_SML_SYSFS_ERROR, true, false, false},
        {"counter not support", AerFile("Ce", 9), "A not support\n" + AerFile("F", 17), AerFile("N", 18),
         QV_SML_NOT_SUPPORTED, true, false, false},
        {"counter not a number", AerFile("Ce", 9), AerFile("F", 18), "A x\n" + AerFile("N", 17), QV_SML_SYSFS_ERROR,
         true, true, false},
    };
    auto device = MakeDevice();
    const std::string dir = std::string(c_deviceDir) + "/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, text] : {std::pair{"aer_dev_correctable", c.correctable},
                                         std::pair{"aer_dev_fatal", c.fatal}, std::pair{"aer_dev_nonfatal", c.nonfatal}}) {
            // Every case writes or removes all three files, so no file carries over from the case
            // before.
            if (text == "-") host.Remove(dir + name);
            else host.File(dir + name, text);
        }
        QvSmlAer aer{};
        EXPECT_EQ(service.GetAer(*device, &aer), c.want);
        // The ninth correctable line, "Ce8 9", puts 9 in counter 8; a record that is not filled
        // keeps the zero from aer{}.
        EXPECT_EQ(aer.correctable.counter[8], c.wantCorrectable ? 9u : 0u);
        EXPECT_EQ(aer.fatal.counter[17], c.wantFatal ? 18u : 0u);
        EXPECT_EQ(aer.nonfatal.counter[17], c.wantNonfatal ? 18u : 0u);
        if (c.wantCorrectable) {
            // Counter 0 gets the number after the name "Ce0", not anything from the name itself.
            EXPECT_EQ(aer.correctable.counter[0], 1u);
        }
    }
}

}  // namespace
