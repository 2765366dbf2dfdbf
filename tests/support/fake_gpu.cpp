/*
 * Builds fake sysfs, devfs and procfs trees for GPU tests on top of QvFakeHost, plus an in-memory
 * driver channel and a guard that resets the library's registries. QvFakeGpuHost writes every file
 * through m_host at host paths derived from the PCI, class and layout-node directories, and each
 * Add method returns *this so calls chain; BuildStandardHost chains them into one shared layout.
 * QvFakeDriverDataHandler keys its interface files by (die folded to 0 or 1, opcode) and serves
 * fetches from them unless a forced result is set. A set can replace the file text with a scripted
 * answer, so a later fetch sees the reply.
 */
#include "tests/support/fake_gpu.h"

#include <cstdio>

#include "sml/core/system_manager.h"
#include "sml/services/service_manager.h"

namespace qvtest {
namespace {

// Lowercase hex with a "0x" prefix and at least four digits, e.g. 0x17 gives "0x0017" and 0x4020
// gives "0x4020"; 16 bytes hold any 32-bit value ("0x", 8 digits, NUL).
std::string Hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%04x", value);
    return buf;
}

}  // namespace

// Even an empty host has the layout nodes directory, the PCI devices directory and a manager
// "system_maintenance" file reading "0".
QvFakeGpuHost::QvFakeGpuHost() {
    m_host.Dir(std::string(c_classDir) + "layout/nodes");
    m_host.Dir(c_pciDir);
    m_host.File(std::string(c_managerDir) + "/system_maintenance", "0\n");
    // Targets of the driver links and of the device-node holders.
    m_host.Dir("/sys/bus/pci/drivers/qvcd");
    m_host.Dir("/sys/bus/pci/drivers/QVGVM");
    m_host.File("/dev/qvcd");
    // Runs last so /proc/modules exists from the start; a test can overwrite it later with
    // SetDriverLoaded(false).
    SetDriverLoaded(true);
}

// c_pciDir has no trailing slash, so one is inserted: "0000:03:00.0" gives
// "/sys/bus/pci/devices/0000:03:00.0".
std::string QvFakeGpuHost::DeviceDir(const std::string& bdf) const { return std::string(c_pciDir) + "/" + bdf; }

// Die 0 maps to "smi/" and every other die number to "smi1/", so dies 1 and 2 share a directory;
// the trailing "/" lets callers append a file name directly.
std::string QvFakeGpuHost::SmiDir(const std::string& bdf, unsigned die) const {
    return DeviceDir(bdf) + (die == 0 ? "/smi/" : "/smi1/");
}

// c_classDir already ends in "/", so node 2 gives "/sys/class/selvo/qvcd/layout/nodes/2".
std::string QvFakeGpuHost::NodeDir(int nodeId) const {
    return std::string(c_classDir) + "layout/nodes/" + std::to_string(nodeId);
}

