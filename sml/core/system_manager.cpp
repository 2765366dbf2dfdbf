#include "sml/core/system_manager.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unordered_set>
#include <utility>

#include "sml/core/device_factory.h"
#include "sml/core/driver_data_handler_factory.h"
#include "sml/core/host_root.h"
#include "sml/core/identity.h"
#include "sml/core/process_management_factory.h"
#include "sml/core/sysfs_utils.h"
#include "sml/core/text_copy.h"
#include "sml/services/topology.h"

namespace qvsml {

// One discovery's result. A run fills its own instance and publishes it whole;
// published instances are not changed again, except the board ids, which the
// first board query builds once.
struct QvSystemState {
    std::string qvcdPath;
    std::string systemManagerPath;
    std::string layoutNodePath;
    unsigned qvgvmDeviceIdCounter = 100;
    unsigned deviceIdCounter = 0;
    unsigned availableDeviceCount = 0;
    std::unordered_set<int> vendorIds;
    std::map<std::string, QvGpuNodeInfo> gpuNodeInfoMap;
    std::vector<QvNiNodeInfo> targetNiList;
    std::map<unsigned, QvLimitedDeviceInfo> limitedDeviceMap;
    std::unordered_map<unsigned, std::string> gpuBdfIdMap;
    std::unordered_map<unsigned, unsigned> sgpuIdMap;
    std::unordered_map<std::string, unsigned> bdfDeviceIdMap;
    std::map<unsigned, std::shared_ptr<QvDevice>> deviceMap;
    std::unordered_map<unsigned, std::shared_ptr<QvDieInfo>> dieMap;
    std::shared_ptr<QvTopology> topology;
    std::shared_ptr<IQvProcessManagement> processManagement;
    bool initialized = false;

    mutable std::once_flag boardOnce;
    mutable std::unordered_map<unsigned, int> boardIdMap;
};

const std::string QvSystemManager::c_vendorIdConfigFile = "/opt/smi/etc/vendorid";

namespace {

const std::string c_moduleListPath = "/proc/modules";
const std::string c_nicVendorEnv = "QV_SMI_NIC_VENDOR";

// The state a discovery run on this thread is building: the device constructor
// and the topology build read the registry while the run has not published yet.
thread_local QvSystemState* t_building = nullptr;

struct BuildingScope {
    explicit BuildingScope(QvSystemState* state) { t_building = state; }
    ~BuildingScope() { t_building = nullptr; }
    BuildingScope(const BuildingScope&) = delete;
    BuildingScope& operator=(const BuildingScope&) = delete;
};

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A PCI id file read as one hexadecimal number; -1 when it does not open or convert.
int ReadPciId(const std::string& file) {
    std::string line;
    int value = 0;
    if (!ReadFirstLine(file, line) || !stoi_nt(line, value, 16)) return -1;
    return value;
}

// The file opens for reading and a first line can be read.
bool CheckIsSysfsAccessible(const std::string& file) {
    std::string line;
    return ReadFirstLine(file, line);
}

bool CheckIsDeviceAccessible(const std::string& directory) {
    return CheckIsSysfsAccessible(directory + "/smi/" + c_sysfsPciPowerState) &&
           CheckIsSysfsAccessible(directory + "/smi/" + c_sysfsVendorId);
}

int GetNicEnvVendorId() {
    const char* value = std::getenv(c_nicVendorEnv.c_str());
    int vendor = 0;
    if (value && stoi_nt(value, vendor, 16)) return vendor;
    return 0x15B3;
}

bool CheckIsInfinibandEnabled(const std::string& directory) {
    std::vector<std::string> names;
    return ListDirEntries(directory + "/infiniband", names) && !names.empty();
}

bool CheckIsRoceEnabled(const std::string& directory) {
    try {
        std::ifstream in(HostPath(directory + "/roce_enable"));
        int value = 0;
        GetValueD(in, value);
        return value != 0;
    } catch (QvSmlReturn) {
        return false;
    }
}

bool CheckIsTargetNi(const std::string& directory, int vendor, int envVendor) {
    const bool knownVendor = vendor == 0x14E4 || vendor == 0x15B3 || vendor == 0x1F67 || vendor == envVendor;
    return knownVendor && (CheckIsInfinibandEnabled(directory) || CheckIsRoceEnabled(directory));
}

// First entry of the NIC's "infiniband" directory, "unknown" when none.
std::string GetNiName(const std::string& directory) {
    std::vector<std::string> names;
    if (!ListDirEntries(directory + "/infiniband", names) || names.empty()) return "unknown";
    return names.front();
}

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

std::string GetNodeTypeStr(const std::string& path) {
    std::string type;
    return ReadSysfs(path, ExtractRawValueStr, type) == QV_SML_SUCCESS ? type : "unknown";
}

// Splits "key value" at the first blank; false for a line without one.
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return false;
    key = line.substr(0, blank);
    value = line.substr(blank + 1);
    return true;
}

void GetGpuProperty(const std::string& path, QvGpuNodeInfo& node) {
    std::ifstream in(HostPath(path));
    if (!in.is_open()) return;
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

void GetGpuBdfId(const std::string& path, QvGpuNodeInfo& node) {
    std::string line;
    if (ReadFirstLine(path, line)) node.bdf = line;
}

void GetGpuUuid(const std::string& path, QvGpuNodeInfo& node) {
    std::string line;
    if (ReadFirstLine(path, line) && !line.empty()) node.uuid = "GPU-" + line;
}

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
            link.peer &= 0xFFFF;
        } else if (key == "distance") {
            link.distance = 0;
            stoi_nt(value, link.distance, 10);
        }
    }
    return typeOk && peerOk;
}

