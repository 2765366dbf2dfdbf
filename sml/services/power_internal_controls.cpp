// QvPowerInternal, second half: PD, DRM and RAVS readings, DPM features,
// DPM-by-usage toggles, voltage margins, persistent mode and the board power
// range.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/every_die.h"
#include "sml/core/identity.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/services/dpm.h"
#include "sml/services/power_internal.h"

namespace qvsml {

namespace {

// Files of a die's interface directory read by name.
constexpr const char* c_sysfsDrm = "readdrm";
// GetDieRavs uses this file both ways: it first writes an IP name and option, then reads back two
// values for that selection.
constexpr const char* c_sysfsRavs = "showvc";

// The first word of a voltage-margin command: the setting it changes.
constexpr unsigned c_marginStatusCommand = 1;
// In the text sent by SetDieVoltageMarginValue this is the second word, after the IP index: index
// 2 and value 40 give "2 2 40".
constexpr unsigned c_marginValueCommand = 2;
// SetDieVoltageMarginValue refuses anything above this with QV_SML_INVALID_INPUT; 150 itself is
// accepted.
constexpr unsigned c_marginValueMax = 150;

// Key names of the voltage-margin readout; the first a key contains decides the field.
constexpr std::array<std::pair<std::string_view, int QvSmlVoltageMarginInfo::*>, 8> c_marginKeys = {{
    {"xcore margin on_off", &QvSmlVoltageMarginInfo::xcoreOn},
    {"xcore margin_value", &QvSmlVoltageMarginInfo::xcoreMargin},
    {"hbm margin on_off", &QvSmlVoltageMarginInfo::hbmOn},
    {"hbm margin_value", &QvSmlVoltageMarginInfo::hbmMargin},
    {"soc margin on_off", &QvSmlVoltageMarginInfo::socOn},
    {"soc margin_value", &QvSmlVoltageMarginInfo::socMargin},
    {"didt margin on_off", &QvSmlVoltageMarginInfo::didtOn},
    {"didt margin_value", &QvSmlVoltageMarginInfo::didtMargin},
}};

// The DPM-by-usage toggles in record order.
constexpr std::array<std::pair<std::string_view, int QvSmlDpmByUsageToggle::*>, 7> c_usageToggleKeys = {{
    {"xcore", &QvSmlDpmByUsageToggle::xcore},
    {"mc", &QvSmlDpmByUsageToggle::mc},
    {"soc", &QvSmlDpmByUsageToggle::soc},
    {"dnoc", &QvSmlDpmByUsageToggle::dnoc},
    {"vpue", &QvSmlDpmByUsageToggle::vpue},
    {"vpud", &QvSmlDpmByUsageToggle::vpud},
    {"ccx", &QvSmlDpmByUsageToggle::ccx},
}};

// Numbers separated by single blanks: one driver command.
template <typename... Ts>
std::string Command(unsigned first, Ts... rest) {
    // A fold expression appends a blank and each further number in order: Command(3, 2, 40) gives
    // "3 2 40", and Command(5) gives just "5" with no trailing blank.
    std::string text = std::to_string(first);
    ((text += ' ', text += std::to_string(rest)), ...);
    return text;
}

// The PD id and option ranges of the chip; the id is compared signed, the option unsigned.
bool PdRequestInRange(const IQvDevice& device, int id, unsigned option) {
    // Brands two and four have per-chip ranges; every other brand takes ids 1 to 23 with options 0
    // to 7.
    if (IsBrandTwoOrFour(device.GetDeviceBrand())) {
        if (device.IsQvp190() || device.IsQvr410()) return id >= 0 && id <= 2 && option <= 1;
        if (device.IsQvr410u()) {
            // On this chip the allowed ids depend on the option: options 0 and 1 allow ids 0 to
            // 31, while options 2 and 3 allow only id 0. Option 2 with id 5 gives maxId 0 and is
            // refused; option 4 also gives maxId 0 but fails the option test.
            const int maxId = static_cast<int>(option) < 2 ? 31 : 0;
            return id >= 0 && id <= maxId && option <= 3;
        }
        // Any other chip of these two brands allows ids 1 to 23 and options 0 to 4.
        return id >= 1 && id <= 23 && option <= 4;
    }
    return id >= 1 && id <= 23 && option <= 7;
}

// Picks the table of feature names allowed under each written type. The QVP brand is tested first
// and has its own table, QVP190 and QVR410 share one, and every other device uses the R310 table;
// SetDieDpmFeature refuses any name missing from the chosen table.
const QvDpmFeatureNames& DpmFeatureTable(const IQvDevice& device) {
    if (device.GetDeviceBrand() == QV_SML_BRAND_QVP) return s_dpmFeatureMap;
    if (device.IsQvp190() || device.IsQvr410()) return s_dpmFeatureMap_R410;
    return s_dpmFeatureMap_R310;
}

}  // namespace

// ---- PD, DRM, RAVS ----------------------------------------------------------------

QvSmlReturn QvPowerInternal::GetDiePd(IQvDevice& device, unsigned die, QvSmlPdOpt* option, unsigned* value) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The range is checked before anything reaches the driver, so a bad id or option leaves the
    // die untouched.
    if (!PdRequestInRange(device, option->id, option->option)) return QV_SML_INVALID_INPUT;
    // The request is the id and the option as decimal numbers, so id 3 with option 1 gives "3 1".
    // It must be written first because the following read of the same node returns the value for
    // this request.
    const std::string request = std::to_string(option->id) + " " + std::to_string(static_cast<int>(option->option));
    QvSmlReturn ret = device.SetDriverData(die, SELVO_SMI_READPD, request);
    if (ret != QV_SML_SUCCESS) return ret;
    std::string answer;
    ret = device.FetchDriverData(die, SELVO_SMI_READPD, answer);
    if (ret != QV_SML_SUCCESS) return ret;
    // qvsml::stoi reports unreadable text by throwing a QvSmlReturn, which becomes the result;
    // *value is not assigned in that case.
    try {
        *value = static_cast<unsigned>(qvsml::stoi(answer));
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPowerInternal::GetPd(IQvDevice& device, QvSmlPdOpt* option, unsigned* value) {
    return GetDiePd(device, 0, option, value);
}

QvSmlReturn QvPowerInternal::GetDieDrm(IQvDevice& device, unsigned die, QvSmlDrm* drm) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    const QvAttributes dir = QvAttributes::OfDie(device, die);
    // On the QVP brand the file yields only values[0]. Brands two and four read values[1] and
    // values[2] from the same file, and every other brand gets QV_SML_NOT_SUPPORTED without any
    // read.
    if (device.GetDeviceBrand() == QV_SML_BRAND_QVP) return dir.Read(c_sysfsDrm, ExtractValueStrByColon, drm->values[0]);
    if (IsBrandTwoOrFour(device.GetDeviceBrand()))
        return dir.Read(c_sysfsDrm, ExtractValueStrByColon, drm->values[1], drm->values[2]);
    return QV_SML_NOT_SUPPORTED;
}

QvSmlReturn QvPowerInternal::GetDrm(IQvDevice& device, QvSmlDrm* drm) { return GetDieDrm(device, 0, drm); }

QvSmlReturn QvPowerInternal::GetDieRavs(IQvDevice& device, unsigned die, QvSmlRavsOpt* option, QvSmlRavs* ravs) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // An IP outside the table would send the driver a request without a name.
    const auto name = s_ravsIpTypeMap.find(option->ip);
    if (name == s_ravsIpTypeMap.end()) return QV_SML_INVALID_INPUT;
    const QvAttributes dir = QvAttributes::OfDie(device, die);
    // The write selects the IP and option, and the read that follows returns the two values for
    // that selection. A failed write returns at once, so no stale values are read.
    const QvSmlReturn ret = dir.Write(c_sysfsRavs, name->second, option->option);
    if (ret != QV_SML_SUCCESS) return ret;
    return dir.Read(c_sysfsRavs, ExtractValueStrByColon, ravs->values[0], ravs->values[1]);
}

