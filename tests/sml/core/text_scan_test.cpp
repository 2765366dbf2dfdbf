// The scanners that replace stream extraction: lines as std::getline splits
// them, numbers and words as classic-locale stream input takes them. The
// stream is the oracle: every case runs through both.

#include "sml/core/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qvsml::QvLines;
using qvsml::QvScan;
using qvsml::ScanInteger;

// What the stream does with repeated extractions of T: the values it writes
// (also on the failing extraction) and whether each succeeded.
template <typename T>
std::vector<std::pair<T, bool>> StreamExtractions(const std::string& text, int base) {
    std::istringstream in(text);
    // The stream uses the classic locale so no locale grouping or digit rules can make it disagree
    // with the scanner.
    in.imbue(std::locale::classic());
    // Hex mode is sticky, so it applies to every extraction in the loop below, not only the first.
    if (base == 16) in >> std::hex;
    std::vector<std::pair<T, bool>> out;
    // At most eight extractions per text, stopping after the first failure, so the value the
    // stream writes on the failing extraction is recorded too.
    for (int i = 0; i < 8; ++i) {
        T value = T(77);  // a value no extraction of these texts writes unless it means to
        const bool ok = static_cast<bool>(in >> value);
        out.emplace_back(value, ok);
        if (!ok) break;
    }
    return out;
}

// Mirrors the stream loop with the same cap of eight and the same 77 start, so both vectors line
// up pair by pair. Later numbers are reached only because ScanInteger consumes from rest.
template <typename T>
std::vector<std::pair<T, bool>> ScanExtractions(const std::string& text, int base) {
    std::string_view rest = text;
    std::vector<std::pair<T, bool>> out;
    for (int i = 0; i < 8; ++i) {
        T value = T(77);
        // Only QvScan::Ok counts as success. NoInput, Failed and Overflow all become false, as a
        // failed stream extraction would.
        const bool ok = ScanInteger(rest, value, base) == QvScan::Ok;
        out.emplace_back(value, ok);
        if (!ok) break;
    }
    return out;
}

template <typename T>
void ExpectSameAsStream(const std::string& text) {
    // Each text runs in decimal and in hex, so "ff" must fail in one base and parse in the other.
    for (int base : {10, 16}) {
        // One text runs through fourteen comparisons (seven types, two bases), so the trace names
        // text, base, width and signedness to tell which one failed.
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\" base " << base << " type " << sizeof(T)
                                        << (std::is_signed_v<T> ? " signed" : " unsigned"));
        EXPECT_EQ(ScanExtractions<T>(text, base), StreamExtractions<T>(text, base));
    }
}

// Range limits differ per type, so a case such as "2147483648" or "-1" can overflow or fail for
// one type and pass for another.
void ExpectSameForEveryType(const std::string& text) {
    ExpectSameAsStream<int>(text);
    ExpectSameAsStream<unsigned>(text);
    ExpectSameAsStream<long>(text);
    ExpectSameAsStream<unsigned long>(text);
    ExpectSameAsStream<long long>(text);
    ExpectSameAsStream<unsigned long long>(text);
    ExpectSameAsStream<unsigned short>(text);
}

// The cases cover signs, hex prefixes, odd blanks, trailing junk and each type's limits on both
// sides.
TEST(ScanInteger, MatchesStreamExtraction) {
    const char* cases[] = {
        "", "   ", "0", "7", "-7", "+7", "-", "+", "- 5", "12abc", "abc", "  42  43\t44\n45",
        "007", "0x1f", "0X1F", "0x", "0xg", "0x0x5", "00x5", "ff", "FF 10", "1.5", ".5",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "-1", "-4294967295", "65535", "65536", "-65535", "9223372036854775807", "9223372036854775808",
        "-9223372036854775808", "-9223372036854775809", "18446744073709551615", "18446744073709551616",
        "99999999999999999999999", "-99999999999999999999999", "\v\f\r 5", "5,6", "not support", "1e3",
        "ffffffff", "100000000", "7fffffff", "80000000", "-80000000", "ffffffffffffffff", "10000000000000000",
        // Digit runs either side of what each type always holds (4, 9 and 18
        // digits), and leading zeros longer than that.
        "9999", "99999", "-99999", "999999999", "9999999999", "-999999999", "999999999999999999",
        "9999999999999999999", "-999999999999999999", "-9999999999999999999", "0000000000000000000000042",
        "-000000000000000000000009x", "1234567890123456789 5", "65535x", "42:43",
    };
    for (const char* text : cases) ExpectSameForEveryType(text);
}

