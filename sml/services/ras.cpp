/*
 * Reads a die's RAS count and status texts from the driver and turns them into three record forms.
 * v1 keeps each line whose first word is a known IP block name, matched in any case, up to the
 * record's room. v2 parses the count text as v1 and sums the two counts of each IP into its coarse
 * group. v3 keeps every line after the header by name and copies it into the caller's array while
 * that array has room. ParseKnownBlocks serves both v1 parsers, and ParseV3 with CopyV3 serves
 * both v3 readers; the device-level forms read die 0, and injection writes the caller's text to
 * each die's injection file.
 */
#include "sml/services/ras.h"

#include <cctype>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/every_die.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/text_copy.h"
#include "sml/core/field_scan.h"

namespace qvsml {

namespace {

// InjectDieRas appends this name to the die's SMI path.
constexpr const char* c_sysfsRasInject = "rasinject";
// A v1 record holds at most this many entries; further lines are dropped without an error.
constexpr unsigned c_rasRoom = QV_SML_RAS_MAX_ENTRIES;

// IP blocks by their upper-case driver names.
const std::unordered_map<std::string_view, QvSmlRasIp>& ShowRasIpMap() {
    // Built once, on the first call. The keys view string literals, so they stay valid, and they
    // are upper case because FindRasIp upper-cases each name before lookup.
    static const std::unordered_map<std::string_view, QvSmlRasIp> s_showRasIpMap = {
        {"MC", QV_SML_RAS_IP_MC},         {"PCIE", QV_SML_RAS_IP_PCIE},     {"FUSE", QV_SML_RAS_IP_FUSE},
        {"G2D", QV_SML_RAS_IP_G2D},       {"INT", QV_SML_RAS_IP_INT},       {"HAG", QV_SML_RAS_IP_HAG},
        {"SELVOLK", QV_SML_RAS_IP_SELVOLK}, {"SMP0", QV_SML_RAS_IP_SMP0},   {"SMP1", QV_SML_RAS_IP_SMP1},
        {"CCX0", QV_SML_RAS_IP_CCX0},     {"CCX1", QV_SML_RAS_IP_CCX1},     {"CCX2", QV_SML_RAS_IP_CCX2},
        {"CCX3", QV_SML_RAS_IP_CCX3},     {"DLA0", QV_SML_RAS_IP_DLA0},     {"DLA1", QV_SML_RAS_IP_DLA1},
        {"VPUE0", QV_SML_RAS_IP_VPUE0},   {"VPUE1", QV_SML_RAS_IP_VPUE1},   {"VPUD0", QV_SML_RAS_IP_VPUD0},
        {"VPUD1", QV_SML_RAS_IP_VPUD1},   {"VPUD2", QV_SML_RAS_IP_VPUD2},   {"VPUD3", QV_SML_RAS_IP_VPUD3},
        {"VPUD4", QV_SML_RAS_IP_VPUD4},   {"VPUD5", QV_SML_RAS_IP_VPUD5},   {"VPUD6", QV_SML_RAS_IP_VPUD6},
        {"VPUD7", QV_SML_RAS_IP_VPUD7},   {"DMA0", QV_SML_RAS_IP_DMA0},     {"DMA1", QV_SML_RAS_IP_DMA1},
        {"DMA2", QV_SML_RAS_IP_DMA2},     {"DMA3", QV_SML_RAS_IP_DMA3},     {"DMA4", QV_SML_RAS_IP_DMA4},
        {"MCCTL0", QV_SML_RAS_IP_MCCTL0}, {"MCCTL1", QV_SML_RAS_IP_MCCTL1}, {"MCCTL2", QV_SML_RAS_IP_MCCTL2},
        {"MCCTL3", QV_SML_RAS_IP_MCCTL3}, {"DHUB1", QV_SML_RAS_IP_DHUB1},   {"DHUB2", QV_SML_RAS_IP_DHUB2},
        {"DHUB3", QV_SML_RAS_IP_DHUB3},   {"DHUB4", QV_SML_RAS_IP_DHUB4},   {"DHUB5", QV_SML_RAS_IP_DHUB5},
        {"DHUB6", QV_SML_RAS_IP_DHUB6},   {"DHUB7", QV_SML_RAS_IP_DHUB7},   {"ATH", QV_SML_RAS_IP_ATH},
        {"ATUL20", QV_SML_RAS_IP_ATUL20}, {"ATUL21", QV_SML_RAS_IP_ATUL21}, {"XSC", QV_SML_RAS_IP_XSC},
        {"CE", QV_SML_RAS_IP_CE},         {"ETH", QV_SML_RAS_IP_ETH},       {"ETHSC", QV_SML_RAS_IP_ETHSC},
    };
    return s_showRasIpMap;
}

// Group of each IP block value 0 to 46 (47, ETHSC, has none).
constexpr QvSmlRasIp_v2 c_none = QV_SML_RAS_IP_V2_NONE;
// Entry i is the group of v1 IP value i. For example, values 15 and 16 map to VPUE, values 30 to
// 33 to MC, and values 7 to 14 to none.
constexpr QvSmlRasIp_v2 c_rasIpV2Map[] = {
    QV_SML_RAS_IP_V2_MC,   QV_SML_RAS_IP_V2_PCIE, c_none, c_none, c_none, c_none,
    QV_SML_RAS_IP_V2_SELVOLK,                                                   // 6
    c_none, c_none, c_none, c_none, c_none, c_none, c_none, c_none,            // 7-14
    QV_SML_RAS_IP_V2_VPUE, QV_SML_RAS_IP_V2_VPUE,                              // 15-16
    QV_SML_RAS_IP_V2_VPUD, QV_SML_RAS_IP_V2_VPUD, QV_SML_RAS_IP_V2_VPUD, QV_SML_RAS_IP_V2_VPUD,
    QV_SML_RAS_IP_V2_VPUD, QV_SML_RAS_IP_V2_VPUD, QV_SML_RAS_IP_V2_VPUD, QV_SML_RAS_IP_V2_VPUD,  // 17-24
    c_none, c_none, c_none, c_none, c_none,                                    // 25-29
    QV_SML_RAS_IP_V2_MC, QV_SML_RAS_IP_V2_MC, QV_SML_RAS_IP_V2_MC, QV_SML_RAS_IP_V2_MC,  // 30-33
    c_none, c_none, c_none, c_none, c_none, c_none, c_none, c_none, c_none, c_none, c_none, c_none,  // 34-45
    QV_SML_RAS_IP_V2_ETH,                                                       // 46
};
// Keeps one entry for each value from 0 to 46; ConvertRasIpToRasIpV2 returns none for any value at
// or past this size.
static_assert(std::size(c_rasIpV2Map) == 47);
// The per-group arrays in GetDieRasErrorData_v2 are indexed by group value, so any group value not
// below this is skipped there.
constexpr unsigned c_rasGroups = QV_SML_RAS_IP_V2_ETH + 1;

// The IP block of a driver name, in any case.
bool FindRasIp(std::string_view name, QvSmlRasIp& ip) {
    // Upper-cases a copy byte by byte, passing each char through unsigned char so toupper never
    // gets a negative value; "vpud3" thus finds "VPUD3".
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto& map = ShowRasIpMap();
    const auto it = map.find(upper);
    if (it == map.end()) return false;
    ip = it->second;
    return true;
}

// Stores the lines after the header whose names are known IP blocks, while the
// record has room: read(fields, entry) reads the two numbers of a line into
// the entry and says whether both were there. 4 without a header or without
// any stored entry.
template <typename Record, typename Read>
QvSmlReturn ParseKnownBlocks(std::string_view text, Record* data, Read read) {
    // The count is reset first, so a text without a header returns QV_SML_SYSFS_ERROR with an
    // empty record.
    data->count = 0;
    QvLines lines(text);
    std::string_view line;
    // The first line is the header and is never parsed.
    if (!lines.Next(line)) return QV_SML_SYSFS_ERROR;
    while (static_cast<unsigned>(data->count) < c_rasRoom && lines.Next(line)) {
        QvTextScanner fields(line);
        std::string_view name;
        QvSmlRasIp ip;
        // A line with no first word or with an unknown name is skipped rather than treated as an
        // error.
        if (!fields.Word(name) || !FindRasIp(name, ip)) continue;
        auto& entry = data->entries[data->count];
        // When a number is missing the count does not advance, so the next accepted line reuses
        // and overwrites this slot.
        if (!read(fields, entry)) continue;
        entry.ip = ip;
        ++data->count;
    }
    return data->count == 0 ? QV_SML_SYSFS_ERROR : QV_SML_SUCCESS;
}

// The lines of a v3 text after its header; 4 when a line lacks a field.
template <typename Second>
QvSmlReturn ParseV3(const std::string& text, std::vector<std::string>& names, std::vector<unsigned>& firsts,
                    std::vector<Second>& seconds) {
    // Drops everything up to and including the first newline; a text without any newline is parsed
    // whole.
    const std::size_t newline = text.find('\n');
    const std::string body = newline == std::string::npos ? text : text.substr(newline + 1);
    return ParseKeyValueWithoutColon(body, names, firsts, seconds);
}

// Copies the v3 entries while the caller's room lasts; fill(i, entry) writes
// entry i and returns its code. *count becomes the number of entries, with 10
// when they did not all fit.
template <typename Entry, typename Fill>
QvSmlReturn CopyV3(std::size_t total, Entry* entries, unsigned* count, Fill fill) {
    for (std::size_t i = 0; i < total; ++i) {
        // Once the room is used up, *count is set to the full total with QV_SML_INPUT_TOO_SMALL,
        // so the caller learns the size it needs. With total 5 and room 3, entries 0 to 2 are
        // filled, *count becomes 5 and the code is QV_SML_INPUT_TOO_SMALL.
        if (i >= *count) {
            *count = static_cast<unsigned>(total);
            return QV_SML_INPUT_TOO_SMALL;
        }
        // A failing fill stops the copy at once; *count still holds the caller's room, and the
        // entries before it stay filled.
        const QvSmlReturn ret = fill(i, entries[i]);
        if (ret != QV_SML_SUCCESS) return ret;
    }
    *count = static_cast<unsigned>(total);
    return QV_SML_SUCCESS;
}

}  // namespace

QvSmlRasIp_v2 QvRas::ConvertRasIpToRasIpV2(QvSmlRasIp ip) {
    const auto value = static_cast<unsigned>(ip);
    // Values of 47 and above fall past the table and have no group.
    return value < std::size(c_rasIpV2Map) ? c_rasIpV2Map[value] : c_none;
}

QvSmlReturn QvRas::ParseRasErrorData(std::string_view text, QvSmlRasErrorData* data) {
    return ParseKnownBlocks(text, data, [](QvTextScanner& fields, QvSmlRasErrorRegister& entry) {
        // Both counts are read as signed numbers, and the line is rejected when either one is
        // missing.
        return fields.Signed(entry.firstCount) && fields.Signed(entry.secondCount);
    });
}

QvSmlReturn QvRas::GetRasRegisterInfo(std::string_view text, QvSmlRasStatusData* data) {
    return ParseKnownBlocks(text, data, [](QvTextScanner& fields, QvSmlRasRegister& entry) {
        unsigned status = 0;
        // The value is read as decimal and the status as hex, so "1f" stores 31.
        if (!fields.Unsigned(entry.value) || !fields.Hex(status)) return false;
        entry.status = static_cast<int>(status);  // the register's bits
        return true;
    });
}

QvSmlReturn QvRas::GetDieRasErrorData(IQvDevice& device, unsigned die, QvSmlRasErrorData* data) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_RASSHOWCOUNT,
                         [&](std::string_view text) { return ParseRasErrorData(text, data); });
}

