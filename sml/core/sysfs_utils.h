#pragma once
// Reading and writing the short text files through which the kernel driver and
// the PCI subsystem expose every reading and setting: one value per line, lines
// of a name, a colon and values, or blank-separated columns.
//
// Two styles side by side:
//  - the file readers and writers, the key-value parsers and the line
//    processors return a QvSmlReturn and never throw;
//  - the single-value stream readers (GetValue...), the number conversions
//    (stoi, stol, stoul, stof), the array readers and GetData throw the bare
//    QvSmlReturn value; the public service operation catches it and returns it.
//
// A value whose text fails to convert gives QV_SML_SYSFS_ERROR (4), except in
// ReadSysfs with a line filter and in stoi (and the readers built on it), where
// a text holding "not support" gives QV_SML_NOT_SUPPORTED (3). The key-value
// parsers skip "not support" lines instead.
//
// Every path given to these helpers is a host path ("/sys/bus/pci/devices/...");
// they pass it through HostPath() themselves, so callers must not. A file is
// read whole (host_file.h) and parsed in memory: a read that fails after the
// open is 4. Services name a device's attributes through QvAttributes
// (attributes.h) rather than by path. The stream forms parse a stream the
// caller opened.
//
// Numbers and words are scanned without stream objects (text_scan.h), with the
// results and codes of formatted stream input in the classic locale.
//
// Inside namespace qvsml an unqualified call stoi(text) is ambiguous with
// std::stoi (found by argument-dependent lookup); write qvsml::stoi(text).

#include "qvsml/host_root.h"
#include "qvsml/return.h"
#include "sml/core/host_file.h"
#include "sml/core/text_scan.h"

#include <dirent.h>

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qvsml {

// ---- File and name tests (never fail) ---------------------------------------

bool CheckIfFileExist(const std::string& path);
bool CheckIfFileReadable(const std::string& path);
bool CheckIfFileWritable(const std::string& path);
// A directory-entry name that is "." or "..".
bool IsParentOrOwnDir(const std::string& name);
// Not empty and only the digits 0-9 (no sign, no blank).
bool IsNumber(const std::string& text);

// The first line of a file, without its newline; false when the file does not
// open, a read of it fails, or it holds no line at all.
bool ReadFirstLine(const std::string& path, std::string& line);

// ---- Directories and links ----------------------------------------------------

// Entry names of a directory other than "." and "..", in the order compare
// gives (alphasort, versionsort; listing order when null); false when it
// cannot be listed.
bool ListDirEntries(const std::string& path, std::vector<std::string>& names,
                    int (*compare)(const dirent**, const dirent**) = nullptr);
// The path opens as a directory.
bool OpensAsDirectory(const std::string& path);
// realpath() of a path, as a host path; "" when it does not resolve.
std::string RealHostPath(const std::string& path);

// ---- Line filters: the part of a line to parse --------------------------------

using QvLineFilter = std::function<std::string(const std::string& line)>;

// The whole line.
std::string ExtractRawValueStr(const std::string& line);
// Everything after the first ':' (blanks after it stay); the whole line when none.
std::string ExtractValueStrByColon(const std::string& line);
// Everything after the first space (not tab); the whole line when none.
std::string ExtractValueStrSeparatedBySpace(const std::string& line);

// Splits at the first ':': tag is the line up to and including it, value the
// rest, neither trimmed. False, outputs untouched, when the line has no ':'.
bool ExtractTagValue(const std::string& line, std::string& tag, std::string& value);

// ---- Number conversions -------------------------------------------------------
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

// ---- Single-value stream readers (throwing) -----------------------------------
// Each reads the next line of the stream and throws 4 when there is none (end
// of stream, or a file stream that did not open); then converts the part of the
// line named below and throws what the conversion throws. The output is written
// only on success.

// The text after the first ':' (whole line when none), untrimmed.
void GetValue(std::istream& stream, std::string& value);
// After the first ':' (whole line when none), stoi base 10.
void GetValue(std::istream& stream, int& value);
// After the first ':', stoi in the given base, stored as unsigned; a line
// without ':' throws 4.
void GetValue(std::istream& stream, unsigned& value, int base = 10);
// After the first ':' (whole line when none), stoi base 10; outside 0..65535
// throws 4.
void GetValue(std::istream& stream, unsigned short& value);
// After the first ':' (whole line when none), stol.
void GetValue(std::istream& stream, long& value);
// After the first ':' (whole line when none), stoul base 10.
void GetValue(std::istream& stream, unsigned long& value);
// After the first space (whole line when none), stoi base 10.
void GetValueSpace(std::istream& stream, unsigned& value);
// The whole line, stoi base 0 (decimal, 0x hexadecimal, leading-0 octal).
void GetValueD(std::istream& stream, int& value);
void GetValueD(std::istream& stream, unsigned& value);
// The whole line, stoul base 10 (not base 0: "0x10" gives 0).
void GetValueD(std::istream& stream, unsigned long& value);

// ---- Array readers (throwing) -------------------------------------------------
// Read the next line (throw 4 when none), keep the text after the first ':'
// (whole line when none), set values[0..count-1] to fill, then extract up to
// count values in order, stopping at the first that fails (a malformed value
// leaves 0 in its slot). Missing values are not reported.

void GetArrayValue(std::istream& stream, int* values, unsigned count, int fill);
void GetArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill);
// As GetArrayValue, the values in hexadecimal ("0x" optional).
void GetHexArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill);

