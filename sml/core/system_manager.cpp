/*
 * Answers every registry query from one discovery snapshot (QvSystemState) reached through
 * State(). State() returns the object a discovery run on this thread has put in g_buildingState,
 * or else a copy of the published shared pointer taken under m_stateMutex. Each query keeps that
 * pointer for its whole call, so a Publish from another thread cannot free the maps it is walking.
 * Path and builder setters take m_mutex, while the board serial reader sits under m_stateMutex.
 * Limited-device queries read driver layout files and /proc/modules to explain why a device is
 * unusable, board ids are built lazily once per snapshot, and process queries forward to the
 * snapshot's process object.
 */
#include "sml/core/system_manager.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>

#include "qvsml/host_root.h"
#include "sml/core/attributes.h"
#include "sml/core/device_ids.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/system_state.h"
#include "sml/core/text_copy.h"

namespace qvsml {

using layout::CheckIsSysfsAccessible;
using layout::GetGpuBdfId;
using layout::GetGpuId;

const std::string QvSystemManager::c_vendorIdConfigFile = "/opt/smi/etc/vendorid";

// When this is set on a thread, State() on that thread returns it instead of the published
// snapshot. Being thread_local, other threads keep reading the published snapshot meanwhile.
thread_local QvSystemState* g_buildingState = nullptr;

namespace {

// Scanned line by line by CheckIsDriverInstalled, read through HostPath.
const std::string c_moduleListPath = "/proc/modules";

}  // namespace

// ---- Instance and snapshot ------------------------------------------------------

QvSystemManager::QvSystemManager() : m_state(std::make_shared<QvSystemState>()) {}
QvSystemManager::~QvSystemManager() = default;

QvSystemManager* QvSystemManager::GetInstance() {
    // Function-local static: built on first call with thread-safe initialisation and never
    // destroyed before program exit, so the returned pointer stays valid.
    static QvSystemManager instance;
    return &instance;
}

std::shared_ptr<const QvSystemState> QvSystemManager::State() const {
    // This check comes before the lock, so a call made while the run is being built never touches
    // m_stateMutex.
    if (g_buildingState)
        return std::shared_ptr<const QvSystemState>(std::shared_ptr<const QvSystemState>(), g_buildingState);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The copy is made under the lock so it cannot race with Publish's swap. The caller's copy
    // keeps this snapshot alive even after a later Publish replaces it.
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
    // m_mutex is taken first to keep a discovery from running during the reset.
    std::lock_guard<std::mutex> lock(m_mutex);
    Publish(std::make_shared<QvSystemState>());
    // Taken only after Publish returns, because Publish locks m_stateMutex itself and std::mutex
    // is not recursive. The reader field is cleared under this lock and the others under m_mutex,
    // matching the locks their setters use.
    std::lock_guard<std::mutex> stateLock(m_stateMutex);
    m_qvcdPath.clear();
    m_systemManagerPath.clear();
    m_boardSerialReader = nullptr;
    m_topologyBuilder = nullptr;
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

void QvSystemManager::SetTopologyBuilder(QvTopologyBuilder builder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_topologyBuilder = std::move(builder);
}

void QvSystemManager::SetBoardSerialReader(QvBoardSerialReader reader) {
    // This uses m_stateMutex, not m_mutex, because ConstructBoardIdMap reads the reader from const
    // queries under m_stateMutex.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_boardSerialReader = std::move(reader);
}

// ---- Paths and objects ------------------------------------------------------------

std::string QvSystemManager::GetLayoutNodePath() const { return State()->layoutNodePath; }
std::string QvSystemManager::GetQvcdPath() const { return State()->qvcdPath; }
std::string QvSystemManager::GetSystemManagerPath() const { return State()->systemManagerPath; }
std::shared_ptr<QvTopology> QvSystemManager::GetTopology() const { return State()->topology; }
std::shared_ptr<IQvProcessManagement> QvSystemManager::GetProcessManagement() const {
    return State()->processManagement;
}
// Returns a copy, so the caller's map stays valid and unchanged after a later discovery.
std::map<std::string, QvGpuNodeInfo> QvSystemManager::GetGpuNodeInfoMap() const { return State()->gpuNodeInfoMap; }
std::vector<QvNiNodeInfo> QvSystemManager::GetTargetNiList() const { return State()->targetNiList; }

// ---- Device lookups and counts ------------------------------------------------------

std::shared_ptr<QvDevice> QvSystemManager::GetDeviceById(unsigned id) const {
    const auto s = State();
    const auto it = s->deviceMap.find(id);
    // The returned device pointer keeps its object alive on its own once the snapshot copy s is
    // released.
    return it == s->deviceMap.end() ? nullptr : it->second;
}

unsigned QvSystemManager::GetDeviceIdByBdf(const std::string& bdf) const {
    const auto s = State();
    const auto it = s->bdfDeviceIdMap.find(bdf);
    return it == s->bdfDeviceIdMap.end() ? c_noDeviceId : it->second;
}

unsigned QvSystemManager::GetDeviceIdByUuid(const std::string& uuid) const {
    const auto s = State();
    // Scans in deviceMap order and returns the first id whose device UUID compares equal.
    for (const auto& [id, device] : s->deviceMap)
        if (device->GetDeviceUuid() == uuid) return id;
    return c_noDeviceId;
}

std::string QvSystemManager::GetBdfIdByDeviceId(unsigned id) const {
    const auto s = State();
    // Registered devices are looked up before limited ones, so an id present in both yields the
    // registered BDF.
    if (auto it = s->deviceMap.find(id); it != s->deviceMap.end()) return it->second->GetBdfId();
    if (auto it = s->limitedDeviceMap.find(id); it != s->limitedDeviceMap.end()) return it->second.bdf;
    return {};
}

unsigned QvSystemManager::GetAvailableDeviceCount() const { return State()->availableDeviceCount; }

int QvSystemManager::GetPfDeviceCount() const {
    const auto s = State();
    // PF count is the registered total minus the available count: 6 registered with 4 available
    // gives 2.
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
    // Walks ids upward from 100 and stops at the first gap. With qvgvmDeviceIdCounter 103 and only
    // 100 and 101 present, it checks those two and stops at 102.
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

// 0x2ABCD gives die 2; any id below 0x10000 gives die 0.
unsigned QvSystemManager::GetDieIdByGpuId(unsigned gpuId) const { return gpuId >> 16; }

unsigned QvSystemManager::GetGpuIdByBdfId(const std::string& bdf) const {
    const auto s = State();
    const auto it = s->gpuNodeInfoMap.find(bdf);
    return it == s->gpuNodeInfoMap.end() ? 0 : it->second.gpuId;
}

unsigned QvSystemManager::GetGpuIdByBdfAndDieId(const std::string& bdf, unsigned die) const {
    const unsigned gpuId = GetGpuIdByBdfId(bdf);
    // 0 means no layout node and stays 0. Otherwise the die goes into bits 16 and up: gpuId 0x1A2B
    // with die 1 gives 0x11A2B.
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
    // Only the path is copied out; the snapshot is not held while the file is read.
    const std::string qvcdPath = State()->qvcdPath;
    if (qvcdPath.empty()) return QV_SML_SYSFS_ERROR;  // no discovery yet: no driver class directory
    std::ifstream in(HostPath(qvcdPath + "layout/properties"));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    local.clear();
    remotes.clear();
    std::string line;
    while (std::getline(in, line)) {
        // Matches the key anywhere in a line. If several lines carry local_uuid, the last one
        // wins; remote values are kept in file order.
        if (line.find("local_uuid") != std::string::npos) {
            local = ExtractValueStrSeparatedBySpace(line);
        } else if (line.find("remote_uuid") != std::string::npos) {
            remotes.push_back(ExtractValueStrSeparatedBySpace(line));
        }
    }
    // Success needs a local UUID; an empty remote list is still success.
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
    // Checks pointer identity against the current snapshot only. After a re-discovery, a handle
    // from an older snapshot fails even though its object may still be alive.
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
    // An unknown id reports DEVICE_NOT_AVAILABLE before a null info is checked.
    if (it == s->limitedDeviceMap.end()) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!info) return QV_SML_INVALID_INPUT;
    const QvLimitedDeviceInfo& record = it->second;
    info->deviceId = id;
    info->gpuId = record.gpuId;
    info->virtualizationMode = static_cast<QvSmlDeviceVirtualizationMode>(record.virtualizationMode);
    info->brand = QV_SML_BRAND_UNKNOWN;
    CopyTruncated(info->bdfId, record.bdf);
    CopyTruncated(info->name, record.name);
    // The UUID is written empty, and brand is always unknown for a limited device.
    CopyTruncated(info->uuid, "");
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDeviceState(unsigned id, int* state) const {
    const auto s = State();
    const auto it = s->limitedDeviceMap.find(id);
    if (it == s->limitedDeviceMap.end()) return QV_SML_DEVICE_NOT_AVAILABLE;
    // A non-qvgvm record with no layout node (nodeId -1) is a sysfs error. Every other known
    // record reports state 0.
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
    const std::optional<std::string> dir = QvAttributes::PciAddressDir(it->second.bdf);
    *count = dir && OpensAsDirectory(*dir + "/smi1") ? 2 : 1;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDieUnavailableReason(unsigned id, unsigned die,
                                                            QvSmlDeviceUnavailableReasonInfo* info) const {
    const auto s = State();
    const auto it = s->limitedDeviceMap.find(id);
    if (it == s->limitedDeviceMap.end()) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!info) return QV_SML_INVALID_INPUT;
    const QvLimitedDeviceInfo& record = it->second;
    // No layout node: a non-qvgvm device is diagnosed from the driver and sysfs, while a qvgvm
    // device always gets reason 103.
    if (record.nodeId == -1) {
        if (!record.qvgvm) return CheckNodeInvalidReason(record.bdf, info);
        info->reason = 103;
        CopyTruncated(info->text, c_deviceUnactiveGpuInMiniDriver);
        return QV_SML_SUCCESS;
    }

    std::string file = s->layoutNodePath + std::to_string(record.nodeId) + "/inactive_reason";
    // Die 0 reads "inactive_reason" and others get the die as a suffix: node 3, die 1 reads
    // "<layout>/3/inactive_reason1".
    if (die != 0) file += std::to_string(die);
    // A missing file means NOT_SUPPORTED, checked before any open is attempted.
    if (!CheckIfFileExist(file)) return QV_SML_NOT_SUPPORTED;
    std::ifstream in(HostPath(file));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    std::string line;
    // An empty file reads as reason 0 and leaves the text untouched.
    if (!std::getline(in, line)) {
        info->reason = 0;
        return QV_SML_SUCCESS;
    }
    int reason = 0;
    // The first line is a decimal reason and the second its text; reason 1 swaps in the fixed
    // mini-driver text. A missing second line is an error, though info->reason is already written.
    if (!stoi_nt(line, reason, 10)) return QV_SML_SYSFS_ERROR;
    info->reason = static_cast<unsigned>(reason);
    if (!std::getline(in, line)) return QV_SML_SYSFS_ERROR;
    CopyTruncated(info->text, reason == 1 ? c_deviceUnactiveGpuInMiniDriver : line);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::GetLimitedDeviceUnavailableReason(unsigned id,
                                                               QvSmlDeviceUnavailableReasonInfo* info) const {
    unsigned dies = 0;
    // Also rejects an unknown id before info is checked.
    const QvSmlReturn rc = GetLimitedDeviceDieCount(id, &dies);
    if (rc != QV_SML_SUCCESS) return rc;
    if (!info) return QV_SML_INVALID_INPUT;
    // Dies are read in order and the loop stops at the first nonzero reason. If all dies are 0,
    // info holds the last die read; an error on any die is returned at once.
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
    // The driver check comes first: an unreadable module list is returned as that error, before
    // any sysfs probing.
    const QvSmlReturn rc = CheckIsDriverInstalled(&installed);
    if (rc != QV_SML_SUCCESS) return rc;
    if (!installed) {
        info->reason = 100;
        CopyTruncated(info->text, c_deviceUnactiveDriverNotFound);
        return QV_SML_SUCCESS;
    }
    const std::optional<std::string> dir = QvAttributes::PciAddressDir(bdf);
    const std::string powerState = dir ? *dir + "/smi/" + c_sysfsPciPowerState : std::string();
    // Reason 102 only when the power-state file exists but is not accessible. A missing PCI
    // directory or missing file falls to 101. powerState stays empty without a directory, and dir
    // is tested first.
    if (dir && CheckIfFileExist(powerState) && !CheckIsSysfsAccessible(powerState)) {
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
    // On an open failure *installed is left unwritten.
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    *installed = false;
    std::string line;
    while (std::getline(in, line)) {
        // Substring match on whole lines, so any module line containing the text counts.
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
        // The reader is copied out and called without the lock, so it may itself call queries that
        // take m_stateMutex through State().
        reader = m_boardSerialReader;
    }
    // Board serials come from the EEPROM service (a QvEeprom made for the step,
    // its GetBoardSerial); without a reader no device has a board id.
    int board = -1;
    std::string lastSerial;
    // Walks devices in deviceMap order; the board number rises whenever a read serial differs from
    // the previous one read. Serials A, A, B, A give boards 0, 0, 1, 2.
    for (const auto& [id, device] : s.deviceMap) {
        if (device->IsVf()) {
            // boardIdMap is written through the const snapshot; the call_once in the board queries
            // limits this to one build per snapshot.
            s.boardIdMap[id] = -1;
            continue;
        }
        char buffer[32] = {};
        unsigned length = sizeof(buffer);
        if (!reader || reader(*device, buffer, &length) != QV_SML_SUCCESS) {
            s.boardIdMap[id] = -1;
            continue;
        }
        // The serial runs up to the first NUL in the 32-byte buffer, whatever length the reader
        // returns. The lastSerial.empty() test opens board 0 at the first serial read.
        const std::string serial(buffer, strnlen(buffer, sizeof(buffer)));
        if (lastSerial.empty() || serial != lastSerial) {
            ++board;
            lastSerial = serial;
        }
        s.boardIdMap[id] = board;
        // A PF also writes its board to each VF in its list that has a registered id.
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
    // Built on the first board query of each snapshot. Concurrent callers wait inside call_once,
    // and a new snapshot starts unbuilt.
    std::call_once(s->boardOnce, [&] { ConstructBoardIdMap(*s); });
    const auto it = s->boardIdMap.find(id);
    // A -1 entry cast to unsigned is 0xFFFFFFFF, equal to c_noBoardId, so VFs and unread devices
    // also report none.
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
        // Only ids below 100 sharing the board are listed, the queried device included. Listing
        // stops at QV_SML_MAX_BOARD_DEVICES.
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
    // Returns ReadSysfs's code unchanged; a missing path is a sysfs error here.
    return ReadSysfs(dir + "/system_maintenance", ExtractRawValueStr, *mode);
}

QvSmlReturn QvSystemManager::SetOpMode(unsigned mode) const {
    const std::string dir = State()->systemManagerPath;
    const std::string file = dir + "/system_maintenance";
    // A missing manager path or an unwritable file both report PERMISSION_DENIED, unlike
    // GetOpMode.
    if (dir.empty() || !CheckIfFileWritable(file)) return QV_SML_PERMISSION_DENIED;
    return WriteSysfs(file, mode);
}

// ---- Processes --------------------------------------------------------------------------------

QvSmlReturn QvSystemManager::GetProcessInfo(QvSmlProcessInfo* records, unsigned capacity, unsigned* count,
                                            int gpuFilter, bool includeIdle) const {
    // The returned shared pointer keeps the process object alive for the whole forwarded call,
    // even if a new snapshot is published meanwhile.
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
    // First a count-only call: null buffer, capacity 0, no GPU filter (-1), idle processes
    // excluded. The v3 list below is then sized from it.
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
    // A listed count above total is clamped, so the loop never reads past the vector.
    listed = std::min(listed, total);

    // A null records pointer gives no room, making this a pure count query that returns
    // INPUT_TOO_SMALL whenever any process matches.
    const unsigned room = records ? *count : 0;
    unsigned matches = 0;
    for (unsigned i = 0; i < listed; ++i) {
        const QvSmlProcessInfo_v3& process = all[i];
        // Only the first GPU entry of each process is compared, and processes with no entries are
        // skipped.
        if (process.entryCount == 0 || process.entries[0].deviceId != id) continue;
        if (matches < room) records[matches] = process;
        ++matches;
    }
    *count = matches;
    // With *count 2 and 3 matches: 2 are copied, *count becomes 3 and INPUT_TOO_SMALL is returned.
    return matches > room ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
}

QvSmlReturn QvSystemManager::KillAllProcess() const {
    const auto processes = GetProcessManagement();
    if (!processes) return QV_SML_NO_DEVICES;
    return processes->KillAllProcess();
}

}  // namespace qvsml