void GetLinksInfo(const std::string& directory, std::vector<QvLinkAttr>& links) {
    std::vector<std::string> names;
    if (!ListDirEntries(directory, names)) return;
    for (const auto& name : names) {
        QvLinkAttr link;
        if (GetLinkProperties(directory + name + "/properties", link)) links.push_back(link);
    }
}

}  // namespace

// ---- Instance and snapshot ------------------------------------------------------

QvSystemManager::QvSystemManager() : m_state(std::make_shared<QvSystemState>()) {}
QvSystemManager::~QvSystemManager() = default;

QvSystemManager* QvSystemManager::GetInstance() {
    static QvSystemManager instance;
    return &instance;
}

std::shared_ptr<const QvSystemState> QvSystemManager::State() const {
    if (t_building) return std::shared_ptr<const QvSystemState>(std::shared_ptr<const QvSystemState>(), t_building);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_state;
}

void QvSystemManager::Publish(std::shared_ptr<QvSystemState> state) {
    std::shared_ptr<QvSystemState> old;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        old = std::exchange(m_state, std::move(state));
    }
    // The previous objects die here (or with the last caller holding them),
    // outside the lock.
}

void QvSystemManager::ResetForTesting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Publish(std::make_shared<QvSystemState>());
    std::lock_guard<std::mutex> stateLock(m_stateMutex);
    m_qvcdPath.clear();
    m_systemManagerPath.clear();
    m_boardSerialReader = nullptr;
}

bool QvSystemManager::IsInitialized() const { return State()->initialized; }

void QvSystemManager::SetQvcdPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_qvcdPath = path;
}

void QvSystemManager::SetSystemManagerPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_systemManagerPath = path;
}

void QvSystemManager::SetBoardSerialReader(QvBoardSerialReader reader) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_boardSerialReader = std::move(reader);
}

// ---- Discovery ------------------------------------------------------------------

QvSmlReturn QvSystemManager::Initialize(const std::string& searchPath, std::unique_ptr<QvSysUtils> sysUtils,
                                        unsigned flags) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (flags == 0 && IsInitialized()) return QV_SML_SUCCESS;
    return InitializeForLinux(searchPath, std::move(sysUtils));
}