QvSmlReturn QvPowerInternal::GetRavs(IQvDevice& device, QvSmlRavsOpt* option, QvSmlRavs* ravs) {
    return GetDieRavs(device, 0, option, ravs);
}

// ---- DPM features -------------------------------------------------------------------

QvSmlReturn QvPowerInternal::GetDieDpmFeature(IQvDevice& device, unsigned die, QvSmlDpmFeature* feature) {
    return FetchAndParse(device, die, SELVO_SMI_DPMFEATURE, [&](std::string_view text) {
        QvLines lines(text);
        try {
            // Each element of feature->states takes the next line in order and stores the bits of
            // the text after its colon, up to QV_SML_DPM_FEATURE_BITS of them. Lines beyond the
            // last state are ignored, and errors thrown as QvSmlReturn while parsing become the
            // result.
            for (auto& states : feature->states) {
                const std::string_view* line = lines.Next();
                // Fewer lines than states gives QV_SML_SYSFS_ERROR; the states filled before the
                // missing line keep their new bits.
                if (!line) return QV_SML_SYSFS_ERROR;
                GetBitState(std::string(AfterColon(*line)), states, QV_SML_DPM_FEATURE_BITS);
            }
        } catch (QvSmlReturn error) {
            return error;
        }
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvPowerInternal::GetDpmFeature(IQvDevice& device, QvSmlDpmFeature* feature) {
    return GetDieDpmFeature(device, 0, feature);
}

QvSmlReturn QvPowerInternal::SetDieDpmFeature(IQvDevice& device, unsigned die, QvSmlDpmFeatureType type,
                                              QvSmlDpmIp ip, QvSmlDpmFeatureState state) {
    const unsigned kind = static_cast<unsigned>(type);
    // Types above HBMOTP and any state other than 0 or 1 are refused before any lookup.
    if (kind > QV_SML_DPM_FEATURE_HBMOTP || static_cast<unsigned>(state) > 1) return QV_SML_INVALID_INPUT;
    std::string name;
    unsigned written = kind;
    // Types from RAVS upward each name a single feature, found by type in s_otherFeatureMap, and
    // the ip argument is ignored for them. Lower types are sent as given and name the IP from
    // s_dpmIpMap instead.
    if (kind >= QV_SML_DPM_FEATURE_RAVS) {
        name = s_otherFeatureMap.at(kind);
        written = QV_SML_DPM_FEATURE_RAVS;  // every single feature is set as type 3
    } else {
        const auto found = s_dpmIpMap.find(ip);
        if (found == s_dpmIpMap.end()) return QV_SML_INVALID_INPUT;
        name = found->second;
    }
    // The name must be listed under the written type in this device's table, so a feature or IP
    // the chip lacks is refused here.
    const auto allowed = DpmFeatureTable(device).find(written);
    if (allowed == DpmFeatureTable(device).end() || !allowed->second.count(name)) return QV_SML_INVALID_INPUT;
    // The command is the written type, the name and the state, separated by blanks.
    return device.SetDriverData(die, SELVO_SMI_DPMFEATURE,
                                std::to_string(written) + " " + name + " " + std::to_string(static_cast<int>(state)));
}

QvSmlReturn QvPowerInternal::SetDpmFeature(IQvDevice& device, QvSmlDpmFeatureType type, QvSmlDpmIp ip,
                                           QvSmlDpmFeatureState state) {
    // The same setting goes to each die through EveryDie, one SetDieDpmFeature call per die.
    return EveryDie(device, [&](unsigned die) { return SetDieDpmFeature(device, die, type, ip, state); });
}

// ---- DPM-by-usage toggles --------------------------------------------------------------

QvSmlReturn QvPowerInternal::GetDieDpmByUsageToggle(IQvDevice& device, unsigned die, QvSmlDpmByUsageToggle* toggle) {
    return FetchAndParse(device, die, SELVO_SMI_DPMUSAGE, [&](std::string_view text) {
        std::vector<QvKeyFirst<int>> entries;
        const QvSmlReturn ret = ParseKeyFirstValues(text, entries);
        if (ret != QV_SML_SUCCESS) return ret;
        for (const auto& [name, field] : c_usageToggleKeys) {
            // Each toggle starts at -1 and keeps that value when no parsed key contains its name,
            // so -1 marks a toggle the driver did not list.
            toggle->*field = -1;
            FindByKeyPart(entries, name, toggle->*field);
        }
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvPowerInternal::GetDpmByUsageToggle(IQvDevice& device, QvSmlDpmByUsageToggle* toggle) {
    return GetDieDpmByUsageToggle(device, 0, toggle);
}

QvSmlReturn QvPowerInternal::SetDieDpmByUsageToggle(IQvDevice& device, unsigned die, QvSmlDpmIp ip, unsigned state) {
    const auto name = s_dpmByUsageIpMap.find(ip);
    // IPs missing from s_dpmByUsageIpMap and states above 1 are refused; the command is the IP's
    // name, a blank, then 0 or 1.
    if (name == s_dpmByUsageIpMap.end() || state > 1) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(die, SELVO_SMI_DPMUSAGE, name->second + " " + std::to_string(state));
}

QvSmlReturn QvPowerInternal::SetDpmByUsageToggle(IQvDevice& device, QvSmlDpmIp ip, unsigned state) {
    // One SetDieDpmByUsageToggle call per die through EveryDie.
    return EveryDie(device, [&](unsigned die) { return SetDieDpmByUsageToggle(device, die, ip, state); });
}

// ---- Voltage margins ---------------------------------------------------------------------

QvSmlReturn QvPowerInternal::GetDieVoltageMarginInfo(IQvDevice& device, unsigned die, QvSmlVoltageMarginInfo* info) {
    return FetchAndParse(device, die, SELVO_SMI_EEPROM_MARGIN_CTRL, [&](std::string_view text) {
        *info = {-1, -1, -1, -1, -1, -1, -1, -1};
        std::vector<QvKeyFirst<int>> entries;
        const QvSmlReturn ret = ParseKeyFirstValues(text, entries);
        if (ret != QV_SML_SUCCESS) return ret;
        // A readout with no key-value entries at all counts as no margin support, rather than
        // success with every field at -1.
        if (entries.empty()) return QV_SML_NOT_SUPPORTED;
        FillByKeyRows(entries, c_marginKeys, *info);
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvPowerInternal::GetVoltageMarginInfo(IQvDevice& device, QvSmlVoltageMarginInfo* info) {
    return GetDieVoltageMarginInfo(device, 0, info);
}

QvSmlReturn QvPowerInternal::SetDieVoltageMarginStatus(IQvDevice& device, unsigned die, QvSmlDpmIp ip,
                                                       unsigned flag) {
    const auto index = s_voltageMarginIpMap.find(ip);
    if (index == s_voltageMarginIpMap.end()) return QV_SML_INVALID_INPUT;
    // The words are the IP index, the status command, then 0 or 1; any non-zero flag is sent as 1,
    // so index 2 with flag 7 gives "2 1 1".
    return device.SetDriverData(die, SELVO_SMI_EEPROM_MARGIN_CTRL,
                                Command(index->second, c_marginStatusCommand, flag != 0 ? 1u : 0u));
}

QvSmlReturn QvPowerInternal::SetVoltageMarginStatus(IQvDevice& device, QvSmlDpmIp ip, unsigned flag) {
    return EveryDie(device, [&](unsigned die) { return SetDieVoltageMarginStatus(device, die, ip, flag); });
}

QvSmlReturn QvPowerInternal::SetDieVoltageMarginValue(IQvDevice& device, unsigned die, QvSmlDpmIp ip,
                                                      unsigned value) {
    const auto index = s_voltageMarginIpMap.find(ip);
    // The IP must be in s_voltageMarginIpMap and the value at most c_marginValueMax; index 2 with
    // value 40 is sent as "2 2 40".
    if (index == s_voltageMarginIpMap.end() || value > c_marginValueMax) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(die, SELVO_SMI_EEPROM_MARGIN_CTRL,
                                Command(index->second, c_marginValueCommand, value));
}

QvSmlReturn QvPowerInternal::SetVoltageMarginValue(IQvDevice& device, QvSmlDpmIp ip, unsigned value) {
    return EveryDie(device, [&](unsigned die) { return SetDieVoltageMarginValue(device, die, ip, value); });
}

// ---- Persistent mode and board power range ------------------------------------------------

QvSmlReturn QvPowerInternal::GetDiePersistentMode(IQvDevice& device, unsigned die, unsigned* mode) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_POW_PERSIST_CTRL, [&](std::string_view text) {
        // Reads the number after the colon of the text into *mode.
        return ParseLines<unsigned>(text, ProcessValueByColon, mode);
    });
}

QvSmlReturn QvPowerInternal::GetPersistentMode(IQvDevice& device, unsigned* mode) {
    // With no dies the loop never runs and the result is 0.
    unsigned result = 0;
    // The first die that fails returns its code at once, and *mode is then left as it was.
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        unsigned dieMode = 0;
        const QvSmlReturn ret = GetDiePersistentMode(device, die, &dieMode);
        if (ret != QV_SML_SUCCESS) return ret;
        // Die 0's mode is taken as read; each later die makes the result 1 only when both the
        // result so far and its own mode are non-zero, and 0 otherwise. Modes 2 then 3 give 1,
        // modes 2 then 0 give 0, and a single die with mode 2 gives 2.
        result = die == 0 ? dieMode : (result != 0 && dieMode != 0 ? 1 : 0);
    }
    *mode = result;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPowerInternal::SetDiePersistentMode(IQvDevice& device, unsigned die, unsigned mode) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The mode is sent as a decimal number without any range check here.
    return device.SetDriverData(die, SELVO_SMI_POW_PERSIST_CTRL, std::to_string(mode));
}

QvSmlReturn QvPowerInternal::SetPersistentMode(IQvDevice& device, unsigned mode) {
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        // Stops at the first die that fails; the dies before it keep the new mode.
        const QvSmlReturn ret = SetDiePersistentMode(device, die, mode);
        if (ret != QV_SML_SUCCESS) return ret;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPowerInternal::SetBoardPowerRange(IQvDevice& device, QvSmlBoardPowerLimitType type, unsigned value) {
    const unsigned kind = static_cast<unsigned>(type);
    // Types above TYPE3 are refused, and the value is not checked. The command "type value" goes
    // to die 0 only.
    if (kind > QV_SML_BOARD_POWER_LIMIT_TYPE3) return QV_SML_INVALID_INPUT;
    return device.SetDriverData(0, SELVO_SMI_CONFIG_TBP_DBG, Command(kind, value));
}

}  // namespace qvsml
