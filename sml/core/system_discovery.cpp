// QvSystemManager's discovery run: the driver layout tree, the PCI device
// directory, the numbering of devices, limited devices and NICs. The run fills
// its own QvSystemState and publishes it whole (system_manager.cpp answers the
// queries from the published one).

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#include "qvsml/host_root.h"
#include "sml/core/device_factory.h"
#include "sml/core/driver_data_handler_factory.h"
#include "sml/core/identity.h"
#include "sml/core/process_management_factory.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/stream_readers.h"
#include "sml/core/system_manager.h"
#include "sml/core/system_state.h"
#include "sml/core/text_copy.h"

namespace qvsml {

namespace layout {

// Counts a file as accessible only when ReadFirstLine both reads it and yields a line, so a file
// that exists but cannot be read fails too.
bool CheckIsSysfsAccessible(const std::string& file) {
    std::string line;
    return ReadFirstLine(file, line);
}

// The whole first line is read in base 0. A file that does not open makes NextLine throw, and the
// catch turns that into 0, so 0 stands both for a missing file and for a literal 0.
unsigned GetGpuId(const std::string& path) {
    try {
        std::ifstream in(HostPath(path));
        unsigned id = 0;
        GetValueD(in, id);
        return id;
    } catch (QvSmlReturn) {
        return 0;
    }
}

void GetGpuBdfId(const std::string& path, QvGpuNodeInfo& node) {
    std::string line;
    // node.bdf keeps its previous value when the file is unreadable.
    if (ReadFirstLine(path, line)) node.bdf = line;
}

}  // namespace layout

namespace {

using layout::CheckIsSysfsAccessible;
using layout::GetGpuBdfId;
using layout::GetGpuId;

// Name of the environment variable whose hexadecimal value adds one more accepted NIC vendor.
const std::string c_nicVendorEnv = "QV_SMI_NIC_VENDOR";

// Points the global g_buildingState at the state under construction for one discovery run and
// clears it on every exit, including a throw. Copying is deleted so that only one scope clears it.
struct BuildingScope {
    explicit BuildingScope(QvSystemState* state) { g_buildingState = state; }
    ~BuildingScope() { g_buildingState = nullptr; }
    BuildingScope(const BuildingScope&) = delete;
    BuildingScope& operator=(const BuildingScope&) = delete;
};

// Text after the last slash: "/a/b/card0" gives "card0"; a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A PCI id file read as one hexadecimal number; -1 when it does not open or convert.
int ReadPciId(const std::string& file) {
    std::string line;
    int value = 0;
    // In base 16 an optional "0x" prefix is accepted: "0x00ab" gives 171. -1 is the "no id" value
    // that the callers test for.
    if (!ReadFirstLine(file, line) || !stoi_nt(line, value, 16)) return -1;
    return value;
}

bool CheckIsDeviceAccessible(const std::string& directory) {
    // A device counts as usable only when both files under its smi directory can be read;
    // otherwise it is recorded as limited.
    return CheckIsSysfsAccessible(directory + "/smi/" + c_sysfsPciPowerState) &&
           CheckIsSysfsAccessible(directory + "/smi/" + c_sysfsVendorId);
}

int GetNicEnvVendorId() {
    const char* value = std::getenv(c_nicVendorEnv.c_str());
    int vendor = 0;
    // An unset variable or one that does not convert in base 16 gives the built-in default.
    if (value && stoi_nt(value, vendor, 16)) return vendor;
    return 0x15B3;
}

bool CheckIsInfinibandEnabled(const std::string& directory) {
    std::vector<std::string> names;
    // True when the device's infiniband subdirectory exists and lists at least one entry.
    return ListDirEntries(directory + "/infiniband", names) && !names.empty();
}

bool CheckIsRoceEnabled(const std::string& directory) {
    try {
        // The file is read whole in base 0, and any non-zero value means enabled. A missing file
        // makes the reader throw, which is caught and gives false.
        std::ifstream in(HostPath(directory + "/roce_enable"));
        int value = 0;
        GetValueD(in, value);
        return value != 0;
    } catch (QvSmlReturn) {
        return false;
    }
}

bool CheckIsTargetNi(const std::string& directory, int vendor, int envVendor) {
    // Both conditions must hold: the vendor is one of the fixed ids or the environment's id, and
    // either InfiniBand or RoCE is enabled. A vendor of -1, from a missing vendor file, matches
    // none of the fixed ids.
    const bool knownVendor = vendor == 0x14E4 || vendor == 0x15B3 || vendor == 0x1F67 || vendor == envVendor;
    return knownVendor && (CheckIsInfinibandEnabled(directory) || CheckIsRoceEnabled(directory));
}

// First entry of the NIC's "infiniband" directory, "unknown" when none.
std::string GetNiName(const std::string& directory) {
    std::vector<std::string> names;
    // No comparator is given, so the name is the first entry in directory-read order. "unknown" is
    // the value that ParseTargetNiNodeInfo checks to drop the NIC.
    if (!ListDirEntries(directory + "/infiniband", names) || names.empty()) return "unknown";
    return names.front();
}

// Each "VF #n" line starts a record, and the following lines are read until both BusId and VF
// State have been set or the file ends; the record is pushed even when the file ends first. Text
// after each marker is kept without trimming. Example: "VF #3", "BusId:0000:05:00.1", "VF
// State:Active" give index 3, that BDF and state 2; any other state text gives 1.
std::vector<QvDeviceVfInfo> ParseGpuvfFile(const std::string& file) {
    std::vector<QvDeviceVfInfo> vfs;
    std::ifstream in(HostPath(file));
    if (!in.is_open()) return vfs;
    std::string line;
    while (std::getline(in, line)) {
        const auto mark = line.find("VF #");
        if (mark == std::string::npos) continue;
        QvDeviceVfInfo vf;
        if (!stoi_nt(line.substr(mark + 4), vf.vfIndex, 10)) continue;
        while ((vf.bdf.empty() || vf.state == 0) && std::getline(in, line)) {
            if (const auto bus = line.find("BusId:"); bus != std::string::npos) {
                vf.bdf = line.substr(bus + 6);
            } else if (const auto state = line.find("VF State:"); state != std::string::npos) {
                vf.state = line.substr(state + 9) == "Active" ? 2 : 1;
            }
        }
        vfs.push_back(vf);
    }
    return vfs;
}

// ---- Layout tree ----

std::string GetNodeTypeStr(const std::string& path) {
    std::string type;
    // The raw first value of the file, or "unknown" when ReadSysfs fails; ParseLayoutNodeInfo
    // compares the result with "cpu" and "sgpu-sub-dev".
    return ReadSysfs(path, ExtractRawValueStr, type) == QV_SML_SUCCESS ? type : "unknown";
}

// Splits "key value" at the first blank; false for a line without one.
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
    // Example: "drm_render_minor 128" gives key "drm_render_minor" and value "128". The value
    // keeps any further blanks.
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return false;
    key = line.substr(0, blank);
    value = line.substr(blank + 1);
    return true;
}

void GetGpuProperty(const std::string& path, QvGpuNodeInfo& node) {
    std::ifstream in(HostPath(path));
    if (!in.is_open()) return;
    // Set only once the file has opened, so a missing properties file leaves topologyId at its
    // default. A value that does not convert leaves its field as it was, because stoi_nt writes
    // only on success.
    node.topologyId = -1;
    std::string line;
    std::string key;
    std::string value;
    while (std::getline(in, line)) {
        if (!SplitKeyValue(line, key, value)) continue;
        if (key == "drm_render_minor") {
            stoi_nt(value, node.drmRenderMinor, 10);
        } else if (key.find("ap_mask") != std::string::npos) {
            int dpc = 0;  // dpcN_ap_mask: the DPC id is the character at position 3
            if (key.size() > 3 && stoi_nt(key.substr(3, 1), dpc, 10)) node.dpcIds.push_back(static_cast<unsigned>(dpc));
        } else if (key == "is_vf") {
            int vf = 0;
            if (stoi_nt(value, vf, 10)) node.isVf = vf != 0;
        } else if (key == "topology_id") {
            stoi_nt(value, node.topologyId, 10);
        }
    }
}

void GetGpuUuid(const std::string& path, QvGpuNodeInfo& node) {
    std::string line;
    // The "GPU-" prefix is added only to a non-empty line; otherwise uuid stays as it was.
    if (ReadFirstLine(path, line) && !line.empty()) node.uuid = "GPU-" + line;
}

// A link is accepted only when both "type" and "to" converted; distance is optional and is reset
// to 0 first, so a failed conversion leaves 0.
bool GetLinkProperties(const std::string& path, QvLinkAttr& link) {
    std::ifstream in(HostPath(path));
    if (!in.is_open()) return false;
    bool typeOk = false;
    bool peerOk = false;
    std::string line;
    std::string key;
    std::string value;
    while (std::getline(in, line)) {
        if (!SplitKeyValue(line, key, value)) continue;
        if (key == "type") {
            typeOk = stoi_nt(value, link.linkType, 10);
        } else if (key == "to") {
            peerOk = stoi_nt(value, link.peer, 10);
            // Only the low 16 bits of the peer are kept: "to 65537" gives 1.
            link.peer &= 0xFFFF;
        } else if (key == "distance") {
            link.distance = 0;
            stoi_nt(value, link.distance, 10);
        }
    }
    return typeOk && peerOk;
}

// directory ends with '/', so directory + name forms the entry path. Links are appended in
// directory-read order, and entries whose properties fail are skipped.
void GetLinksInfo(const std::string& directory, std::vector<QvLinkAttr>& links) {
    std::vector<std::string> names;
    if (!ListDirEntries(directory, names)) return;
    for (const auto& name : names) {
        QvLinkAttr link;
        if (GetLinkProperties(directory + name + "/properties", link)) links.push_back(link);
    }
}

}  // namespace

