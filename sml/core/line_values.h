#pragma once
// One value per line: the short text files through which the kernel driver and
// the PCI subsystem expose a reading or a setting. A filter or a processor
// picks the part of each line to convert; the readers apply it over a stream,
// a text in memory, a whole file or a host file, and the writer puts values on
// one line. All of these return a QvSmlReturn and never throw.
//
// A value whose text fails to convert gives QV_SML_SYSFS_ERROR (4), except in
// ReadSysfs with a line filter, where a text holding "not support" gives
// QV_SML_NOT_SUPPORTED (3).
//
// A host path ("/sys/bus/pci/devices/...") goes through HostPath() inside
// ReadSysfs and WriteSysfs, so callers must not apply it. A file is read whole
// (host_file.h) and parsed in memory: a read that fails after the open is 4.
// Services name a device's attributes through QvAttributes (attributes.h)
// rather than by path.

#include "qvsml/host_root.h"
#include "qvsml/return.h"
#include "sml/core/host_file.h"
#include "sml/core/number_text.h"
#include "sml/core/text_scan.h"

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <type_traits>

namespace qvsml {

// ---- Line filters: the part of a line to parse --------------------------------

using QvLineFilter = std::function<std::string(const std::string& line)>;

// The whole line.
std::string ExtractRawValueStr(const std::string& line);
// Everything after the first ':' (blanks after it stay); the whole line when none.
std::string ExtractValueStrByColon(const std::string& line);
// Everything after the first space (not tab); the whole line when none.
std::string ExtractValueStrSeparatedBySpace(const std::string& line);

// ---- Line processors ----------------------------------------------------------
// A line processor takes one line and one output and returns a code. None of
// these applies the "not support" rule: a reading that does not convert is 4.

template <typename T>
using QvLineProcessor = QvSmlReturn (*)(const std::string& line, T* out);

// Decimal value after the first ':' (whole line when none).
QvSmlReturn ProcessValueByColon(const std::string& line, int* value);
QvSmlReturn ProcessValueByColon(const std::string& line, unsigned* value);
QvSmlReturn ProcessValueByColon(const std::string& line, unsigned long long* value);
QvSmlReturn ProcessValueByColon(const std::string& line, long* value);
// After the first ':', qvsml::stoi base 10, stored as unsigned: 4 for a line
// without ':', else what the conversion throws (3 for "not support", else 4).
// This one follows the "not support" rule.
QvSmlReturn ProcessStoiAfterColon(const std::string& line, unsigned* value);
// Hexadecimal value after the first ':' (whole line when none).
QvSmlReturn ProcessHexValueByColon(const std::string& line, unsigned* value);
QvSmlReturn ProcessHexValueByColon(const std::string& line, long* value);
// Decimal or floating-point value of the whole line.
QvSmlReturn ProcessValue(const std::string& line, unsigned* value);
QvSmlReturn ProcessValue(const std::string& line, float* value);
// The whole line, unchanged; always 0.
QvSmlReturn ProcessRawValue(const std::string& line, std::string* value);
// Sets values[0..*count-1] to fill, then extracts up to *count decimal values
// after the first ':' (whole line when none), stopping at the first failure.
// *count is not changed. Always 0.
QvSmlReturn ProcessArrayValue(std::string_view line, int* values, const unsigned* count, int fill);
QvSmlReturn ProcessArrayValue(std::string_view line, unsigned* values, const unsigned* count, unsigned fill);

// ---- File readers -----------------------------------------------------------------

namespace detail {

template <typename T>
QvSmlReturn ParseFilteredLine(const std::string& line, const QvLineFilter& filter, T& out) {
    const std::string part = filter(line);
    if (ExtractOne(part, out)) return QV_SML_SUCCESS;
    return ContainsNotSupport(part) ? QV_SML_NOT_SUPPORTED : QV_SML_SYSFS_ERROR;
}

template <typename T>
QvSmlReturn ReadFilteredLine(std::istream& stream, const QvLineFilter& filter, T& out) {
    std::string line;
    if (!std::getline(stream, line)) return QV_SML_SYSFS_ERROR;
    return ParseFilteredLine(line, filter, out);
}

template <typename T>
QvSmlReturn ReadFilteredLine(QvLines& lines, const QvLineFilter& filter, T& out) {
    const std::string_view* line = lines.Next();
    if (!line) return QV_SML_SYSFS_ERROR;
    return ParseFilteredLine(std::string(*line), filter, out);
}

template <typename T>
QvSmlReturn ProcessNextLine(std::istream& stream, QvLineProcessor<T> processor, T* out) {
    std::string line;
    if (!std::getline(stream, line)) return QV_SML_SYSFS_ERROR;
    return processor(line, out);
}

template <typename T>
QvSmlReturn ProcessNextLine(QvLines& lines, QvLineProcessor<T> processor, T* out) {
    const std::string_view* line = lines.Next();
    if (!line) return QV_SML_SYSFS_ERROR;
    return processor(std::string(*line), out);
}

void AppendOne(std::string& line, std::string_view text);
void AppendOne(std::string& line, long long value);
void AppendOne(std::string& line, unsigned long long value);
void AppendOne(std::string& line, double value);

template <typename T>
void AppendOne(std::string& line, const T& value) {
    if constexpr (std::is_same_v<T, bool>) AppendOne(line, std::string_view(value ? "1" : "0"));
    else if constexpr (std::is_enum_v<T>) AppendOne(line, static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_floating_point_v<T>) AppendOne(line, static_cast<double>(value));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) AppendOne(line, static_cast<long long>(value));
    else if constexpr (std::is_integral_v<T>) AppendOne(line, static_cast<unsigned long long>(value));
    else AppendOne(line, std::string_view(value));
}

}  // namespace detail

