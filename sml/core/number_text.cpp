/*
 * Converts between text and numbers. The throwing wrappers around std::stoi, std::stol, std::stoul
 * and std::stof turn any std::logic_error into a bare QvSmlReturn code, and the _nt forms report
 * the same failures as false. BdfIdTo32Bits splits a PCI address at its colons and dot and packs
 * the fields that HexField converts through stoi_nt. Int2HexStr formats values, and the array and
 * bit helpers work on caller-owned buffers of count entries.
 */
#include "sml/core/number_text.h"

#include "sml/core/constants.h"

#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace qvsml {
namespace {

// Hexadecimal field of a PCI address; 0 when it does not convert.
unsigned HexField(const std::string& text) {
    // A field with no digits, such as the empty field left when a separator is absent, gives 0.
    int value = 0;
    return stoi_nt(text, value, 16) ? static_cast<unsigned>(value) : 0u;
}

}  // namespace

namespace detail {

template <typename T>
bool ExtractFloatImpl(std::string_view text, T& out) {
    // Rare (a few settings): the stream's own rules for exponents and bounds.
    std::istringstream in{std::string(text)};
    // The classic locale keeps '.' as the decimal point whatever global locale the process has
    // set.
    in.imbue(std::locale::classic());
    in >> out;
    // Reaching the end of the text is no failure, so "1.5" succeeds; text after the number is
    // ignored.
    return !in.fail();
}

bool ExtractFloat(std::string_view text, float& out) { return ExtractFloatImpl(text, out); }
bool ExtractFloat(std::string_view text, double& out) { return ExtractFloatImpl(text, out); }

}  // namespace detail

bool IsNumber(const std::string& text) {
    // The empty check is needed because all_of over an empty range is true.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Conversions ----------------------------------------------------------------

int stoi(const std::string& text, int base) {
    try {
        // std::stoi throws invalid_argument when there is no digit and out_of_range when the value
        // overflows; both derive from logic_error.
        return std::stoi(text, nullptr, base);
    } catch (const std::logic_error&) {
        // The failing text itself is searched, so a reading such as "not supported" yields
        // QV_SML_NOT_SUPPORTED instead of the general sysfs error.
        throw detail::ContainsNotSupport(text) ? QV_SML_NOT_SUPPORTED : QV_SML_SYSFS_ERROR;
    }
}

long stol(const std::string& text) {
    try {
        return std::stol(text, nullptr, 10);
    } catch (const std::logic_error&) {
        throw QV_SML_SYSFS_ERROR;
    }
}

unsigned long stoul(const std::string& text, int base) {
    try {
        return std::stoul(text, nullptr, base);
    } catch (const std::logic_error&) {
        throw QV_SML_SYSFS_ERROR;
    }
}

float stof(const std::string& text) {
    try {
        return std::stof(text, nullptr);
    } catch (const std::logic_error&) {
        throw QV_SML_SYSFS_ERROR;
    }
}

bool stoi_nt(const std::string& text, int& out, int base) {
    try {
        out = std::stoi(text, nullptr, base);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

bool stoui_nt(const std::string& text, unsigned& out, int base) {
    try {
        // With a 64-bit long, "0x100000001" in base 16 converts and keeps only its low 32 bits,
        // giving 1.
        out = static_cast<unsigned>(std::stoul(text, nullptr, base));
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

bool stoul_nt(const std::string& text, unsigned long& out, int base) {
    try {
        out = std::stoul(text, nullptr, base);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

bool stof_nt(const std::string& text, float& out) {
    try {
        out = std::stof(text, nullptr);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

// ---- PCI address, hexadecimal text, bits ------------------------------------------

unsigned BdfIdTo32Bits(const std::string& address) {
    // For "0000:3b:00.1": first is 4, last is 7 and dot is 10, giving the fields "0000", "3b",
    // "00" and "1", which pack to 0x3b01.
    const auto first = address.find(':');
    const auto last = address.rfind(':');
    const auto dot = address.find('.');
    const std::string domain = first == std::string::npos ? address : address.substr(0, first);
    // With a single colon, first equals last, so the bus stays empty and the text before the colon
    // is taken as the domain.
    const std::string bus =
        (first != std::string::npos && last > first) ? address.substr(first + 1, last - first - 1) : std::string();
    const std::string device = (last != std::string::npos && dot != std::string::npos && dot > last)
                                   ? address.substr(last + 1, dot - last - 1)
                                   : std::string();
    const std::string function = dot == std::string::npos ? std::string() : address.substr(dot + 1);
    return (HexField(domain) << 16) | (HexField(bus) << 8) | (HexField(device) << 3) | HexField(function);
}

std::string Int2HexStr(unsigned value) {
    char text[16];
    // Sixteen bytes hold "0x", at most eight hex digits and the terminator. For example, 16385 is
    // written as "0x4001".
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string Int2HexStr(int value) { return Int2HexStr(static_cast<unsigned>(value)); }

std::string IntToHexString(int value) { return Int2HexStr(static_cast<unsigned>(value)); }

void AddValueForArray(int* values, unsigned count, unsigned add) {
    // The addition is done in unsigned arithmetic, so it wraps modulo 2^32 instead of overflowing
    // a signed int.
    for (unsigned i = 0; i < count; ++i) values[i] = static_cast<int>(static_cast<unsigned>(values[i]) + add);
}

void GetBitState(const std::string& text, int* bits, unsigned count) {
    // For "6" with count 4, bits becomes {0, 1, 1, 0}. For "-1", every entry becomes 1.
    int value = qvsml::stoi(text, 10);
    unsigned written = 0;
    for (; written < count && value != 0; ++written) {
        bits[written] = value & 1;
        value >>= 1;  // arithmetic: a negative value never reaches 0
    }
    for (; written < count; ++written) bits[written] = 0;
}

}  // namespace qvsml
