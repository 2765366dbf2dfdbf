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
auto FindKeyRow(std::string_view key, const Table& table) -> decltype(&*std::begin(table)) {
    for (const auto& row : table) {
        [[maybe_unused]] const auto& [name, field] = row;
        if (Holds(key, name)) return &row;
    }
    return nullptr;
}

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
