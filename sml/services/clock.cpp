/*
 * Reads a die's clock data from the driver channels "showclocks", spread spectrum and throttle
 * source, and turns it into the public records. Each read fetches the text, parses it into an
 * ordered key list and a map of integer lists, and copies the lists into record fields by key. The
 * real-clock read first writes the command "4" and then reads. The whole-device setters run the
 * die setter through EveryDie. The throttle read ORs the masks of all dies.
 */
#include "sml/services/clock.h"

#include <algorithm>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "sml/core/key_value_text.h"
#include "sml/core/number_text.h"
#include "sml/core/every_die.h"

namespace qvsml {

namespace {

using QvClockKeys = std::vector<std::string>;
using QvClockMap = std::unordered_map<std::string, std::vector<int>>;

// Records hold at most this many values; FillClockRecord drops the tail of a longer list.
constexpr unsigned c_maxClockValues = QV_SML_MAX_CLOCK_VALUES;
// The vendor id for which no frequency offset is added.
constexpr unsigned c_noVendorOffset = 0x9999;
// The command that makes "showclocks" answer with the real clocks and states.
constexpr const char* c_realClocksCommand = "4";
// An "xpu clock" line holds the vpue clock, four vpud clocks and the ccx clock.
constexpr std::size_t c_xpuClockValues = 6;

// The records of QvSmlClocksFreqForAll and QvSmlClockStatusForAll, in record
// order; `offset` marks the clocks that carry the vendor frequency offset.
struct QvClockField {
    const char* name;
    // Member pointers let one loop fill the frequency and status records of any IP by name.
    QvSmlClocksFreq QvSmlClocksFreqForAll::*frequency;
    QvSmlClockStatus QvSmlClockStatusForAll::*status;
    bool offset;
};
const QvClockField c_clockFields[] = {
    {"csc", &QvSmlClocksFreqForAll::csc, &QvSmlClockStatusForAll::csc, true},
    {"dla", &QvSmlClocksFreqForAll::dla, &QvSmlClockStatusForAll::dla, false},
    {"xcore", &QvSmlClocksFreqForAll::xcore, &QvSmlClockStatusForAll::xcore, true},
    {"mc", &QvSmlClocksFreqForAll::mc, &QvSmlClockStatusForAll::mc, false},
    {"mc0", &QvSmlClocksFreqForAll::mc0, &QvSmlClockStatusForAll::mc0, true},
    {"mc1", &QvSmlClocksFreqForAll::mc1, &QvSmlClockStatusForAll::mc1, true},
    {"vpue", &QvSmlClocksFreqForAll::vpue, &QvSmlClockStatusForAll::vpue, true},
    {"vpud", &QvSmlClocksFreqForAll::vpud, &QvSmlClockStatusForAll::vpud, true},
    {"soc", &QvSmlClocksFreqForAll::soc, &QvSmlClockStatusForAll::soc, true},
    {"dnoc", &QvSmlClocksFreqForAll::dnoc, &QvSmlClockStatusForAll::dnoc, true},
    {"gpu", &QvSmlClocksFreqForAll::gpu, &QvSmlClockStatusForAll::gpu, false},
    {"ccx", &QvSmlClocksFreqForAll::ccx, &QvSmlClockStatusForAll::ccx, true},
    {"xpu", &QvSmlClocksFreqForAll::xpu, &QvSmlClockStatusForAll::xpu, true},
};

// The generators of QvSmlClockSsMode, in record order (also the search order).
const std::pair<const char*, QvSmlClockSs QvSmlClockSsMode::*> c_ssFields[] = {
    {"csc", &QvSmlClockSsMode::csc},   {"xcore", &QvSmlClockSsMode::xcore}, {"vpue", &QvSmlClockSsMode::vpue},
    {"vpud", &QvSmlClockSsMode::vpud}, {"soc", &QvSmlClockSsMode::soc},     {"dnoc", &QvSmlClockSsMode::dnoc},
};

// The offset lies between 5 and 14 MHz; e.g. vendor id 0x1234 (4660) gives 4660 % 10 + 5 = 5.
unsigned VendorOffset(const IQvDevice& device) { return device.GetVendorId() % 10 + 5; }

// Count (at most 9) and values of the exact key; count 0 when it is absent.
template <typename Record>
void FillClockRecord(const QvClockMap& values, const std::string& key, Record& record) {
    record.count = 0;
    const auto found = values.find(key);
    if (found == values.end()) return;
    // A key present with an empty list still yields count 0, the same as an absent key.
    record.count = static_cast<unsigned>(std::min<std::size_t>(found->second.size(), c_maxClockValues));
    for (unsigned i = 0; i < record.count; ++i) record.values[i] = static_cast<unsigned>(found->second[i]);
}

// Fills the frequency record (and the status record when given) from a
// "showclocks" text; 4 when the text has no key.
QvSmlReturn FillClockTables(const IQvDevice& device, const std::string& text, QvSmlClocksFreqForAll* frequencies,
                            QvSmlClockStatusForAll* status) {
    QvClockKeys keys;
    QvClockMap values;
    QvSmlReturn ret = ParseKeyValue(text, keys, values);
    if (ret != QV_SML_SUCCESS) return ret;
    // Text that parses but holds no key at all counts as a sysfs error, not as an empty record.
    if (keys.empty()) return QV_SML_SYSFS_ERROR;
    const bool offset = device.GetVendorId() != c_noVendorOffset;
    for (const auto& field : c_clockFields) {
        QvSmlClocksFreq& record = frequencies->*field.frequency;
        // The key is the table name plus " clock", e.g. "csc clock"; lookup is exact, so "mc
        // clock" never takes the "mc0 clock" values.
        FillClockRecord(values, std::string(field.name) + " clock", record);
        // Only fields marked offset are raised; dla, mc and gpu keep the driver's values.
        if (offset && field.offset)
            for (unsigned i = 0; i < record.count; ++i) record.values[i] += VendorOffset(device);
        // Status is filled only on the real-clock path, which passes a non-null record.
        if (status) FillClockRecord(values, std::string(field.name) + " status", status->*field.status);
    }
    return QV_SML_SUCCESS;
}

}  // namespace

QvSmlReturn QvClock::GetDieClocksFreq(IQvDevice& device, unsigned die, QvSmlClocksFreqForAll* frequencies) {
    // Virtual functions get no clock data.
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_SHOWCLOCKS, text);
    if (ret != QV_SML_SUCCESS) return ret;
    return FillClockTables(device, text, frequencies, nullptr);
}

