/*
 * Tests the line-based readers and the writer for sysfs-style files under the fake host. ReadSysfs
 * fills one output per line, through either a filter or a processor, and ReadStringStream does the
 * same on a stream. The individual filters and processors are checked on their own, and WriteSysfs
 * joins values into one line. Readers stop at the first line that fails and leave outputs already
 * filled as they are.
 */
#include "sml/core/line_values.h"

#include "qvsml.h"
#include "tests/support/fake_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qvsml {
namespace {

using ::testing::ElementsAre;

// ---- ReadSysfs with a line filter ---------------------------------------------

TEST(ReadSysfsFilter, OneIntByColonFollowsTheNotSupportRule) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        int wantCode;
        int wantValue;
    };
    // The filter keeps the text after the first colon, and conversion takes its leading number, so
    // " 45 C" gives 45. A value of "not support" gives QV_SML_NOT_SUPPORTED, but a number followed
    // by "not support" still converts. A blank value, an empty file and a missing file give
    // QV_SML_SYSFS_ERROR.
    const Case cases[] = {
        {"not support gives 3", "temperature: not support\n", QV_SML_NOT_SUPPORTED, 0},
        {"other garbage gives 4", "temperature: n/a\n", QV_SML_SYSFS_ERROR, 0},
        {"number with unit", "temperature: 45 C\n", QV_SML_SUCCESS, 45},
        {"number before not support converts", "temperature: 7 (not support)\n", QV_SML_SUCCESS, 7},
        {"no colon takes the whole line", "-12\n", QV_SML_SUCCESS, -12},
        {"blank value after colon", "temperature:   \n", QV_SML_SYSFS_ERROR, 0},
        {"empty file", "", QV_SML_SYSFS_ERROR, 0},
        {"missing file", nullptr, QV_SML_SYSFS_ERROR, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::QvFakeHost host;
        // When text is nullptr no file is made at all.
        if (c.text) host.File("/sys/dev/smi/showtemp", c.text);
        int value = 0;
        EXPECT_EQ(ReadSysfs("/sys/dev/smi/showtemp", ExtractValueStrByColon, value), c.wantCode);
        if (c.wantCode == QV_SML_SUCCESS) {
            EXPECT_EQ(value, c.wantValue);
        }
    }
}

