/*
 * Lays out the PCI part of a plan. It parses and checks bus addresses, builds configuration spaces
 * as 4096-byte strings, and places each function under its host bridge folder, below the chain of
 * bridges the description names. Bridges are laid out on first use only, tracked in m_bridgesDone,
 * with ids, link values and extra files taken from the description's bridges section. DriverLink
 * adds the paired links between a function and its driver folder. Every error goes through Fail,
 * together with the description path that caused it.
 */
#include "sim/host/pci_tree.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "sim/host/file_spec.h"

namespace qvsim::desc {

QvSimBdf ParseBdf(const std::string& text, const std::string& where) {
    QvSimBdf b;
    char tail = 0;
    // Length and separators are checked beside sscanf, so short fields and trailing text fail;
    // "0000:3b:00.0" gives domain 0, bus 0x3b, slot 0 and function 0.
    if (text.size() != 12 ||
        std::sscanf(text.c_str(), "%4x:%2x:%2x.%1x%c", &b.domain, &b.bus, &b.slot, &b.function, &tail) != 4 ||
        text[4] != ':' || text[7] != ':' || text[10] != '.') {
        Fail(where + ": '" + text + "' is not a PCI address DDDD:BB:dd.f");
    }
    for (char c : text) {
        // Upper case is refused so that one address always has one text, which the duplicate check
        // compares.
        if (std::isupper(static_cast<unsigned char>(c))) Fail(where + ": PCI addresses are written in lower case");
    }
    b.text = text;
    return b;
}

std::string PciConfig(unsigned vendor, unsigned device, unsigned classCode, unsigned revision, bool bridge,
                      const std::string& serial) {
    // Every byte not set below stays zero, and multi-byte fields are little-endian.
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
    // The class code fills the upper 24 bits, so 0x060400 with revision 0 is stored as 0x06040000.
    put32(8, (classCode << 8) | (revision & 0xff));
    // Header type 1 marks a bridge, 0 an endpoint.
    c[0x0e] = bridge ? 1 : 0;
    // PCI Express capability, so the extended space is meaningful.
    c[0x34] = 0x40;
    c[0x40] = 0x10;
    c[0x42] = 0x02;
    if (!serial.empty()) {
        // The digits have already been checked, and at most 16 of them fit the 64 bits read here.
        unsigned long long dsn = std::strtoull(serial.c_str(), nullptr, 16);
        // Extended capabilities start at offset 0x100.
        put32(0x100, 0x00010003);   // Device Serial Number, version 1, no next capability
        // The low 32 bits come first, then the high ones.
        put32(0x104, static_cast<uint32_t>(dsn & 0xffffffffULL));
        put32(0x108, static_cast<uint32_t>(dsn >> 32));
    }
    return c;
}

std::vector<std::string> QvSimPciTree::BridgeList(const JsonValue& object, const std::string& where) {
    std::vector<std::string> out;
    // A missing bridges member gives an empty list, which places the function right under its host
    // bridge.
    if (const JsonValue* b = Member(object, "bridges")) {
        if (!b->IsArray()) Fail(where + ".bridges: a list of PCI addresses, root port first");
        for (const auto& item : b->GetArray()) {
            if (!item.IsString()) Fail(where + ".bridges: PCI addresses");
            // Keeps the checked text, so every item is a valid lower-case address.
            out.push_back(ParseBdf(item.GetString(), where + ".bridges").text);
        }
    }
    return out;
}

void QvSimPciTree::DriverLink(const std::string& realDir, const std::string& bdf, const std::string& driverDir) {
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

void QvSimPciTree::Bridge(const std::string& bdf, const std::string& realDir, bool rootPort) {
    // A bridge shared by several functions is laid out once, at the folder of its first use.
    if (!m_bridgesDone.insert(bdf).second) return;
    // A bridge without its own entry takes every default below.
    const JsonValue& b = SectionOrEmpty(SectionOrEmpty(m_doc, "bridges"), bdf.c_str());
    std::string where = "bridges." + bdf;
    // Root ports and other bridges get different default ids.
    unsigned vendor = static_cast<unsigned>(NumberOr(b, "vendor", rootPort ? 0x8086 : 0x10b5, where));
    unsigned device = static_cast<unsigned>(NumberOr(b, "device", rootPort ? 0x347a : 0x8796, where));
    std::string serial = TextOr(b, "serial", "", where);
    if (serial.rfind("0x", 0) == 0) serial = serial.substr(2);
    // After an optional "0x", up to 16 hexadecimal digits are allowed, so the value fits the
    // 64-bit serial number.
    if (!serial.empty() && (serial.size() > 16 || serial.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)) {
        Fail(where + ".serial: at most 16 hexadecimal digits");
    }
    m_plan.File(realDir + "/vendor", Hex(vendor) + "\n");
    m_plan.File(realDir + "/device", Hex(device) + "\n");
    m_plan.File(realDir + "/class", "0x060400\n");
    // The value is -1 when the description gives no NUMA node.
    m_plan.File(realDir + "/numa_node", std::to_string(SignedOr(b, "numa_node", -1, where)) + "\n");
    m_plan.File(realDir + "/config", PciConfig(vendor, device, 0x060400, 0, true, serial));
    m_plan.File(realDir + "/max_link_speed", TextOr(b, "link_speed", "32.0 GT/s PCIe", where) + "\n");
    m_plan.File(realDir + "/max_link_width", std::to_string(NumberOr(b, "link_width", 16, where)) + "\n");
    m_plan.Link("/sys/bus/pci/devices/" + bdf, realDir);
    // Every bridge is bound to the pcieport driver.
    DriverLink(realDir, bdf, "pcieport");
    Vars vars = {{"pci", bdf}};
    ApplyFiles(m_plan, Member(b, "files"), realDir, vars, where + ".files");
}

std::string QvSimPciTree::Function(const QvSimBdf& bdf, const std::vector<std::string>& bridges,
                                   const std::string& where) {
    char host[32];
    if (bridges.empty()) {
        // Without bridges, the host bridge folder comes from the function's own domain and bus;
        // otherwise it comes from the root port's.
        std::snprintf(host, sizeof host, "pci%04x:%02x", bdf.domain, bdf.bus);
    } else {
        QvSimBdf root = ParseBdf(bridges.front(), where);
        std::snprintf(host, sizeof host, "pci%04x:%02x", root.domain, root.bus);
    }
    std::string dir = std::string("/sys/devices/") + host;
    // Bridges nest in list order: root port 0000:80:01.0 and switch 0000:81:00.0 put function
    // 0000:82:00.0 in /sys/devices/pci0000:80/0000:80:01.0/0000:81:00.0/0000:82:00.0.
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        dir += "/" + bridges[i];
        Bridge(bridges[i], dir, i == 0);
    }
    dir += "/" + bdf.text;
    // Bridges laid out above also hold this link, so a function cannot reuse a bridge's address
    // either.
    if (m_plan.Has("/sys/bus/pci/devices/" + bdf.text)) Fail(where + ": PCI address " + bdf.text + " used twice");
    m_plan.Link("/sys/bus/pci/devices/" + bdf.text, dir);
    m_plan.Link(dir + "/subsystem", "/sys/bus/pci");
    return dir;
}

}  // namespace qvsim::desc
