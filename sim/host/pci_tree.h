#pragma once
// The PCI side of a simulated host: functions below their host bridge and
// bridges in /sys/devices, the /sys/bus/pci links, driver folders, and the
// 4096-byte configuration space.

#include <set>
#include <string>
#include <vector>

#include "sim/host/host_plan.h"
#include "sim/host/json_access.h"

namespace qvsim::desc {

struct QvSimBdf {
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    std::string text;   // "DDDD:BB:dd.f", lower case
};

QvSimBdf ParseBdf(const std::string& text, const std::string& where);

// A configuration space with the ids, the class and a PCI Express capability;
// `serial` (hexadecimal, may be "") adds a Device Serial Number capability.
std::string PciConfig(unsigned vendor, unsigned device, unsigned classCode, unsigned revision, bool bridge,
                      const std::string& serial);

class QvSimPciTree {
public:
    // `description` gives the `bridges` section.
    QvSimPciTree(QvSimPlan& plan, const JsonValue& description) : m_plan(plan), m_doc(description) {}

    // Lays out the function's folder below its bridges (made on first use)
    // with its `subsystem` and /sys/bus/pci/devices links; returns the folder.
    std::string Function(const QvSimBdf& bdf, const std::vector<std::string>& bridges, const std::string& where);
    // The `driver` link of a function and its entry in the driver's folder;
    // nothing for an empty driver name.
    void DriverLink(const std::string& realDir, const std::string& bdf, const std::string& driverDir);
    // The `bridges` list of a device or NIC, root port first.
    static std::vector<std::string> BridgeList(const JsonValue& object, const std::string& where);

private:
    void Bridge(const std::string& bdf, const std::string& realDir, bool rootPort);

    QvSimPlan& m_plan;
    const JsonValue& m_doc;
    std::set<std::string> m_bridgesDone;
};

}  // namespace qvsim::desc
