// QvPowerInternal, first half: clock gating, PMBus rails, IP power states,
// board electric readings and the PCI power switch.

#include "sml/services/power_internal.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/every_die.h"
#include "sml/core/identity.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"

namespace qvsml {

namespace {

// Files of a die's interface directory written (and read) by name.
constexpr const char* c_sysfsCgcgPowerState = "cgcgcontrol";
// Name of the rail-voltage file that SetDiePmbusVoltage writes a rail name and a millivolt value
// to.
constexpr const char* c_sysfsPmbusVoltage = "showpmbusvol";
// Name of the board-power file; both GetBoardElectricInfo forms return 3 when die 0 lacks it.
constexpr const char* c_sysfsBoardPower = "showboardpowerinfo";

// Inclusive millivolt ranges of rails 0 to 4.
struct QvVoltageRange {
    // Lowest accepted millivolts; a value equal to it passes.
    unsigned min;
    // Highest accepted millivolts; a value equal to it passes.
    unsigned max;
};
// Indexed by the rail's numeric value in CheckPmbusVoltage, so the entries must stay in rail
// order.
constexpr std::array<QvVoltageRange, 5> c_pmbusVoltageRanges = {{
    {470, 1050},   // soc
    {470, 1050},   // core
    {1067, 1272},  // hbm
    {850, 950},    // pcie
    {1067, 1272},  // hbm2
}};

// Key names of a PMBus readout; the first a key contains decides the rail
// ("hbm " and "pcie " with their blank).
constexpr std::array<std::pair<std::string_view, int QvSmlPmbus::*>, 7> c_pmbusKeys = {{
    {"soc", &QvSmlPmbus::soc},
    {"core", &QvSmlPmbus::core},
    {"hbm ", &QvSmlPmbus::hbm},
    {"hbm1", &QvSmlPmbus::hbm},
    {"hbm2", &QvSmlPmbus::hbm2},
    {"pcie ", &QvSmlPmbus::pcie},
    {"pcie2", &QvSmlPmbus::pcie2},
}};

// IPs of the power-state record in order, with their instance counts on
// brand 1 and other devices (brands 2 and 4 are decided in PresetInstanceCounts).
constexpr std::array<std::pair<std::string_view, QvSmlIpPowerState QvSmlPowerState::*>, 7> c_powerStateIps = {{
    {"dla", &QvSmlPowerState::dla},
    {"xcore", &QvSmlPowerState::xcore},
    {"vpue", &QvSmlPowerState::vpue},
    {"vpud", &QvSmlPowerState::vpud},
    {"hbm", &QvSmlPowerState::hbm},
    {"g2d", &QvSmlPowerState::g2d},
    {"dma", &QvSmlPowerState::dma},
}};

// InitPowerStateIpSize: the instance counts of the chip before a read.
void PresetInstanceCounts(const IQvDevice& device, QvSmlPowerState* state) {
    // dla, xcore, hbm and g2d counts are the same on every brand; only the remaining three depend
    // on brand and chip.
    state->dla.count = 8;
    state->xcore.count = 1;
    state->hbm.count = 1;
    state->g2d.count = 4;
    // Any brand other than 2 or 4 takes the fixed vpue, vpud and dma counts and returns.
    if (!IsBrandTwoOrFour(device.GetDeviceBrand())) {
        state->vpue.count = 8;
        state->vpud.count = 4;
        state->dma.count = 5;
        return;
    }
    state->vpue.count = 1;
    // The first matching chip test wins. For example, a p160 gets 7 vpud instances, and a chip
    // that is neither r410u nor p160 gets 8.
    state->vpud.count = device.IsQvr410u() ? 4 : device.IsQvp160() ? 7 : 8;
    state->dma.count = device.IsQvr410u() ? 8 : (device.IsQvp190() || device.IsQvr410()) ? 2 : 5;
}

// The first key, in text order, that contains the name; null when none.
const QvKeyFirst<int>* FirstKeyContaining(const std::vector<QvKeyFirst<int>>& entries, std::string_view name) {
    // Matching is by substring, so the name "hbm" also matches a key such as "hbm1". The entry
    // that comes earliest in the text is taken.
    for (const auto& entry : entries)
        if (entry.key.find(name) != std::string_view::npos) return &entry;
    return nullptr;
}

// ProcessBoardPowerStr: up to three numbers after the line's first colon over
// the preset 4294967295.
void ReadBoardWay(std::string_view line, QvSmlBoardWayElectricInfo& way) {
    unsigned values[3];
    const unsigned count = 3;
    // The reader fills at most three values. Slots the line does not supply keep the preset
    // 0xFFFFFFFF.
    ProcessArrayValue(line, values, &count, 0xFFFFFFFFu);
    // The three values are copied into the way in text order.
    way = {values[0], values[1], values[2]};
}

}  // namespace

QvPowerInternal::QvPowerInternal() {
    // Base MGCG table, used as is for brand 1. Each later table copies the one before it and adds
    // names to it.
    m_mgcgBrandOne = {{QV_SML_MGCG_IP_ALL, "all"},   {QV_SML_MGCG_IP_ATH, "ath"},   {QV_SML_MGCG_IP_ATUL1, "atul1"},
                      {QV_SML_MGCG_IP_IDH, "idh"},   {QV_SML_MGCG_IP_VPUD, "vpud"}, {QV_SML_MGCG_IP_VPUE, "vpue"}};
    m_mgcgDefault = m_mgcgBrandOne;
    // std::map::insert keeps an existing key, so only new IPs are added here.
    m_mgcgDefault.insert({{QV_SML_MGCG_IP_XCORE, "xcore"}, {QV_SML_MGCG_IP_XCORE_FGCG, "xcore_fgcg"}});
    // The p190 and r410 table is the default table plus pcie_selvolk and eth.
    m_mgcgP190R410 = m_mgcgDefault;
    m_mgcgP190R410.insert({{QV_SML_MGCG_IP_PCIE_SELVOLK, "pcie_selvolk"}, {QV_SML_MGCG_IP_ETH, "eth"}});
    // The r410u table is the default table plus pcie_selvolk and the dnoc, mc and SRAM entries.
    m_mgcgR410u = m_mgcgDefault;
    m_mgcgR410u.insert({{QV_SML_MGCG_IP_PCIE_SELVOLK, "pcie_selvolk"},
                        {QV_SML_MGCG_IP_DNOC, "dnoc"},
                        {QV_SML_MGCG_IP_SRAM_DNOC, "sram_dnoc"},
                        {QV_SML_MGCG_IP_SRAM_MC, "sram_mc"},
                        {QV_SML_MGCG_IP_SRAM_PCIE_SELVOLK, "sram_pcie_selvolk"},
                        {QV_SML_MGCG_IP_SRAM_CSC_FUSE, "sram_csc_fuse"},
                        {QV_SML_MGCG_IP_SRAM_CSC_SMP, "sram_csc_smp"},
                        {QV_SML_MGCG_IP_SRAM_CSC_RHUB, "sram_csc_rhub"},
                        {QV_SML_MGCG_IP_MC, "mc"},
                        {QV_SML_MGCG_IP_SRAM_CCX, "sram_ccx"},
                        {QV_SML_MGCG_IP_SRAM_ATUL1, "sram_atul1"}});
    // The r410 series uses hbm1 and hbm2 rail names and has no pcie entry. As a result,
    // SetDiePmbusVoltage returns 3 for the pcie rail on these chips.
    m_pmbusR410Series = {{QV_SML_PMBUS_UNIT_SOC, "soc"},
                         {QV_SML_PMBUS_UNIT_CORE, "core"},
                         {QV_SML_PMBUS_UNIT_HBM, "hbm1"},
                         {QV_SML_PMBUS_UNIT_HBM2, "hbm2"}};
    m_pmbusDefault = {{QV_SML_PMBUS_UNIT_SOC, "soc"},
                      {QV_SML_PMBUS_UNIT_CORE, "core"},
                      {QV_SML_PMBUS_UNIT_HBM, "hbm"},
                      {QV_SML_PMBUS_UNIT_PCIE, "pcie"}};
}

const std::map<QvSmlMgcgIp, std::string>& QvPowerInternal::MgcgTable(const IQvDevice& device) const {
    // The brand test runs first, so a brand-1 device always gets the brand-one table, whatever its
    // chip tests say.
    if (device.GetDeviceBrand() == QV_SML_BRAND_QVP) return m_mgcgBrandOne;
    if (device.IsQvp190() || device.IsQvr410()) return m_mgcgP190R410;
    if (device.IsQvr410u()) return m_mgcgR410u;
    return m_mgcgDefault;
}

const std::map<QvSmlPmbusUnit, std::string>& QvPowerInternal::PmbusRailTable(const IQvDevice& device) const {
    // Chosen only by the r410-series test; every other chip gets the soc, core, hbm and pcie
    // names.
    return device.IsQvr410Series() ? m_pmbusR410Series : m_pmbusDefault;
}

// ---- Clock gating -------------------------------------------------------------

QvSmlReturn QvPowerInternal::GetDieCgcgPowerState(IQvDevice& device, unsigned die, QvSmlCgcgState* state) {
    // The lambda parses the fetched text as four colon-separated values, in line order, into
    // state->values[0..3].
    return FetchAndParse(device, die, SELVO_SMI_CGCGCONTROL, [&](std::string_view text) {
        int* v = state->values;
        return ParseLines<int>(text, ProcessValueByColon, &v[0], &v[1], &v[2], &v[3]);
    });
}

QvSmlReturn QvPowerInternal::GetCgcgPowerState(IQvDevice& device, QvSmlCgcgState* state) {
    // Reads only die 0.
    return GetDieCgcgPowerState(device, 0, state);
}

QvSmlReturn QvPowerInternal::SetDieCgcgPowerState(IQvDevice& device, unsigned die, QvSmlCgcgIp ip, int first,
                                                  int second) {
    // Device support is checked before the IP and values are checked. An unsupported device
    // therefore returns 3 even for bad input.
    if (device.IsVf() || !IsBrandTwoOrFour(device.GetDeviceBrand())) return QV_SML_NOT_SUPPORTED;
    const auto name = s_cgcgIpTypeMap.find(ip);
    // The unsigned cast rejects negative values as well. For example, -1 becomes 4294967295, which
    // is above 1.
    if (name == s_cgcgIpTypeMap.end() || static_cast<unsigned>(first) > 1 || static_cast<unsigned>(second) > 1)
        return QV_SML_INVALID_INPUT;
    // The file receives the IP name followed by both values.
    return QvAttributes::OfDie(device, die).Write(c_sysfsCgcgPowerState, name->second, first, second);
}

QvSmlReturn QvPowerInternal::SetCgcgPowerState(IQvDevice& device, QvSmlCgcgIp ip, int first, int second) {
    return EveryDie(device, [&](unsigned die) { return SetDieCgcgPowerState(device, die, ip, first, second); });
}

QvSmlReturn QvPowerInternal::SetDieMgcgPowerState(IQvDevice& device, unsigned die, QvSmlMgcgIp ip, int state) {
    const auto& table = MgcgTable(device);
    const auto name = table.find(ip);
    // An IP missing from this chip's table counts as unsupported, not as invalid input.
    if (name == table.end()) return QV_SML_NOT_SUPPORTED;
    // Only 0 or 1 is accepted; the unsigned cast rejects negative values too.
    if (static_cast<unsigned>(state) > 1) return QV_SML_INVALID_INPUT;
    // Sends the text "name state", for example "vpud 1".
    return device.SetDriverData(die, SELVO_SMI_MGCGCONTROL, name->second + " " + std::to_string(state));
}

QvSmlReturn QvPowerInternal::SetMgcgPowerState(IQvDevice& device, QvSmlMgcgIp ip, int state) {
    return EveryDie(device, [&](unsigned die) { return SetDieMgcgPowerState(device, die, ip, state); });
}

// ---- PMBus voltages -------------------------------------------------------------

QvSmlReturn QvPowerInternal::CheckPmbusVoltage(QvSmlPmbusUnit rail, unsigned millivolts) {
    const unsigned index = static_cast<unsigned>(rail);
    // A rail outside the table accepts only 0 millivolts; any other value gets 9.
    if (index >= c_pmbusVoltageRanges.size()) return millivolts == 0 ? QV_SML_SUCCESS : QV_SML_INVALID_INPUT;
    const QvVoltageRange& range = c_pmbusVoltageRanges[index];
    // Example: the hbm rail (index 2) accepts 1100 but rejects 1050, which is below 1067.
    return millivolts >= range.min && millivolts <= range.max ? QV_SML_SUCCESS : QV_SML_INVALID_INPUT;
}

QvSmlReturn QvPowerInternal::SetDiePmbusVoltage(IQvDevice& device, unsigned die, QvSmlPmbusUnit rail,
                                                unsigned millivolts) {
    // The range is checked before the VF test. A VF given an out-of-range value therefore gets 9
    // rather than 3.
    const QvSmlReturn range = CheckPmbusVoltage(rail, millivolts);
    if (range != QV_SML_SUCCESS) return range;
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    const auto& rails = PmbusRailTable(device);
    const auto name = rails.find(rail);
    if (name == rails.end()) return QV_SML_NOT_SUPPORTED;
    return QvAttributes::OfDie(device, die).Write(c_sysfsPmbusVoltage, name->second, millivolts);
}

QvSmlReturn QvPowerInternal::SetPmbusVoltage(IQvDevice& device, QvSmlPmbusUnit rail, unsigned millivolts) {
    if (device.GetDieCount() <= 1) {
        // On one die, the pcie rail is refused unless the device is brand 2 or 4. The rail-name
        // table may still refuse it later.
        if (rail == QV_SML_PMBUS_UNIT_PCIE && !IsBrandTwoOrFour(device.GetDeviceBrand())) return QV_SML_NOT_SUPPORTED;
        return SetDiePmbusVoltage(device, 0, rail, millivolts);
    }
    // On several dies only core, soc and hbm can be set; hbm2, pcie and any other rail return 3.
    switch (rail) {
        case QV_SML_PMBUS_UNIT_CORE:
            return EveryDie(device, [&](unsigned die) { return SetDiePmbusVoltage(device, die, rail, millivolts); });
        case QV_SML_PMBUS_UNIT_SOC:
            return SetDiePmbusVoltage(device, 0, rail, millivolts);
        case QV_SML_PMBUS_UNIT_HBM:
            return SetDiePmbusVoltage(device, 1, rail, millivolts);
        default:
            return QV_SML_NOT_SUPPORTED;
    }
}

// ---- PMBus readings -------------------------------------------------------------

QvSmlReturn QvPowerInternal::GetPmbusInfo(IQvDevice& device, unsigned die, selvo_smi_opcode opcode,
                                          QvSmlPmbus* rails) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, opcode, [&](std::string_view text) {
        *rails = {-1, -1, -1, -1, -1, -1};
        std::vector<QvKeyFirst<int>> entries;
        const QvSmlReturn ret = ParseKeyFirstValues(text, entries);
        if (ret != QV_SML_SUCCESS) return ret;
        // A text that parses but holds no keys counts as unsupported.
        if (entries.empty()) return QV_SML_NOT_SUPPORTED;
        FillByKeyRows(entries, c_pmbusKeys, *rails);
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvPowerInternal::GetDiePmbusElectricInfo(IQvDevice& device, unsigned die, QvSmlPmbusElectricInfo* info) {
    // The three readouts run in order, and the first failure stops the chain. The records read
    // before the failure stay filled.
    QvSmlReturn ret = GetPmbusInfo(device, die, SELVO_SMI_SHOWPMBUSVOL, &info->voltage);
    if (ret == QV_SML_SUCCESS) ret = GetPmbusInfo(device, die, SELVO_SMI_SHOWPMBUSCUR, &info->current);
    if (ret == QV_SML_SUCCESS) ret = GetPmbusInfo(device, die, SELVO_SMI_SHOWPMBUSPOWER, &info->power);
    if (ret != QV_SML_SUCCESS) return ret;
    long long total = 0;  // six driver numbers may not fit an int on the way
    const QvSmlPmbus& p = info->power;
    // Rails left at -1 are skipped. For example, soc 10, core 20 and the rest -1 give a total of
    // 30.
    for (int value : {p.soc, p.core, p.hbm, p.hbm2, p.pcie, p.pcie2})
        if (value != -1) total += value;
    info->totalPower = static_cast<int>(total);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvPowerInternal::GetPmbusElectricInfo(IQvDevice& device, QvSmlPmbusElectricInfo* info) {
    return GetDiePmbusElectricInfo(device, 0, info);
}

// ---- IP power states --------------------------------------------------------------

QvSmlReturn QvPowerInternal::GetDiePowerState(IQvDevice& device, unsigned die, QvSmlPowerState* state) {
    return FetchAndParse(device, die, SELVO_SMI_IPPOWERSTATE, [&](std::string_view text) {
        // Counts are preset only after the fetch succeeds, because the loop below bounds each bit
        // expansion by them.
        PresetInstanceCounts(device, state);
        std::vector<QvKeyFirst<int>> entries;
        const QvSmlReturn ret = ParseKeyFirstValues(text, entries);
        if (ret != QV_SML_SUCCESS) return ret;
        for (const auto& [name, member] : c_powerStateIps) {
            QvSmlIpPowerState& ip = state->*member;
            const QvKeyFirst<int>* key = FirstKeyContaining(entries, name);
            if (!key) {
                // An IP with no matching key gets count 0, so callers see no instances for it.
                ip.count = 0;
                continue;
            }
            // ParseBitState: instance k is bit k, least significant first.
            const unsigned bits = static_cast<unsigned>(FirstOfLastLine(entries, key->key));
            // Example: bits 0b1011 with count 4 give states 1, 1, 0, 1.
            for (int k = 0; k < ip.count; ++k) ip.states[k] = (bits >> k) & 1u;
        }
        // This applies only to brand 1 harvest parts, and it runs after the bits are expanded. The
        // last slot is therefore overwritten.
        if (device.GetDeviceBrand() == QV_SML_BRAND_QVP && device.IsQvpHarvest()) {
            // The harvested instance of dla and of vpue.
            if (state->dla.count >= 1) state->dla.states[state->dla.count - 1] = -1;
            if (state->vpue.count >= 1) state->vpue.states[state->vpue.count - 1] = -1;
        }
        return QV_SML_SUCCESS;
    });
}

QvSmlReturn QvPowerInternal::GetPowerState(IQvDevice& device, QvSmlPowerState* state) {
    return GetDiePowerState(device, 0, state);
}

// ---- Board electric readings ---------------------------------------------------

QvSmlReturn QvPowerInternal::GetBoardElectricInfo(IQvDevice& device, QvSmlBoardElectricInfo* info) {
    // This form serves brand 1 only; the _C overload serves brands 2 and 4.
    if (device.GetDeviceBrand() != QV_SML_BRAND_QVP) return QV_SML_NOT_SUPPORTED;
    const QvAttributes die0 = QvAttributes::OfDie(device, 0);
    if (!die0.Exists(c_sysfsBoardPower)) return QV_SML_NOT_SUPPORTED;
    unsigned* v = info->values;
    // The p110e reads three values into slots 0, 2 and 4 and leaves slots 1, 3 and 5 as the caller
    // had them.
    if (device.IsQvp110e()) return die0.Read(c_sysfsBoardPower, ExtractValueStrByColon, v[0], v[2], v[4]);
    return die0.Read(c_sysfsBoardPower, ExtractValueStrByColon, v[0], v[1], v[2], v[3], v[4], v[5]);
}

QvSmlReturn QvPowerInternal::GetBoardElectricInfo(IQvDevice& device, QvSmlBoardElectricInfo_C* info) {
    if (!IsBrandTwoOrFour(device.GetDeviceBrand())) return QV_SML_NOT_SUPPORTED;
    const QvAttributes die0 = QvAttributes::OfDie(device, 0);
    if (!die0.Exists(c_sysfsBoardPower)) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn ret = die0.Read(c_sysfsBoardPower, text);
    if (ret != QV_SML_SUCCESS) return ret;
    // The r350 reports one input way; the other chips report three, each on its own line.
    const unsigned lines = device.IsQvr350() ? 1 : 3;
    QvLines source(text);
    for (unsigned i = 0; i < lines; ++i) {
        const std::string_view* line = source.Next();
        // A text with fewer lines than expected returns a sysfs error. Ways parsed before that
        // point keep their new values.
        if (!line) return QV_SML_SYSFS_ERROR;
        ReadBoardWay(*line, info->ways[i]);
    }
    return QV_SML_SUCCESS;
}

// ---- PCI power switch -----------------------------------------------------------

QvSmlReturn QvPowerInternal::SetPciPowerState(IQvDevice& device, QvSmlPciPowerSwitchState state) {
    // Only a device that is neither a PF nor a VF may switch PCI power; the write goes through die
    // 0.
    if (device.IsPf() || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return QvAttributes::OfDie(device, 0).Write(c_sysfsPciPowerState, static_cast<int>(state));
}

}  // namespace qvsml
