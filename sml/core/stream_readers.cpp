/*
 * Reads one line per call from a stream the caller opened, through NextLine, and picks the part of
 * the line each reader names. That part goes through number_text's throwing conversions, or
 * through detail::FillAndExtract for arrays. GetData drains the stream to its end through
 * FlattenLine. WriteSysfs is the one writer, and it reports failure as a return value instead of
 * throwing.
 */
#include "sml/core/stream_readers.h"

#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/text_copy.h"
#include "sml/core/text_scan.h"

namespace qvsml {
namespace {

std::string NextLine(std::istream& stream) {
    std::string line;
    // getline fails at the end of the stream, or on a stream already in a failed state. An empty
    // line inside the stream still succeeds and is returned as "".
    if (!std::getline(stream, line)) throw QV_SML_SYSFS_ERROR;
    return line;
}

}  // namespace

// ---- Single-value stream readers ------------------------------------------------

void GetValue(std::istream& stream, std::string& value) { value = ExtractValueStrByColon(NextLine(stream)); }

void GetValue(std::istream& stream, int& value) { value = qvsml::stoi(ExtractValueStrByColon(NextLine(stream)), 10); }

void GetValue(std::istream& stream, unsigned& value, int base) {
    const std::string line = NextLine(stream);
    const auto colon = line.find(':');
    if (colon == std::string::npos) throw QV_SML_SYSFS_ERROR;
    // stoi skips the blanks after the colon. In base 16, ":0x1f" gives 31, and ":-1" is stored as
    // 0xffffffff.
    value = static_cast<unsigned>(qvsml::stoi(line.substr(colon + 1), base));
}

void GetValue(std::istream& stream, unsigned short& value) {
    const int parsed = qvsml::stoi(ExtractValueStrByColon(NextLine(stream)), 10);
    // The range is checked before narrowing, so "70000" throws instead of wrapping to 4464.
    if (parsed < 0 || parsed > 65535) throw QV_SML_SYSFS_ERROR;
    value = static_cast<unsigned short>(parsed);
}

void GetValue(std::istream& stream, long& value) { value = qvsml::stol(ExtractValueStrByColon(NextLine(stream))); }

void GetValue(std::istream& stream, unsigned long& value) {
    value = qvsml::stoul(ExtractValueStrByColon(NextLine(stream)), 10);
}

void GetValueSpace(std::istream& stream, unsigned& value) {
    value = static_cast<unsigned>(qvsml::stoi(ExtractValueStrSeparatedBySpace(NextLine(stream)), 10));
}

// Base 0 follows the text's prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
void GetValueD(std::istream& stream, int& value) { value = qvsml::stoi(NextLine(stream), 0); }

void GetValueD(std::istream& stream, unsigned& value) {
    value = static_cast<unsigned>(qvsml::stoi(NextLine(stream), 0));
}

void GetValueD(std::istream& stream, unsigned long& value) { value = qvsml::stoul(NextLine(stream), 10); }

// ---- Array readers --------------------------------------------------------------

void GetArrayValue(std::istream& stream, int* values, unsigned count, int fill) {
    // After the fill, slots past the last value that was extracted keep the fill value.
    detail::FillAndExtract(AfterColon(NextLine(stream)), values, count, fill, false);
}

void GetArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill) {
    detail::FillAndExtract(AfterColon(NextLine(stream)), values, count, fill, false);
}

void GetHexArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill) {
    detail::FillAndExtract(AfterColon(NextLine(stream)), values, count, fill, true);
}

// ---- Tag flattening -------------------------------------------------------------

void GetData(std::istream& stream, char* buffer, unsigned size) {
    std::string result, line;
    while (std::getline(stream, line)) {
        // A line that FlattenLine rejects throws, so nothing is copied into buffer. A stream with
        // no lines copies an empty text.
        if (!detail::FlattenLine(line, result)) throw QV_SML_SYSFS_ERROR;
    }
    CopyTruncated(buffer, size, result);
}

// ---- Writer -------------------------------------------------------------------------

QvSmlReturn WriteSysfs(std::ostream& stream, const std::string& text) {
    stream << text << '\n';
    // fail() covers both failbit and badbit, so either one answers QV_SML_SYSFS_WRITE_ERROR.
    return stream.fail() ? QV_SML_SYSFS_WRITE_ERROR : QV_SML_SUCCESS;
}

}  // namespace qvsml
