/*
 * Turns one line of text into a value. The filters cut the value text out of a line. The
 * processors parse a line into the caller's variable and answer 0, or 4 when nothing parses. The
 * overloads of each processor only pick the template for the pointer type. The AppendOne overloads
 * write text and numbers onto the end of a line.
 */
#include "sml/core/line_values.h"

#include <charconv>
#include <cstdio>

namespace qvsml {

namespace detail {

void AppendOne(std::string& line, std::string_view text) { line += text; }

template <typename T>
void AppendNumber(std::string& line, T value) {
    // 24 characters hold any 64-bit integer, at most 20 digits and a sign, so to_chars always has
    // room and ptr marks the end of the digits.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end);
}

void AppendOne(std::string& line, long long value) { AppendNumber(line, value); }
void AppendOne(std::string& line, unsigned long long value) { AppendNumber(line, value); }

void AppendOne(std::string& line, double value) {
    // The default stream format: six significant digits, %g style.
    char text[32];
    // 32 bytes hold any %g result. For example, 1234567.0 prints as "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", value);
    line += text;
}

}  // namespace detail

// ---- Line filters ---------------------------------------------------------------

std::string ExtractRawValueStr(const std::string& line) { return line; }

std::string ExtractValueStrByColon(const std::string& line) { return std::string(AfterColon(line)); }

std::string ExtractValueStrSeparatedBySpace(const std::string& line) {
    // Only the first blank splits: "a b c" gives "b c", and a line without a blank is returned
    // whole.
    const auto blank = line.find(' ');
    return blank == std::string::npos ? line : line.substr(blank + 1);
}

// ---- Line processors --------------------------------------------------------------

namespace {

template <typename T>
QvSmlReturn ByColon(const std::string& line, T* value) {
    return detail::ExtractOne(AfterColon(line), *value) ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

template <typename T>
QvSmlReturn HexByColon(const std::string& line, T* value) {
    std::string_view part = AfterColon(line);
    // The part is read in base 16, and any scan result other than QvScan::Ok answers 4.
    return ScanInteger(part, *value, 16) == QvScan::Ok ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

template <typename T>
QvSmlReturn WholeLine(const std::string& line, T* value) {
    return detail::ExtractOne(line, *value) ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

}  // namespace

QvSmlReturn ProcessValueByColon(const std::string& line, int* value) { return ByColon(line, value); }
QvSmlReturn ProcessValueByColon(const std::string& line, unsigned* value) { return ByColon(line, value); }
QvSmlReturn ProcessValueByColon(const std::string& line, unsigned long long* value) { return ByColon(line, value); }
QvSmlReturn ProcessValueByColon(const std::string& line, long* value) { return ByColon(line, value); }
QvSmlReturn ProcessHexValueByColon(const std::string& line, unsigned* value) { return HexByColon(line, value); }
QvSmlReturn ProcessHexValueByColon(const std::string& line, long* value) { return HexByColon(line, value); }
QvSmlReturn ProcessValue(const std::string& line, unsigned* value) { return WholeLine(line, value); }
QvSmlReturn ProcessValue(const std::string& line, float* value) { return WholeLine(line, value); }

QvSmlReturn ProcessStoiAfterColon(const std::string& line, unsigned* value) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return QV_SML_SYSFS_ERROR;
    // qvsml::stoi reports failure by throwing a QvSmlReturn; catching it here turns the throw into
    // a return value, so this processor never throws that code. A line without ':' returns 4
    // before any parse.
    try {
        *value = static_cast<unsigned>(qvsml::stoi(line.substr(colon + 1), 10));
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn ProcessRawValue(const std::string& line, std::string* value) {
    *value = line;
    return QV_SML_SUCCESS;
}

QvSmlReturn ProcessArrayValue(std::string_view line, int* values, const unsigned* count, int fill) {
    // With a null count nothing is written. Either way the answer is 0, whatever FillAndExtract
    // finds in the text after the colon.
    if (count) detail::FillAndExtract(AfterColon(line), values, *count, fill, false);
    return QV_SML_SUCCESS;
}

QvSmlReturn ProcessArrayValue(std::string_view line, unsigned* values, const unsigned* count, unsigned fill) {
    if (count) detail::FillAndExtract(AfterColon(line), values, *count, fill, false);
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
