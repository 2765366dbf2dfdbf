#pragma once
// QvSystemManager: the library's device registry, one per process. Initialize
// discovers the GPUs and target NICs of the host (driver layout tree, PCI
// device directory), numbers them, builds a device object per usable GPU,
// records the others as limited devices and builds the topology and process
// list objects. Every query answers from the last discovery.
//
// One discovery's result is an immutable snapshot that a run builds aside and
// publishes in one step, so a forced re-initialisation never pulls objects from
// under a call in another thread: a caller holds the shared pointers it got
// (device, topology, process list) for its call. Objects not built yet (before
// the first successful discovery, or after one that found nothing) come back as
// empty pointers; the process queries then return QV_SML_NO_DEVICES.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvsml.h"
#include "qvsml/return.h"
#include "sml/core/constants.h"  // g_qvDeviceSearchPath, the search path the C API passes
#include "sml/core/device.h"
#include "sml/core/layout_node.h"
#include "sml/core/process_management.h"
#include "sml/core/sys_utils.h"

namespace qvsml {

class QvTopology;
struct QvSystemState;

// Reads a device's board serial into buffer (room *length, in/out) and returns
// 0, or a code when the device has none. Devices with equal serials that follow
// each other in id order share a board.
using QvBoardSerialReader = std::function<QvSmlReturn(IQvDevice& device, char* buffer, unsigned* length)>;

// Builds a discovery run's topology object from the run's layout nodes and NICs
// (sysUtils never null). The topology is a service: the services layer installs
// its builder (QvServiceManager::InstallDiscoveryParts), so the core never
// includes it. Without a builder a discovery publishes no topology.
using QvTopologyBuilder = std::function<std::shared_ptr<QvTopology>(
    std::unique_ptr<QvSysUtils> sysUtils, bool qvr410Series, const std::map<std::string, QvGpuNodeInfo>& nodes,
    const std::vector<QvNiNodeInfo>& nics)>;

class QvSystemManager {
public:
    // The registry's "none" values of the id lookups.
    static constexpr unsigned c_noDeviceId = c_invalidDeviceId;  // 9999
    static constexpr unsigned c_noBoardId = 0xFFFFFFFF;
    static const std::string c_vendorIdConfigFile;  // "/opt/smi/etc/vendorid"

    static QvSystemManager* GetInstance();

    // Flags 0 after a successful discovery: 0 at once. Otherwise one discovery
    // run: 0, or 2 when no device was registered (the registry is then left
    // uninitialised and without objects, so a later call discovers again).
    // sysUtils may be empty (a default one is made); it goes to the topology.
    QvSmlReturn Initialize(const std::string& searchPath, std::unique_ptr<QvSysUtils> sysUtils, unsigned flags);
    bool IsInitialized() const;

    // A non-empty path replaces the built-in choice in every later run.
    void SetQvcdPath(const std::string& path);
    void SetSystemManagerPath(const std::string& path);

    std::shared_ptr<QvDevice> CreateNewDevice(const std::string& directory, int vendorId, int deviceId);
    std::shared_ptr<QvDevice> CreateNewDevice(int vendorId, int deviceId);

    // ---- Paths and objects of the last discovery ----
    std::string GetLayoutNodePath() const;     // driver class path + "layout/nodes/"
    std::string GetQvcdPath() const;           // driver class path, ends with "/"
    std::string GetSystemManagerPath() const;  // manager directory, no trailing "/"
    // Empty before a successful discovery.
    std::shared_ptr<QvTopology> GetTopology() const;
    std::shared_ptr<IQvProcessManagement> GetProcessManagement() const;
    // Copies of the layout nodes (BDF order) and of the NIC list.
    std::map<std::string, QvGpuNodeInfo> GetGpuNodeInfoMap() const;
    std::vector<QvNiNodeInfo> GetTargetNiList() const;

    // ---- Device lookups and counts ----
    std::shared_ptr<QvDevice> GetDeviceById(unsigned id) const;  // empty when none
    unsigned GetDeviceIdByBdf(const std::string& bdf) const;     // 9999 when none
    unsigned GetDeviceIdByUuid(const std::string& uuid) const;   // 9999 when none
    std::string GetBdfIdByDeviceId(unsigned id) const;           // registered, else limited, else ""
    unsigned GetAvailableDeviceCount() const;
    int GetPfDeviceCount() const;
    int GetTargetNiCount() const;
    // 6 when index is not below the NIC count; copies at most size bytes, NUL included.
    QvSmlReturn GetNiName(unsigned index, unsigned size, char* name) const;
    // The PF whose VF list holds the BDF, or empty.
    std::shared_ptr<QvDevice> GetPfAncestor(const std::string& bdf) const;

    // ---- Layout-node lookups (first match in BDF order) ----
    int GetGpuIdByDeviceId(unsigned id) const;             // 0 when none
    unsigned GetDeviceIdByNodeId(unsigned nodeId) const;   // 9999 when none
    unsigned GetDeviceIdByGpuId(unsigned gpuId) const;     // low 16 bits compared; 9999 when none
    unsigned GetDieIdByGpuId(unsigned gpuId) const;        // gpuId >> 16
    unsigned GetGpuIdByBdfId(const std::string& bdf) const;  // 0 when none
    unsigned GetGpuIdByBdfAndDieId(const std::string& bdf, unsigned die) const;
    int GetRenderMinorByBdfId(const std::string& bdf) const;  // 0 when none
    std::unordered_map<unsigned, std::string> GetGpuBdfIdMap() const;  // GPU id -> BDF
    std::unordered_map<unsigned, unsigned> GetSgpuIdMap() const;       // GPU id -> sGPU local id
    QvSmlReturn GetLocalAndRemoteUuid(std::string& local, std::vector<std::string>& remotes) const;

