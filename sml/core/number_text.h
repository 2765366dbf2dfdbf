#pragma once
// Numbers read from and written as text: the string-to-number conversions of
// the driver's readings, the extraction of one value from a text, and the
// hexadecimal and PCI-address forms.
//
// The throwing conversions (stoi, stol, stoul, stof) throw the bare
// QvSmlReturn value; the public service operation catches it and returns it.
// A text that fails to convert gives QV_SML_SYSFS_ERROR (4), except in stoi,
// where a text holding "not support" gives QV_SML_NOT_SUPPORTED (3).
//
// Inside namespace qvsml an unqualified call stoi(text) is ambiguous with
// std::stoi (found by argument-dependent lookup); write qvsml::stoi(text).

#include "qvsml/return.h"
#include "sml/core/constants.h"
#include "sml/core/text_scan.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

namespace qvsml {

// Not empty and only the digits 0-9 (no sign, no blank).
bool IsNumber(const std::string& text);

// ---- Conversions ----------------------------------------------------------------
// Standard string-to-number rules: leading blanks skipped, optional sign, "0x"
// accepted in base 16 and base 0 (base 0 also takes a leading 0 as octal),
// trailing text ignored.

// Throws 3 when the text contains "not support", else 4, on failure (no digit,
// or outside the 32-bit signed range).
int stoi(const std::string& text, int base = 10);
// These throw 4 on failure.
long stol(const std::string& text);
unsigned long stoul(const std::string& text, int base = 10);
float stof(const std::string& text);

// Non-throwing forms: false, out untouched, on failure.
bool stoi_nt(const std::string& text, int& out, int base = 10);
// The unsigned-long conversion truncated to its low 32 bits.
bool stoui_nt(const std::string& text, unsigned& out, int base = 10);
bool stoul_nt(const std::string& text, unsigned long& out, int base = 10);
bool stof_nt(const std::string& text, float& out);

// ---- PCI address, hexadecimal text, bits ------------------------------------------

// domain:bus:device.function (hexadecimal fields) as
// domain << 16 | bus << 8 | device << 3 | function, fields not masked. A field
// that does not convert counts as 0.
unsigned BdfIdTo32Bits(const std::string& address);

// "0x" and lower-case hexadecimal digits without padding (0x0, 0x4001); an int
// is written as its 32-bit two's-complement pattern (0xffffffff for -1).
std::string IntToHexString(int value);
std::string Int2HexStr(int value);
std::string Int2HexStr(unsigned value);

// Adds add to values[0..count-1], wrapping around.
void AddValueForArray(int* values, unsigned count, unsigned add);

// Converts text with stoi base 10 (throws what it throws) and writes its bits
// into bits[], least significant first, one 0 or 1 per entry, while the
// remaining value is non-zero (an arithmetic shift: a negative value fills all
// count entries). Entries not written are set to 0.
void GetBitState(const std::string& text, int* bits, unsigned count);

namespace detail {

// Whether text holds the driver's "not support" (a line of a reading it lacks).
inline bool ContainsNotSupport(std::string_view text) { return Holds(text, c_notSupportStr); }

// Floating-point input as the classic-locale stream reads it.
bool ExtractFloat(std::string_view text, float& out);
bool ExtractFloat(std::string_view text, double& out);

// One value of the output's type from the front of the text, written as a
// formatted stream extraction writes it (a failed number may leave 0 or a
// bound); false when it failed. A text value is one blank-delimited word.
template <typename T>
bool ExtractOne(std::string_view text, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        std::string_view word;
        if (!ScanWord(text, word)) return false;
        out.assign(word);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        return ExtractFloat(text, out);
    } else {
        return ScanInteger(text, out) == QvScan::Ok;
    }
}

// Sets values[0..count-1] to fill, then extracts up to count values in order
// (hexadecimal when hex), stopping at the first that fails.
template <typename T>
void FillAndExtract(std::string_view text, T* values, unsigned count, T fill, bool hex) {
    std::fill(values, values + count, fill);
    for (unsigned i = 0; i < count; ++i) {
        if (ScanInteger(text, values[i], hex ? 16 : 10) != QvScan::Ok) break;
    }
}

}  // namespace detail

}  // namespace qvsml
