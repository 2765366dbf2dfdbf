/*
 * Reads a device's per-die usage, memory and AP-usage-toggle figures from driver text fetched
 * through FetchDriverData, and writes the toggle through SetDriverData. Device-wide figures are
 * built from per-die calls: IP usage is averaged over all dies, memory is summed over dies with
 * saturation, and AP usage and the toggle read use die 0 only. Where a number is converted with
 * qvsml::stoi, a QvSmlReturn it throws is caught and returned as the result.
 */
#include "sml/services/utilization.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "sml/core/every_die.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"

namespace qvsml {

// Each name is matched as a substring of the SHOWUSE keys in GetDieUsage; xcore is absent because
// it is read from SHOWXCUSE instead, and any other IP not listed here is rejected as invalid
// input.
const std::map<QvSmlUsageIp, std::string> QvUtilization::c_usageIpName = {
    {QV_SML_USAGE_IP_DLA, "dla"},
    {QV_SML_USAGE_IP_VPUE, "vpue"},
    {QV_SML_USAGE_IP_VPUD, "vpud"},
    {QV_SML_USAGE_IP_G2D, "g2d"},
};

namespace {

constexpr const char* c_dpcCountKey = "dpc_count";
constexpr const char* c_apPerDpcKey = "ap_per_dpc";
// An AP (or a whole DPC) the chip does not have reads "ff".
constexpr const char* c_harvestedAp = "ff";
constexpr const char* c_apUsageSwitch = "xcore_ap_use ";
// Each memory opcode yields three values, stored into six interleaved slots; only the first four
// slots are summed over dies.
constexpr unsigned c_memoryLines = 3;
constexpr unsigned c_summedMemoryValues = 4;

// Three lines of "label: number" into every other value of the record.
QvSmlReturn ReadMemoryLines(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, long long* values) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, opcode, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    for (unsigned i = 0; i < c_memoryLines; ++i) {
        long value = 0;
        ret = detail::ProcessNextLine<long>(lines, ProcessValueByColon, &value);
        if (ret != QV_SML_SUCCESS) return ret;
        // Slots 0, 2 and 4 are written; GetDieMemoryInfo passes values+1 for the usage opcode, so
        // the record reads info, use, info, use, info, use.
        values[2 * i] = value;
    }
    return QV_SML_SUCCESS;
}

// Driver figures near the 64-bit limits must not overflow the sum: it stops
// at the limit instead.
long long SaturatingSum(long long a, long long b) {
    long long sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Overflow needs both operands of one sign, so b's sign tells which limit was passed, e.g. max
    // plus 1 gives max.
    return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

}  // namespace

int QvUtilization::GetAverageUsage(const int* values, unsigned count) {
    if (count == 0) return -1;
    long long sum = 0;
    // Only the leading non-negative values count, the first negative one ends the sum: {40, 60,
    // -1, 80} averages 100 / 2 = 50; a negative first value gives 0 and an empty list -1.
    unsigned summed = 0;
    while (summed < count && values[summed] >= 0) sum += values[summed++];
    if (summed == 0) return 0;
    return static_cast<int>(sum / summed);
}

bool QvUtilization::IsHarvestDpc(const std::string& values) {
    std::string_view rest = values, token;
    while (ScanWord(rest, token))
        if (token != c_harvestedAp) return false;
    // A text with no words at all also counts as harvested, so GetDieXcoreApUsageInfo skips empty
    // lines too.
    return true;
}

QvSmlReturn QvUtilization::GetXcoreUsage(IQvDevice& device, unsigned die, int* usage) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_SHOWXCUSE, text);
    if (ret != QV_SML_SUCCESS) return ret;
    try {
        // Hexadecimal; the conversion stops at the end of the first line's number.
        *usage = qvsml::stoi(ExtractValueStrByColon(text), 16);
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilization::GetDieUsage(IQvDevice& device, unsigned die, QvSmlUsageIp ip, int* usage) {
    if (ip == QV_SML_USAGE_IP_XCORE) return GetXcoreUsage(device, die, usage);
    const auto name = c_usageIpName.find(ip);
    if (name == c_usageIpName.end()) return QV_SML_INVALID_INPUT;
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_SHOWUSE, text);
    if (ret != QV_SML_SUCCESS) return ret;
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::vector<int>> values;
    ret = ParseKeyValue(text, keys, values);
    if (ret != QV_SML_SUCCESS) return ret;
    for (const auto& key : keys) {
        // The first key, in the order ParseKeyValue gave, that contains the IP name wins; a key
        // with no core values yields -1 with success.
        if (key.find(name->second) == std::string::npos) continue;
        const std::vector<int>& cores = values.at(key);
        *usage = GetAverageUsage(cores.data(), static_cast<unsigned>(cores.size()));
        return QV_SML_SUCCESS;
    }
    return QV_SML_NOT_SUPPORTED;
}

