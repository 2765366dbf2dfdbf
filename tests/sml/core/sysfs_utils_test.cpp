/*
 * Exercises the qvsml sysfs helpers against a fake host tree and in-memory streams. It covers
 * readers that pull one value per line through a line filter or a line processor, throwing and
 * non-throwing number conversions, key-value parsers, flattening of tag lines into a char buffer,
 * file and directory probes, and the one-line writer. Tests that touch paths first build a
 * qvtest::QvFakeHost, and loops build a fresh one for each case. Readers that report failure by
 * throwing a QvSmlReturn are wrapped in CodeOf so their code can be compared like a returned one.
 */
#include "sml/core/sysfs_utils.h"

#include "qvsml.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qvsml {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs a throwing reader; the code it threw, or 0 when it returned.
int CodeOf(const std::function<void()>& call) {
    // Only a thrown QvSmlReturn is caught; an exception of any other type escapes and fails the
    // test. The tables below use 0 to mean the call returned without throwing.
    try {
        call();
    } catch (QvSmlReturn code) {
        return code;
    }
    return 0;
}

// ---- ReadSysfs with a line filter ---------------------------------------------

TEST(ReadSysfsFilter, OneIntByColonFollowsTheNotSupportRule) {
    // wantValue is only checked when wantCode is success, so failing rows carry 0 as filler.
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        int wantCode;
        int wantValue;
    };
    // The colon filter feeds a conversion. Text holding 'not support' with no number before it
    // maps to NOT_SUPPORTED, while a leading number wins even when the phrase follows it ('7 (not
    // support)' gives 7). Trailing units are ignored, and a line without a colon is converted
    // whole. Blank, empty or missing input all fall to SYSFS_ERROR.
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
        // A null text skips creating the file, which is how the 'missing file' row is produced.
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
    // With two outputs and a one-line file, the first line is converted and stored before the
    // missing second line fails the call, so a partial result stays in first.
    EXPECT_EQ(ReadSysfs("/sys/a", ExtractRawValueStr, first, second), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(first, 12u);
}

TEST(ReadSysfsFilter, ReadsMixedTypesLineByLine) {
    qvtest::QvFakeHost host;
    // The path-based call below reads only as many lines as it has outputs; the fourth line is
    // reached later through a stream that first skips three lines.
    host.File("/sys/a", "name: xcore dpm\nlevel: 3\nbig: -9000000000\nclk 1500 MHz\nextra\n");
    std::string name;
    int level = 0;
    long big = 0;
    unsigned short clk = 0;
    // Each output takes the next line after the colon filter, and each is converted to its own
    // type.
    ASSERT_EQ(ReadSysfs("/sys/a", ExtractValueStrByColon, name, level, big), QV_SML_SUCCESS);
    EXPECT_EQ(name, "xcore");  // one word
    EXPECT_EQ(level, 3);
    // -9000000000 needs more than 32 bits, so this checks that a long output is converted at full
    // width.
    EXPECT_EQ(big, -9000000000L);

    // The stream overload continues from the stream's current position, so three raw string reads
    // consume the first three lines and the next call sees 'clk 1500 MHz'.
    std::ifstream stream(HostPath("/sys/a"));
    std::string skipped[3];
    ASSERT_EQ(ReadSysfs(stream, ExtractRawValueStr, skipped[0], skipped[1], skipped[2]), QV_SML_SUCCESS);
    // The space filter cuts after the first space, leaving '1500 MHz', and the unsigned short
    // conversion stops at the unit.
    EXPECT_EQ(ReadSysfs(stream, ExtractValueStrSeparatedBySpace, clk), QV_SML_SUCCESS);
    EXPECT_EQ(clk, 1500);
}

