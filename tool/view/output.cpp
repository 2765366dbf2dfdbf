/*
 * Formats the tool's console reports on the two injected streams: results and tables go to m_out,
 * errors and warnings to m_err. The field-diagnostic table follows ResultColumns, one list used
 * alike by the title row, the cell defaults and every device row, so headings and cells stay
 * aligned. SetFieldDiagResult writes "FAIL" into cells and raises the flag that picks the framed
 * verdict, and module failures raise it too. Monitor-screen calls pass straight to the owned
 * QvMonitorTable.
 */
#include "tool/view/output.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <string_view>

#include "tool/constants.h"
#include "tool/view/text_table.h"

namespace qvdiag {

const std::string c_passStr = "PASS";
const std::string c_failStr = "FAIL";
const std::string c_notTestedStr = "-";

QvDiagOutput::QvDiagOutput(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

void QvDiagOutput::PrintInfo(const std::string& text) { m_out << text << std::endl; }

void QvDiagOutput::PrintErrorInfo(const std::string& text) { m_err << text << std::endl; }

void QvDiagOutput::PermissionDenied() { m_err << "Error: run with root privilege" << std::endl; }

void QvDiagOutput::PrintVersion() { m_out << c_formalName << " Version: " << c_cliVersion << std::endl; }

namespace {

// A text field of a library record, read no further than the field's end even
// when it lacks its terminating NUL.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// The product name, marked " PF" or " VF" for a physical or a virtual function.
std::string DeviceName(const QvSmlDeviceInfo& info) {
    std::string name(FieldText(info.name));
    if (info.virtualizationMode == 1) name += " PF";
    if (info.virtualizationMode == 2) name += " VF";
    return name;
}

}  // namespace

void QvDiagOutput::PrintDeviceList(const QvDiagDeviceList& list) {
    for (const QvDiagListedDevice& device : list.devices) {
        const QvSmlDeviceInfo& info = device.info;
        m_out << std::left << "GPU#" << std::setw(9) << info.deviceId << std::setw(12) << DeviceName(info)
              << std::setw(14) << FieldText(info.bdfId) << " " << (device.available ? "Available" : "Not Available");
        if (device.vbiosUpdate) m_out << "(Please update vbios)";
        const std::string_view uuid = FieldText(info.uuid);
        if (!uuid.empty()) m_out << " (UUID: " << uuid << ")";
        m_out << std::endl;
    }
    // An empty list would say nothing at all: say where nothing was found.
    if (list.devices.empty())
        m_err << "No device found under the host root " << (list.hostRoot.empty() ? "/" : list.hostRoot)
              << std::endl;
}

void QvDiagOutput::PrintRegisterCheck(const QvDiagRegisterCheck& check) {
    // The errors are written even when the check never started.
    m_err << check.errors << std::flush;
    if (!check.started) return;
    m_out << "Smp0 " << check.smp0State << std::endl;
    m_out << "PCIe link speed: Gen" << check.pcie.speed << std::endl;
    m_out << "PCIe link width: x" << check.pcie.width << std::endl;
    for (const QvDiagSelvoLink& link : check.selvoLinks) {
        m_out << "Selvo link" << link.port << " speed: Gen" << link.state.speed << std::endl;
        m_out << "Selvo link" << link.port << " width: x" << link.state.width << std::endl;
    }
    if (!check.vbios) return;
    const uint32_t version = check.vbios->version;
    m_out << "Vbios Version: " << (version >> 24) << "." << ((version >> 16) & 0xFF) << "."
          << ((version >> 8) & 0xFF) << "." << (version & 0xFF);
    if (check.vbios->build != 0xFFFFFFFF) m_out << "-" << check.vbios->build;
    m_out << std::endl;
    if (check.vbiosName) m_out << "Vbios Binary Name: " << *check.vbiosName << std::endl;
}

void QvDiagOutput::PrintBasicInfo(const QvSmlDeviceInfo& info, const QvSmlVersion& version) {
    PrintVersion();
    m_out << "\n";
    m_out << "Product                    : " << FieldText(info.name) << "\n";
    m_out << "KMD version                : " << FieldText(version.driverVersion) << "\n";
    m_out << "Bios version               : " << FieldText(version.biosVersion) << "\n";
    m_out << "Zelu version               : " << FieldText(version.zeluVersion) << "\n";
    m_out << std::endl;
}

namespace {

// The result columns after "Dev", in table order; the title row and every
// device row take the same ones. testsNothing: the targets leave the check
// nothing to test on any device, so its cell shows "-" unless a failure of the
// check's own set-up fills it.
struct QvResultColumn {
    bool enabled;
    const char* title;
    // Pointer to the row string this column shows.
    std::string QvFieldDiagResult::*cell;
    bool testsNothing = false;
};

std::vector<QvResultColumn> ResultColumns(const QvDiagTarget& target) {
    // The memory test runs the tests of the list only: an empty list (the
    // default, or a configuration without its "memorytest" section) tests nothing.
    const bool noMemoryTest = target.memory.test_indexes.empty();
    // A negative target skips its interconnect test (a configuration without its
    // "selvolink" section skips both).
    const bool noLinkTest = target.qvlk.bw_uni_p2p < 0 && target.qvlk.bw_bi_p2p < 0;
    // The order of this list is the column order of the table.
    return {{target.memory.hbm, "hbm", &QvFieldDiagResult::hbm, noMemoryTest},
            {target.memory.mc, "MC", &QvFieldDiagResult::mc},
            {target.pcie.enabled, "pcie", &QvFieldDiagResult::pcie},
            {target.stress.enabled, "stress", &QvFieldDiagResult::stress},
            {target.qvlk.enabled, "qvlk", &QvFieldDiagResult::qvlk, noLinkTest},
            {true, "power", &QvFieldDiagResult::power}};
}

}  // namespace

void QvDiagOutput::PrintFieldDiagResult(const QvDiagResultMap& results,
                                        const std::set<QvDiagDeviceInfo>& devices,
                                        const QvDiagTarget& target,
                                        const std::vector<std::string>& moduleFailures,
                                        const QvDiagCoverage& coverage) {
    // An absent set means every device is covered.
    auto covers = [](const std::optional<std::set<int>>& ids, int id) { return !ids || ids->count(id) != 0; };
    QvTextTable table;
    PrintTableTitile(table, target);
    bool anyFailure = false;
    for (const QvDiagDeviceInfo& device : devices) {
        QvFieldDiagResult row;
        if (!covers(coverage.fieldDevices, device.deviceId))
            row.hbm = row.mc = row.pcie = row.stress = row.qvlk = c_notTestedStr;
        for (const QvResultColumn& column : ResultColumns(target))
            if (column.testsNothing) row.*column.cell = c_notTestedStr;
        if (!covers(coverage.monitoredDevices, device.deviceId)) row.power = c_notTestedStr;
        auto it = results.find(device.deviceId);
        // Applied after the defaults above, so a failure replaces a "-".
        if (it != results.end()) SetFieldDiagResult(anyFailure, it->second, row);
        FillTable(table, device.deviceId, row, target);
    }
    m_out << std::left << table;
    PrintModuleFailures(moduleFailures);
    // A module failure fails the verdict even when every cell passes.
    if (!moduleFailures.empty()) anyFailure = true;
    PrintFinalResult(anyFailure ? c_failStr : c_passStr);
}

int QvDiagOutput::InitMonitorTable() {
    const int result = m_monitorTable.Init();
    if (result == 0) return 0;
    // Init's codes 1 and 2 get different messages, but the caller sees only 1 either way.
    if (result == 2) {
        const char* term = std::getenv("TERM");
        m_err << "terminal type " << (term ? term : "") << " cannot position the cursor: no monitor screen"
              << std::endl;
    } else {
        m_err << "terminfo not found" << std::endl;
    }
    return 1;
}

void QvDiagOutput::DestroyMonitorTable() { m_monitorTable.Destroy(); }

void QvDiagOutput::PrintMonitorTable(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices,
                                     int deviceId, int die, const QvSmlDpmCounterForAll& counters) {
    m_monitorTable.PrintTable(results, devices, deviceId, die, counters);
}


void QvDiagOutput::PrintTableTitile(QvTextTable& table, const QvDiagTarget& target) {
    table.AddCell("Dev");
    unsigned columns = 1;
    for (const QvResultColumn& column : ResultColumns(target)) {
        if (!column.enabled) continue;
        table.AddCell(column.title);
        ++columns;
    }
    table.EndRow(true);
    table.SetColumnWidth(0, 6);
    // "Dev" is 6 wide and every enabled column 8.
    for (unsigned column = 1; column < columns; ++column) table.SetColumnWidth(column, 8);
}

void QvDiagOutput::FillTable(QvTextTable& table, int deviceId, const QvFieldDiagResult& row,
                             const QvDiagTarget& target) {
    table.AddCell(std::to_string(deviceId));
    for (const QvResultColumn& column : ResultColumns(target))
        if (column.enabled) table.AddCell(row.*column.cell);
    table.EndRow(true);
}

void QvDiagOutput::SetFieldDiagResult(bool& anyFailure,
                                      const std::map<QvDiagFwExceptionType, QvDiagFwResult>& deviceResults,
                                      QvFieldDiagResult& row) {
    for (const auto& [kind, result] : deviceResults) {
        std::string* column = nullptr;
        // The five test kinds fail their column at any level; every other kind counts toward
        // power.
        switch (kind) {
            case QV_DIAG_FW_HBM_DIAG: column = &row.hbm; break;
            case QV_DIAG_FW_MEMORY_CONTROLLER_DIAG: column = &row.mc; break;
            case QV_DIAG_FW_PCIE_DIAG: column = &row.pcie; break;
            case QV_DIAG_FW_GPU_STRESS: column = &row.stress; break;
            case QV_DIAG_FW_QVLK_DIAG: column = &row.qvlk; break;
            default:
                // Power and temperature findings fail the run only when critical.
                if (result.level > QV_DIAG_FW_LEVEL_WARNING) column = &row.power;
                break;
        }
        // Kinds that reach no column leave the row and the flag untouched.
        if (!column) continue;
        *column = c_failStr;
        anyFailure = true;
    }
}

void QvDiagOutput::PrintFrame(unsigned length, char edge, char fill) {
    m_out << edge;
    // A length of 2 or less prints just the two edges.
    if (length > 2) m_out << std::string(length - 2, fill);
    m_out << edge << "\n";
}

void QvDiagOutput::PrintFinalResult(const std::string& text) {
    std::string line = "Final Result: " + text;
    // "Final Result: PASS" is 18 characters, so the length is 24, the same as "#  " + line + "
    // #".
    unsigned length = static_cast<unsigned>(line.size() + 6);
    PrintFrame(length, '#', '#');
    PrintFrame(length, '#', ' ');
    m_out << "#  " << line << "  #\n";
    PrintFrame(length, '#', ' ');
    PrintFrame(length, '#', '#');
    m_out << std::endl;
}

void QvDiagOutput::PrintMonitorResult(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices,
                                      const std::vector<std::string>& moduleFailures) {
    m_out << "\n------------------ Result ------------------" << std::endl;
    for (const QvDiagDeviceInfo& device : devices) {
        m_out << "Device " << device.deviceId << std::endl;
        auto it = results.find(device.deviceId);
        if (it == results.end()) {
            // A device without results has no findings to list.
            m_out << "Device " << device.deviceId << " is healthy" << std::endl;
            continue;
        }
        for (const auto& [kind, result] : it->second) {
            // A level missing from the name map prints as its number.
            auto name = s_levelNameMap.find(result.level);
            m_err << (name != s_levelNameMap.end() ? name->second : std::to_string(result.level)) << ", "
                  << result.message << std::endl;
        }
    }
    PrintModuleFailures(moduleFailures);
}

void QvDiagOutput::PrintSwitchMap(const QvDiagSwitchMap& switches) {
    if (switches.empty()) {
        m_err << "Warning: no switch found" << std::endl;
        return;
    }
    for (const auto& [serial, devices] : switches) {
        // "0123456789abcdef" prints as "01-23-45-67-89-ab-cd-ef"; an odd length leaves a
        // one-character last group.
        m_out << "Switch " << ParseSerialNumber(serial) << ":\n";
        for (int id : devices) m_out << "Device" << id << "  ";
        m_out << "\n" << std::endl;
    }
    // A single serial holding more than four devices also raises this warning.
    if (switches.size() == 1 && switches.begin()->second.size() > 4)
        m_err << "Warning: switch serial number is the same\n" << std::endl;
}

std::string QvDiagOutput::ParseSerialNumber(const std::string& serial) {
    std::string text;
    for (size_t i = 0; i < serial.size(); i += 2) {
        if (i) text += "-";
        text += serial.substr(i, 2);
    }
    return text;
}

void QvDiagOutput::PrintPcieAtomicResult(bool failed, int cpuNode, int memoryNode) {
    if (failed)
        m_err << "Pcie atomic test failed, cpu node: " << cpuNode << ", memory node: " << memoryNode << std::endl;
    else
        m_out << "Pcie atomic test pass, cpu node: " << cpuNode << ", memory node: " << memoryNode << std::endl;
}

void QvDiagOutput::PrintModuleFailures(const std::vector<std::string>& moduleFailures) {
    // Each failure gets its own line on the error stream.
    for (const std::string& failure : moduleFailures)
        m_err << "Error: a diagnostic module stopped on an error: " << failure << std::endl;
}

}  // namespace qvdiag
