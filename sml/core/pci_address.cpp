/*
 * Checks that a text has exactly the shape "hhhh:hh:hh.f". Each h must be a hexadecimal digit, f
 * must be a function number from 0 to 7, and the ':' and '.' must appear at their fixed places.
 */
#include "qvsml/pci_address.h"

#include <cstddef>

namespace qvsml {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool IsPciAddress(std::string_view text) {
    constexpr std::string_view shape = "hhhh:hh:hh.f";
    // The length check comes first so that the loop can index text by shape's positions.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char want = shape[i];
        const char c = text[i];
        if (want == 'h' && !IsHexDigit(c)) return false;
        // The function field is three bits wide. For example, "0000:3b:00.1" passes and
        // "0000:3b:00.8" fails.
        if (want == 'f' && (c < '0' || c > '7')) return false;
        if (want != 'h' && want != 'f' && c != want) return false;
    }
    return true;
}

}  // namespace qvsml
