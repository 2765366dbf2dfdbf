#include "sim/host/host_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include <rapidjson/document.h>

#include "sim/host/description.h"
#include "sim/host/json_access.h"

namespace qvsim {
namespace desc {
namespace {

using Value = JsonValue;
using Vars = std::map<std::string, std::string>;

std::string Expand(const std::string& text, const Vars& vars) {
    if (text.find("${") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "${") == 0) {
            std::size_t close = text.find('}', i + 2);
            if (close != std::string::npos) {
                auto it = vars.find(text.substr(i + 2, close - i - 2));
                if (it != vars.end()) {
                    out += it->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

std::string FromHex(const std::string& hex, const std::string& where) {
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
        else if (c != ' ' && c != '\n' && c != '\t') Fail(where + ": not a hexadecimal byte text");
    }
    if (digits.size() % 2) Fail(where + ": odd number of hexadecimal digits");
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

int ErrnoByName(const Value& v, const std::string& where) {
    if (v.IsString()) {
        static const std::map<std::string, int> names = {
            {"EINVAL", EINVAL}, {"EIO", EIO}, {"EBUSY", EBUSY}, {"EPERM", EPERM},
            {"EACCES", EACCES}, {"ENODEV", ENODEV}, {"EAGAIN", EAGAIN}, {"ENOSPC", ENOSPC}};
        auto it = names.find(v.GetString());
        if (it != names.end()) return it->second;
    }
    unsigned long long n = Number(v, where);
    if (n == 0 || n > 4095) Fail(where + ": errno out of range");
    return static_cast<int>(n);
}

// Permission bits: an octal text ("0200") or a number.
unsigned Mode(const Value& v, const std::string& where) {
    unsigned long long mode = 0;
    if (v.IsString()) {
        std::string text = v.GetString();
        char* end = nullptr;
        mode = std::strtoull(text.c_str(), &end, 8);
        if (text.empty() || !end || *end != '\0' || text.find_first_not_of("01234567") != std::string::npos) {
            Fail(where + ": permission bits in octal, e.g. \"0644\"");
        }
    } else {
        mode = Number(v, where);
    }
    if (mode > 07777) Fail(where + ": permission bits in octal, e.g. \"0644\"");
    return static_cast<unsigned>(mode);
}

QvSimValueSpec ParseValue(const Value& v, const std::string& where) {
    if (!v.IsObject()) Fail(where + ": a moving value is an object");
    QvSimValueSpec spec;
    std::string kind = TextOr(v, "kind", "counter", where);
    if (kind == "counter") spec.kind = QvSimValueSpec::Kind::Counter;
    else if (kind == "drift") spec.kind = QvSimValueSpec::Kind::Drift;
    else if (kind == "cycle") spec.kind = QvSimValueSpec::Kind::Cycle;
    else Fail(where + ".kind: counter, drift or cycle");
    spec.min = DoubleOr(v, "min", 0, where);
    spec.max = DoubleOr(v, "max", spec.kind == QvSimValueSpec::Kind::Drift ? 100 : 0, where);
    spec.start = DoubleOr(v, "start", spec.kind == QvSimValueSpec::Kind::Drift ? (spec.min + spec.max) / 2 : 0, where);
    spec.step = DoubleOr(v, "step", 1, where);
    std::string per = TextOr(v, "per", "read", where);
    if (per != "read" && per != "second") Fail(where + ".per: read or second");
    spec.perSecond = per == "second";
    spec.period = DoubleOr(v, "period", 1.0, where);
    if (!(spec.period >= 0.001)) Fail(where + ".period: at least 0.001 seconds");
    spec.decimals = static_cast<int>(SignedOr(v, "decimals", 0, where));
    spec.hex = BoolOr(v, "hex", false, where);
    spec.seed = NumberOr(v, "seed", 0, where);
    if (const Value* c = Member(v, "values")) {
        if (!c->IsArray()) Fail(where + ".values: a list of texts");
        for (const auto& item : c->GetArray()) {
            if (!item.IsString()) Fail(where + ".values: a list of texts");
            spec.cycle.push_back(item.GetString());
        }
    }
    if (spec.kind == QvSimValueSpec::Kind::Cycle && spec.cycle.empty()) Fail(where + ": a cycle needs values");
    return spec;
}

struct ParsedFile {
    bool missing = false;
    QvSimEntry entry;
};

ParsedFile ParseFile(const Value& v, const Vars& vars, const std::string& where) {
    ParsedFile out;
    QvSimEntry& e = out.entry;
    e.type = QvSimEntry::Type::File;
    if (v.IsNull()) {
        out.missing = true;
        return out;
    }
    if (v.IsString()) {
        e.content = Expand(v.GetString(), vars);
        return out;
    }
    if (v.IsArray()) {
        e.content = Expand(Lines(v, where), vars);
        return out;
    }
    if (v.IsNumber()) {
        e.content = std::to_string(Number(v, where)) + "\n";
        return out;
    }
    if (!v.IsObject()) Fail(where + ": a file is a text, a list of lines, null or an object");

    QvSimFileSpec& spec = e.spec;
    if (const Value* t = Member(v, "text")) {
        if (!t->IsString()) Fail(where + ".text: a text");
        spec.text = Expand(t->GetString(), vars);
    } else if (const Value* l = Member(v, "lines")) {
        if (!l->IsArray()) Fail(where + ".lines: a list of texts");
        spec.text = Expand(Lines(*l, where + ".lines"), vars);
    } else if (const Value* h = Member(v, "hex")) {
        if (!h->IsString()) Fail(where + ".hex: a text");
        spec.text = FromHex(h->GetString(), where + ".hex");
    }
    if (const Value* m = Member(v, "mode")) e.mode = Mode(*m, where + ".mode");
    if (const Value* values = Member(v, "values")) {
        if (!values->IsObject()) Fail(where + ".values: an object of moving values");
        for (const auto& item : values->GetObject()) {
            spec.values[item.name.GetString()] = ParseValue(item.value, where + ".values." + item.name.GetString());
        }
    }
    if (const Value* a = Member(v, "answers")) {
        if (!a->IsObject()) Fail(where + ".answers: an object");
        spec.answers = true;
        if (const Value* table = Member(*a, "table")) {
            if (!table->IsObject()) Fail(where + ".answers.table: an object from request to answer");
            for (const auto& item : table->GetObject()) {
                std::string answer;
                if (item.value.IsString()) answer = item.value.GetString();
                else if (item.value.IsArray()) answer = Lines(item.value, where + ".answers.table");
                else Fail(where + ".answers.table: answers are texts or lists of lines");
                spec.table.emplace_back(Expand(item.name.GetString(), vars), Expand(answer, vars));
            }
        }
        if (const Value* d = Member(*a, "default")) {
            spec.defaultAnswer = Expand(d->IsArray() ? Lines(*d, where) : TextOr(*a, "default", "", where), vars);
        }
        if (const Value* i = Member(*a, "initial")) {
            spec.hasInitial = true;
            spec.initial = Expand(i->IsArray() ? Lines(*i, where) : TextOr(*a, "initial", "", where), vars);
        } else if (Member(v, "text") || Member(v, "lines")) {
            spec.hasInitial = true;
            spec.initial = spec.text;
        }
        spec.selectedBy = TextOr(*a, "selected_by", "", where);
        spec.rejectUnknown = BoolOr(*a, "reject_unknown", false, where);
    }
    if (const Value* r = Member(v, "registers")) {
        if (!r->IsObject()) Fail(where + ".registers: an object");
        spec.registers = true;
        spec.selectedBy = TextOr(*r, "selected_by", "", where);
        spec.registerDefault = static_cast<uint32_t>(NumberOr(*r, "default", 0, where));
        if (const Value* values = ObjectMember(*r, "values", where + ".registers")) {
            for (const auto& item : values->GetObject()) {
                spec.registerValues[Expand(item.name.GetString(), vars)] =
                    static_cast<uint32_t>(Number(item.value, where + ".registers.values"));
            }
        }
    }
    if (const Value* f = Member(v, "fault")) {
        if (!f->IsString()) Fail(where + ".fault: a text");
        std::string fault = f->GetString();
        if (fault == "missing") {
            out.missing = true;
            return out;
        }
        static const std::map<std::string, QvSimFault> faults = {
            {"unreadable", QvSimFault::Unreadable}, {"unwritable", QvSimFault::Unwritable},
            {"garbage", QvSimFault::Garbage},       {"read_error", QvSimFault::ReadError},
            {"write_error", QvSimFault::WriteError}};
        auto it = faults.find(fault);
        if (it == faults.end()) {
            Fail(where + ".fault: missing, unreadable, unwritable, garbage, read_error or write_error");
        }
        spec.fault = it->second;
        spec.faultAfter = static_cast<unsigned>(NumberOr(v, "fault_after", 0, where));
        if (const Value* g = Member(v, "garbage")) {
            if (!g->IsString()) Fail(where + ".garbage: a text");
            spec.garbage = g->GetString();
        }
    }
    if (const Value* w = Member(v, "write_errno")) spec.writeErrno = ErrnoByName(*w, where + ".write_errno");
    if (Member(v, "dynamic") && BoolOr(v, "dynamic", false, where) && !spec.Dynamic()) {
        // Served through FUSE even without a behaviour: a cycle of one value keeps the text.
        spec.values["__static"] = QvSimValueSpec{};
    }
    e.dynamic = spec.Dynamic();
    e.content = spec.text;
    if (!e.dynamic) {
        if (Member(v, "mode") == nullptr) e.mode = 0644;
    } else if (Member(v, "mode") == nullptr) {
        // Permission bits as sysfs shows them for such attributes.
        if (spec.fault == QvSimFault::Unreadable) e.mode = 0200;
        else if (spec.fault == QvSimFault::Unwritable) e.mode = 0444;
    }
    return out;
}

void ApplyFiles(QvSimPlan& plan, const Value* files, const std::string& base, const Vars& vars,
                const std::string& where) {
    if (!files) return;
    if (!files->IsObject()) Fail(where + ": an object from file name to file");
    for (const auto& item : files->GetObject()) {
        std::string name = item.name.GetString();
        if (name.empty() || name.find("..") != std::string::npos) Fail(where + ": bad file name '" + name + "'");
        std::string path = base.empty() ? name : base + "/" + name;
        if (path.front() != '/') Fail(where + ": '" + name + "' is not below an absolute path");
        ParsedFile parsed = ParseFile(item.value, vars, where + "." + name);
        if (parsed.missing) {
            plan.Remove(path);
            continue;
        }
        if (parsed.entry.dynamic) plan.Spec(path, parsed.entry.spec, parsed.entry.mode);
        else plan.File(path, parsed.entry.content, parsed.entry.mode);
    }
}

// Keys that the compute-runtime stand-in reads from each device as written;
// a template must not supply them, or the two readers would disagree.
const char* const c_sharedDeviceKeys[] = {"pci", "dies", "driver", "limited", "numa_node"};

void ApplyTemplates(Value& merged, const Value& templates, const Value& names, rapidjson::Document::AllocatorType& alloc,
                    const std::string& where, int depth) {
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
        const Value* t = Member(templates, name.c_str());
        if (!t || !t->IsObject()) Fail(where + ".template: no template '" + name + "'");
        for (const char* key : c_sharedDeviceKeys) {
            if (Member(*t, key)) Fail("templates." + name + ": '" + key + "' must be written on each device");
        }
        if (const Value* inner = Member(*t, "template")) ApplyTemplates(merged, templates, *inner, alloc, where, depth + 1);
        MergeInto(merged, *t, alloc);
    }
}

struct Bdf {
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    std::string text;
};

Bdf ParseBdf(const std::string& text, const std::string& where) {
    Bdf b;
    char tail = 0;
    if (text.size() != 12 ||
        std::sscanf(text.c_str(), "%4x:%2x:%2x.%1x%c", &b.domain, &b.bus, &b.slot, &b.function, &tail) != 4 ||
        text[4] != ':' || text[7] != ':' || text[10] != '.') {
        Fail(where + ": '" + text + "' is not a PCI address DDDD:BB:dd.f");
    }
    for (char c : text) {
        if (std::isupper(static_cast<unsigned char>(c))) Fail(where + ": PCI addresses are written in lower case");
    }
    b.text = text;
    return b;
}

struct NumaNode {
    unsigned id = 0;
    std::string cpus;
};

// Every CPU gets its own folders and files: keep the count sane.
constexpr unsigned c_maxCpus = 4096;

std::set<unsigned> CpuSet(const std::string& list, const std::string& where) {
    std::set<unsigned> out;
    std::stringstream ss(list);
    std::string part;
    while (std::getline(ss, part, ',')) {
        unsigned long a = 0, b = 0;
        char tail = 0;
        int n = std::sscanf(part.c_str(), "%lu-%lu%c", &a, &b, &tail);
        if (n == 1 && std::sscanf(part.c_str(), "%lu%c", &a, &tail) == 1) b = a;
        else if (n != 2 || a > b) Fail(where + ": '" + list + "' is not a CPU list such as \"0-7,16-23\"");
        if (b >= c_maxCpus) Fail(where + ": CPU numbers below " + std::to_string(c_maxCpus));
        for (unsigned long i = a; i <= b; ++i) out.insert(static_cast<unsigned>(i));
    }
    return out;
}

std::string PciConfig(unsigned vendor, unsigned device, unsigned classCode, unsigned revision, bool bridge,
                      const std::string& serial) {
    std::string c(4096, '\0');
    auto put16 = [&](std::size_t at, unsigned v) {
        c[at] = static_cast<char>(v & 0xff);
        c[at + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) c[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put16(0, vendor);
    put16(2, device);
    put32(8, (classCode << 8) | (revision & 0xff));
    c[0x0e] = bridge ? 1 : 0;
    // PCI Express capability, so the extended space is meaningful.
    c[0x34] = 0x40;
    c[0x40] = 0x10;
    c[0x42] = 0x02;
    if (!serial.empty()) {
        unsigned long long dsn = std::strtoull(serial.c_str(), nullptr, 16);
        put32(0x100, 0x00010003);   // Device Serial Number, version 1, no next capability
        put32(0x104, static_cast<uint32_t>(dsn & 0xffffffffULL));
        put32(0x108, static_cast<uint32_t>(dsn >> 32));
    }
    return c;
}

struct DeviceInfo {
    Bdf bdf;
    std::vector<std::string> bridges;
    std::string hostBridge;
    std::string realDir;
    unsigned numa = 0;
    bool hasNode = false;
    unsigned node = 0;
    unsigned gpuId = 0;
    std::string driver;
    unsigned index = 0;
    std::vector<std::tuple<std::string, int, int, bool>> links;   // peer pci, type, distance, direct
    const Value* object = nullptr;   // the merged device, valid while the device is built
};

class PlanBuilder {
public:
    explicit PlanBuilder(const rapidjson::Document& doc) : m_doc(doc) {}
    QvSimPlan Build();

private:
    void Driver();
    void Numa();
    std::string PciFunction(const Bdf& bdf, const std::vector<std::string>& bridges, const std::string& where);
    void Bridge(const std::string& bdf, const std::string& realDir, bool rootPort);
    void DriverLink(const std::string& realDir, const std::string& bdf, const std::string& driverDir);
    void Device(const Value& device, unsigned index);
    void Vf(const Value& vf, const DeviceInfo& pf, const std::string& where);
    void Nic(const Value& nic, unsigned index);
    void Links();
    void Processes();
    void HostFiles();
    std::string CpuList(unsigned numa) const;
    int LinkTypeBetween(const DeviceInfo& a, const DeviceInfo& b) const;
    std::vector<std::string> BridgeList(const Value& object, const std::string& where);

    const rapidjson::Document& m_doc;
    rapidjson::Document m_scratch;
    QvSimPlan m_plan;
    std::string m_classDir;
    std::string m_layoutDir;
    std::vector<NumaNode> m_numa;
    std::vector<DeviceInfo> m_devices;
    std::set<std::string> m_bridgesDone;
    std::map<std::string, uint32_t> m_registers;
    std::set<std::string> m_drivers;
    unsigned m_drmIndex = 0;
    unsigned m_nextNode = 0;
};

std::string PlanBuilder::CpuList(unsigned numa) const {
    for (const auto& n : m_numa) {
        if (n.id == numa) return n.cpus;
    }
    return m_numa.empty() ? "0" : m_numa.front().cpus;
}

void PlanBuilder::Driver() {
    const Value& d = SectionOrEmpty(m_doc, "driver");
    std::string cls = TextOr(d, "class", "selvo", "driver");
    if (cls != "selvo" && cls != "qvcd") Fail("driver.class: selvo or qvcd");
    // The class directory is a link into the virtual device, as the kernel makes it.
    m_classDir = "/sys/devices/virtual/" + cls + "/qvcd";
    m_layoutDir = m_classDir + "/layout";
    m_plan.Dir(m_classDir);
    m_plan.Link("/sys/class/" + cls + "/qvcd", m_classDir);
    m_plan.Dir(m_layoutDir + "/nodes");
    m_plan.Dir(m_classDir + "/proc");
    m_plan.File(m_classDir + "/manager/system_maintenance",
                std::to_string(NumberOr(d, "maintenance", 0, "driver")) + "\n");
    m_plan.File("/dev/qvcd", "");
    if (Member(d, "version")) m_plan.File("/sys/module/qvcd/version", TextOr(d, "version", "", "driver") + "\n");
    if (BoolOr(d, "debugfs", true, "driver")) {
        m_plan.File("/sys/kernel/debug/qvcd/select_gpu_id", "0\n", 0200);
    }
}

void PlanBuilder::Numa() {
    if (const Value* list = Member(m_doc, "numa_nodes")) {
        if (!list->IsArray()) Fail("numa_nodes: a list");
        for (const auto& n : list->GetArray()) {
            NumaNode node;
            node.id = static_cast<unsigned>(NumberOr(n, "id", m_numa.size(), "numa_nodes"));
            node.cpus = TextOr(n, "cpus", "", "numa_nodes");
            if (node.cpus.empty()) Fail("numa_nodes: every node needs its cpus, e.g. \"0-7\"");
            m_numa.push_back(node);
        }
    }
    if (m_numa.empty()) m_numa.push_back({0, "0-7"});
    std::set<unsigned> all;
    std::string online;
    for (const auto& n : m_numa) {
        m_plan.File("/sys/devices/system/node/node" + std::to_string(n.id) + "/cpulist", n.cpus + "\n");
        online += (online.empty() ? "" : ",") + std::to_string(n.id);
        auto cpus = CpuSet(n.cpus, "numa_nodes.cpus");
        all.insert(cpus.begin(), cpus.end());
    }
    m_plan.File("/sys/devices/system/node/online", online + "\n");
    unsigned count = all.empty() ? 1 : *all.rbegin() + 1;

    const Value& c = SectionOrEmpty(m_doc, "cpus");
    std::string governor = TextOr(c, "governor", "performance", "cpus");
    const Value* per = Member(c, "governors");
    m_plan.File("/sys/devices/system/cpu/online", "0-" + std::to_string(count - 1) + "\n");
    m_plan.Dir("/sys/devices/system/cpu/cpufreq");
    m_plan.Dir("/sys/devices/system/cpu/cpuidle");
    for (unsigned i = 0; i < count; ++i) {
        std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(i);
        std::string g = per ? TextOr(*per, std::to_string(i).c_str(), governor, "cpus.governors") : governor;
        if (BoolOr(c, "cpufreq", true, "cpus")) m_plan.File(dir + "/cpufreq/scaling_governor", g + "\n");
        else m_plan.Dir(dir);
    }
}

std::vector<std::string> PlanBuilder::BridgeList(const Value& object, const std::string& where) {
    std::vector<std::string> out;
    if (const Value* b = Member(object, "bridges")) {
        if (!b->IsArray()) Fail(where + ".bridges: a list of PCI addresses, root port first");
        for (const auto& item : b->GetArray()) {
            if (!item.IsString()) Fail(where + ".bridges: PCI addresses");
            out.push_back(ParseBdf(item.GetString(), where + ".bridges").text);
        }
    }
    return out;
}

void PlanBuilder::DriverLink(const std::string& realDir, const std::string& bdf, const std::string& driverDir) {
    if (driverDir.empty()) return;
    std::string dir = "/sys/bus/pci/drivers/" + driverDir;
    m_plan.Link(realDir + "/driver", dir);
    m_plan.Link(dir + "/" + bdf, realDir);
    // A driver folder takes a PCI address written to "bind" or "unbind"; here the
    // text is only kept (and journalled), the link stays.
    if (!m_plan.Has(dir + "/unbind")) {
        m_plan.File(dir + "/bind", "", 0200);
        m_plan.File(dir + "/unbind", "", 0200);
    }
}

void PlanBuilder::Bridge(const std::string& bdf, const std::string& realDir, bool rootPort) {
    if (!m_bridgesDone.insert(bdf).second) return;
    const Value& b = SectionOrEmpty(SectionOrEmpty(m_doc, "bridges"), bdf.c_str());
    std::string where = "bridges." + bdf;
    unsigned vendor = static_cast<unsigned>(NumberOr(b, "vendor", rootPort ? 0x8086 : 0x10b5, where));
    unsigned device = static_cast<unsigned>(NumberOr(b, "device", rootPort ? 0x347a : 0x8796, where));
    std::string serial = TextOr(b, "serial", "", where);
    if (serial.rfind("0x", 0) == 0) serial = serial.substr(2);
    if (!serial.empty() && (serial.size() > 16 || serial.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)) {
        Fail(where + ".serial: at most 16 hexadecimal digits");
    }
    m_plan.File(realDir + "/vendor", Hex(vendor) + "\n");
    m_plan.File(realDir + "/device", Hex(device) + "\n");
    m_plan.File(realDir + "/class", "0x060400\n");
    m_plan.File(realDir + "/numa_node", std::to_string(SignedOr(b, "numa_node", -1, where)) + "\n");
    m_plan.File(realDir + "/config", PciConfig(vendor, device, 0x060400, 0, true, serial));
    m_plan.File(realDir + "/max_link_speed", TextOr(b, "link_speed", "32.0 GT/s PCIe", where) + "\n");
    m_plan.File(realDir + "/max_link_width", std::to_string(NumberOr(b, "link_width", 16, where)) + "\n");
    m_plan.Link("/sys/bus/pci/devices/" + bdf, realDir);
    DriverLink(realDir, bdf, "pcieport");
    Vars vars = {{"pci", bdf}};
    ApplyFiles(m_plan, Member(b, "files"), realDir, vars, where + ".files");
}

std::string PlanBuilder::PciFunction(const Bdf& bdf, const std::vector<std::string>& bridges, const std::string& where) {
    char host[32];
    if (bridges.empty()) {
        std::snprintf(host, sizeof host, "pci%04x:%02x", bdf.domain, bdf.bus);
    } else {
        Bdf root = ParseBdf(bridges.front(), where);
        std::snprintf(host, sizeof host, "pci%04x:%02x", root.domain, root.bus);
    }
    std::string dir = std::string("/sys/devices/") + host;
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        dir += "/" + bridges[i];
        Bridge(bridges[i], dir, i == 0);
    }
    dir += "/" + bdf.text;
    if (m_plan.Has("/sys/bus/pci/devices/" + bdf.text)) Fail(where + ": PCI address " + bdf.text + " used twice");
    m_plan.Link("/sys/bus/pci/devices/" + bdf.text, dir);
    m_plan.Link(dir + "/subsystem", "/sys/bus/pci");
    return dir;
}

int PlanBuilder::LinkTypeBetween(const DeviceInfo& a, const DeviceInfo& b) const {
    if (a.numa != b.numa) return 105;
    if (a.hostBridge != b.hostBridge) return 104;
    std::size_t common = 0;
    while (common < a.bridges.size() && common < b.bridges.size() && a.bridges[common] == b.bridges[common]) ++common;
    if (common == 0) return 103;
    if (common >= 2) return 101;   // root port and switch upstream port shared: one switch
    return 102;
}

void PlanBuilder::Vf(const Value& vf, const DeviceInfo& pf, const std::string& where) {
    Bdf bdf = ParseBdf(TextOr(vf, "pci", "", where), where + ".pci");
    std::string dir = PciFunction(bdf, pf.bridges, where);
    const Value& p = *pf.object;
    unsigned vendor = static_cast<unsigned>(NumberOr(p, "vendor", 0x9999, where));
    unsigned device = static_cast<unsigned>(NumberOr(vf, "device", NumberOr(p, "device", 0x4180, where) + 0x18, where));
    m_plan.File(dir + "/vendor", Hex(vendor) + "\n");
    m_plan.File(dir + "/device", Hex(device) + "\n");
    m_plan.File(dir + "/subsystem_vendor", Hex(vendor) + "\n");
    m_plan.File(dir + "/subsystem_device", Hex(NumberOr(p, "subsystem_device", 1, where)) + "\n");
    m_plan.File(dir + "/class", "0x120000\n");
    m_plan.File(dir + "/numa_node", std::to_string(pf.numa) + "\n");
    m_plan.File(dir + "/local_cpulist", CpuList(pf.numa) + "\n");
    m_plan.File(dir + "/config", PciConfig(vendor, device, 0x120000, 1, false, ""));
    m_plan.Link(dir + "/physfn", pf.realDir);
    unsigned index = static_cast<unsigned>(NumberOr(vf, "index", 0, where));
    m_plan.Link(pf.realDir + "/virtfn" + std::to_string(index), dir);
    std::string driver = TextOr(vf, "driver", "vfio-pci", where);
    DriverLink(dir, bdf.text, driver == "none" ? "" : driver);
    Vars vars = {{"pci", bdf.text}, {"pf", pf.bdf.text}, {"vf_index", std::to_string(index)}};
    ApplyFiles(m_plan, Member(vf, "files"), dir, vars, where + ".files");
}

void PlanBuilder::Device(const Value& raw, unsigned index) {
    std::string where = "devices[" + std::to_string(index) + "]";
    if (!raw.IsObject()) Fail(where + ": a device is an object");
    // Templates first, then the device's own keys over them.
    Value merged(rapidjson::kObjectType);
    auto& alloc = m_scratch.GetAllocator();
    if (const Value* t = Member(raw, "template")) {
        const Value* templates = Member(m_doc, "templates");
        if (!templates) Fail(where + ".template: the description has no templates");
        ApplyTemplates(merged, *templates, *t, alloc, where, 0);
    }
    MergeInto(merged, raw, alloc);
    const Value& d = merged;

    DeviceInfo info;
    info.object = &d;
    info.index = index;
    info.bdf = ParseBdf(TextOr(d, "pci", "", where), where + ".pci");
    unsigned dies = static_cast<unsigned>(NumberOr(d, "dies", 1, where));
    if (dies != 1 && dies != 2) Fail(where + ".dies: 1 or 2");
    info.driver = TextOr(d, "driver", "qvcd", where);
    if (info.driver != "qvcd" && info.driver != "qvgvm") Fail(where + ".driver: qvcd or qvgvm");
    bool limited = BoolOr(d, "limited", false, where);
    info.numa = static_cast<unsigned>(NumberOr(d, "numa_node", m_numa.front().id, where));
    info.bridges = BridgeList(d, where);
    info.realDir = PciFunction(info.bdf, info.bridges, where);
    // "/sys/devices/pciDDDD:BB/...": the host bridge is the third component.
    const std::size_t hostStart = std::string("/sys/devices/").size();
    info.hostBridge = info.realDir.substr(hostStart, info.realDir.find('/', hostStart) - hostStart);

    unsigned vendor = static_cast<unsigned>(NumberOr(d, "vendor", 0x9999, where));
    unsigned device = static_cast<unsigned>(NumberOr(d, "device", 0x4180, where));
    unsigned subVendor = static_cast<unsigned>(NumberOr(d, "subsystem_vendor", vendor, where));
    unsigned subDevice = static_cast<unsigned>(NumberOr(d, "subsystem_device", 1, where));
    unsigned isaMajor = 15, isaMinor = 2;
    if (const Value* isa = Member(d, "isa")) {
        if (!isa->IsArray() || isa->Size() != 2) Fail(where + ".isa: [major, minor]");
        isaMajor = static_cast<unsigned>(Number((*isa)[0], where + ".isa"));
        isaMinor = static_cast<unsigned>(Number((*isa)[1], where + ".isa"));
    }
    bool qvgvm = info.driver == "qvgvm";
    info.hasNode = BoolOr(d, "layout_node", !qvgvm, where);
    info.gpuId = static_cast<unsigned>(NumberOr(d, "gpu_id", 0x3a00 + index * 0x10, where));
    if (info.gpuId > 0xffff) Fail(where + ".gpu_id: at most 16 bits");
    info.node = static_cast<unsigned>(NumberOr(d, "node", m_nextNode, where));
    m_nextNode = std::max(m_nextNode, info.node + 1);
    unsigned board = static_cast<unsigned>(NumberOr(d, "board", index, where));
    std::string boardSerial;
    if (const Value* boards = Member(m_doc, "boards"); boards && boards->IsArray() && board < boards->Size()) {
        boardSerial = TextOr((*boards)[board], "serial", "", "boards");
    }
    if (boardSerial.empty()) boardSerial = "QVSIMB" + std::to_string(1000 + board);
    bool drm = BoolOr(d, "drm", !qvgvm, where);
    unsigned card = drm ? static_cast<unsigned>(NumberOr(d, "card", m_drmIndex, where)) : 0;
    if (drm) m_drmIndex = std::max(m_drmIndex, card + 1);
    unsigned renderMinor = static_cast<unsigned>(NumberOr(d, "render_minor", 128 + card, where));

    Vars vars = {
        {"pci", info.bdf.text},
        {"domain", Hex(info.bdf.domain).substr(2)},
        {"bus", Hex(info.bdf.bus, 2).substr(2)},
        {"index", std::to_string(index)},
        {"dies", std::to_string(dies)},
        {"gpu_id", std::to_string(info.gpuId)},
        {"gpu_id_hex", Hex(info.gpuId)},
        {"node", std::to_string(info.node)},
        {"numa_node", std::to_string(info.numa)},
        {"vendor", Hex(vendor)},
        {"device", Hex(device)},
        {"isa_major", std::to_string(isaMajor)},
        {"isa_minor", std::to_string(isaMinor)},
        {"board", std::to_string(board)},
        {"board_serial", boardSerial},
        {"position", std::to_string(NumberOr(d, "position", 0, where))},
        {"topology_kind", std::to_string(NumberOr(d, "topology_kind", 0, where))},
        {"card_name", TextOr(d, "card_name", "", where)},
        {"render_minor", std::to_string(renderMinor)},
        {"card", std::to_string(card)},
    };

    // PCI attributes of the function.
    const std::string& dir = info.realDir;
    m_plan.File(dir + "/vendor", Hex(vendor) + "\n");
    m_plan.File(dir + "/device", Hex(device) + "\n");
    m_plan.File(dir + "/subsystem_vendor", Hex(subVendor) + "\n");
    m_plan.File(dir + "/subsystem_device", Hex(subDevice) + "\n");
    unsigned classCode = static_cast<unsigned>(NumberOr(d, "class", 0x120000, where));
    m_plan.File(dir + "/class", Hex(classCode, 6) + "\n");
    unsigned revision = static_cast<unsigned>(NumberOr(d, "revision", 1, where));
    m_plan.File(dir + "/revision", Hex(revision, 2) + "\n");
    m_plan.File(dir + "/numa_node", std::to_string(info.numa) + "\n");
    m_plan.File(dir + "/local_cpulist", CpuList(info.numa) + "\n");
    m_plan.File(dir + "/max_link_speed", TextOr(d, "link_speed", "32.0 GT/s PCIe", where) + "\n");
    m_plan.File(dir + "/max_link_width", std::to_string(NumberOr(d, "link_width", 16, where)) + "\n");
    m_plan.File(dir + "/current_link_speed", TextOr(d, "link_speed", "32.0 GT/s PCIe", where) + "\n");
    m_plan.File(dir + "/current_link_width", std::to_string(NumberOr(d, "link_width", 16, where)) + "\n");
    m_plan.File(dir + "/config", PciConfig(vendor, device, classCode, revision, false, ""));
    DriverLink(dir, info.bdf.text, qvgvm ? TextOr(d, "driver_dir", "QVGVM", where)
                                         : TextOr(d, "driver_dir", "qvcd", where));
    m_drivers.insert(info.driver);
    if (Member(d, "infiniband")) m_plan.Dir(dir + "/infiniband/" + TextOr(d, "infiniband", "", where));

    // The driver's interface directories, one per die.
    const Value* smiFlag = Member(d, "smi");
    bool interfaceDirs = !(smiFlag && smiFlag->IsBool() && !smiFlag->GetBool());
    if (interfaceDirs) {
        std::string cardName = TextOr(d, "card_name", "", where);
        for (unsigned die = 0; die < dies; ++die) {
            std::string smi = dir + (die == 0 ? "/smi" : "/smi1");
            Vars dieVars = vars;
            dieVars["die"] = std::to_string(die);
            dieVars["die_gpu_id"] = std::to_string(info.gpuId | (die << 16));
            m_plan.File(smi + "/pcipowerstate", "pci power state: D0\n");
            m_plan.File(smi + "/showvendorid", "vendor id: " + Hex(vendor) + "\n");
            m_plan.File(smi + "/showisaversion",
                        "isa major: " + std::to_string(isaMajor) + "\nisa minor: " + std::to_string(isaMinor) + "\n");
            m_plan.File(smi + "/showboardtype", Hex(NumberOr(d, "board_type", 1, where), 2) + "\n");
            m_plan.File(smi + "/showtopology", Expand("topology kind: ${topology_kind}\nposition: ${position}\n"
                                                      "die_id: ${die}\n", dieVars));
            if (!cardName.empty()) m_plan.File(smi + "/showcardname", cardName + "\n");
            if (limited) {
                // The driver did not bring the GPU up: its files refuse to be read.
                QvSimFileSpec refused;
                refused.fault = QvSimFault::Unreadable;
                m_plan.Spec(smi + "/pcipowerstate", refused, 0200);
                m_plan.Spec(smi + "/showvendorid", refused, 0200);
            }
            if (smiFlag && smiFlag->IsObject()) ApplyFiles(m_plan, smiFlag, smi, dieVars, where + ".smi");
            ApplyFiles(m_plan, Member(d, die == 0 ? "smi0" : "smi1"), smi, dieVars,
                       where + (die == 0 ? ".smi0" : ".smi1"));
            // Registers of this die behind the debugfs selector ((die << 16) | GPU id).
            if (const Value* regs = Member(d, "registers")) {
                if (!regs->IsObject()) Fail(where + ".registers: an object from address to value");
                std::string select = std::to_string((die << 16) | info.gpuId);
                for (const auto& item : regs->GetObject()) {
                    unsigned long long address = std::strtoull(item.name.GetString(), nullptr, 0);
                    m_registers[select + "/" + Hex(address, 1)] =
                        static_cast<uint32_t>(Number(item.value, where + ".registers"));
                }
            }
        }
    }

    // The driver's layout node of this GPU.
    if (info.hasNode) {
        std::string node = m_layoutDir + "/nodes/" + std::to_string(info.node);
        m_plan.File(node + "/gid", std::to_string(info.gpuId) + "\n");
        m_plan.File(node + "/type", TextOr(d, "node_type", "gpu", where) + "\n");
        m_plan.File(node + "/location", info.bdf.text + "\n");
        m_plan.File(node + "/active", std::to_string(NumberOr(d, "active", limited ? 0 : 1, where)) + "\n");
        std::string unique = TextOr(d, "unique_id", "", where);
        if (unique.empty()) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%016llx",
                          0x51a7000000000000ULL ^ (static_cast<unsigned long long>(info.gpuId) << 20) ^
                              ((info.bdf.domain << 16) | (info.bdf.bus << 8) | (info.bdf.slot << 3) | info.bdf.function));
            unique = buffer;
        }
        vars["unique_id"] = unique;
        m_plan.File(node + "/unique_id", unique + "\n");
        unsigned dpcCount = static_cast<unsigned>(NumberOr(d, "dpc_count", 4, where));
        std::string mask = TextOr(d, "ap_mask", "255", where);
        for (unsigned die = 0; die < dies; ++die) {
            std::string props = "drm_render_minor " + std::to_string(renderMinor) + "\n";
            props += "is_vf " + std::to_string(BoolOr(d, "is_vf", false, where) ? 1 : 0) + "\n";
            if (Member(d, "topology_id")) props += "topology_id " + std::to_string(NumberOr(d, "topology_id", 0, where)) + "\n";
            props += "dpc_count " + std::to_string(dpcCount) + "\n";
            for (unsigned i = 0; i < dpcCount && i < 8; ++i) props += "dpc" + std::to_string(i) + "_ap_mask " + mask + "\n";
            props += "ap_per_dpc " + std::to_string(NumberOr(d, "ap_per_dpc", 7, where)) + "\n";
            m_plan.File(node + (die == 0 ? "/properties" : "/properties1"), props);
        }
        // A limited GPU's dies carry a reason; any die may carry one when the description gives it.
        const char* c_failedInit = "5\nGPU initialization failed";
        if (limited || Member(d, "inactive_reason")) {
            m_plan.File(node + "/inactive_reason", TextOr(d, "inactive_reason", c_failedInit, where) + "\n");
        }
        if ((limited && dies == 2) || Member(d, "inactive_reason1")) {
            m_plan.File(node + "/inactive_reason1", TextOr(d, "inactive_reason1", c_failedInit, where) + "\n");
        }
        if (const Value* links = Member(d, "links")) {
            if (!links->IsArray()) Fail(where + ".links: a list");
            for (const auto& l : links->GetArray()) {
                info.links.emplace_back(TextOr(l, "peer", "", where + ".links"),
                                        static_cast<int>(NumberOr(l, "type", 4, where + ".links")),
                                        static_cast<int>(NumberOr(l, "distance", 15, where + ".links")),
                                        BoolOr(l, "direct", true, where + ".links"));
            }
        }
        if (const Value* peers = Member(d, "qvlink_peers")) {
            if (!peers->IsArray()) Fail(where + ".qvlink_peers: a list of PCI addresses");
            for (const auto& p : peers->GetArray()) {
                if (!p.IsString()) Fail(where + ".qvlink_peers: PCI addresses");
                info.links.emplace_back(p.GetString(), 4, 15, true);
            }
        }
        ApplyFiles(m_plan, Member(d, "node_files"), node, vars, where + ".node_files");
    }

    // GPU slicing: sub-device nodes and slice folders.
    if (const Value* slices = Member(d, "slices")) {
        if (!slices->IsArray()) Fail(where + ".slices: a list");
        for (const auto& s : slices->GetArray()) {
            unsigned local = static_cast<unsigned>(NumberOr(s, "local_id", 0, where + ".slices"));
            unsigned gid = static_cast<unsigned>(NumberOr(s, "gpu_id", info.gpuId + 0x100 + local, where + ".slices"));
            unsigned sub = static_cast<unsigned>(NumberOr(s, "node", m_nextNode, where + ".slices"));
            m_nextNode = std::max(m_nextNode, sub + 1);
            std::string node = m_layoutDir + "/nodes/" + std::to_string(sub);
            m_plan.File(node + "/gid", std::to_string(gid) + "\n");
            m_plan.File(node + "/type", "sgpu-sub-dev\n");
            m_plan.File(node + "/location", info.bdf.text + "\n");
            m_plan.File(node + "/local_id", std::to_string(local) + "\n");
            std::string folder = dir + "/sgpu/sgpu" + std::to_string(local);
            m_plan.File(folder + "/gpu_id", std::to_string(gid) + "\n");
            m_plan.File(folder + "/sched_quota", std::to_string(NumberOr(s, "sched_quota", 50, where)) + "\n");
            m_plan.File(folder + "/vram_quota", std::to_string(NumberOr(s, "vram_quota", 8192, where)) + "\n");
        }
    }

    if (drm) {
        std::string cardPath = "/dev/dri/card" + std::to_string(card);
        std::string renderPath = "/dev/dri/renderD" + std::to_string(renderMinor);
        m_plan.File(cardPath, "");
        m_plan.File(renderPath, "");
        m_plan.Link("/dev/dri/by-path/pci-" + info.bdf.text + "-card", cardPath);
        m_plan.Link("/dev/dri/by-path/pci-" + info.bdf.text + "-render", renderPath);
    }

    // Virtual functions of a physical function.
    if (const Value* vfs = Member(d, "vfs")) {
        if (!vfs->IsArray()) Fail(where + ".vfs: a list");
        std::string gpuvf;
        unsigned n = 0;
        for (const auto& vf : vfs->GetArray()) {
            std::string w = where + ".vfs[" + std::to_string(n++) + "]";
            Vf(vf, info, w);
            // The driver's VF list: no blank after the colons.
            gpuvf += "VF #" + std::to_string(NumberOr(vf, "index", 0, w)) + "\n";
            gpuvf += "BusId:" + TextOr(vf, "pci", "", w) + "\n";
            gpuvf += "VF State:" + TextOr(vf, "state", "Active", w) + "\n";
        }
        m_plan.File(dir + "/gpuvf", gpuvf);
        m_plan.File(dir + "/sriov_totalvfs", std::to_string(NumberOr(d, "sriov_totalvfs", std::max(n, 8u), where)) + "\n");
        m_plan.File(dir + "/sriov_numvfs", std::to_string(n) + "\n");
    }

    ApplyFiles(m_plan, Member(d, "files"), dir, vars, where + ".files");
    m_devices.push_back(std::move(info));
}

void PlanBuilder::Nic(const Value& n, unsigned index) {
    std::string where = "nics[" + std::to_string(index) + "]";
    Bdf bdf = ParseBdf(TextOr(n, "pci", "", where), where + ".pci");
    std::string dir = PciFunction(bdf, BridgeList(n, where), where);
    unsigned vendor = static_cast<unsigned>(NumberOr(n, "vendor", 0x15b3, where));
    unsigned device = static_cast<unsigned>(NumberOr(n, "device", 0x101b, where));
    unsigned numa = static_cast<unsigned>(NumberOr(n, "numa_node", m_numa.front().id, where));
    m_plan.File(dir + "/vendor", Hex(vendor) + "\n");
    m_plan.File(dir + "/device", Hex(device) + "\n");
    m_plan.File(dir + "/class", "0x020000\n");
    m_plan.File(dir + "/numa_node", std::to_string(numa) + "\n");
    m_plan.File(dir + "/local_cpulist", CpuList(numa) + "\n");
    m_plan.File(dir + "/config", PciConfig(vendor, device, 0x020000, 0, false, ""));
    std::string ib = TextOr(n, "infiniband", "mlx5_" + std::to_string(index), where);
    if (!ib.empty()) m_plan.Dir(dir + "/infiniband/" + ib);
    if (Member(n, "roce_enable")) m_plan.File(dir + "/roce_enable", std::to_string(NumberOr(n, "roce_enable", 0, where)) + "\n");
    DriverLink(dir, bdf.text, TextOr(n, "driver", "mlx5_core", where));
    Vars vars = {{"pci", bdf.text}};
    ApplyFiles(m_plan, Member(n, "files"), dir, vars, where + ".files");
}

void PlanBuilder::Links() {
    const Value& layout = SectionOrEmpty(m_doc, "layout");
    bool autoLinks = BoolOr(layout, "auto_links", true, "layout");
    std::map<std::string, const DeviceInfo*> byPci;
    for (const auto& d : m_devices) byPci[d.bdf.text] = &d;
    for (const auto& d : m_devices) {
        if (!d.hasNode) continue;
        std::string base = m_layoutDir + "/nodes/" + std::to_string(d.node);
        unsigned direct = 0, indirect = 0;
        auto add = [&](bool isDirect, unsigned peer, int type, int distance) {
            std::string dir = base + (isDirect ? "/direct_links/" : "/indirect_links/") +
                              std::to_string(isDirect ? direct++ : indirect++);
            m_plan.File(dir + "/properties", "type " + std::to_string(type) + "\nto " + std::to_string(peer) +
                                                 "\ndistance " + std::to_string(distance) + "\n");
        };
        m_plan.Dir(base + "/direct_links");
        m_plan.Dir(base + "/indirect_links");
        if (autoLinks) {
            // The CPU side: a link of type 3 whose peer is the NUMA node id.
            add(true, d.numa, 3, 10);
            for (const auto& other : m_devices) {
                if (&other == &d || !other.hasNode) continue;
                int type = LinkTypeBetween(d, other);
                static const std::map<int, int> distance = {{101, 20}, {102, 30}, {103, 40}, {104, 50}, {105, 60}};
                add(false, other.node, type, distance.at(type));
            }
        }
        for (const auto& [peer, type, distance, isDirect] : d.links) {
            auto it = byPci.find(peer);
            if (it == byPci.end() || !it->second->hasNode) {
                Fail("devices: link peer '" + peer + "' is not a device with a layout node");
            }
            add(isDirect, it->second->node, type, distance);
        }
    }
    // CPU nodes of the layout tree, numbered after the GPUs; discovery skips them.
    if (BoolOr(layout, "cpu_nodes", true, "layout")) {
        for (const auto& n : m_numa) {
            std::string node = m_layoutDir + "/nodes/" + std::to_string(m_nextNode++);
            m_plan.File(node + "/gid", "0\n");
            m_plan.File(node + "/type", "cpu\n");
            m_plan.File(node + "/properties", "numa_node " + std::to_string(n.id) + "\n");
        }
    }
    std::string props;
    std::string local = TextOr(layout, "local_uuid", "", "layout");
    if (!local.empty()) props += "local_uuid " + local + "\n";
    if (const Value* remotes = ArrayMember(layout, "remote_uuids", "layout")) {
        for (const auto& r : remotes->GetArray()) {
            if (r.IsString()) props += std::string("remote_uuid ") + r.GetString() + "\n";
        }
    }
    m_plan.File(m_layoutDir + "/properties", props);
}

void PlanBuilder::Processes() {
    std::map<std::string, unsigned> gpuByPci;
    for (const auto& d : m_devices) gpuByPci[d.bdf.text] = d.gpuId;
    auto gpuOf = [&](const Value& v, const std::string& where) -> unsigned {
        if (v.IsString() && gpuByPci.count(v.GetString())) return gpuByPci[v.GetString()];
        return static_cast<unsigned>(Number(v, where));
    };
    if (const Value* list = Member(m_doc, "processes")) {
        if (!list->IsArray()) Fail("processes: a list");
        unsigned i = 0;
        for (const auto& p : list->GetArray()) {
            std::string where = "processes[" + std::to_string(i++) + "]";
            unsigned pid = static_cast<unsigned>(NumberOr(p, "pid", 0, where));
            std::string dir = m_classDir + "/proc/" + std::to_string(pid);
            m_plan.File(dir + "/nspid", std::to_string(NumberOr(p, "nspid", pid, where)) + "\n");
            m_plan.File(dir + "/name", TextOr(p, "name", "app", where) + "\n");
            m_plan.Dir(dir + "/ringbuf");
            if (const Value* vram = ArrayMember(p, "vram", where)) {
                for (const auto& v : vram->GetArray()) {
                    unsigned gpu = gpuOf(Required(v, "gpu", where + ".vram"), where + ".vram.gpu") |
                                   (static_cast<unsigned>(NumberOr(v, "die", 0, where)) << 16);
                    unsigned number = gpu | (static_cast<unsigned>(NumberOr(v, "high", 0, where)) << 16);
                    m_plan.File(dir + "/vram_" + std::to_string(number), std::to_string(NumberOr(v, "bytes", 0, where)) + "\n");
                }
            }
            if (const Value* rings = ArrayMember(p, "ringbuf", where)) {
                unsigned k = 0;
                for (const auto& r : rings->GetArray()) {
                    std::string ring = dir + "/ringbuf/" + std::to_string(k++);
                    m_plan.File(ring + "/type", std::to_string(NumberOr(r, "type", 0, where)) + "\n");
                    m_plan.File(ring + "/gpuid",
                                std::to_string(gpuOf(Required(r, "gpu", where + ".ringbuf"), where + ".ringbuf.gpu")) + "\n");
                }
            }
        }
    }
    if (const Value* list = Member(m_doc, "host_processes")) {
        if (!list->IsArray()) Fail("host_processes: a list");
        for (const auto& p : list->GetArray()) {
            unsigned pid = static_cast<unsigned>(NumberOr(p, "pid", 0, "host_processes"));
            std::string dir = "/proc/" + std::to_string(pid);
            m_plan.File(dir + "/comm", TextOr(p, "comm", "app", "host_processes") + "\n");
            m_plan.Dir(dir + "/fd");
            if (const Value* fds = ArrayMember(p, "fds", "host_processes")) {
                unsigned fd = 3;
                for (const auto& f : fds->GetArray()) {
                    if (f.IsString()) m_plan.Link(dir + "/fd/" + std::to_string(fd++), f.GetString());
                }
            }
        }
    }
}

void PlanBuilder::HostFiles() {
    const Value& d = SectionOrEmpty(m_doc, "driver");
    // /proc/modules: the driver's modules when it is loaded.
    if (const Value* modules = Member(d, "modules")) {
        if (!modules->IsArray()) Fail("driver.modules: a list of /proc/modules lines");
        m_plan.File("/proc/modules", Lines(*modules, "driver.modules"));
    } else if (BoolOr(d, "loaded", true, "driver")) {
        std::string text = "selvo_kcl 241664 1 qvcd, Live 0x0000000000000000 (OE)\n"
                           "qvcd 10498048 0 - Live 0x0000000000000000 (OE)\n";
        if (m_drivers.count("qvgvm")) text += "qvgvm 1343488 0 - Live 0x0000000000000000 (OE)\n";
        text += "nvme 57344 2 - Live 0x0000000000000000\n";
        m_plan.File("/proc/modules", text);
    } else {
        m_plan.File("/proc/modules", "nvme 57344 2 - Live 0x0000000000000000\n");
    }
    if (m_drivers.count("qvgvm")) m_plan.File("/dev/qvgvm", "");

    // The debugfs register window, selected by GPU and die through select_gpu_id.
    if (BoolOr(d, "debugfs", true, "driver")) {
        QvSimFileSpec regs;
        regs.registers = true;
        regs.selectedBy = "/sys/kernel/debug/qvcd/select_gpu_id";
        regs.registerValues = m_registers;
        if (const Value* r = ObjectMember(m_doc, "registers", "")) {
            regs.registerDefault = static_cast<uint32_t>(NumberOr(*r, "default", 0, "registers"));
            if (const Value* values = ObjectMember(*r, "values", "registers")) {
                for (const auto& item : values->GetObject()) {
                    regs.registerValues[item.name.GetString()] = static_cast<uint32_t>(Number(item.value, "registers.values"));
                }
            }
        }
        m_plan.Spec("/sys/kernel/debug/qvcd/reg_dump", regs, 0600);
    }

    if (const Value* dirs = ArrayMember(m_doc, "dirs", "")) {
        for (const auto& dir : dirs->GetArray()) {
            if (!dir.IsString() || dir.GetString()[0] != '/') Fail("dirs: absolute host paths");
            m_plan.Dir(dir.GetString());
        }
    }
    ApplyFiles(m_plan, Member(m_doc, "files"), "", Vars{}, "files");
    if (const Value* links = Member(m_doc, "links")) {
        if (!links->IsObject()) Fail("links: an object from host path to target");
        for (const auto& item : links->GetObject()) {
            if (!item.value.IsString()) Fail("links: targets are texts");
            m_plan.Link(item.name.GetString(), item.value.GetString());
        }
    }
}

QvSimPlan PlanBuilder::Build() {
    m_scratch.SetObject();
    m_plan.name = TextOr(m_doc, "name", "", "name");
    m_plan.journal = TextOr(m_doc, "journal", "", "journal");
    Driver();
    Numa();
    const Value* devices = Member(m_doc, "devices");
    if (devices && !devices->IsArray()) Fail("devices: a list");
    if (devices) {
        // Layout node numbers: the GPUs first, in the order written.
        for (unsigned i = 0; i < devices->Size(); ++i) Device((*devices)[i], i);
    }
    if (const Value* nics = Member(m_doc, "nics")) {
        if (!nics->IsArray()) Fail("nics: a list");
        for (unsigned i = 0; i < nics->Size(); ++i) Nic((*nics)[i], i);
    }
    Links();
    Processes();
    HostFiles();
    return std::move(m_plan);
}

}  // namespace
}  // namespace desc

void QvSimPlan::Dir(const std::string& path, unsigned mode) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::Dir;
    e.mode = mode;
    entries[path] = e;
}

void QvSimPlan::File(const std::string& path, std::string content, unsigned mode) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::File;
    e.content = std::move(content);
    e.mode = mode;
    entries[path] = std::move(e);
}

