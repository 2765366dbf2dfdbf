/*
 * Tests the stream readers that take one line, convert the part after its colon (or first space)
 * and throw a code on failure. It also tests the array readers that fill a fixed count from one
 * line, and the stream form of WriteSysfs. Each read consumes one line, so successive calls walk
 * down the stream.
 */
#include "sml/core/stream_readers.h"

#include "qvsml.h"
#include "qvsml/host_root.h"
#include "tests/support/thrown_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvsml {
namespace {

using ::testing::ElementsAre;
using qvtest::CodeOf;

// ---- Single-value stream readers ------------------------------------------------

TEST(StreamReaders, ConvertTheirPartOrThrow) {
    struct Case {
        const char* name;
        const char* text;
        std::function<long long(std::istream&)> read;
        int wantCode;
        long long want;
    };
    // Each lambda wraps one reader overload and widens its result to long long, so one table
    // covers all the types.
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
    // Hex reading needs the colon. The unsigned reader rejects values past int range. unsigned
    // short accepts 0 to 65535 and rejects -1. For long, "not support" gives QV_SML_SYSFS_ERROR
    // rather than QV_SML_NOT_SUPPORTED. GetValueSpace falls back to the whole line when there is
    // no space. GetValueD picks the base from the prefix for int and unsigned, but stays decimal
    // for unsigned long, so "0x10" reads as 0.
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
        std::istringstream stream(c.text);
        long long got = -1;
        EXPECT_EQ(CodeOf([&] { got = c.read(stream); }), c.wantCode);
        if (c.wantCode == 0) {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(StreamReaders, WriteOnlyOnSuccessAndReadLineByLine) {
    std::istringstream stream("name:  QVR410 \nv: oops\n");
    std::string name;
    GetValue(stream, name);
    // Everything after the colon is kept, including its spaces.
    EXPECT_EQ(name, "  QVR410 ");  // untrimmed
    int v = 42;
    EXPECT_EQ(CodeOf([&] { GetValue(stream, v); }), QV_SML_SYSFS_ERROR);
    // A failed conversion leaves the target untouched.
    EXPECT_EQ(v, 42);

    std::ifstream closed(HostPath("/nonexistent/file"));
    // A stream that never opened throws as well.
    EXPECT_EQ(CodeOf([&] { GetValue(closed, name); }), QV_SML_SYSFS_ERROR);
}

TEST(ArrayReaders, FillExtractAndThrowWithoutALine) {
    // The first line fills 1 and 2, and the rest take the fill value -1. On the second line, "x"
    // is stored as 0 and reading stops there, so 3 is never read. The hex line reads "0x1f" and
    // "ff" alike.
    std::istringstream stream("v: 1 2\nv: 1 x 3\nr: 0x1f ff 10\n");
    int a[4];
    GetArrayValue(stream, a, 4, -1);
    EXPECT_THAT(a, ElementsAre(1, 2, -1, -1));
    GetArrayValue(stream, a, 4, -1);
    EXPECT_THAT(a, ElementsAre(1, 0, -1, -1));
    unsigned h[2];
    GetHexArrayValue(stream, h, 2, 7u);
    EXPECT_THAT(h, ElementsAre(31u, 255u));
    unsigned u[2] = {5, 5};
    // No lines are left, so it throws and u keeps its old values.
    EXPECT_EQ(CodeOf([&] { GetArrayValue(stream, u, 2, 0u); }), QV_SML_SYSFS_ERROR);
    EXPECT_THAT(u, ElementsAre(5u, 5u));
}

TEST(WriteSysfs, StreamFormEndsTheLine) {
    std::ostringstream out;
    out << "a 1 ";
    // The text is appended after what the stream already holds, and a newline is added.
    EXPECT_EQ(WriteSysfs(out, "tail"), QV_SML_SUCCESS);
    EXPECT_EQ(out.str(), "a 1 tail\n");
}

}  // namespace
}  // namespace qvsml
