#pragma once
// Copying a text into a fixed-size field or a caller's buffer: truncated to the
// room and always NUL-terminated (nothing is written when the room is 0).

#include <cstddef>
#include <cstring>
#include <string>

namespace qvsml {

inline void CopyTruncated(char* dst, std::size_t room, const std::string& text) {
    if (!dst || room == 0) return;
    const std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

template <std::size_t N>
void CopyTruncated(char (&dst)[N], const std::string& text) {
    CopyTruncated(dst, N, text);
}

}  // namespace qvsml