QvSmlReturn QvSystemManager::InitializeForLinux(const std::string& searchPath,
                                                std::unique_ptr<QvSysUtils> sysUtils) {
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
    s.layoutNodePath = s.qvcdPath + "layout/nodes/";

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

    GetRenderIdAndCardId(s);
    if (!sysUtils) sysUtils = std::make_unique<QvSysUtils>();
    const std::shared_ptr<QvDevice>& lowest = s.deviceMap.begin()->second;

    s.topology = std::make_shared<QvTopology>(std::move(sysUtils), lowest->IsQvr410Series());
    s.topology->GenerateTopoTable(s.gpuNodeInfoMap, s.targetNiList);
    s.topology->GenerateSocketDeviceMap();

    s.processManagement =
        QvProcessManagementFactory().CreateProcessManagement(GetPageTableUsage(lowest->GetDeviceBrand()), s.qvcdPath);
    s.initialized = true;
    m_qvcdPath = s.qvcdPath;
    m_systemManagerPath = s.systemManagerPath;
    Publish(std::move(state));
    return QV_SML_SUCCESS;
}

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
        s.gpuNodeInfoMap.emplace(node.bdf, std::move(node));
    }
}

bool QvSystemManager::GetQvDeviceInfo(const QvSystemState& s, const std::string& directory, int& vendor,
                                      int& deviceId, bool& qvgvm) const {
    vendor = ReadPciId(directory + "/" + c_vendorFileName);
    deviceId = ReadPciId(directory + "/" + c_deviceFileName);
    if (deviceId == -1) return false;
    const bool accepted =
        s.vendorIds.count(vendor) != 0 || (g_qvVendorFlag && deviceId == 0x0A07 && vendor == 0x2020);
    if (!accepted) {
        deviceId = -1;
        return false;
    }
    if (RealHostPath(directory + "/driver").find("QVGVM") != std::string::npos) qvgvm = true;
    return true;
}

void QvSystemManager::ParseTargetNiNodeInfo(QvSystemState& s, const std::string& directory,
                                            const std::string& bdf) const {
    QvNiNodeInfo nic;
    nic.index = static_cast<int>(s.targetNiList.size());
    nic.bdf = bdf;
    nic.name = qvsml::GetNiName(directory);
    if (nic.name == "unknown") return;
    nic.numaNode = GetNumaNodeId(directory);
    s.targetNiList.push_back(std::move(nic));
}

unsigned QvSystemManager::AssignDeviceIdForNewDevice(QvSystemState& s, const std::string& bdf, bool qvgvm) const {
    if (qvgvm) return s.qvgvmDeviceIdCounter++;
    const unsigned id = s.deviceIdCounter++;
    if (auto it = s.gpuNodeInfoMap.find(bdf); it != s.gpuNodeInfoMap.end()) it->second.assignedDeviceId = id;
    return id;
}

void QvSystemManager::SetDeviceAttribute(const QvSystemState& s, unsigned id,
                                         const std::shared_ptr<QvDevice>& device) {
    device->SetDeviceId(id);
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
    device->SetAttributeWithHandler();
}

void QvSystemManager::DiscoverQvDevices(QvSystemState& s, const std::string& searchPath) {
    std::vector<std::string> bdfs;
    if (!ListDirEntries(searchPath, bdfs, alphasort)) return;
    const int envVendor = GetNicEnvVendorId();
    unsigned dieKey = 0;
    std::vector<QvLimitedDeviceInfo> limited;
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
        if (!GetQvDeviceInfo(s, directory, vendor, pciDeviceId, qvgvm)) {
            if (CheckIsTargetNi(directory, vendor, envVendor)) ParseTargetNiNodeInfo(s, directory, bdf);
            continue;
        }
        if (CheckIsInfinibandEnabled(directory)) ParseTargetNiNodeInfo(s, directory, bdf);
        if (!CheckIsDeviceAccessible(directory)) {
            appendLimited(bdf, pciDeviceId, qvgvm);
            continue;
        }
        if (!qvgvm && s.gpuNodeInfoMap.count(bdf) == 0) {
            appendLimited(bdf, pciDeviceId, false);
            continue;
        }
        auto device = CreateNewDevice(directory, vendor, pciDeviceId);
        if (!device) continue;
        const unsigned id = AssignDeviceIdForNewDevice(s, bdf, qvgvm);
        SetDeviceAttribute(s, id, device);
        s.deviceMap.emplace(id, device);
        s.bdfDeviceIdMap.emplace(bdf, id);
        if (!qvgvm) ++s.availableDeviceCount;
        if (id < 100) {
            // Dies numbered across devices in id order: the compute runtime's numbering.
            for (unsigned die = 0; die < device->GetDieCount(); ++die)
                s.dieMap.emplace(dieKey++, std::make_shared<QvDieInfo>(QvDieInfo{die, device}));
        } else {
            s.dieMap.emplace(id, std::make_shared<QvDieInfo>(QvDieInfo{0, device}));
        }
    }

    for (auto& record : limited) {
        const unsigned id = AssignDeviceIdForNewDevice(s, record.bdf, record.qvgvm);
        s.limitedDeviceMap.emplace(id, std::move(record));
    }
}

