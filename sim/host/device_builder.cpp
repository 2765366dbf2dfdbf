/*
 * Turns one entry of the description's device list into planned files, directories and links of a
 * simulated host. The constructor merges the named templates, then the device's own keys over
 * them, into m_device. Build then lays out the device in a fixed order, which the steps rely on.
 * Identity parses the address, dies and driver and places the PCI folder. Placeholders fixes the
 * numbers and ${...} variables that the later files use. The interface folders, driver layout
 * node, slices, DRM nodes, virtual functions and the extra "files" follow. The counters in the
 * shared build state (nextNode, drmIndex) move past each number used, so later devices get
 * following numbers by default.
 */
#include "sim/host/device_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qvsim::desc {
namespace {

// Keys that the compute-runtime stand-in reads from each device as written;
// a template must not supply them, or the two readers would disagree.
const char* const c_sharedDeviceKeys[] = {"pci", "dies", "driver", "limited", "numa_node"};

// The names are applied in list order. Any template named by a template is applied before that
// template's own keys, so the outer template's values come after the inner ones.
void ApplyTemplates(JsonValue& merged, const JsonValue& templates, const JsonValue& names, JsonAllocator& alloc,
                    const std::string& where, int depth) {
    // Depths 0 to 8 are allowed, so a template that names itself fails on the ninth level instead
    // of looping.
    if (depth > 8) Fail(where + ": templates nest too deep");
    std::vector<std::string> list;
    if (names.IsString()) list.push_back(names.GetString());
    else if (names.IsArray()) {
        for (const auto& n : names.GetArray()) {
            if (!n.IsString()) Fail(where + ".template: names are texts");
            list.push_back(n.GetString());
        }
    } else Fail(where + ".template: a name or a list of names");
    for (const auto& name : list) {
        const JsonValue* t = Member(templates, name.c_str());
        if (!t || !t->IsObject()) Fail(where + ".template: no template '" + name + "'");
        for (const char* key : c_sharedDeviceKeys) {
            if (Member(*t, key)) Fail("templates." + name + ": '" + key + "' must be written on each device");
        }
        if (const JsonValue* inner = Member(*t, "template")) ApplyTemplates(merged, templates, *inner, alloc, where, depth + 1);
        MergeInto(merged, *t, alloc);
    }
}

}  // namespace

// m_where, such as "devices[3]", starts every message about this device. The merge happens here,
// so Build works on the merged object.
QvSimDeviceBuilder::QvSimDeviceBuilder(QvSimBuildState& state, const JsonValue& device, unsigned index)
    : m_state(state), m_index(index), m_where("devices[" + std::to_string(index) + "]") {
    if (!device.IsObject()) Fail(m_where + ": a device is an object");
    MergeTemplates(device);
}

// Templates first, then the device's own keys over them.
void QvSimDeviceBuilder::MergeTemplates(const JsonValue& raw) {
    m_device.SetObject();
    auto& alloc = m_device.GetAllocator();
    if (const JsonValue* t = Member(raw, "template")) {
        // Templates are looked up in the whole description, not in the device entry.
        const JsonValue* templates = Member(m_state.doc, "templates");
        if (!templates) Fail(m_where + ".template: the description has no templates");
        ApplyTemplates(m_device, *templates, *t, alloc, m_where, 0);
    }
    MergeInto(m_device, raw, alloc);
}

void QvSimDeviceBuilder::Build() {
    Identity();
    Placeholders();
    PciAttributes();
    // The driver's interface directories, one per die.
    const JsonValue* smi = Member(m_device, "smi");
    // Only an explicit "smi": false skips the interface folders; no key, or an object, lays one
    // out per die.
    if (!(smi && smi->IsBool() && !smi->GetBool())) {
        for (unsigned die = 0; die < m_dies; ++die) InterfaceDir(die);
    }
    if (m_info.hasNode) LayoutNode();
    Slices();
    DrmNodes();
    VirtualFunctions();
    ApplyFiles(m_state.plan, Member(m_device, "files"), m_info.realDir, m_vars, m_where + ".files");
    // Moving m_info out leaves this builder empty, so Build is called once per builder.
    m_state.devices.push_back(std::move(m_info));
}