// ---- Discovery ------------------------------------------------------------------

QvSmlReturn QvSystemManager::Initialize(const std::string& searchPath, std::unique_ptr<QvSysUtils> sysUtils,
                                        unsigned flags) {
    // The lock serialises discovery runs. flags 0 on an initialised registry returns at once and
    // drops sysUtils; any non-zero flag forces a new run.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (flags == 0 && IsInitialized()) return QV_SML_SUCCESS;
    return InitializeForLinux(searchPath, std::move(sysUtils));
}

QvSmlReturn QvSystemManager::InitializeForLinux(const std::string& searchPath,
                                                std::unique_ptr<QvSysUtils> sysUtils) {
    // Each run builds a fresh state, so nothing from the published one carries over except the two
    // paths kept in members.
    auto state = std::make_shared<QvSystemState>();
    QvSystemState& s = *state;
    BuildingScope building(&s);

    // A path set by the caller always stays; the built-in choice is remembered
    // only once a run has found devices, so a run before the driver was loaded
    // does not pin the fallback path for every later discovery.
    s.qvcdPath = !m_qvcdPath.empty()               ? m_qvcdPath
                 : CheckIfFileExist(c_qvcdPath)    ? c_qvcdPath
                                                   : c_compatibleQvcdPath;
    s.systemManagerPath = !m_systemManagerPath.empty()          ? m_systemManagerPath
                          : CheckIfFileExist(c_systemManagerPath) ? c_systemManagerPath
                                                                  : c_compatibleSystemManagerPath;
    // Concatenated without a separator, so the chosen qvcd path must end with '/'.
    s.layoutNodePath = s.qvcdPath + "layout/nodes/";

    // Order matters: vendor ids are needed by GetQvDeviceInfo, the layout nodes decide in
    // DiscoverQvDevices which devices are full and which are limited, and ConnectPfAndVfDevice
    // needs the device and BDF maps that discovery fills.
    InitVendorId(s);
    ParseLayoutNodeInfo(s);
    DiscoverQvDevices(s, searchPath);
    ConnectPfAndVfDevice(s);

    if (s.deviceMap.empty()) {
        // Nothing usable: the earlier objects go, the registry stays uninitialised
        // (so the next call discovers again) and keeps what this run found.
        Publish(std::move(state));
        return QV_SML_NO_DEVICES;
    }

    // Looks devices up through bdfDeviceIdMap, so it runs only after discovery has found at least
    // one device.
    GetRenderIdAndCardId(s);
    // Without an injected object, the real system calls are used.
    if (!sysUtils) sysUtils = std::make_unique<QvSysUtils>();
    // The first entry of deviceMap decides, for the whole system, the topology's series flag and
    // the process management's page-table choice.
    const std::shared_ptr<QvDevice>& lowest = s.deviceMap.begin()->second;

    // The topology is built only when a builder was set; it takes ownership of sysUtils, which is
    // otherwise released when this function returns.
    if (m_topologyBuilder)
        s.topology = m_topologyBuilder(std::move(sysUtils), lowest->IsQvr410Series(), s.gpuNodeInfoMap, s.targetNiList);

    s.processManagement =
        QvProcessManagementFactory().CreateProcessManagement(GetPageTableUsage(lowest->GetDeviceBrand()), s.qvcdPath);
    s.initialized = true;
    // Only a run that reaches this point records its path choices for later runs.
    m_qvcdPath = s.qvcdPath;
    m_systemManagerPath = s.systemManagerPath;
    Publish(std::move(state));
    return QV_SML_SUCCESS;
}