void QvSystemManager::ConnectPfAndVfDevice(QvSystemState& s) const {
    for (unsigned id = 100; id < s.qvgvmDeviceIdCounter; ++id) {
        auto pfIt = s.deviceMap.find(id);
        if (pfIt == s.deviceMap.end()) break;
        const std::shared_ptr<QvDevice>& pf = pfIt->second;
        for (const QvDeviceVfInfo& vf : ParseGpuvfFile(pf->GetDeviceDir() + "/" + c_gpuvfFile)) {
            if (auto vfId = s.bdfDeviceIdMap.find(vf.bdf); vfId != s.bdfDeviceIdMap.end()) {
                pf->AddVirtualizedDevice(vfId->second, s.deviceMap.at(vfId->second));
            } else {
                for (auto& [limitedId, record] : s.limitedDeviceMap) {
                    if (record.bdf != vf.bdf) continue;
                    record.virtualizationMode = QV_SML_VIRTUALIZATION_VF;
                    record.name = pf->GetDeviceName();
                    break;
                }
            }
            pf->AddVfList(vf.bdf, vf);
        }
    }
}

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
    QvDeviceFactory factory;
    return factory.CreateDevice(directory, vendorId, deviceId);
}

std::shared_ptr<QvDevice> QvSystemManager::CreateNewDevice(int vendorId, int deviceId) {
    QvDeviceFactory factory;
    return factory.CreateDevice(vendorId, deviceId);
}

std::shared_ptr<QvDevice> QvSystemManager::MockDevice(const std::string& directory) const {
    auto device = std::make_shared<QvDevice>(directory, 0, 0);
    device->SetDriverDataHandler(QvDriverDataHandlerFactory().CreateDriverDataHandler());
    return device;
}

// ---- Paths and objects ------------------------------------------------------------

std::string QvSystemManager::GetLayoutNodePath() const { return State()->layoutNodePath; }
std::string QvSystemManager::GetQvcdPath() const { return State()->qvcdPath; }
std::string QvSystemManager::GetSystemManagerPath() const { return State()->systemManagerPath; }
std::shared_ptr<QvTopology> QvSystemManager::GetTopology() const { return State()->topology; }
std::shared_ptr<IQvProcessManagement> QvSystemManager::GetProcessManagement() const {
    return State()->processManagement;
}
std::map<std::string, QvGpuNodeInfo> QvSystemManager::GetGpuNodeInfoMap() const { return State()->gpuNodeInfoMap; }
std::vector<QvNiNodeInfo> QvSystemManager::GetTargetNiList() const { return State()->targetNiList; }

// ---- Device lookups and counts ------------------------------------------------------

std::shared_ptr<QvDevice> QvSystemManager::GetDeviceById(unsigned id) const {
    const auto s = State();
    const auto it = s->deviceMap.find(id);
    return it == s->deviceMap.end() ? nullptr : it->second;
}

unsigned QvSystemManager::GetDeviceIdByBdf(const std::string& bdf) const {
    const auto s = State();
    const auto it = s->bdfDeviceIdMap.find(bdf);
    return it == s->bdfDeviceIdMap.end() ? c_noDeviceId : it->second;
}

unsigned QvSystemManager::GetDeviceIdByUuid(const std::string& uuid) const {
    const auto s = State();
    for (const auto& [id, device] : s->deviceMap)
        if (device->GetDeviceUuid() == uuid) return id;
    return c_noDeviceId;
}

std::string QvSystemManager::GetBdfIdByDeviceId(unsigned id) const {
    const auto s = State();
    if (auto it = s->deviceMap.find(id); it != s->deviceMap.end()) return it->second->GetBdfId();
    if (auto it = s->limitedDeviceMap.find(id); it != s->limitedDeviceMap.end()) return it->second.bdf;
    return {};
}

