/*
 * Reads and sets the per-IP DPM state of a die through driver data opcodes and a few attribute
 * files. Most reads fetch key/value text, which ParseKeyValue splits into keys in text order plus
 * a map of number vectors; an IP's values come from the first key containing its name. Settings
 * write "<ip name> <numbers>" text, with levels checked against per-chip tables of settable level
 * counts. R380 chips get their levels and table lengths capped, and clock tables can carry a
 * vendor frequency offset. The table-control calls always address die 0 and pair a written control
 * word with a read-back of the same opcode.
 */
#include "sml/services/dpm.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/every_die.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"

namespace qvsml {

// Names searched for in the driver's text by substring, so an IP matches the first key that
// contains its name anywhere.
const std::map<QvSmlDpmIp, std::string> QvDpm::c_dpmIpNameMap = {
    {QV_SML_DPM_IP_DLA, "dla"},   {QV_SML_DPM_IP_XCORE, "xcore"}, {QV_SML_DPM_IP_MC, "mc"},
    {QV_SML_DPM_IP_SOC, "soc"},   {QV_SML_DPM_IP_DNOC, "dnoc"},   {QV_SML_DPM_IP_VPUE, "vpue"},
    {QV_SML_DPM_IP_VPUD, "vpud"}, {QV_SML_DPM_IP_G2D, "g2d"},     {QV_SML_DPM_IP_CCX, "ccx"},
    {QV_SML_DPM_IP_ETH, "eth"},
};

// Settable level counts on R410 and P190 chips: a level must be below the count, so xcore takes
// 0..15 and mc 0..3, and IPs missing here (dla, vpue, vpud, ccx, g2d) are rejected.
const std::map<QvSmlDpmIp, unsigned> QvDpm::c_setQvr410DpmIpMap = {
    {QV_SML_DPM_IP_XCORE, 16}, {QV_SML_DPM_IP_MC, 4}, {QV_SML_DPM_IP_SOC, 4},
    {QV_SML_DPM_IP_DNOC, 4},   {QV_SML_DPM_IP_ETH, 4},
};

// R410u counts: vpue, vpud and ccx are settable here, while eth is not.
const std::map<QvSmlDpmIp, unsigned> QvDpm::c_setQvr410uDpmIpMap = {
    {QV_SML_DPM_IP_XCORE, 16}, {QV_SML_DPM_IP_MC, 4},   {QV_SML_DPM_IP_SOC, 4}, {QV_SML_DPM_IP_DNOC, 4},
    {QV_SML_DPM_IP_VPUE, 4},   {QV_SML_DPM_IP_VPUD, 4}, {QV_SML_DPM_IP_CCX, 4},
};

// Copied from the R410u map at static initialization; it must stay defined below that map, because
// statics in one file are initialized in order of definition.
const std::map<QvSmlDpmIp, unsigned> QvDpm::c_setQvr310DpmIpMap = c_setQvr410uDpmIpMap;

namespace {

using QvUnsignedMap = std::unordered_map<std::string, std::vector<unsigned>>;
using QvIntMap = std::unordered_map<std::string, std::vector<int>>;
using QvLongMap = std::unordered_map<std::string, std::vector<long>>;

// An R380 chip reports xcore levels up to 9 only.
constexpr int c_r380MaxXcoreLevel = 9;
// An R380 chip has ten xcore level-table entries.
constexpr unsigned c_r380XcoreLevels = 10;
// Most entries copied per IP into a level table or counter record; any further values the driver
// reports are dropped.
constexpr unsigned c_maxDpmValues = QV_SML_MAX_DPM_LEVELS;
// Number of parameter slots in one IP's record, derived from the array itself.
constexpr unsigned c_maxDpmParams = sizeof(QvSmlDpmIpParam::params) / sizeof(QvSmlDpmIpParam::params[0]);
// A vendor id equal to this turns the clock offset off (see CheckAddVendorFreq).
constexpr unsigned c_noVendorOffset = 0x9999;

// The levels of QvSmlDpmPerfLevel, in record order.
const std::pair<const char*, int QvSmlDpmPerfLevel::*> c_perfLevelFields[] = {
    {"dla", &QvSmlDpmPerfLevel::dla},   {"xcore", &QvSmlDpmPerfLevel::xcore}, {"mc", &QvSmlDpmPerfLevel::mc},
    {"soc", &QvSmlDpmPerfLevel::soc},   {"dnoc", &QvSmlDpmPerfLevel::dnoc},   {"vpue", &QvSmlDpmPerfLevel::vpue},
    {"vpud", &QvSmlDpmPerfLevel::vpud}, {"ccx", &QvSmlDpmPerfLevel::ccx},     {"g2d", &QvSmlDpmPerfLevel::g2d},
    {"eth", &QvSmlDpmPerfLevel::eth},
};

// The seven IPs of the QVR level record; the array's size is also the least number of lines
// GetDieDpmMaxPerfLevel accepts.
const std::pair<const char*, int QvSmlQvrDpmPerfLevel::*> c_maxLevelFields[] = {
    {"xcore", &QvSmlQvrDpmPerfLevel::xcore}, {"mc", &QvSmlQvrDpmPerfLevel::mc},
    {"soc", &QvSmlQvrDpmPerfLevel::soc},     {"dnoc", &QvSmlQvrDpmPerfLevel::dnoc},
    {"vpue", &QvSmlQvrDpmPerfLevel::vpue},   {"vpud", &QvSmlQvrDpmPerfLevel::vpud},
    {"ccx", &QvSmlQvrDpmPerfLevel::ccx},
};

// IPs whose counters GetDieDpmCounter fills, each matched by name against the counter text.
const std::pair<const char*, QvSmlDpmCounter QvSmlDpmCounterForAll::*> c_counterFields[] = {
    {"xcore", &QvSmlDpmCounterForAll::xcore}, {"mc", &QvSmlDpmCounterForAll::mc},
    {"soc", &QvSmlDpmCounterForAll::soc},     {"dnoc", &QvSmlDpmCounterForAll::dnoc},
    {"vpue", &QvSmlDpmCounterForAll::vpue},   {"vpud", &QvSmlDpmCounterForAll::vpud},
    {"ccx", &QvSmlDpmCounterForAll::ccx},
};

// The level tables, in record order; `offset` marks the clocks that carry the
// vendor frequency offset.
struct QvDpmTableField {
    const char* name;
    // Member pointer to the table this entry fills inside QvSmlDpmForAll.
    QvSmlDpmLevels QvSmlDpmForAll::*field;
    bool offset;
};
// dla, g2d and eth are the only tables without the vendor offset.
const QvDpmTableField c_tableFields[] = {
    {"dla", &QvSmlDpmForAll::dla, false},  {"xcore", &QvSmlDpmForAll::xcore, true},
    {"mc", &QvSmlDpmForAll::mc, true},     {"soc", &QvSmlDpmForAll::soc, true},
    {"dnoc", &QvSmlDpmForAll::dnoc, true}, {"vpue", &QvSmlDpmForAll::vpue, true},
    {"vpud", &QvSmlDpmForAll::vpud, true}, {"ccx", &QvSmlDpmForAll::ccx, true},
    {"g2d", &QvSmlDpmForAll::g2d, false},  {"eth", &QvSmlDpmForAll::eth, false},
};

// The eight IPs whose parameter rows GetDieDpmParam fills, each reset to -1 before it is read.
const std::pair<const char*, QvSmlDpmIpParam QvSmlDpmParam::*> c_paramFields[] = {
    {"xcore", &QvSmlDpmParam::xcore}, {"mc", &QvSmlDpmParam::mc},     {"soc", &QvSmlDpmParam::soc},
    {"dnoc", &QvSmlDpmParam::dnoc},   {"vpue", &QvSmlDpmParam::vpue}, {"vpud", &QvSmlDpmParam::vpud},
    {"eth", &QvSmlDpmParam::eth},     {"ccx", &QvSmlDpmParam::ccx},
};

// Entries per table of the table control: the first table 16, the others 4.
constexpr int c_dpmTableEntries[] = {16, 4, 4, 4, 4};
// Tables in the table control's answer; the first has 16 entries and the other four have 4 each.
constexpr int c_dpmTableCount = 5;
// Rows per table in the max-level answer.
constexpr int c_dpmMaxRows = 3;

// The values of the first key, in text order, that contains the name.
template <typename Map>
const typename Map::mapped_type* FindFirst(const std::vector<std::string>& keys, const Map& values,
                                           const std::string& name) {
    // Keys are tried in the order the driver wrote them, so with keys "xcore_a" and "xcore" the
    // name "xcore" returns the values of "xcore_a".
    for (const auto& key : keys)
        if (key.find(name) != std::string::npos) return &values.at(key);
    return nullptr;
}

template <typename Map>
QvSmlReturn FetchAndParse(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, std::vector<std::string>& keys,
                          Map& values) {
    // Fills keys with the line labels in text order and values with each label's numbers.
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, opcode, text);
    if (ret != QV_SML_SUCCESS) return ret;
    return ParseKeyValue(text, keys, values);
}

// Fills each level field from the first line naming its IP, less `less` (the
// driver's counts exceed the highest level by one), -1 without a line; an R380
// chip's xcore level is capped at 9. Fewer than `minKeys` lines is a sysfs error.
template <typename Record, std::size_t N>
QvSmlReturn ReadPerfLevels(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, unsigned less,
                           std::size_t minKeys, const std::pair<const char*, int Record::*> (&fields)[N],
                           Record* levels) {
    // No level record is produced for a VF.
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::vector<std::string> keys;
    QvUnsignedMap values;
    QvSmlReturn ret = FetchAndParse(device, die, opcode, keys, values);
    if (ret != QV_SML_SUCCESS) return ret;
    // A minKeys of 0 never fails here; only the max-level record asks for seven lines.
    if (keys.size() < minKeys) return QV_SML_SYSFS_ERROR;
    for (const auto& [name, field] : fields) {
        const auto* found = FindFirst(keys, values, name);
        // Only the first number of the line is used. The subtraction is unsigned, so "xcore: 16"
        // with less 1 gives 15, and a count of 0 wraps to what the cast turns into -1.
        levels->*field = found ? static_cast<int>(found->front() - less) : -1;
    }
    // The cap touches only xcore; a -1 from a missing line stays -1.
    if (device.IsQvr380() && levels->xcore > c_r380MaxXcoreLevel) levels->xcore = c_r380MaxXcoreLevel;
    return QV_SML_SUCCESS;
}

// Every chip that is neither P190, R410 nor R410u gets the R310 counts.
const std::map<QvSmlDpmIp, unsigned>& SettableLevels(const IQvDevice& device) {
    if (device.IsQvp190() || device.IsQvr410()) return QvDpm::c_setQvr410DpmIpMap;
    if (device.IsQvr410u()) return QvDpm::c_setQvr410uDpmIpMap;
    return QvDpm::c_setQvr310DpmIpMap;
}

// Up to `count` integers after the line's colon, missing ones 0.
// Files of a die's interface directory without an opcode.
constexpr const char* c_groupDpmFile = "groupdpm";
constexpr const char* c_dpmCountFile = "dpmcount";
constexpr const char* c_dpmIntervalFile = "dpminterval";

// count is this function's own copy, so whatever ProcessArrayValue writes back through it is
// discarded.
void ReadLineNumbers(std::string_view line, int* numbers, unsigned count) {
    ProcessArrayValue(line, numbers, &count, 0);
}

}  // namespace

