/*
 * Turns the driver's "tag: value" lines into one line of ";"-ended items, optionally lowercased,
 * and copies serial numbers into caller buffers after a room check, capped at 31 characters.
 */
#include "sml/services/tag_text.h"

#include <algorithm>

#include "sml/core/caller_room.h"
#include "sml/core/text_copy.h"
#include "sml/core/text_scan.h"

namespace qvsml {

std::string_view TrimBlanksTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Example: the lines "Serial:  AB12 \t" and "no colon here" give "Serial:AB12;"; with Lower the
// item becomes "serial:ab12;". Only ASCII capitals change, and only in the item just appended.
std::string FlattenTagLines(std::string_view text, QvTagCase letters) {
    std::string flat;
    for (QvLines lines(text); const std::string_view* line = lines.Next();) {
        const auto colon = line->find(':');
        if (colon == std::string_view::npos) continue;
        const std::size_t start = flat.size();
        flat.append(line->substr(0, colon + 1));
        flat.append(TrimBlanksTabs(line->substr(colon + 1)));
        if (letters == QvTagCase::Lower)
            std::transform(flat.begin() + static_cast<std::ptrdiff_t>(start), flat.end(), flat.begin() +
                           static_cast<std::ptrdiff_t>(start), [](char c) {
                return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            });
        flat += ';';
    }
    return flat;
}

QvSmlReturn CopySerial(const std::string& serial, char* buffer, unsigned* length) {
    constexpr std::size_t c_serialChars = 31;
    if (ShortOfRoom(*length, serial.size() + 1)) return QV_SML_INPUT_TOO_SMALL;
    // Example: a 40-character serial with a room of 64 passes the check, copies 31 characters and
    // a NUL, and reports 41.
    CopyTruncated(buffer, std::min<std::size_t>(*length, c_serialChars + 1), serial);
    *length = static_cast<unsigned>(serial.size() + 1);
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
