/*
 * Tests the key-value text parsers. They split a line at its first colon, flatten "tag: value"
 * lines into one semicolon-joined C string, parse keyed lists of numbers or words into maps, read
 * three-column lines without colons, visit each line's first value, and look keys up in tables of
 * member pointers. Parsers answer QV_SML_SUCCESS or QV_SML_SYSFS_ERROR. Where a malformed line
 * stops a parse, what earlier lines produced stays in the outputs. GetData, which reads a stream,
 * must give the same code through CodeOf and the same buffer as GetKVData on the same text.
 */
#include "sml/core/key_value_text.h"

#include "qvsml.h"
#include "sml/core/stream_readers.h"
#include "tests/support/thrown_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvsml {
namespace {

using ::testing::ElementsAre;
using qvtest::CodeOf;

// With no colon both outputs stay untouched. Otherwise the tag keeps the colon and its blanks, and
// the value keeps everything after the first colon, later colons and blanks included.
TEST(ExtractTagValue, SplitsAtTheFirstColonKeepingIt) {
    std::string tag = "old", value = "old";
    EXPECT_FALSE(ExtractTagValue("no colon", tag, value));
    EXPECT_EQ(tag, "old");
    EXPECT_EQ(value, "old");
    EXPECT_TRUE(ExtractTagValue(" Serial: 12:34 ", tag, value));
    EXPECT_EQ(tag, " Serial:");
    EXPECT_EQ(value, " 12:34 ");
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
    // Values are trimmed of blanks and tabs, while tags keep theirs; each pair is written as tag,
    // colon, value and semicolon. The output is cut to size - 1 bytes plus the NUL, so with 4
    // "a:1;b:2;" becomes "a:1". A size of 0 writes nothing. A line without a colon, including an
    // empty line, fails and leaves the buffer untouched.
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
        // The marker text shows whether the call wrote anything at all.
        char buffer[32] = "#####";
        EXPECT_EQ(GetKVData(c.text, buffer, c.size), c.wantCode);
        EXPECT_STREQ(buffer, c.want);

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
    // A repeated key is listed in keys each time, but the map keeps only its last line's values.
    // Lines whose value is "not support", or that hold no leading number, add nothing to either
    // output.
    EXPECT_EQ(ParseKeyValue("x: 1 2\ny: not support\nz: abc\nx: 3", keys, map), QV_SML_SUCCESS);
    EXPECT_THAT(keys, ElementsAre("x", "x"));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_THAT(map["x"], ElementsAre(3u));

    struct Case {
        const char* text;
        int wantCode;
        std::vector<std::string> wantKeys;
    };
    // A line with an empty key or no colon fails, keeping keys from the lines before it. Keys are
    // not trimmed, and values stop at the first word that does not convert.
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
    // Conversion stops at "x", so 7 never reaches the vector.
    ParseKeyValue("a: 5 6 x 7", k, ints);
    EXPECT_THAT(ints["a"], ElementsAre(5, 6));
}

TEST(ParseKeyValue, LongAndTextValues) {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::vector<long>> longs;
    // long keeps values beyond 32 bits.
    EXPECT_EQ(ParseKeyValue("big: -9000000000 1", keys, longs), QV_SML_SUCCESS);
    EXPECT_THAT(longs["big"], ElementsAre(-9000000000L, 1L));
    keys.clear();
    std::unordered_map<std::string, std::vector<std::string>> words;
    // String values split on blanks and tabs. A key whose value is blank or contains "not support"
    // is left out of keys.
    EXPECT_EQ(ParseKeyValue("fw: v1.2\t rc3 \nempty:   \nbad: not support yet", keys, words), QV_SML_SUCCESS);
    EXPECT_THAT(keys, ElementsAre("fw"));
    EXPECT_THAT(words["fw"], ElementsAre("v1.2", "rc3"));
}

// Values from every line append to one vector, and a line without a colon is read whole as values.
// "not support" lines, and words after a non-number, are skipped. An empty line, or a key with
// nothing after it, ends the parse with an error, keeping what came before.
TEST(ParseValueAfterColon, AppendsValuesAndStopsAtAnEmptyPart) {
    struct Case {
        const char* text;
        int wantCode;
        std::vector<int> want;
    };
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

// Each line is a name and two values separated by any run of blanks; the third column may hold
// numbers or words. Fewer columns, an empty line or a value that does not convert fails.
TEST(ParseKeyValueWithoutColon, ThreeColumnsOr4) {
    std::vector<std::string> names;
    std::vector<unsigned> firsts, seconds;
    EXPECT_EQ(ParseKeyValueWithoutColon("xcore 1 2\nvcn\t3   4", names, firsts, seconds), QV_SML_SUCCESS);
    EXPECT_THAT(names, ElementsAre("xcore", "vcn"));
    EXPECT_THAT(firsts, ElementsAre(1u, 3u));
    EXPECT_THAT(seconds, ElementsAre(2u, 4u));

    std::vector<std::string> words;
    names.clear();
    firsts.clear();
    EXPECT_EQ(ParseKeyValueWithoutColon("gfx 0 on\nsdma 1 off", names, firsts, words), QV_SML_SUCCESS);
    EXPECT_THAT(words, ElementsAre("on", "off"));

    for (const char* bad : {"xcore 1", "xcore 1 2\n\n", "xcore x 2", "xcore 1 two"}) {
        std::vector<std::string> n;
        std::vector<unsigned> f, s;
        EXPECT_EQ(ParseKeyValueWithoutColon(bad, n, f, s), QV_SML_SYSFS_ERROR) << bad;
    }
}

TEST(ForEachKeyFirst, VisitsTheKeptLinesInOrderUntilAMalformedOne) {
    std::vector<std::pair<std::string, int>> seen;
    const auto visit = [&seen](std::string_view key, int first) { seen.emplace_back(key, first); };
    // Each kept line's key and first value reach visit in order. A line whose first value does not
    // convert or is "not support" is skipped. The first line without a colon stops the walk with
    // an error, after the earlier visits.
    EXPECT_EQ(ForEachKeyFirst<int>("a: 1 9\nb: x\nc: not support 5\nd:  -3\nbad\ne: 4\n", visit),
              QV_SML_SYSFS_ERROR);
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, int>{"a", 1}, std::pair<std::string, int>{"d", -3}));

