/*
 * Checks the exact text that QvDiagOutput writes for field diagnostics, monitor results, basic
 * info, plain lines and switch maps, and how QvTextTable lays out cells. Each test builds a
 * QvDiagResultMap keyed by device id and then by result kind, a device set, and a QvDiagTarget
 * that picks the table's columns. It prints through a Streams pair and compares standard output
 * and standard error separately. The result tables follow one pattern: a Dev column, one column
 * per enabled check, and a power column present in every case shown, then a PASS or FAIL box
 * decided by the cells.
 */
#include "tool/view/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tool/view/text_table.h"

namespace {

using namespace qvdiag;

// out and err are declared before output, so both streams exist when output is constructed from
// them.
struct Streams {
    std::ostringstream out, err;
    QvDiagOutput output{out, err};
};

// One entry per id, each as {id, 1, id}.
std::set<QvDiagDeviceInfo> Devices(std::initializer_list<int> ids) {
    std::set<QvDiagDeviceInfo> devices;
    for (int id : ids) devices.insert({id, 1, id});
    return devices;
}

// The targets of a run that tests something in every check: the memory test
// runs one test of its list (an empty list tests nothing and shows "-").
QvDiagTarget EveryCheckTests() {
    // The default target enables every column (hbm, MC, pcie, stress, qvlk); only the memory test
    // list needs setting.
    QvDiagTarget target;
    target.memory.test_indexes = {0};
    return target;
}

// Both boxes end with an empty line, which the exact comparisons below rely on.
const char* const c_passBox =
    "########################\n"
    "#                      #\n"
    "#  Final Result: PASS  #\n"
    "#                      #\n"
    "########################\n"
    "\n";
const char* const c_failBox =
    "########################\n"
    "#                      #\n"
    "#  Final Result: FAIL  #\n"
    "#                      #\n"
    "########################\n"
    "\n";

// An hbm result fails device 1's hbm cell even at INFO level, and a CRITICAL power result fails
// its power cell; device 0 has no results and passes throughout, and nothing goes to standard
// error.
TEST(QvDiagOutputTest, FieldDiagTableWithEveryTest) {
    Streams s;
    QvDiagResultMap results;
    results[1][QV_DIAG_FW_HBM_DIAG] = {QV_DIAG_FW_LEVEL_INFO, "hbm failed", 0};
    results[1][QV_DIAG_FW_POWER_OVER_LIMIT] = {QV_DIAG_FW_LEVEL_CRITICAL, "over", 1};
    s.output.PrintFieldDiagResult(results, Devices({0, 1}), EveryCheckTests(), {});
    const std::string line = "+------+--------+--------+--------+--------+--------+--------+\n";
    EXPECT_EQ(s.out.str(), line + "| Dev  | hbm    | MC     | pcie   | stress | qvlk   | power  |\n" + line +
                               "| 0    | PASS   | PASS   | PASS   | PASS   | PASS   | PASS   |\n" + line +
                               "| 1    | FAIL   | PASS   | PASS   | PASS   | PASS   | FAIL   |\n" + line + c_failBox);
    EXPECT_EQ(s.err.str(), "");
}

TEST(QvDiagOutputTest, FieldDiagTableShowsOnlyEnabledColumns) {
    struct Case {
        const char* name;
        void (*enable)(QvDiagTarget&);
        const char* title;
        const char* row;
    };
    const Case cases[] = {
        {"pcie only", [](QvDiagTarget& t) { t.pcie.enabled = true; }, "| Dev  | pcie   | power  |\n",
         "| 0    | PASS   | PASS   |\n"},
        {"hbm and mc", [](QvDiagTarget& t) { t.memory.hbm = t.memory.mc = true; },
         "| Dev  | hbm    | MC     | power  |\n", "| 0    | PASS   | PASS   | PASS   |\n"},
        {"stress and qvlk", [](QvDiagTarget& t) { t.stress.enabled = t.qvlk.enabled = true; },
         "| Dev  | stress | qvlk   | power  |\n", "| 0    | PASS   | PASS   | PASS   |\n"},
        {"none", [](QvDiagTarget&) {}, "| Dev  | power  |\n", "| 0    | PASS   |\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvDiagTarget target = EveryCheckTests();
        // Every check is switched off first so each case turns on only its own columns; power
        // stays in every table, even in the "none" case.
        target.memory.hbm = target.memory.mc = target.pcie.enabled = false;
        target.stress.enabled = target.qvlk.enabled = false;
        c.enable(target);
        Streams s;
        s.output.PrintFieldDiagResult({}, Devices({0}), target, {});
        const std::string title = c.title;
        // The column count comes from the title's bars: "| Dev  | pcie   | power  |" has four, so
        // three columns, and the rule is "+------+" followed by two "--------+".
        size_t columns = std::count(title.begin(), title.end(), '|') - 1;
        std::string line = "+------+";
        for (size_t i = 1; i < columns; ++i) line += "--------+";
        line += "\n";
        EXPECT_EQ(s.out.str(), line + title + line + c.row + line + c_passBox);
    }
}

// Only CRITICAL fails the power column: an over-limit warning and a CTF caution still pass, while
// a critical temperature difference fails just as a critical over-limit does.
TEST(QvDiagOutputTest, PowerColumnFailsOnlyOnCritical) {
    struct Case {
        QvDiagFwExceptionType kind;
        int level;
        const char* power;
        const char* box;
    };
    const Case cases[] = {
        {QV_DIAG_FW_POWER_OVER_LIMIT, QV_DIAG_FW_LEVEL_WARNING, "PASS", c_passBox},
        {QV_DIAG_FW_POWER_OVER_LIMIT, QV_DIAG_FW_LEVEL_CRITICAL, "FAIL", c_failBox},
        {QV_DIAG_FW_TEMPERATURE_DIFFERENCE, QV_DIAG_FW_LEVEL_CRITICAL, "FAIL", c_failBox},
        {QV_DIAG_FW_CTF, QV_DIAG_FW_LEVEL_CAUTION, "PASS", c_passBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.level);
        QvDiagTarget target;
        // pcie is left on, so the table has pcie and power columns.
        target.memory.hbm = target.memory.mc = target.stress.enabled = target.qvlk.enabled = false;
        QvDiagResultMap results;
        results[0][c.kind] = {c.level, "m", 0};
        Streams s;
        s.output.PrintFieldDiagResult(results, Devices({0}), target, {});
        const std::string line = "+------+--------+--------+\n";
        EXPECT_EQ(s.out.str(), line + "| Dev  | pcie   | power  |\n" + line + "| 0    | PASS   | " + c.power +
                                   "   |\n" + line + c.box);
    }
}

// Each diagnostic kind maps to exactly one column, which fails at INFO level as well, and the run
// fails with it.
TEST(QvDiagOutputTest, EachDiagKindFailsItsColumnAtAnyLevel) {
    struct Case {
        QvDiagFwExceptionType kind;
        const char* row;
    };
    const Case cases[] = {
        {QV_DIAG_FW_HBM_DIAG, "| 0    | FAIL   | PASS   | PASS   | PASS   | PASS   | PASS   |\n"},
        {QV_DIAG_FW_MEMORY_CONTROLLER_DIAG, "| 0    | PASS   | FAIL   | PASS   | PASS   | PASS   | PASS   |\n"},
        {QV_DIAG_FW_PCIE_DIAG, "| 0    | PASS   | PASS   | FAIL   | PASS   | PASS   | PASS   |\n"},
        {QV_DIAG_FW_GPU_STRESS, "| 0    | PASS   | PASS   | PASS   | FAIL   | PASS   | PASS   |\n"},
        {QV_DIAG_FW_QVLK_DIAG, "| 0    | PASS   | PASS   | PASS   | PASS   | FAIL   | PASS   |\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QvDiagResultMap results;
        results[0][c.kind] = {QV_DIAG_FW_LEVEL_INFO, "x", 0};
        Streams s;
        s.output.PrintFieldDiagResult(results, Devices({0}), EveryCheckTests(), {});
        EXPECT_NE(s.out.str().find(c.row), std::string::npos) << s.out.str();
        EXPECT_NE(s.out.str().find("Final Result: FAIL"), std::string::npos);
    }
}

// An empty memory-test list (the default targets, or a configuration without
// its "memorytest" section) runs the memory test's set-up and no test: the hbm
// cells show "-", never PASS, and the final result is decided by the cells
// that ran. A failure of the set-up still fails the cell.
TEST(QvDiagOutputTest, AMemoryTestThatTestedNothingShowsADash) {
    struct Case {
        const char* name;
        std::vector<int> tests;
        bool hbmOnly;  // --module hbm
        QvDiagResultMap results;
        std::string rows, box;
    };
    // mcFails makes device 1's MC cell fail; setupFails puts an hbm result on device 0 while no
    // memory test is listed, which still fails that cell instead of showing "-".
    QvDiagResultMap mcFails, setupFails;
    mcFails[1][QV_DIAG_FW_MEMORY_CONTROLLER_DIAG] = {QV_DIAG_FW_LEVEL_CRITICAL, "", 0};
    setupFails[0][QV_DIAG_FW_HBM_DIAG] = {QV_DIAG_FW_LEVEL_CRITICAL, "", 0};
    const Case cases[] = {
        {"default targets", {}, false, {},
         "| 0    | -      | PASS   | PASS   | PASS   | PASS   | PASS   |\n"
         "| 1    | -      | PASS   | PASS   | PASS   | PASS   | PASS   |\n", c_passBox},
        {"another cell fails", {}, false, mcFails,
         "| 0    | -      | PASS   | PASS   | PASS   | PASS   | PASS   |\n"
         "| 1    | -      | FAIL   | PASS   | PASS   | PASS   | PASS   |\n", c_failBox},
        {"the set-up fails", {}, false, setupFails,
         "| 0    | FAIL   | PASS   | PASS   | PASS   | PASS   | PASS   |\n"
         "| 1    | -      | PASS   | PASS   | PASS   | PASS   | PASS   |\n", c_failBox},
        {"one test listed", {3}, false, {},
         "| 0    | PASS   | PASS   | PASS   | PASS   | PASS   | PASS   |\n"
         "| 1    | PASS   | PASS   | PASS   | PASS   | PASS   | PASS   |\n", c_passBox},
        {"--module hbm", {}, true, {}, "| 0    | -      | PASS   |\n| 1    | -      | PASS   |\n", c_passBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvDiagTarget target;
        target.memory.test_indexes = c.tests;
        // With --module hbm only the hbm and power columns remain.
        if (c.hbmOnly) target.memory.mc = target.pcie.enabled = target.stress.enabled = target.qvlk.enabled = false;
        Streams s;
        s.output.PrintFieldDiagResult(c.results, Devices({0, 1}), target, {});
        // The rows without their separator lines.
        std::string rows;
        std::istringstream lines(s.out.str());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("| ", 0) == 0 && line.rfind("| Dev", 0) != 0) rows += line + "\n";
        EXPECT_EQ(rows, c.rows) << s.out.str();
        EXPECT_NE(s.out.str().find(c.box), std::string::npos) << s.out.str();
    }
}

// Negative interconnect targets skip their tests (a configuration without its
// "selvolink" section): the cell shows "-" once both are skipped.
TEST(QvDiagOutputTest, AnInterconnectTestThatTestedNothingShowsADash) {
    // The qvlk cell shows "-" only when both bandwidth targets are negative; one non-negative
    // target is enough for PASS.
    struct Case {
        const char* name;
        int uni, bi;
        const char* cell;
    };
    const Case cases[] = {
        {"both skipped", -1, -1, "-      "},
        {"one still runs", -1, 0, "PASS   "},
        {"the other still runs", 0, -1, "PASS   "},
        {"both run", 0, 0, "PASS   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvDiagTarget target;
        // Only qvlk and power remain, so the qvlk cell is followed directly by the power cell.
        target.memory.hbm = target.memory.mc = target.pcie.enabled = target.stress.enabled = false;
        target.qvlk.bw_uni_p2p = c.uni;
        target.qvlk.bw_bi_p2p = c.bi;
        Streams s;
        s.output.PrintFieldDiagResult({}, Devices({0}), target, {});
        EXPECT_NE(s.out.str().find(std::string("| 0    | ") + c.cell + "| PASS   |\n"), std::string::npos) << s.out.str();
        EXPECT_NE(s.out.str().find(c_passBox), std::string::npos) << s.out.str();
    }
}

// Device 7 has a critical hbm result but is not in the set, so the run passes.
TEST(QvDiagOutputTest, ResultsOfDevicesOutsideTheSetAreNotCounted) {
    QvDiagResultMap results;
    results[7][QV_DIAG_FW_HBM_DIAG] = {QV_DIAG_FW_LEVEL_CRITICAL, "x", 0};
    Streams s;
    s.output.PrintFieldDiagResult(results, Devices({0}), QvDiagTarget{}, {});
    EXPECT_NE(s.out.str().find(c_passBox), std::string::npos);
}

// A five-digit id is wider than the four-character Dev cell: the cell grows to "| 12345 |" and
// shifts the rest of its row, while the rules keep their width.
TEST(QvDiagOutputTest, WideDeviceIdShiftsItsRow) {
    QvDiagTarget target;
    target.memory.hbm = target.memory.mc = target.stress.enabled = target.qvlk.enabled = false;
    Streams s;
    s.output.PrintFieldDiagResult({}, Devices({12345}), target, {});
    const std::string line = "+------+--------+--------+\n";
    EXPECT_EQ(s.out.str(), line + "| Dev  | pcie   | power  |\n" + line + "| 12345 | PASS   | PASS   |\n" + line +
                               c_passBox);
}

// The fourth argument carries module errors; one error is enough for the FAIL box with no failing
// cell, and both printers report it on standard error.
TEST(QvDiagOutputTest, ModuleFailureIsShownAndFailsTheRun) {
    Streams s;
    s.output.PrintFieldDiagResult({}, Devices({0}), QvDiagTarget{}, {"boom"});
    EXPECT_NE(s.out.str().find(c_failBox), std::string::npos);
    EXPECT_EQ(s.err.str(), "Error: a diagnostic module stopped on an error: boom\n");

    Streams m;
    m.output.PrintMonitorResult({}, Devices({0}), {"boom"});
    EXPECT_EQ(m.err.str(), "Error: a diagnostic module stopped on an error: boom\n");
}

TEST(QvDiagOutputTest, FinalBoxAndFrames) {
    Streams s;
    s.output.PrintFinalResult("PASS");
    EXPECT_EQ(s.out.str(), c_passBox);
    Streams f;
    // A frame is fill characters between two end characters: width 5 gives "#...#", while widths 1
    // and 0 both give just the two ends.
    f.output.PrintFrame(5, '#', '.');
    f.output.PrintFrame(1, '*', '.');
    f.output.PrintFrame(0, '*', '.');
    EXPECT_EQ(f.out.str(), "#...#\n**\n**\n");
}

// Device 0 has no results and is reported healthy; device 1 gets only its heading on standard
// output, and its messages go to standard error with their level, in an order that differs from
// the order they were added.
TEST(QvDiagOutputTest, MonitorResult) {
    QvDiagResultMap results;
    results[1][QV_DIAG_FW_POWER_BRAKE] = {QV_DIAG_FW_LEVEL_WARNING, "brake seen", 4};
    results[1][QV_DIAG_FW_POWER_API_FAILURE] = {QV_DIAG_FW_LEVEL_CRITICAL, "api failed", 0};
    results[1][QV_DIAG_FW_CTF] = {QV_DIAG_FW_LEVEL_CAUTION, "ctf", 0};
    results[1][QV_DIAG_FW_DIDT] = {QV_DIAG_FW_LEVEL_INFO, "didt", 0};
    Streams s;
    s.output.PrintMonitorResult(results, Devices({0, 1}), {});
    EXPECT_EQ(s.out.str(), "\n------------------ Result ------------------\nDevice 0\nDevice 0 is healthy\nDevice 1\n");
    EXPECT_EQ(s.err.str(), "CRITICAL, api failed\nWARNING, brake seen\nINFO, didt\nCAUTION, ctf\n");
}

// Labels are padded to one width so the colons line up, and driverVersion is printed as the KMD
// version, before the bios version.
TEST(QvDiagOutputTest, BasicInfoBlock) {
    QvSmlDeviceInfo info{};
    std::strcpy(info.name, "Selvo X1");
    QvSmlVersion version{};
    std::strcpy(version.biosVersion, "V1.2");
    std::strcpy(version.driverVersion, "3.4.5");
    std::strcpy(version.zeluVersion, "6.7");
    Streams s;
    s.output.PrintBasicInfo(info, version);
    EXPECT_EQ(s.out.str(),
              "Selvo Diagnostic Tool Version: 2.2.12\n"
              "\n"
              "Product                    : Selvo X1\n"
              "KMD version                : 3.4.5\n"
              "Bios version               : V1.2\n"
              "Zelu version               : 6.7\n"
              "\n");
}

// Text fields that fill their whole array without a NUL are printed up to the
// array's end and no further.
TEST(QvDiagOutputTest, BasicInfoOfUnterminatedFields) {
    // Each field is filled to its full size with no NUL, and the expected text repeats its letter
    // exactly that many times.
    QvSmlDeviceInfo info{};
    std::memset(info.name, 'N', sizeof info.name);
    QvSmlVersion version{};
    std::memset(version.biosVersion, 'B', sizeof version.biosVersion);
    std::memset(version.driverVersion, 'K', sizeof version.driverVersion);
    std::memset(version.zeluVersion, 'Z', sizeof version.zeluVersion);
    Streams s;
    s.output.PrintBasicInfo(info, version);
    EXPECT_EQ(s.out.str(), "Selvo Diagnostic Tool Version: 2.2.12\n\n"
                           "Product                    : " + std::string(sizeof info.name, 'N') + "\n" +
                           "KMD version                : " + std::string(sizeof version.driverVersion, 'K') + "\n" +
                           "Bios version               : " + std::string(sizeof version.biosVersion, 'B') + "\n" +
                           "Zelu version               : " + std::string(sizeof version.zeluVersion, 'Z') +
                           "\n\n");
}

// PrintInfo and a passing atomic result go to standard output; PrintErrorInfo, PermissionDenied
// and a failing atomic result go to standard error, each as one line.
TEST(QvDiagOutputTest, PlainLines) {
    Streams s;
    s.output.PrintInfo("hello");
    s.output.PrintErrorInfo("bad");
    s.output.PermissionDenied();
    // The first argument is the pass flag; the cpu node and the memory node follow.
    s.output.PrintPcieAtomicResult(false, 0, 1);
    s.output.PrintPcieAtomicResult(true, 1, 0);
    EXPECT_EQ(s.out.str(), "hello\nPcie atomic test pass, cpu node: 0, memory node: 1\n");
    EXPECT_EQ(s.err.str(),
              "bad\nError: run with root privilege\nPcie atomic test failed, cpu node: 1, memory node: 0\n");
}

TEST(QvDiagOutputTest, SwitchMap) {
    Streams none;
    // An empty map writes only a warning to standard error.
    none.output.PrintSwitchMap({});
    EXPECT_EQ(none.err.str(), "Warning: no switch found\n");
    EXPECT_EQ(none.out.str(), "");

    Streams five;
    // Five devices under the serial "0123456789abcdef" also bring a warning on standard error,
    // followed by an empty line; device numbers keep the given order, each padded to nine
    // characters.
    five.output.PrintSwitchMap({{"0123456789abcdef", {0, 1, 2, 3, 4}}});
    EXPECT_EQ(five.out.str(), "Switch 01-23-45-67-89-ab-cd-ef:\nDevice0  Device1  Device2  Device3  Device4  \n\n");
    EXPECT_EQ(five.err.str(), "Warning: switch serial number is the same\n\n");

    Streams four;
    four.output.PrintSwitchMap({{"abc", {3, 1, 2, 0}}});
    EXPECT_EQ(four.out.str(), "Switch ab-c:\nDevice3  Device1  Device2  Device0  \n\n");
    EXPECT_EQ(four.err.str(), "");
}

// The serial is cut into pairs joined by '-', with an odd last character standing alone: "abc"
// gives "ab-c", while "" and one- or two-character serials come back unchanged.
TEST(QvDiagOutputTest, ParseSerialNumber) {
    struct Case {
        const char* serial;
        const char* want;
    };
    const Case cases[] = {{"", ""}, {"a", "a"}, {"ab", "ab"}, {"abc", "ab-c"}, {"0123456789abcdef", "01-23-45-67-89-ab-cd-ef"}};
    for (const Case& c : cases) EXPECT_EQ(QvDiagOutput::ParseSerialNumber(c.serial), c.want) << c.serial;
}

TEST(QvTextTableTest, Rendering) {
    // The constructor's characters are the rule fill '=', the side '!' and the corner '*';
    // EndRow(true) prints a rule after the row and EndRow(false) does not, so "bb" runs straight
    // into "xyz".
    QvTextTable table('=', '!', '*');
    table.AddCell("a");
    table.AddCell("long cell");
    table.EndRow(true);
    table.AddCell("bb");
    table.EndRow(false);  // fewer cells: the row ends after its last one
    table.AddCell("xyz");
    table.AddCell("1");
    table.EndRow(true);
    table.AddCell("unfinished");  // never printed
    table.SetColumnWidth(1, 5);   // narrower than "long cell": printed whole anyway
    table.SetColumnWidth(25, 9);  // beyond the fixed columns: ignored
    std::vector<uint32_t> widths;
    table.CalculateColumnWidth(widths);
    // Column 0 gets 5, from "xyz" with one space before and after; column 1 gets the 5 set above
    // rather than the width of its longest cell.
    EXPECT_EQ(widths, (std::vector<uint32_t>{5, 5}));
    std::ostringstream out;
    out << std::left << table;
    EXPECT_EQ(out.str(),
              "*=====*=====*\n"
              "! a   ! long cell !\n"
              "*=====*=====*\n"
              "! bb  !\n"
              "! xyz ! 1   !\n"
              "*=====*=====*\n");
}

TEST(QvTextTableTest, EmptyTableIsOneLine) {
    QvTextTable table;
    std::ostringstream out;
    out << table;
    // An empty table still prints a single "+" line.
    EXPECT_EQ(out.str(), "+\n");
}

// The coverage's first set lists the devices that ran field diagnostics and the second the devices
// monitored, with std::nullopt meaning all of them; a device outside a set shows "-" in that
// part's cells.
TEST(QvDiagOutputTest, DevicesAPartLeftOutShowADash) {
    struct Case {
        const char* name;
        QvDiagCoverage coverage;
        QvDiagResultMap results;
        std::string rows, err, box;
    };
    QvDiagResultMap critical;
    critical[0][QV_DIAG_FW_CTF] = {QV_DIAG_FW_LEVEL_CRITICAL, "critical temperature fault", 1};
    const std::string title = "| Dev  | pcie   | power  |\n";
    const std::string line = "+------+--------+--------+\n";
    // In the last case a critical CTF on device 0 still fails its power cell and the run, although
    // its pcie cell is "-".
    const Case cases[] = {
        {"device 1 not monitored", {std::set<int>{0, 1}, std::set<int>{0}}, {},
         "| 0    | PASS   | PASS   |\n" + line + "| 1    | PASS   | -      |\n", "",
         "#  Final Result: PASS  #\n"},
        {"device 0 without field diagnostics", {std::set<int>{1}, std::nullopt}, {},
         "| 0    | -      | PASS   |\n" + line + "| 1    | PASS   | PASS   |\n", "",
         "#  Final Result: PASS  #\n"},
        {"a failure beside a device left out still fails", {std::set<int>{1}, std::nullopt}, critical,
         "| 0    | -      | FAIL   |\n" + line + "| 1    | PASS   | PASS   |\n", "", "#  Final Result: FAIL  #\n"},
    };
    QvDiagTarget target;
    target.memory.hbm = target.memory.mc = target.qvlk.enabled = target.stress.enabled = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Streams s;
        s.output.PrintFieldDiagResult(c.results, Devices({0, 1}), target, {}, c.coverage);
        const std::string out = s.out.str();
        // Compares everything before the box, which is the whole table.
        EXPECT_EQ(out.substr(0, out.find("#")), line + title + line + c.rows + line);
        EXPECT_NE(out.find(c.box), std::string::npos) << out;
        EXPECT_EQ(s.err.str(), c.err);
    }
}

}  // namespace
