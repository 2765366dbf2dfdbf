#pragma once
// Texts of tagged lines: a line split at its colon, lines of "tag: value"
// flattened into one text, and the parsers of "key: values" and of
// blank-separated columns over a whole text in memory. All of these return a
// QvSmlReturn and never throw; they skip "not support" lines rather than
// answer 3.

#include "qvsml/return.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sml/core/number_text.h"
#include "sml/core/text_scan.h"

namespace qvsml {

// ---- Tag split ------------------------------------------------------------------

// Splits at the first ':': tag is the line up to and including it, value the
// rest, neither trimmed. False, outputs untouched, when the line has no ':'.
bool ExtractTagValue(const std::string& line, std::string& tag, std::string& value);

// ---- Tag flattening -----------------------------------------------------------
// Turn lines of "tag: value" into one text "tag:value;tag:value;" (the tag keeps
// its colon, the value is trimmed of blanks and tabs at both ends). A line
// without ':' stops the work (4) and the buffer is not written. Otherwise the
// result is copied as a NUL-terminated text of at most size-1 characters; a
// size of 0 (or a null buffer) writes nothing.

QvSmlReturn GetKVData(std::string_view text, char* buffer, unsigned size);

namespace detail {

// Appends "tag:value;" for one line; false, nothing appended, without ':'.
bool FlattenLine(std::string_view line, std::string& result);

}  // namespace detail

// ---- Key-value parsers ------------------------------------------------------------
// ParseKeyValue: for each line "key: values", the key (text before the first
// ':', untrimmed) is appended to keys and map[key] set to the values extracted
// from the rest until one fails (text values: whitespace-delimited words). A
// repeated key is appended again and its list replaced. Lines holding "not
// support" and lines without a value are skipped. A line without ':' or with an
// empty key returns 4 at once; what earlier lines recorded stays.

QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<int>>& map);
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<unsigned>>& map);
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<long>>& map);
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<std::string>>& map);

// The same rules with only each kept line's first number, for readings on the
// hot path: no map and no copies (a key is a view into the text). When a key
// repeats, ParseKeyValue's map holds its last line: FirstOfLastLine gives that.
template <typename T>
struct QvKeyFirst {
    std::string_view key;
    T first;
};
QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<int>>& entries);
QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<unsigned>>& entries);

namespace detail {

// A "key: values" line as the key-value parsers see it: 4 without ':' or with
// an empty key; false in keep for a "not support" line.
inline QvSmlReturn SplitKeyLine(std::string_view line, std::string_view& key, std::string_view& part, bool& keep) {
    const char* const colon = Find(line, ':');
    if (!colon || colon == line.data()) return QV_SML_SYSFS_ERROR;
    key = std::string_view(line.data(), static_cast<std::size_t>(colon - line.data()));
    part = line.substr(key.size() + 1);
    keep = !ContainsNotSupport(part);
    return QV_SML_SUCCESS;
}

}  // namespace detail

// The lines ParseKeyFirstValues keeps, handed in order to visit(key, first)
// rather than stored: for a reading that takes each line as it comes. 4 at
// the first line without ':' or with an empty key, after the lines before it.
template <typename T, typename Visit>
QvSmlReturn ForEachKeyFirst(std::string_view text, Visit&& visit) {
    static_assert(std::is_integral_v<T>);
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        std::string_view key, part;
        bool keep = false;
        if (detail::SplitKeyLine(*line, key, part, keep) != QV_SML_SUCCESS) return QV_SML_SYSFS_ERROR;
        T first{};
        if (keep && ScanInteger(part, first) == QvScan::Ok) visit(key, first);
    }
    return QV_SML_SUCCESS;
}

template <typename T>
T FirstOfLastLine(const std::vector<QvKeyFirst<T>>& entries, std::string_view key) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->key == key) return it->first;
    return T{};
}

// ---- Key tables -------------------------------------------------------------------
// A key table is a sequence of rows of a name and a field (a pair, a map entry
// or a two-member struct); an entry matches a row when its key holds the name.


// The first row, in table order, whose name the key holds; null when none.
template <typename Table>
constexpr auto FindKeyRow(std::string_view key, const Table& table) -> decltype(&*std::begin(table)) {
    for (const auto& row : table) {
        [[maybe_unused]] const auto& [name, field] = row;
        if (Holds(key, name)) return &row;
    }
    return nullptr;
}

// A key table that knows, for each of its own names, the row a key of exactly
// that name finds (worked out once, by FindKeyRow): a reading whose keys are
// the names it expects, the usual case, finds each row by comparing lengths
// and bytes, rather than by searching every name inside the key. Any other key
// is searched by FindKeyRow, so Find always answers what FindKeyRow answers.
template <typename Row, std::size_t N>
class QvKeyTable {
public:
    constexpr explicit QvKeyTable(const Row (&rows)[N]) : m_rows(rows) {
        for (std::size_t k = 0; k < N; ++k) m_named[k] = FindKeyRow(NameOf(rows[k]), rows);
    }

    constexpr const Row* Find(std::string_view key) const {
        for (std::size_t k = 0; k < N; ++k) {
            const std::string_view name = NameOf(m_rows[k]);
            if (name.size() == key.size() && (key.empty() || name[0] == key[0]) && name == key) return m_named[k];
        }
        return FindKeyRow(key, m_rows);
    }

private:
    static constexpr std::string_view NameOf(const Row& row) {
        const auto& [name, field] = row;
        return name;
    }

    const Row (&m_rows)[N];
    const Row* m_named[N]{};
};

// For each entry whose key matches a row, that row's field of the record gets
// the value of the key's last line.
template <typename T, typename Table, typename Record>
void FillByKeyRows(const std::vector<QvKeyFirst<T>>& entries, const Table& table, Record& record) {
    for (const auto& entry : entries) {
        if (const auto* row = FindKeyRow(entry.key, table)) {
            [[maybe_unused]] const auto& [name, field] = *row;
            record.*field = FirstOfLastLine(entries, entry.key);
        }
    }
}

// The value of the last line of the first entry whose key holds part; false,
// value untouched, when none does.
template <typename T>
bool FindByKeyPart(const std::vector<QvKeyFirst<T>>& entries, std::string_view part, T& value) {
    for (const auto& entry : entries) {
        if (!Holds(entry.key, part)) continue;
        value = FirstOfLastLine(entries, entry.key);
        return true;
    }
    return false;
}

// Appends every value after the first ':' (whole line when none) of every line;
// lines holding "not support" are skipped; an empty value part returns 4 at once.
QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<int>& values);
QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<unsigned>& values);

// Lines of three blank-separated columns: a word, an unsigned number, and an
// unsigned number or a word. 4 when a line lacks a field (the lists then hold
// unspecified entries); 0 at the end of the text.
QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<unsigned>& seconds);
QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<std::string>& seconds);

}  // namespace qvsml