// ---- Vendor frequency offset ------------------------------------------------

bool QvDpm::CheckAddVendorFreq(const IQvDevice& device) {
    // True for any brand other than QVP whose vendor id is not 0x9999.
    return device.GetDeviceBrand() != QV_SML_BRAND_QVP && device.GetVendorId() != c_noVendorOffset;
}

void QvDpm::AddVendorFreq(const IQvDevice& device, unsigned* values, unsigned count) {
    // The offset is the vendor id's last decimal digit plus 5, so it lies in 5..14; vendor id 23
    // adds 8 to every value.
    const unsigned offset = device.GetVendorId() % 10 + 5;
    for (unsigned i = 0; i < count; ++i) values[i] += offset;
}

// ---- Current and highest levels ---------------------------------------------

QvSmlReturn QvDpm::GetDieDpmCurPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmPerfLevel* levels) {
    // Current levels are stored as reported (less 0), with no minimum line count.
    return ReadPerfLevels(device, die, SELVO_SMI_SHOWPERFLEVEL, 0u, 0, c_perfLevelFields, levels);
}

QvSmlReturn QvDpm::GetDpmCurPerfLevel(IQvDevice& device, QvSmlDpmPerfLevel* levels) {
    return GetDieDpmCurPerfLevel(device, 0, levels);
}

