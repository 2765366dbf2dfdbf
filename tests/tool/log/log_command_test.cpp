// The "log" sub-command, run as qv-kestrin log ... against fake hosts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"
#include "tests/tool/open_watch.h"
#include "tests/tool/run_tool.h"
#include "tool/log/log_parser.h"

namespace {

using namespace qvdiag;
using qvtest::QvFakeHost;
using qvtest::QvTempDir;
using qvtest::RunTool;

// Ten lines, of which eight count: the unrelated line has no code, and the bare alert at the end,
// with nothing after its code, is left out too. The line with "(3:00.0)" shows that an EID line
// takes its device from the parentheses as written, not from its B300 word.
const char* const c_kernLog =
    "Dec 13 10:00:01 host kernel: [1.0] QVCD.B300.PCIE.ALERT link down\n"
    "Dec 13 10:00:02 host kernel: [2.0] QVCD.B300.PCIE.ALERT link down again\n"
    "Dec 13 10:00:03 host kernel: SELVO.B1B00.D1.V3.THERMAL.ERROR too hot\n"
    "Dec 13 10:00:04 host kernel: GPU.B300.x EID (0000:03:00.0): HbmErr, row 5\n"
    "Dec 13 10:00:05 host kernel: an unrelated line\n"
    "Dec 13 10:00:06 host kernel: QVCD.B300.PCIE.ERROR x EID (0000:03:00.0): PcieErr, bad\n"
    "Dec 13 10:00:07 host kernel: QVCD.B300.y EID (0000:03:00.0): HbmErr, row 6\n"
    "Dec 13 10:00:08 host qvsdk: SDK.3.module.x EID (0000:05:00.0): SdkErr, code 7\n"
    "Dec 13 10:00:09 host kernel: GPU.B300.x EID (3:00.0): HbmErr, other form\n"
    "Dec 13 10:00:10 host kernel: QVCD.B300.PCIE.ALERT\n";

// Devices, and the types within each device, are printed in ascending text order, so
// "0000:03:00.0" comes before "0000:1b:00.0" and then "00sd:ke:rr.0". The PCIE.ERROR line that
// carries an EID counts as "EID PcieErr", not as a system error. The two B300 alerts make the
// "SYSTEM ALERT" count of 2, and B1B00 lands under 0000:1b:00.0.
const char* const c_kernSummary =
    "Total log number: 8\n"
    "\n"
    "BDF ID: 0000:03:00.0\n"
    "\n"
    "Type: EID HbmErr, log count: 2\n"
    "Type: EID PcieErr, log count: 1\n"
    "Type: SYSTEM ALERT, log count: 2\n"
    "\n"
    "BDF ID: 0000:1b:00.0\n"
    "\n"
    "Type: SYSTEM ERROR, log count: 1\n"
    "\n"
    "BDF ID: 00sd:ke:rr.0\n"
    "\n"
    "Type: EID code 7, log count: 1\n"
    "\n"
    "BDF ID: 3:00.0\n"
    "\n"
    "Type: EID HbmErr, log count: 1\n"
    "\n";

TEST(QvDiagLogCommandTest, CountsPerDeviceAndTypeFromTheDistributionsDefaultLog) {
    struct Case {
        const char* osRelease;  // nullptr: no /etc/os-release
        const char* logPath;
    };
    // Only ID=ubuntu picks kern.log. A debian ID with an ubuntu ID_LIKE, a quoted other ID and a
    // missing os-release all fall back to messages.
    const Case cases[] = {
        {"NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", "/var/log/kern.log"},
        {"NAME=\"Rocky Linux\"\nID=\"rocky\"\n", "/var/log/messages"},
        {"ID=fedora\n", "/var/log/messages"},
        {"ID_LIKE=ubuntu\nID=debian\n", "/var/log/messages"},
        {nullptr, "/var/log/messages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logPath);
        QvFakeHost host;
        if (c.osRelease) host.File("/etc/os-release", c.osRelease);
        host.File(c.logPath, c_kernLog);
        // The other distribution's file holds nothing that counts.
        host.File(std::string(c.logPath) == "/var/log/kern.log" ? "/var/log/messages" : "/var/log/kern.log",
                  "QVCD.B100.PCIE.ALERT decoy\n");
        // "-p" without "-f" reads the default log that os-release selects.
        auto run = RunTool({"log", "-p"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Had the decoy file been read, its B100 alert would add a "0000:01:00.0" section, so the
        // exact match shows that only the chosen file was read.
        EXPECT_EQ(run.out, c_kernSummary);
        EXPECT_EQ(run.err, "");
    }
}

TEST(QvDiagLogCommandTest, DetailPrintsFirstAndLastLine) {
    QvTempDir dir;
    std::string path = dir.Write("log",
                                 "a QVCD.B300.PCIE.ALERT first\n"
                                 "b QVCD.B300.PCIE.ALERT middle\n"
                                 "c QVCD.B300.PCIE.ALERT last\n"
                                 "d QVGVM.B4100.MEM.ERROR only\n");
    // With --detail, each type's count line is followed by its first and last matching lines and
    // then a blank line, and one more blank line closes each device.
    auto run = RunTool({"log", "--detail", "-p", "-f", path});
    EXPECT_EQ(run.exitCode, 0);
    // A type seen once prints its single line as both first and last. B4100 becomes 0000:41:00.0
    // by the same padding that ParseBdfId shows.
    EXPECT_EQ(run.out,
              "Total log number: 4\n\n"
              "BDF ID: 0000:03:00.0\n\n"
              "Type: SYSTEM ALERT, log count: 3\n"
              "a QVCD.B300.PCIE.ALERT first\n"
              "c QVCD.B300.PCIE.ALERT last\n\n"
              "\n"
              "BDF ID: 0000:41:00.0\n\n"
              "Type: SYSTEM ERROR, log count: 1\n"
              "d QVGVM.B4100.MEM.ERROR only\n"
              "d QVGVM.B4100.MEM.ERROR only\n\n"
              "\n");
}

// An SDK line records its device from the word after the parentheses and its
// type from the message behind that word, so only a word that reads as a bus
// lands under a real address.
TEST(QvDiagLogCommandTest, SdkLinesTakeTheDeviceFromTheWordAndTheTypeFromTheMessage) {
    QvTempDir dir;
    std::string path = dir.Write("log",
                                 "qvsdk: SDK.3.module.x EID (0000:05:00.0): SdkErr, code 7\n"
                                 "qvsdk: SDK.12.runtime.alloc EID (0x2a): 1B00, HbmErr on row 5\n");
    auto run = RunTool({"log", "-p", "-f", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // "SdkErr", after the parentheses, is lower-cased and zero-padded to eight characters, which
    // reads as 00sd:ke:rr.0, while "1B00" reads as 0000:1b:00.0. The text after the comma becomes
    // the type, behind "EID".
    EXPECT_EQ(run.out,
              "Total log number: 2\n\n"
              "BDF ID: 0000:1b:00.0\n\n"
              "Type: EID HbmErr on row 5, log count: 1\n"
              "\n"
              "BDF ID: 00sd:ke:rr.0\n\n"
              "Type: EID code 7, log count: 1\n"
              "\n");
}

// Without -p the file is never opened, so even a missing path with --detail exits 0 and prints
// nothing.
TEST(QvDiagLogCommandTest, WithoutParseNothingIsReadOrPrinted) {
    for (std::vector<std::string> args : {std::vector<std::string>{"log"},
                                          {"log", "-f", "/nonexistent/log", "--detail"}}) {
        auto run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

TEST(QvDiagLogCommandTest, MissingOrEmptyFile) {
    auto missing = RunTool({"log", "-p", "-f", "/nonexistent/qv.log"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "error: Failed to open log file: /nonexistent/qv.log\n");

    QvFakeHost host;  // no default log on this host either
    host.File("/etc/os-release", "ID=ubuntu\n");
    auto noDefault = RunTool({"log", "-p"});
    EXPECT_EQ(noDefault.exitCode, 1);
    // host.Real gives the path that the default log has on the fake host, and that is the path the
    // error names.
    EXPECT_EQ(noDefault.err, "error: Failed to open log file: " + host.Real("/var/log/kern.log") + "\n");

    QvTempDir dir;
    auto empty = RunTool({"log", "-p", "-f", dir.Write("empty", "")});
    EXPECT_EQ(empty.exitCode, 0);
    // An empty file is no error: the total is 0 and no device section follows.
    EXPECT_EQ(empty.out, "Total log number: 0\n\n");

    // A directory opens but cannot be read: an error, not an empty log.
    auto directory = RunTool({"log", "-p", "-f", dir.Path()});
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "error: Failed to open log file: " + dir.Path() + "\n");
}

// Only a regular file is read: a FIFO without a writer would hold the open for
// good, /dev/zero would never end. Each run is bounded, so a hang fails.
TEST(QvDiagLogCommandTest, NoRegularFileIsRefusedAtOnce) {
    QvTempDir dir;
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        // RunToolAtMost yields no result when the tool has not ended within 120 s, so a blocking
        // open or an endless read becomes a failure here instead of a hang of the suite.
        auto run = qvtest::RunToolAtMost(120, {"log", "-p", "-f", path});
        if (!run) {
            ADD_FAILURE() << "still running after 120 s";
            continue;
        }
        EXPECT_EQ(run->exitCode, 1);
        EXPECT_EQ(run->out, "");
        EXPECT_EQ(run->err, "error: Failed to open log file: " + path + "\n");
    }
}

// What is no regular file by its name is refused before any open: opening a
// device node may act on the device.
TEST(QvDiagLogCommandTest, NoRegularFileIsNeverOpened) {
    QvTempDir dir;
    for (const std::string& path : qvtest::MakeNoRegularFiles(dir.Path())) {
        SCOPED_TRACE(path);
        // Opened() must stay false, which shows that the path is refused before any open rather
        // than after one.
        const qvtest::QvOpenWatch watch(path);
        auto run = RunTool({"log", "-p", "-f", path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "error: Failed to open log file: " + path + "\n");
        EXPECT_FALSE(watch.Opened());
    }
}

TEST(QvDiagLogCommandTest, OwnCommandLine) {
    auto help = RunTool({"log", "-h"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"-p", "--parse", "Parse the log info", "-f <file>", "--file <file>",
                             "the log file path", "--detail", "Print the first&last log"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    EXPECT_NE(help.out.find(" log"), std::string::npos);  // program name shown as "<argv0> log"

    auto version = RunTool({"log", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("2.2.12"), std::string::npos);

    // Later arguments that the main parser would refuse reach the sub-command.
    auto bad = RunTool({"log", "-m"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("PARSE ERROR"), std::string::npos);
}

// A log of 1 GiB, mostly a sparse hole read back as NUL bytes: the first half
// as lines of a MiB, the second half one run of NULs such as a crash leaves,
// with the next message right behind it on the same line. A matching line of
// 1 MiB at each end.
TEST(QvDiagLogCommandTest, GiantLogWithAMegabyteLine) {
    // The file is 1 GiB long and is built in steps of 1 MiB.
    constexpr off_t c_size = off_t(1) << 30;
    constexpr off_t c_stride = off_t(1) << 20;
    QvTempDir dir;
    std::string path = dir.Path() + "/huge.log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 21 characters of code and blank plus 1 MiB of 'x' make this line end just past 1 MiB, so the
    // first newline of the hole sits at 2 MiB.
    std::string first = "QVCD.B300.PCIE.ALERT " + std::string(c_stride, 'x') + "\n";
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // 510 newlines, at 2 MiB through 511 MiB, leave lines of NULs only, which match nothing. No
    // newline is written past 511 MiB, so the second half is one NUL run.
    for (off_t at = 2 * c_stride; at < c_size / 2; at += c_stride) ASSERT_EQ(pwrite(fd, "\n", 1, at), 1);
    std::string last = "GPU.B300.x EID (0000:03:00.0): HbmErr, " + std::string(c_stride, 'y') + "\n";
    // This line is written at exactly 1 GiB, right behind the NUL run, so the file is 1 GiB plus
    // this line, and only the skip of leading NULs lets the message match.
    ASSERT_EQ(pwrite(fd, last.data(), last.size(), c_size), static_cast<ssize_t>(last.size()));
    close(fd);

    auto run = RunTool({"log", "-p", "--detail", "-f", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Detail prints its lines without their newline, so the expected texts drop it.
    first.pop_back();
    last.pop_back();
    EXPECT_EQ(run.out,
              "Total log number: 2\n\n"
              "BDF ID: 0000:03:00.0\n\n"
              "Type: EID HbmErr, log count: 1\n" +
                  last + "\n" + last + "\n\n" +
                  "Type: SYSTEM ALERT, log count: 1\n" + first + "\n" + first + "\n\n\n");
}

TEST(QvDiagLogCommandTest, NulRunsBeforeAMessageAreSkipped) {
    QvTempDir dir;
    // The explicit length of 70 keeps the embedded NULs; the plain C-string constructor would stop
    // at the first one and give an empty log.
    std::string log("\0\0\0QVCD.B300.PCIE.ALERT after a crash\n\0\0\n\0x\0QVCD.B300.PCIE.ALERT kept\n", 70);
    auto run = RunTool({"log", "-p", "--detail", "-f", dir.Write("nul.log", log)});
    EXPECT_EQ(run.exitCode, 0);
    // Only the NULs that open a line are dropped: "x\0" stays in the last line, and the length 141
    // keeps that NUL in the expected text. The "\0\0\n" line is empty after the skip and counts
    // nothing.
    EXPECT_EQ(run.out, std::string("Total log number: 2\n\nBDF ID: 0000:03:00.0\n\nType: SYSTEM ALERT, log count: 2\n"
                                   "QVCD.B300.PCIE.ALERT after a crash\nx\0QVCD.B300.PCIE.ALERT kept\n\n\n",
                                   141));
}

TEST(QvDiagLogParserTest, ParseBdfId) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Hex text is lower-cased, padded on the left with zeros to eight digits and split 4:2:2 with
    // ".0" appended; for example, "1B00" becomes "00001b00" and then 0000:1b:00.0. Digits past
    // eight are dropped, as "123456789" shows, and both texts here that hold a dot come back
    // unchanged.
    const Case cases[] = {
        {"300", "0000:03:00.0"},        {"1B00", "0000:1b:00.0"},       {"0000:03:00.0", "0000:03:00.0"},
        {"3.0", "3.0"},                 {"12345678", "1234:56:78.0"},   {"123456789", "1234:56:78.0"},
        {"ABCDEF", "00ab:cd:ef.0"},        {"b1", "0000:00:b1.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(QvDiagLogParser::ParseBdfId(c.text), c.want) << c.text;
}

TEST(QvDiagLogParserTest, InsertLogKeepsFirstAndLast) {
    QvDiagLogParser parser;
    // Repeated InsertLog calls for one device and type keep the first line, replace the last line
    // and count each call, so "two" is kept nowhere.
    parser.InsertLog("a", "t", "one");
    parser.InsertLog("a", "t", "two");
    parser.InsertLog("a", "t", "three");
    parser.InsertLog("a", "u", "other");
    const QvDiagLogDetail& detail = parser.LogMap().at("a").at("t");
    EXPECT_EQ(detail.first, "one");
    EXPECT_EQ(detail.last, "three");
    EXPECT_EQ(detail.count, 3u);
    EXPECT_EQ(parser.LogMap().at("a").at("u").count, 1u);
}

}  // namespace