TEST(ReadSysfsFilter, EmptyFilterGives1WithoutOpeningTheFile) {
    qvtest::QvFakeHost host;
    int value = 5;
    // An empty QvLineFilter is rejected with UNEXPECTED_FAILURE before any I/O: the path does not
    // exist, yet the code is not SYSFS_ERROR, and value keeps its 5 through both calls.
    EXPECT_EQ(ReadSysfs("/sys/missing", QvLineFilter{}, value), QV_SML_UNEXPECTED_FAILURE);
    std::istringstream stream("1\n");
    EXPECT_EQ(ReadSysfs(stream, QvLineFilter{}, value), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(value, 5);
}

TEST(ReadSysfsFilter, UnreadableFileGives4) {
    qvtest::QvFakeHost host;
    // The file exists but cannot be read, and the reader reports it just like a missing file.
    host.Unreadable("/sys/secret", "1\n");
    int value = 0;
    EXPECT_EQ(ReadSysfs("/sys/secret", ExtractRawValueStr, value), QV_SML_SYSFS_ERROR);
}

// ---- ReadSysfs with a line processor, ReadStringStream ---------------------------

TEST(ReadSysfsProcessor, ReadsOneLinePerOutputAndStopsAtTheFirstError) {
    qvtest::QvFakeHost host;
    host.File("/sys/p", "a: 1\nb: 2\nc: x\n");
    int v[4] = {-1, -1, -1, -1};
    // Each pointer takes one line, so two outputs read only 'a: 1' and 'b: 2' and leave v[2] and
    // v[3] at -1.
    EXPECT_EQ(ReadSysfs("/sys/p", ProcessValueByColon, &v[0], &v[1]), QV_SML_SUCCESS);
    EXPECT_THAT(v, ElementsAre(1, 2, -1, -1));
    // Four outputs reach 'c: x', which fails to convert; the reader stops there, so no line is
    // given to v[3].
    EXPECT_EQ(ReadSysfs("/sys/p", ProcessValueByColon, &v[0], &v[1], &v[2], &v[3]), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(v[3], -1);  // never reached
    EXPECT_EQ(ReadSysfs("/sys/none", ProcessValueByColon, &v[0]), QV_SML_SYSFS_ERROR);

    // A processor of the caller's own.
    auto doubled = [](const std::string& line, int* out) {
        *out = 2 * qvsml::stoi(line, 10);
        return QV_SML_SUCCESS;
    };
    host.File("/sys/q", "4\n");
    // The unary plus turns the captureless lambda into a plain function pointer so it can be
    // passed as a processor. The processor receives the raw line '4' and writes 8.
    EXPECT_EQ(ReadSysfs("/sys/q", +doubled, &v[0]), QV_SML_SUCCESS);
    EXPECT_EQ(v[0], 8);
}

TEST(ReadStringStream, LeavesLinesAfterTheLastOutputUnread) {
    std::istringstream text("x: 1\ny: 2\nz: 3\n");
    long a = 0, b = 0;
    // ReadStringStream consumes exactly one line per output. After two it leaves 'z: 3' unread,
    // the raw processor then returns that line whole, and a further read at the end of the stream
    // gives SYSFS_ERROR.
    ASSERT_EQ(ReadStringStream(text, ProcessValueByColon, &a, &b), QV_SML_SUCCESS);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    std::string rest;
    EXPECT_EQ(ReadStringStream(text, ProcessRawValue, &rest), QV_SML_SUCCESS);
    EXPECT_EQ(rest, "z: 3");
    EXPECT_EQ(ReadStringStream(text, ProcessRawValue, &rest), QV_SML_SYSFS_ERROR);
}

TEST(LineProcessors, ConvertTheirPartOfTheLine) {
    // Runs one processor on a line and widens what it produced.
    auto on = [](auto processor, auto sample, const char* line) {
        // The closure converts into a value of the sample's type and widens it to long double, so
        // rows of different output types share one Case; the sample only fixes the type.
        return [processor, sample, line](long double* out) {
            decltype(sample) value{};
            QvSmlReturn rc = processor(line, &value);
            *out = static_cast<long double>(value);
            return rc;
        };
    };
    // Typed QvLineProcessor variables pick one instantiation of each processor template, so the
    // closures can capture them by value.
    const QvLineProcessor<int> byColonInt = ProcessValueByColon;
    const QvLineProcessor<unsigned long long> byColonU64 = ProcessValueByColon;
    const QvLineProcessor<unsigned> hexU = ProcessHexValueByColon;
    const QvLineProcessor<long> hexL = ProcessHexValueByColon;
    const QvLineProcessor<unsigned> wholeU = ProcessValue;
    const QvLineProcessor<float> wholeF = ProcessValue;
    struct Case {
        const char* name;
        std::function<QvSmlReturn(long double*)> run;
        int wantCode;
        long double want;
    };
    // The colon processor converts what follows the first colon, or the whole line when there is
    // none. ProcessValue always converts the whole line and so fails on 'a: 5'. Here 'not support'
    // is a plain SYSFS_ERROR, and the hex processor accepts both '0x1f' and 'ff'.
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 is a sentinel; it is only compared on success rows.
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
    // As the test name says, the first count slots are filled with -1 and then overwritten by
    // extracted values. The 'x' token stores 0 and ends extraction, so the '4' after it is never
    // read, and slot 4 lies past count.
    EXPECT_EQ(ProcessArrayValue("lanes: 1 2 x 4", values, &count, -1), QV_SML_SUCCESS);
    EXPECT_THAT(values, ElementsAre(1, 2, 0, -1, 9));  // x fails: 0 in its slot, fill after it
    EXPECT_EQ(count, 4u);
    unsigned u[3] = {};
    const unsigned three = 3;
    // Four numbers for three slots: extraction stops at count, so '10' is ignored and nothing is
    // written past u[2].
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
    // The colon filter keeps everything after the first colon, blanks included, and passes a line
    // without a colon unchanged. The space filter cuts only after the first ' ' character, so a
    // tab is no separator and a second space stays. The raw filter returns the line as given,
    // carriage return and all.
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

TEST(ExtractTagValue, SplitsAtTheFirstColonKeepingIt) {
    std::string tag = "old", value = "old";
    // A line with no colon returns false and writes neither output.
    EXPECT_FALSE(ExtractTagValue("no colon", tag, value));
    EXPECT_EQ(tag, "old");
    EXPECT_EQ(value, "old");
    // The split is at the first colon, the colon stays with the tag, and neither part is trimmed.
    EXPECT_TRUE(ExtractTagValue(" Serial: 12:34 ", tag, value));
    EXPECT_EQ(tag, " Serial:");
    EXPECT_EQ(value, " 12:34 ");
}

// ---- Number conversions -------------------------------------------------------------

TEST(Conversions, StoiBoundsBasesAndNotSupport) {
    struct Case {
        const char* text;
        int base;
        int wantCode;
        int want;
    };
    // Conversion stops at the first character that is not part of the number. A result outside int
    // range throws SYSFS_ERROR even when it would fit in unsigned, and base 0 reads a leading 0 as
    // octal and 0x as hex. The exact, case-sensitive text 'not support' throws NOT_SUPPORTED
    // unless a number comes first.
    const Case cases[] = {
        {"45 C", 10, 0, 45},
        {"  -7", 10, 0, -7},
        {"2147483647", 10, 0, INT_MAX},
        {"-2147483648", 10, 0, INT_MIN},
        {"2147483648", 10, QV_SML_SYSFS_ERROR, 0},
        {"4294967295", 10, QV_SML_SYSFS_ERROR, 0},
        {"0x1f", 16, 0, 31},
        {"1f", 16, 0, 31},
        {"010", 0, 0, 8},
        {"0x10", 0, 0, 16},
        {"10", 0, 0, 10},
        {"", 10, QV_SML_SYSFS_ERROR, 0},
        {"n/a", 10, QV_SML_SYSFS_ERROR, 0},
        {"not support", 10, QV_SML_NOT_SUPPORTED, 0},
        {"value not supported", 10, QV_SML_NOT_SUPPORTED, 0},
        {"Not Support", 10, QV_SML_SYSFS_ERROR, 0},  // case-sensitive
        {"5 not support", 10, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // -99 shows whether got was written; it is only checked when no throw happened.
        int got = -99;
        EXPECT_EQ(CodeOf([&] { got = qvsml::stoi(c.text, c.base); }), c.wantCode);
        if (c.wantCode == 0) {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(Conversions, OtherThrowingConversionsAlwaysThrow4) {
    // Unlike stoi, these three conversions report the 'not support' text as a plain SYSFS_ERROR.
    EXPECT_EQ(CodeOf([] { (void)qvsml::stol("not support"); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(CodeOf([] { (void)qvsml::stoul("not support", 10); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(CodeOf([] { (void)qvsml::stof("not support"); }), QV_SML_SYSFS_ERROR);
    // 18446744073709551616 is one past what a 64-bit unsigned long holds, so stoul throws instead
    // of wrapping.
    EXPECT_EQ(CodeOf([] { (void)qvsml::stoul("18446744073709551616", 10); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(qvsml::stol("-9000000000"), -9000000000L);
    // Ten hex digits go beyond 32 bits, so this checks that stoul keeps the full width.
    EXPECT_EQ(qvsml::stoul("ffffffffff", 16), 0xffffffffffUL);
    EXPECT_FLOAT_EQ(qvsml::stof(" 2.5W"), 2.5f);
}

TEST(Conversions, NonThrowingFormsLeaveTheOutputOnFailure) {
    int i = 3;
    // The _nt forms return false instead of throwing and leave the output unchanged; 4294967295 is
    // beyond int range, so it fails just like garbage.
    EXPECT_FALSE(stoi_nt("x", i));
    EXPECT_FALSE(stoi_nt("4294967295", i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(stoi_nt("ff", i, 16));
    EXPECT_EQ(i, 255);

    unsigned u = 3;
    EXPECT_TRUE(stoui_nt("4294967296", u));  // low 32 bits of the 64-bit value
    EXPECT_EQ(u, 0u);
    // In base 16, 0x100000001 keeps only its low 32 bits, 1. Both rows show that stoui_nt
    // truncates values above 32 bits rather than rejecting them.
    EXPECT_TRUE(stoui_nt("0x100000001", u, 16));
    EXPECT_EQ(u, 1u);
    // An empty string fails, and u keeps the 1 from the row before.
    EXPECT_FALSE(stoui_nt("", u));
    EXPECT_EQ(u, 1u);

    unsigned long ul = 3;
    EXPECT_FALSE(stoul_nt("z", ul));
    EXPECT_EQ(ul, 3u);
    float f = 3;
    EXPECT_FALSE(stof_nt("z", f));
    EXPECT_TRUE(stof_nt("0.25", f));
    EXPECT_FLOAT_EQ(f, 0.25f);
}

// ---- Single-value stream readers ------------------------------------------------

TEST(StreamReaders, ConvertTheirPartOrThrow) {
    struct Case {
        const char* name;
        const char* text;
        std::function<long long(std::istream&)> read;
        int wantCode;
        long long want;
    };
    // Each lambda wraps one reader and widens its result so rows of every output type fit one
    // Case. GetValue reads the next line and converts the part after its colon, and GetValueSpace
    // the part after the first space or else the whole line. GetValueD converts the whole line.
    auto getInt = [](std::istream& s) { int v = 0; GetValue(s, v); return static_cast<long long>(v); };
    auto getHex = [](std::istream& s) { unsigned v = 0; GetValue(s, v, 16); return static_cast<long long>(v); };
    auto getDec = [](std::istream& s) { unsigned v = 0; GetValue(s, v); return static_cast<long long>(v); };
    auto getShort = [](std::istream& s) { unsigned short v = 0; GetValue(s, v); return static_cast<long long>(v); };
    auto getLong = [](std::istream& s) { long v = 0; GetValue(s, v); return static_cast<long long>(v); };
    auto getULong = [](std::istream& s) { unsigned long v = 0; GetValue(s, v); return static_cast<long long>(v); };
    auto space = [](std::istream& s) { unsigned v = 0; GetValueSpace(s, v); return static_cast<long long>(v); };
    auto dInt = [](std::istream& s) { int v = 0; GetValueD(s, v); return static_cast<long long>(v); };
    auto dU = [](std::istream& s) { unsigned v = 0; GetValueD(s, v); return static_cast<long long>(v); };
    auto dUL = [](std::istream& s) { unsigned long v = 0; GetValueD(s, v); return static_cast<long long>(v); };
    // Readers narrower than long check range: unsigned rejects 2147483648, and unsigned short
    // accepts 65535 but rejects 65536 and -1. They map 'not support' to NOT_SUPPORTED, while long
    // reports it as SYSFS_ERROR. GetValueD for unsigned long converts in base 10, so '0x10' yields
    // just the leading 0.
    const Case cases[] = {
        {"int after colon", "temp: 45 C", getInt, 0, 45},
        {"int not support", "temp: not support", getInt, QV_SML_NOT_SUPPORTED, 0},
        {"int no line", "", getInt, QV_SML_SYSFS_ERROR, 0},
        {"hex after colon", "id: 1f", getHex, 0, 31},
        {"hex needs a colon", "1f", getHex, QV_SML_SYSFS_ERROR, 0},
        {"unsigned beyond int range", "v: 2147483648", getDec, QV_SML_SYSFS_ERROR, 0},
        {"unsigned not support", "v: not support", getDec, QV_SML_NOT_SUPPORTED, 0},
        {"short top", "v: 65535", getShort, 0, 65535},
        {"short over", "v: 65536", getShort, QV_SML_SYSFS_ERROR, 0},
        {"short negative", "v: -1", getShort, QV_SML_SYSFS_ERROR, 0},
        {"long", "e: -9000000000", getLong, 0, -9000000000LL},
        {"long not support is 4", "e: not support", getLong, QV_SML_SYSFS_ERROR, 0},
        {"unsigned long", "e: 9000000000", getULong, 0, 9000000000LL},
        {"after the first space", "gfx 1200 MHz", space, 0, 1200},
        {"space: whole line without one", "77", space, 0, 77},
        {"D octal", "010", dInt, 0, 8},
        {"D hex", "0x10", dInt, 0, 16},
        {"D unsigned hex", "0x20", dU, 0, 32},
        {"D unsigned long stays decimal", "0x10", dUL, 0, 0},
        {"D unsigned long", "123", dUL, 0, 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh stream holding one line, or none.
        std::istringstream stream(c.text);
        long long got = -1;
        EXPECT_EQ(CodeOf([&] { got = c.read(stream); }), c.wantCode);
        if (c.wantCode == 0) {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(StreamReaders, WriteOnlyOnSuccessAndReadLineByLine) {
    // Both lines are read in order from one stream. The string overload stores everything after
    // the colon verbatim, and the int read of 'oops' throws without touching v.
    std::istringstream stream("name:  QVR410 \nv: oops\n");
    std::string name;
    GetValue(stream, name);
    EXPECT_EQ(name, "  QVR410 ");  // untrimmed
    int v = 42;
    EXPECT_EQ(CodeOf([&] { GetValue(stream, v); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(v, 42);

    // An ifstream on a path that does not exist is never open, and reading from it throws
    // SYSFS_ERROR.
    std::ifstream closed(HostPath("/nonexistent/file"));
    EXPECT_EQ(CodeOf([&] { GetValue(closed, name); }), QV_SML_SYSFS_ERROR);
}

TEST(ArrayReaders, FillExtractAndThrowWithoutALine) {
    // Three lines for three array reads; a fourth read then finds no line.
    std::istringstream stream("v: 1 2\nv: 1 x 3\nr: 0x1f ff 10\n");
    int a[4];
    // a has no initializer, so the fill value -1 is what covers the slots past the two numbers.
    GetArrayValue(stream, a, 4, -1);
    EXPECT_THAT(a, ElementsAre(1, 2, -1, -1));
    // '1 x 3' yields 1, then 0 for the failed 'x'; extraction stops there, so 3 is dropped and
    // slots 2 and 3 keep the fill.
    GetArrayValue(stream, a, 4, -1);
    EXPECT_THAT(a, ElementsAre(1, 0, -1, -1));
    unsigned h[2];
    // The hex array reader accepts both '0x1f' and 'ff' and stops after count, ignoring '10'.
    GetHexArrayValue(stream, h, 2, 7u);
    EXPECT_THAT(h, ElementsAre(31u, 255u));
    unsigned u[2] = {5, 5};
    // At the end of the stream the reader throws before filling, so u keeps 5 and 5 instead of
    // taking the fill 0.
    EXPECT_EQ(CodeOf([&] { GetArrayValue(stream, u, 2, 0u); }), QV_SML_SYSFS_ERROR);
    EXPECT_THAT(u, ElementsAre(5u, 5u));
}

// ---- Tag flattening --------------------------------------------------------------

TEST(TagFlattening, TrimsValuesTruncatesAndRefusesLinesWithoutColon) {
    struct Case {
        const char* name;
        const char* text;
        unsigned size;
        int wantCode;
        const char* want;  // buffer afterwards ("#####" = untouched)
    };
    // Each line becomes its tag with the colon, the trimmed value and a ';', all concatenated;
    // blanks inside the tag are kept. Output is cut to size - 1 characters plus a NUL, so size 4
    // leaves 'a:1'. Size 0 and any malformed line leave the buffer as it was, so a bad second line
    // leaves no output from the first.
    const Case cases[] = {
        {"two lines trimmed", "a: 1 \nb:\t2\t", 32, 0, "a:1;b:2;"},
        {"tag keeps blanks", " tag : v", 32, 0, " tag :v;"},
        {"cut to size - 1", "a: 1 \nb:\t2\t", 4, 0, "a:1"},
        {"room for the NUL only", "a: 1", 1, 0, ""},
        {"room 0 writes nothing", "a: 1", 0, 0, "#####"},
        {"empty input", "", 32, 0, ""},
        {"line without colon", "a: 1\nbroken\n", 32, QV_SML_SYSFS_ERROR, "#####"},
        {"empty line is malformed", "a: 1\n\nb: 2", 32, QV_SML_SYSFS_ERROR, "#####"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // '#####' marks the buffer as untouched and survives only when nothing is written.
        char buffer[32] = "#####";
        EXPECT_EQ(GetKVData(c.text, buffer, c.size), c.wantCode);
        EXPECT_STREQ(buffer, c.want);

        // GetData works from a stream and throws the code that GetKVData returns, so both are held
        // to the same row.
        char thrown[32] = "#####";
        std::istringstream stream(c.text);
        EXPECT_EQ(CodeOf([&] { GetData(stream, thrown, c.size); }), c.wantCode);
        EXPECT_STREQ(thrown, c.want);
    }
}

// ---- Key-value parsers -------------------------------------------------------------

TEST(ParseKeyValue, RepeatedKeysSkippedLinesAndMalformedLines) {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::vector<unsigned>> map;
    // 'y' is skipped for 'not support' and 'z' for text that does not convert, yet the call still
    // succeeds. The repeated 'x' appears twice in keys, while the map holds only the last line's
    // values.
    EXPECT_EQ(ParseKeyValue("x: 1 2\ny: not support\nz: abc\nx: 3", keys, map), QV_SML_SUCCESS);
    EXPECT_THAT(keys, ElementsAre("x", "x"));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_THAT(map["x"], ElementsAre(3u));

    struct Case {
        const char* text;
        int wantCode;
        std::vector<std::string> wantKeys;
    };
    // An empty key fails the call. A line without a colon fails it too, but keys from earlier
    // lines stay. Keys are not trimmed, and empty text succeeds with nothing.
    const Case cases[] = {
        {": 1", QV_SML_SYSFS_ERROR, {}},
        {"a: 1\nno colon\nb: 2", QV_SML_SYSFS_ERROR, {"a"}},  // earlier lines stay
        {" lead: 4\n", QV_SML_SUCCESS, {" lead"}},          // key untrimmed
        {"a: 5 6 x 7", QV_SML_SUCCESS, {"a"}},
        {"", QV_SML_SUCCESS, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> k;
        std::unordered_map<std::string, std::vector<int>> m;
        EXPECT_EQ(ParseKeyValue(c.text, k, m), c.wantCode);
        EXPECT_EQ(k, c.wantKeys);
    }
    std::vector<std::string> k;
    std::unordered_map<std::string, std::vector<int>> ints;
    // Values stop at the first token that fails to convert, so the 7 after 'x' is lost.
    ParseKeyValue("a: 5 6 x 7", k, ints);
    EXPECT_THAT(ints["a"], ElementsAre(5, 6));
}

TEST(ParseKeyValue, LongAndTextValues) {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::vector<long>> longs;
    // long values keep their full width, beyond 32 bits.
    EXPECT_EQ(ParseKeyValue("big: -9000000000 1", keys, longs), QV_SML_SUCCESS);
    EXPECT_THAT(longs["big"], ElementsAre(-9000000000L, 1L));
    keys.clear();
    std::unordered_map<std::string, std::vector<std::string>> words;
    // String values are split on blanks and tabs. A key whose value is blank, or whose value holds
    // 'not support', is left out of keys entirely.
    EXPECT_EQ(ParseKeyValue("fw: v1.2\t rc3 \nempty:   \nbad: not support yet", keys, words), QV_SML_SUCCESS);
    EXPECT_THAT(keys, ElementsAre("fw"));
    EXPECT_THAT(words["fw"], ElementsAre("v1.2", "rc3"));
}

TEST(ParseValueAfterColon, AppendsValuesAndStopsAtAnEmptyPart) {
    struct Case {
        const char* text;
        int wantCode;
        std::vector<int> want;
    };
    // Values from every line go into one vector, with 'not support' lines skipped and extraction
    // stopping at a bad token. An empty line, or a colon with nothing after it, ends parsing with
    // SYSFS_ERROR but keeps what was already appended. A line without a colon is parsed whole, as
    // in '4 5'.
    const Case cases[] = {
        {"a: 1 2\n\nb: 3", QV_SML_SYSFS_ERROR, {1, 2}},
        {"a: 1\nb: not support\nc: 2 x 9", QV_SML_SUCCESS, {1, 2}},
        {"4 5\nc:", QV_SML_SYSFS_ERROR, {4, 5}},
        {"a: -1", QV_SML_SUCCESS, {-1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> values;
        EXPECT_EQ(ParseValueAfterColon(c.text, values), c.wantCode);
        EXPECT_EQ(values, c.want);
    }
    std::vector<unsigned> u;
    EXPECT_EQ(ParseValueAfterColon("a: 7 8", u), QV_SML_SUCCESS);
    EXPECT_THAT(u, ElementsAre(7u, 8u));
}

TEST(ParseKeyValueWithoutColon, ThreeColumnsOr4) {
    std::vector<std::string> names;
    std::vector<unsigned> firsts, seconds;
    // Each line must hold a name and two values separated by blanks or tabs, and the three columns
    // are appended to parallel vectors.
    EXPECT_EQ(ParseKeyValueWithoutColon("xcore 1 2\nvcn\t3   4", names, firsts, seconds), QV_SML_SUCCESS);
    EXPECT_THAT(names, ElementsAre("xcore", "vcn"));
    EXPECT_THAT(firsts, ElementsAre(1u, 3u));
    EXPECT_THAT(seconds, ElementsAre(2u, 4u));

    std::vector<std::string> words;
    names.clear();
    firsts.clear();
    // The third column may be text when its vector holds strings.
    EXPECT_EQ(ParseKeyValueWithoutColon("gfx 0 on\nsdma 1 off", names, firsts, words), QV_SML_SUCCESS);
    EXPECT_THAT(words, ElementsAre("on", "off"));

    // Too few columns, a trailing empty line, or a column that does not convert to unsigned each
    // give SYSFS_ERROR.
    for (const char* bad : {"xcore 1", "xcore 1 2\n\n", "xcore x 2", "xcore 1 two"}) {
        std::vector<std::string> n;
        std::vector<unsigned> f, s;
        EXPECT_EQ(ParseKeyValueWithoutColon(bad, n, f, s), QV_SML_SYSFS_ERROR) << bad;
    }
}

// ---- Small helpers ----------------------------------------------------------------

TEST(GetBitState, WritesLowBitsFirstAndZeroesTheRest) {
    struct Case {
        const char* text;
        unsigned count;
        std::vector<int> want;
    };
    // The text is read as an integer and bit i goes to slot i, lowest bit first. Negative numbers
    // use two's complement, so '-2' gives 0 then ones, and '6' with count 2 gives only bits 0 and
    // 1.
    const Case cases[] = {
        {"5", 4, {1, 0, 1, 0}},
        {"-1", 3, {1, 1, 1}},
        {"0", 3, {0, 0, 0}},
        {"6", 2, {0, 1}},
        {"-2", 4, {0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One extra slot holding 9 detects any write past count.
        std::vector<int> bits(c.count + 1, 9);
        GetBitState(c.text, bits.data(), c.count);
        EXPECT_THAT(std::vector<int>(bits.begin(), bits.begin() + c.count), ElementsAreArray(c.want));
        EXPECT_EQ(bits[c.count], 9);  // nothing past count
    }
    int bits[2] = {};
    // The 'not support' text throws NOT_SUPPORTED, just as it does in stoi.
    EXPECT_EQ(CodeOf([&] { GetBitState("not support", bits, 2); }), QV_SML_NOT_SUPPORTED);
}

TEST(BdfIdTo32Bits, PacksTheFields) {
    struct Case {
        const char* bdf;
        unsigned want;
    };
    // The expected values fit domain << 16 | bus << 8 | device << 3 | function, with the fields
    // read as hex. For example, '0001:81:1f.7' gives 0x10000 + 0x8100 + 0xf8 + 7 = 0x181ff.
    const Case cases[] = {
        {"0000:03:00.0", 0x300},
        {"0001:81:1f.7", 0x181ff},
        {"0000:3b:00.1", 0x3b01},
        {"0000:zz:01.0", 0x8},  // a field that does not convert counts as 0
    };
    for (const auto& c : cases) EXPECT_EQ(BdfIdTo32Bits(c.bdf), c.want) << c.bdf;
}

TEST(HexText, LowerCaseWithoutPadding) {
    // Digits are lower case with no zero padding, and -1 prints as its 32-bit two's complement.
    EXPECT_EQ(IntToHexString(0), "0x0");
    EXPECT_EQ(IntToHexString(16385), "0x4001");
    EXPECT_EQ(IntToHexString(-1), "0xffffffff");
    EXPECT_EQ(Int2HexStr(0x41AB), "0x41ab");
    EXPECT_EQ(Int2HexStr(0xDEADBEEFu), "0xdeadbeef");
}

TEST(AddValueForArray, AddsWithWrapAround) {
    int values[3] = {1, -5, INT_MAX};
    // Only the first count elements change: count 2 adds 10 to 1 and -5 and leaves INT_MAX alone.
    AddValueForArray(values, 2, 10);
    EXPECT_THAT(values, ElementsAre(11, 5, INT_MAX));
    // Adding 1 to INT_MAX wraps to INT_MIN instead of saturating.
    AddValueForArray(values + 2, 1, 1);
    EXPECT_EQ(values[2], INT_MIN);
}

TEST(NameTests, NumbersAndDirectoryEntries) {
    struct Case {
        const char* text;
        bool number;
        bool parentOrOwn;
    };
    // IsNumber accepts only non-empty strings of decimal digits, with no sign or blank.
    // IsParentOrOwnDir matches exactly '.' and '..'.
    const Case cases[] = {
        {"0", true, false},  {"123", true, false}, {"", false, false}, {"-1", false, false},
        {" 1", false, false}, {"1a", false, false}, {".", false, true}, {"..", false, true},
        {"...", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumber(c.text), c.number) << c.text;
        EXPECT_EQ(IsParentOrOwnDir(c.text), c.parentOrOwn) << c.text;
    }
}

TEST(FileTests, ExistReadableWritableUnderTheHostRoot) {
    qvtest::QvFakeHost host;
    // The host's setters return the host, so calls chain. Existence covers directories too, while
    // readability and writability are checked separately, so a file can fail one and pass the
    // other.
    host.File("/sys/ok", "1").Unreadable("/sys/noread", "1").Unwritable("/sys/nowrite", "1").Dir("/sys/dir");
    EXPECT_TRUE(CheckIfFileExist("/sys/ok"));
    EXPECT_TRUE(CheckIfFileExist("/sys/dir"));
    EXPECT_FALSE(CheckIfFileExist("/sys/none"));
    EXPECT_TRUE(CheckIfFileReadable("/sys/ok"));
    EXPECT_FALSE(CheckIfFileReadable("/sys/noread"));
    EXPECT_TRUE(CheckIfFileReadable("/sys/nowrite"));
    EXPECT_TRUE(CheckIfFileWritable("/sys/noread"));
    EXPECT_FALSE(CheckIfFileWritable("/sys/nowrite"));
    EXPECT_FALSE(CheckIfFileReadable("/sys/none"));
}

TEST(FileTests, FirstLineDirectoriesAndLinksUnderTheHostRoot) {
    qvtest::QvFakeHost host;
    // '/sys/empty' is created with no content at all.
    host.File("/sys/two", "first\nsecond\n").File("/sys/blank", "\n").File("/sys/empty");
    host.Unreadable("/sys/noread", "x\n").File("/sys/d/10").File("/sys/d/9").Dir("/sys/d/a");
    host.Link("/sys/link", "/sys/d");

    struct Case {
        const char* path;
        bool ok;
        const char* want;
    };
    // A file whose first line is empty succeeds with an empty string, while an empty file fails
    // like a missing or unreadable one. line is only checked on success.
    const Case cases[] = {
        {"/sys/two", true, "first"}, {"/sys/blank", true, ""}, {"/sys/empty", false, ""},
        {"/sys/none", false, ""},    {"/sys/noread", false, ""},
    };
    for (const auto& c : cases) {
        std::string line = "kept";
        EXPECT_EQ(ReadFirstLine(c.path, line), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(line, c.want) << c.path;
        }
    }

    std::vector<std::string> names = {"old"};
    // versionsort orders '9' before '10', and entries are appended after what names already holds;
    // '.' and '..' are not listed.
    ASSERT_TRUE(ListDirEntries("/sys/d", names, versionsort));
    EXPECT_THAT(names, ElementsAre("old", "9", "10", "a"));  // appended, numbers as numbers
    names.clear();
    // alphasort compares as text, so '10' comes before '9'.
    ASSERT_TRUE(ListDirEntries("/sys/d", names, alphasort));
    EXPECT_THAT(names, ElementsAre("10", "9", "a"));
    EXPECT_FALSE(ListDirEntries("/sys/none", names));

    EXPECT_TRUE(OpensAsDirectory("/sys/d"));
    // The link resolves to a directory, so it opens as one.
    EXPECT_TRUE(OpensAsDirectory("/sys/link"));
    EXPECT_FALSE(OpensAsDirectory("/sys/two"));
    EXPECT_FALSE(OpensAsDirectory("/sys/none"));

    EXPECT_EQ(RealHostPath("/sys/link"), "/sys/d");  // a host path, not the tree's real one
    EXPECT_EQ(RealHostPath("/sys/none"), "");
}

TEST(EnvTest, GetEnvUsesTheDefaultWhenUnsetOrEmpty) {
    static constexpr const char* c_name = "QV_TEST_REG_ROOT";
    // The scoped variable starts unset and is changed per row through Set, which can be called on
    // a const object.
    const qvtest::QvScopedEnv env(c_name, nullptr);
    struct Case {
        const char* value;  // nullptr: unset
        const char* want;
    };
    // The suffix is appended to the variable's value, or to the default when the variable is unset
    // or empty.
    const Case cases[] = {
        {nullptr, "/sys/kernel/debug/qvcd/reg_dump"},
        {"/tmp/x", "/tmp/x/reg_dump"},
        {"", "/sys/kernel/debug/qvcd/reg_dump"},  // not "/reg_dump" at the filesystem root
    };
    for (const auto& c : cases) {
        env.Set(c.value);
        EXPECT_EQ(GetEnv(c_name, "/reg_dump", "/sys/kernel/debug/qvcd"), c.want) << (c.value ? c.value : "unset");
    }
}

TEST(GetNumaNodeId, NegativeMissingAndGarbageGive0) {
    struct Case {
        const char* text;  // nullptr: no file
        int want;
    };
    // Negative, garbage, empty or missing numa_node all give 0, while '0x2' gives 2.
    const Case cases[] = {{"1\n", 1}, {"-1\n", 0}, {nullptr, 0}, {"x\n", 0}, {"", 0}, {"0x2\n", 2}};
    for (const auto& c : cases) {
        qvtest::QvFakeHost host;
        host.Dir("/sys/bus/pci/devices/0000:03:00.0");
        if (c.text) host.File("/sys/bus/pci/devices/0000:03:00.0/numa_node", c.text);
        EXPECT_EQ(GetNumaNodeId("/sys/bus/pci/devices/0000:03:00.0"), c.want) << (c.text ? c.text : "no file");
    }
}

// ---- Writer ---------------------------------------------------------------------------

enum class TestMode { Off = 0, Debug = 7 };

TEST(WriteSysfs, FormatsValuesOnOneLine) {
    qvtest::QvFakeHost host;
    host.File("/sys/w", "old text that is longer\n");
    // Values are written space-separated on one line ending in a newline, replacing the older,
    // longer content.
    EXPECT_EQ(WriteSysfs("/sys/w", "xcore", 1, 2.5f), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read("/sys/w"), "xcore 1 2.5\n");  // truncated, not appended

    const char name[8] = "vcn";
    const std::string mode = "set";
    // bools print as 1 and 0 and the enum class as its underlying 7. Floating values use default
    // stream formatting, so 1.0 / 3 prints as 0.333333 and 100.0f as 100.
    EXPECT_EQ(WriteSysfs("/sys/w", mode, name, true, false, TestMode::Debug, 100.0f, 1.0 / 3, -4L, 7u), 0);
    EXPECT_EQ(host.Read("/sys/w"), "set vcn 1 0 7 100 0.333333 -4 7\n");
}

TEST(WriteSysfs, OpenAndFlushFailures) {
    qvtest::QvFakeHost host;
    host.Unwritable("/sys/ro", "keep");
    // Opening a read-only file fails with SYSFS_ERROR and leaves its content as it was.
    EXPECT_EQ(WriteSysfs("/sys/ro", 1), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read("/sys/ro"), "keep");
    EXPECT_EQ(WriteSysfs("/sys/no/such/dir/file", 1), QV_SML_SYSFS_ERROR);

    // A driver that refuses the value fails the flush at close: /dev/full does the same.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The long run of '..' climbs above the fake root, so the relative link lands on the real
    // /dev/full. Writes there fail at flush, which the writer reports as SYSFS_WRITE_ERROR rather
    // than the open error.
    host.Link("/sys/full", "../../../../../../../../../../../../dev/full");
    EXPECT_EQ(WriteSysfs("/sys/full", "value"), QV_SML_SYSFS_WRITE_ERROR);
}

TEST(WriteSysfs, StreamFormEndsTheLine) {
    std::ostringstream out;
    out << "a 1 ";
    // The stream form appends the value and a newline to what the stream already holds.
    EXPECT_EQ(WriteSysfs(out, "tail"), QV_SML_SUCCESS);
    EXPECT_EQ(out.str(), "a 1 tail\n");
}

// ---- Device id lists -------------------------------------------------------------------

TEST(GetAllVirtualizedDeviceIds, AscendingAndBoundedByTheRecord) {
    using Ids = QvSmlVirtualDeviceIds;
    std::map<unsigned, int> devices;
    // 130 ids from 100 to 229, more than the record holds.
    for (unsigned id = 100; id < 100 + 130; ++id) devices[id] = 0;
    Ids ids{};
    // A stale count of 999 must be overwritten.
    ids.count = 999;
    GetAllVirtualizedDeviceIds(devices, &ids);
    // The record is capped at 128 ids taken in ascending key order, so the last one stored is 100
    // + 127 = 227.
    ASSERT_EQ(ids.count, 128);
    EXPECT_EQ(ids.ids[0], 100u);
    EXPECT_EQ(ids.ids[127], 227u);

    std::map<unsigned, int> few = {{105, 0}, {101, 0}, {103, 0}};
    // Map keys are ordered, so ids come out ascending whatever order they were inserted in.
    GetAllVirtualizedDeviceIds(few, &ids);
    ASSERT_EQ(ids.count, 3);
    EXPECT_THAT(std::vector<unsigned>(ids.ids, ids.ids + 3), ElementsAre(101u, 103u, 105u));
}

}  // namespace
}  // namespace qvsml