// The global flag overrides everything with a single id. Otherwise the config file's first line is
// read in base 0, so "0x1234" and "4660" give the same id; an unreadable file or a line that does
// not convert gives the two built-in ids.
void QvSystemManager::InitVendorId(QvSystemState& s) const {
    if (g_qvVendorFlag) {
        s.vendorIds = {0x9999};
        return;
    }
    std::string line;
    int vendor = 0;
    if (CheckIfFileReadable(c_vendorIdConfigFile) && ReadFirstLine(c_vendorIdConfigFile, line) &&
        stoi_nt(line, vendor, 0)) {
        s.vendorIds.insert(vendor);
    } else {
        s.vendorIds = {0x2020, 0x3030};
    }
}

// Only numeric entry names are nodes. "gid" is preferred over "gpu_id", and a node with gpu id 0
// and type "cpu" is skipped. A node whose location lacks both ':' and '.' of a BDF is dropped
// before any map is touched. emplace keeps the first node seen for a repeated BDF or gpu id.
void QvSystemManager::ParseLayoutNodeInfo(QvSystemState& s) const {
    std::vector<std::string> names;
    if (!ListDirEntries(s.layoutNodePath, names)) return;
    for (const auto& name : names) {
        if (!IsNumber(name)) continue;
        const std::string dir = s.layoutNodePath + name;
        const unsigned gpuId = CheckIfFileExist(dir + "/gid") ? GetGpuId(dir + "/gid") : GetGpuId(dir + "/gpu_id");
        const std::string type = GetNodeTypeStr(dir + "/type");
        if (gpuId == 0 && type == "cpu") continue;

        QvGpuNodeInfo node;
        unsigned nodeId = 0;
        if (!stoui_nt(name, nodeId, 10)) continue;
        node.nodeId = nodeId;
        node.gpuId = gpuId;
        GetGpuProperty(dir + "/properties", node);
        GetGpuBdfId(dir + "/location", node);
        if (node.bdf.find(':') == std::string::npos || node.bdf.find('.') == std::string::npos) continue;
        s.gpuBdfIdMap.emplace(gpuId, node.bdf);

        // A sub-device appears only in gpuBdfIdMap and sgpuIdMap, never in gpuNodeInfoMap, so
        // discovery does not treat its BDF as a full device.
        if (type == "sgpu-sub-dev") {
            unsigned localId = 0;
            if (ReadSysfs(dir + "/local_id", ExtractRawValueStr, localId) == QV_SML_SUCCESS)
                s.sgpuIdMap.emplace(gpuId, localId);
            continue;
        }
        int active = 0;
        if (ReadSysfs(dir + "/active", ExtractRawValueStr, active) == QV_SML_SUCCESS) node.active = active;
        GetGpuUuid(dir + "/unique_id", node);
        GetLinksInfo(dir + "/direct_links/", node.directLinks);
        GetLinksInfo(dir + "/indirect_links/", node.indirectLinks);
        // Keyed by BDF so that DiscoverQvDevices can match the PCI directory names against it.
        s.gpuNodeInfoMap.emplace(node.bdf, std::move(node));
    }
}