QvSmlReturn QvDpm::GetDieAllDpmMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmPerfLevel* levels) {
    // The driver reports level counts, so one is taken off each to give the highest level.
    return ReadPerfLevels(device, die, SELVO_SMI_DPMCOUNT, 1u, 0, c_perfLevelFields, levels);
}

QvSmlReturn QvDpm::GetAllDpmMaxPerfLevel(IQvDevice& device, QvSmlDpmPerfLevel* levels) {
    return GetDieAllDpmMaxPerfLevel(device, 0, levels);
}

QvSmlReturn QvDpm::GetDieDpmMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlQvrDpmPerfLevel* levels) {
    // Fewer than seven lines in the answer gives a sysfs error before any field is written.
    return ReadPerfLevels(device, die, SELVO_SMI_DPMCOUNT, 1u, std::size(c_maxLevelFields), c_maxLevelFields,
                          levels);
}

QvSmlReturn QvDpm::GetDpmMaxPerfLevel(IQvDevice& device, QvSmlQvrDpmPerfLevel* levels) {
    return GetDieDpmMaxPerfLevel(device, 0, levels);
}

QvSmlReturn QvDpm::GetCurrentDieDpmIpPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* level) {
    // An IP without a name in the table is rejected before the driver is read; unlike the record
    // readers, this lookup has no VF check.
    const auto name = c_dpmIpNameMap.find(ip);
    if (name == c_dpmIpNameMap.end()) return QV_SML_INVALID_INPUT;
    std::vector<std::string> keys;
    QvUnsignedMap values;
    QvSmlReturn ret = FetchAndParse(device, die, SELVO_SMI_SHOWPERFLEVEL, keys, values);
    if (ret != QV_SML_SUCCESS) return ret;
    const auto* found = FindFirst(keys, values, name->second);
    // An IP the driver reports no line for gives not supported, whereas the single-IP max-level
    // read gives invalid input in that case.
    if (!found) return QV_SML_NOT_SUPPORTED;
    *level = found->front();
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetCurrentDpmIpPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned* level) {
    return GetCurrentDieDpmIpPerfLevel(device, 0, ip, level);
}

