/*
 * Checks QvLogExpression against std::regex as the reference engine. For each pattern in
 * c_logExpressions, the tests compare group counts, whether a match is found, and each group's
 * matched flag, text and offset, over fixed and random lines. Further tests pin how ToRe2Syntax
 * rewrites dots, which patterns the constructor rejects with std::invalid_argument, and that lines
 * of a megabyte still match with the expected groups.
 */
#include "tool/log/log_expression.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "tool/log/log_parser.h"

namespace {

using namespace qvdiag;
using namespace std::string_literals;

// Any trigger found as a substring counts; an empty c_logTriggers would make this false for every
// line.
bool HoldsATrigger(const std::string& line) {
    for (const std::string& trigger : c_logTriggers)
        if (line.find(trigger) != std::string::npos) return true;
    return false;
}

// Compares a search with std::regex_search on a line short enough for it. A line
// that std::regex finds a match in must also hold one of the triggers, or the
// scanner would pass it over.
void ExpectSameAsStdRegex(const QvLogExpression& ours, const std::regex& reference, const std::string& line) {
    std::vector<QvLogExpression::Group> groups;
    std::smatch want;
    bool found = ours.Search(line, groups);
    // ASSERT ends this helper at once on a mismatch, so the group checks below never read groups
    // from a search whose outcome differs.
    ASSERT_EQ(found, std::regex_search(line, want, reference)) << line;
    if (!found) return;
    EXPECT_TRUE(HoldsATrigger(line)) << line;
    // On a match std::smatch holds the whole match as group 0 plus one entry per capture group, so
    // the two sizes agree only if QvLogExpression also reports group 0.
    ASSERT_EQ(groups.size(), want.size()) << line;
    for (size_t g = 0; g < want.size(); ++g) {
        EXPECT_EQ(groups[g].matched, want[g].matched) << line << " group " << g;
        EXPECT_EQ(std::string(groups[g].text), want[g].str()) << line << " group " << g;
        if (groups[g].matched) {
            // Group texts are views into `line`, so subtracting line.data() gives the same index
            // that position(g) reports; only matched groups carry a position worth comparing.
            EXPECT_EQ(static_cast<long>(groups[g].text.data() - line.data()), want.position(g)) << line << " " << g;
        }
    }
}

TEST(QvLogExpressionTest, LogExpressionsMatchLikeStdRegex) {
    // The lines cover no trigger at all, carriage returns inside and at the end of fields,
    // lower-case and long bus numbers, names of 21 and 20 letters, bytes above 0x7f and, through
    // the "s" suffix, embedded NUL bytes that a plain C string literal would cut short.
    const std::vector<std::string> lines = {
        "",
        "kernel: nothing here",
        "Dec 13 kernel: [  1.0] GPU.B300.D1.x EID (0000:03:00.0): HbmErr, row 5 failed",
        "a.Bc.D2.y.z EID (dev (x)): Word, one, two): W2, tail",
        "QVCD.B300.PCIE.ALERT link down",
        "QVCD.B300.PCIE.ALERT",
        "x SELVO.B1B00.D1.V12.THERMAL.ERROR hot, very hot",
        "QVGVM.B12.MEM.ERROR short bus",
        "QVCD.B1234ABCDE.X.ERROR bus too long but fine",
        "QVCD.b300.PCIE.ALERT lower case bus",
        "SDK.12.module.part EID (0000:1b:00.0): Code_1, message here",
        "SDK.12.mod.ule.part EID (0000:1b:00.0): Code_1, message here",
        "xx SDK.7.a\rb.c EID (q): w, m",
        "GPU.B300.x EID (a): , empty word",
        "GPU.B300.x EID (a): word,",
        "GPU.B300.x EID (a): word, \r",
        "GPU.B300.x\r EID (a): word, tail",
        "GPU.B300.x EID (a\r): word, tail",
        "QVCD.B300.PCIE.ALERT \r",
        "QVCD.B300.D7.V1.ABCDEFGHIJKLMNOPQRSTU.ERROR too long a name",
        "QVCD.B300.D7.V1.ABCDEFGHIJKLMNOPQRST.ERROR twenty letters",
        "\xff\xfeQVCD.B300.PCIE.ERROR \xff bytes",
        "GPU.B\xe9t\xe9.x EID (\xff): mot\xe9, \xff",
        "GPU.B300.x EID (a\0b): word, t\0il"s,
    };
    for (size_t e = 0; e < c_logExpressions.size(); ++e) {
        SCOPED_TRACE(e);
        QvLogExpression ours(c_logExpressions[e]);
        std::regex reference(c_logExpressions[e]);
        // Both engines are built from the same pattern text and must count the same capture groups
        // before any line is tried.
        EXPECT_EQ(ours.GroupCount(), reference.mark_count());
        for (const std::string& line : lines) ExpectSameAsStdRegex(ours, reference, line);
    }
}

// Lines assembled at random from the pieces the expressions look for.
TEST(QvLogExpressionTest, RandomLinesMatchLikeStdRegex) {
    const char* pieces[] = {"QVCD", "SELVO", "QVGVM", "SDK", ".", ".B", "B", "300", "1B00", ".D", "1", ".V",
                            "12", "PCIE", "ERROR", "ALERT", " ", "EID", " EID (", "(", ")", "): ", ":",
                            "word", "_", ", ", ",", "x", "\r", "0000:03:00.0", "-", "\xe9"};
    // A fixed seed keeps the 3000 lines the same on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    std::vector<std::pair<QvLogExpression, std::regex>> expressions;
    for (const std::string& e : c_logExpressions) expressions.emplace_back(QvLogExpression(e), std::regex(e));
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        // From 0 to 15 pieces per line; 0 pieces gives the empty line.
        int count = static_cast<int>(random() % 16);
        for (int k = 0; k < count; ++k) line += pieces[random() % std::size(pieces)];
        for (auto& [ours, reference] : expressions) ExpectSameAsStdRegex(ours, reference, line);
        // Stops at the first failing line so that one fault is not reported thousands of times.
        if (HasFailure()) break;
    }
}

