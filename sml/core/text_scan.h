#pragma once
// Scanning driver text without stream objects: lines as std::getline splits
// them, and numbers and words taken off the front of a text exactly as
// formatted stream input in the classic locale takes them (blanks skipped, a
// '+' or '-' sign, "0x" allowed in base 16, digits until the first that is not
// one, a '-' on an unsigned type wrapping around). The parsers of
// line_values.h, stream_readers.h and key_value_text.h are built on these; the
// results and codes are the streams'.
//
// Every function takes a std::string_view and allocates nothing.

#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace qvsml {

// The blanks of the classic locale: space, \t, \n, \v, \f, \r.
constexpr bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::string_view SkipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return text.substr(i);
}

// Whether text holds part (as text.find(part) != npos). Written out: the
// readings try many short parts on short keys and values, where a library
// search per part costs more than this loop.
constexpr bool Holds(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    if (part.empty()) return true;
    const std::size_t last = text.size() - part.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (text[i] != part[0]) continue;
        std::size_t j = 1;
        while (j < part.size() && text[i + j] == part[j]) ++j;
        if (j == part.size()) return true;
    }
    return false;
}

// The first c in text, or null. Straight to memchr: the library's find wraps
// it in checks that a reading pays for on every line.
constexpr const char* Find(std::string_view text, char c) {
    if (std::is_constant_evaluated()) {
        const auto at = text.find(c);
        return at == std::string_view::npos ? nullptr : text.data() + at;
    }
    return text.empty() ? nullptr : static_cast<const char*>(std::memchr(text.data(), c, text.size()));
}

// Everything after the first ':'; the whole text when it has none.
constexpr std::string_view AfterColon(std::string_view line) {
    const char* const colon = Find(line, ':');
    return colon ? line.substr(static_cast<std::size_t>(colon - line.data()) + 1) : line;
}

// The lines of a text as std::getline gives them: split at '\n', the newline
// not included, a last line without a newline counted, no line after a final
// newline.
//
//     for (QvLines lines(text); auto line = lines.Next();) Use(*line);
class QvLines {
public:
    constexpr explicit QvLines(std::string_view text) : m_rest(text) {}

    // The next line, or false (as a null pointer) at the end of the text.
    constexpr const std::string_view* Next() {
        if (m_rest.empty()) return nullptr;
        const char* const end = Find(m_rest, '\n');
        if (!end) {
            m_line = m_rest;
            m_rest = {};
        } else {
            m_line = std::string_view(m_rest.data(), static_cast<std::size_t>(end - m_rest.data()));
            m_rest.remove_prefix(m_line.size() + 1);
        }
        return &m_line;
    }
    // The same, into `line`: for (std::string_view line; lines.Next(line);)
    constexpr bool Next(std::string_view& line) {
        const std::string_view* next = Next();
        if (next) line = *next;
        return next != nullptr;
    }

private:
    std::string_view m_rest;
    std::string_view m_line;
};

// What a number scan did, as the stream's extraction would have.
enum class QvScan {
    Ok,        // a number read; out holds it
    NoInput,   // nothing but blanks: out untouched
    Failed,    // no digits: out set to 0
    Overflow,  // outside the type: out set to its largest (or, negative, smallest) value
};

constexpr bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

