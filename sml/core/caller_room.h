#pragma once
// The caller's-room rule: a function that fills a caller's buffer or array
// takes the room it was given; when the result needs more, it writes the
// needed size (or count) back and returns QV_SML_INPUT_TOO_SMALL (10) without
// filling anything:
//
//     if (ShortOfRoom(*length, text.size() + 1)) return QV_SML_INPUT_TOO_SMALL;
//     CopyTruncated(buffer, *length, text);

#include <cstddef>

namespace qvsml {

// True when `needed` exceeds `room`; room then holds the needed size. False
// (room untouched) when it fits.
inline bool ShortOfRoom(unsigned& room, std::size_t needed) {
    if (needed <= room) return false;
    room = static_cast<unsigned>(needed);
    return true;
}

}  // namespace qvsml