unsigned QvSystemManager::GetAvailableDeviceCount() const { return State()->availableDeviceCount; }

int QvSystemManager::GetPfDeviceCount() const {
    const auto s = State();
    return static_cast<int>(s->deviceMap.size() - s->availableDeviceCount);
}

int QvSystemManager::GetTargetNiCount() const { return static_cast<int>(State()->targetNiList.size()); }

QvSmlReturn QvSystemManager::GetNiName(unsigned index, unsigned size, char* name) const {
    const auto s = State();
    if (index >= s->targetNiList.size()) return QV_SML_DEVICE_NOT_AVAILABLE;
    CopyTruncated(name, size, s->targetNiList[index].name);
    return QV_SML_SUCCESS;
}

std::shared_ptr<QvDevice> QvSystemManager::GetPfAncestor(const std::string& bdf) const {
    const auto s = State();
    for (unsigned id = 100; id < s->qvgvmDeviceIdCounter; ++id) {
        const auto it = s->deviceMap.find(id);
        if (it == s->deviceMap.end()) break;
        if (it->second->GetVfList().count(bdf)) return it->second;
    }
    return nullptr;
}

// ---- Layout-node lookups ------------------------------------------------------------

int QvSystemManager::GetGpuIdByDeviceId(unsigned id) const {
    // Nodes that no device claimed carry the "none" id: asking for it names no device.
    if (id == c_noDeviceId) return 0;
    const auto s = State();
    for (const auto& [bdf, node] : s->gpuNodeInfoMap)
        if (node.assignedDeviceId == id) return static_cast<int>(node.gpuId);
    return 0;
}

unsigned QvSystemManager::GetDeviceIdByNodeId(unsigned nodeId) const {
    const auto s = State();
    for (const auto& [bdf, node] : s->gpuNodeInfoMap)
        if (node.nodeId == nodeId) return node.assignedDeviceId;
    return c_noDeviceId;
}

unsigned QvSystemManager::GetDeviceIdByGpuId(unsigned gpuId) const {
    const auto s = State();
    for (const auto& [bdf, node] : s->gpuNodeInfoMap)
        if (node.gpuId == (gpuId & 0xFFFF)) return node.assignedDeviceId;
    return c_noDeviceId;
}

unsigned QvSystemManager::GetDieIdByGpuId(unsigned gpuId) const { return gpuId >> 16; }

unsigned QvSystemManager::GetGpuIdByBdfId(const std::string& bdf) const {
    const auto s = State();
    const auto it = s->gpuNodeInfoMap.find(bdf);
    return it == s->gpuNodeInfoMap.end() ? 0 : it->second.gpuId;
}

unsigned QvSystemManager::GetGpuIdByBdfAndDieId(const std::string& bdf, unsigned die) const {
    const unsigned gpuId = GetGpuIdByBdfId(bdf);
    return gpuId == 0 ? 0 : (gpuId | (die << 16));
}

int QvSystemManager::GetRenderMinorByBdfId(const std::string& bdf) const {
    const auto s = State();
    const auto it = s->gpuNodeInfoMap.find(bdf);
    return it == s->gpuNodeInfoMap.end() ? 0 : it->second.drmRenderMinor;
}

std::unordered_map<unsigned, std::string> QvSystemManager::GetGpuBdfIdMap() const { return State()->gpuBdfIdMap; }
std::unordered_map<unsigned, unsigned> QvSystemManager::GetSgpuIdMap() const { return State()->sgpuIdMap; }

QvSmlReturn QvSystemManager::GetLocalAndRemoteUuid(std::string& local, std::vector<std::string>& remotes) const {
    const std::string qvcdPath = State()->qvcdPath;
    if (qvcdPath.empty()) return QV_SML_SYSFS_ERROR;  // no discovery yet: no driver class directory
    std::ifstream in(HostPath(qvcdPath + "layout/properties"));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    local.clear();
    remotes.clear();
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("local_uuid") != std::string::npos) {
            local = ExtractValueStrSeparatedBySpace(line);
        } else if (line.find("remote_uuid") != std::string::npos) {
            remotes.push_back(ExtractValueStrSeparatedBySpace(line));
        }
    }
    return local.empty() ? QV_SML_SYSFS_ERROR : QV_SML_SUCCESS;
}