// The keys that place the device and number it; lays out its PCI folder.
void QvSimDeviceBuilder::Identity() {
    const JsonValue& d = m_device;
    const std::string& where = m_where;
    m_info.bdf = ParseBdf(TextOr(d, "pci", "", where), where + ".pci");
    m_dies = static_cast<unsigned>(NumberOr(d, "dies", 1, where));
    if (m_dies != 1 && m_dies != 2) Fail(where + ".dies: 1 or 2");
    m_info.driver = TextOr(d, "driver", "qvcd", where);
    if (m_info.driver != "qvcd" && m_info.driver != "qvgvm") Fail(where + ".driver: qvcd or qvgvm");
    m_limited = BoolOr(d, "limited", false, where);
    // The default is the id of the first NUMA node, so the state's node list must not be empty.
    m_info.numa = static_cast<unsigned>(NumberOr(d, "numa_node", m_state.numa.front().id, where));
    m_info.bridges = QvSimPciTree::BridgeList(d, where);
    m_info.realDir = m_state.pci.Function(m_info.bdf, m_info.bridges, where);
    // "/sys/devices/pciDDDD:BB/...": the host bridge is the third component.
    const std::size_t hostStart = std::string("/sys/devices/").size();
    // For a realDir of "/sys/devices/pci0000:00/0000:00:01.0/0000:03:00.0", this gives
    // "pci0000:00".
    m_info.hostBridge = m_info.realDir.substr(hostStart, m_info.realDir.find('/', hostStart) - hostStart);

    m_vendor = static_cast<unsigned>(NumberOr(d, "vendor", 0x9999, where));
    m_deviceId = static_cast<unsigned>(NumberOr(d, "device", 0x4180, where));
    if (const JsonValue* isa = Member(d, "isa")) {
        if (!isa->IsArray() || isa->Size() != 2) Fail(where + ".isa: [major, minor]");
        m_isaMajor = static_cast<unsigned>(Number((*isa)[0], where + ".isa"));
        m_isaMinor = static_cast<unsigned>(Number((*isa)[1], where + ".isa"));
    }
    m_qvgvm = m_info.driver == "qvgvm";
    // By default the qvcd driver gets a layout node and qvgvm does not.
    m_info.hasNode = BoolOr(d, "layout_node", !m_qvgvm, where);
    // The default gives device 2 an id of 0x3a00 + 0x20 = 0x3a20. The id must fit in 16 bits,
    // because the die number goes into bit 16 and up in die_gpu_id and in the register selector.
    m_info.gpuId = static_cast<unsigned>(NumberOr(d, "gpu_id", 0x3a00 + m_index * 0x10, where));
    if (m_info.gpuId > 0xffff) Fail(where + ".gpu_id: at most 16 bits");
    m_info.node = static_cast<unsigned>(NumberOr(d, "node", m_state.nextNode, where));
    // An explicit node number also moves the default for later devices past it; two devices given
    // the same number are not caught here.
    m_state.nextNode = std::max(m_state.nextNode, m_info.node + 1);
}

void QvSimDeviceBuilder::Placeholders() {
    const JsonValue& d = m_device;
    const std::string& where = m_where;
    unsigned board = static_cast<unsigned>(NumberOr(d, "board", m_index, where));
    std::string boardSerial;
    if (const JsonValue* boards = Member(m_state.doc, "boards"); boards && boards->IsArray() && board < boards->Size()) {
        boardSerial = TextOr((*boards)[board], "serial", "", "boards");
    }
    // With no serial in boards[board], board 2 becomes "QVSIMB1002".
    if (boardSerial.empty()) boardSerial = "QVSIMB" + std::to_string(1000 + board);
    m_drm = BoolOr(d, "drm", !m_qvgvm, where);
    // Without DRM, the card number is 0 and drmIndex does not move. The render minor still
    // defaults to 128 + card.
    m_card = m_drm ? static_cast<unsigned>(NumberOr(d, "card", m_state.drmIndex, where)) : 0;
    if (m_drm) m_state.drmIndex = std::max(m_state.drmIndex, m_card + 1);
    m_renderMinor = static_cast<unsigned>(NumberOr(d, "render_minor", 128 + m_card, where));

    // These values fill the ${...} placeholders in the device's file texts. domain and bus drop
    // the first two characters of Hex's text.
    m_vars = {
        {"pci", m_info.bdf.text},
        {"domain", Hex(m_info.bdf.domain).substr(2)},
        {"bus", Hex(m_info.bdf.bus, 2).substr(2)},
        {"index", std::to_string(m_index)},
        {"dies", std::to_string(m_dies)},
        {"gpu_id", std::to_string(m_info.gpuId)},
        {"gpu_id_hex", Hex(m_info.gpuId)},
        {"node", std::to_string(m_info.node)},
        {"numa_node", std::to_string(m_info.numa)},
        {"vendor", Hex(m_vendor)},
        {"device", Hex(m_deviceId)},
        {"isa_major", std::to_string(m_isaMajor)},
        {"isa_minor", std::to_string(m_isaMinor)},
        {"board", std::to_string(board)},
        {"board_serial", boardSerial},
        {"position", std::to_string(NumberOr(d, "position", 0, where))},
        {"topology_kind", std::to_string(NumberOr(d, "topology_kind", 0, where))},
        {"card_name", TextOr(d, "card_name", "", where)},
        {"render_minor", std::to_string(m_renderMinor)},
        {"card", std::to_string(m_card)},
    };
}