    seen.clear();
    EXPECT_EQ(ForEachKeyFirst<int>("a: 1\na: 2", visit), QV_SML_SUCCESS);  // repeats and a last line without \n
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, int>{"a", 1}, std::pair<std::string, int>{"a", 2}));
}

// ---- Key tables -------------------------------------------------------------------

struct QvTwoRails {
    // -1 marks a member that no row filled.
    int soc = -1;
    int hotspot = -1;
};

TEST(KeyTables, RowsInTableOrderAndTheValueOfTheKeysLastLine) {
    // "soc_hotspot" holds both names: the table's first row that matches decides.
    constexpr std::pair<std::string_view, int QvTwoRails::*> rows[] = {{"hotspot", &QvTwoRails::hotspot},
                                                                     {"soc", &QvTwoRails::soc}};
    std::vector<QvKeyFirst<int>> entries;
    // Every line's key and first value are kept in order, repeats and unmatched keys included.
    ASSERT_EQ(ParseKeyFirstValues("soc: 1\nsoc_hotspot: 2\nother: 3\nsoc: 4\n", entries), QV_SML_SUCCESS);

    // FindKeyRow returns the first row whose name appears anywhere in the key. So "vddsoc" matches
    // "soc", and row order decides between overlapping names.
    EXPECT_EQ(FindKeyRow("soc_hotspot", rows), &rows[0]);
    EXPECT_EQ(FindKeyRow("vddsoc", rows), &rows[1]);
    EXPECT_EQ(FindKeyRow("other", rows), nullptr);

    QvTwoRails rails;
    // Each entry is written to the member its row names, so a later line overwrites an earlier one
    // for the same member.
    FillByKeyRows(entries, rows, rails);
    EXPECT_EQ(rails.soc, 4);  // the last "soc" line
    EXPECT_EQ(rails.hotspot, 2);

    int value = 99;
    // FindByKeyPart takes the first key that contains the text and the value of that key's last
    // line. With no match it returns false and leaves value alone.
    EXPECT_TRUE(FindByKeyPart(entries, "soc", value));
    EXPECT_EQ(value, 4);  // first key holding "soc" is "soc", its last line 4
    EXPECT_TRUE(FindByKeyPart(entries, "hot", value));
    EXPECT_EQ(value, 2);
    value = 99;
    EXPECT_FALSE(FindByKeyPart(entries, "fan", value));
    EXPECT_EQ(value, 99);
}

// A key that is one of the names finds the row FindKeyRow finds, also when an
// earlier, shorter name is held in it; any other key is searched as ever.
TEST(KeyTables, ATableFindsWhatTheSearchFindsForEveryKey) {
    // "soc" comes first here, so a search finds it inside "soc_hotspot" and never reaches the
    // third row.
    static constexpr std::pair<std::string_view, int QvTwoRails::*> rows[] = {
        {"soc", &QvTwoRails::soc}, {"hotspot", &QvTwoRails::hotspot}, {"soc_hotspot", &QvTwoRails::hotspot}};
    // QvKeyTable must answer what FindKeyRow answers for every key, and the static_assert shows
    // that Find can run at compile time.
    static constexpr QvKeyTable table{rows};
    static_assert(table.Find("soc_hotspot") == &rows[0]);  // worked out when the table is built

    // The keys cover exact names, a name inside a longer key, a prefix, a suffix, an empty key and
    // a different case.
    for (std::string_view key : {"soc", "hotspot", "soc_hotspot", "vddsoc", "hot", "", "so", "xhotspot", "SOC"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(table.Find(key), FindKeyRow(key, rows));
    }
    EXPECT_EQ(table.Find("hotspot"), &rows[1]);
    EXPECT_EQ(table.Find("vddsoc"), &rows[0]);
    EXPECT_EQ(table.Find("xyz"), nullptr);
}

}  // namespace
}  // namespace qvsml
