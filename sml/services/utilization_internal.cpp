/*
 * Reads a die's utilisation figures from the driver's text records and copies them into fixed-size
 * result records. Most readers fetch a record, parse it into keys kept in text order with their
 * value lists, and fill each engine from the first key that contains the engine's name, copying no
 * more values than the record has room for. Whole-device calls read die 0 only. The exceptions are
 * GetUsageInfo, which averages three engines over the dies, and SetUsageToggle, which writes each
 * die. The Ethernet figures come from attribute files of die 0 rather than from driver opcodes,
 * and virtual functions do not get them.
 */
#include "sml/services/utilization_internal.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/every_die.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"

namespace qvsml {

namespace {

// A parsed record. keys holds the order that the unordered map loses, and FirstHolding depends on
// that order to decide which key wins.
template <typename T>
struct QvKeyedValues {
    std::vector<std::string> keys;  // in text order
    std::unordered_map<std::string, std::vector<T>> values;

    // The values of the first key (in text order) that contains the name.
    const std::vector<T>* FirstHolding(std::string_view name) const {
        // The match is by substring, so the first key in text order that contains the name wins
        // even when a later key matches it exactly. With no such key the result is null, and the
        // callers then leave that field at its reset value.
        for (const auto& key : keys)
            if (key.find(name) != std::string::npos) return &values.at(key);
        return nullptr;
    }
};

template <typename T>
QvSmlReturn FetchKeyedValues(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, QvKeyedValues<T>& parsed) {
    // parsed is filled through the captured reference, and the parse status is what the lambda
    // hands back to FetchAndParse.
    return FetchAndParse(device, die, opcode, [&](std::string_view text) {
        return ParseKeyValue(text, parsed.keys, parsed.values);
    });
}

// Copies at most `room` values; returns how many.
int CopyValues(const std::vector<int>& from, int* to, std::size_t room) {
    // room bounds the copy. For example, 10 parsed values with room 8 copy 8 and return 8. An
    // empty list copies nothing and returns 0.
    const std::size_t n = std::min(from.size(), room);
    std::copy_n(from.begin(), n, to);
    return static_cast<int>(n);
}

// The engines of "showuse" in the record's order.
constexpr std::pair<const char*, QvSmlCoreUsage QvSmlCoreUsageForAll::*> c_coreUsageFields[] = {
    {"dla", &QvSmlCoreUsageForAll::dla},
    {"vpue", &QvSmlCoreUsageForAll::vpue},
    {"vpud", &QvSmlCoreUsageForAll::vpud},
    {"g2d", &QvSmlCoreUsageForAll::g2d},
};

// The switches of "usageswitch" in the record's order (the AP usage switch
// has a file of its own).
constexpr std::pair<const char*, int QvSmlUsageToggle::*> c_toggleFields[] = {
    {"xcore", &QvSmlUsageToggle::xcoreUse}, {"vpud", &QvSmlUsageToggle::vpudUse},
    {"vpue", &QvSmlUsageToggle::vpueUse},   {"pcie", &QvSmlUsageToggle::pcieBand},
    {"hbm", &QvSmlUsageToggle::hbmBand},    {"dnoc", &QvSmlUsageToggle::dnocBand},
};

// The names the driver uses for each switch type.
constexpr const char* s_usageToggleMap[] = {"xcore_use", "vpud_use",  "vpue_use",    "pcie_band",
                                            "hbm_band",  "dnoc_band", "xcore_ap_use"};

// The IPs of the XPU usage figures in the record's order.
constexpr std::pair<const char*, QvSmlXpuUseMax QvSmlXpuUseMaxForAll::*> c_xpuMaxFields[] = {
    {"vpud_max", &QvSmlXpuUseMaxForAll::vpud}, {"vpue_max", &QvSmlXpuUseMaxForAll::vpue},
    {"xcore_max", &QvSmlXpuUseMaxForAll::xcore}, {"mc_max", &QvSmlXpuUseMaxForAll::mc},
    {"pcie_max", &QvSmlXpuUseMaxForAll::pcie},
};
constexpr std::pair<const char*, QvSmlXpuUse QvSmlXpuUseForAll::*> c_xpuFields[] = {
    {"vpud", &QvSmlXpuUseForAll::vpud}, {"vpue", &QvSmlXpuUseForAll::vpue}, {"xcore", &QvSmlXpuUseForAll::xcore},
    {"mc", &QvSmlXpuUseForAll::mc},     {"pcie", &QvSmlXpuUseForAll::pcie},
};

// Attribute file names read from die 0's directory, not driver opcodes.
constexpr const char* c_sysfsEthUsage = "showethusage";
constexpr const char* c_sysfsEthXpuUse = "ethxpuusedebug";
constexpr const char* c_sysfsEthXpuUseMax = "ethxpuusedebugmax";

// The per-core usage of dla, vpue, vpud and g2d; the other records zeroed.
QvSmlReturn GetIpUsage(IQvDevice& device, unsigned die, QvSmlCoreUsageForAll* usage) {
    QvKeyedValues<int> parsed;
    const QvSmlReturn ret = FetchKeyedValues(device, die, SELVO_SMI_SHOWUSE, parsed);
    // On a failed fetch *usage is returned untouched, because the reset below only happens after a
    // successful read.
    if (ret != QV_SML_SUCCESS) return ret;
    *usage = QvSmlCoreUsageForAll{};
    // An engine with no matching key keeps count 0 from the reset. The ccx record is zeroed here
    // too and is filled separately by GetCcxUsage.
    for (const auto& [name, field] : c_coreUsageFields)
        if (const auto* cores = parsed.FirstHolding(name))
            (usage->*field).count = CopyValues(*cores, (usage->*field).values, QV_SML_MAX_CORE_USAGE);
    return QV_SML_SUCCESS;
}

// Every value after the colon of every line of "showccxuse".
QvSmlReturn GetCcxUsage(IQvDevice& device, unsigned die, QvSmlCoreUsage& ccx) {
    std::vector<int> values;
    const QvSmlReturn ret = FetchAndParse(device, die, SELVO_SMI_SHOWCCXUSE,
                                          [&](std::string_view text) { return ParseValueAfterColon(text, values); });
    // ccx.count is only written on success. A failed read therefore keeps the count the caller
    // already had, which GetDieCoreUsage makes 0 through GetIpUsage's reset.
    if (ret == QV_SML_SUCCESS) ccx.count = CopyValues(values, ccx.values, QV_SML_MAX_CORE_USAGE);
    return ret;
}

// Two lines of up to three numbers after the colon (-1 for missing ones).
QvSmlReturn ReadEthXpuUse(IQvDevice& device, const char* name, QvSmlEthXpuUse* use) {
    // Always reads die 0, whatever the device's die count.
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    const QvAttributes smi = QvAttributes::OfDie(device, 0);
    if (!smi.Exists(name)) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn ret = smi.Read(name, text);
    if (ret != QV_SML_SUCCESS) return ret;
    // The record is built in a local and copied to *use only once every record has found a line,
    // so a short text leaves the caller's record unchanged.
    QvSmlEthXpuUse read{};
    QvLines lines(text);
    for (auto& record : read.records) {
        const std::string_view* line = lines.Next();
        // A text with fewer lines than there are records is treated as a read error.
        if (!line) return QV_SML_SYSFS_ERROR;
        constexpr unsigned c_values = 3;
        ProcessArrayValue(*line, record, &c_values, -1);
    }
    *use = read;
    return QV_SML_SUCCESS;
}

}  // namespace

QvSmlReturn QvUtilizationInternal::GetDieCoreUsage(IQvDevice& device, unsigned die, QvSmlCoreUsageForAll* usage) {
    const QvSmlReturn ret = GetIpUsage(device, die, usage);
    if (ret != QV_SML_SUCCESS) return ret;
    // The status is dropped on purpose, so a failed ccx read never fails the whole call.
    GetCcxUsage(device, die, usage->ccx);  // a ccx text that cannot be read leaves count 0
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilizationInternal::GetCoreUsage(IQvDevice& device, QvSmlCoreUsageForAll* usage) {
    return GetDieCoreUsage(device, 0, usage);
}

// Each engine's figure is GetAverageUsage over its cores. For example, dla cores reading 40 and 60
// give 50, and an engine with no cores gives -1.
QvSmlReturn QvUtilizationInternal::GetDieUsageInfo(IQvDevice& device, unsigned die, QvSmlUsage* usage) {
    QvSmlCoreUsageForAll cores{};
    QvSmlReturn ret = GetIpUsage(device, die, &cores);
    if (ret != QV_SML_SUCCESS) return ret;
    const auto average = [](const QvSmlCoreUsage& ip) {
        return GetAverageUsage(ip.values, static_cast<unsigned>(ip.count));
    };
    *usage = {.dla = average(cores.dla), .xcore = -1, .vpue = average(cores.vpue), .vpud = average(cores.vpud),
              .g2d = average(cores.g2d)};
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    // On any other brand, xcore stays -1 and the call succeeds.
    if (brand != QV_SML_BRAND_QVR && brand != QV_SML_BRAND_QVW) return QV_SML_SUCCESS;
    int xcore = -1;
    ret = GetXcoreUsage(device, die, &xcore);
    // On these brands a failed xcore read returns its failure even though the other four fields
    // are already filled.
    if (ret == QV_SML_SUCCESS) usage->xcore = xcore;
    return ret;
}

// Only dla and g2d keep die 0's own values. Any failing die aborts the call with its status, and
// *usage still holds die 0's summary.
QvSmlReturn QvUtilizationInternal::GetUsageInfo(IQvDevice& device, QvSmlUsage* usage) {
    QvSmlReturn ret = GetDieUsageInfo(device, 0, usage);
    if (ret != QV_SML_SUCCESS) return ret;
    // xcore, vpue and vpud are averaged over the dies that report them: a die
    // without the engine (-1) would otherwise drag the average down.
    constexpr int QvSmlUsage::*c_averaged[] = {&QvSmlUsage::xcore, &QvSmlUsage::vpue, &QvSmlUsage::vpud};
    // Kept as long long so that summing many dies' percentages cannot overflow.
    long long sums[std::size(c_averaged)] = {};
    int reporting[std::size(c_averaged)] = {};
    const auto add = [&](const QvSmlUsage& die) {
        for (std::size_t i = 0; i < std::size(c_averaged); ++i)
            if (die.*c_averaged[i] >= 0) {
                sums[i] += die.*c_averaged[i];
                ++reporting[i];
            }
    };
    add(*usage);
    // Starts at die 1 because die 0's figures were already added from *usage.
    for (unsigned die = 1; die < device.GetDieCount(); ++die) {
        QvSmlUsage dieUsage{};
        ret = GetDieUsageInfo(device, die, &dieUsage);
        if (ret != QV_SML_SUCCESS) return ret;
        add(dieUsage);
    }
    for (std::size_t i = 0; i < std::size(c_averaged); ++i)
        usage->*c_averaged[i] = reporting[i] == 0 ? -1 : static_cast<int>(sums[i] / reporting[i]);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilizationInternal::GetDieUsageToggle(IQvDevice& device, unsigned die, QvSmlUsageToggle* toggle) {
    constexpr int c_notReported = QV_SML_USAGE_TOGGLE_NOT_REPORTED;
    // All seven fields start as not reported. Any switch a branch below skips, or any switch whose
    // key is missing, keeps that value.
    QvSmlUsageToggle read = {c_notReported, c_notReported, c_notReported, c_notReported,
                             c_notReported, c_notReported, c_notReported};
    if (!device.IsVf()) {
        QvKeyedValues<unsigned> parsed;
        const QvSmlReturn ret = FetchKeyedValues(device, die, SELVO_SMI_USAGESWITCH, parsed);
        if (ret != QV_SML_SUCCESS) return ret;
        for (const auto& [name, field] : c_toggleFields)
            if (const auto* values = parsed.FirstHolding(name)) read.*field = static_cast<int>(values->front());
    }
    // A PF with VFs has no AP usage switch.
    if (!device.IsPf()) {
        unsigned apUse = 0;
        const QvSmlReturn ret = FetchAndParse(device, die, SELVO_SMI_APUSEAGESWITCH, [&](std::string_view text) {
            return ParseLines(text, ProcessValueByColon, &apUse);
        });
        if (ret != QV_SML_SUCCESS) return ret;
        // The AP switch's value comes from after the colon of its own record.
        read.xcoreApUse = static_cast<int>(apUse);
    }
    *toggle = read;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilizationInternal::GetUsageToggle(IQvDevice& device, QvSmlUsageToggle* toggle) {
    return GetDieUsageToggle(device, 0, toggle);
}

QvSmlReturn QvUtilizationInternal::SetDieUsageToggle(IQvDevice& device, unsigned die, QvSmlUsageToggleType type,
                                                     bool on) {
    // The type indexes the seven driver names, and anything past them is rejected before it is
    // used as an index.
    if (static_cast<unsigned>(type) >= std::size(s_usageToggleMap)) return QV_SML_INVALID_INPUT;
    const selvo_smi_opcode opcode =
        type == QV_SML_USAGE_TOGGLE_XCORE_AP_USE ? SELVO_SMI_APUSEAGESWITCH : SELVO_SMI_USAGESWITCH;
    // The written text is the name, a blank and the state, for example "hbm_band 1".
    return device.SetDriverData(die, opcode, std::string(s_usageToggleMap[type]) + (on ? " 1" : " 0"));
}

QvSmlReturn QvUtilizationInternal::SetUsageToggle(IQvDevice& device, QvSmlUsageToggleType type, bool on) {
    // The same switch and state are applied to each die through EveryDie.
    return EveryDie(device, [&](unsigned die) { return SetDieUsageToggle(device, die, type, on); });
}

QvSmlReturn QvUtilizationInternal::GetDieXpuUseMax(IQvDevice& device, unsigned die, QvSmlXpuUseMaxForAll* max) {
    QvKeyedValues<int> parsed;
    const QvSmlReturn ret = FetchKeyedValues(device, die, SELVO_SMI_XPUUSEDEBUGMAX, parsed);
    if (ret != QV_SML_SUCCESS) return ret;
    *max = QvSmlXpuUseMaxForAll{};
    for (const auto& [name, field] : c_xpuMaxFields)
        if (const auto* values = parsed.FirstHolding(name))
            (max->*field).count = CopyValues(*values, (max->*field).values, std::size((max->*field).values));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilizationInternal::GetXpuUseMax(IQvDevice& device, QvSmlXpuUseMaxForAll* max) {
    return GetDieXpuUseMax(device, 0, max);
}

// Unlike FirstHolding, every key adds an entry, to the first IP in c_xpuFields order whose name it
// contains. If that IP already holds QV_SML_MAX_XPU_USE_ENTRIES entries, the key is tried against
// the later IPs.
QvSmlReturn QvUtilizationInternal::GetDieXpuUse(IQvDevice& device, unsigned die, QvSmlXpuUseForAll* use) {
    QvKeyedValues<int> parsed;
    const QvSmlReturn ret = FetchKeyedValues(device, die, SELVO_SMI_XPUUSEDEBUG, parsed);
    if (ret != QV_SML_SUCCESS) return ret;
    *use = QvSmlXpuUseForAll{};
    for (const auto& key : parsed.keys) {
        for (const auto& [name, field] : c_xpuFields) {
            QvSmlXpuUse& ip = use->*field;
            if (key.find(name) == std::string::npos || ip.count >= QV_SML_MAX_XPU_USE_ENTRIES) continue;
            // The number of values copied is not kept. The entry's unused slots stay zero from the
            // reset.
            CopyValues(parsed.values.at(key), ip.entries[ip.count], std::size(ip.entries[ip.count]));
            ++ip.count;
            break;
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvUtilizationInternal::GetXpuUse(IQvDevice& device, QvSmlXpuUseForAll* use) {
    return GetDieXpuUse(device, 0, use);
}

QvSmlReturn QvUtilizationInternal::GetEthUsage(IQvDevice& device, QvSmlEthUsage* usage) {
    // Refused on both kinds of SR-IOV function; the XPU readers refuse only virtual functions.
    if (device.IsVf() || device.IsPf()) return QV_SML_NOT_SUPPORTED;
    const QvAttributes smi = QvAttributes::OfDie(device, 0);
    if (!smi.Exists(c_sysfsEthUsage)) return QV_SML_NOT_SUPPORTED;
    QvSmlEthUsage read{};
    const QvSmlReturn ret =
        smi.Read(c_sysfsEthUsage, ProcessValueByColon, &read.values[0], &read.values[1]);
    if (ret == QV_SML_SUCCESS) *usage = read;
    return ret;
}

QvSmlReturn QvUtilizationInternal::GetEthXpuUse(IQvDevice& device, QvSmlEthXpuUse* use) {
    return ReadEthXpuUse(device, c_sysfsEthXpuUse, use);
}

QvSmlReturn QvUtilizationInternal::GetEthXpuUseMax(IQvDevice& device, QvSmlEthXpuUse* max) {
    return ReadEthXpuUse(device, c_sysfsEthXpuUseMax, max);
}

}  // namespace qvsml
