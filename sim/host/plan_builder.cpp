/*
 * Turns the description in m_state into a plan of folders, files, links and register specs. Build
 * runs its passes in a fixed order. The driver's class folders come first, then the NUMA nodes and
 * CPUs. Next come the devices, each through QvSimDeviceBuilder, and the NICs. After them run the
 * passes that read m_state.devices: layout links, CPU layout nodes and processes. CPU layout nodes
 * take their numbers from m_state.nextNode, after the device pass. Host files come last. Any rule
 * broken in the description ends the build through Fail, which names the member at fault.
 */
#include "sim/host/plan_builder.h"

#include <cstdio>
#include <sstream>

#include "sim/host/device_builder.h"
#include "sim/host/file_spec.h"

namespace qvsim::desc {
namespace {

// Every CPU gets its own folders and files: keep the count sane.
constexpr unsigned c_maxCpus = 4096;

// Parses a comma list of CPUs and ranges into a set: "0-3,8" gives {0,1,2,3,8}, and overlapping
// parts merge.
std::set<unsigned> CpuSet(const std::string& list, const std::string& where) {
    std::set<unsigned> out;
    std::stringstream ss(list);
    std::string part;
    while (std::getline(ss, part, ',')) {
        unsigned long a = 0, b = 0;
        char tail = 0;
        // Two fields mean a range "a-b". One field counts as a single CPU only if the second scan
        // finds nothing after the number, so "5" passes while "5x" and "0-7x" fail.
        int n = std::sscanf(part.c_str(), "%lu-%lu%c", &a, &b, &tail);
        if (n == 1 && std::sscanf(part.c_str(), "%lu%c", &a, &tail) == 1) b = a;
        else if (n != 2 || a > b) Fail(where + ": '" + list + "' is not a CPU list such as \"0-7,16-23\"");
        // Each part is bounded by c_maxCpus before the loop runs, so a huge range never fills the
        // set.
        if (b >= c_maxCpus) Fail(where + ": CPU numbers below " + std::to_string(c_maxCpus));
        for (unsigned long i = a; i <= b; ++i) out.insert(static_cast<unsigned>(i));
    }
    return out;
}

}  // namespace

// An unknown node falls back to the first node's CPUs, and to "0" when there are no nodes.
std::string QvSimBuildState::CpuList(unsigned node) const {
    for (const auto& n : numa) {
        if (n.id == node) return n.cpus;
    }
    return numa.empty() ? "0" : numa.front().cpus;
}

QvSimPlan QvSimPlanBuilder::Build() {
    const JsonValue& doc = m_state.doc;
    m_state.plan.name = TextOr(doc, "name", "", "name");
    m_state.plan.journal = TextOr(doc, "journal", "", "journal");
    // Driver sets classDir and layoutDir, which later passes build on, so it runs first.
    Driver();
    // Numa runs before the NICs, which take their default node and CPU lists from m_state.numa.
    Numa();
    const JsonValue* devices = Member(doc, "devices");
    if (devices && !devices->IsArray()) Fail("devices: a list");
    if (devices) {
        // Layout node numbers: the GPUs first, in the order written.
        for (unsigned i = 0; i < devices->Size(); ++i) QvSimDeviceBuilder(m_state, (*devices)[i], i).Build();
    }
    if (const JsonValue* nics = Member(doc, "nics")) {
        if (!nics->IsArray()) Fail("nics: a list");
        for (unsigned i = 0; i < nics->Size(); ++i) Nic((*nics)[i], i);
    }
    // Runs after all devices are built, since each layout node links to every other device.
    Links();
    CpuNodesAndProperties();
    Processes();
    HostProcesses();
    HostFiles();
    // The plan is moved out of the state on return.
    return std::move(m_state.plan);
}

void QvSimPlanBuilder::Driver() {
    QvSimPlan& plan = m_state.plan;
    const JsonValue& d = SectionOrEmpty(m_state.doc, "driver");
    // Only the two class names are accepted, and selvo is the default.
    std::string cls = TextOr(d, "class", "selvo", "driver");
    if (cls != "selvo" && cls != "qvcd") Fail("driver.class: selvo or qvcd");
    // The class directory is a link into the virtual device, as the kernel makes it.
    m_state.classDir = "/sys/devices/virtual/" + cls + "/qvcd";
    m_state.layoutDir = m_state.classDir + "/layout";
    plan.Dir(m_state.classDir);
    plan.Link("/sys/class/" + cls + "/qvcd", m_state.classDir);
    plan.Dir(m_state.layoutDir + "/nodes");
    plan.Dir(m_state.classDir + "/proc");
    plan.File(m_state.classDir + "/manager/system_maintenance",
              std::to_string(NumberOr(d, "maintenance", 0, "driver")) + "\n");
    plan.File("/dev/qvcd", "");
    // The version file exists only when the description names a version.
    if (Member(d, "version")) plan.File("/sys/module/qvcd/version", TextOr(d, "version", "", "driver") + "\n");
    if (BoolOr(d, "debugfs", true, "driver")) {
        // Write-only; HostFiles makes the register window that this file selects, under the same
        // debugfs flag.
        plan.File("/sys/kernel/debug/qvcd/select_gpu_id", "0\n", 0200);
    }
}

void QvSimPlanBuilder::Numa() {
    std::vector<QvSimNumaNode>& numa = m_state.numa;
    if (const JsonValue* list = Member(m_state.doc, "numa_nodes")) {
        if (!list->IsArray()) Fail("numa_nodes: a list");
        for (const auto& n : list->GetArray()) {
            QvSimNumaNode node;
            // A node without an id takes its position in the list.
            node.id = static_cast<unsigned>(NumberOr(n, "id", numa.size(), "numa_nodes"));
            node.cpus = TextOr(n, "cpus", "", "numa_nodes");
            if (node.cpus.empty()) Fail("numa_nodes: every node needs its cpus, e.g. \"0-7\"");
            numa.push_back(node);
        }
    }
    // With no nodes described, a single node 0 with CPUs 0-7 is used.
    if (numa.empty()) numa.push_back({0, "0-7"});
    std::set<unsigned> all;
    std::string online;
    for (const auto& n : numa) {
        m_state.plan.File("/sys/devices/system/node/node" + std::to_string(n.id) + "/cpulist", n.cpus + "\n");
        // Node ids are joined by commas, so nodes 0 and 1 give "0,1".
        online += (online.empty() ? "" : ",") + std::to_string(n.id);
        auto cpus = CpuSet(n.cpus, "numa_nodes.cpus");
        all.insert(cpus.begin(), cpus.end());
    }
    m_state.plan.File("/sys/devices/system/node/online", online + "\n");
    // CPUs are laid out from 0 up to the highest listed one: nodes "0-7" and "16-23" give 24 CPUs,
    // with 8 to 15 included.
    Cpus(all.empty() ? 1 : *all.rbegin() + 1);
}

// CPUs 0 to count - 1, with their governors.
void QvSimPlanBuilder::Cpus(unsigned count) {
    QvSimPlan& plan = m_state.plan;
    const JsonValue& c = SectionOrEmpty(m_state.doc, "cpus");
    std::string governor = TextOr(c, "governor", "performance", "cpus");
    const JsonValue* per = Member(c, "governors");
    // count is at least 1 here, so the range never ends below 0.
    plan.File("/sys/devices/system/cpu/online", "0-" + std::to_string(count - 1) + "\n");
    plan.Dir("/sys/devices/system/cpu/cpufreq");
    plan.Dir("/sys/devices/system/cpu/cpuidle");
    for (unsigned i = 0; i < count; ++i) {
        std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(i);
        // A per-CPU governor is looked up by the CPU's decimal number; otherwise the common
        // governor is used.
        std::string g = per ? TextOr(*per, std::to_string(i).c_str(), governor, "cpus.governors") : governor;
        if (BoolOr(c, "cpufreq", true, "cpus")) plan.File(dir + "/cpufreq/scaling_governor", g + "\n");
        else plan.Dir(dir);
    }
}

void QvSimPlanBuilder::Nic(const JsonValue& n, unsigned index) {
    QvSimPlan& plan = m_state.plan;
    std::string where = "nics[" + std::to_string(index) + "]";
    // A missing pci member gives "", which ParseBdf rejects.
    QvSimBdf bdf = ParseBdf(TextOr(n, "pci", "", where), where + ".pci");
    std::string dir = m_state.pci.Function(bdf, QvSimPciTree::BridgeList(n, where), where);
    unsigned vendor = static_cast<unsigned>(NumberOr(n, "vendor", 0x15b3, where));
    unsigned device = static_cast<unsigned>(NumberOr(n, "device", 0x101b, where));
    // Defaults to the first NUMA node, which Numa always provides.
    unsigned numa = static_cast<unsigned>(NumberOr(n, "numa_node", m_state.numa.front().id, where));
    plan.File(dir + "/vendor", Hex(vendor) + "\n");
    plan.File(dir + "/device", Hex(device) + "\n");
    plan.File(dir + "/class", "0x020000\n");
    plan.File(dir + "/numa_node", std::to_string(numa) + "\n");
    // A node id with no described node gets the first node's CPU list.
    plan.File(dir + "/local_cpulist", m_state.CpuList(numa) + "\n");
    plan.File(dir + "/config", PciConfig(vendor, device, 0x020000, 0, false, ""));
    // An explicit empty name leaves out the infiniband folder.
    std::string ib = TextOr(n, "infiniband", "mlx5_" + std::to_string(index), where);
    if (!ib.empty()) plan.Dir(dir + "/infiniband/" + ib);
    // roce_enable appears only when the description gives it.
    if (Member(n, "roce_enable")) plan.File(dir + "/roce_enable", std::to_string(NumberOr(n, "roce_enable", 0, where)) + "\n");
    // An empty driver name makes no driver links.
    m_state.pci.DriverLink(dir, bdf.text, TextOr(n, "driver", "mlx5_core", where));
    Vars vars = {{"pci", bdf.text}};
    ApplyFiles(plan, Member(n, "files"), dir, vars, where + ".files");
}

// Ranks how closely two GPUs sit: a different NUMA node gives 105, a different host bridge 104, no
// shared bridge 103, only the root port shared 102, and two or more shared bridges 101.
int QvSimPlanBuilder::LinkTypeBetween(const QvSimDeviceInfo& a, const QvSimDeviceInfo& b) const {
    if (a.numa != b.numa) return 105;
    if (a.hostBridge != b.hostBridge) return 104;
    std::size_t common = 0;
    while (common < a.bridges.size() && common < b.bridges.size() && a.bridges[common] == b.bridges[common]) ++common;
    if (common == 0) return 103;
    if (common >= 2) return 101;   // root port and switch upstream port shared: one switch
    return 102;
}

// The links of each GPU's layout node: generated ones to the CPU side and the
// other GPUs, then the ones the description names.
void QvSimPlanBuilder::Links() {
    const JsonValue& layout = SectionOrEmpty(m_state.doc, "layout");
    bool autoLinks = BoolOr(layout, "auto_links", true, "layout");
    // Links named in the description identify their peers by PCI address.
    std::map<std::string, const QvSimDeviceInfo*> byPci;
    for (const auto& d : m_state.devices) byPci[d.bdf.text] = &d;
    for (const auto& d : m_state.devices) {
        if (!d.hasNode) continue;
        std::string base = m_state.layoutDir + "/nodes/" + std::to_string(d.node);
        unsigned direct = 0, indirect = 0;
        // Direct and indirect links are numbered separately from 0, in the order they are added.
        auto add = [&](bool isDirect, unsigned peer, int type, int distance) {
            std::string dir = base + (isDirect ? "/direct_links/" : "/indirect_links/") +
                              std::to_string(isDirect ? direct++ : indirect++);
            m_state.plan.File(dir + "/properties", "type " + std::to_string(type) + "\nto " + std::to_string(peer) +
                                                       "\ndistance " + std::to_string(distance) + "\n");
        };
        // Both folders exist even when a node gets no links.
        m_state.plan.Dir(base + "/direct_links");
        m_state.plan.Dir(base + "/indirect_links");
        if (autoLinks) {
            // The CPU side: a link of type 3 whose peer is the NUMA node id.
            add(true, d.numa, 3, 10);
            for (const auto& other : m_state.devices) {
                if (&other == &d || !other.hasNode) continue;
                int type = LinkTypeBetween(d, other);
                // Closer types get shorter distances, from 20 for 101 up to 60 for 105.
                static const std::map<int, int> c_distance = {{101, 20}, {102, 30}, {103, 40}, {104, 50}, {105, 60}};
                // at() only sees the types LinkTypeBetween returns, and each of them is in the
                // map.
                add(false, other.node, type, c_distance.at(type));
            }
        }
        // Links named in the description follow the generated ones and continue their numbering.
        for (const auto& [peer, type, distance, isDirect] : d.links) {
            auto it = byPci.find(peer);
            if (it == byPci.end() || !it->second->hasNode) {
                Fail("devices: link peer '" + peer + "' is not a device with a layout node");
            }
            add(isDirect, it->second->node, type, distance);
        }
    }
}

// CPU nodes of the layout tree, numbered after the GPUs (discovery skips
// them), and the layout root's properties.
void QvSimPlanBuilder::CpuNodesAndProperties() {
    QvSimPlan& plan = m_state.plan;
    const JsonValue& layout = SectionOrEmpty(m_state.doc, "layout");
    if (BoolOr(layout, "cpu_nodes", true, "layout")) {
        for (const auto& n : m_state.numa) {
            // Numbers continue after the GPU nodes, with one CPU node for each NUMA node.
            std::string node = m_state.layoutDir + "/nodes/" + std::to_string(m_state.nextNode++);
            plan.File(node + "/gid", "0\n");
            plan.File(node + "/type", "cpu\n");
            plan.File(node + "/properties", "numa_node " + std::to_string(n.id) + "\n");
        }
    }
    std::string props;
    std::string local = TextOr(layout, "local_uuid", "", "layout");
    if (!local.empty()) props += "local_uuid " + local + "\n";
    // Entries that are not text are skipped.
    if (const JsonValue* remotes = ArrayMember(layout, "remote_uuids", "layout")) {
        for (const auto& r : remotes->GetArray()) {
            if (r.IsString()) props += std::string("remote_uuid ") + r.GetString() + "\n";
        }
    }
    // Written even when empty.
    plan.File(m_state.layoutDir + "/properties", props);
}

// The driver's GPU process tree.
void QvSimPlanBuilder::Processes() {
    const JsonValue* list = Member(m_state.doc, "processes");
    if (!list) return;
    if (!list->IsArray()) Fail("processes: a list");
    QvSimPlan& plan = m_state.plan;
    std::map<std::string, unsigned> gpuByPci;
    for (const auto& d : m_state.devices) gpuByPci[d.bdf.text] = d.gpuId;
    // A text naming a device's PCI address stands for that device's GPU id; anything else is read
    // as a number.
    auto gpuOf = [&](const JsonValue& v, const std::string& where) -> unsigned {
        if (v.IsString() && gpuByPci.count(v.GetString())) return gpuByPci[v.GetString()];
        return static_cast<unsigned>(Number(v, where));
    };
    unsigned i = 0;
    for (const auto& p : list->GetArray()) {
        std::string where = "processes[" + std::to_string(i++) + "]";
        // Process folders are named by pid, which is 0 when none is given.
        unsigned pid = static_cast<unsigned>(NumberOr(p, "pid", 0, where));
        std::string dir = m_state.classDir + "/proc/" + std::to_string(pid);
        // nspid defaults to the pid.
        plan.File(dir + "/nspid", std::to_string(NumberOr(p, "nspid", pid, where)) + "\n");
        plan.File(dir + "/name", TextOr(p, "name", "app", where) + "\n");
        plan.Dir(dir + "/ringbuf");
        if (const JsonValue* vram = ArrayMember(p, "vram", where)) {
            for (const auto& v : vram->GetArray()) {
                // The die goes into bits 16 and up of the GPU number.
                unsigned gpu = gpuOf(Required(v, "gpu", where + ".vram"), where + ".vram.gpu") |
                               (static_cast<unsigned>(NumberOr(v, "die", 0, where)) << 16);
                // The file number ORs high into those same bits, so GPU 2 with die 1 and high 0
                // gives vram_65538.
                unsigned number = gpu | (static_cast<unsigned>(NumberOr(v, "high", 0, where)) << 16);
                plan.File(dir + "/vram_" + std::to_string(number), std::to_string(NumberOr(v, "bytes", 0, where)) + "\n");
            }
        }
        if (const JsonValue* rings = ArrayMember(p, "ringbuf", where)) {
            unsigned k = 0;
            for (const auto& r : rings->GetArray()) {
                // Ring folders are numbered 0, 1 and so on, in list order.
                std::string ring = dir + "/ringbuf/" + std::to_string(k++);
                plan.File(ring + "/type", std::to_string(NumberOr(r, "type", 0, where)) + "\n");
                plan.File(ring + "/gpuid",
                          std::to_string(gpuOf(Required(r, "gpu", where + ".ringbuf"), where + ".ringbuf.gpu")) + "\n");
            }
        }
    }
}

// Processes of the host that hold the driver's device open.
void QvSimPlanBuilder::HostProcesses() {
    const JsonValue* list = Member(m_state.doc, "host_processes");
    if (!list) return;
    if (!list->IsArray()) Fail("host_processes: a list");
    QvSimPlan& plan = m_state.plan;
    for (const auto& p : list->GetArray()) {
        // Each process gets /proc/<pid>/comm and an fd folder, with pid 0 when none is given.
        unsigned pid = static_cast<unsigned>(NumberOr(p, "pid", 0, "host_processes"));
        std::string dir = "/proc/" + std::to_string(pid);
        plan.File(dir + "/comm", TextOr(p, "comm", "app", "host_processes") + "\n");
        plan.Dir(dir + "/fd");
        if (const JsonValue* fds = ArrayMember(p, "fds", "host_processes")) {
            // Descriptors start at 3, after the standard streams; entries that are not text are
            // skipped without using up a number.
            unsigned fd = 3;
            for (const auto& f : fds->GetArray()) {
                if (f.IsString()) plan.Link(dir + "/fd/" + std::to_string(fd++), f.GetString());
            }
        }
    }
}

void QvSimPlanBuilder::HostFiles() {
    QvSimPlan& plan = m_state.plan;
    const JsonValue& doc = m_state.doc;
    const JsonValue& d = SectionOrEmpty(doc, "driver");
    // /proc/modules: the driver's modules when it is loaded.
    bool qvgvm = m_state.drivers.count("qvgvm") != 0;
    // An explicit module list replaces the generated one, and an unloaded driver leaves only the
    // nvme line.
    if (const JsonValue* modules = Member(d, "modules")) {
        if (!modules->IsArray()) Fail("driver.modules: a list of /proc/modules lines");
        plan.File("/proc/modules", Lines(*modules, "driver.modules"));
    } else if (BoolOr(d, "loaded", true, "driver")) {
        std::string text = "selvo_kcl 241664 1 qvcd, Live 0x0000000000000000 (OE)\n"
                           "qvcd 10498048 0 - Live 0x0000000000000000 (OE)\n";
        if (qvgvm) text += "qvgvm 1343488 0 - Live 0x0000000000000000 (OE)\n";
        text += "nvme 57344 2 - Live 0x0000000000000000\n";
        plan.File("/proc/modules", text);
    } else {
        plan.File("/proc/modules", "nvme 57344 2 - Live 0x0000000000000000\n");
    }
    if (qvgvm) plan.File("/dev/qvgvm", "");

    // The debugfs register window, selected by GPU and die through select_gpu_id.
    if (BoolOr(d, "debugfs", true, "driver")) {
        QvSimFileSpec regs;
        regs.registers = true;
        regs.selectedBy = "/sys/kernel/debug/qvcd/select_gpu_id";
        // Values already in m_state.registers come first, and the description's values then
        // replace any with the same name.
        regs.registerValues = m_state.registers;
        if (const JsonValue* r = ObjectMember(doc, "registers", "")) {
            regs.registerDefault = static_cast<uint32_t>(NumberOr(*r, "default", 0, "registers"));
            if (const JsonValue* values = ObjectMember(*r, "values", "registers")) {
                for (const auto& item : values->GetObject()) {
                    regs.registerValues[item.name.GetString()] = static_cast<uint32_t>(Number(item.value, "registers.values"));
                }
            }
        }
        // Readable and writable by the owner only.
        plan.Spec("/sys/kernel/debug/qvcd/reg_dump", regs, 0600);
    }

    if (const JsonValue* dirs = ArrayMember(doc, "dirs", "")) {
        for (const auto& dir : dirs->GetArray()) {
            // Only absolute host paths are accepted.
            if (!dir.IsString() || dir.GetString()[0] != '/') Fail("dirs: absolute host paths");
            plan.Dir(dir.GetString());
        }
    }
    // Top-level files use the host root and no variables.
    ApplyFiles(plan, Member(doc, "files"), "", Vars{}, "files");
    if (const JsonValue* links = Member(doc, "links")) {
        if (!links->IsObject()) Fail("links: an object from host path to target");
        for (const auto& item : links->GetObject()) {
            if (!item.value.IsString()) Fail("links: targets are texts");
            // Links are added last, after every folder and file of the plan.
            plan.Link(item.name.GetString(), item.value.GetString());
        }
    }
}

}  // namespace qvsim::desc
