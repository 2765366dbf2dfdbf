/*
 * Parses whole texts of newline-separated lines. QvLines walks the lines; SplitKeyLine or
 * AfterColon cuts out each line's value part; ExtractAll pulls values of the wanted type from that
 * part, through ScanWord or ScanInteger, until one fails. The public overloads only choose the
 * template instance. The flattener builds its whole result in a std::string before copying it out,
 * so a bad line leaves the caller's buffer unwritten.
 */
#include "sml/core/key_value_text.h"

#include <algorithm>
#include <cstddef>

#include "sml/core/number_text.h"
#include "sml/core/text_copy.h"
#include "sml/core/text_scan.h"

namespace qvsml {
namespace {

// ExtractOne that also advances the text past what it took.
template <typename T>
bool ExtractNext(std::string_view& text, T& out) {
    // For text values a value is a whitespace-delimited word; any other T is read by ScanInteger,
    // and only QvScan::Ok counts.
    if constexpr (std::is_same_v<T, std::string>) {
        std::string_view word;
        if (!ScanWord(text, word)) return false;
        out.assign(word);
        return true;
    } else {
        return ScanInteger(text, out) == QvScan::Ok;
    }
}

// Every value of the text in order, until an extraction fails.
template <typename T, typename Add>
void ExtractAll(std::string_view text, Add add) {
    // One value object is reused for every extraction, so add must copy what it keeps, as the
    // callers' push_back does.
    T value{};
    while (ExtractNext(text, value)) add(value);
}

// Gives an empty view for all-blank text. For example, "  12\t" has begin 2 and end 3, so
// substr(2, 2) gives "12".
std::string_view TrimBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

template <typename T>
QvSmlReturn ParseKeyValueImpl(std::string_view text, std::vector<std::string>& keys,
                              std::unordered_map<std::string, std::vector<T>>& map) {
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        std::string_view key, part;
        bool keep = false;
        // The first bad line ends the parse with 4, and whatever earlier lines added to keys and
        // map stays there.
        if (detail::SplitKeyLine(*line, key, part, keep) != QV_SML_SUCCESS) return QV_SML_SYSFS_ERROR;
        if (!keep) continue;
        std::vector<T> values;
        ExtractAll<T>(part, [&](const T& value) { values.push_back(value); });
        // A key with nothing extractable is not recorded: for int values, "temp: n/a" yields no
        // value and is skipped.
        if (values.empty()) continue;
        keys.emplace_back(key);
        // The map is keyed by the copy just stored in keys. A repeated key is appended to keys
        // again and its map entry replaced.
        map[keys.back()] = std::move(values);
    }
    return QV_SML_SUCCESS;
}

template <typename T>
QvSmlReturn ParseKeyFirstImpl(std::string_view text, std::vector<QvKeyFirst<T>>& entries) {
    // Room for a line each at once, rather than a vector grown line by line.
    entries.reserve(entries.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    // The stored keys are views into text, so text must outlive entries.
    return ForEachKeyFirst<T>(text, [&entries](std::string_view key, T first) { entries.push_back({key, first}); });
}

template <typename T>
QvSmlReturn ParseValueAfterColonImpl(std::string_view text, std::vector<T>& values) {
    // Room at once for as many values as the text can hold (a digit and a
    // separator each), rather than a vector grown value by value or a pass
    // over the text to count them.
    values.reserve(values.size() + text.size() / 2 + 1);
    // For example, "1 2 3" has size 5, so 5/2+1 reserves room for 3 values.
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        const std::string_view part = AfterColon(*line);
        // A line that ends at its colon, such as "clk:", stops the parse with 4, and the values
        // already appended stay.
        if (part.empty()) return QV_SML_SYSFS_ERROR;
        if (detail::ContainsNotSupport(part)) continue;
        ExtractAll<T>(part, [&](const T& value) { values.push_back(value); });
    }
    return QV_SML_SUCCESS;
}

template <typename Second>
QvSmlReturn ParseWithoutColonImpl(std::string_view text, std::vector<std::string>& names,
                                  std::vector<unsigned>& firsts, std::vector<Second>& seconds) {
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        std::string_view fields = *line;
        std::string name;
        unsigned first = 0;
        Second second{};
        // All three fields must extract, in order; "gfx 3" fails at the third and returns 4. The
        // pushes happen only after a full line, so the three lists stay the same length.
        if (!ExtractNext(fields, name) || !ExtractNext(fields, first) || !ExtractNext(fields, second))
            return QV_SML_SYSFS_ERROR;
        names.push_back(std::move(name));
        firsts.push_back(first);
        seconds.push_back(std::move(second));
    }
    return QV_SML_SUCCESS;
}

}  // namespace

// ---- Tag split and flattening -----------------------------------------------------

bool ExtractTagValue(const std::string& line, std::string& tag, std::string& value) {
    // "clk: 100" gives tag "clk:" and value " 100"; the outputs are written only once a colon is
    // found.
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    tag = line.substr(0, colon + 1);
    value = line.substr(colon + 1);
    return true;
}

bool detail::FlattenLine(std::string_view line, std::string& result) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // "fan: 40 % " appends "fan:40 %;"; only the value is trimmed, so blanks before the colon stay
    // in the tag.
    result += line.substr(0, colon + 1);
    result += TrimBlanks(line.substr(colon + 1));
    result += ';';
    return true;
}

QvSmlReturn GetKVData(std::string_view text, char* buffer, unsigned size) {
    std::string result;
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        if (!detail::FlattenLine(*line, result)) return QV_SML_SYSFS_ERROR;
    }
    // The copy stops at size-1 characters plus the NUL.
    CopyTruncated(buffer, size, result);
    return QV_SML_SUCCESS;
}

// ---- Key-value parsers ------------------------------------------------------------

QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<int>>& map) {
    // Every overload below only picks the element type; the parsing rules are those of the
    // templates above.
    return ParseKeyValueImpl(text, keys, map);
}
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<unsigned>>& map) {
    return ParseKeyValueImpl(text, keys, map);
}
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<long>>& map) {
    return ParseKeyValueImpl(text, keys, map);
}
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<std::string>>& map) {
    return ParseKeyValueImpl(text, keys, map);
}

QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<int>>& entries) {
    return ParseKeyFirstImpl(text, entries);
}
QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<unsigned>>& entries) {
    return ParseKeyFirstImpl(text, entries);
}

QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<int>& values) {
    return ParseValueAfterColonImpl(text, values);
}
QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<unsigned>& values) {
    return ParseValueAfterColonImpl(text, values);
}

QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<unsigned>& seconds) {
    return ParseWithoutColonImpl(text, names, firsts, seconds);
}
QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<std::string>& seconds) {
    return ParseWithoutColonImpl(text, names, firsts, seconds);
}

}  // namespace qvsml
