/*
 * Turns the text of sysfs-style files into values: access tests and directory listings on host
 * paths, string-to-number conversions, single-line stream readers, array fillers, "tag:value;"
 * flatteners and line-by-line key-value parsers. Each path goes through HostPath before its system
 * call, and RealHostPath maps a resolved path back with FromHostPath. Two error styles sit side by
 * side. The stoi, stol, stoul and stof conversions and the GetValue, GetValueD, GetArrayValue and
 * GetData readers throw a QvSmlReturn code, so callers catch QvSmlReturn; the _nt conversions, the
 * Process and Parse families, GetKVData and WriteSysfs return a bool or status instead. Each
 * single-value and array stream reader consumes exactly one line, so a caller reading a file field
 * by field must call them in the file's line order.
 */
#include "sml/core/sysfs_utils.h"

#include "sml/core/constants.h"
#include "sml/core/text_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace qvsml {
namespace {

// Effective ids and capabilities, as open() would see them (plain access()
// checks the real ids and, for root, ignores dropped capabilities).
bool Accessible(const std::string& path, int mode) {
    // Callers pass the in-system path; the HostPath mapping happens here. Any failure counts as
    // false, so a missing parent directory reads the same as a denied permission.
    return faccessat(AT_FDCWD, HostPath(path).c_str(), mode, AT_EACCESS) == 0;
}

// Throws QV_SML_SYSFS_ERROR at end of stream or on a failed stream, including one whose file never
// opened, so an empty or missing file makes every GetValue reader throw rather than yield a
// default.
std::string NextLine(std::istream& stream) {
    std::string line;
    if (!std::getline(stream, line)) throw QV_SML_SYSFS_ERROR;
    return line;
}

// Copies the view that AfterColon returns into an owning string, because the GetValue readers pass
// a temporary line from NextLine and a view into it would dangle.
std::string AfterColonText(const std::string& line) { return std::string(AfterColon(line)); }

// ExtractOne that also advances the text past what it took.
template <typename T>
bool ExtractNext(std::string_view& text, T& out) {
    // Strings take one blank-separated word through ScanWord; every other type goes through
    // ScanInteger in its default base, and only QvScan::Ok counts as success.
    if constexpr (std::is_same_v<T, std::string>) {
        std::string_view word;
        if (!ScanWord(text, word)) return false;
        out.assign(word);
        return true;
    } else {
        return ScanInteger(text, out) == QvScan::Ok;
    }
}

// Every value of the text in order, until an extraction fails.
template <typename T, typename Add>
void ExtractAll(std::string_view text, Add add) {
    // The same value object is reused on each pass, so add must copy what it receives, as
    // push_back does. Extraction stops at the first failure: "1 2 x 3" yields only 1 and 2.
    T value{};
    while (ExtractNext(text, value)) add(value);
}

// Every slot is filled first, so slots that the text does not reach keep fill. Scanning stops at
// the first value that does not convert, and values beyond count are ignored. Example: text " 5
// 7", count 4, fill -1 gives {5, 7, -1, -1}; with hex set, " 1f" gives 31 in the first slot.
template <typename T>
void FillAndExtract(std::string_view text, T* values, unsigned count, T fill, bool hex) {
    std::fill(values, values + count, fill);
    for (unsigned i = 0; i < count; ++i) {
        if (ScanInteger(text, values[i], hex ? 16 : 10) != QvScan::Ok) break;
    }
}

// Strips only spaces and tabs, from both ends; empty or all-blank text gives an empty view.
// Example: "  ab c\t" gives "ab c".
std::string_view TrimBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// "tag:value;" per line; false at the first line without ':'.
bool FlattenLine(std::string_view line, std::string& result) {
    // Keeps the tag with its colon, trims the value and appends to result, so the caller
    // accumulates all lines. Example: "temp:  42 " appends "temp:42;". On a line without ':',
    // whatever earlier lines appended stays in result.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    result += line.substr(0, colon + 1);
    result += TrimBlanks(line.substr(colon + 1));
    result += ';';
    return true;
}

// A "key: values" line as the key-value parsers see it: 4 without ':' or with
// an empty key; false in keep for a "not support" line.
QvSmlReturn SplitKeyLine(std::string_view line, std::string_view& key, std::string_view& part, bool& keep) {
    // The key is the text before the first colon, and part is the untrimmed rest. A colon at
    // position 0 means an empty key and is rejected like a missing colon. keep is false when part
    // holds the not-support marker.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return QV_SML_SYSFS_ERROR;
    key = line.substr(0, colon);
    part = line.substr(colon + 1);
    keep = !detail::ContainsNotSupport(part);
    return QV_SML_SUCCESS;
}

// Keys are recorded in text order. A malformed line aborts the whole parse with
// QV_SML_SYSFS_ERROR, but entries from earlier lines stay in keys and map. Lines marked
// not-support or holding no values are skipped. A repeated key appears twice in keys, while map
// keeps the values of its last occurrence.
template <typename T>
QvSmlReturn ParseKeyValueImpl(std::string_view text, std::vector<std::string>& keys,
                              std::unordered_map<std::string, std::vector<T>>& map) {
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        std::string_view key, part;
        bool keep = false;
        if (SplitKeyLine(*line, key, part, keep) != QV_SML_SUCCESS) return QV_SML_SYSFS_ERROR;
        if (!keep) continue;
        std::vector<T> values;
        ExtractAll<T>(part, [&](const T& value) { values.push_back(value); });
        if (values.empty()) continue;
        keys.emplace_back(key);
        // Indexes with the string just stored in keys, so map and keys hold the same key text.
        map[keys.back()] = std::move(values);
    }
    return QV_SML_SUCCESS;
}