QvSmlReturn QvUtilization::GetDeviceUsage(IQvDevice& device, QvSmlUsageIp ip, int* usage) {
    const unsigned dies = device.GetDieCount();
    // The division by the die count below needs at least one die.
    if (dies == 0) return QV_SML_UNEXPECTED_FAILURE;
    long long sum = 0;
    *usage = 0;
    // The result is the truncated mean of the dies' values, e.g. 30 and 45 on two dies give 75 / 2
    // = 37; a -1 from a die enters the sum as it is.
    for (unsigned die = 0; die < dies; ++die) {
        int dieUsage = 0;
        QvSmlReturn ret = GetDieUsage(device, die, ip, &dieUsage);
        if (ret != QV_SML_SUCCESS) return ret;
        sum += dieUsage;
        *usage = static_cast<int>(sum);  // a failing die leaves the partial sum
    }
    *usage = static_cast<int>(sum / static_cast<long long>(dies));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilization::GetDpcAndApPerDpcNum(IQvDevice& device, unsigned die, int& dpcCount, int& apPerDpc) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_DEVICEINFO, text);
    if (ret != QV_SML_SUCCESS) return ret;
    // Reset so that a text whose ap_per_dpc line comes before any dpc_count line reports 0 DPCs;
    // the scan ends at the first ap_per_dpc line, and a text without one fails.
    dpcCount = 0;
    QvLines lines(text);
    try {
        while (const std::string_view* line = lines.Next()) {
            // The number follows the key directly: "dpc_count 2", "ap_per_dpc 4".
            if (line->find(c_dpcCountKey) != std::string_view::npos) {
                dpcCount = qvsml::stoi(std::string(line->substr(std::char_traits<char>::length(c_dpcCountKey))));
            } else if (line->find(c_apPerDpcKey) != std::string_view::npos) {
                apPerDpc = qvsml::stoi(std::string(line->substr(std::char_traits<char>::length(c_apPerDpcKey))));
                return QV_SML_SUCCESS;
            }
        }
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_UNEXPECTED_FAILURE;
}