TEST(ScanInteger, MatchesStreamExtractionOnRandomTexts) {
    // A fixed seed gives the same texts on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    // Digits, hex letters, signs and blanks dominate, so most texts look partly like numbers.
    const std::string alphabet = "0123456789abcdefxX+- \t\n:.Z";
    for (int i = 0; i < 400; ++i) {
        std::string text;
        // Lengths run from 0 to 23, so empty text is among the cases.
        const int length = static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        ExpectSameForEveryType(text);
        // Stopping at the first failing text keeps one fault from flooding the output with
        // hundreds of traces.
        if (HasFailure()) break;
    }
}

TEST(ScanInteger, NoInputLeavesTheOutputAndOverflowIsTold) {
    struct Case {
        const char* text;
        QvScan want;
        long long value;
    };
    // Blank-only text leaves the output at 77, bad input writes 0, and overflow clamps to int's
    // max or min.
    const Case cases[] = {
        {" \t\n", QvScan::NoInput, 77},
        {"x", QvScan::Failed, 0},
        {"2147483648", QvScan::Overflow, std::numeric_limits<int>::max()},
        {"-2147483649", QvScan::Overflow, std::numeric_limits<int>::min()},
        {"-2147483648", QvScan::Ok, std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string_view text = c.text;
        // The 77 start shows whether ScanInteger wrote to value at all.
        int value = 77;
        EXPECT_EQ(ScanInteger(text, value), c.want);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ScanWord, TakesOneBlankDelimitedWord) {
    std::string_view text = "  xcore\tdpm\n";
    std::string_view word;
    ASSERT_TRUE(qvsml::ScanWord(text, word));
    EXPECT_EQ(word, "xcore");
    ASSERT_TRUE(qvsml::ScanWord(text, word));
    EXPECT_EQ(word, "dpm");
    EXPECT_FALSE(qvsml::ScanWord(text, word));
    // A failing ScanWord after the last word leaves word holding the previous word.
    EXPECT_EQ(word, "dpm");
}

TEST(Find, AnswersWhatTheLibrarysFindAnswers) {
    // The explicit length 7 keeps the embedded NUL. A C-string constructor would stop after "b".
    const std::string_view whole("a:b\0:c\n", 7);
    const std::string_view cases[] = {"", ":", "a", "a:", ":a", "ab:cd:ef", whole, whole.substr(4), whole.substr(0, 1)};
    for (std::string_view text : cases) {
        for (char c : {':', '\n', '\0', 'z'}) {
            SCOPED_TRACE(testing::Message() << '"' << text << "\" '" << c << '\'');
            const auto at = text.find(c);
            // Find returns a pointer into text itself, or nullptr where std::string_view::find
            // gives npos.
            EXPECT_EQ(qvsml::Find(text, c), at == std::string_view::npos ? nullptr : text.data() + at);
        }
    }
    // Usable where a constant is computed.
    static_assert(*(qvsml::Find("key: 1", ':') + 1) == ' ');
    static_assert(qvsml::Find("key", ':') == nullptr);
}

TEST(QvLines, SplitsAsGetline) {
    // Getline keeps a CR before LF in the line and gives no empty line after a final newline, and
    // QvLines must match both.
    const char* cases[] = {"", "a", "a\n", "a\n\n", "\n", "\n\nb", "a\nb", "a\r\nb\n", "a\n b \n\n c"};
    for (const char* text : cases) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        std::vector<std::string> want, got;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) want.push_back(line);
        // Next hands out views until it returns null. Each view is copied into a string before the
        // comparison.
        QvLines lines(text);
        while (const std::string_view* line = lines.Next()) got.emplace_back(*line);
        EXPECT_EQ(got, want);
    }
}

}  // namespace