// Writes the PCI identity files, then each die's interface files, then the optional layout node
// and DRM nodes. Calling it again for the same bdf overwrites same-named files and leaves the
// others. subsystem_vendor repeats vendorId, and subsystem_device is fixed.
QvFakeGpuHost& QvFakeGpuHost::AddGpu(const QvFakeGpuSpec& spec) {
    const std::string dir = DeviceDir(spec.bdf);
    m_host.File(dir + "/vendor", Hex(spec.vendorId) + "\n");
    m_host.File(dir + "/device", Hex(spec.deviceId) + "\n");
    m_host.File(dir + "/subsystem_vendor", Hex(spec.vendorId) + "\n");
    m_host.File(dir + "/subsystem_device", "0x0001\n");
    m_host.File(dir + "/numa_node", std::to_string(spec.numaNode) + "\n");
    m_host.File(dir + "/local_cpulist", spec.localCpuList + "\n");
    // The target is absolute, so Link remaps it into the fake root; both targets are created by
    // the constructor.
    m_host.Link(dir + "/driver", spec.qvgvm ? "/sys/bus/pci/drivers/QVGVM" : "/sys/bus/pci/drivers/qvcd");

    // With dies = 0 no interface directory is written at all.
    for (unsigned die = 0; die < spec.dies; ++die) {
        // Only die 0's "pcipowerstate" is made unreadable. A two-die inaccessible GPU still has a
        // readable "smi1/pcipowerstate". When running as root, Unreadable also drops the DAC
        // capabilities.
        if (die == 0 && !spec.accessible) {
            m_host.Unreadable(SmiDir(spec.bdf, 0) + "pcipowerstate", "D0\n");
        } else {
            DieFile(spec.bdf, die, "pcipowerstate", "D0\n");
        }
        DieFile(spec.bdf, die, "showvendorid", Hex(spec.vendorId) + "\n");
        DieFile(spec.bdf, die, "showboardtype", Hex(spec.boardType) + "\n");
        // Die 0 reports spec.dieId and every later die reports 1, e.g. two dies with dieId 0 give
        // "die_id: 0" and "die_id: 1".
        DieFile(spec.bdf, die, "showtopology", "die_id: " + std::to_string(die == 0 ? spec.dieId : 1) + "\n");
        // A negative isaMajor writes no file, and isaMinor is then unused.
        if (spec.isaMajor >= 0)
            DieFile(spec.bdf, die, "showisaversion",
                    "major: " + std::to_string(spec.isaMajor) + "\nminor: " + std::to_string(spec.isaMinor) + "\n");
        if (!spec.cardName.empty()) DieFile(spec.bdf, die, "showcardname", spec.cardName + "\n");
    }

    // A negative nodeId skips the whole node, so gpuId, uniqueId, renderMinor, nodeIsVf and
    // topologyId go unused.
    if (spec.nodeId >= 0) {
        NodeFile(spec.nodeId, "gid", std::to_string(spec.gpuId) + "\n");
        NodeFile(spec.nodeId, "type", "gpu\n");
        NodeFile(spec.nodeId, "location", spec.bdf + "\n");
        NodeFile(spec.nodeId, "active", "1\n");
        if (!spec.uniqueId.empty()) NodeFile(spec.nodeId, "unique_id", spec.uniqueId + "\n");
        // For renderMinor 129, nodeIsVf false and topologyId -1 the text is "drm_render_minor
        // 129\ndpc0_ap_mask 255\ndpc1_ap_mask 255\nis_vf 0\n".
        std::string properties = "drm_render_minor " + std::to_string(spec.renderMinor) + "\n";
        properties += "dpc0_ap_mask 255\ndpc1_ap_mask 255\n";
        properties += std::string("is_vf ") + (spec.nodeIsVf ? "1" : "0") + "\n";
        if (spec.topologyId >= 0) properties += "topology_id " + std::to_string(spec.topologyId) + "\n";
        NodeFile(spec.nodeId, "properties", properties);
        // Both link directories exist even when empty, so a node without links still lists them;
        // AddLink writes into them.
        m_host.Dir(NodeDir(spec.nodeId) + "/direct_links");
        m_host.Dir(NodeDir(spec.nodeId) + "/indirect_links");
    }

    // The by-path link target "../card0" is relative, so it is kept as is and resolves inside the
    // fake root's /dev/dri.
    if (!spec.drmCard.empty()) {
        m_host.File("/dev/dri/" + spec.drmCard);
        m_host.Link("/dev/dri/by-path/pci-" + spec.bdf + "-card", "../" + spec.drmCard);
    }
    if (!spec.renderNode.empty()) {
        m_host.File("/dev/dri/" + spec.renderNode);
        m_host.Link("/dev/dri/by-path/pci-" + spec.bdf + "-render", "../" + spec.renderNode);
    }
    return *this;
}

// A fixed device id and no driver link, subsystem or interface files; only the numa_node and the
// infiniband entry mark it as a network function.
QvFakeGpuHost& QvFakeGpuHost::AddNic(const std::string& bdf, unsigned vendorId, const std::string& ifName,
                                     int numaNode) {
    const std::string dir = DeviceDir(bdf);
    m_host.File(dir + "/vendor", Hex(vendorId) + "\n");
    m_host.File(dir + "/device", "0x1017\n");
    m_host.File(dir + "/numa_node", std::to_string(numaNode) + "\n");
    m_host.Dir(dir + "/infiniband/" + ifName);
    return *this;
}