QvSmlReturn QvUtilization::GetDieXcoreApUsageInfo(IQvDevice& device, unsigned die, unsigned* usage, unsigned* count,
                                                  unsigned* dpcCount) {
    int dpcs = 0;
    int apPerDpc = 0;
    QvSmlReturn ret = GetDpcAndApPerDpcNum(device, die, dpcs, apPerDpc);
    if (ret != QV_SML_SUCCESS) return ret;
    // 64-bit: the driver's numbers must not overflow the product.
    const long long needed = static_cast<long long>(dpcs) * apPerDpc;
    // The counts are in and out: on entry they hold the caller's room, e.g. 2 DPCs of 4 APs need
    // *dpcCount of at least 2 and *count of at least 8; too little room returns the needed sizes.
    if (static_cast<long long>(*dpcCount) < dpcs || static_cast<long long>(*count) < needed) {
        // A need beyond the count's range is reported as its largest value, not cut
        // to a small (or zero) room that would seem to fit.
        constexpr long long c_maxCount = std::numeric_limits<unsigned>::max();
        *dpcCount = static_cast<unsigned>(dpcs);
        *count = static_cast<unsigned>(std::min(needed, c_maxCount));
        return QV_SML_INPUT_TOO_SMALL;
    }

    std::string text;
    ret = device.FetchDriverData(die, SELVO_SMI_SHOWXCUSE, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    lines.Next();  // the xcore usage line

    // Kept because *count and *dpcCount are overwritten only on success, with what was actually
    // stored.
    const unsigned room = *count;
    const unsigned dpcRoom = *dpcCount;
    unsigned stored = 0;
    unsigned dpcLines = 0;
    try {
        while (const std::string_view* line = lines.Next()) {
            const std::string apValues(AfterColon(*line));
            if (IsHarvestDpc(apValues)) continue;
            // A text with more DPC lines than the layout announced must not
            // report more DPCs than the caller has room for.
            if (dpcLines == dpcRoom) break;
            ++dpcLines;
            // A harvested AP ("ff") takes no place among the DPC's APs.
            long long allowance = apPerDpc;
            long long position = 0;
            std::string_view tokens = apValues, token;
            // position runs from 1 to allowance, each "ff" widening the window by one: with 2 APs
            // per DPC, "ff 10 ff 20 30" stores 0x10 and 0x20 and stops before 30; values beyond
            // the caller's room are parsed but dropped.
            while (ScanWord(tokens, token) && ++position != allowance + 1) {
                if (token == c_harvestedAp) {
                    ++allowance;
                    continue;
                }
                const int value = qvsml::stoi(std::string(token), 16);
                if (stored < room) usage[stored++] = static_cast<unsigned>(value);
            }
        }
    } catch (QvSmlReturn error) {
        return error;
    }
    // No stored value, for instance when every DPC line is harvested, counts as a driver text
    // error.
    if (stored == 0) return QV_SML_SYSFS_ERROR;
    *dpcCount = dpcLines;
    *count = stored;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilization::GetXcoreApUsageInfo(IQvDevice& device, unsigned* usage, unsigned* count,
                                               unsigned* dpcCount) {
    return GetDieXcoreApUsageInfo(device, 0, usage, count, dpcCount);
}

QvSmlReturn QvUtilization::GetDieMemoryInfo(IQvDevice& device, unsigned die, QvSmlMemoryInfo* memory) {
    if (device.IsPf()) return QV_SML_NOT_SUPPORTED;
    *memory = QvSmlMemoryInfo{};
    QvSmlReturn ret = ReadMemoryLines(device, die, SELVO_SMI_SHOWMEMINFO, memory->values);
    if (ret != QV_SML_SUCCESS) return ret;
    return ReadMemoryLines(device, die, SELVO_SMI_SHOWMEMUSE, memory->values + 1);
}

QvSmlReturn QvUtilization::GetMemoryInfo(IQvDevice& device, QvSmlMemoryInfo* memory) {
    QvSmlReturn ret = GetDieMemoryInfo(device, 0, memory);
    if (ret != QV_SML_SUCCESS) return ret;
    // Die 0 initializes the result; a later die's failure returns with the sums so far left in
    // memory.
    for (unsigned die = 1; die < device.GetDieCount(); ++die) {
        QvSmlMemoryInfo dieMemory{};
        ret = GetDieMemoryInfo(device, die, &dieMemory);
        if (ret != QV_SML_SUCCESS) return ret;
        // The third pair stays die 0's.
        for (unsigned i = 0; i < c_summedMemoryValues; ++i)
            memory->values[i] = SaturatingSum(memory->values[i], dieMemory.values[i]);
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilization::GetDieApUsageToggle(IQvDevice& device, unsigned die, unsigned* on) {
    if (device.IsPf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_APUSEAGESWITCH, text);
    if (ret != QV_SML_SUCCESS) return ret;
    unsigned value = 0;
    ret = ParseLines(text, ProcessValueByColon, &value);
    // *on is written only when parsing succeeded.
    if (ret == QV_SML_SUCCESS) *on = value;
    return ret;
}

QvSmlReturn QvUtilization::GetApUsageToggle(IQvDevice& device, unsigned* on) {
    return GetDieApUsageToggle(device, 0, on);
}

QvSmlReturn QvUtilization::SetDieApUsageToggle(IQvDevice& device, unsigned die, bool on) {
    if (device.IsPf()) return QV_SML_NOT_SUPPORTED;
    // The driver takes the switch as text, "xcore_ap_use 1" or "xcore_ap_use 0".
    return device.SetDriverData(die, SELVO_SMI_APUSEAGESWITCH, std::string(c_apUsageSwitch) + (on ? "1" : "0"));
}

QvSmlReturn QvUtilization::SetApUsageToggle(IQvDevice& device, bool on) {
    // Unlike the read, which uses die 0, the write goes through EveryDie with the per-die setter,
    // so the PF check and the switch text apply to each die.
    return EveryDie(device, [&](unsigned die) { return SetDieApUsageToggle(device, die, on); });
}

}  // namespace qvsml