void QvSimDeviceBuilder::PciAttributes() {
    const JsonValue& d = m_device;
    const std::string& where = m_where;
    const std::string& dir = m_info.realDir;
    QvSimPlan& plan = m_state.plan;
    unsigned subVendor = static_cast<unsigned>(NumberOr(d, "subsystem_vendor", m_vendor, where));
    unsigned subDevice = static_cast<unsigned>(NumberOr(d, "subsystem_device", 1, where));
    plan.File(dir + "/vendor", Hex(m_vendor) + "\n");
    plan.File(dir + "/device", Hex(m_deviceId) + "\n");
    plan.File(dir + "/subsystem_vendor", Hex(subVendor) + "\n");
    plan.File(dir + "/subsystem_device", Hex(subDevice) + "\n");
    unsigned classCode = static_cast<unsigned>(NumberOr(d, "class", 0x120000, where));
    // The class is written as six hex digits and the revision as two.
    plan.File(dir + "/class", Hex(classCode, 6) + "\n");
    unsigned revision = static_cast<unsigned>(NumberOr(d, "revision", 1, where));
    plan.File(dir + "/revision", Hex(revision, 2) + "\n");
    plan.File(dir + "/numa_node", std::to_string(m_info.numa) + "\n");
    plan.File(dir + "/local_cpulist", m_state.CpuList(m_info.numa) + "\n");
    // The same speed and width are written as both the maximum and the current link.
    std::string speed = TextOr(d, "link_speed", "32.0 GT/s PCIe", where) + "\n";
    std::string width = std::to_string(NumberOr(d, "link_width", 16, where)) + "\n";
    plan.File(dir + "/max_link_speed", speed);
    plan.File(dir + "/max_link_width", width);
    plan.File(dir + "/current_link_speed", speed);
    plan.File(dir + "/current_link_width", width);
    plan.File(dir + "/config", PciConfig(m_vendor, m_deviceId, classCode, revision, false, ""));
    // By default the driver link points at "QVGVM" for qvgvm and at "qvcd" otherwise.
    m_state.pci.DriverLink(dir, m_info.bdf.text, TextOr(d, "driver_dir", m_qvgvm ? "QVGVM" : "qvcd", where));
    m_state.drivers.insert(m_info.driver);
    if (Member(d, "infiniband")) plan.Dir(dir + "/infiniband/" + TextOr(d, "infiniband", "", where));
}