void QvSimPlan::Link(const std::string& path, const std::string& target) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::Link;
    e.target = target;
    entries[path] = e;
}

void QvSimPlan::Spec(const std::string& path, const QvSimFileSpec& spec, unsigned mode) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::File;
    e.content = spec.text;
    e.mode = mode;
    e.dynamic = spec.Dynamic();
    e.spec = spec;
    entries[path] = std::move(e);
}

void QvSimPlan::Remove(const std::string& path) {
    entries.erase(path);
    // And everything below it.
    std::string prefix = path + "/";
    for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = entries.erase(it);
    }
}

std::string QvSimRelativeLink(const std::string& linkPath, const std::string& target) {
    if (target.empty() || target.front() != '/') return target;
    auto split = [](const std::string& p) {
        std::vector<std::string> parts;
        std::stringstream ss(p);
        std::string part;
        while (std::getline(ss, part, '/')) {
            if (!part.empty()) parts.push_back(part);
        }
        return parts;
    };
    std::vector<std::string> from = split(linkPath);
    from.pop_back();   // the link's own name
    std::vector<std::string> to = split(target);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < from.size(); ++i) out += "../";
    for (std::size_t i = common; i < to.size(); ++i) out += to[i] + (i + 1 < to.size() ? "/" : "");
    if (out.empty()) out = ".";
    if (out.back() == '/') out.pop_back();
    return out;
}

bool QvSimPlainNames(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

QvSimPlan QvSimBuildPlan(const std::string& json) {
    rapidjson::Document doc;
    desc::ParseJson(json, doc);
    if (!doc.IsObject()) desc::Fail("the description is a JSON object");
    if (desc::Member(doc, "include")) desc::Fail("include: only a description read from its file includes others");
    return desc::PlanBuilder(doc).Build();
}

QvSimPlan QvSimLoadPlan(const std::string& path) {
    rapidjson::Document doc;
    desc::ReadDescription(path, doc);
    try {
        return desc::PlanBuilder(doc).Build();
    } catch (const QvSimDescriptionError& e) {
        desc::Fail(path + ": " + e.what());
    }
}

}  // namespace qvsim