QvSmlReturn QvDpm::GetDieDpmIpMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* level) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    const auto name = c_dpmIpNameMap.find(ip);
    if (name == c_dpmIpNameMap.end()) return QV_SML_INVALID_INPUT;
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_DPMCOUNT, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    // The first line containing the IP's name is used; later lines for the same name are ignored.
    while (const std::string_view* line = lines.Next()) {
        if (line->find(name->second) == std::string_view::npos) continue;
        unsigned highest = 0;
        try {
            // Count minus one gives the highest level; on an R380 the cap of 9 that follows
            // applies to whichever IP was asked for, not just xcore.
            highest = static_cast<unsigned>(qvsml::stoi(std::string(AfterColon(*line)))) - 1u;
        } catch (QvSmlReturn error) {
            return error;
        }
        // Compared unsigned: a count of 0 (level -1) counts as above 9 too.
        if (device.IsQvr380() && highest > static_cast<unsigned>(c_r380MaxXcoreLevel)) highest = c_r380MaxXcoreLevel;
        *level = highest;
        return QV_SML_SUCCESS;
    }
    // Reached when no line contains the IP's name.
    return QV_SML_INVALID_INPUT;
}

QvSmlReturn QvDpm::GetDpmIpMaxPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned* level) {
    return GetDieDpmIpMaxPerfLevel(device, 0, ip, level);
}

// ---- Level settings ---------------------------------------------------------

QvSmlReturn QvDpm::SetDieDpmPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned level) {
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    if (brand == QV_SML_BRAND_QVP) {
        // On brand QVP only the allowed IPs can be set; mc takes levels 0..3 through the level
        // opcode.
        if (!c_setDpmAllowedIp.count(ip)) return QV_SML_INVALID_INPUT;
        if (ip == QV_SML_DPM_IP_MC) {
            if (level > 3) return QV_SML_INVALID_INPUT;
            return device.SetDriverData(die, SELVO_SMI_SETPERFLEVEL, s_dpmIpMap.at(ip) + " " + std::to_string(level));
        }
        // Any other allowed IP takes only 0 or 1, written to the die's groupdpm file, which is not
        // used on a VF.
        if (level > 1) return QV_SML_INVALID_INPUT;
        if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
        return QvAttributes::OfDie(device, die).Write(c_groupDpmFile, level);
    }
    // Brands other than QVP, QVR and QVW are not supported; QVR and QVW are checked against the
    // chip's count table.
    if (brand != QV_SML_BRAND_QVR && brand != QV_SML_BRAND_QVW) return QV_SML_NOT_SUPPORTED;
    const auto& table = SettableLevels(device);
    const auto count = table.find(ip);
    // On an R410, xcore level 16 fails (16 >= 16) and level 15 passes.
    if (count == table.end() || level >= count->second) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(die, SELVO_SMI_SETPERFLEVEL, s_dpmIpMap.at(ip) + " " + std::to_string(level));
}

QvSmlReturn QvDpm::SetDpmPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned level) {
    return SetDieDpmPerfLevel(device, 0, ip, level);
}

QvSmlReturn QvDpm::SetDieDpmMaxPerfLevel(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned level) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // On an R380 any IP is capped at 9 before the table check.
    if (device.IsQvr380() && level > static_cast<unsigned>(c_r380MaxXcoreLevel)) return QV_SML_INVALID_INPUT;
    const auto& table = SettableLevels(device);
    const auto count = table.find(ip);
    // Level 3 for mc on an R410 passes (3 < 4) and is sent as "<mc name> 4".
    if (count == table.end() || level >= count->second) return QV_SML_INVALID_INPUT;
    // The driver takes the number of usable levels. SetDriverData ends the line.
    return device.SetDriverData(die, SELVO_SMI_DPMCOUNT, s_dpmIpMap.at(ip) + " " + std::to_string(level + 1));
}