void QvSimDeviceBuilder::InterfaceDir(unsigned die) {
    const JsonValue& d = m_device;
    QvSimPlan& plan = m_state.plan;
    // Die 0 uses the folder smi and die 1 uses smi1.
    std::string smi = m_info.realDir + (die == 0 ? "/smi" : "/smi1");
    Vars dieVars = m_vars;
    dieVars["die"] = std::to_string(die);
    // For GPU id 0x3a00, die 1 gets 0x13a00, written in decimal as 80384.
    dieVars["die_gpu_id"] = std::to_string(m_info.gpuId | (die << 16));
    plan.File(smi + "/pcipowerstate", "pci power state: D0\n");
    plan.File(smi + "/showvendorid", "vendor id: " + Hex(m_vendor) + "\n");
    plan.File(smi + "/showisaversion",
              "isa major: " + std::to_string(m_isaMajor) + "\nisa minor: " + std::to_string(m_isaMinor) + "\n");
    plan.File(smi + "/showboardtype", Hex(NumberOr(d, "board_type", 1, m_where), 2) + "\n");
    plan.File(smi + "/showtopology",
              Expand("topology kind: ${topology_kind}\nposition: ${position}\ndie_id: ${die}\n", dieVars));
    std::string cardName = TextOr(d, "card_name", "", m_where);
    if (!cardName.empty()) plan.File(smi + "/showcardname", cardName + "\n");
    if (m_limited) {
        // The driver did not bring the GPU up: its files refuse to be read.
        QvSimFileSpec refused;
        refused.fault = QvSimFault::Unreadable;
        // These specs replace the two files written above with unreadable ones of mode 0200.
        plan.Spec(smi + "/pcipowerstate", refused, 0200);
        plan.Spec(smi + "/showvendorid", refused, 0200);
    }
    // The "smi" object goes to every die; smi0 or smi1 is applied after it, for its own die only.
    if (const JsonValue* all = Member(d, "smi"); all && all->IsObject()) {
        ApplyFiles(plan, all, smi, dieVars, m_where + ".smi");
    }
    ApplyFiles(plan, Member(d, die == 0 ? "smi0" : "smi1"), smi, dieVars, m_where + (die == 0 ? ".smi0" : ".smi1"));
    // Registers of this die behind the debugfs selector ((die << 16) | GPU id).
    if (const JsonValue* regs = Member(d, "registers")) {
        if (!regs->IsObject()) Fail(m_where + ".registers: an object from address to value");
        // The selector is written in decimal. strtoull with base 0 accepts an address key such as
        // "0x10", "16" or "020", and the address is stored again as hex.
        std::string select = std::to_string((die << 16) | m_info.gpuId);
        for (const auto& item : regs->GetObject()) {
            unsigned long long address = std::strtoull(item.name.GetString(), nullptr, 0);
            // Each register value is narrowed to 32 bits.
            m_state.registers[select + "/" + Hex(address, 1)] = static_cast<uint32_t>(Number(item.value, m_where + ".registers"));
        }
    }
}

// The driver's layout node of this GPU.
void QvSimDeviceBuilder::LayoutNode() {
    const JsonValue& d = m_device;
    const std::string& where = m_where;
    QvSimPlan& plan = m_state.plan;
    std::string node = m_state.layoutDir + "/nodes/" + std::to_string(m_info.node);
    plan.File(node + "/gid", std::to_string(m_info.gpuId) + "\n");
    plan.File(node + "/type", TextOr(d, "node_type", "gpu", where) + "\n");
    plan.File(node + "/location", m_info.bdf.text + "\n");
    plan.File(node + "/active", std::to_string(NumberOr(d, "active", m_limited ? 0 : 1, where)) + "\n");
    std::string unique = TextOr(d, "unique_id", "", where);
    if (unique.empty()) {
        const QvSimBdf& b = m_info.bdf;
        char buffer[40];
        // The default id XORs a constant with the GPU id shifted up 20 bits and with the packed
        // address (domain<<16 | bus<<8 | slot<<3 | function). GPU 0x3a00 at 0000:03:00.0 gives
        // "51a70003a0000300".
        std::snprintf(buffer, sizeof buffer, "%016llx",
                      0x51a7000000000000ULL ^ (static_cast<unsigned long long>(m_info.gpuId) << 20) ^
                          ((b.domain << 16) | (b.bus << 8) | (b.slot << 3) | b.function));
        unique = buffer;
    }
    // unique_id joins the variables only here, so node_files and the device's "files" applied
    // later in Build can use it only when the device has a layout node.
    m_vars["unique_id"] = unique;
    plan.File(node + "/unique_id", unique + "\n");
    std::string props = NodeProperties();
    // Every die gets the same text, as properties for die 0 and properties1 for die 1.
    for (unsigned die = 0; die < m_dies; ++die) plan.File(node + (die == 0 ? "/properties" : "/properties1"), props);
    // A limited GPU's dies carry a reason; any die may carry one when the description gives it.
    const char* c_failedInit = "5\nGPU initialization failed";
    if (m_limited || Member(d, "inactive_reason")) {
        plan.File(node + "/inactive_reason", TextOr(d, "inactive_reason", c_failedInit, where) + "\n");
    }
    // A limited two-die device gets a reason for its second die as well.
    if ((m_limited && m_dies == 2) || Member(d, "inactive_reason1")) {
        plan.File(node + "/inactive_reason1", TextOr(d, "inactive_reason1", c_failedInit, where) + "\n");
    }
    // Links are only recorded here.
    NodeLinks();
    ApplyFiles(plan, Member(d, "node_files"), node, m_vars, where + ".node_files");
}