bool QvSystemManager::GetQvDeviceInfo(const QvSystemState& s, const std::string& directory, int& vendor,
                                      int& deviceId, bool& qvgvm) const {
    // vendor keeps its value even when the device is rejected, because the caller then uses it for
    // the NIC test.
    vendor = ReadPciId(directory + "/" + c_vendorFileName);
    deviceId = ReadPciId(directory + "/" + c_deviceFileName);
    if (deviceId == -1) return false;
    // The extra case accepts one fixed vendor and device pair only while the global flag is set,
    // since the flag replaces the vendor id set.
    const bool accepted =
        s.vendorIds.count(vendor) != 0 || (g_qvVendorFlag && deviceId == 0x0A07 && vendor == 0x2020);
    if (!accepted) {
        deviceId = -1;
        return false;
    }
    // qvgvm is only ever set to true here, so the caller must start it at false. An unresolvable
    // driver link gives an empty path, which does not match.
    if (RealHostPath(directory + "/driver").find("QVGVM") != std::string::npos) qvgvm = true;
    return true;
}

void QvSystemManager::ParseTargetNiNodeInfo(QvSystemState& s, const std::string& directory,
                                            const std::string& bdf) const {
    QvNiNodeInfo nic;
    // The index is the NIC's position in targetNiList; a NIC dropped below for having no name uses
    // no index.
    nic.index = static_cast<int>(s.targetNiList.size());
    nic.bdf = bdf;
    nic.name = qvsml::GetNiName(directory);
    if (nic.name == "unknown") return;
    nic.numaNode = GetNumaNodeId(directory);
    s.targetNiList.push_back(std::move(nic));
}

