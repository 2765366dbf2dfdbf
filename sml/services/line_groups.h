#pragma once
// Driver texts of one value per line ("name: value") read in groups of lines:
// each complete group is one entry of the caller's array (the video engines
// read pairs of lines per core, the DMA engines groups of four per engine).

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "qvsml/return.h"
#include "sml/core/number_text.h"

namespace qvsml {

// Fills entries[i].values from the i-th group of lines, one decimal value
// after each line's colon (the whole line without one). *count in: the room in
// entries; out: the complete groups found, also those beyond the room, which
// are not stored (10). An incomplete last group is dropped. A value that does
// not convert ends the read with 3 ("not support") or 4, *count untouched.
template <typename Entry>
QvSmlReturn ParseLineGroups(std::string_view text, Entry* entries, unsigned* count) {
    constexpr std::size_t c_width = std::size(Entry{}.values);
    const unsigned room = *count;
    unsigned found = 0;
    std::size_t filled = 0;
    decltype(Entry{}.values[0] + 0) group[c_width] = {};
    try {
        for (QvLines lines(text); const std::string_view* line = lines.Next();) {
            group[filled++] = qvsml::stoi(std::string(AfterColon(*line)));
            if (filled < c_width) continue;
            filled = 0;
            if (found < room) std::copy(std::begin(group), std::end(group), entries[found].values);
            ++found;
        }
    } catch (QvSmlReturn error) {
        return error;
    }
    *count = found;
    return found > room ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
}

}  // namespace qvsml