    // ---- Die handles ----
    std::shared_ptr<QvDieInfo> GetDieBySmlId(unsigned id) const;
    // Key: for devices below 100 the running die number (the compute runtime's
    // device number); for devices 100 and up the device id.
    std::shared_ptr<QvDieInfo> GetDieByZeluId(unsigned key) const;
    bool CheckDeviceHandle(const QvDieInfo* die) const;

    // ---- Limited devices (6 for an id that is none) ----
    QvSmlReturn GetAllLimitedDevices(QvSmlVirtualDeviceIds* ids) const;
    QvSmlReturn GetLimitedDeviceInfo(unsigned id, QvSmlDeviceInfo* info) const;
    QvSmlReturn GetLimitedDeviceState(unsigned id, int* state) const;
    QvSmlReturn GetLimitedDeviceDieCount(unsigned id, unsigned* count) const;
    QvSmlReturn GetLimitedDieUnavailableReason(unsigned id, unsigned die,
                                               QvSmlDeviceUnavailableReasonInfo* info) const;
    QvSmlReturn GetLimitedDeviceUnavailableReason(unsigned id, QvSmlDeviceUnavailableReasonInfo* info) const;
    QvSmlReturn CheckNodeInvalidReason(const std::string& bdf, QvSmlDeviceUnavailableReasonInfo* info) const;
    QvSmlReturn CheckIsDriverInstalled(bool* installed) const;

    // ---- Boards ----
    unsigned GetDeviceBoardId(unsigned id) const;  // 0xFFFFFFFF when none
    // 3 when the device has no board id.
    QvSmlReturn GetDeviceBoardInfo(unsigned id, QvSmlDeviceBoardInfo* info) const;
    // Replaces where board serials come from (by default the EEPROM service's
    // GetBoardSerial); tests set their own.
    void SetBoardSerialReader(QvBoardSerialReader reader);
    // Kept until ResetForTesting; every later discovery builds its topology with it.
    void SetTopologyBuilder(QvTopologyBuilder builder);

    // ---- Operating mode ("system_maintenance" in the manager directory) ----
    QvSmlReturn GetOpMode(unsigned* mode) const;
    QvSmlReturn SetOpMode(unsigned mode) const;

    // ---- Processes (QV_SML_NO_DEVICES before a successful discovery) ----
    QvSmlReturn GetProcessInfo(QvSmlProcessInfo* records, unsigned capacity, unsigned* count, int gpuFilter,
                               bool includeIdle) const;
    QvSmlReturn GetProcessInfo_v2(QvSmlProcessInfo_v2* records, unsigned capacity, unsigned* count, int gpuFilter,
                                  bool includeIdle, bool includeInvisible) const;
    QvSmlReturn GetProcessInfo_v3(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count, int gpuFilter,
                                  bool includeIdle) const;
    // The processes whose first GPU entry belongs to device id: copies as many as
    // *count gives room for and writes the number of matches back; 10 when that
    // number exceeds the room.
    QvSmlReturn GetSgpuParentProcess(unsigned id, unsigned* count, QvSmlProcessInfo_v3* records) const;
    QvSmlReturn KillAllProcess() const;

    // A device for a PCI directory that has no registered object (limited
    // devices): vendor and device id 0, not initialised, with a fresh channel.
    std::shared_ptr<QvDevice> MockDevice(const std::string& directory) const;

    // Test seam: drops every object and path, as at process start.
    void ResetForTesting();

    QvSystemManager(const QvSystemManager&) = delete;
    QvSystemManager& operator=(const QvSystemManager&) = delete;

private:
    QvSystemManager();
    ~QvSystemManager();

    // The snapshot a query reads: the one being built when called from inside a
    // discovery run (device constructor, topology build), else the published one.
    std::shared_ptr<const QvSystemState> State() const;
    void Publish(std::shared_ptr<QvSystemState> state);

    QvSmlReturn InitializeForLinux(const std::string& searchPath, std::unique_ptr<QvSysUtils> sysUtils);
    // Discovery steps on the run's own state.
    void InitVendorId(QvSystemState& s) const;
    void ParseLayoutNodeInfo(QvSystemState& s) const;
    void DiscoverQvDevices(QvSystemState& s, const std::string& searchPath);
    bool GetQvDeviceInfo(const QvSystemState& s, const std::string& directory, int& vendor, int& deviceId,
                         bool& qvgvm) const;
    void ParseTargetNiNodeInfo(QvSystemState& s, const std::string& directory, const std::string& bdf) const;
    unsigned AssignDeviceIdForNewDevice(QvSystemState& s, const std::string& bdf, bool qvgvm) const;
    void SetDeviceAttribute(const QvSystemState& s, unsigned id, const std::shared_ptr<QvDevice>& device);
    void ConnectPfAndVfDevice(QvSystemState& s) const;
    void GetRenderIdAndCardId(QvSystemState& s) const;
    void ConstructBoardIdMap(const QvSystemState& s) const;

    mutable std::mutex m_mutex;        // one discovery at a time
    mutable std::mutex m_stateMutex;   // guards the published snapshot pointer
    std::shared_ptr<QvSystemState> m_state;
    std::string m_qvcdPath;            // kept across runs once chosen
    std::string m_systemManagerPath;
    QvBoardSerialReader m_boardSerialReader;
    QvTopologyBuilder m_topologyBuilder;  // guarded by m_mutex, as discovery reads it
};

}  // namespace qvsml