// Two counters: qvgvm devices draw from qvgvmDeviceIdCounter, all others from deviceIdCounter.
// Only the second kind records its id in the matching layout node.
unsigned QvSystemManager::AssignDeviceIdForNewDevice(QvSystemState& s, const std::string& bdf, bool qvgvm) const {
    if (qvgvm) return s.qvgvmDeviceIdCounter++;
    const unsigned id = s.deviceIdCounter++;
    if (auto it = s.gpuNodeInfoMap.find(bdf); it != s.gpuNodeInfoMap.end()) it->second.assignedDeviceId = id;
    return id;
}

void QvSystemManager::SetDeviceAttribute(const QvSystemState& s, unsigned id,
                                         const std::shared_ptr<QvDevice>& device) {
    device->SetDeviceId(id);
    // A device with a layout node takes its ids, uuid, DPC ids and VF flag from the node; one
    // without a node is given DPC ids 0 to 7 and PF mode.
    if (auto it = s.gpuNodeInfoMap.find(device->GetBdfId()); it != s.gpuNodeInfoMap.end()) {
        const QvGpuNodeInfo& node = it->second;
        device->SetDeviceGpuId(node.gpuId);
        device->SetDeviceNodeId(node.nodeId);
        device->SetDeviceUuid(node.uuid);
        device->SetDeviceDpcIds(node.dpcIds);
        device->SetDeviceVirtualizationMode(node.isVf ? QV_SML_VIRTUALIZATION_VF : QV_SML_VIRTUALIZATION_NONE);
    } else {
        device->SetDeviceDpcIds({0, 1, 2, 3, 4, 5, 6, 7});
        device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_PF);
    }
    device->SetDieCount();
    device->SetDieId();
    device->SetDriverDataHandler(QvDriverDataHandlerFactory().CreateDriverDataHandler());
    // Runs last, once the id, die data and driver data handler are in place.
    device->SetAttributeWithHandler();
}