// Only vendor and device files, so the function has no driver link and no interface directory.
QvFakeGpuHost& QvFakeGpuHost::AddPciFunction(const std::string& bdf, unsigned vendorId, unsigned deviceId) {
    const std::string dir = DeviceDir(bdf);
    m_host.File(dir + "/vendor", Hex(vendorId) + "\n");
    m_host.File(dir + "/device", Hex(deviceId) + "\n");
    return *this;
}

QvFakeGpuHost& QvFakeGpuHost::DieFile(const std::string& bdf, unsigned die, const std::string& name,
                                      const std::string& text) {
    m_host.File(SmiDir(bdf, die) + name, text);
    return *this;
}

QvFakeGpuHost& QvFakeGpuHost::NodeFile(int nodeId, const std::string& name, const std::string& text) {
    m_host.File(NodeDir(nodeId) + "/" + name, text);
    return *this;
}

// A CPU node gets no properties and no link directories; AddLink from it creates them through the
// file's parent creation.
QvFakeGpuHost& QvFakeGpuHost::AddCpuNode(int nodeId) {
    NodeFile(nodeId, "gid", "0\n");
    NodeFile(nodeId, "type", "cpu\n");
    return *this;
}

// Link names come from one counter shared by the whole host, not one per node. In the standard
// host, 1->2 is link0 and 2->1 is link1. The properties for type 4 to node 2 at distance 15 read
// "type 4\nto 2\ndistance 15\n".
QvFakeGpuHost& QvFakeGpuHost::AddLink(int fromNode, int toNode, int type, int distance, bool direct) {
    const std::string dir = NodeDir(fromNode) + (direct ? "/direct_links/" : "/indirect_links/");
    const std::string name = "link" + std::to_string(m_linkCount++);
    m_host.File(dir + name + "/properties", "type " + std::to_string(type) + "\nto " + std::to_string(toNode) +
                                                "\ndistance " + std::to_string(distance) + "\n");
    return *this;
}

QvFakeGpuHost& QvFakeGpuHost::AddVf(const std::string& pfBdf, int vfIndex, const std::string& vfBdf, bool active) {
    const std::string file = DeviceDir(pfBdf) + "/gpuvf";
    // Read yields "" for an absent file, so the first call creates the list and later calls
    // append, e.g. "VF #0\nBusId:0000:43:00.4\nVF State:Active\n".
    std::string text = m_host.Read(file);
    text += "VF #" + std::to_string(vfIndex) + "\nBusId:" + vfBdf + "\nVF State:" + (active ? "Active" : "Inactive") +
            "\n";
    m_host.File(file, text);
    return *this;
}

QvFakeGpuHost& QvFakeGpuHost::AddProcess(const QvFakeProcess& process) {
    const std::string dir = std::string(c_classDir) + "proc/" + std::to_string(process.driverPid);
    // The process directory is created even when every optional field is empty, so the pid is
    // still listed.
    m_host.Dir(dir);
    if (!process.nspid.empty()) m_host.File(dir + "/nspid", process.nspid + "\n");
    if (!process.name.empty()) m_host.File(dir + "/name", process.name + "\n");
    for (const auto& [number, bytes] : process.vram)
        m_host.File(dir + "/vram_" + std::to_string(number), std::to_string(bytes) + "\n");
    // Ring buffers are numbered by their position in the vector, 0, 1, ..., each with a "type" and
    // a "gpuid" file.
    for (std::size_t i = 0; i < process.ringbufs.size(); ++i) {
        const std::string ring = dir + "/ringbuf/" + std::to_string(i);
        m_host.File(ring + "/type", std::to_string(process.ringbufs[i].first) + "\n");
        m_host.File(ring + "/gpuid", std::to_string(process.ringbufs[i].second) + "\n");
    }
    return *this;
}