// Only the first value of each line is taken, through detail::ExtractOne. A line whose first value
// does not extract is skipped without error, while a line with no key still aborts, leaving
// earlier entries in place.
template <typename T>
QvSmlReturn ParseKeyFirstImpl(std::string_view text, std::vector<QvKeyFirst<T>>& entries) {
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        std::string_view key, part;
        bool keep = false;
        if (SplitKeyLine(*line, key, part, keep) != QV_SML_SUCCESS) return QV_SML_SYSFS_ERROR;
        T first{};
        if (keep && detail::ExtractOne(part, first)) entries.push_back({key, first});
    }
    return QV_SML_SUCCESS;
}

// The values of every line are appended to one flat vector, after whatever it already held, and no
// key is kept. A line for which AfterColon yields nothing aborts with QV_SML_SYSFS_ERROR, leaving
// values from earlier lines in place.
template <typename T>
QvSmlReturn ParseValueAfterColonImpl(std::string_view text, std::vector<T>& values) {
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        const std::string_view part = AfterColon(*line);
        if (part.empty()) return QV_SML_SYSFS_ERROR;
        if (detail::ContainsNotSupport(part)) continue;
        ExtractAll<T>(part, [&](const T& value) { values.push_back(value); });
    }
    return QV_SML_SUCCESS;
}

// Each line must start with a word, an unsigned and a Second, separated by blanks; fields after
// the third are ignored. Nothing is pushed for a failing line, so the three vectors stay parallel,
// index i holding one line. Example: "gfx 3 7" adds "gfx", 3 and 7.
template <typename Second>
QvSmlReturn ParseWithoutColonImpl(std::string_view text, std::vector<std::string>& names,
                                  std::vector<unsigned>& firsts, std::vector<Second>& seconds) {
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        std::string_view fields = *line;
        std::string name;
        unsigned first = 0;
        Second second{};
        if (!ExtractNext(fields, name) || !ExtractNext(fields, first) || !ExtractNext(fields, second))
            return QV_SML_SYSFS_ERROR;
        names.push_back(std::move(name));
        firsts.push_back(first);
        seconds.push_back(std::move(second));
    }
    return QV_SML_SUCCESS;
}

// Hexadecimal field of a PCI address; 0 when it does not convert.
unsigned HexField(const std::string& text) {
    // stoi_nt parses in base 16, so an empty field (a part that is absent from the address) gives
    // 0 because std::stoi throws on it.
    int value = 0;
    return stoi_nt(text, value, 16) ? static_cast<unsigned>(value) : 0u;
}

}  // namespace