void QvSystemManager::DiscoverQvDevices(QvSystemState& s, const std::string& searchPath) {
    std::vector<std::string> bdfs;
    // alphasort orders the BDF names, so device ids follow BDF order from run to run.
    if (!ListDirEntries(searchPath, bdfs, alphasort)) return;
    const int envVendor = GetNicEnvVendorId();
    unsigned dieKey = 0;
    std::vector<QvLimitedDeviceInfo> limited;
    // A device without a layout node is recorded with gpu id 0 and node id -1.
    auto appendLimited = [&](const std::string& bdf, int pciDeviceId, bool qvgvm) {
        unsigned gpuId = 0;
        int nodeId = -1;
        if (auto it = s.gpuNodeInfoMap.find(bdf); it != s.gpuNodeInfoMap.end()) {
            gpuId = it->second.gpuId;
            nodeId = static_cast<int>(it->second.nodeId);
        }
        limited.emplace_back(gpuId, bdf, qvgvm, GetDeviceNameById(static_cast<uint32_t>(pciDeviceId)), nodeId);
    };

    for (const std::string& bdf : bdfs) {
        const std::string directory = searchPath + "/" + bdf;
        int vendor = -1;
        int pciDeviceId = -1;
        bool qvgvm = false;
        // A rejected device can still be a NIC; an accepted one is also checked for InfiniBand
        // below, so one BDF can be both a device and a NIC.
        if (!GetQvDeviceInfo(s, directory, vendor, pciDeviceId, qvgvm)) {
            if (CheckIsTargetNi(directory, vendor, envVendor)) ParseTargetNiNodeInfo(s, directory, bdf);
            continue;
        }
        if (CheckIsInfinibandEnabled(directory)) ParseTargetNiNodeInfo(s, directory, bdf);
        if (!CheckIsDeviceAccessible(directory)) {
            appendLimited(bdf, pciDeviceId, qvgvm);
            continue;
        }
        // A non-qvgvm device needs a layout node to be a full device; without one it is only
        // limited.
        if (!qvgvm && s.gpuNodeInfoMap.count(bdf) == 0) {
            appendLimited(bdf, pciDeviceId, false);
            continue;
        }
        auto device = CreateNewDevice(directory, vendor, pciDeviceId);
        // A null result from the factory skips the device without using up an id.
        if (!device) continue;
        const unsigned id = AssignDeviceIdForNewDevice(s, bdf, qvgvm);
        SetDeviceAttribute(s, id, device);
        s.deviceMap.emplace(id, device);
        s.bdfDeviceIdMap.emplace(bdf, id);
        // Counts only non-qvgvm devices.
        if (!qvgvm) ++s.availableDeviceCount;
        // Example: devices 0 and 1 with two dies each give die keys 0 and 1 for device 0 and 2 and
        // 3 for device 1. An id of 100 or more instead gets one die entry keyed by the device id
        // itself.
        if (id < 100) {
            // Dies numbered across devices in id order: the compute runtime's numbering.
            for (unsigned die = 0; die < device->GetDieCount(); ++die)
                s.dieMap.emplace(dieKey++, std::make_shared<QvDieInfo>(QvDieInfo{die, device}));
        } else {
            s.dieMap.emplace(id, std::make_shared<QvDieInfo>(QvDieInfo{0, device}));
        }
    }

    // Limited devices get ids only after the loop, so the full devices' ids come first and run
    // without gaps.
    for (auto& record : limited) {
        const unsigned id = AssignDeviceIdForNewDevice(s, record.bdf, record.qvgvm);
        s.limitedDeviceMap.emplace(id, std::move(record));
    }
}

