/*
 * Tests the text-to-number conversions and small numeric helpers from number_text.h. Most tests
 * run a table of cases through one function. Throwing forms are wrapped in CodeOf, which the
 * tables expect to give 0 when nothing is thrown and the error code otherwise. The non-throwing
 * "_nt" forms are checked through their bool result and the output they leave behind.
 */
#include "sml/core/number_text.h"

#include "qvsml.h"
#include "tests/support/thrown_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace qvsml {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using qvtest::CodeOf;

// ---- Number conversions -------------------------------------------------------------

TEST(Conversions, StoiBoundsBasesAndNotSupport) {
    // One stoi call: the text, the base passed through, the code it should throw (0 for none), and
    // the value, which is checked only when no code is expected.
    struct Case {
        const char* text;
        int base;
        int wantCode;
        int want;
    };
    // Trailing text after the number is ignored ("45 C" gives 45) and leading spaces are skipped.
    // Values past int range throw, even 4294967295, which fits in unsigned. Base 0 takes the base
    // from the prefix: "010" is 8 and "0x10" is 16. The phrase "not support" anywhere in the text
    // throws QV_SML_NOT_SUPPORTED. The match is case-sensitive, and the phrase is ignored when a
    // number comes first ("5 not support" gives 5).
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
        int got = -99;
        EXPECT_EQ(CodeOf([&] { got = qvsml::stoi(c.text, c.base); }), c.wantCode);
        if (c.wantCode == 0) {
            EXPECT_EQ(got, c.want);
        }
    }
}

// Only stoi maps "not support" to QV_SML_NOT_SUPPORTED; stol, stoul and stof throw
// QV_SML_SYSFS_ERROR for it. 2^64 overflows stoul, while stol holds -9000000000, past 32 bits.
TEST(Conversions, OtherThrowingConversionsAlwaysThrow4) {
    EXPECT_EQ(CodeOf([] { (void)qvsml::stol("not support"); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(CodeOf([] { (void)qvsml::stoul("not support", 10); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(CodeOf([] { (void)qvsml::stof("not support"); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(CodeOf([] { (void)qvsml::stoul("18446744073709551616", 10); }), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(qvsml::stol("-9000000000"), -9000000000L);
    EXPECT_EQ(qvsml::stoul("ffffffffff", 16), 0xffffffffffUL);
    EXPECT_FLOAT_EQ(qvsml::stof(" 2.5W"), 2.5f);
}

TEST(Conversions, NonThrowingFormsLeaveTheOutputOnFailure) {
    int i = 3;
    EXPECT_FALSE(stoi_nt("x", i));
    EXPECT_FALSE(stoi_nt("4294967295", i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(stoi_nt("ff", i, 16));
    EXPECT_EQ(i, 255);

    unsigned u = 3;
    // stoui_nt has no 32-bit range check, unlike stoi_nt: 4294967296 is 2^32, so the low 32 bits
    // are 0, and 0x100000001 leaves 1.
    EXPECT_TRUE(stoui_nt("4294967296", u));  // low 32 bits of the 64-bit value
    EXPECT_EQ(u, 0u);
    EXPECT_TRUE(stoui_nt("0x100000001", u, 16));
    EXPECT_EQ(u, 1u);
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

// ---- Small helpers ----------------------------------------------------------------

TEST(GetBitState, WritesLowBitsFirstAndZeroesTheRest) {
    // count bits are written with bit 0 first. "-2" is ...1110 in two's complement, so four bits
    // give {0, 1, 1, 1}. "6" is 110, and with count 2 its top bit is dropped, giving {0, 1}.
    struct Case {
        const char* text;
        unsigned count;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"5", 4, {1, 0, 1, 0}},
        {"-1", 3, {1, 1, 1}},
        {"0", 3, {0, 0, 0}},
        {"6", 2, {0, 1}},
        {"-2", 4, {0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One extra slot, preset to 9, shows whether anything is written past count.
        std::vector<int> bits(c.count + 1, 9);
        GetBitState(c.text, bits.data(), c.count);
        EXPECT_THAT(std::vector<int>(bits.begin(), bits.begin() + c.count), ElementsAreArray(c.want));
        EXPECT_EQ(bits[c.count], 9);  // nothing past count
    }
    int bits[2] = {};
    EXPECT_EQ(CodeOf([&] { GetBitState("not support", bits, 2); }), QV_SML_NOT_SUPPORTED);
}

// The expected values fit domain<<16 | bus<<8 | device<<3 | function. For "0001:81:1f.7": 0x10000
// + 0x8100 + 0xf8 + 7 = 0x181ff. For "0000:zz:01.0" the bus counts as 0, leaving 1<<3 = 0x8.
TEST(BdfIdTo32Bits, PacksTheFields) {
    struct Case {
        const char* bdf;
        unsigned want;
    };
    const Case cases[] = {
        {"0000:03:00.0", 0x300},
        {"0001:81:1f.7", 0x181ff},
        {"0000:3b:00.1", 0x3b01},
        {"0000:zz:01.0", 0x8},  // a field that does not convert counts as 0
    };
    for (const auto& c : cases) EXPECT_EQ(BdfIdTo32Bits(c.bdf), c.want) << c.bdf;
}

TEST(HexText, LowerCaseWithoutPadding) {
    // The int is printed as its 32-bit unsigned pattern, so -1 gives eight f digits, with no zero
    // padding.
    EXPECT_EQ(IntToHexString(0), "0x0");
    EXPECT_EQ(IntToHexString(16385), "0x4001");
    EXPECT_EQ(IntToHexString(-1), "0xffffffff");
    EXPECT_EQ(Int2HexStr(0x41AB), "0x41ab");
    EXPECT_EQ(Int2HexStr(0xDEADBEEFu), "0xdeadbeef");
}

// Only the first count elements change, and INT_MAX plus 1 is expected to wrap to INT_MIN.
TEST(AddValueForArray, AddsWithWrapAround) {
    int values[3] = {1, -5, INT_MAX};
    AddValueForArray(values, 2, 10);
    EXPECT_THAT(values, ElementsAre(11, 5, INT_MAX));
    AddValueForArray(values + 2, 1, 1);
    EXPECT_EQ(values[2], INT_MIN);
}

}  // namespace
}  // namespace qvsml