namespace detail {

// A plain substring search: the marker may appear anywhere in the text.
bool ContainsNotSupport(std::string_view text) { return text.find(c_notSupportStr) != std::string_view::npos; }

template <typename T>
bool ExtractFloatImpl(std::string_view text, T& out) {
    // Rare (a few settings): the stream's own rules for exponents and bounds.
    std::istringstream in{std::string(text)};
    // The classic locale fixes '.' as the decimal point, whatever the global locale is. Success
    // only requires that a number was read, so trailing text is ignored: "1.5e3W" gives 1500.
    in.imbue(std::locale::classic());
    in >> out;
    return !in.fail();
}

bool ExtractFloat(std::string_view text, float& out) { return ExtractFloatImpl(text, out); }
bool ExtractFloat(std::string_view text, double& out) { return ExtractFloatImpl(text, out); }

void AppendOne(std::string& line, std::string_view text) { line += text; }

template <typename T>
void AppendNumber(std::string& line, T value) {
    // 24 characters hold any 64-bit integer in decimal (at most 20 digits plus a sign). to_chars
    // writes no terminator, so the text is appended by the range up to ptr.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end);
}

void AppendOne(std::string& line, long long value) { AppendNumber(line, value); }
void AppendOne(std::string& line, unsigned long long value) { AppendNumber(line, value); }

void AppendOne(std::string& line, double value) {
    // The default stream format: six significant digits, %g style.
    char text[32];
    // %g output of a double stays well inside 32 bytes. Example: 0.1234567 gives "0.123457".
    std::snprintf(text, sizeof text, "%g", value);
    line += text;
}

}  // namespace detail

// ---- File and name tests ------------------------------------------------------

bool CheckIfFileExist(const std::string& path) { return Accessible(path, F_OK); }
// Same effective-id test as the existence check, for read and for write access.
bool CheckIfFileReadable(const std::string& path) { return Accessible(path, R_OK); }
bool CheckIfFileWritable(const std::string& path) { return Accessible(path, W_OK); }

// Used to drop the two self and parent entries that scandir reports.
bool IsParentOrOwnDir(const std::string& name) { return name == "." || name == ".."; }

// Only ASCII digits: no sign, no blanks, and the empty string is false. "007" is true and "-1"
// false.
bool IsNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole file is read through ReadHostFile before QvLines yields its first line; false when the
// read fails or QvLines yields no line.
bool ReadFirstLine(const std::string& path, std::string& line) {
    std::string text;
    if (ReadHostFile(path, text) != QV_SML_SUCCESS) return false;
    QvLines lines(text);
    const std::string_view* first = lines.Next();
    if (!first) return false;
    line.assign(*first);
    return true;
}

// ---- Directories and links ------------------------------------------------------

namespace {

// Frees what scandir hands out, each entry and then the array, also when a
// copy of a name throws on the way.
struct QvScandirFree {
    // The entry count returned by scandir, captured so the deleter frees exactly that many
    // entries.
    int count;
    void operator()(dirent** list) const {
        for (int i = 0; i < count; ++i) free(list[i]);
        free(list);
    }
};

}  // namespace

// Names are appended to what names already holds, in the order that compare gives, with the self
// and parent entries left out. False only when scandir fails, for example on a missing or
// unreadable directory.
bool ListDirEntries(const std::string& path, std::vector<std::string>& names,
                    int (*compare)(const dirent**, const dirent**)) {
    dirent** list = nullptr;
    const int n = scandir(HostPath(path).c_str(), &list, nullptr, compare);
    if (n < 0) return false;
    // Ownership is taken right after scandir succeeds, so the list is freed on every exit,
    // including a throw from copying a name or from push_back.
    const std::unique_ptr<dirent*, QvScandirFree> owned(list, QvScandirFree{n});
    for (int i = 0; i < n; ++i) {
        std::string name = list[i]->d_name;
        if (!IsParentOrOwnDir(name)) names.push_back(std::move(name));
    }
    return true;
}

// True only when opendir succeeds, so a directory that cannot be opened counts the same as a plain
// file or a missing path.
bool OpensAsDirectory(const std::string& path) {
    DIR* dir = opendir(HostPath(path).c_str());
    if (!dir) return false;
    closedir(dir);
    return true;
}