// ---- Tag flattening -------------------------------------------------------------
// Turn lines of "tag: value" into one text "tag:value;tag:value;" (the tag keeps
// its colon, the value is trimmed of blanks and tabs at both ends). A line
// without ':' stops the work (4) and the buffer is not written. Otherwise the
// result is copied as a NUL-terminated text of at most size-1 characters; a
// size of 0 (or a null buffer) writes nothing.

QvSmlReturn GetKVData(std::string_view text, char* buffer, unsigned size);
// Reads the stream to its end; throws 4 instead of returning it.
void GetData(std::istream& stream, char* buffer, unsigned size);

// ---- Environment, NUMA node, PCI address, hexadecimal text -------------------

// The value of the environment variable, or defaultRoot when it is unset or
// empty, followed directly by suffix. An empty value counts as unset: it would
// otherwise put e.g. the register file at the filesystem root.
std::string GetEnv(const std::string& name, const std::string& suffix, const std::string& defaultRoot);

// The device's NUMA node from deviceDir + "/numa_node"; 0 when the file cannot
// be read, does not convert, or holds a negative value (-1: no NUMA node).
int GetNumaNodeId(const std::string& deviceDir);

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

// Sets the record's count to 0 and appends the key of every entry of an ordered
// map of devices, in ascending order, up to the record's room (128 ids).
template <typename DeviceMap, typename Ids>
void GetAllVirtualizedDeviceIds(const DeviceMap& devices, Ids* ids) {
    if (!ids) return;
    constexpr std::size_t room = std::extent_v<decltype(ids->ids)>;
    ids->count = 0;
    for (const auto& entry : devices) {
        if (static_cast<std::size_t>(ids->count) >= room) break;
        ids->ids[ids->count++] = entry.first;
    }
}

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

// ---- Key-value parsers ------------------------------------------------------------
// ParseKeyValue: for each line "key: values", the key (text before the first
// ':', untrimmed) is appended to keys and map[key] set to the values extracted
// from the rest until one fails (text values: whitespace-delimited words). A
// repeated key is appended again and its list replaced. Lines holding "not
// support" and lines without a value are skipped. A line without ':' or with an
// empty key returns 4 at once; what earlier lines recorded stays.

QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<int>>& map);
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<unsigned>>& map);
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<long>>& map);
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<std::string>>& map);

// The same rules with only each kept line's first number, for readings on the
// hot path: no map and no copies (a key is a view into the text). When a key
// repeats, ParseKeyValue's map holds its last line: FirstOfLastLine gives that.
template <typename T>
struct QvKeyFirst {
    std::string_view key;
    T first;
};
QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<int>>& entries);
QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<unsigned>>& entries);

template <typename T>
T FirstOfLastLine(const std::vector<QvKeyFirst<T>>& entries, std::string_view key) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->key == key) return it->first;
    return T{};
}

// Appends every value after the first ':' (whole line when none) of every line;
// lines holding "not support" are skipped; an empty value part returns 4 at once.
QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<int>& values);
QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<unsigned>& values);

// Lines of three blank-separated columns: a word, an unsigned number, and an
// unsigned number or a word. 4 when a line lacks a field (the lists then hold
// unspecified entries); 0 at the end of the text.
QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<unsigned>& seconds);
QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<std::string>& seconds);

// ---- File readers -----------------------------------------------------------------

namespace detail {

bool ContainsNotSupport(std::string_view text);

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

// Writes one text and "\n" into an open stream: the last element of a line
// whose first elements the caller wrote. 5 when the stream has failed.
QvSmlReturn WriteSysfs(std::ostream& stream, const std::string& text);

}  // namespace qvsml
