#pragma once
// The kernel driver's per-die interface files, addressed by number. Services
// name a file that has a number by its selvo_smi_opcode; the channel
// (IQvDriverDataHandler) turns the number into a file of the die's interface
// directory ("smi/" for die 0, "smi1/" for die 1). The few files of that
// directory without a number are read by name through QvAttributes::OfDie.

#include <map>
#include <string>
#include <string_view>

namespace qvsml {

// The driver's interface numbers 0..172. Only the numbers that have an interface
// file are named; any other number maps to the empty file name.
enum selvo_smi_opcode {
    SELVO_SMI_APUSEAGESWITCH = 0,
    SELVO_SMI_CAPABILITY = 3,
    SELVO_SMI_CGCGCONTROL = 4,
    SELVO_SMI_COUNTERCTL = 6,
    SELVO_SMI_CTFCTRL = 7,
    SELVO_SMI_DEVICEINFO = 8,
    SELVO_SMI_DIDTCTL = 9,
    SELVO_SMI_DPMCOUNT = 10,
    SELVO_SMI_DPMCTL = 11,
    SELVO_SMI_DPMFEATURE = 12,
    SELVO_SMI_DPMUSAGE = 14,
    SELVO_SMI_DUMPPPTABLE = 16,
    SELVO_SMI_EEPROM_MARGIN_CTRL = 18,
    SELVO_SMI_FAN_CTRL = 20,
    SELVO_SMI_FORCEWARMRESET = 22,
    SELVO_SMI_GET_ECC_SCRUB = 24,
    SELVO_SMI_HBMECCCTRL = 27,
    SELVO_SMI_IPPOWERSTATE = 29,
    SELVO_SMI_LOGLEVEL = 31,
    SELVO_SMI_LP2COUNTER = 33,
    SELVO_SMI_MCCTL = 34,
    SELVO_SMI_SELVOLINK_CTRL = 35,
    SELVO_SMI_SELVOLKI_TRAFFIC_STAT = 36,
    SELVO_SMI_SELVOLKT_TRAFFIC_STAT = 37,
    SELVO_SMI_MGCGCONTROL = 38,
    SELVO_SMI_PCI_AER_CE = 39,
    SELVO_SMI_PCI_AER_UE = 40,
    SELVO_SMI_PCICURRENTLINKSPEED = 41,
    SELVO_SMI_PCICURRENTLINKWIDTH = 42,
    SELVO_SMI_PCI_DBE = 43,
    SELVO_SMI_PCI_MMIO_INV = 46,
    SELVO_SMI_PCIPOWERSTATE = 47,
    SELVO_SMI_PCI_SYNFLD = 48,
    SELVO_SMI_PMDECSRC = 49,
    SELVO_SMI_POWERTEST = 51,
    SELVO_SMI_POW_PERSIST_CTRL = 52,
    SELVO_SMI_QSFPSTATUS = 56,
    SELVO_SMI_RAS_SHOW_MEM_ECC_INFO = 60,
    SELVO_SMI_RASSHOWCOUNT = 61,
    SELVO_SMI_RASSHOWSTATUS = 63,
    SELVO_SMI_READPD = 66,
    SELVO_SMI_SET_ECC_SCRUB = 73,
    SELVO_SMI_SETPERFLEVEL = 78,
    SELVO_SMI_SHOWBOARDPOWERINFO = 85,
    SELVO_SMI_SHOWBOARDTYPE = 86,
    SELVO_SMI_SHOWCCXUSE = 89,
    SELVO_SMI_SHOWCLKRANGE = 90,
    SELVO_SMI_SHOWCLOCKS = 92,
    SELVO_SMI_SHOWDMABANDWIDTH = 94,
    SELVO_SMI_SHOWDRIVERVERSION = 96,
    SELVO_SMI_SHOWE2PROMINFO = 97,
    SELVO_SMI_SHOWFUSEINFO = 98,
    SELVO_SMI_SHOWFWINFO = 99,
    SELVO_SMI_SHOWHBMTRAINSTATUS = 102,
    SELVO_SMI_SHOWISAVERSION = 104,
    SELVO_SMI_SHOWMCAC = 106,
    SELVO_SMI_SHOWMCBANDWIDTH = 107,
    SELVO_SMI_SHOWMEMINFO = 108,
    SELVO_SMI_SHOWMEMUSE = 109,
    SELVO_SMI_SHOWSELVOLKAER = 110,
    SELVO_SMI_SHOWSELVOLKIBANDWIDTH = 111,
    SELVO_SMI_SHOWSELVOLKSPEED = 112,
    SELVO_SMI_SHOWSELVOLKSTATUS = 113,
    SELVO_SMI_SHOWSELVOLKTBANDWIDTH = 114,
    SELVO_SMI_SHOWSELVOLKWIDTH = 115,
    SELVO_SMI_SHOWPERFLEVEL = 116,
    SELVO_SMI_SHOWPHUBIBANDWIDTH = 117,
    SELVO_SMI_SHOWPMBUSCUR = 118,
    SELVO_SMI_SHOWPMBUSPOWER = 119,
    SELVO_SMI_SHOWPMBUSVOL = 120,
    SELVO_SMI_SHOWPPTABLEVERSION = 122,
    SELVO_SMI_SHOWSPREADSPECTRUM = 124,
    SELVO_SMI_SHOWTEMP = 126,
    SELVO_SMI_SHOWUPSTREAMBANDWIDTH = 130,
    SELVO_SMI_SHOWUSE = 131,
    SELVO_SMI_SHOWVBIOS = 132,
    SELVO_SMI_SHOWVMREAD = 136,
    SELVO_SMI_SHOWVMTYPE = 137,
    SELVO_SMI_SHOWVOLTAGERANGE = 139,
    SELVO_SMI_SHOWVPUDBANDWIDTH = 140,
    SELVO_SMI_SHOWVPUEBANDWIDTH = 141,
    SELVO_SMI_SHOWVPUSTATUS = 142,
    SELVO_SMI_SHOWXCUSE = 144,
    SELVO_SMI_USAGESWITCH = 152,
    SELVO_SMI_XPUUSEDEBUG = 156,
    SELVO_SMI_XPUUSEDEBUGMAX = 157,
    SELVO_SMI_SHOWETHEYEPATTERN = 160,
    SELVO_SMI_DPM_TABLE_CTRL = 164,
    SELVO_SMI_ETH_SDK_API_PROXY = 167,
    SELVO_SMI_CONFIG_TBP = 168,
    SELVO_SMI_CONFIG_TBP_DBG = 169,
    SELVO_SMI_ETH_LINK_TRAIN = 170,
    SELVO_SMI_ETH_CONFIG_LINK_PARAM = 171,
    SELVO_SMI_UPDATE_FLASH_LOCK = 172,
    SELVO_SMI_OPCODE_COUNT = 173,  // one past the last driver number
};

class QvDriverInterfaceManager {
public:
    // The interface file name of the opcode, "" when the opcode has none.
    static std::string GetDriverInterface(selvo_smi_opcode opcode);
    // The same without a copy or a search: every reading asks it.
    static std::string_view InterfaceName(selvo_smi_opcode opcode);

    // Opcode to file name, built before main and never changed.
    static const std::map<selvo_smi_opcode, std::string> m_driverInterfaceMap;
};

}  // namespace qvsml
