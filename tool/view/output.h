#pragma once
// The one place where a diagnostic run writes to the console: information and
// error lines, the version and basic device information, the device list (-L),
// the readings of --check, the field-diagnostics table with its final-result
// box, the monitor results, the switch map and the PCIe atomic placement lines.

#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvsml.h"
#include "tool/records/device_list.h"
#include "tool/records/diag_result.h"
#include "tool/records/register_check.h"
#include "tool/records/switch_map.h"
#include "tool/view/monitor_table.h"
#include "validation/records/device_info.h"
#include "validation/records/diag_target.h"

namespace qvdiag {

extern const std::string c_passStr;
extern const std::string c_failStr;
// A cell of a check that did not look at the device, or had nothing to test.
extern const std::string c_notTestedStr;

// One device row of the field-diagnostics table: "PASS", "FAIL" or "-" per column.
struct QvFieldDiagResult {
    std::string hbm = c_passStr;
    std::string mc = c_passStr;
    std::string pcie = c_passStr;
    std::string stress = c_passStr;
    std::string qvlk = c_passStr;
    std::string power = c_passStr;
};

// Which devices each part of a field-diagnostics run looked at; by default
// every part looked at every device. A device a part left out shows "-" in
// that part's columns: a device that was not tested never reads as passed.
struct QvDiagCoverage {
    std::optional<std::set<int>> fieldDevices;      // the field diagnostics' devices; none: all
    std::optional<std::set<int>> monitoredDevices;  // the power and temperature monitors' devices; none: all
};

class QvTextTable;

class QvDiagOutput {
public:
    explicit QvDiagOutput(std::ostream& out = std::cout, std::ostream& err = std::cerr);

    void PrintInfo(const std::string& text);
    void PrintErrorInfo(const std::string& text);
    // The streams, for the parts of a run that print through their own objects.
    std::ostream& Out() { return m_out; }
    std::ostream& Err() { return m_err; }
    void PermissionDenied();
    void PrintVersion();
    void PrintBasicInfo(const QvSmlDeviceInfo& info, const QvSmlVersion& version);
    // One line per device; an empty list says on the error stream under which
    // host root nothing was found.
    void PrintDeviceList(const QvDiagDeviceList& list);
    // The error lines of --check on the error stream, then its readings, one
    // line each.
    void PrintRegisterCheck(const QvDiagRegisterCheck& check);
    // moduleFailures: one text per module whose thread ended by an exception
    // (QvDiagRunner::ModuleFailures); each is printed and fails the run. A cell
    // of a check that did not run shows "-" and counts for neither result: the
    // final result is decided by the cells that ran.
    void PrintFieldDiagResult(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices,
                              const QvDiagTarget& target, const std::vector<std::string>& moduleFailures,
                              const QvDiagCoverage& coverage = {});
    void PrintTableTitile(QvTextTable& table, const QvDiagTarget& target);
    void FillTable(QvTextTable& table, int deviceId, const QvFieldDiagResult& row, const QvDiagTarget& target);
    void SetFieldDiagResult(bool& anyFailure,
                            const std::map<QvDiagFwExceptionType, QvDiagFwResult>& deviceResults,
                            QvFieldDiagResult& row);
    void PrintFrame(unsigned length, char edge, char fill);
    void PrintFinalResult(const std::string& text);
    // The monitor screen: 1 when it cannot start ("terminfo not found", or that
    // the terminal cannot position the cursor, is printed).
    int InitMonitorTable();
    void DestroyMonitorTable();
    void PrintMonitorTable(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices, int deviceId,
                           int die, const QvSmlDpmCounterForAll& counters);
    void PrintMonitorResult(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices,
                            const std::vector<std::string>& moduleFailures);
    void PrintSwitchMap(const QvDiagSwitchMap& switches);
    static std::string ParseSerialNumber(const std::string& serial);
    void PrintPcieAtomicResult(bool failed, int cpuNode, int memoryNode);

private:
    void PrintModuleFailures(const std::vector<std::string>& moduleFailures);

    std::ostream& m_out;
    std::ostream& m_err;
    QvMonitorTable m_monitorTable;
};

}  // namespace qvdiag