// ---- Die handles ------------------------------------------------------------------------

std::shared_ptr<QvDieInfo> QvSystemManager::GetDieBySmlId(unsigned id) const {
    const auto s = State();
    for (const auto& [key, handle] : s->dieMap)
        if (handle->die == 0 && handle->device->GetDeviceId() == id) return handle;
    return nullptr;
}

std::shared_ptr<QvDieInfo> QvSystemManager::GetDieByZeluId(unsigned key) const {
    const auto s = State();
    const auto it = s->dieMap.find(key);
    return it == s->dieMap.end() ? nullptr : it->second;
}

bool QvSystemManager::CheckDeviceHandle(const QvDieInfo* die) const {
    if (!die) return false;
    const auto s = State();
    return std::any_of(s->dieMap.begin(), s->dieMap.end(),
                       [die](const auto& entry) { return entry.second.get() == die; });
}

// ---- Limited devices ------------------------------------------------------------------------

QvSmlReturn QvSystemManager::GetAllLimitedDevices(QvSmlVirtualDeviceIds* ids) const {
    if (!ids) return QV_SML_INVALID_INPUT;
    GetAllVirtualizedDeviceIds(State()->limitedDeviceMap, ids);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDeviceInfo(unsigned id, QvSmlDeviceInfo* info) const {
    const auto s = State();
    const auto it = s->limitedDeviceMap.find(id);
    if (it == s->limitedDeviceMap.end()) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!info) return QV_SML_INVALID_INPUT;
    const QvLimitedDeviceInfo& record = it->second;
    info->deviceId = id;
    info->gpuId = record.gpuId;
    info->virtualizationMode = static_cast<QvSmlDeviceVirtualizationMode>(record.virtualizationMode);
    info->brand = QV_SML_BRAND_UNKNOWN;
    CopyTruncated(info->bdfId, record.bdf);
    CopyTruncated(info->name, record.name);
    CopyTruncated(info->uuid, "");
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDeviceState(unsigned id, int* state) const {
    const auto s = State();
    const auto it = s->limitedDeviceMap.find(id);
    if (it == s->limitedDeviceMap.end()) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!it->second.qvgvm && it->second.nodeId == -1) return QV_SML_SYSFS_ERROR;
    if (!state) return QV_SML_INVALID_INPUT;
    *state = 0;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDeviceDieCount(unsigned id, unsigned* count) const {
    const auto s = State();
    const auto it = s->limitedDeviceMap.find(id);
    if (it == s->limitedDeviceMap.end()) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!count) return QV_SML_INVALID_INPUT;
    *count = OpensAsDirectory(g_qvDeviceSearchPath + "/" + it->second.bdf + "/smi1") ? 2 : 1;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDieUnavailableReason(unsigned id, unsigned die,
                                                            QvSmlDeviceUnavailableReasonInfo* info) const {
    const auto s = State();
    const auto it = s->limitedDeviceMap.find(id);
    if (it == s->limitedDeviceMap.end()) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!info) return QV_SML_INVALID_INPUT;
    const QvLimitedDeviceInfo& record = it->second;
    if (record.nodeId == -1) {
        if (!record.qvgvm) return CheckNodeInvalidReason(record.bdf, info);
        info->reason = 103;
        CopyTruncated(info->text, c_deviceUnactiveGpuInMiniDriver);
        return QV_SML_SUCCESS;
    }

    std::string file = s->layoutNodePath + std::to_string(record.nodeId) + "/inactive_reason";
    if (die != 0) file += std::to_string(die);
    if (!CheckIfFileExist(file)) return QV_SML_NOT_SUPPORTED;
    std::ifstream in(HostPath(file));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    std::string line;
    if (!std::getline(in, line)) {
        info->reason = 0;
        return QV_SML_SUCCESS;
    }
    int reason = 0;
    if (!stoi_nt(line, reason, 10)) return QV_SML_SYSFS_ERROR;
    info->reason = static_cast<unsigned>(reason);
    if (!std::getline(in, line)) return QV_SML_SYSFS_ERROR;
    CopyTruncated(info->text, reason == 1 ? c_deviceUnactiveGpuInMiniDriver : line);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDeviceUnavailableReason(unsigned id,
                                                               QvSmlDeviceUnavailableReasonInfo* info) const {
    unsigned dies = 0;
    const QvSmlReturn rc = GetLimitedDeviceDieCount(id, &dies);
    if (rc != QV_SML_SUCCESS) return rc;
    if (!info) return QV_SML_INVALID_INPUT;
    for (unsigned die = 0; die < dies; ++die) {
        const QvSmlReturn dieRc = GetLimitedDieUnavailableReason(id, die, info);
        if (dieRc != QV_SML_SUCCESS) return dieRc;
        if (info->reason != 0) break;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::CheckNodeInvalidReason(const std::string& bdf,
                                                    QvSmlDeviceUnavailableReasonInfo* info) const {
    if (!info) return QV_SML_INVALID_INPUT;
    bool installed = false;
    const QvSmlReturn rc = CheckIsDriverInstalled(&installed);
    if (rc != QV_SML_SUCCESS) return rc;
    if (!installed) {
        info->reason = 100;
        CopyTruncated(info->text, c_deviceUnactiveDriverNotFound);
        return QV_SML_SUCCESS;
    }
    const std::string powerState = g_qvDeviceSearchPath + "/" + bdf + "/smi/" + c_sysfsPciPowerState;
    if (CheckIfFileExist(powerState) && !CheckIsSysfsAccessible(powerState)) {
        info->reason = 102;
        CopyTruncated(info->text, c_deviceUnactiveSysfsFileNotAccess);
    } else {
        info->reason = 101;
        CopyTruncated(info->text, c_deviceUnactiveLayoutNodeNotFound);
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::CheckIsDriverInstalled(bool* installed) const {
    if (!installed) return QV_SML_INVALID_INPUT;
    std::ifstream in(HostPath(c_moduleListPath));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    *installed = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("selvo") != std::string::npos) {
            *installed = true;
            break;
        }
    }
    return QV_SML_SUCCESS;
}

// ---- Boards ----------------------------------------------------------------------------

void QvSystemManager::ConstructBoardIdMap(const QvSystemState& s) const {
    QvBoardSerialReader reader;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        reader = m_boardSerialReader;
    }
    // Board serials come from the EEPROM service (a QvEeprom made for the step,
    // its GetBoardSerial); without a reader no device has a board id.
    int board = -1;
    std::string lastSerial;
    for (const auto& [id, device] : s.deviceMap) {
        if (device->IsVf()) {
            s.boardIdMap[id] = -1;
            continue;
        }
        char buffer[32] = {};
        unsigned length = sizeof(buffer);
        if (!reader || reader(*device, buffer, &length) != QV_SML_SUCCESS) {
            s.boardIdMap[id] = -1;
            continue;
        }
        const std::string serial(buffer, strnlen(buffer, sizeof(buffer)));
        if (lastSerial.empty() || serial != lastSerial) {
            ++board;
            lastSerial = serial;
        }
        s.boardIdMap[id] = board;
        if (device->IsPf()) {
            for (const auto& [vfBdf, vf] : device->GetVfList()) {
                if (auto vfId = s.bdfDeviceIdMap.find(vfBdf); vfId != s.bdfDeviceIdMap.end())
                    s.boardIdMap[vfId->second] = board;
            }
        }
    }
}

unsigned QvSystemManager::GetDeviceBoardId(unsigned id) const {
    const auto s = State();
    std::call_once(s->boardOnce, [&] { ConstructBoardIdMap(*s); });
    const auto it = s->boardIdMap.find(id);
    return it == s->boardIdMap.end() ? c_noBoardId : static_cast<unsigned>(it->second);
}

QvSmlReturn QvSystemManager::GetDeviceBoardInfo(unsigned id, QvSmlDeviceBoardInfo* info) const {
    const auto s = State();
    std::call_once(s->boardOnce, [&] { ConstructBoardIdMap(*s); });
    const auto it = s->boardIdMap.find(id);
    if (it == s->boardIdMap.end() || it->second == -1) return QV_SML_NOT_SUPPORTED;
    if (!info) return QV_SML_INVALID_INPUT;
    info->boardId = static_cast<unsigned>(it->second);
    info->deviceCount = 0;
    for (const auto& [otherId, board] : s->boardIdMap) {
        if (otherId >= 100 || board != it->second) continue;
        if (info->deviceCount >= QV_SML_MAX_BOARD_DEVICES) break;
        info->deviceIds[info->deviceCount++] = otherId;
    }
    return QV_SML_SUCCESS;
}

// ---- Operating mode ------------------------------------------------------------------------

QvSmlReturn QvSystemManager::GetOpMode(unsigned* mode) const {
    if (!mode) return QV_SML_INVALID_INPUT;
    const std::string dir = State()->systemManagerPath;
    if (dir.empty()) return QV_SML_SYSFS_ERROR;  // no discovery yet
    return ReadSysfs(dir + "/system_maintenance", ExtractRawValueStr, *mode);
}

QvSmlReturn QvSystemManager::SetOpMode(unsigned mode) const {
    const std::string dir = State()->systemManagerPath;
    const std::string file = dir + "/system_maintenance";
    if (dir.empty() || !CheckIfFileWritable(file)) return QV_SML_PERMISSION_DENIED;
    return WriteSysfs(file, mode);
}

// ---- Processes --------------------------------------------------------------------------------

QvSmlReturn QvSystemManager::GetProcessInfo(QvSmlProcessInfo* records, unsigned capacity, unsigned* count,
                                            int gpuFilter, bool includeIdle) const {
    const auto processes = GetProcessManagement();
    if (!processes) return QV_SML_NO_DEVICES;
    return processes->GetProcessInfo(records, capacity, count, gpuFilter, includeIdle);
}

QvSmlReturn QvSystemManager::GetProcessInfo_v2(QvSmlProcessInfo_v2* records, unsigned capacity, unsigned* count,
                                               int gpuFilter, bool includeIdle, bool includeInvisible) const {
    const auto processes = GetProcessManagement();
    if (!processes) return QV_SML_NO_DEVICES;
    return processes->GetProcessInfo_v2(records, capacity, count, gpuFilter, includeIdle, includeInvisible);
}

QvSmlReturn QvSystemManager::GetProcessInfo_v3(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count,
                                               int gpuFilter, bool includeIdle) const {
    const auto processes = GetProcessManagement();
    if (!processes) return QV_SML_NO_DEVICES;
    return processes->GetProcessInfo_v3(records, capacity, count, gpuFilter, includeIdle);
}

QvSmlReturn QvSystemManager::GetSgpuParentProcess(unsigned id, unsigned* count, QvSmlProcessInfo_v3* records) const {
    if (!count) return QV_SML_INVALID_INPUT;
    const auto processes = GetProcessManagement();
    if (!processes) return QV_SML_NO_DEVICES;
    unsigned total = 0;
    QvSmlReturn rc = processes->GetProcessInfo(nullptr, 0, &total, -1, false);
    if (rc != QV_SML_SUCCESS) return rc;
    if (total == 0) {
        *count = 0;
        return QV_SML_SUCCESS;
    }
    std::vector<QvSmlProcessInfo_v3> all(total);
    unsigned listed = 0;
    rc = processes->GetProcessInfo_v3(all.data(), total, &listed, -1, false);
    // A process that appeared since the count does not fit; the ones that do are enough.
    if (rc != QV_SML_SUCCESS && rc != QV_SML_INPUT_TOO_SMALL) return rc;
    listed = std::min(listed, total);

    const unsigned room = records ? *count : 0;
    unsigned matches = 0;
    for (unsigned i = 0; i < listed; ++i) {
        const QvSmlProcessInfo_v3& process = all[i];
        if (process.entryCount == 0 || process.entries[0].deviceId != id) continue;
        if (matches < room) records[matches] = process;
        ++matches;
    }
    *count = matches;
    return matches > room ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::KillAllProcess() const {
    const auto processes = GetProcessManagement();
    if (!processes) return QV_SML_NO_DEVICES;
    return processes->KillAllProcess();
}

}  // namespace qvsml
