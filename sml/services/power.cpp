/*
 * Reads and sets a device's power data through the driver's per-die texts: PMBus rail readings,
 * board input readings, the board power limit, the power mode, the PCI power state and
 * per-instance IP power states. Whole-device reads either use die 0 or walk the dies in order, and
 * writes to every die go through EveryDie. Two static tables map driver words to enums, and
 * CoreNumberMap picks a per-model instance-count table that sizes the IP state arrays. An R410 die
 * may take its board readings from another device of the same board through the system manager.
 */
#include "sml/services/power.h"

#include <limits>
#include <string_view>

#include "sml/core/attributes.h"
#include "sml/core/device.h"
#include "sml/core/every_die.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/system_manager.h"
#include "sml/services/dpm.h"

namespace qvsml {

// FindKeyRow matches driver keys against these names, and several keys map to one rail, such as
// "hbm " and "hbm1" both giving HBM.
const std::map<std::string, QvSmlPmbusUnit> QvPower::c_pmbusUnitMap = {
    {"soc", QV_SML_PMBUS_UNIT_SOC},   {"core", QV_SML_PMBUS_UNIT_CORE},   {"hbm ", QV_SML_PMBUS_UNIT_HBM},
    {"hbm1", QV_SML_PMBUS_UNIT_HBM},  {"hbm2", QV_SML_PMBUS_UNIT_HBM2},   {"pcie ", QV_SML_PMBUS_UNIT_PCIE},
    {"pcie2", QV_SML_PMBUS_UNIT_PCIE2},
};

const std::map<std::string, QvSmlPciPowerState> QvPower::c_pciPowerStateMap = {
    {"D0", QV_SML_PCI_POWER_STATE_D0},
    {"D3hot", QV_SML_PCI_POWER_STATE_D3HOT},
    {"D3cold", QV_SML_PCI_POWER_STATE_D3COLD},
};

namespace {

const std::map<QvSmlDpmIp, unsigned>& CoreNumberMap(const IQvDevice& device) {
    // Brand is checked before model, so a QVP device always gets the N table whatever its model;
    // the R310 table is the fallback.
    if (device.GetDeviceBrand() == QV_SML_BRAND_QVP) return s_coreNumberMap_N;
    if (device.IsQvr410u()) return s_coreNumberMap_R410U;
    if (device.IsQvp190() || device.IsQvr410()) return s_coreNumberMap_R410;
    if (device.IsQvp160()) return s_coreNumberMap_P160;
    return s_coreNumberMap_R310;
}

// The first line's unsigned number after its colon (no line or no number: 4).
QvSmlReturn ReadFirstUnsigned(const std::string& text, unsigned* value) {
    return ParseLines(text, ProcessValueByColon, value);
}

// The board power numbers of die 0 ("showboardpowerinfo").
QvSmlReturn ReadBoardPowerNumbers(const IQvDevice& device, std::vector<unsigned>& values) {
    return FetchAndParse(device, 0, SELVO_SMI_SHOWBOARDPOWERINFO,
                         [&](std::string_view text) { return ParseValueAfterColon(text, values); });
}

// Up to four numbers from the start of "config_tbp"; `read` says how many.
QvSmlReturn ReadConfigTbp(const IQvDevice& device, QvSmlBoardPowerLimitInfo* info, unsigned& read) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(0, SELVO_SMI_CONFIG_TBP, text);
    if (ret != QV_SML_SUCCESS) return ret;
    if (text.empty()) return QV_SML_SYSFS_ERROR;
    std::string_view rest = text;
    read = 0;
    // Reading stops after four numbers or at the first token that does not scan, so "300 250 x"
    // gives read = 2. An empty text is an error, but a text with no leading number succeeds with
    // read = 0.
    for (unsigned value = 0; read < 4 && ScanInteger(rest, value) == QvScan::Ok; ++read) info->values[read] = value;
    return QV_SML_SUCCESS;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

QvSmlReturn QvPower::ReadPmbusValue(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, QvSmlPmbusUnit rail,
                                    unsigned& value) {
    // Entries are checked in text order, and the first key that maps to the wanted rail decides,
    // with its value taken by FirstOfLastLine for that key. A text in which no key maps to the
    // rail gives QV_SML_NOT_SUPPORTED.
    return FetchAndParse(device, die, opcode, [&](std::string_view text) {
        std::vector<QvKeyFirst<unsigned>> entries;
        const QvSmlReturn ret = ParseKeyFirstValues(text, entries);
        if (ret != QV_SML_SUCCESS) return ret;
        for (const auto& entry : entries) {
            const auto* row = FindKeyRow(entry.key, c_pmbusUnitMap);
            if (!row || row->second != rail) continue;  // no rail, or another rail
            value = FirstOfLastLine(entries, entry.key);
            return QV_SML_SUCCESS;
        }
        return QV_SML_NOT_SUPPORTED;
    });
}

QvSmlReturn QvPower::GetDiePmbusInfo(IQvDevice& device, unsigned die, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // Voltage, current and power are three separate driver reads; the first failure returns and
    // leaves the later fields unchanged.
    QvSmlReturn ret = ReadPmbusValue(device, die, SELVO_SMI_SHOWPMBUSVOL, rail, info->voltage);
    if (ret != QV_SML_SUCCESS) return ret;
    ret = ReadPmbusValue(device, die, SELVO_SMI_SHOWPMBUSCUR, rail, info->current);
    if (ret != QV_SML_SUCCESS) return ret;
    return ReadPmbusValue(device, die, SELVO_SMI_SHOWPMBUSPOWER, rail, info->power);
}

QvSmlReturn QvPower::GetPmbusInfo(IQvDevice& device, QvSmlPmbusUnit rail, QvSmlPmbusInfo* info) {
    // Dies are tried in order until one has the rail: any code other than QV_SML_NOT_SUPPORTED,
    // whether success or failure, ends the search.
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        QvSmlReturn ret = GetDiePmbusInfo(device, die, rail, info);
        if (ret != QV_SML_NOT_SUPPORTED) return ret;
    }
    return QV_SML_NOT_SUPPORTED;
}

QvSmlReturn QvPower::GetMasterDieBoardElectricInfo(IQvDevice& device, std::vector<unsigned>& values) {
    auto* registry = QvSystemManager::GetInstance();
    QvSmlDeviceBoardInfo board{};
    // Only a device the registry cannot place on a board fails here; otherwise the call succeeds
    // even when no other device had readings, and values is left as it was.
    if (registry->GetDeviceBoardInfo(device.GetDeviceId(), &board) != QV_SML_SUCCESS) return QV_SML_NOT_SUPPORTED;
    // Caps the count at the deviceIds array size.
    const unsigned count = std::min<unsigned>(board.deviceCount, QV_SML_MAX_BOARD_DEVICES);
    for (unsigned i = 0; i < count; ++i) {
        // Skips itself and any device whose read fails or gives no numbers; the first other device
        // with numbers supplies them.
        if (board.deviceIds[i] == device.GetDeviceId()) continue;
        auto other = registry->GetDeviceById(board.deviceIds[i]);
        if (!other) continue;
        std::vector<unsigned> numbers;
        if (ReadBoardPowerNumbers(*other, numbers) != QV_SML_SUCCESS || numbers.empty()) continue;
        values = std::move(numbers);
        break;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPower::GetBoardElectricInfo(IQvDevice& device, unsigned* count, QvSmlBoardWayElectricInfo* ways) {
    std::vector<unsigned> values;
    QvSmlReturn ret = ReadBoardPowerNumbers(device, values);
    if (ret != QV_SML_SUCCESS) return ret;
    // An R410 die without its own board sensors reads them through another
    // device of its board.
    if (values.empty() && device.IsQvr410()) GetMasterDieBoardElectricInfo(device, values);
    // Empty values, from this device or from its board, mean there are no readings; the code
    // returned by the board lookup is not used.
    if (values.empty()) return QV_SML_NOT_SUPPORTED;

    // Three numbers belong to each input and a remainder is dropped, so 7 numbers give 2 inputs.
    const unsigned n = static_cast<unsigned>(values.size() / 3);
    const unsigned room = *count;
    *count = n;
    if (room < n) return QV_SML_INPUT_TOO_SMALL;
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    const bool triples = brand == QV_SML_BRAND_QVR || brand == QV_SML_BRAND_QVW;
    // With n = 2, triples read v0 v1 v2 and v3 v4 v5 as voltage, current and power per input,
    // while columns read the voltages from v0 v1, the currents from v2 v3 and the powers from v4
    // v5.
    for (unsigned i = 0; i < n; ++i) {
        // Brands 2 and 4 list one triple per input; the others list columns.
        ways[i].voltage = triples ? values[3 * i] : values[i];
        ways[i].current = triples ? values[3 * i + 1] : values[n + i];
        ways[i].power = triples ? values[3 * i + 2] : values[2 * n + i];
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPower::GetBoardPowerLimitInfo(IQvDevice& device, QvSmlBoardPowerLimitInfo* info) {
    unsigned read = 0;
    // Succeeds even when fewer than four numbers were read; the unread values stay as the caller
    // left them.
    return ReadConfigTbp(device, info, read);
}

QvSmlReturn QvPower::GetBoardPowerLimit_v2(IQvDevice& device, unsigned* limit) {
    QvSmlBoardPowerLimitInfo info{};
    unsigned read = 0;
    QvSmlReturn ret = ReadConfigTbp(device, &info, read);
    if (ret != QV_SML_SUCCESS) return ret;
    if (read == 0) return QV_SML_SYSFS_ERROR;  // a text that does not start with a number has no limit
    *limit = info.values[0];
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPower::GetBoardPowerLimit(IQvDevice& device, unsigned* limit) {
    if (device.IsQvr410Series()) {
        // The R410 series configures the limit in watts.
        unsigned watts = 0;
        QvSmlReturn ret = GetBoardPowerLimit_v2(device, &watts);
        if (ret != QV_SML_SUCCESS) return ret;
        // A number of watts whose milliwatts do not fit is no limit we can report.
        const unsigned long long milliwatts = watts * 1000ull;
        if (milliwatts > std::numeric_limits<unsigned>::max()) return QV_SML_SYSFS_ERROR;
        *limit = static_cast<unsigned>(milliwatts);
        return QV_SML_SUCCESS;
    }
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    // Devices outside the R410 series report milliwatts directly, as the first number after a
    // colon in the capability text.
    QvSmlReturn ret = device.FetchDriverData(0, SELVO_SMI_CAPABILITY, text);
    if (ret != QV_SML_SUCCESS) return ret;
    unsigned milliwatts = 0;
    ret = ReadFirstUnsigned(text, &milliwatts);
    if (ret == QV_SML_SUCCESS) *limit = milliwatts;
    return ret;
}

QvSmlReturn QvPower::SetBoardPowerLimit(IQvDevice& device, unsigned limit) {
    // The limit is written as decimal text with no unit conversion and no check of the device
    // model.
    return device.SetDriverData(0, SELVO_SMI_CONFIG_TBP, std::to_string(limit));
}

QvSmlReturn QvPower::GetDiePowerMode(IQvDevice& device, unsigned die, unsigned* mode) {
    IQvDevice* source = &device;
    // pf keeps the PF object alive for as long as source points at it.
    std::shared_ptr<QvDevice> pf;
    if (device.IsVf()) {
        // A VF reads the mode of its PF.
        pf = device.GetPfAncestor();
        if (!pf) return QV_SML_NOT_SUPPORTED;
        source = pf.get();
    }
    std::string text;
    QvSmlReturn ret = source->FetchDriverData(die, SELVO_SMI_POWERTEST, text);
    if (ret != QV_SML_SUCCESS) return ret;
    unsigned value = 0;
    ret = ReadFirstUnsigned(text, &value);
    if (ret == QV_SML_SUCCESS) *mode = value;
    return ret;
}

QvSmlReturn QvPower::SetDiePowerMode(IQvDevice& device, unsigned die, unsigned mode) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return device.SetDriverData(die, SELVO_SMI_POWERTEST, std::to_string(mode));
}

QvSmlReturn QvPower::GetPowerMode(IQvDevice& device, unsigned* mode) {
    // The device mode is 1 only when every die reports a non-zero mode, and any die at 0 makes it
    // 0. A failure returns before *mode is written.
    unsigned result = 1;
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        unsigned dieMode = 0;
        QvSmlReturn ret = GetDiePowerMode(device, die, &dieMode);
        if (ret != QV_SML_SUCCESS) return ret;
        if (dieMode == 0) result = 0;
    }
    *mode = result;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPower::SetPowerMode(IQvDevice& device, unsigned mode) {
    return EveryDie(device, [&](unsigned die) { return SetDiePowerMode(device, die, mode); });
}

QvSmlReturn QvPower::GetPciPowerState(IQvDevice& device, QvSmlPciPowerState* state) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(0, SELVO_SMI_PCIPOWERSTATE, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    const std::string_view* line = lines.Next();
    if (!line) return QV_SML_SYSFS_ERROR;
    // The trimmed text after the colon of the first line must equal a key exactly, case included:
    // "D3hot" maps, but "d3hot" gives QV_SML_UNEXPECTED_FAILURE.
    const auto found = c_pciPowerStateMap.find(Trim(std::string(AfterColon(*line))));
    if (found == c_pciPowerStateMap.end()) return QV_SML_UNEXPECTED_FAILURE;
    *state = found->second;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPower::GetArraySize(IQvDevice& device, QvSmlDpmIp ip, unsigned* count) {
    const auto& table = CoreNumberMap(device);
    const auto found = table.find(ip);
    // An IP missing from the model's table is invalid input; otherwise *count becomes the instance
    // count even when the caller's room is too small.
    if (found == table.end()) return QV_SML_INVALID_INPUT;
    const unsigned room = *count;
    *count = found->second;
    return room < found->second ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
}

QvSmlReturn QvPower::GetDiePowerState(IQvDevice& device, unsigned die, QvSmlDpmIp ip, int* states,
                                      unsigned* count) {
    std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_IPPOWERSTATE, text);
    if (ret != QV_SML_SUCCESS) return ret;
    // The size check runs after the fetch and before anything is written, so
    // QV_SML_INPUT_TOO_SMALL leaves states untouched but sets *count.
    ret = GetArraySize(device, ip, count);
    if (ret != QV_SML_SUCCESS) return ret;
    const auto name = s_dpmIpMap.find(ip);
    if (name == s_dpmIpMap.end()) return QV_SML_INVALID_INPUT;

    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        // The first line that contains the IP's name anywhere decides, and later lines are not
        // read.
        if (line->find(name->second) == std::string_view::npos) continue;
        try {
            // With a value of 5 and a count of 3, the states are 1, 0, 1.
            const int bits = qvsml::stoi(std::string(AfterColon(*line)));
            // Bit k is the state of instance k.
            for (unsigned k = 0; k < *count; ++k) states[k] = (bits >> k) & 1;
        } catch (QvSmlReturn error) {
            return error;
        }
        // On harvested QVP parts, the last DLA or VPUE instance is reported as -1 whatever its bit
        // says.
        if (device.IsQvpHarvest() && (ip == QV_SML_DPM_IP_DLA || ip == QV_SML_DPM_IP_VPUE))
            states[*count - 1] = -1;  // the harvested instance
        return QV_SML_SUCCESS;
    }
    // No line names the IP, so the text is treated as a sysfs error.
    return QV_SML_SYSFS_ERROR;
}

QvSmlReturn QvPower::GetPowerState(IQvDevice& device, QvSmlDpmIp ip, int* states, unsigned* count) {
    return GetDiePowerState(device, 0, ip, states, count);
}

}  // namespace qvsml