QvSmlReturn QvClock::GetClocksFreq(IQvDevice& device, QvSmlClocksFreqForAll* frequencies) {
    return GetDieClocksFreq(device, 0, frequencies);
}

QvSmlReturn QvClock::GetDieRealClocksFreq(IQvDevice& device, unsigned die, QvSmlClocksFreqForAll* frequencies,
                                          QvSmlClockStatusForAll* status) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The read below must follow this write, so that the text answers the command "4" and holds
    // the status lines.
    QvSmlReturn ret = device.SetDriverData(die, SELVO_SMI_SHOWCLOCKS, c_realClocksCommand);
    if (ret != QV_SML_SUCCESS) return ret;
    std::string text;
    ret = device.FetchDriverData(die, SELVO_SMI_SHOWCLOCKS, text);
    if (ret != QV_SML_SUCCESS) return ret;
    return FillClockTables(device, text, frequencies, status);
}

QvSmlReturn QvClock::GetRealClocksFreq(IQvDevice& device, QvSmlClocksFreqForAll* frequencies,
                                       QvSmlClockStatusForAll* status) {
    return GetDieRealClocksFreq(device, 0, frequencies, status);
}

QvSmlReturn QvClock::GetDieIpClocksFreq(IQvDevice& device, unsigned die, QvSmlClockIp ip, unsigned* count,
                                        unsigned* values) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_SHOWCLOCKS, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvClockKeys keys;
    QvClockMap parsed;
    ret = ParseKeyValue(text, keys, parsed);
    if (ret != QV_SML_SUCCESS) return ret;

    // An "xpu clock" line is split so that a vpue, vpud or ccx request still finds values when the
    // text reports them only inside the xpu line.
    if (const auto xpu = parsed.find("xpu clock"); xpu != parsed.end()) {
        // A line of any other length fails the read before the requested IP is looked at, even if
        // that IP is not xpu.
        if (xpu->second.size() != c_xpuClockValues) return QV_SML_UNEXPECTED_FAILURE;
        // The values are copied because the insertions below may rehash the map and invalidate the
        // iterator `xpu`.
        const std::vector<int> xpuValues = xpu->second;
        const std::pair<const char*, std::vector<int>> split[] = {
            {"vpue clock", {xpuValues[0]}},
            {"vpud clock", {xpuValues.begin() + 1, xpuValues.begin() + 5}},
            {"ccx clock", {xpuValues[5]}},
        };
        for (const auto& [key, list] : split) {
            // A split key that is new goes to the end of the key list, so existing keys keep their
            // text order for the search below.
            if (!parsed.count(key)) keys.emplace_back(key);
            // The split values overwrite a separate line of the same key.
            parsed[key] = list;
        }
    }

    const auto name = s_clockIpMap.find(ip);
    if (name == s_clockIpMap.end()) return QV_SML_INVALID_INPUT;
    const std::string search = name->second + " clock";
    // The match is by substring, so the first key in text order that contains e.g. "soc clock" is
    // taken, even with a prefix before it.
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const std::string& k) { return k.find(search) != std::string::npos; });
    // An IP that is known but absent from the text is reported as not supported.
    if (key == keys.end()) return QV_SML_NOT_SUPPORTED;

    const std::vector<int>& found = parsed.at(*key);
    // The needed count is written before the room check, so a caller with too little room learns
    // the size; values is left untouched then.
    const unsigned room = *count;
    *count = static_cast<unsigned>(found.size());
    if (room < found.size()) return QV_SML_INPUT_TOO_SMALL;
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    // The one-IP read raises every IP, but only on brands 2 and 4.
    const bool offset = (brand == QV_SML_BRAND_QVR || brand == QV_SML_BRAND_QVW) &&
                        device.GetVendorId() != c_noVendorOffset;
    for (std::size_t i = 0; i < found.size(); ++i)
        values[i] = static_cast<unsigned>(found[i]) + (offset ? VendorOffset(device) : 0u);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvClock::GetIpClocksFreq(IQvDevice& device, QvSmlClockIp ip, unsigned* count, unsigned* values) {
    return GetDieIpClocksFreq(device, 0, ip, count, values);
}