// Resolves every symbolic link on the host path and maps the result back with FromHostPath.
// Failure gives an empty string, on which the callers' find calls return npos.
std::string RealHostPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!realpath(HostPath(path).c_str(), resolved)) return {};
    return FromHostPath(resolved);
}

// ---- Line filters ---------------------------------------------------------------

std::string ExtractRawValueStr(const std::string& line) { return line; }

// The owning copy of the text after the colon, as AfterColon determines it.
std::string ExtractValueStrByColon(const std::string& line) { return AfterColonText(line); }

// Splits at the first space only: "power 42" gives "42", "a  b" gives " b", and a line without a
// space comes back whole.
std::string ExtractValueStrSeparatedBySpace(const std::string& line) {
    const auto blank = line.find(' ');
    return blank == std::string::npos ? line : line.substr(blank + 1);
}

// The tag keeps its colon and the value is not trimmed: "temp: 42" gives "temp:" and " 42". Both
// outputs stay untouched when there is no colon.
bool ExtractTagValue(const std::string& line, std::string& tag, std::string& value) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    tag = line.substr(0, colon + 1);
    value = line.substr(colon + 1);
    return true;
}

// ---- Number conversions -----------------------------------------------------------

int stoi(const std::string& text, int base) {
    // std::stoi skips leading blanks and stops at the first non-digit, so "42abc" gives 42. Its
    // invalid_argument and out_of_range both derive from logic_error, so one handler covers text
    // without a number and values outside int.
    try {
        return std::stoi(text, nullptr, base);
    } catch (const std::logic_error&) {
        // Text that carries the not-support marker turns into QV_SML_NOT_SUPPORTED, so a caller
        // can tell an unsupported field from a malformed one.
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

// Same conversion as stoi, but failure gives false instead of a throw, and out is left untouched
// on failure. The other _nt conversions below follow the same pattern.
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

// ---- Single-value stream readers ------------------------------------------------

void GetValue(std::istream& stream, std::string& value) { value = AfterColonText(NextLine(stream)); }

// Reads one line and converts the part after its colon in base 10. Example: "temp: 45" gives 45.
void GetValue(std::istream& stream, int& value) { value = qvsml::stoi(AfterColonText(NextLine(stream)), 10); }

// Unlike the other overloads, a line without ':' throws here before any conversion. The text is
// parsed as an int and then cast, so the accepted range is that of int. Example: "mask: ff" with
// base 16 gives 255.
void GetValue(std::istream& stream, unsigned& value, int base) {
    const std::string line = NextLine(stream);
    const auto colon = line.find(':');
    if (colon == std::string::npos) throw QV_SML_SYSFS_ERROR;
    value = static_cast<unsigned>(qvsml::stoi(line.substr(colon + 1), base));
}

// The value is range-checked before narrowing, so 70000 throws QV_SML_SYSFS_ERROR instead of being
// truncated.
void GetValue(std::istream& stream, unsigned short& value) {
    const int parsed = qvsml::stoi(AfterColonText(NextLine(stream)), 10);
    if (parsed < 0 || parsed > 65535) throw QV_SML_SYSFS_ERROR;
    value = static_cast<unsigned short>(parsed);
}

// Conversion failures arrive as QV_SML_SYSFS_ERROR from qvsml::stol.
void GetValue(std::istream& stream, long& value) { value = qvsml::stol(AfterColonText(NextLine(stream))); }

void GetValue(std::istream& stream, unsigned long& value) {
    value = qvsml::stoul(AfterColonText(NextLine(stream)), 10);
}

// Takes the text after the first space instead of after a colon: "level 3" gives 3.
void GetValueSpace(std::istream& stream, unsigned& value) {
    value = static_cast<unsigned>(qvsml::stoi(ExtractValueStrSeparatedBySpace(NextLine(stream)), 10));
}

// The whole line, with no colon split, in base 0: "0x10" gives 16, "010" gives 8 and "16" gives
// 16.
void GetValueD(std::istream& stream, int& value) { value = qvsml::stoi(NextLine(stream), 0); }

void GetValueD(std::istream& stream, unsigned& value) {
    value = static_cast<unsigned>(qvsml::stoi(NextLine(stream), 0));
}

// Unlike the other GetValueD overloads, this one is base 10 only, so "0x10" stops at the 'x' and
// gives 0.
void GetValueD(std::istream& stream, unsigned long& value) { value = qvsml::stoul(NextLine(stream), 10); }

// ---- Array readers --------------------------------------------------------------

void GetArrayValue(std::istream& stream, int* values, unsigned count, int fill) {
    // Consumes one line; the slots get the values after the colon, and fill covers any slot the
    // line does not reach.
    FillAndExtract(AfterColon(NextLine(stream)), values, count, fill, false);
}

void GetArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill) {
    FillAndExtract(AfterColon(NextLine(stream)), values, count, fill, false);
}

// Values are read in base 16: "regs: 1f 20" gives 31 and 32.
void GetHexArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill) {
    FillAndExtract(AfterColon(NextLine(stream)), values, count, fill, true);
}

