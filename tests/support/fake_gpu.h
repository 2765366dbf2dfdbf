#pragma once
// Fake GPU hosts for tests, built on QvFakeHost: PCI function directories with
// the driver's "smi/" and "smi1/" interface files, the driver's layout nodes and
// links, its manager directory, /dev/dri/by-path, /proc/modules and the
// driver's and the system's process trees.
//
//   qvtest::QvFakeGpuHost gpus;                 // empty host, driver loaded
//   gpus.AddGpu({.bdf = "0000:03:00.0", .nodeId = 1, .gpuId = 0x11});
//   gpus.DieFile("0000:03:00.0", 0, "showtemp", "hotspot: 4200\n");
//
//   qvtest::QvFakeGpuHost host = ...; qvtest::BuildStandardHost(host);  // the shared layout below
//
// All paths are host paths; the host root is set for the object's lifetime.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sml/core/driver_data_handler.h"
#include "tests/support/fake_host.h"

namespace qvtest {

// One PCI function of a GPU board.
struct QvFakeGpuSpec {
    std::string bdf{};              // "0000:03:00.0"
    unsigned vendorId = 0x9999;
    unsigned deviceId = 0x4020;   // QVR380
    unsigned dies = 1;            // 2 adds the "smi1/" directory
    int isaMajor = 10;            // "showisaversion"; -1 writes no file
    int isaMinor = 88;
    unsigned boardType = 0x17;    // "showboardtype"
    int dieId = 0;                // "showtopology" die_id
    int nodeId = -1;              // layout node number; -1: no layout node
    unsigned gpuId = 0;           // the node's GPU id ("gid")
    std::string uniqueId{};         // the node's "unique_id" (UUID "GPU-" + it)
    bool nodeIsVf = false;        // the node's "is_vf 1"
    int topologyId = -1;          // the node's "topology_id"; -1 writes none
    int renderMinor = 128;        // the node's "drm_render_minor"
    bool qvgvm = false;           // bound to the virtualization driver
    bool accessible = true;       // false: "pcipowerstate" cannot be read (limited device)
    std::string cardName{};         // e.g. "showcardname"; "" writes no file
    int numaNode = 0;
    std::string localCpuList = "0-3";
    std::string renderNode{};       // e.g. "renderD128": /dev/dri/by-path link
    std::string drmCard{};          // e.g. "card0"
};

// A process in the driver's process tree ("<class dir>/proc/<driverPid>/").
struct QvFakeProcess {
    unsigned driverPid = 0;
    std::string nspid{};  // "" writes no file
    std::string name{};   // "" writes no file
    std::vector<std::pair<unsigned, unsigned long long>> vram{};  // (file number n, bytes)
    std::vector<std::pair<unsigned, unsigned>> ringbufs{};        // (type, gpuid)
};

class QvFakeGpuHost {
public:
    // The driver's class directory and manager directory as discovery finds them.
    static constexpr const char* c_classDir = "/sys/class/selvo/qvcd/";
    static constexpr const char* c_managerDir = "/sys/devices/virtual/qvcd/qvcd/manager";
    static constexpr const char* c_pciDir = "/sys/bus/pci/devices";

    // An empty host with the driver loaded and its class and manager directories.
    QvFakeGpuHost();

    QvFakeHost& Host() { return m_host; }
    std::string DeviceDir(const std::string& bdf) const;           // host path
    std::string SmiDir(const std::string& bdf, unsigned die) const;  // ends in "/"
    std::string NodeDir(int nodeId) const;                           // no trailing "/"