// Scans the ids from 100 up to qvgvmDeviceIdCounter and stops at the first id missing from
// deviceMap.
void QvSystemManager::ConnectPfAndVfDevice(QvSystemState& s) const {
    for (unsigned id = 100; id < s.qvgvmDeviceIdCounter; ++id) {
        auto pfIt = s.deviceMap.find(id);
        if (pfIt == s.deviceMap.end()) break;
        const std::shared_ptr<QvDevice>& pf = pfIt->second;
        for (const QvDeviceVfInfo& vf : ParseGpuvfFile(pf->GetDeviceDir() + "/" + c_gpuvfFile)) {
            if (auto vfId = s.bdfDeviceIdMap.find(vf.bdf); vfId != s.bdfDeviceIdMap.end()) {
                // Every id in bdfDeviceIdMap was emplaced into deviceMap together with it, so at()
                // finds it.
                pf->AddVirtualizedDevice(vfId->second, s.deviceMap.at(vfId->second));
            } else {
                // A VF without a full device marks the matching limited record as a VF and gives
                // it the PF's device name; only the first matching record is changed.
                for (auto& [limitedId, record] : s.limitedDeviceMap) {
                    if (record.bdf != vf.bdf) continue;
                    record.virtualizationMode = QV_SML_VIRTUALIZATION_VF;
                    record.name = pf->GetDeviceName();
                    break;
                }
            }
            // Every VF listed in the file is added to the PF's list, whether or not it was matched
            // above.
            pf->AddVfList(vf.bdf, vf);
        }
    }
}

// Entries are read in versionsort order, and each name's link is resolved to its target's base
// name. Example: "pci-0000:03:00.0-render" pointing at "renderD128" gives BDF "0000:03:00.0" and
// render id "renderD128". A target holding "card" is treated as a card before "render" is checked,
// and names whose BDF is not a discovered device are skipped.
void QvSystemManager::GetRenderIdAndCardId(QvSystemState& s) const {
    std::vector<std::string> names;
    if (!ListDirEntries(c_renderCardInfoPath, names, versionsort)) return;
    for (const std::string& name : names) {
        const std::string target = BaseName(RealHostPath(c_renderCardInfoPath + "/" + name));
        const auto pci = name.find("pci-");
        if (pci == std::string::npos) continue;
        const bool card = target.find("card") != std::string::npos;
        if (!card && target.find("render") == std::string::npos) continue;
        const auto end = name.find(card ? "-card" : "-render", pci + 4);
        if (end == std::string::npos) continue;
        auto id = s.bdfDeviceIdMap.find(name.substr(pci + 4, end - pci - 4));
        if (id == s.bdfDeviceIdMap.end()) continue;
        const auto& device = s.deviceMap.at(id->second);
        if (card) {
            device->SetDeviceCardId(target);
        } else {
            device->SetDeviceRenderId(target);
        }
    }
}

std::shared_ptr<QvDevice> QvSystemManager::CreateNewDevice(const std::string& directory, int vendorId, int deviceId) {
    // A new factory is made for each call; DiscoverQvDevices skips a null result.
    QvDeviceFactory factory;
    return factory.CreateDevice(directory, vendorId, deviceId);
}

std::shared_ptr<QvDevice> QvSystemManager::CreateNewDevice(int vendorId, int deviceId) {
    QvDeviceFactory factory;
    return factory.CreateDevice(vendorId, deviceId);
}

std::shared_ptr<QvDevice> QvSystemManager::MockDevice(const std::string& directory) const {
    // Vendor and device ids are 0, and only the driver data handler is set; none of the attribute
    // steps of SetDeviceAttribute run.
    auto device = std::make_shared<QvDevice>(directory, 0, 0);
    device->SetDriverDataHandler(QvDriverDataHandlerFactory().CreateDriverDataHandler());
    return device;
}

}  // namespace qvsml