// Writes into the system procfs, not the driver's. fd/3 points at the /dev/qvcd the constructor
// made, and /dev/null is created so fd/0's target exists inside the root.
QvFakeGpuHost& QvFakeGpuHost::AddNodeHolder(unsigned pid, const std::string& comm) {
    const std::string dir = "/proc/" + std::to_string(pid);
    m_host.File(dir + "/comm", comm + "\n");
    m_host.Link(dir + "/fd/0", "/dev/null");
    m_host.Link(dir + "/fd/3", "/dev/qvcd");
    m_host.File("/dev/null");
    return *this;
}

QvFakeGpuHost& QvFakeGpuHost::LayoutProperties(const std::string& text) {
    m_host.File(std::string(c_classDir) + "layout/properties", text);
    return *this;
}

QvFakeGpuHost& QvFakeGpuHost::SetDriverLoaded(bool loaded) {
    // A single-line file. Loaded lists the driver's module; unloaded lists only an unrelated
    // module, so the file exists but lacks the driver.
    m_host.File("/proc/modules", loaded ? "selvo_qvcd 1048576 0 - Live 0x0000000000000000\n"
                                         : "ext4 1048576 1 - Live 0x0000000000000000\n");
    return *this;
}

// Call order fixes link naming (link0 is 1->2, link1 is 2->1). Calling it twice rewrites the same
// files but adds link2 and link3.
void BuildStandardHost(QvFakeGpuHost& host) {
    host.AddPciFunction("0000:00:00.0", 0x8086, 0x1234);
    host.AddGpu({.bdf = stdhost::c_twoDie, .deviceId = 0x4020, .dies = 2, .isaMajor = 10, .isaMinor = 88,
                 .nodeId = 1, .gpuId = 0x11, .uniqueId = "aa01", .numaNode = 0, .localCpuList = "0-3",
                 .renderNode = "renderD128", .drmCard = "card0"});
    host.AddGpu({.bdf = stdhost::c_limited, .deviceId = 0x4000, .accessible = false});
    host.AddGpu({.bdf = stdhost::c_qvgvm, .deviceId = 0x4140, .isaMajor = 15, .isaMinor = 0, .qvgvm = true});
    // Appends to the PF's "gpuvf" before the VF's own function is added; the two write to
    // different directories, so the order is free.
    host.AddVf(stdhost::c_qvgvm, 0, stdhost::c_vf);
    host.AddGpu({.bdf = stdhost::c_vf, .deviceId = 0x4158, .isaMajor = 15, .isaMinor = 0});
    host.AddGpu({.bdf = stdhost::c_oneDie, .deviceId = 0x4001, .isaMajor = 10, .isaMinor = 0, .nodeId = 2,
                 .gpuId = 0x12, .uniqueId = "bb02", .renderMinor = 129, .numaNode = 1, .localCpuList = "4-7",
                 .renderNode = "renderD129", .drmCard = "card1"});
    host.AddNic(stdhost::c_nic, 0x15B3, "mlx5_0", 1);
    host.AddCpuNode(0);
    host.AddLink(1, 2, 4, 15);
    host.AddLink(2, 1, 4, 15);
    host.LayoutProperties("local_uuid L-0001\nremote_uuid R-0001\nremote_uuid R-0002\n");
}