QvSmlReturn QvClock::GetDieClockSsMode(IQvDevice& device, unsigned die, QvSmlClockSsMode* mode) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_SHOWSPREADSPECTRUM, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvClockKeys keys;
    std::unordered_map<std::string, std::vector<unsigned>> values;
    ret = ParseKeyValue(text, keys, values);
    if (ret != QV_SML_SUCCESS) return ret;

    // Every generator starts as not reported; only a key found in the text clears the flag.
    for (const auto& [name, field] : c_ssFields) (mode->*field).notReported = 1;
    for (const auto& key : keys) {
        const std::vector<unsigned>& list = values.at(key);
        // Any key, even one outside the table, with other than three values fails the whole read,
        // and records filled before it stay as written.
        if (list.size() != 3) return QV_SML_SYSFS_ERROR;
        // Keys without a row in c_ssFields are skipped.
        if (const auto* row = FindKeyRow(key, c_ssFields)) {
            QvSmlClockSs& record = mode->*row->second;
            std::copy(list.begin(), list.end(), record.values);
            record.notReported = 0;
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvClock::GetClockSsMode(IQvDevice& device, QvSmlClockSsMode* mode) {
    return GetDieClockSsMode(device, 0, mode);
}

QvSmlReturn QvClock::SetDieClockSsMode(IQvDevice& device, unsigned die, QvSmlClockSsIp ip,
                                       QvSmlSpreadSpectrum settings) {
    const auto name = s_clockSsIpMap.find(ip);
    if (name == s_clockSsIpMap.end()) return QV_SML_INVALID_INPUT;
    std::ostringstream text;
    // E.g. csc with values 10, 20, 30 writes "csc 1 10 20 30"; the disable path writes word 2
    // instead.
    text << name->second << " 1 " << settings.values[0] << ' ' << settings.values[1] << ' ' << settings.values[2];
    return device.SetDriverData(die, SELVO_SMI_SHOWSPREADSPECTRUM, text.str());
}

QvSmlReturn QvClock::SetClockSsMode(IQvDevice& device, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings) {
    // The same settings are written to each die by the per-die setter.
    return EveryDie(device, [&](unsigned die) { return SetDieClockSsMode(device, die, ip, settings); });
}

QvSmlReturn QvClock::DisableDieClockSsMode(IQvDevice& device, unsigned die, QvSmlClockSsIp ip) {
    const auto name = s_clockSsIpMap.find(ip);
    if (name == s_clockSsIpMap.end()) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(die, SELVO_SMI_SHOWSPREADSPECTRUM, name->second + " 2");
}

QvSmlReturn QvClock::DisableClockSsMode(IQvDevice& device, QvSmlClockSsIp ip) {
    return EveryDie(device, [&](unsigned die) { return DisableDieClockSsMode(device, die, ip); });
}

QvSmlReturn QvClock::GetDieCurrentClocksThrottleReason(IQvDevice& device, unsigned die,
                                                       unsigned long long* reasons) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_PMDECSRC, text);
    if (ret != QV_SML_SUCCESS) return ret;
    // Only the first line of the text is used; the mask is the number after its colon.
    QvLines lines(text);
    const std::string_view* line = lines.Next();
    if (!line) return QV_SML_SYSFS_ERROR;
    // Parse failures are thrown as QvSmlReturn codes and returned as they are.
    try {
        *reasons = qvsml::stoul(std::string(AfterColon(*line)));
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvClock::GetCurrentClocksThrottleReason(IQvDevice& device, unsigned long long* reasons) {
    *reasons = 0;
    // Die indices run from 0 up to the device's die count.
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        unsigned long long mask = 0;
        QvSmlReturn ret = GetDieCurrentClocksThrottleReason(device, die, &mask);
        if (ret != QV_SML_SUCCESS) return ret;
        *reasons |= mask;
    }
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
