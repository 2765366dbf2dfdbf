/*
 * Builds a QvSimConfig from a bounded JSON host description, or a fixed two-device set when the
 * path is empty. LoadConfig reads the document, keeps the devices that pass the driver and limited
 * filters, sorts them by PCI text, and expands each into one or two QvSimDie entries made by
 * DefaultDie. Each device's own "runtime" object then overrides its dies through
 * ApplyDeviceRuntime. Once every die exists, an all-to-all peer matrix is built, the top-level
 * "runtime" object adds peer access, links, injected failures and work scaling, and Finish fills
 * in names and clamps allocation limits. Every malformed value throws std::runtime_error through
 * Fail.
 */
#include "sim/zrruntime/config.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <rapidjson/document.h>

#include "sim/host/bounded_json.h"

namespace qvsim {
namespace {

// One MiB in bytes; MibBytes and DefaultDie multiply MiB counts by it.
constexpr uint64_t c_mib = 1ull << 20;
// These are the values each die starts with before its runtime object can override them; 512 MiB
// becomes 536870912 bytes.
constexpr uint64_t c_defaultMemoryMib = 512;
constexpr int c_defaultComputeUnits = 120;
// The kernels that "work_scale" alone applies to.
const std::vector<std::string> c_heavyKernels = {"test0_write", "test0_read", "test10_write", "test10_readwrite",
                                                 "bwt_kernel_ro"};

// This is the single throw point, so every parse error reaches the caller of LoadConfig as
// std::runtime_error with a readable reason; [[noreturn]] lets callers end with it instead of a
// return.
[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// Accepts a JSON unsigned number, or a string read by stoull with base 0, so decimal, 0x hex and
// leading-zero octal all work: "0x10" gives 16. The whole string must be consumed, so "12abc" is
// refused, and parse exceptions fall through to Fail.
uint64_t ToUnsigned(const rapidjson::Value& v, const char* what) {
    if (v.IsUint64()) return v.GetUint64();
    if (v.IsString()) {
        std::string s = v.GetString();
        try {
            size_t used = 0;
            uint64_t n = std::stoull(s, &used, 0);
            if (used == s.size()) return n;
        } catch (const std::exception&) {
        }
    }
    Fail(std::string(what) + " must be a non-negative integer or a number text");
}

// A size in MiB as bytes; sizes whose bytes do not fit 64 bits are refused.
uint64_t MibBytes(const rapidjson::Value& v, const char* what) {
    uint64_t mib = ToUnsigned(v, what);
    // The check runs before the multiply: UINT64_MAX / 2^20 is the largest MiB count whose byte
    // size still fits, so the product cannot wrap.
    if (mib > UINT64_MAX / c_mib) Fail(std::string(what) + " is too large");
    return mib * c_mib;
}

// Returns the member's value, or null when it is absent, so callers can test optional keys inside
// if-initialisers.
const rapidjson::Value* Member(const rapidjson::Value& o, const char* name) {
    auto it = o.FindMember(name);
    return it == o.MemberEnd() ? nullptr : &it->value;
}

// An integer, written as a JSON number or as a number text in any base.
int IntOr(const rapidjson::Value& o, const char* name, int fallback) {
    const auto* v = Member(o, name);
    if (!v) return fallback;
    // A JSON int is taken as it is. A string goes through stol with base 0, must use every
    // character and must fit 32 bits, so "0x7fffffff" passes and "2147483648" fails. An absent
    // member gives the fallback, but a present member of the wrong type throws instead.
    if (v->IsInt()) return v->GetInt();
    if (v->IsString()) {
        std::string s = v->GetString();
        try {
            size_t used = 0;
            long n = std::stol(s, &used, 0);
            if (used == s.size() && n >= INT32_MIN && n <= INT32_MAX) return int(n);
        } catch (const std::exception&) {
        }
    }
    Fail(std::string("\"") + name + "\" must be an integer");
}

// Any JSON number, integral or not, is read as a double; absent gives the fallback, and any other
// type throws.
double NumberOr(const rapidjson::Value& o, const char* name, double fallback) {
    const auto* v = Member(o, name);
    if (!v) return fallback;
    if (!v->IsNumber()) Fail(std::string("\"") + name + "\" must be a number");
    return v->GetDouble();
}

// Reads hex domain, bus, device and function fields. The trailing %c only matches when extra text
// follows, so a count of exactly 4 means nothing came after the function. "0000:01:00.0" gives
// domain 0, bus 1, device 0.
void ParsePci(QvSimDie& d) {
    unsigned dom = 0, bus = 0, dev = 0, fn = 0;
    char tail = 0;
    if (std::sscanf(d.pci.c_str(), "%x:%x:%x.%x%c", &dom, &bus, &dev, &fn, &tail) != 4) {
        Fail("device \"pci\" must read DDDD:BB:dd.f, got \"" + d.pci + "\"");
    }
    d.pciDomain = int(dom);
    d.pciBus = int(bus);
    d.pciDevice = int(dev);
}

// Maps the three accepted texts to AtomicMode; any other text, including a different letter case,
// throws.
zrhost::AtomicMode ParseAtomics(const std::string& s) {
    if (s == "normal") return zrhost::AtomicMode::Normal;
    if (s == "nonatomic") return zrhost::AtomicMode::NonAtomic;
    if (s == "dropped") return zrhost::AtomicMode::Dropped;
    Fail("\"atomics\" must be \"normal\", \"nonatomic\" or \"dropped\"");
}

// Converts an array of strings into names, keeping their order and any duplicates; an empty array
// gives an empty list. The label only appears in the error text.
std::vector<std::string> Names(const rapidjson::Value& v, const std::string& what) {
    if (!v.IsArray()) Fail(what + " must be an array of names");
    std::vector<std::string> names;
    for (const auto& n : v.GetArray()) {
        if (!n.IsString()) Fail(what + " must be an array of names");
        names.emplace_back(n.GetString());
    }
    return names;
}

// Every die of one device receives the same overrides. For each die, maxAllocBytes is reset to the
// memory size before max_alloc_mib is read, so changing memory_mib alone moves the allocation
// limit with it. compute_units falls back to the die's current value, so an absent key keeps the
// default.
void ApplyDeviceRuntime(const rapidjson::Value& rt, std::vector<QvSimDie>& dies) {
    if (!rt.IsObject()) Fail("device \"runtime\" must be an object");
    for (auto& d : dies) {
        if (const auto* v = Member(rt, "memory_mib")) d.memoryBytes = MibBytes(*v, "memory_mib");
        d.maxAllocBytes = d.memoryBytes;
        if (const auto* v = Member(rt, "max_alloc_mib")) d.maxAllocBytes = MibBytes(*v, "max_alloc_mib");
        if (const auto* v = Member(rt, "reported_free_mib")) {
            d.reportedFreeCap = MibBytes(*v, "reported_free_mib");
        }
        d.computeUnits = IntOr(rt, "compute_units", d.computeUnits);
        if (const auto* v = Member(rt, "name")) {
            if (!v->IsString()) Fail("device runtime \"name\" must be a text");
            d.name = v->GetString();
        }
        if (const auto* v = Member(rt, "atomics")) {
            if (!v->IsString()) Fail("\"atomics\" must be a text");
            d.atomics = ParseAtomics(v->GetString());
        }
    }
    // Stuck bits are read once per device, not once per die: the optional "die" index, default 0,
    // picks which of this device's dies receives each entry, so a one-die device accepts only 0.
    if (const auto* v = Member(rt, "stuck_bits")) {
        if (!v->IsArray()) Fail("\"stuck_bits\" must be an array");
        for (const auto& s : v->GetArray()) {
            if (!s.IsObject() || !Member(s, "offset") || !Member(s, "bit")) {
                Fail("a stuck bit needs \"offset\" and \"bit\"");
            }
            int die = IntOr(s, "die", 0);
            if (die < 0 || size_t(die) >= dies.size()) Fail("stuck bit \"die\" out of range");
            // bit and value go through IntOr and then an unsigned cast, so a negative number
            // becomes huge and fails the range check below.
            QvSimStuckBit b{ToUnsigned(*Member(s, "offset"), "offset"), unsigned(IntOr(s, "bit", 0)),
                            unsigned(IntOr(s, "value", 0)), {}};
            if (b.bit > 7 || b.value > 1) Fail("stuck bit needs \"bit\" 0..7 and \"value\" 0 or 1");
            if (const auto* k = Member(s, "kernels")) b.kernels = Names(*k, "stuck bit \"kernels\"");
            dies[size_t(die)].stuckBits.push_back(b);
        }
    }
}

// A link end is either the text "host", encoded as -1 to match QvSimLink, or a non-negative
// runtime index.
int LinkEnd(const rapidjson::Value& v) {
    if (v.IsString() && std::string(v.GetString()) == "host") return -1;
    if (v.IsInt() && v.GetInt() >= 0) return v.GetInt();
    Fail("link ends are \"host\" or a runtime index");
}

// This must run after all dies exist, because n and the size of the peer matrix come from c.dies.
void ApplyTopRuntime(const rapidjson::Value& rt, QvSimConfig& c) {
    if (!rt.IsObject()) Fail("top-level \"runtime\" must be an object");
    const size_t n = c.dies.size();
    // "all" keeps the matrix from AllPeers and "none" clears it. A matrix overwrites only the
    // cells it gives: rows or columns beyond the die count are ignored, and missing ones keep
    // their all-peers value. The diagonal stays false whatever the cell says.
    if (const auto* v = Member(rt, "peer_access")) {
        if (v->IsString() && std::string(v->GetString()) == "none") {
            for (auto& row : c.peer) std::fill(row.begin(), row.end(), false);
        } else if (v->IsArray()) {
            for (size_t i = 0; i < v->Size() && i < n; ++i) {
                const auto& row = (*v)[rapidjson::SizeType(i)];
                if (!row.IsArray()) Fail("\"peer_access\" rows must be arrays");
                for (size_t j = 0; j < row.Size() && j < n; ++j) {
                    const auto& cell = row[rapidjson::SizeType(j)];
                    if (!cell.IsInt() && !cell.IsBool()) Fail("\"peer_access\" cells are 0/1 or booleans");
                    c.peer[i][j] = i != j && (cell.IsBool() ? cell.GetBool() : cell.GetInt() != 0);
                }
            }
        } else if (!(v->IsString() && std::string(v->GetString()) == "all")) {
            Fail("\"peer_access\" must be \"all\", \"none\" or a matrix");
        }
    }
    if (const auto* v = Member(rt, "links")) {
        if (!v->IsArray()) Fail("\"links\" must be an array");
        for (const auto& l : v->GetArray()) {
            if (!l.IsObject() || !Member(l, "from") || !Member(l, "to") || !Member(l, "mbps")) {
                Fail("a link needs \"from\", \"to\" and \"mbps\"");
            }
            // "mbps" was required above, so the fallback of 0 is not reached. The negated
            // comparison rejects zero and negative rates.
            double mbps = NumberOr(l, "mbps", 0);
            if (!(mbps > 0)) Fail("link \"mbps\" must be positive");
            c.links.push_back({LinkEnd(*Member(l, "from")), LinkEnd(*Member(l, "to")), mbps});
        }
    }
    if (const auto* v = Member(rt, "fail")) {
        if (!v->IsArray()) Fail("\"fail\" must be an array");
        for (const auto& f : v->GetArray()) {
            const auto* fn = f.IsObject() ? Member(f, "function") : nullptr;
            if (!fn || !fn->IsString()) Fail("a failing call needs \"function\"");
            const auto* async = Member(f, "async");
            if (async && !async->IsBool()) Fail("\"async\" must be a boolean");
            // The defaults are: nth 1 (the first call), error 1, async only when given true, any
            // device, count 1 and any kernel. nth and count are validated after their optional
            // overrides.
            QvSimFailure x{fn->GetString(), 1, IntOr(f, "error", 1), async && async->GetBool(), -1, 1, {}};
            if (const auto* nth = Member(f, "nth")) x.nth = ToUnsigned(*nth, "nth");
            if (x.nth == 0 || x.error == 0) Fail("a failing call needs \"nth\" >= 1 and a non-zero \"error\"");
            x.device = IntOr(f, "device", -1);
            // -1 means any device; any other value must index an existing die.
            if (x.device < -1 || (x.device >= 0 && size_t(x.device) >= n)) Fail("failing call \"device\" out of range");
            if (const auto* count = Member(f, "count")) x.count = ToUnsigned(*count, "count");
            if (x.count == 0) Fail("a failing call needs \"count\" >= 1");
            if (const auto* k = Member(f, "kernel")) {
                if (!k->IsString()) Fail("failing call \"kernel\" must be a name");
                x.kernel = k->GetString();
            }
            c.failures.push_back(x);
        }
    }
    // The global scale keeps 1.0 (no scaling) when absent, and must lie in (0, 1].
    c.workScale = NumberOr(rt, "work_scale", c.workScale);
    if (!(c.workScale > 0 && c.workScale <= 1)) Fail("\"work_scale\" must be in (0, 1]");
    // Either names that take the work scale, or names with a scale of their own.
    if (const auto* v = Member(rt, "work_scale_kernels"); v && v->IsObject()) {
        c.kernelScales.clear();
        for (const auto& m : v->GetObject()) {
            if (!m.value.IsNumber() || !(m.value.GetDouble() > 0 && m.value.GetDouble() <= 1)) {
                Fail("\"work_scale_kernels\" scales must be in (0, 1]");
            }
            c.kernelScales[m.name.GetString()] = m.value.GetDouble();
        }
    } else {
        std::vector<std::string> heavy = c_heavyKernels;
        if (v) heavy = Names(*v, "\"work_scale_kernels\"");
        c.kernelScales.clear();
        for (const auto& k : heavy) c.kernelScales[k] = c.workScale;
    }
    if (const auto* v = Member(rt, "work_scale_blas")) {
        if (!v->IsBool()) Fail("\"work_scale_blas\" must be a boolean");
        c.scaleBlas = v->GetBool();
    }
}

// Runs ParsePci here, so a malformed address throws before any runtime overrides are read.
QvSimDie DefaultDie(const std::string& pci, int die) {
    QvSimDie d;
    d.pci = pci;
    d.die = die;
    d.memoryBytes = c_defaultMemoryMib * c_mib;
    d.maxAllocBytes = d.memoryBytes;
    d.computeUnits = c_defaultComputeUnits;
    ParsePci(d);
    return d;
}

// Runs last so every override is settled. Unnamed dies get a name built from PCI address and die
// index, and a max_alloc_mib above memory_mib is lowered to the memory size.
void Finish(QvSimConfig& c) {
    for (auto& d : c.dies) {
        if (d.name.empty()) d.name = "Simulated GPU " + d.pci + " die " + std::to_string(d.die);
        if (d.maxAllocBytes > d.memoryBytes) d.maxAllocBytes = d.memoryBytes;
    }
}

// Builds an n×n matrix with every pair allowed except a die with itself.
std::vector<std::vector<bool>> AllPeers(size_t n) {
    std::vector<std::vector<bool>> p(n, std::vector<bool>(n, true));
    for (size_t i = 0; i < n; ++i) p[i][i] = false;
    return p;
}

}  // namespace

QvSimConfig LoadConfig(const std::string& path) {
    QvSimConfig c;
    // With no path there are two single-die devices on buses 1 and 2, each with die index 0,
    // default sizes and full peer access.
    if (path.empty()) {
        c.dies = {DefaultDie("0000:01:00.0", 0), DefaultDie("0000:02:00.0", 0)};
        c.peer = AllPeers(c.dies.size());
        Finish(c);
        return c;
    }
    // The host's own description, read as the simulated host reads it: bounded
    // in size and nesting, so an odd file is refused instead of exhausting memory.
    rapidjson::Document doc;
    try {
        desc::ReadJsonFile(path, doc);
    } catch (const std::exception& e) {
        Fail(path + ": " + e.what());
    }
    if (!doc.IsObject()) Fail(path + " is not a JSON object");

    // json points into doc, which lives until this function returns, so devices can be sorted
    // before their JSON is read.
    struct Device {
        std::string pci;
        const rapidjson::Value* json;
    };
    std::vector<Device> devices;
    if (const auto* v = Member(doc, "devices")) {
        if (!v->IsArray()) Fail("\"devices\" must be an array");
        for (const auto& d : v->GetArray()) {
            const auto* pci = d.IsObject() ? Member(d, "pci") : nullptr;
            if (!pci || !pci->IsString()) Fail("every device needs a \"pci\" text");
            const auto* driver = Member(d, "driver");
            // A device naming any driver other than "qvcd" is skipped, and so is one whose
            // "limited" is true. A device with no driver key is kept, and a non-boolean "limited"
            // is ignored.
            if (driver && (!driver->IsString() || std::string(driver->GetString()) != "qvcd")) continue;
            const auto* limited = Member(d, "limited");
            if (limited && limited->IsBool() && limited->GetBool()) continue;
            devices.push_back({pci->GetString(), &d});
        }
    }
    // A device without its own NUMA node sits on the host's first node, as the
    // simulated host places it.
    int defaultNuma = 0;
    if (const auto* v = Member(doc, "numa_nodes"); v && v->IsArray() && !v->Empty() && (*v)[0].IsObject()) {
        defaultNuma = IntOr((*v)[0], "id", 0);
    }
    // Runtime numbering follows PCI-address order of the usable devices.
    std::stable_sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) { return a.pci < b.pci; });
    // The sort compares plain strings, so it follows numeric order only when fields have equal
    // widths; stable_sort keeps file order among equal texts.
    for (const auto& dev : devices) {
        // Each device expands to one or two dies numbered 0 and 1 that share its PCI address and
        // NUMA node; a die's runtime index is its position in c.dies.
        int dies = IntOr(*dev.json, "dies", 1);
        if (dies != 1 && dies != 2) Fail("device \"dies\" must be 1 or 2");
        std::vector<QvSimDie> own;
        for (int i = 0; i < dies; ++i) {
            own.push_back(DefaultDie(dev.pci, i));
            own.back().numaNode = IntOr(*dev.json, "numa_node", defaultNuma);
        }
        // Overrides apply before the dies join c.dies, so stuck-bit "die" indices count within
        // this device only.
        if (const auto* rt = Member(*dev.json, "runtime")) ApplyDeviceRuntime(*rt, own);
        c.dies.insert(c.dies.end(), own.begin(), own.end());
    }
    // The peer matrix is sized after every die is added and before ApplyTopRuntime, which reads
    // and edits it.
    c.peer = AllPeers(c.dies.size());
    if (const auto* rt = Member(doc, "runtime")) ApplyTopRuntime(*rt, c);
    Finish(c);
    return c;
}

}  // namespace qvsim