// A forced result returns first, without touching text or recording a fetch, so even a forced
// success is not counted by FetchCount. Only real file reads are appended to fetches.
QvSmlReturn QvFakeDriverDataHandler::FetchData(unsigned die, qvsml::selvo_smi_opcode opcode, std::string& text) {
    const Key key = MakeKey(die, opcode);
    if (const auto forced = fetchResults.find(key); forced != fetchResults.end()) return forced->second;
    const auto it = files.find(key);
    if (it == files.end()) return QV_SML_NOT_SUPPORTED;
    text = it->second;
    fetches.push_back(key);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFakeDriverDataHandler::SetData(unsigned die, qvsml::selvo_smi_opcode opcode, const std::string& text) {
    const Key key = MakeKey(die, opcode);
    // Logged before any check, so Requests also shows refused and forced sets.
    log.emplace_back(key.first, opcode, text);
    if (const auto forced = setResults.find(key); forced != setResults.end()) return forced->second;
    // A refused text fails on every interface, and is checked before the file lookup.
    if (refusedRequests.count(text)) return QV_SML_SYSFS_WRITE_ERROR;
    if (files.find(key) == files.end()) return QV_SML_NOT_SUPPORTED;
    // Only an exactly matching request text swaps the file's content; other texts leave it, and a
    // later fetch returns the old text.
    written[key] = text;
    if (const auto table = answers.find(key); table != answers.end()) {
        if (const auto answer = table->second.find(text); answer != table->second.end()) files[key] = answer->second;
    }
    return QV_SML_SUCCESS;
}

// Entries are compared by folded key, so a query for die 2 returns die 1's requests.
std::vector<std::string> QvFakeDriverDataHandler::Requests(unsigned die, qvsml::selvo_smi_opcode opcode) const {
    std::vector<std::string> texts;
    for (const auto& [d, op, text] : log)
        if (MakeKey(die, opcode) == Key{d, op}) texts.push_back(text);
    return texts;
}

unsigned QvFakeDriverDataHandler::FetchCount(unsigned die, qvsml::selvo_smi_opcode opcode) const {
    unsigned n = 0;
    for (const auto& key : fetches) n += key == MakeKey(die, opcode);
    return n;
}

// value is written only on success and is left untouched otherwise.
QvSmlReturn QvFakeDriverDataHandler::FetchNodeDataActive(int& value) {
    if (activeResult == QV_SML_SUCCESS) value = active;
    return activeResult;
}

// Unlike files, inactiveReasons is keyed by the raw die, so die 2 needs its own entry.
QvSmlReturn QvFakeDriverDataHandler::FetchNodeDataInactiveReason(unsigned die, std::string& text) {
    const auto it = inactiveReasons.find(die);
    if (it == inactiveReasons.end()) return QV_SML_NOT_SUPPORTED;
    text = it->second;
    return QV_SML_SUCCESS;
}

// The die is ignored. Every write is logged, even a failing one, and on failure registers stays
// unchanged.
QvSmlReturn QvFakeDriverDataHandler::WriteRegister(unsigned, unsigned long address, unsigned value) {
    registerLog.emplace_back(true, address, value);
    if (registerResult != QV_SML_SUCCESS) return registerResult;
    registers[address] = value;
    return QV_SML_SUCCESS;
}

// A failing read is logged with value 0 and leaves text unchanged.
QvSmlReturn QvFakeDriverDataHandler::ReadRegister(unsigned, unsigned long address, std::string& text) {
    if (registerResult != QV_SML_SUCCESS) {
        registerLog.emplace_back(false, address, 0);
        return registerResult;
    }
    // readHook takes precedence. Without it, operator[] inserts 0 for an unknown address, so reads
    // add entries. Address 0x1000 holding 5 gives "addr 0x00001000\nval 0x00000005\n".
    const unsigned value = readHook ? readHook(address) : registers[address];
    registerLog.emplace_back(false, address, value);
    char buf[96];
    std::snprintf(buf, sizeof(buf), "addr 0x%08lx\nval 0x%08x\n", address, value);
    text = buf;
    return QV_SML_SUCCESS;
}

// Both singletons are cleared before the discovery parts are installed, so the installation lands
// in an empty registry.
QvRegistryReset::QvRegistryReset() {
    qvsml::QvSystemManager::GetInstance()->ResetForTesting();
    qvsml::QvServiceManager::GetInstance()->ResetForTesting();
    // As qvSmlInit does: a discovery driven directly builds its topology too.
    qvsml::QvServiceManager::InstallDiscoveryParts();
}

// Only clears and does not reinstall the discovery parts, leaving the library uninitialised after
// the test.
QvRegistryReset::~QvRegistryReset() {
    qvsml::QvSystemManager::GetInstance()->ResetForTesting();
    qvsml::QvServiceManager::GetInstance()->ResetForTesting();
}

}  // namespace qvtest