// ---- Tag flattening -------------------------------------------------------------

QvSmlReturn GetKVData(std::string_view text, char* buffer, unsigned size) {
    // Every line must hold a colon, or the call fails and the buffer is left unwritten.
    // CopyTruncated bounds the copy by size. Example: "a: 1\nb:2" gives "a:1;b:2;".
    std::string result;
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        if (!FlattenLine(*line, result)) return QV_SML_SYSFS_ERROR;
    }
    CopyTruncated(buffer, size, result);
    return QV_SML_SUCCESS;
}

// Same flattening as GetKVData, read from a stream, with a throw instead of a status; on a throw
// the buffer is left unwritten.
void GetData(std::istream& stream, char* buffer, unsigned size) {
    std::string result, line;
    while (std::getline(stream, line)) {
        if (!FlattenLine(line, result)) throw QV_SML_SYSFS_ERROR;
    }
    CopyTruncated(buffer, size, result);
}

// ---- Environment, NUMA node, PCI address, hexadecimal text -------------------

std::string GetEnv(const std::string& name, const std::string& suffix, const std::string& defaultRoot) {
    // An unset or empty variable falls back to defaultRoot, and suffix is appended in both cases,
    // so the result is always root plus suffix.
    const char* value = std::getenv(name.c_str());
    return ((value && *value) ? std::string(value) : defaultRoot) + suffix;
}

int GetNumaNodeId(const std::string& deviceDir) {
    std::string line;
    int node = 0;
    // Base 0 accepts decimal or prefixed text. A missing file, text that does not convert and a
    // negative node all give 0.
    if (!ReadFirstLine(deviceDir + "/numa_node", line) || !stoi_nt(line, node, 0)) return 0;
    return node < 0 ? 0 : node;
}

