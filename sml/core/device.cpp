/*
 * Represents one GPU function by its PCI directory: the constructor splits the PCI address into
 * fields, Initialize and the Set steps read identity and die layout, and the getters fill C
 * records from what is held. SetAttributeWithHandler reads board type and ISA through the driver
 * channel, so without a handler they stay 0 and -1. Every driver-channel method returns not
 * supported while no handler is set.
 */
#include "sml/core/device.h"

#include <fstream>
#include <sstream>

#include "qvsml/host_root.h"
#include "sml/core/caller_room.h"
#include "sml/core/constants.h"
#include "sml/core/identity.h"
#include "sml/core/device_ids.h"
#include "sml/core/host_listing.h"
#include "sml/core/key_value_text.h"
#include "sml/core/number_text.h"
#include "sml/core/stream_readers.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_copy.h"

namespace qvsml {

// Only while this is false may Initialize read the chip-name file for the device name.
bool g_qvVendorFlag = true;

namespace {

// A hexadecimal BDF field; 0 when it does not convert.
int HexField(const std::string& text) {
    // Example: "0a" gives 10; text that does not convert gives 0 instead of failing the
    // constructor.
    int value = 0;
    return stoi_nt(text, value, 16) ? value : 0;
}

// The text after the first occurrence of key, or false.
bool ValueAfter(const std::string& line, const std::string& key, std::string& value) {
    // Only the first match counts and the value is the rest of the line: key "val " in "reg 0x10
    // val 0x1f" yields "0x1f".
    const auto pos = line.find(key);
    if (pos == std::string::npos) return false;
    value = line.substr(pos + key.size());
    return true;
}

}  // namespace

QvDevice::QvDevice() = default;

QvDevice::QvDevice(int vendorId, int deviceId)
    : m_vendorId(static_cast<unsigned>(vendorId)), m_pciDeviceId(static_cast<unsigned>(deviceId)) {}

QvDevice::QvDevice(const std::string& directory, int vendorId, int deviceId)
    : m_vendorId(static_cast<unsigned>(vendorId)),
      m_pciDeviceId(static_cast<unsigned>(deviceId)),
      m_deviceDir(directory),
      m_smiPath(directory + "/smi/"),
      m_smi1Path(directory + "/smi1/") {
    // The PCI address is the last path component, or the whole text when there is no slash; the
    // layout node root is taken once here and used by GetNodePath.
    const auto slash = directory.rfind('/');
    m_bdf = slash == std::string::npos ? directory : directory.substr(slash + 1);
    m_nodeRoot = QvSystemManager::GetInstance()->GetLayoutNodePath();

    // Fields are parsed only when their separators appear in order. Example: "0000:01:02.3" gives
    // domain 0, bus 1, device 2, function 3; a text with no colon leaves domain, bus and device
    // untouched but still takes a function after a dot.
    const auto firstColon = m_bdf.find(':');
    const auto lastColon = m_bdf.rfind(':');
    const auto dot = m_bdf.find('.');
    if (firstColon != std::string::npos) {
        m_domain = HexField(m_bdf.substr(0, firstColon));
        if (lastColon > firstColon) m_bus = HexField(m_bdf.substr(firstColon + 1, lastColon - firstColon - 1));
        if (dot != std::string::npos && dot > lastColon)
            m_device = HexField(m_bdf.substr(lastColon + 1, dot - lastColon - 1));
    }
    if (dot != std::string::npos) m_function = HexField(m_bdf.substr(dot + 1));
}

const std::string& QvDevice::GetSmiPath(unsigned die) const { return die == 0 ? m_smiPath : m_smi1Path; }

unsigned QvDevice::GetDriverGpuId(unsigned die) const { return die == 0 ? m_gpuId : (m_gpuId | 0x1FFFF); }

unsigned QvDevice::GetBdfIdUint() const {
    return (static_cast<unsigned>(m_domain) << 16) | (static_cast<unsigned>(m_bus) << 8) |
           (static_cast<unsigned>(m_device) << 3) | static_cast<unsigned>(m_function);
}

std::string QvDevice::GetNodePath() const { return m_nodeRoot + std::to_string(m_nodeId); }

// ---- Configuration ----------------------------------------------------------

void QvDevice::Initialize() {
    // Subsystem ids: the first failure ends the step, later ids stay 0.
    try {
        std::ifstream device(HostPath(m_deviceDir + "/" + c_subsystemDeviceFile));
        GetValueD(device, m_subsystemDeviceId);
        std::ifstream vendor(HostPath(m_deviceDir + "/" + c_subsystemVendorFile));
        GetValueD(vendor, m_subsystemVendorId);
    } catch (QvSmlReturn) {
    }

    std::string line;
    // Name sources in order: the chip-name file, only while g_qvVendorFlag is false and its first
    // line is non-empty; then the card-name attribute of die 0's interface directory; then the
    // table lookup by PCI device id.
    if (!g_qvVendorFlag && CheckIfFileReadable("/opt/smi/etc/chipname") && ReadFirstLine("/opt/smi/etc/chipname", line) &&
        !line.empty()) {
        m_name = line;
    } else if (ReadFirstLine(m_smiPath + c_sysfsCardName, line) && !line.empty()) {
        m_name = line;
    } else {
        m_name = GetDeviceNameById(m_pciDeviceId);
    }
}

void QvDevice::SetAttributeWithHandler() {
    std::string text;
    // Reset before the fetch, so a failed fetch or unconvertible text leaves 0 rather than an
    // earlier value.
    m_boardType = 0;
    if (FetchDriverData(0, SELVO_SMI_SHOWBOARDTYPE, text) == QV_SML_SUCCESS) {
        int value = 0;
        if (stoi_nt(text, value, 0)) m_boardType = static_cast<unsigned>(value);
    }

    // Major -1 matches no ISA model test; major and minor are stored only after both parse, so a
    // half-read reply changes neither.
    m_isaMajor = -1;
    text.clear();
    if (FetchDriverData(0, SELVO_SMI_SHOWISAVERSION, text) == QV_SML_SUCCESS) {
        try {
            std::istringstream in(text);
            std::string majorText;
            std::string minorText;
            GetValue(in, majorText);
            const int major = qvsml::stoi(majorText, 0);
            GetValue(in, minorText);
            const int minor = qvsml::stoi(minorText, 0);
            m_isaMajor = major;
            m_isaMinor = minor;
        } catch (QvSmlReturn) {
        }
    }

    m_brand = GetDeviceBrandByIsa(m_isaMajor, m_isaMinor, m_pciDeviceId);
}

void QvDevice::SetDieCount() { m_dieCount = OpensAsDirectory(m_deviceDir + "/smi1") ? 2 : 1; }

QvSmlReturn QvDevice::SetDieId() {
    if (IsVf()) return QV_SML_NOT_SUPPORTED;
    std::ifstream in(HostPath(m_deviceDir + "/smi/" + c_sysfsSelvoLinkInfoTopology));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    std::string line;
    // The first line containing "die_id" decides: success even if its value does not extract or
    // convert, leaving m_dieId as it was; a file with no such line is a sysfs error.
    while (std::getline(in, line)) {
        if (line.find("die_id") == std::string::npos) continue;
        std::string tag;
        std::string value;
        if (ExtractTagValue(line, tag, value)) stoi_nt(value, m_dieId, 10);
        return QV_SML_SUCCESS;
    }
    return QV_SML_SYSFS_ERROR;
}

// The handler is given this device right after being stored so it can update its properties; null
// clears it, after which driver-channel calls return not supported.
void QvDevice::SetDriverDataHandler(std::shared_ptr<IQvDriverDataHandler> handler) {
    m_handler = std::move(handler);
    if (m_handler) m_handler->UpdateDeviceProperties(this);
}

// ---- Model predicates -------------------------------------------------------

namespace {
// Both bounds are inclusive: IsQvp160 passes 20 and 20 to match minor 20 alone.
bool MinorIn(int minor, unsigned low, unsigned high) {
    // Compared unsigned: a negative minor matches no range.
    const auto m = static_cast<unsigned>(minor);
    return m >= low && m <= high;
}
}  // namespace

bool QvDevice::IsQvpHarvest() const {
    return m_pciDeviceId == 0x0A03 || m_pciDeviceId == 0x0A07 || m_pciDeviceId == 0x0A19 || m_pciDeviceId == 0x0A1B;
}
bool QvDevice::IsQvp110e() const { return m_pciDeviceId == 0x0A07; }
bool QvDevice::IsQvr350() const { return m_boardType == 18 || m_boardType == 23; }
bool QvDevice::IsQvr380() const { return m_isaMajor == 10 && MinorIn(m_isaMinor, 88, 89); }
bool QvDevice::IsQvp190() const { return m_isaMajor == 15 && MinorIn(m_isaMinor, 20, 23); }
bool QvDevice::IsQvr410() const { return m_isaMajor == 15 && MinorIn(m_isaMinor, 0, 5); }
bool QvDevice::IsQvr410u() const { return m_isaMajor == 16; }
bool QvDevice::IsQvr410Series() const { return IsQvp190() || IsQvr410() || IsQvr410u(); }
bool QvDevice::IsQvp160() const { return m_isaMajor == 10 && MinorIn(m_isaMinor, 20, 20); }

// ---- Info fillers -----------------------------------------------------------

QvSmlReturn QvDevice::GetDeviceInfo(QvSmlDeviceInfo* info) const {
    if (!info) return QV_SML_INVALID_INPUT;
    if (m_bdf.empty()) return QV_SML_NO_DEVICES;
    info->deviceId = m_deviceId;
    info->gpuId = m_gpuId;
    info->nodeId = m_nodeId;
    info->brand = m_brand;
    info->virtualizationMode = m_virtualizationMode;
    CopyTruncated(info->bdfId, m_bdf);
    CopyTruncated(info->name, m_name);
    CopyTruncated(info->uuid, m_uuid);
    return QV_SML_SUCCESS;
}

void QvDevice::GetSysInfo(QvSmlSysInfo* info) const {
    if (!info) return;
    info->gpuId = m_gpuId;
    info->nodeId = m_nodeId;
    CopyTruncated(info->renderName, m_renderName);
    CopyTruncated(info->cardName, m_cardName);
}

QvSmlReturn QvDevice::GetPciInfo(QvSmlExPciInfo* info) const {
    if (!info) return QV_SML_INVALID_INPUT;
    info->domain = static_cast<unsigned>(m_domain);
    info->bus = static_cast<unsigned>(m_bus);
    info->device = static_cast<unsigned>(m_device);
    // The upper 16 bits hold a fixed value, the lower 16 the PCI device id; the subsystem word
    // puts vendor above device.
    info->pciDeviceId = (0x9999u << 16) | (m_pciDeviceId & 0xFFFF);
    info->pciSubsystemId = (m_subsystemVendorId << 16) | m_subsystemDeviceId;
    CopyTruncated(info->bdfId, m_bdf);
    // The last 12 characters: "0000:01:00.0" is exactly 12 and stays whole, while a longer address
    // loses its front.
    CopyTruncated(info->shortBdfId, m_bdf.size() <= 12 ? m_bdf : m_bdf.substr(m_bdf.size() - 12));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDevice::GetBoardType(unsigned* size, char* text) const {
    if (!size || !text) return QV_SML_INVALID_INPUT;
    const std::string hex = IntToHexString(static_cast<int>(m_boardType));
    if (ShortOfRoom(*size, hex.size() + 1)) return QV_SML_INPUT_TOO_SMALL;
    CopyTruncated(text, *size, hex);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDevice::GetDeviceRealPath(char* path, unsigned* length) const {
    if (!path || !length) return QV_SML_INVALID_INPUT;
    const std::string hostPath = RealHostPath(m_deviceDir);
    if (hostPath.empty()) return QV_SML_SYSFS_ERROR;
    const std::size_t needed = hostPath.size() + 1;
    // On success the used size, NUL included, is written back: a 40-character path in a 64-byte
    // buffer leaves 41.
    if (ShortOfRoom(*length, needed)) return QV_SML_INPUT_TOO_SMALL;
    CopyTruncated(path, *length, hostPath);
    *length = static_cast<unsigned>(needed);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDevice::GetVirtualDevices(QvSmlVirtualDeviceIds* ids) const {
    if (!ids) return QV_SML_INVALID_INPUT;
    GetAllVirtualizedDeviceIds(m_vfDevices, ids);
    return QV_SML_SUCCESS;
}

// ---- State and unavailable reasons ------------------------------------------

QvSmlReturn QvDevice::GetDeviceState(int* state) const {
    if (!state) return QV_SML_INVALID_INPUT;
    // A physical function is always active (1) without asking the driver; other functions are set
    // to 0 before the handler is asked.
    if (IsPf()) {
        *state = 1;
        return QV_SML_SUCCESS;
    }
    *state = 0;
    if (!m_handler) return QV_SML_NOT_SUPPORTED;
    return m_handler->FetchNodeDataActive(*state);
}

QvSmlReturn QvDevice::GetDieUnavailableReason(unsigned die, QvSmlDeviceUnavailableReasonInfo* reason) const {
    if (!reason) return QV_SML_INVALID_INPUT;
    // Physical functions report reason 0. Otherwise the reply's first line is the reason number in
    // decimal and its second line the text; an empty reply also means reason 0.
    if (IsPf()) {
        reason->reason = 0;
        return QV_SML_SUCCESS;
    }
    if (!m_handler) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = m_handler->FetchNodeDataInactiveReason(die, text);
    if (rc != QV_SML_SUCCESS) return rc;

    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) {
        reason->reason = 0;
        return QV_SML_SUCCESS;
    }
    // A non-numeric first line returns the code the conversion throws; a number without a second
    // line is a sysfs error, with the reason already written.
    try {
        reason->reason = static_cast<unsigned>(qvsml::stoi(line, 10));
    } catch (QvSmlReturn code) {
        return code;
    }
    if (!std::getline(in, line)) return QV_SML_SYSFS_ERROR;
    CopyTruncated(reason->text, line);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDevice::GetDeviceUnavailableReason(QvSmlDeviceUnavailableReasonInfo* reason) const {
    if (!reason) return QV_SML_INVALID_INPUT;
    // Dies are asked in order and the first non-zero reason wins: die 0 with 0 and die 1 with 101
    // leave 101 and die 1's text; a failing die ends the loop with its code.
    for (unsigned die = 0; die < m_dieCount; ++die) {
        const QvSmlReturn rc = GetDieUnavailableReason(die, reason);
        if (rc != QV_SML_SUCCESS) return rc;
        if (reason->reason != 0) break;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDevice::GetApAvailableInfo(QvSmlXcoreAp* ap, unsigned die) const {
    if (!ap) return QV_SML_INVALID_INPUT;
    // Only non-physical functions of brand QVR or QVW; die 1 reads properties1 of the layout node,
    // any other die reads properties.
    if (IsPf() || (m_brand != QV_SML_BRAND_QVR && m_brand != QV_SML_BRAND_QVW)) return QV_SML_NOT_SUPPORTED;
    std::ifstream in(HostPath(GetNodePath() + "/" + (die == 1 ? "properties1" : "properties")));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;

    // The record is filled from the file alone, not from what the caller left in it.
    *ap = QvSmlXcoreAp{};
    constexpr int maxMasks = QV_SML_MAX_XCORE_DPC;
    int masks = 0;
    std::string line;
    std::string value;
    // Masks are kept only while their count differs from dpcCount and stays below the array size;
    // since the record starts zeroed, masks before any dpc_count line are skipped. Example:
    // dpc_count 2 then three ap_mask lines keeps two. The ap_per_dpc line stores its value plus
    // one and ends the reading.
    while (std::getline(in, line)) {
        if (ValueAfter(line, "ap_mask ", value)) {
            if (masks == ap->dpcCount || masks >= maxMasks) continue;
            stoi_nt(value, ap->apMask[masks], 10);
            ++masks;
        } else if (ValueAfter(line, "dpc_count ", value)) {
            stoi_nt(value, ap->dpcCount, 10);
        } else if (ValueAfter(line, "ap_per_dpc ", value)) {
            stoi_nt(value, ap->apPerDpc, 10);
            // Wrap-around: the driver's number may be INT_MAX.
            ap->apPerDpc = static_cast<int>(static_cast<unsigned>(ap->apPerDpc) + 1u);
            break;
        }
    }
    // Without a positive dpc_count the result is a sysfs error, whatever else parsed.
    return ap->dpcCount <= 0 ? QV_SML_SYSFS_ERROR : QV_SML_SUCCESS;
}

// ---- Driver channel -----------------------------------------------------------

QvSmlReturn QvDevice::FetchDriverData(unsigned die, selvo_smi_opcode opcode, std::string& text) const {
    if (!m_handler) return QV_SML_NOT_SUPPORTED;
    return m_handler->FetchData(die, opcode, text);
}

QvSmlReturn QvDevice::SetDriverData(unsigned die, selvo_smi_opcode opcode, const std::string& text) const {
    if (!m_handler) return QV_SML_NOT_SUPPORTED;
    return m_handler->SetData(die, opcode, text);
}

QvSmlReturn QvDevice::SetRegisterData(unsigned die, uint64_t address, unsigned value) const {
    if (!m_handler) return QV_SML_NOT_SUPPORTED;
    return m_handler->WriteRegister(die, address, value);
}

QvSmlReturn QvDevice::GetRegisterData(unsigned die, uint64_t address, unsigned* value) const {
    if (!value) return QV_SML_INVALID_INPUT;
    if (!m_handler) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = m_handler->ReadRegister(die, address, text);
    if (rc != QV_SML_SUCCESS) return rc;
    // Only the first line holding "val " is used, its text read as hex; if that does not convert,
    // the whole reply is searched for the driver's "not support" mark to choose not supported over
    // a sysfs error. No such line is a sysfs error.
    std::istringstream in(text);
    std::string line;
    std::string hex;
    while (std::getline(in, line)) {
        if (!ValueAfter(line, "val ", hex)) continue;
        try {
            *value = static_cast<unsigned>(qvsml::stoul(hex, 16));
            return QV_SML_SUCCESS;
        } catch (QvSmlReturn) {
            return text.find(c_notSupportStr) != std::string::npos ? QV_SML_NOT_SUPPORTED : QV_SML_SYSFS_ERROR;
        }
    }
    return QV_SML_SYSFS_ERROR;
}

// ---- VF bookkeeping -----------------------------------------------------------

void QvDevice::AddVirtualizedDevice(unsigned deviceId, std::shared_ptr<QvDevice> device) {
    // operator[] replaces an earlier device stored under the same id.
    m_vfDevices[deviceId] = std::move(device);
}

// emplace keeps the first entry for a PCI address already listed; a later one is ignored.
void QvDevice::AddVfList(const std::string& bdf, const QvDeviceVfInfo& vf) { m_vfList.emplace(bdf, vf); }

// Device id to PCI address through the system manager, then to the stored VF index; an unknown id
// or an address not in this list gives 0xFFFFFFFF.
unsigned QvDevice::GetVfIndex(unsigned deviceId) const {
    const std::string bdf = QvSystemManager::GetInstance()->GetBdfIdByDeviceId(deviceId);
    if (bdf.empty()) return 0xFFFFFFFF;
    const auto it = m_vfList.find(bdf);
    return it == m_vfList.end() ? 0xFFFFFFFF : static_cast<unsigned>(it->second.vfIndex);
}

std::shared_ptr<QvDevice> QvDevice::GetPfAncestor() const {
    return QvSystemManager::GetInstance()->GetPfAncestor(m_bdf);
}

}  // namespace qvsml