// The value of one digit in base 10 or 16, or -1 for a character that is none.
inline int DigitValue(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace detail {

// int is read as long and then checked against int's range, as istream does.
template <typename T>
using ScanRead = std::conditional_t<std::is_same_v<T, int>, long, T>;

// Writes what a scan read into out, an int held to int's range.
template <typename T, typename Read>
QvScan StoreScanned(Read value, QvScan scan, T& out) {
    if constexpr (std::is_same_v<T, int>) {
        if (value < std::numeric_limits<int>::min()) {
            out = std::numeric_limits<int>::min();
            return QvScan::Overflow;
        }
        if (value > std::numeric_limits<int>::max()) {
            out = std::numeric_limits<int>::max();
            return QvScan::Overflow;
        }
        out = static_cast<int>(value);
    } else {
        out = value;
    }
    return scan;
}

// ScanInteger's whole road: every base, prefix and bound.
template <typename T>
[[gnu::noinline]] QvScan ScanIntegerWhole(std::string_view& text, T& out, int base) {
    using Read = ScanRead<T>;
    using U = std::make_unsigned_t<Read>;

    text = SkipBlanks(text);
    if (text.empty()) return QvScan::NoInput;
    std::size_t i = 0;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';

    bool foundZero = false;
    std::size_t digits = 0;
    // Leading zeros; in base 16 one zero and an 'x' make the prefix, after
    // which only digits follow.
    while (i < text.size()) {
        const char c = text[i];
        if (c == '0' && (!foundZero || base == 10)) {
            foundZero = true;
        } else if (foundZero && base == 16 && (c == 'x' || c == 'X')) {
            foundZero = false;
        } else {
            break;
        }
        ++i;
        if (!foundZero) break;
    }

    constexpr bool isSigned = std::is_signed_v<Read>;
    const U max = (negative && isSigned) ? U(U(std::numeric_limits<Read>::max()) + 1u)
                                         : U(std::numeric_limits<Read>::max());
    // Base 10, the usual one, divides by a constant (a multiplication).
    const U smax = base == 10 ? U(max / 10u) : U(max / U(base));
    U result = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) break;
        if (result > smax) {
            overflow = true;
        } else {
            result = U(result * U(base));
            overflow |= result > U(max - U(digit));
            result = U(result + U(digit));
            ++digits;
        }
    }
    text.remove_prefix(i);

    Read value;
    QvScan scan = QvScan::Ok;
    if (digits == 0 && !foundZero) {
        value = 0;
        scan = QvScan::Failed;
    } else if (overflow) {
        value = (negative && isSigned) ? std::numeric_limits<Read>::min() : std::numeric_limits<Read>::max();
        scan = QvScan::Overflow;
    } else {
        value = static_cast<Read>(negative ? U(U(0) - result) : result);
    }
    return StoreScanned(value, scan, out);
}

}  // namespace detail

// One integer of type T off the front of text (base 10 or 16); text is advanced
// past what was consumed. out is written as the stream writes it (see QvScan).
template <typename T>
QvScan ScanInteger(std::string_view& text, T& out, int base = 10) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Read = detail::ScanRead<T>;
    using U = std::make_unsigned_t<Read>;
    // The usual driver number, taken here: base 10 with no more digits than
    // the type always holds, so no bound to check per digit; or nothing but
    // blanks, the end of a list. Anything else (another base, a longer run of
    // digits, no digit) goes the whole road.
    if (base == 10) {
        const char* at = text.data();
        const char* const end = at + text.size();
        while (at != end && IsBlank(*at)) ++at;
        if (at == end) {
            text.remove_prefix(text.size());
            return QvScan::NoInput;
        }
        const bool negative = *at == '-';
        if (negative || *at == '+') ++at;
        constexpr std::ptrdiff_t alwaysHeld = std::numeric_limits<Read>::digits10;
        const char* const digits = at;
        const char* const last = end - digits > alwaysHeld ? digits + alwaysHeld : end;
        U value = 0;
        for (; at != last && IsDecimal(*at); ++at) value = U(value * 10u + U(*at - '0'));
        if (at != digits && (at == end || !IsDecimal(*at))) {
            text.remove_prefix(static_cast<std::size_t>(at - text.data()));
            return detail::StoreScanned(static_cast<Read>(negative ? U(U(0) - value) : value), QvScan::Ok, out);
        }
    }
    return detail::ScanIntegerWhole(text, out, base);
}

// One blank-delimited word off the front of text; false (word untouched) when
// only blanks remain.
inline bool ScanWord(std::string_view& text, std::string_view& word) {
    text = SkipBlanks(text);
    if (text.empty()) return false;
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    word = text.substr(0, end);
    text.remove_prefix(end);
    return true;
}

// The first integer of a text, or false.
template <typename T>
bool ParseInteger(std::string_view text, T& out, int base = 10) {
    T value{};
    if (ScanInteger(text, value, base) != QvScan::Ok) return false;
    out = value;
    return true;
}

}  // namespace qvsml