// The node's `properties` (the same for each die).
std::string QvSimDeviceBuilder::NodeProperties() const {
    const JsonValue& d = m_device;
    const std::string& where = m_where;
    unsigned dpcCount = static_cast<unsigned>(NumberOr(d, "dpc_count", 4, where));
    std::string mask = TextOr(d, "ap_mask", "255", where);
    std::string props = "drm_render_minor " + std::to_string(m_renderMinor) + "\n";
    props += "is_vf " + std::to_string(BoolOr(d, "is_vf", false, where) ? 1 : 0) + "\n";
    if (Member(d, "topology_id")) props += "topology_id " + std::to_string(NumberOr(d, "topology_id", 0, where)) + "\n";
    props += "dpc_count " + std::to_string(dpcCount) + "\n";
    // dpc_count can be any number, but at most eight masks are written.
    for (unsigned i = 0; i < dpcCount && i < 8; ++i) props += "dpc" + std::to_string(i) + "_ap_mask " + mask + "\n";
    props += "ap_per_dpc " + std::to_string(NumberOr(d, "ap_per_dpc", 7, where)) + "\n";
    return props;
}

// Links to other devices' nodes, laid out once every device has its node.
void QvSimDeviceBuilder::NodeLinks() {
    const JsonValue& d = m_device;
    const std::string& where = m_where;
    if (const JsonValue* links = Member(d, "links")) {
        if (!links->IsArray()) Fail(where + ".links: a list");
        for (const auto& l : links->GetArray()) {
            // A link defaults to type 4, distance 15, direct, and an empty peer.
            m_info.links.emplace_back(TextOr(l, "peer", "", where + ".links"),
                                      static_cast<int>(NumberOr(l, "type", 4, where + ".links")),
                                      static_cast<int>(NumberOr(l, "distance", 15, where + ".links")),
                                      BoolOr(l, "direct", true, where + ".links"));
        }
    }
    if (const JsonValue* peers = Member(d, "qvlink_peers")) {
        if (!peers->IsArray()) Fail(where + ".qvlink_peers: a list of PCI addresses");
        for (const auto& p : peers->GetArray()) {
            if (!p.IsString()) Fail(where + ".qvlink_peers: PCI addresses");
            // Each entry of qvlink_peers is shorthand for a link with the same defaults.
            m_info.links.emplace_back(p.GetString(), 4, 15, true);
        }
    }
}

// GPU slicing: sub-device nodes and slice folders.
void QvSimDeviceBuilder::Slices() {
    const JsonValue* slices = Member(m_device, "slices");
    if (!slices) return;
    const std::string& where = m_where;
    QvSimPlan& plan = m_state.plan;
    if (!slices->IsArray()) Fail(where + ".slices: a list");
    for (const auto& s : slices->GetArray()) {
        unsigned local = static_cast<unsigned>(NumberOr(s, "local_id", 0, where + ".slices"));
        // GPU 0x3a00 with local id 1 gets a slice id of 0x3b01 by default.
        unsigned gid = static_cast<unsigned>(NumberOr(s, "gpu_id", m_info.gpuId + 0x100 + local, where + ".slices"));
        // Slice nodes take numbers from the same counter as device nodes.
        unsigned sub = static_cast<unsigned>(NumberOr(s, "node", m_state.nextNode, where + ".slices"));
        m_state.nextNode = std::max(m_state.nextNode, sub + 1);
        std::string node = m_state.layoutDir + "/nodes/" + std::to_string(sub);
        plan.File(node + "/gid", std::to_string(gid) + "\n");
        plan.File(node + "/type", "sgpu-sub-dev\n");
        plan.File(node + "/location", m_info.bdf.text + "\n");
        plan.File(node + "/local_id", std::to_string(local) + "\n");
        std::string folder = m_info.realDir + "/sgpu/sgpu" + std::to_string(local);
        plan.File(folder + "/gpu_id", std::to_string(gid) + "\n");
        plan.File(folder + "/sched_quota", std::to_string(NumberOr(s, "sched_quota", 50, where)) + "\n");
        plan.File(folder + "/vram_quota", std::to_string(NumberOr(s, "vram_quota", 8192, where)) + "\n");
    }
}