TEST(ReadSysfsFilter, MissingSecondLineGives4AndKeepsTheFirstValue) {
    qvtest::QvFakeHost host;
    host.File("/sys/a", "12\n");
    unsigned first = 0, second = 77;
    // Two outputs need two lines. With one line the first output is filled, and the call fails at
    // the missing second.
    EXPECT_EQ(ReadSysfs("/sys/a", ExtractRawValueStr, first, second), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(first, 12u);
}

TEST(ReadSysfsFilter, ReadsMixedTypesLineByLine) {
    qvtest::QvFakeHost host;
    host.File("/sys/a", "name: xcore dpm\nlevel: 3\nbig: -9000000000\nclk 1500 MHz\nextra\n");
    std::string name;
    int level = 0;
    long big = 0;
    unsigned short clk = 0;
    // A string output takes one blank-separated word, so "xcore dpm" yields "xcore". Lines beyond
    // the last output are not an error.
    ASSERT_EQ(ReadSysfs("/sys/a", ExtractValueStrByColon, name, level, big), QV_SML_SUCCESS);
    EXPECT_EQ(name, "xcore");  // one word
    EXPECT_EQ(level, 3);
    EXPECT_EQ(big, -9000000000L);

    // A stream keeps its position between calls: the first call consumes three lines, so the
    // second reads "clk 1500 MHz".
    std::ifstream stream(HostPath("/sys/a"));
    std::string skipped[3];
    ASSERT_EQ(ReadSysfs(stream, ExtractRawValueStr, skipped[0], skipped[1], skipped[2]), QV_SML_SUCCESS);
    EXPECT_EQ(ReadSysfs(stream, ExtractValueStrSeparatedBySpace, clk), QV_SML_SUCCESS);
    EXPECT_EQ(clk, 1500);
}

TEST(ReadSysfsFilter, EmptyFilterGives1WithoutOpeningTheFile) {
    qvtest::QvFakeHost host;
    int value = 5;
    // An empty filter is refused with QV_SML_UNEXPECTED_FAILURE before any open, so a missing file
    // does not turn it into a sysfs error, and value keeps 5.
    EXPECT_EQ(ReadSysfs("/sys/missing", QvLineFilter{}, value), QV_SML_UNEXPECTED_FAILURE);
    std::istringstream stream("1\n");
    EXPECT_EQ(ReadSysfs(stream, QvLineFilter{}, value), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(value, 5);
}

TEST(ReadSysfsFilter, UnreadableFileGives4) {
    qvtest::QvFakeHost host;
    host.Unreadable("/sys/secret", "1\n");
    int value = 0;
    // A file that exists but cannot be read fails the same way as a missing one.
    EXPECT_EQ(ReadSysfs("/sys/secret", ExtractRawValueStr, value), QV_SML_SYSFS_ERROR);
}

// ---- ReadSysfs with a line processor, ReadStringStream ---------------------------

TEST(ReadSysfsProcessor, ReadsOneLinePerOutputAndStopsAtTheFirstError) {
    qvtest::QvFakeHost host;
    host.File("/sys/p", "a: 1\nb: 2\nc: x\n");
    int v[4] = {-1, -1, -1, -1};
    // Each output pointer takes one line in order. With two outputs the bad third line is never
    // read, so the call succeeds.
    EXPECT_EQ(ReadSysfs("/sys/p", ProcessValueByColon, &v[0], &v[1]), QV_SML_SUCCESS);
    EXPECT_THAT(v, ElementsAre(1, 2, -1, -1));
    EXPECT_EQ(ReadSysfs("/sys/p", ProcessValueByColon, &v[0], &v[1], &v[2], &v[3]), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(v[3], -1);  // never reached
    EXPECT_EQ(ReadSysfs("/sys/none", ProcessValueByColon, &v[0]), QV_SML_SYSFS_ERROR);

    // A processor of the caller's own.
    auto doubled = [](const std::string& line, int* out) {
        *out = 2 * qvsml::stoi(line, 10);
        return QV_SML_SUCCESS;
    };
    host.File("/sys/q", "4\n");
    // Unary plus turns the captureless lambda into a plain function pointer, which ReadSysfs then
    // takes as the processor.
    EXPECT_EQ(ReadSysfs("/sys/q", +doubled, &v[0]), QV_SML_SUCCESS);
    EXPECT_EQ(v[0], 8);
}

TEST(ReadStringStream, LeavesLinesAfterTheLastOutputUnread) {
    std::istringstream text("x: 1\ny: 2\nz: 3\n");
    long a = 0, b = 0;
    // Two outputs consume exactly two lines; the third stays in the stream for the next call.
    ASSERT_EQ(ReadStringStream(text, ProcessValueByColon, &a, &b), QV_SML_SUCCESS);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    std::string rest;
    // ProcessRawValue copies the whole line unchanged. Once the lines run out, the next read
    // fails.
    EXPECT_EQ(ReadStringStream(text, ProcessRawValue, &rest), QV_SML_SUCCESS);
    EXPECT_EQ(rest, "z: 3");
    EXPECT_EQ(ReadStringStream(text, ProcessRawValue, &rest), QV_SML_SYSFS_ERROR);
}

TEST(LineProcessors, ConvertTheirPartOfTheLine) {
    // Runs one processor on a line and widens what it produced.
    auto on = [](auto processor, auto sample, const char* line) {
        return [processor, sample, line](long double* out) {
            decltype(sample) value{};
            QvSmlReturn rc = processor(line, &value);
            *out = static_cast<long double>(value);
            return rc;
        };
    };
    // Assigning each processor to a QvLineProcessor of a given type picks its instance for that
    // type.
    const QvLineProcessor<int> byColonInt = ProcessValueByColon;
    const QvLineProcessor<unsigned long long> byColonU64 = ProcessValueByColon;
    const QvLineProcessor<unsigned> hexU = ProcessHexValueByColon;
    const QvLineProcessor<long> hexL = ProcessHexValueByColon;
    const QvLineProcessor<unsigned> wholeU = ProcessValue;
    const QvLineProcessor<float> wholeF = ProcessValue;
    const QvLineProcessor<unsigned> stoiU = ProcessStoiAfterColon;
    struct Case {
        const char* name;
        std::function<QvSmlReturn(long double*)> run;
        int wantCode;
        long double want;
    };
    // ProcessValueByColon reads after the colon, or the whole line when there is none, and treats
    // "not support" as a plain error. The hex processor accepts an optional 0x. ProcessValue reads
    // the whole line, so a colon makes it fail. ProcessStoiAfterColon needs a colon, reports
    // QV_SML_NOT_SUPPORTED, and wraps -1 to 4294967295 in an unsigned.
    const Case cases[] = {
        {"decimal after colon", on(byColonInt, 0, "power: 150 W"), QV_SML_SUCCESS, 150},
        {"decimal whole line", on(byColonInt, 0, "-3"), QV_SML_SUCCESS, -3},
        {"not support is just 4 here", on(byColonInt, 0, "power: not support"), QV_SML_SYSFS_ERROR, 0},
        {"64-bit", on(byColonU64, 0ull, "bytes: 68719476736"), QV_SML_SUCCESS, 68719476736.0L},
        {"hex with prefix", on(hexU, 0u, "reg: 0x1f"), QV_SML_SUCCESS, 31},
        {"hex without prefix", on(hexL, 0L, "reg: ff"), QV_SML_SUCCESS, 255},
        {"hex garbage", on(hexU, 0u, "reg: zz"), QV_SML_SYSFS_ERROR, 0},
        {"whole line ignores colon", on(wholeU, 0u, "a: 5"), QV_SML_SYSFS_ERROR, 0},
        {"float", on(wholeF, 0.0f, "1.5"), QV_SML_SUCCESS, 1.5},
        {"stoi after colon", on(stoiU, 0u, "position: 5 "), QV_SML_SUCCESS, 5},
        {"stoi needs a colon", on(stoiU, 0u, "5"), QV_SML_SYSFS_ERROR, 0},
        {"stoi says not support", on(stoiU, 0u, "kind: not support"), QV_SML_NOT_SUPPORTED, 0},
        {"stoi negative wraps", on(stoiU, 0u, "kind: -1"), QV_SML_SUCCESS, 4294967295.0L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long double got = -1;
        EXPECT_EQ(c.run(&got), c.wantCode);
        if (c.wantCode == QV_SML_SUCCESS) {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(LineProcessors, ArrayValueFillsThenExtractsUpToCount) {
    int values[5] = {9, 9, 9, 9, 9};
    const unsigned count = 4;
    // All count slots first get the fill value, then words convert in order. "x" fails, leaves 0
    // in its slot and stops, so "4" never lands and slot 3 keeps -1. Slots past count stay
    // untouched.
    EXPECT_EQ(ProcessArrayValue("lanes: 1 2 x 4", values, &count, -1), QV_SML_SUCCESS);
    EXPECT_THAT(values, ElementsAre(1, 2, 0, -1, 9));  // x fails: 0 in its slot, fill after it
    EXPECT_EQ(count, 4u);
    unsigned u[3] = {};
    const unsigned three = 3;
    // Words beyond count are ignored, as "10" is with three slots.
    EXPECT_EQ(ProcessArrayValue("7 8 9 10", u, &three, 5u), QV_SML_SUCCESS);
    EXPECT_THAT(u, ElementsAre(7u, 8u, 9u));
}

// ---- Filters and tag split --------------------------------------------------------

TEST(LineFilters, CutWhereTheyShould) {
    struct Case {
        std::string (*filter)(const std::string&);
        const char* line;
        const char* want;
    };
    // The colon filter cuts at the first colon only, and keeps the whole line when there is none.
    // The space filter cuts after the first space character only, and tabs do not count, so "a\tb
    // c" gives "c" and "a  b" gives " b".
    const Case cases[] = {
        {ExtractValueStrByColon, "a:b:c", "b:c"},
        {ExtractValueStrByColon, "abc", "abc"},
        {ExtractValueStrByColon, "t: 45 C", " 45 C"},
        {ExtractValueStrSeparatedBySpace, "a\tb c", "c"},
        {ExtractValueStrSeparatedBySpace, "abc", "abc"},
        {ExtractValueStrSeparatedBySpace, "a  b", " b"},
        {ExtractRawValueStr, " raw: line\r", " raw: line\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter(c.line), c.want) << c.line;
}

// ---- Writer ---------------------------------------------------------------------------

enum class TestMode { Off = 0, Debug = 7 };

TEST(WriteSysfs, FormatsValuesOnOneLine) {
    qvtest::QvFakeHost host;
    host.File("/sys/w", "old text that is longer\n");
    // Values are joined by single spaces and end with a newline. The file is truncated first.
    EXPECT_EQ(WriteSysfs("/sys/w", "xcore", 1, 2.5f), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read("/sys/w"), "xcore 1 2.5\n");  // truncated, not appended

    const char name[8] = "vcn";
    const std::string mode = "set";
    // Bools print as 1 and 0 and an enum as its number. Floating values use the default stream
    // form with six significant digits, so 1.0 / 3 gives 0.333333.
    EXPECT_EQ(WriteSysfs("/sys/w", mode, name, true, false, TestMode::Debug, 100.0f, 1.0 / 3, -4L, 7u), 0);
    EXPECT_EQ(host.Read("/sys/w"), "set vcn 1 0 7 100 0.333333 -4 7\n");
}

TEST(WriteSysfs, OpenAndFlushFailures) {
    qvtest::QvFakeHost host;
    host.Unwritable("/sys/ro", "keep");
    // An unwritable file, or a path whose directory is missing, fails to open with
    // QV_SML_SYSFS_ERROR and leaves the text as it was.
    EXPECT_EQ(WriteSysfs("/sys/ro", 1), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read("/sys/ro"), "keep");
    EXPECT_EQ(WriteSysfs("/sys/no/such/dir/file", 1), QV_SML_SYSFS_ERROR);

    // A driver that refuses the value fails the flush at close: /dev/full does the same.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The run of ".." climbs from the link's place to the real filesystem root whatever depth the
    // tree sits at, because extra ".." at the root stay at the root.
    host.Link("/sys/full", "../../../../../../../../../../../../dev/full");
    // The open succeeds and only the write fails, which gives the separate
    // QV_SML_SYSFS_WRITE_ERROR rather than QV_SML_SYSFS_ERROR.
    EXPECT_EQ(WriteSysfs("/sys/full", "value"), QV_SML_SYSFS_WRITE_ERROR);
}

}  // namespace
}  // namespace qvsml