// Packs the domain into bits 16 and up, the bus into bits 8 and up, the device into bits 3 and up,
// and the function into the low bits; a field that is absent or does not convert counts as 0.
// Example: "0000:03:00.1" gives domain 0, bus 3, device 0 and function 1, so (3 << 8) | 1 = 0x301.
unsigned BdfIdTo32Bits(const std::string& address) {
    const auto first = address.find(':');
    const auto last = address.rfind(':');
    const auto dot = address.find('.');
    const std::string domain = first == std::string::npos ? address : address.substr(0, first);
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
    // Lowercase hex with a "0x" prefix; at most 10 characters plus the terminator for a 32-bit
    // value, inside the 16-byte buffer. Example: 255 gives "0xff".
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// A negative value shows its two's-complement bits: -1 gives "0xffffffff".
std::string Int2HexStr(int value) { return Int2HexStr(static_cast<unsigned>(value)); }

std::string IntToHexString(int value) { return Int2HexStr(static_cast<unsigned>(value)); }

void AddValueForArray(int* values, unsigned count, unsigned add) {
    // The addition is done in unsigned, so it wraps instead of overflowing a signed int.
    for (unsigned i = 0; i < count; ++i) values[i] = static_cast<int>(static_cast<unsigned>(values[i]) + add);
}

// Bits go least significant first, into bits[0] upward, and positions past the highest set bit are
// zeroed. Example: "6" with count 4 gives {0, 1, 1, 0}. Bad text throws as qvsml::stoi does.
void GetBitState(const std::string& text, int* bits, unsigned count) {
    int value = qvsml::stoi(text, 10);
    unsigned written = 0;
    for (; written < count && value != 0; ++written) {
        bits[written] = value & 1;
        value >>= 1;  // arithmetic: a negative value never reaches 0
    }
    for (; written < count; ++written) bits[written] = 0;
}

// ---- Line processors --------------------------------------------------------------

namespace {

template <typename T>
QvSmlReturn ByColon(const std::string& line, T* value) {
    // Returns a status instead of throwing, mapping the bool of detail::ExtractOne on the text
    // after the colon.
    return detail::ExtractOne(AfterColon(line), *value) ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

template <typename T>
QvSmlReturn HexByColon(const std::string& line, T* value) {
    // A named view is needed because ScanInteger takes the view by reference; only QvScan::Ok
    // counts as success.
    std::string_view part = AfterColon(line);
    return ScanInteger(part, *value, 16) == QvScan::Ok ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

template <typename T>
QvSmlReturn WholeLine(const std::string& line, T* value) {
    // Converts the whole line, with no colon split.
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

// Copies the line unchanged and cannot fail.
QvSmlReturn ProcessRawValue(const std::string& line, std::string* value) {
    *value = line;
    return QV_SML_SUCCESS;
}

QvSmlReturn ProcessArrayValue(std::string_view line, int* values, const unsigned* count, int fill) {
    // A null count writes nothing and still reports success.
    if (count) FillAndExtract(AfterColon(line), values, *count, fill, false);
    return QV_SML_SUCCESS;
}

QvSmlReturn ProcessArrayValue(std::string_view line, unsigned* values, const unsigned* count, unsigned fill) {
    if (count) FillAndExtract(AfterColon(line), values, *count, fill, false);
    return QV_SML_SUCCESS;
}

// ---- Key-value parsers ------------------------------------------------------------

QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<int>>& map) {
    // Thin typed entry points onto ParseKeyValueImpl; the int, unsigned, long and string maps all
    // share its rules.
    return ParseKeyValueImpl(text, keys, map);
}
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<unsigned>>& map) {
    return ParseKeyValueImpl(text, keys, map);
}
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<long>>& map) {
    return ParseKeyValueImpl(text, keys, map);
}
QvSmlReturn ParseKeyValue(std::string_view text, std::vector<std::string>& keys,
                          std::unordered_map<std::string, std::vector<std::string>>& map) {
    return ParseKeyValueImpl(text, keys, map);
}

// Typed entry points onto ParseKeyFirstImpl for int and unsigned values.
QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<int>>& entries) {
    return ParseKeyFirstImpl(text, entries);
}
QvSmlReturn ParseKeyFirstValues(std::string_view text, std::vector<QvKeyFirst<unsigned>>& entries) {
    return ParseKeyFirstImpl(text, entries);
}

// Typed entry points onto ParseValueAfterColonImpl for int and unsigned values.
QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<int>& values) {
    return ParseValueAfterColonImpl(text, values);
}
QvSmlReturn ParseValueAfterColon(std::string_view text, std::vector<unsigned>& values) {
    return ParseValueAfterColonImpl(text, values);
}

QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<unsigned>& seconds) {
    // Typed entry points onto ParseWithoutColonImpl; the second field is unsigned here and a word
    // in the next overload.
    return ParseWithoutColonImpl(text, names, firsts, seconds);
}
QvSmlReturn ParseKeyValueWithoutColon(std::string_view text, std::vector<std::string>& names,
                                      std::vector<unsigned>& firsts, std::vector<std::string>& seconds) {
    return ParseWithoutColonImpl(text, names, firsts, seconds);
}

// ---- Writer -------------------------------------------------------------------------

QvSmlReturn WriteSysfs(std::ostream& stream, const std::string& text) {
    // Appends a newline after the text. Only the stream state right after the insertion is
    // checked; the stream is not flushed here.
    stream << text << '\n';
    return stream.fail() ? QV_SML_SYSFS_WRITE_ERROR : QV_SML_SUCCESS;
}

}  // namespace qvsml