QvSmlReturn QvRas::GetRasErrorData(IQvDevice& device, QvSmlRasErrorData* data) {
    return GetDieRasErrorData(device, 0, data);
}

QvSmlReturn QvRas::GetDieRasStatusData(IQvDevice& device, unsigned die, QvSmlRasStatusData* data) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_RASSHOWSTATUS,
                         [&](std::string_view text) { return GetRasRegisterInfo(text, data); });
}

QvSmlReturn QvRas::GetRasStatusData(IQvDevice& device, QvSmlRasStatusData* data) {
    return GetDieRasStatusData(device, 0, data);
}

QvSmlReturn QvRas::GetDieRasErrorData_v2(IQvDevice& device, unsigned die, QvSmlRasErrorData_v2* data) {
    std::string text;
    // Reads the count text itself, then parses it into a local v1 record.
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_RASSHOWCOUNT, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvSmlRasErrorData blocks;
    ret = ParseRasErrorData(text, &blocks);
    if (ret != QV_SML_SUCCESS) return ret;
    // Sums per group; unsigned so that the driver's counts wrap instead of overflowing.
    bool seen[c_rasGroups] = {};
    unsigned firsts[c_rasGroups] = {};
    unsigned seconds[c_rasGroups] = {};
    for (int i = 0; i < blocks.count; ++i) {
        const unsigned group = ConvertRasIpToRasIpV2(blocks.entries[i].ip);
        // Group values that are not below c_rasGroups are skipped.
        if (group >= c_rasGroups) continue;
        // seen marks every group that has at least one line, so a group whose counts are all zero
        // is still listed.
        seen[group] = true;
        firsts[group] += static_cast<unsigned>(blocks.entries[i].firstCount);
        seconds[group] += static_cast<unsigned>(blocks.entries[i].secondCount);
    }
    data->count = 0;
    // Entries come out in group order, one per seen group. Two VPUE lines with first counts 3 and
    // 4 give a single VPUE entry with a first count of 7.
    for (unsigned group = 0; group < c_rasGroups; ++group) {
        if (!seen[group]) continue;
        data->entries[data->count++] = {static_cast<QvSmlRasIp_v2>(group), static_cast<int>(firsts[group]),
                                        static_cast<int>(seconds[group])};
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvRas::GetRasErrorData_v2(IQvDevice& device, QvSmlRasErrorData_v2* data) {
    return GetDieRasErrorData_v2(device, 0, data);
}

QvSmlReturn QvRas::GetDieRasErrorData_v3(IQvDevice& device, unsigned die, QvSmlRasErrorData_v3* entries,
                                         unsigned* count) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_RASSHOWCOUNT, text);
    if (ret != QV_SML_SUCCESS) return ret;
    std::vector<std::string> names;
    // For counts, both fields after the name are parsed as unsigned numbers.
    std::vector<unsigned> firsts, seconds;
    ret = ParseV3(text, names, firsts, seconds);
    if (ret != QV_SML_SUCCESS) return ret;
    return CopyV3(names.size(), entries, count, [&](std::size_t i, QvSmlRasErrorData_v3& entry) {
        // The name is cut to fit entry.name when it is longer.
        CopyTruncated(entry.name, names[i]);
        entry.firstCount = firsts[i];
        entry.secondCount = seconds[i];
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvRas::GetRasErrorData_v3(IQvDevice& device, QvSmlRasErrorData_v3* entries, unsigned* count) {
    return GetDieRasErrorData_v3(device, 0, entries, count);
}

QvSmlReturn QvRas::GetDieRasStatus_v3(IQvDevice& device, unsigned die, QvSmlRasStatus_v3* entries,
                                      unsigned* count) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_RASSHOWSTATUS, text);
    if (ret != QV_SML_SUCCESS) return ret;
    std::vector<std::string> names, words;
    std::vector<unsigned> values;
    // For status, the second field is read as an unsigned value and the third is kept as text so
    // it can be read later as hex.
    ret = ParseV3(text, names, values, words);
    if (ret != QV_SML_SUCCESS) return ret;
    return CopyV3(names.size(), entries, count, [&](std::size_t i, QvSmlRasStatus_v3& entry) {
        CopyTruncated(entry.name, names[i]);
        entry.value = values[i];
        QvTextScanner word(words[i]);
        // A status word that is not hex stops the copy with QV_SML_SYSFS_ERROR; the earlier
        // entries stay filled.
        return word.Hex(entry.status) ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
    });
}

QvSmlReturn QvRas::GetRasStatus_v3(IQvDevice& device, QvSmlRasStatus_v3* entries, unsigned* count) {
    return GetDieRasStatus_v3(device, 0, entries, count);
}

QvSmlReturn QvRas::InjectDieRas(IQvDevice& device, unsigned die, const char* text) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The path is the die's SMI path with the file name appended, and the caller's text is passed
    // through unchanged.
    return WriteSysfs(device.GetSmiPath(die) + c_sysfsRasInject, std::string(text));
}

QvSmlReturn QvRas::InjectRas(IQvDevice& device, const char* text) {
    // The same text goes to each die through EveryDie, one InjectDieRas call per die.
    return EveryDie(device, [&](unsigned die) { return InjectDieRas(device, die, text); });
}

}  // namespace qvsml