QvSmlReturn QvDpm::SetDpmMaxPerfLevel(IQvDevice& device, QvSmlDpmIp ip, unsigned level) {
    return SetDieDpmMaxPerfLevel(device, 0, ip, level);
}

QvSmlReturn QvDpm::SetR380DieXcoreMaxPerfLevel(IQvDevice& device, unsigned die, unsigned level) {
    if (!device.IsQvr380()) return QV_SML_NOT_SUPPORTED;
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // Here the level is checked against no table; it is written as a count, level + 1, together
    // with the xcore name in the dpmcount file.
    return QvAttributes::OfDie(device, die).Write(c_dpmCountFile, s_dpmIpMap.at(QV_SML_DPM_IP_XCORE), level + 1);
}

QvSmlReturn QvDpm::SetR380XcoreMaxPerfLevel(IQvDevice& device, unsigned level) {
    if (!device.IsQvr380()) return QV_SML_NOT_SUPPORTED;
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The chip and VF checks run once here and again for each die.
    return EveryDie(device, [&](unsigned die) { return SetR380DieXcoreMaxPerfLevel(device, die, level); });
}

QvSmlReturn QvDpm::SetDpmPerfLevelRotation(IQvDevice& device, QvSmlDpmIp ip) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // Sets levels 0 to 3 of die 0 in turn; the four results are not checked, and success is
    // reported once the loop ends.
    for (unsigned level = 0; level < 4; ++level) SetDpmPerfLevel(device, ip, level);
    return QV_SML_SUCCESS;
}

// ---- Interval -------------------------------------------------------------------

QvSmlReturn QvDpm::GetDieDpmInterval(IQvDevice& device, unsigned die, QvSmlDpmInterval* interval) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    unsigned short value = 0;
    // The number after the colon is read into an unsigned short; the caller's interval is written
    // only when the read succeeds.
    QvSmlReturn ret = QvAttributes::OfDie(device, die).Read(c_dpmIntervalFile, ExtractValueStrByColon, value);
    if (ret == QV_SML_SUCCESS) interval->interval = value;
    return ret;
}

QvSmlReturn QvDpm::GetDpmInterval(IQvDevice& device, QvSmlDpmInterval* interval) {
    return GetDieDpmInterval(device, 0, interval);
}

QvSmlReturn QvDpm::SetDieDpmInterval(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned short interval) {
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    if (brand != QV_SML_BRAND_QVP && brand != QV_SML_BRAND_QVR && brand != QV_SML_BRAND_QVW)
        return QV_SML_NOT_SUPPORTED;
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // Brand 1 paces the dla, the other brands the xcore.
    const QvSmlDpmIp allowed = brand == QV_SML_BRAND_QVP ? QV_SML_DPM_IP_DLA : QV_SML_DPM_IP_XCORE;
    if (ip != allowed) return QV_SML_INVALID_INPUT;
    // The die's dpminterval file receives the IP's driver name followed by the interval.
    return QvAttributes::OfDie(device, die).Write(c_dpmIntervalFile, s_dpmIpMap.at(ip), interval);
}

QvSmlReturn QvDpm::SetDpmInterval(IQvDevice& device, QvSmlDpmIp ip, unsigned short interval) {
    // The brand, VF and IP checks run on each die, so a refused input gives the same code on every
    // die.
    return EveryDie(device, [&](unsigned die) { return SetDieDpmInterval(device, die, ip, interval); });
}

// ---- Counters -----------------------------------------------------------------