void QvSimDeviceBuilder::DrmNodes() {
    if (!m_drm) return;
    QvSimPlan& plan = m_state.plan;
    std::string cardPath = "/dev/dri/card" + std::to_string(m_card);
    std::string renderPath = "/dev/dri/renderD" + std::to_string(m_renderMinor);
    // The DRM device files are planned as empty files, with by-path links that point to them.
    plan.File(cardPath, "");
    plan.File(renderPath, "");
    plan.Link("/dev/dri/by-path/pci-" + m_info.bdf.text + "-card", cardPath);
    plan.Link("/dev/dri/by-path/pci-" + m_info.bdf.text + "-render", renderPath);
}

// Virtual functions of a physical function, and the PF's list of them.
void QvSimDeviceBuilder::VirtualFunctions() {
    const JsonValue* vfs = Member(m_device, "vfs");
    if (!vfs) return;
    if (!vfs->IsArray()) Fail(m_where + ".vfs: a list");
    std::string gpuvf;
    unsigned n = 0;
    for (const auto& vf : vfs->GetArray()) {
        // The message names the list position, while the VF's own "index" key decides its number
        // and its virtfn link.
        std::string w = m_where + ".vfs[" + std::to_string(n++) + "]";
        Vf(vf, w);
        // The driver's VF list: no blank after the colons.
        gpuvf += "VF #" + std::to_string(NumberOr(vf, "index", 0, w)) + "\n";
        gpuvf += "BusId:" + TextOr(vf, "pci", "", w) + "\n";
        gpuvf += "VF State:" + TextOr(vf, "state", "Active", w) + "\n";
    }
    const std::string& dir = m_info.realDir;
    m_state.plan.File(dir + "/gpuvf", gpuvf);
    m_state.plan.File(dir + "/sriov_totalvfs",
                      std::to_string(NumberOr(m_device, "sriov_totalvfs", std::max(n, 8u), m_where)) + "\n");
    m_state.plan.File(dir + "/sriov_numvfs", std::to_string(n) + "\n");
}

void QvSimDeviceBuilder::Vf(const JsonValue& vf, const std::string& where) {
    QvSimPlan& plan = m_state.plan;
    const QvSimDeviceInfo& pf = m_info;
    QvSimBdf bdf = ParseBdf(TextOr(vf, "pci", "", where), where + ".pci");
    // The VF is placed behind the same bridges as its physical function.
    std::string dir = m_state.pci.Function(bdf, pf.bridges, where);
    const JsonValue& p = m_device;
    unsigned vendor = static_cast<unsigned>(NumberOr(p, "vendor", 0x9999, where));
    // By default the VF's device id is the PF's plus 0x18, so 0x4180 becomes 0x4198.
    unsigned device = static_cast<unsigned>(NumberOr(vf, "device", NumberOr(p, "device", 0x4180, where) + 0x18, where));
    plan.File(dir + "/vendor", Hex(vendor) + "\n");
    plan.File(dir + "/device", Hex(device) + "\n");
    plan.File(dir + "/subsystem_vendor", Hex(vendor) + "\n");
    plan.File(dir + "/subsystem_device", Hex(NumberOr(p, "subsystem_device", 1, where)) + "\n");
    plan.File(dir + "/class", "0x120000\n");
    plan.File(dir + "/numa_node", std::to_string(pf.numa) + "\n");
    plan.File(dir + "/local_cpulist", m_state.CpuList(pf.numa) + "\n");
    plan.File(dir + "/config", PciConfig(vendor, device, 0x120000, 1, false, ""));
    // physfn and virtfn links join the VF and the PF in both directions.
    plan.Link(dir + "/physfn", pf.realDir);
    unsigned index = static_cast<unsigned>(NumberOr(vf, "index", 0, where));
    plan.Link(pf.realDir + "/virtfn" + std::to_string(index), dir);
    std::string driver = TextOr(vf, "driver", "vfio-pci", where);
    // A driver of "none" passes an empty driver name.
    m_state.pci.DriverLink(dir, bdf.text, driver == "none" ? "" : driver);
    // A VF's files see only these three variables, not the PF's.
    Vars vars = {{"pci", bdf.text}, {"pf", pf.bdf.text}, {"vf_index", std::to_string(index)}};
    ApplyFiles(plan, Member(vf, "files"), dir, vars, where + ".files");
}

}  // namespace qvsim::desc