// The values on one line, separated by one blank and ended by "\n": integers in
// decimal, enumerations as their number, bool as 1 or 0, floating point in the
// default stream format (1.5, 100, 0.333333), texts as they are.
template <typename T, typename... Ts>
std::string FormatLine(const T& first, const Ts&... rest) {
    std::string line;
    detail::AppendOne(line, first);
    ((line += ' ', detail::AppendOne(line, rest)), ...);
    line += '\n';
    return line;
}

namespace detail {

// The filter form over any source of lines (a stream, QvLines).
template <typename Source, typename... Ts>
QvSmlReturn FilterEach(Source& source, const QvLineFilter& filter, Ts&... outs) {
    if (!filter) return QV_SML_UNEXPECTED_FAILURE;
    QvSmlReturn rc = QV_SML_SUCCESS;
    (void)(((rc = ReadFilteredLine(source, filter, outs)) == QV_SML_SUCCESS) && ...);
    return rc;
}

// The processor form over any source of lines.
template <typename Source, typename T, typename... Ts>
QvSmlReturn ProcessEach(Source& source, QvLineProcessor<T> processor, T* out, Ts*... outs) {
    QvSmlReturn rc = ProcessNextLine<T>(source, processor, out);
    if (rc != QV_SML_SUCCESS) return rc;
    (void)(((rc = ProcessNextLine<T>(source, processor, outs)) == QV_SML_SUCCESS) && ...);
    return rc;
}

}  // namespace detail

// One value per line, each line passed through the filter and one value of the
// output's type extracted from what it returns. A line missing gives 4; a value
// that fails gives 3 when the filtered text holds "not support", else 4; outputs
// of earlier lines keep what was read. An empty filter gives 1 (nothing read).
template <typename... Ts>
QvSmlReturn ReadSysfs(std::istream& stream, const QvLineFilter& filter, Ts&... outs) {
    return detail::FilterEach(stream, filter, outs...);
}

// The same over a text in memory (a fetched driver text, a whole file).
template <typename... Ts>
QvSmlReturn ParseLines(std::string_view text, const QvLineFilter& filter, Ts&... outs) {
    QvLines lines(text);
    return detail::FilterEach(lines, filter, outs...);
}

// The same over a whole file, a path on this machine (HostPath applied): 4
// when it does not open or a read fails.
template <typename... Ts>
QvSmlReturn ReadFileLines(const std::string& path, const QvLineFilter& filter, Ts&... outs) {
    if (!filter) return QV_SML_UNEXPECTED_FAILURE;
    std::string text;
    if (ReadWholeFile(path, text) != QvReadFailure::None) return QV_SML_SYSFS_ERROR;
    return ParseLines(text, filter, outs...);
}

// The same over a host file.
template <typename... Ts>
QvSmlReturn ReadSysfs(const std::string& path, const QvLineFilter& filter, Ts&... outs) {
    return ReadFileLines(HostPath(path), filter, outs...);
}

// One line per output, each handed to the processor with its output; a line
// missing gives 4, a non-zero processor code is returned at once. Lines after
// the last output are left unread.
template <typename T, typename... Ts>
    requires(std::is_same_v<Ts, T> && ...)
QvSmlReturn ReadStringStream(std::istream& stream, QvLineProcessor<std::type_identity_t<T>> processor, T* out,
                             Ts*... outs) {
    return detail::ProcessEach<std::istream, T>(stream, processor, out, outs...);
}

template <typename T, typename... Ts>
    requires(std::is_same_v<Ts, T> && ...)
QvSmlReturn ReadSysfs(std::istream& stream, QvLineProcessor<std::type_identity_t<T>> processor, T* out,
                      Ts*... outs) {
    return ReadStringStream<T>(stream, processor, out, outs...);
}

// The same over a text in memory.
template <typename T, typename... Ts>
    requires(std::is_same_v<Ts, T> && ...)
QvSmlReturn ParseLines(std::string_view text, QvLineProcessor<std::type_identity_t<T>> processor, T* out,
                       Ts*... outs) {
    QvLines lines(text);
    return detail::ProcessEach<QvLines, T>(lines, processor, out, outs...);
}

// The same over a whole file, a path on this machine.
template <typename T, typename... Ts>
    requires(std::is_same_v<Ts, T> && ...)
QvSmlReturn ReadFileLines(const std::string& path, QvLineProcessor<std::type_identity_t<T>> processor, T* out,
                          Ts*... outs) {
    std::string text;
    if (ReadWholeFile(path, text) != QvReadFailure::None) return QV_SML_SYSFS_ERROR;
    return ParseLines<T>(text, processor, out, outs...);
}

// The same over a host file.
template <typename T, typename... Ts>
    requires(std::is_same_v<Ts, T> && ...)
QvSmlReturn ReadSysfs(const std::string& path, QvLineProcessor<std::type_identity_t<T>> processor, T* out,
                      Ts*... outs) {
    return ReadFileLines<T>(HostPath(path), processor, out, outs...);
}

// ---- Writer -------------------------------------------------------------------------

// Writes FormatLine(values) to the truncated file. 4 when the file does not
// open; 5 when writing or closing fails (the driver refuses a value when the
// line is written).
template <typename T, typename... Ts>
QvSmlReturn WriteSysfs(const std::string& path, const T& first, const Ts&... rest) {
    return WriteHostFile(path, FormatLine(first, rest...));
}

}  // namespace qvsml