QvSmlReturn QvDpm::GetDieDpmCounter(IQvDevice& device, unsigned die, QvSmlDpmCounterForAll* counters) {
    // "0 0" selects the DPM level counters of the shared counter interface.
    QvSmlReturn ret = device.SetDriverData(die, SELVO_SMI_COUNTERCTL, "0 0");
    if (ret != QV_SML_SUCCESS) return ret;
    std::vector<std::string> keys;
    QvLongMap values;
    // After the selection above, the same opcode is read back as key/value text of long counters.
    ret = FetchAndParse(device, die, SELVO_SMI_COUNTERCTL, keys, values);
    if (ret != QV_SML_SUCCESS) return ret;
    for (const auto& [name, field] : c_counterFields) {
        QvSmlDpmCounter& record = counters->*field;
        // The count is reset first, so an IP without a line reports zero counters; the counter
        // slots past the count are left as they were.
        record.count = 0;
        const auto* found = FindFirst(keys, values, name);
        if (!found) continue;
        // At most c_maxDpmValues counters are copied per IP.
        record.count = static_cast<unsigned>(std::min<std::size_t>(found->size(), c_maxDpmValues));
        for (unsigned i = 0; i < record.count; ++i) record.counters[i] = static_cast<unsigned long long>((*found)[i]);
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetDpmCounter(IQvDevice& device, QvSmlDpmCounterForAll* counters) {
    return GetDieDpmCounter(device, 0, counters);
}

QvSmlReturn QvDpm::ClearDieDpmCounter(IQvDevice& device, unsigned die, QvSmlDpmIp ip) {
    const auto name = s_dpmIpMap.find(ip);
    if (name == s_dpmIpMap.end()) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(die, SELVO_SMI_COUNTERCTL, "0 1 " + name->second);
}

QvSmlReturn QvDpm::ClearDpmCounter(IQvDevice& device, QvSmlDpmIp ip) {
    return EveryDie(device, [&](unsigned die) { return ClearDieDpmCounter(device, die, ip); });
}

// ---- Level tables ------------------------------------------------------------

QvSmlReturn QvDpm::GetDieDpmClockOrVdd(IQvDevice& device, unsigned die, bool clocks, QvSmlDpmForAll* tables) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::vector<std::string> keys;
    QvIntMap values;
    QvSmlReturn ret = FetchAndParse(device, die, clocks ? SELVO_SMI_SHOWCLKRANGE : SELVO_SMI_SHOWVOLTAGERANGE,
                                    keys, values);
    if (ret != QV_SML_SUCCESS) return ret;
    *tables = QvSmlDpmForAll{};
    for (const auto& entry : c_tableFields) {
        const auto* found = FindFirst(keys, values, entry.name);
        if (!found) continue;
        QvSmlDpmLevels& record = tables->*entry.field;
        record.count = static_cast<unsigned>(std::min<std::size_t>(found->size(), c_maxDpmValues));
        for (unsigned i = 0; i < record.count; ++i) record.values[i] = static_cast<unsigned>((*found)[i]);
    }
    // An R380's xcore table is cut to ten entries, and the slots after them are zeroed.
    if (device.IsQvr380() && tables->xcore.count > c_r380XcoreLevels) {
        tables->xcore.count = c_r380XcoreLevels;
        std::fill(tables->xcore.values + c_r380XcoreLevels, tables->xcore.values + c_maxDpmValues, 0u);
    }
    // The offset applies only to clock tables whose entry is marked, and after the R380 cut, so
    // only the entries kept are raised.
    if (clocks && CheckAddVendorFreq(device)) {
        for (const auto& entry : c_tableFields) {
            if (!entry.offset) continue;
            QvSmlDpmLevels& record = tables->*entry.field;
            AddVendorFreq(device, record.values, record.count);
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetDieDpmClockInfo(IQvDevice& device, unsigned die, QvSmlDpmForAll* clocks) {
    return GetDieDpmClockOrVdd(device, die, true, clocks);
}

QvSmlReturn QvDpm::GetDpmClockInfo(IQvDevice& device, QvSmlDpmForAll* clocks) {
    return GetDieDpmClockInfo(device, 0, clocks);
}

QvSmlReturn QvDpm::GetDieDpmVddInfo(IQvDevice& device, unsigned die, QvSmlDpmForAll* voltages) {
    return GetDieDpmClockOrVdd(device, die, false, voltages);
}

QvSmlReturn QvDpm::GetDpmVddInfo(IQvDevice& device, QvSmlDpmForAll* voltages) {
    return GetDieDpmVddInfo(device, 0, voltages);
}

QvSmlReturn QvDpm::GetDpmIpInfo(IQvDevice& device, unsigned die, bool clocks, QvSmlDpmIp ip, unsigned* values,
                                unsigned* count) {
    const auto name = c_dpmIpNameMap.find(ip);
    if (name == c_dpmIpNameMap.end()) return QV_SML_INVALID_INPUT;
    std::vector<std::string> keys;
    QvIntMap parsed;
    QvSmlReturn ret = FetchAndParse(device, die, clocks ? SELVO_SMI_SHOWCLKRANGE : SELVO_SMI_SHOWVOLTAGERANGE,
                                    keys, parsed);
    if (ret != QV_SML_SUCCESS) return ret;
    const auto* found = FindFirst(keys, parsed, name->second);
    if (!found) return QV_SML_NOT_SUPPORTED;

    // room is the caller's capacity on entry, and the first room slots are zeroed before any
    // check.
    const unsigned room = *count;
    std::fill(values, values + room, 0u);
    unsigned n = static_cast<unsigned>(found->size());
    // On an R380 the ten-entry cap applies to any IP here, and no vendor offset is added by this
    // path.
    if (device.IsQvr380() && n > c_r380XcoreLevels) n = c_r380XcoreLevels;
    *count = n;
    // *count already holds the needed size: with room 8 and 10 values, it returns input too small
    // with count 10 and all slots 0.
    if (room < n) return QV_SML_INPUT_TOO_SMALL;
    for (unsigned i = 0; i < n; ++i) values[i] = static_cast<unsigned>((*found)[i]);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetDieDpmIpClockInfo(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* values,
                                        unsigned* count) {
    return GetDpmIpInfo(device, die, true, ip, values, count);
}

QvSmlReturn QvDpm::GetDpmIpClockInfo(IQvDevice& device, QvSmlDpmIp ip, unsigned* values, unsigned* count) {
    return GetDieDpmIpClockInfo(device, 0, ip, values, count);
}

QvSmlReturn QvDpm::GetDieDpmIpVddInfo(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned* values,
                                      unsigned* count) {
    return GetDpmIpInfo(device, die, false, ip, values, count);
}

QvSmlReturn QvDpm::GetDpmIpVddInfo(IQvDevice& device, QvSmlDpmIp ip, unsigned* values, unsigned* count) {
    return GetDieDpmIpVddInfo(device, 0, ip, values, count);
}

// ---- Parameters -----------------------------------------------------------------

QvSmlReturn QvDpm::GetDieDpmParam(IQvDevice& device, unsigned die, QvSmlDpmParam* param) {
    std::vector<std::string> keys;
    QvIntMap values;
    QvSmlReturn ret = FetchAndParse(device, die, SELVO_SMI_DPMCTL, keys, values);
    if (ret != QV_SML_SUCCESS) return ret;
    for (const auto& [name, field] : c_paramFields) {
        QvSmlDpmIpParam& record = param->*field;
        // Slots start at -1, so missing IPs and unreported slots read as -1.
        std::fill(std::begin(record.params), std::end(record.params), -1);
        const auto* found = FindFirst(keys, values, name);
        if (!found) continue;
        const std::size_t n = std::min<std::size_t>(found->size(), c_maxDpmParams);
        // Up to c_maxDpmParams values are copied in the driver's order.
        std::copy(found->begin(), found->begin() + static_cast<std::ptrdiff_t>(n), record.params);
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetDpmParam(IQvDevice& device, QvSmlDpmParam* param) { return GetDieDpmParam(device, 0, param); }

// ---- Table control (die 0) ------------------------------------------------------

QvSmlReturn QvDpm::GetDpmInfoForIp(QvLines& text, QvSmlDpmInfo* table, int entries) {
    // The count is set before the lines are read, so a short answer returns an error with the
    // count set and later entries unwritten.
    table->count = entries;
    for (int e = 0; e < entries; ++e) {
        const std::string_view* line = text.Next();
        if (!line) return QV_SML_SYSFS_ERROR;
        // The first five integers of each line are read, missing ones as 0, and the third to fifth
        // become the entry.
        int numbers[5] = {};
        ReadLineNumbers(*line, numbers, 5);
        table->entries[e][0] = numbers[2];
        table->entries[e][1] = numbers[3];
        table->entries[e][2] = numbers[4];
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetDpmInfo(IQvDevice& device, QvSmlDpmTableCtrl word, QvSmlDpmInfoForAll* tables) {
    // The control word chooses which table set the following read on die 0 returns.
    QvSmlReturn ret = device.SetDriverData(0, SELVO_SMI_DPM_TABLE_CTRL, std::to_string(word));
    if (ret != QV_SML_SUCCESS) return ret;
    std::string text;
    ret = device.FetchDriverData(0, SELVO_SMI_DPM_TABLE_CTRL, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    // All tables come from one line stream in order: 16 lines, then 4 lines for each of the next
    // four tables, 32 lines in all.
    for (int t = 0; t < c_dpmTableCount; ++t) {
        ret = GetDpmInfoForIp(lines, &tables->tables[t], c_dpmTableEntries[t]);
        if (ret != QV_SML_SUCCESS) return ret;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetDpmBackup(IQvDevice& device, QvSmlDpmInfoForAll* tables) {
    return GetDpmInfo(device, QV_DPM_TABLE_READ_BACKUP, tables);
}

QvSmlReturn QvDpm::GetDpmCurrent(IQvDevice& device, QvSmlDpmInfoForAll* tables) {
    return GetDpmInfo(device, QV_DPM_TABLE_READ_CURRENT, tables);
}

QvSmlReturn QvDpm::GetDpmHide(IQvDevice& device, QvSmlDpmInfoForAll* tables) {
    return GetDpmInfo(device, QV_DPM_TABLE_READ_HIDE, tables);
}

QvSmlReturn QvDpm::GetDpmTableMaxLevel(IQvDevice& device, QvSmlDpmMaxForAll* max) {
    // The max-level read word is written, then the answer is read from the same opcode on die 0.
    QvSmlReturn ret = device.SetDriverData(0, SELVO_SMI_DPM_TABLE_CTRL, std::to_string(QV_DPM_TABLE_READ_MAX));
    if (ret != QV_SML_SUCCESS) return ret;
    std::string text;
    ret = device.FetchDriverData(0, SELVO_SMI_DPM_TABLE_CTRL, text);
    if (ret != QV_SML_SUCCESS) return ret;
    // Lines come by row: row 0 of tables 0-4, then row 1, then row 2.
    int lines[c_dpmMaxRows * c_dpmTableCount][3] = {};
    // Fifteen lines are needed, three numbers each, and a shorter answer is a sysfs error.
    QvLines in(text);
    for (auto& numbers : lines) {
        const std::string_view* line = in.Next();
        if (!line) return QV_SML_SYSFS_ERROR;
        ReadLineNumbers(*line, numbers, 3);
    }
    for (int t = 0; t < c_dpmTableCount; ++t) {
        for (int row = 0; row < c_dpmMaxRows; ++row) {
            max->tables[t].rows[row][0] = lines[row * c_dpmTableCount + t][1];
            max->tables[t].rows[row][1] = lines[row * c_dpmTableCount + t][2];
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDpm::GetDpmMaxLevel(IQvDevice& device, QvSmlDpmMaxForAll* max) {
    return GetDpmTableMaxLevel(device, max);
}

QvSmlReturn QvDpm::SetDpmInfo(IQvDevice& device, QvSmlDpmTableCtrl word, QvSmlDpmIp ip, int level, int value1,
                              int value2, int value3) {
    // Negative inputs are rejected before any lookup.
    if (level < 0 || value1 < 0 || value2 < 0 || value3 < 0) return QV_SML_INVALID_INPUT;
    // The level is checked against the R410 counts whatever the chip is; IPs absent from that map
    // skip the level check but still need a driver name.
    const auto count = c_setQvr410DpmIpMap.find(ip);
    if (count != c_setQvr410DpmIpMap.end() && static_cast<unsigned>(level) >= count->second)
        return QV_SML_INVALID_INPUT;
    const auto name = s_dpmIpMap.find(ip);
    if (name == s_dpmIpMap.end()) return QV_SML_INVALID_INPUT;
    std::ostringstream text;
    // The text is "<name> <word> <level> <v1> <v2> <v3>", written to die 0.
    text << name->second << ' ' << static_cast<int>(word) << ' ' << level << ' ' << value1 << ' ' << value2 << ' '
         << value3;
    return device.SetDriverData(0, SELVO_SMI_DPM_TABLE_CTRL, text.str());
}

QvSmlReturn QvDpm::SetDpmBackup(IQvDevice& device, QvSmlDpmIp ip, int level, int value1, int value2, int value3) {
    return SetDpmInfo(device, QV_DPM_TABLE_WRITE_BACKUP, ip, level, value1, value2, value3);
}

QvSmlReturn QvDpm::SetDpmHide(IQvDevice& device, QvSmlDpmIp ip, int level, int value1, int value2, int value3) {
    return SetDpmInfo(device, QV_DPM_TABLE_WRITE_HIDE, ip, level, value1, value2, value3);
}

QvSmlReturn QvDpm::SetDpmMaxLevel(IQvDevice& device, QvSmlDpmIp ip, int row, int value) {
    // Rows 0..2 match the three rows GetDpmTableMaxLevel reads back.
    if (row < 0 || row >= c_dpmMaxRows || value < 0) return QV_SML_INVALID_INPUT;
    const auto name = s_dpmIpMap.find(ip);
    if (name == s_dpmIpMap.end()) return QV_SML_INVALID_INPUT;
    // Both numbers of the row take the value.
    std::ostringstream text;
    text << name->second << ' ' << static_cast<int>(QV_DPM_TABLE_WRITE_MAX) << ' ' << row << ' ' << value << ' '
         << value;
    return device.SetDriverData(0, SELVO_SMI_DPM_TABLE_CTRL, text.str());
}

QvSmlReturn QvDpm::SetDpmHideAction(IQvDevice& device, int action) {
    // Only 0 and 1 map to a hide-action word; anything else is not supported.
    if (action != 0 && action != 1) return QV_SML_NOT_SUPPORTED;
    const QvSmlDpmTableCtrl word = action == 0 ? QV_DPM_TABLE_HIDE_ACTION0 : QV_DPM_TABLE_HIDE_ACTION1;
    return device.SetDriverData(0, SELVO_SMI_DPM_TABLE_CTRL, std::to_string(word));
}

}  // namespace qvsml
