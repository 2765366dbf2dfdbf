#pragma once
// The orchestrator of a diagnostic run: chooses the job (switch detection,
// PCIe atomic check, field diagnostics or monitor mode), prints the basic
// information and the host advice, runs the modules under the runner, drives
// the monitor loop with its screen and the optional child program, prints the
// results and returns the exit code. It also snapshots every selected device's
// PCIe event counters before the modules start and logs what changed by the end.

#include <atomic>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "validation/records/device_info.h"
#include "validation/records/diag_target.h"

namespace qvdiag {

class QvDiagModule;
class QvDiagOutput;
class QvDiagPower;
class QvDiagRunner;
class QvDiagTemperature;
class QvKeyboardListener;

class QvKestrin {
public:
    explicit QvKestrin(std::ostream& out = std::cout, std::ostream& err = std::cerr);
    virtual ~QvKestrin();

    void SetFieldDiagToggle(bool on) { m_fieldDiagToggle = on; }
    bool FieldDiagToggle() const { return m_fieldDiagToggle; }
    // Runs the job on the selected devices and returns the process exit code.
    // runtime: monitor seconds (0 until stopped); program: run beside the
    // monitor ("" none); output: field-diagnostic console output; interactive:
    // ask before the PCIe atomic check.
    virtual int Execute(const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target, int runtime,
                        const std::string& program, bool output, bool interactive);
    // Handler of SIGINT and SIGTERM in monitor mode: only records the request.
    static void Stop(int signal);

    // Checks and device sets.
    int BasicDiag(int id);
    int CheckSgpuMode(const std::set<QvDiagDeviceInfo>& devices);
    // The devices whose identity can be read and whose virtualization mode is not `mode`.
    std::set<QvDiagDeviceInfo> FilterDevice(const std::set<QvDiagDeviceInfo>& devices, int mode);
    void CheckForMultiHops(const QvDiagDeviceInfo& device);
    // The die that a keyboard selection shows: (device id, die) of the
    // selection modulo the dies of the set, counted in device order.
    static void GetSelectedDieIndexInfo(const std::set<QvDiagDeviceInfo>& devices, unsigned selection, int& id,
                                        int& die);

    // Event counters.
    void RecordEvent(int id);
    void CompareEvent(int id);

    // Child program of monitor mode: the words of the text, split at blanks
    // (no quoting).
    static std::vector<std::string> SplitProgramArgs(const std::string& text);

    // Prints the host advice (QvHostAdvice); the run goes on whatever it says.
    void HostDiag();

protected:
    // The device tests: the field-diagnostics module and the system PCIe
    // atomic check (the number of failed NUMA placements).
    virtual std::unique_ptr<QvDiagModule> CreateFieldDiag(const std::set<QvDiagDeviceInfo>& fieldSet,
                                                          const QvDiagTarget& target, bool output,
                                                          std::atomic<bool>& recording);
    virtual unsigned CheckSystemPcieAtomic(const std::set<QvDiagDeviceInfo>& devices);

private:
    // The modules of a field-diagnostic or monitor run, once the single checks
    // are out of the way; its exit code.
    int RunModules(const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target, int runtime,
                   const std::string& program, bool output);
    // The PASS/FAIL table, each device's cells as far as the run covered it.
    void PrintFieldDiagResult(const std::set<QvDiagDeviceInfo>& devices, const std::set<QvDiagDeviceInfo>& fieldSet,
                              const std::set<QvDiagDeviceInfo>& monitored, const QvDiagTarget& target);
    // Forks the child program: 0, or 1 when the fork failed.
    int StartChildProgram(const std::string& program);
    // The monitor loop; true when it ended by a stop request.
    bool MonitorLoop(int runtime, const std::set<QvDiagDeviceInfo>& monitored, QvKeyboardListener& keyboard,
                     QvDiagPower& power);
    void PrintMonitorTable(const std::set<QvDiagDeviceInfo>& monitored, QvKeyboardListener& keyboard,
                           QvDiagPower& power);
    void PrintChildLine();
    bool PcieAtomicConfirmed(bool interactive);

    bool m_fieldDiagToggle = true;
    std::shared_ptr<QvDiagRunner> m_runner;
    std::shared_ptr<QvDiagOutput> m_output;
    std::map<int, std::vector<uint32_t>> m_events;
};

// The direct children of a process, from /proc of this machine.
std::vector<int> GetDirectChildren(int pid);
// Stops the child program: SIGINT to its own children, SIGTERM to it and its
// process group, then waits for it; SIGKILL to both after a grace.
void TerminateChildProcess();

}  // namespace qvdiag