TEST(QvLogExpressionTest, DotsOutsideBracketsStopAtCarriageReturns) {
    struct Case {
        const char* pattern;
        const char* re2;
    };
    // Only bare dots become [^\n\r]. A dot inside brackets or after "\\." stays as it is. A dot
    // after an escaped backslash ("\\\\.") is bare again. An escaped "]" does not close the
    // bracket, so both dots after "[a\\]]" are rewritten.
    const Case cases[] = {
        {"a.b", "a[^\\n\\r]b"},
        {"\\.(.+)", "\\.([^\\n\\r]+)"},
        {"[^\\.\\n]+.", "[^\\.\\n]+[^\\n\\r]"},
        {"[.]\\\\.", "[.]\\\\[^\\n\\r]"},
        {"[a\\]]..", "[a\\]][^\\n\\r][^\\n\\r]"},
    };
    for (const Case& c : cases) EXPECT_EQ(QvLogExpression::ToRe2Syntax(c.pattern), c.re2) << c.pattern;
}

TEST(QvLogExpressionTest, RefusedPatternsThrow) {
    // A back-reference, a lookahead, unbalanced parentheses, a quantifier with nothing before it,
    // a reversed repeat range or character range, and a lone trailing backslash must each throw.
    for (const char* pattern : {"(a)\\1", "(?=a)", "a)", "(a", "*a", "a{3,1}", "[b-a]", "\\"})
        EXPECT_THROW(QvLogExpression{pattern}, std::invalid_argument) << pattern;
}

// std::regex recurses once per character on these and overflows the stack on a
// line of a megabyte; RE2 walks it in linear time.
TEST(QvLogExpressionTest, MegabyteLinesAreMatched) {
    const std::string filler(1 << 20, 'a');
    struct Case {
        size_t expression;
        std::string line;
        int deviceGroup;
        std::string device;
        int typeGroup;
        std::string type;
    };
    // Each case places the 1 << 20 filler bytes in a different part of the line: the name, the
    // parenthesised device, or the tail. The device and type groups are then checked, along with
    // group 0 covering the whole line.
    const Case cases[] = {
        {0, "GPU.B300.x" + filler + " EID (0000:03:00.0): HbmErr, " + filler, 2, "0000:03:00.0", 3, "HbmErr"},
        {0, "GPU.B300.x EID (" + filler + "): HbmErr, tail", 2, filler, 4, "tail"},
        {2, "QVCD.B300.PCIE.ALERT " + filler, 2, "300", 5, "ALERT"},
        {1, "SDK.1.m." + filler + " EID (d): W, " + filler, 4, "W", 5, filler},
    };
    for (const Case& c : cases) {
        QvLogExpression expression(c_logExpressions[c.expression]);
        std::vector<QvLogExpression::Group> groups;
        ASSERT_TRUE(expression.Search(c.line, groups));
        EXPECT_EQ(groups[c.deviceGroup].text, c.device);
        EXPECT_EQ(groups[c.typeGroup].text, c.type);
        EXPECT_EQ(groups[0].text.size(), c.line.size());
    }
    std::vector<QvLogExpression::Group> groups;
    // The same pattern with no space between "ALERT" and the filler must find no match, even on a
    // megabyte line.
    EXPECT_FALSE(QvLogExpression(c_logExpressions[2]).Search(std::string("QVCD.B300.PCIE.ALERT") + filler, groups));
}

}  // namespace