    QvFakeGpuHost& AddGpu(const QvFakeGpuSpec& spec);
    // A network function with an "infiniband/<ifName>" entry.
    QvFakeGpuHost& AddNic(const std::string& bdf, unsigned vendorId, const std::string& ifName, int numaNode = 0);
    // Any other PCI function.
    QvFakeGpuHost& AddPciFunction(const std::string& bdf, unsigned vendorId, unsigned deviceId);
    // A file of a die's interface directory.
    QvFakeGpuHost& DieFile(const std::string& bdf, unsigned die, const std::string& name, const std::string& text);
    // A file of a layout node directory.
    QvFakeGpuHost& NodeFile(int nodeId, const std::string& name, const std::string& text);
    // A CPU node ("type" cpu, GPU id 0).
    QvFakeGpuHost& AddCpuNode(int nodeId);
    // A link from one layout node to another (its "properties" file).
    QvFakeGpuHost& AddLink(int fromNode, int toNode, int type, int distance, bool direct = true);
    // Appends a VF block to a PF's "gpuvf" list.
    QvFakeGpuHost& AddVf(const std::string& pfBdf, int vfIndex, const std::string& vfBdf, bool active = true);
    QvFakeGpuHost& AddProcess(const QvFakeProcess& process);
    // A process of the caller's procfs holding the driver's device node open.
    QvFakeGpuHost& AddNodeHolder(unsigned pid, const std::string& comm);
    // "layout/properties" of the class directory.
    QvFakeGpuHost& LayoutProperties(const std::string& text);
    // Writes /proc/modules with or without the driver.
    QvFakeGpuHost& SetDriverLoaded(bool loaded);

private:
    QvFakeHost m_host;
    unsigned m_linkCount = 0;  // links are named link0, link1, ... across the host
};

// The shared standard host:
//   0000:00:00.0  vendor 0x8086, not a GPU (ignored)
//   0000:03:00.0  QVR380 (0x4020), two dies, ISA 10.88, node 1, GPU id 0x11,
//                 NUMA 0, CPUs 0-3, renderD128/card0            -> device 0
//   0000:13:00.0  QVR350 (0x4000), "pcipowerstate" unreadable, no node
//                                                                 -> limited 2
//   0000:43:00.0  QVR410-A (0x4140), bound to the virtualization driver, ISA
//                 15.0, no node, gpuvf: VF #0 0000:43:00.4 active -> device 100
//   0000:43:00.4  QVR410-A VF (0x4158), accessible, no node      -> limited 3 (VF)
//   0000:83:00.0  QVR310 (0x4001), one die, ISA 10.0, node 2, GPU id 0x12,
//                 NUMA 1, CPUs 4-7, renderD129/card1            -> device 1
//   0000:a1:00.0  NIC, vendor 0x15B3, infiniband mlx5_0, NUMA 1  -> NIC 0
//   layout: node 0 a CPU node; nodes 1 and 2 joined by direct links of type 4,
//   distance 15; "layout/properties" local_uuid L-0001, remote_uuid R-0001 and R-0002.
void BuildStandardHost(QvFakeGpuHost& host);

// The one in-memory driver channel of the tests, to inject into a device
// (device.SetDriverDataHandler(channel)): interface files per die and opcode,
// the layout node's two files and a register file. It records every request
// and answers some of them, as the driver's request-then-answer interface files
// do. Die 0 is die 0; any other die is the second die, as on the driver.
class QvFakeDriverDataHandler : public qvsml::IQvDriverDataHandler {
public:
    using Key = std::pair<unsigned, qvsml::selvo_smi_opcode>;
    // (die 0 or 1, opcode) -> text; an absent file fetches and sets as 3.
    std::map<std::pair<unsigned, qvsml::selvo_smi_opcode>, std::string> files;
    // The last text set per (die, opcode), without the newline.
    std::map<std::pair<unsigned, qvsml::selvo_smi_opcode>, std::string> written;
    int active = 1;
    QvSmlReturn activeResult = QV_SML_SUCCESS;
    // die -> inactive-reason text; an absent die gives 3.
    std::map<unsigned, std::string> inactiveReasons;
    // Register values; unknown addresses read 0. readHook, when set, answers reads.
    std::map<uint64_t, unsigned> registers;
    std::function<unsigned(uint64_t address)> readHook;
    QvSmlReturn registerResult = QV_SML_SUCCESS;
    // Every register access in order: (is write, address, value).
    std::vector<std::tuple<bool, uint64_t, unsigned>> registerLog;
    qvsml::IQvDevice* attachedTo = nullptr;

    // Every text set, in order (also the refused ones): (die 0/1, opcode, text).
    std::vector<std::tuple<unsigned, qvsml::selvo_smi_opcode, std::string>> log;
    // Every successful fetch, in order.
    std::vector<Key> fetches;
    // (die, opcode) -> request text -> the text the interface answers next.
    std::map<Key, std::map<std::string, std::string>> answers;
    // Forced codes of an interface, and request texts the driver refuses (5).
    std::map<Key, QvSmlReturn> fetchResults;
    std::map<Key, QvSmlReturn> setResults;
    std::set<std::string> refusedRequests;

    static Key MakeKey(unsigned die, qvsml::selvo_smi_opcode opcode) { return {die == 0 ? 0u : 1u, opcode}; }

    void SetFile(unsigned die, qvsml::selvo_smi_opcode opcode, const std::string& text) {
        files[MakeKey(die, opcode)] = text;
    }
    // After `request` is set on the interface, it answers `answer`.
    void Answer(unsigned die, qvsml::selvo_smi_opcode opcode, const std::string& request, const std::string& answer) {
        answers[MakeKey(die, opcode)][request] = answer;
        files.emplace(MakeKey(die, opcode), "");
    }
    // The texts set on one interface, in order.
    std::vector<std::string> Requests(unsigned die, qvsml::selvo_smi_opcode opcode) const;
    unsigned FetchCount(unsigned die, qvsml::selvo_smi_opcode opcode) const;

    QvSmlReturn FetchData(unsigned die, qvsml::selvo_smi_opcode opcode, std::string& text) override;
    QvSmlReturn SetData(unsigned die, qvsml::selvo_smi_opcode opcode, const std::string& text) override;
    QvSmlReturn FetchNodeDataActive(int& value) override;
    QvSmlReturn FetchNodeDataInactiveReason(unsigned die, std::string& text) override;
    void UpdateDeviceProperties(qvsml::IQvDevice* device) override { attachedTo = device; }
    QvSmlReturn WriteRegister(unsigned die, unsigned long address, unsigned value) override;
    // Answers like the driver: "addr 0x... val 0x...".
    QvSmlReturn ReadRegister(unsigned die, unsigned long address, std::string& text) override;
};

// Resets the library's registry singletons (devices and services) when made and
// when destroyed, so that every test starts from an uninitialised library.
class QvRegistryReset {
public:
    QvRegistryReset();
    ~QvRegistryReset();
    QvRegistryReset(const QvRegistryReset&) = delete;
    QvRegistryReset& operator=(const QvRegistryReset&) = delete;
};

namespace stdhost {
inline const std::string c_twoDie = "0000:03:00.0";
inline const std::string c_limited = "0000:13:00.0";
inline const std::string c_qvgvm = "0000:43:00.0";
inline const std::string c_vf = "0000:43:00.4";
inline const std::string c_oneDie = "0000:83:00.0";
inline const std::string c_nic = "0000:a1:00.0";
}  // namespace stdhost

}  // namespace qvtest
