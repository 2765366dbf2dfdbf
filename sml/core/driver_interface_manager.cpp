/*
 * Turns a driver interface number into the name of its interface file. A constant ordered map
 * holds each named opcode with its file name. On the first call to InterfaceName that map is
 * copied once into a 173-slot array of views indexed by number, so each later lookup is one bounds
 * check and one array read. GetDriverInterface wraps that view in a new string for callers that
 * keep the name.
 */
#include "sml/core/driver_interface_manager.h"

#include <array>
#include <cstddef>

namespace qvsml {

// Only opcodes that have an interface file appear here; the numbers between them (1, 2, 5 and so
// on) have no entry and so read as the empty name. The strings last as long as the program, which
// lets the lookup table hold views into them.
const std::map<selvo_smi_opcode, std::string> QvDriverInterfaceManager::m_driverInterfaceMap = {
    {SELVO_SMI_APUSEAGESWITCH, "apuseageswitch"},
    {SELVO_SMI_CAPABILITY, "capability"},
    {SELVO_SMI_CGCGCONTROL, "cgcgcontrol"},
    {SELVO_SMI_COUNTERCTL, "counterctl"},
    {SELVO_SMI_CTFCTRL, "ctfctrl"},
    {SELVO_SMI_DEVICEINFO, "deviceinfo"},
    {SELVO_SMI_DIDTCTL, "didtctl"},
    {SELVO_SMI_DPMCOUNT, "dpmcount"},
    {SELVO_SMI_DPMCTL, "dpmctl"},
    {SELVO_SMI_DPMFEATURE, "dpmfeature"},
    {SELVO_SMI_DPMUSAGE, "dpmusage"},
    {SELVO_SMI_DUMPPPTABLE, "dumppptable"},
    {SELVO_SMI_EEPROM_MARGIN_CTRL, "eeprom_margin_ctrl"},
    {SELVO_SMI_FAN_CTRL, "fan_ctrl"},
    {SELVO_SMI_FORCEWARMRESET, "forcewarmreset"},
    {SELVO_SMI_GET_ECC_SCRUB, "get_ecc_scrub"},
    {SELVO_SMI_HBMECCCTRL, "hbmeccctrl"},
    {SELVO_SMI_IPPOWERSTATE, "ippowerstate"},
    {SELVO_SMI_LOGLEVEL, "loglevel"},
    {SELVO_SMI_LP2COUNTER, "lp2counter"},
    {SELVO_SMI_MCCTL, "mcctl"},
    {SELVO_SMI_SELVOLINK_CTRL, "selvolink_ctrl"},
    {SELVO_SMI_SELVOLKI_TRAFFIC_STAT, "selvolki_traffic_stat"},
    {SELVO_SMI_SELVOLKT_TRAFFIC_STAT, "selvolkt_traffic_stat"},
    {SELVO_SMI_MGCGCONTROL, "mgcgcontrol"},
    {SELVO_SMI_PCI_AER_CE, "pci_aer_ce"},
    {SELVO_SMI_PCI_AER_UE, "pci_aer_ue"},
    {SELVO_SMI_PCICURRENTLINKSPEED, "pcicurrentlinkspeed"},
    {SELVO_SMI_PCICURRENTLINKWIDTH, "pcicurrentlinkwidth"},
    {SELVO_SMI_PCI_DBE, "pci_dbe"},
    {SELVO_SMI_PCI_MMIO_INV, "pci_mmio_inv"},
    {SELVO_SMI_PCIPOWERSTATE, "pcipowerstate"},
    {SELVO_SMI_PCI_SYNFLD, "pci_synfld"},
    {SELVO_SMI_PMDECSRC, "pmdecsrc"},
    {SELVO_SMI_POWERTEST, "powertest"},
    {SELVO_SMI_POW_PERSIST_CTRL, "pow_persist_ctrl"},
    {SELVO_SMI_QSFPSTATUS, "qsfpstatus"},
    {SELVO_SMI_RAS_SHOW_MEM_ECC_INFO, "ras_show_mem_ecc_info"},
    {SELVO_SMI_RASSHOWCOUNT, "rasshowcount"},
    {SELVO_SMI_RASSHOWSTATUS, "rasshowstatus"},
    {SELVO_SMI_READPD, "readpd"},
    {SELVO_SMI_SET_ECC_SCRUB, "set_ecc_scrub"},
    {SELVO_SMI_SETPERFLEVEL, "setperflevel"},
    {SELVO_SMI_SHOWBOARDPOWERINFO, "showboardpowerinfo"},
    {SELVO_SMI_SHOWBOARDTYPE, "showboardtype"},
    {SELVO_SMI_SHOWCCXUSE, "showccxuse"},
    {SELVO_SMI_SHOWCLKRANGE, "showclkrange"},
    {SELVO_SMI_SHOWCLOCKS, "showclocks"},
    {SELVO_SMI_SHOWDMABANDWIDTH, "showdmabandwidth"},
    {SELVO_SMI_SHOWDRIVERVERSION, "showdriverversion"},
    {SELVO_SMI_SHOWE2PROMINFO, "showe2prominfo"},
    {SELVO_SMI_SHOWFUSEINFO, "showfuseinfo"},
    {SELVO_SMI_SHOWFWINFO, "showfwinfo"},
    {SELVO_SMI_SHOWHBMTRAINSTATUS, "showhbmtrainstatus"},
    {SELVO_SMI_SHOWISAVERSION, "showisaversion"},
    {SELVO_SMI_SHOWMCAC, "showmcac"},
    {SELVO_SMI_SHOWMCBANDWIDTH, "showmcbandwidth"},
    {SELVO_SMI_SHOWMEMINFO, "showmeminfo"},
    {SELVO_SMI_SHOWMEMUSE, "showmemuse"},
    {SELVO_SMI_SHOWSELVOLKAER, "showselvolkaer"},
    {SELVO_SMI_SHOWSELVOLKIBANDWIDTH, "showselvolkibandwidth"},
    {SELVO_SMI_SHOWSELVOLKSPEED, "showselvolkspeed"},
    {SELVO_SMI_SHOWSELVOLKSTATUS, "showselvolkstatus"},
    {SELVO_SMI_SHOWSELVOLKTBANDWIDTH, "showselvolktbandwidth"},
    {SELVO_SMI_SHOWSELVOLKWIDTH, "showselvolkwidth"},
    {SELVO_SMI_SHOWPERFLEVEL, "showperflevel"},
    {SELVO_SMI_SHOWPHUBIBANDWIDTH, "showphubibandwidth"},
    {SELVO_SMI_SHOWPMBUSCUR, "showpmbuscur"},
    {SELVO_SMI_SHOWPMBUSPOWER, "showpmbuspower"},
    {SELVO_SMI_SHOWPMBUSVOL, "showpmbusvol"},
    {SELVO_SMI_SHOWPPTABLEVERSION, "showpptableversion"},
    {SELVO_SMI_SHOWSPREADSPECTRUM, "showspreadspectrum"},
    {SELVO_SMI_SHOWTEMP, "showtemp"},
    {SELVO_SMI_SHOWUPSTREAMBANDWIDTH, "showupstreambandwidth"},
    {SELVO_SMI_SHOWUSE, "showuse"},
    {SELVO_SMI_SHOWVBIOS, "showvbios"},
    {SELVO_SMI_SHOWVMREAD, "showvmread"},
    {SELVO_SMI_SHOWVMTYPE, "showvmtype"},
    {SELVO_SMI_SHOWVOLTAGERANGE, "showvoltagerange"},
    {SELVO_SMI_SHOWVPUDBANDWIDTH, "showvpudbandwidth"},
    {SELVO_SMI_SHOWVPUEBANDWIDTH, "showvpuebandwidth"},
    {SELVO_SMI_SHOWVPUSTATUS, "showvpustatus"},
    {SELVO_SMI_SHOWXCUSE, "showxcuse"},
    {SELVO_SMI_USAGESWITCH, "usageswitch"},
    {SELVO_SMI_XPUUSEDEBUG, "xpuusedebug"},
    {SELVO_SMI_XPUUSEDEBUGMAX, "xpuusedebugmax"},
    {SELVO_SMI_SHOWETHEYEPATTERN, "showetheyepattern"},
    {SELVO_SMI_DPM_TABLE_CTRL, "dpm_table_ctrl"},
    {SELVO_SMI_ETH_SDK_API_PROXY, "eth_sdk_api_proxy"},
    {SELVO_SMI_CONFIG_TBP, "config_tbp"},
    {SELVO_SMI_CONFIG_TBP_DBG, "config_tbp_dbg"},
    {SELVO_SMI_ETH_LINK_TRAIN, "eth_link_train"},
    {SELVO_SMI_ETH_CONFIG_LINK_PARAM, "eth_config_link_param"},
    {SELVO_SMI_UPDATE_FLASH_LOCK, "update_flash_lock"},
};

// Copies the view into an owned string; an unnamed or out-of-range opcode gives "" because its
// view is empty.
std::string QvDriverInterfaceManager::GetDriverInterface(selvo_smi_opcode opcode) {
    return std::string(InterfaceName(opcode));
}

std::string_view QvDriverInterfaceManager::InterfaceName(selvo_smi_opcode opcode) {
    // Indexed by number, filled once from the map.
    static const auto names = [] {
        // Value-initialized, so every slot without a map entry stays an empty view; the size is
        // one past the last opcode, 173.
        std::array<std::string_view, SELVO_SMI_OPCODE_COUNT> table{};
        // Each slot views the map's own string rather than a copy, and the map is const and never
        // changed, so the views stay valid. The lambda runs once, on the first call to
        // InterfaceName, and C++ guards that first initialization against concurrent callers.
        for (const auto& [number, name] : m_driverInterfaceMap) table[number] = name;
        return table;
    }();
    // Example: SELVO_SMI_SHOWTEMP is 126, so slot 126 gives "showtemp"; number 1 lands on an
    // unfilled slot and gives an empty view.
    const auto index = static_cast<std::size_t>(opcode);
    // An opcode of 173 or more, such as SELVO_SMI_OPCODE_COUNT itself, falls past the array and
    // gets an empty view instead of an out-of-range read.
    return index < names.size() ? names[index] : std::string_view();
}

}  // namespace qvsml
