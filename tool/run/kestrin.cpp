/*
 * Drives one diagnostic run. Execute checks root rights, a non-empty device list, basic info of
 * the first device and sgpu mode, prints host advice, then prints the switch map, runs the PCIe
 * atomic check, or calls RunModules. RunModules registers the optional field diagnostics and the
 * power, temperature and keyboard modules, starts them, and either waits for the monitors' first
 * pass or drives the live table until the runtime ends or a stop is requested. Afterwards it stops
 * the runner, collects and prints results, and logs event counters that changed since the start.
 * The signal handler only sets an atomic flag.
 */
#include "tool/run/kestrin.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

#include "qvsml.h"
#include "tool/constants.h"
#include "tool/run/host_advice.h"
#include "tool/run/keyboard_listener.h"
#include "tool/run/power.h"
#include "tool/run/register.h"
#include "tool/run/runner.h"
#include "tool/run/switch_map.h"
#include "tool/run/temperature.h"
#include "tool/view/output.h"

namespace qvdiag {

namespace {

// Both are internal to this file and only MonitorLoop uses them. Nothing notifies the condition
// variable, so its wait acts as a timed sleep of up to one second.
std::mutex s_stopMutex;
std::condition_variable s_stopCond;
// Set by the signal handler: a lock-free atomic, so the store is async-signal-safe.
std::atomic<bool> s_stopRequested{false};
// The build fails rather than fall back to a lock-based atomic in the handler.
static_assert(std::atomic<bool>::is_always_lock_free);

// Device names in the event-counter log: controller 0 is the PCIe port.
std::string PortName(unsigned controller) {
    // Controller 3 gives "qvlk3".
    return controller == 0 ? "pcie" : "qvlk" + std::to_string(controller);
}

// The terminal modes of standard input at the start of the run, given back
// on every way out once the modules or the screen may have changed them.
class QvTerminalModes {
public:
    // When standard input is not a terminal, tcgetattr fails and Restore does nothing.
    QvTerminalModes() : m_valid(tcgetattr(STDIN_FILENO, &m_modes) == 0) {}
    void Restore() const {
        if (m_valid) tcsetattr(STDIN_FILENO, TCSANOW, &m_modes);
    }

private:
    termios m_modes{};
    bool m_valid;
};

// Waits until the monitor has made one pass or has ended, so that a run
// shorter than a pass never reports a check it did not make.
template <typename Monitor>
void WaitForFirstPass(const Monitor& monitor) {
    while (monitor.Passes() == 0 && !monitor.HasExited()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

QvKestrin::QvKestrin(std::ostream& out, std::ostream& err)
    : m_runner(std::make_shared<QvDiagRunner>()), m_output(std::make_shared<QvDiagOutput>(out, err)) {}

QvKestrin::~QvKestrin() = default;

// Only stores the flag; the signal number is ignored. MonitorLoop sees it after its current wait,
// and RunModules checks it before starting the child program.
void QvKestrin::Stop(int) { s_stopRequested.store(true); }

// Returns 1 for each failed precondition, and 0 after the switch map or a declined atomic prompt.
// The atomic check returns its clamped failure count; otherwise RunModules gives the result.
int QvKestrin::Execute(const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target, int runtime,
                       const std::string& program, bool output, bool interactive) {
    if (geteuid() != 0) {
        m_output->PermissionDenied();
        return 1;
    }
    if (devices.empty()) {
        m_output->PrintErrorInfo("Error: the device list is empty.");
        return 1;
    }
    if (BasicDiag(devices.begin()->deviceId) != 0) return 1;
    if (CheckSgpuMode(devices) != 0) return 1;
    if (target.vswitch) {
        m_output->PrintSwitchMap(QvSwitchMap::Detect());
        return 0;
    }
    HostDiag();
    if (target.pcie_atomic) {
        if (!PcieAtomicConfirmed(interactive)) return 0;
        // The failure count is the exit code: 256 failures must not read as 0.
        return static_cast<int>(std::min(CheckSystemPcieAtomic(devices), 255u));
    }
    return RunModules(devices, target, runtime, program, output);
}

int QvKestrin::RunModules(const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target, int runtime,
                          const std::string& program, bool output) {
    // Counters are recorded for every listed device before any module starts, and compared at the
    // very end.
    for (const QvDiagDeviceInfo& device : devices) RecordEvent(device.deviceId);
    // Shared by the field diag, which clears it while burns start, and by the temperature module.
    std::atomic<bool> recording{true};

    std::set<QvDiagDeviceInfo> fieldSet;
    std::unique_ptr<QvDiagModule> fieldDiag;
    if (m_fieldDiagToggle) {
        // A nonzero PF device count ends the run before any module is added.
        if (qvSmlGetPfDeviceCount() != 0) {
            m_output->PrintErrorInfo("Error: please disable virtualization.");
            return 1;
        }
        spdlog::info("QvFieldDiag is enabled.");
        // FilterDevice drops devices whose mode equals the one passed, so fieldSet excludes PF
        // devices and monitored excludes VF devices. A device whose info cannot be read is dropped
        // from both.
        fieldSet = FilterDevice(devices, QV_SML_VIRTUALIZATION_PF);
        // Only the first field device decides the multi-hop setting.
        if (target.stress.d2d_stress_enable && !fieldSet.empty()) CheckForMultiHops(*fieldSet.begin());
        fieldDiag = CreateFieldDiag(fieldSet, target, output, recording);
    }
    const std::set<QvDiagDeviceInfo> monitored = FilterDevice(devices, QV_SML_VIRTUALIZATION_VF);
    if (monitored.empty()) {
        m_output->PrintErrorInfo("Error: no device excluded vf.");
        return 1;
    }

    // The runner gets raw pointers; the modules are locals that live until this function returns,
    // after Stop and CollectData.
    if (fieldDiag) m_runner->AddDiag(fieldDiag.get());
    auto power = std::make_shared<QvDiagPower>(monitored);
    auto temperature = std::make_shared<QvDiagTemperature>(monitored, target.temp_diff, recording);
    auto keyboard = std::make_shared<QvKeyboardListener>();
    m_runner->AddDiag(power.get());
    m_runner->AddDiag(temperature.get());
    m_runner->AddDiag(keyboard.get());

    // Taken before Start, so it holds the modes from before any module or the screen changes them.
    const QvTerminalModes terminal;
    // Stops every module (DIDT counting off), closes the screen and gives the
    // terminal back its modes: every way out after the start takes it.
    auto stopRun = [&] {
        m_runner->Stop();
        m_output->DestroyMonitorTable();
        terminal.Restore();
    };
    m_runner->Start();

    // In field mode no child program or screen starts; the runner is stopped once power and
    // temperature have each made a pass or ended.
    if (m_fieldDiagToggle) {
        WaitForFirstPass(*power);
        WaitForFirstPass(*temperature);
    } else {
        // A stop requested while the run was being set up ends it before the
        // child program or the screen start.
        bool stopped = s_stopRequested.load();
        if (!stopped && !program.empty() && StartChildProgram(program) != 0) {
            stopRun();
            return 1;
        }
        if (!stopped && m_output->InitMonitorTable() != 0) {
            stopRun();
            return 1;
        }
        // MonitorLoop returns true only on a stop request, and false when the runtime runs out.
        if (!stopped) stopped = MonitorLoop(runtime, monitored, *keyboard, *power);
        if (stopped) {
            // The terminal is given back first: stopping the program may take
            // its grace period.
            m_output->DestroyMonitorTable();
            terminal.Restore();
            TerminateChildProcess();
        }
    }

    m_runner->Stop();
    spdlog::info("QvKestrin collect data..");
    m_runner->CollectData();
    if (m_fieldDiagToggle) {
        PrintFieldDiagResult(devices, fieldSet, monitored, target);
    } else {
        m_output->DestroyMonitorTable();
        terminal.Restore();
        if (!program.empty()) PrintChildLine();
        m_output->PrintMonitorResult(m_runner->Results(), monitored, m_runner->ModuleFailures());
    }
    for (const QvDiagDeviceInfo& device : devices) CompareEvent(device.deviceId);
    return 0;
}

void QvKestrin::PrintFieldDiagResult(const std::set<QvDiagDeviceInfo>& devices,
                                     const std::set<QvDiagDeviceInfo>& fieldSet,
                                     const std::set<QvDiagDeviceInfo>& monitored, const QvDiagTarget& target) {
    // emplace makes both optional sets present even when no device goes into them.
    QvDiagCoverage coverage;
    coverage.fieldDevices.emplace();
    for (const QvDiagDeviceInfo& device : fieldSet) coverage.fieldDevices->insert(device.deviceId);
    coverage.monitoredDevices.emplace();
    for (const QvDiagDeviceInfo& device : monitored) coverage.monitoredDevices->insert(device.deviceId);
    m_output->PrintFieldDiagResult(m_runner->Results(), devices, target, m_runner->ModuleFailures(), coverage);
}

bool QvKestrin::PcieAtomicConfirmed(bool interactive) {
    if (!interactive) return true;
    m_output->PrintInfo("Warning: PCIe atomic test may cause a system reboot.");
    m_output->PrintInfo("Continue?[Y/n]");
    char answer = 0;
    // Anything but an uppercase Y declines, including y and end of input.
    return (std::cin >> answer) && answer == 'Y';
}

void QvKestrin::HostDiag() {
    for (const QvDiagAdviceLine& line : QvHostAdvice().Check()) {
        if (line.error)
            m_output->PrintErrorInfo(line.text);
        else
            m_output->PrintInfo(line.text);
    }
}

int QvKestrin::BasicDiag(int id) {
    QvSmlDeviceInfo info{};
    QvSmlVersion version{};
    if (qvSmlGetDeviceInfo(static_cast<unsigned>(id), &info) != QV_SML_SUCCESS ||
        qvSmlGetVersion(static_cast<unsigned>(id), &version) != QV_SML_SUCCESS) {
        m_output->PrintErrorInfo("Error: basic diag failed");
        return 1;
    }
    m_output->PrintBasicInfo(info, version);
    return 0;
}

int QvKestrin::CheckSgpuMode(const std::set<QvDiagDeviceInfo>& devices) {
    for (const QvDiagDeviceInfo& device : devices) {
        unsigned toggle = 0;
        // A failed query counts as sgpu mode off; the first device with toggle 1 ends the check.
        if (qvSmlGetSgpuToggle(static_cast<unsigned>(device.deviceId), &toggle) == QV_SML_SUCCESS && toggle == 1) {
            m_output->PrintErrorInfo("Error: please disable device" + std::to_string(device.deviceId) +
                                     " sgpu mode.");
            return 1;
        }
    }
    return 0;
}

std::set<QvDiagDeviceInfo> QvKestrin::FilterDevice(const std::set<QvDiagDeviceInfo>& devices, int mode) {
    std::set<QvDiagDeviceInfo> kept;
    for (const QvDiagDeviceInfo& device : devices) {
        QvSmlDeviceInfo info{};
        if (qvSmlGetDeviceInfo(static_cast<unsigned>(device.deviceId), &info) != QV_SML_SUCCESS) {
            spdlog::warn("QvKestrin get device {} info failed..skip the device..", device.deviceId);
            continue;
        }
        if (static_cast<int>(info.virtualizationMode) != mode) kept.insert(device);
    }
    return kept;
}

void QvKestrin::CheckForMultiHops(const QvDiagDeviceInfo& device) {
    int isa = 0;
    // Applies only to devices with two or more dies whose ISA query returns 0 and gives 10. The
    // final 0 passed to setenv keeps any value already set.
    if (device.dieCount >= 2 && qvSmlGetDeviceIsaVersion(static_cast<unsigned>(device.deviceId), &isa) == 0 &&
        isa == 10)
        setenv("MULTI_HOPS_ACCESS_MODE", "0", 0);
}

// Maps a selection counted across all dies in set order, wrapping at the total. With devices of 2
// and 3 dies, selection 7 gives 7 % 5 = 2: that skips the first device's 2 dies and lands on die 0
// of the second. With no dies at all, id and die keep the caller's values.
void QvKestrin::GetSelectedDieIndexInfo(const std::set<QvDiagDeviceInfo>& devices, unsigned selection, int& id,
                                        int& die) {
    unsigned total = 0;
    for (const QvDiagDeviceInfo& device : devices) total += device.dieCount;
    if (total == 0) return;
    unsigned rest = selection % total;
    for (const QvDiagDeviceInfo& device : devices) {
        if (rest < device.dieCount) {
            id = device.deviceId;
            die = static_cast<int>(rest);
            return;
        }
        rest -= device.dieCount;
    }
}

// A second call for the same id overwrites the earlier snapshot.
void QvKestrin::RecordEvent(int id) { m_events[id] = QvDiagRegister("").GetEventsRegValue(id); }

void QvKestrin::CompareEvent(int id) {
    const std::vector<uint32_t> now = QvDiagRegister("").GetEventsRegValue(id);
    // An id never recorded reads as an empty vector through operator[], so a non-empty reading
    // hits the size warning.
    const std::vector<uint32_t>& before = m_events[id];
    if (now.size() != before.size()) {
        spdlog::warn("QvKestrin::CompareEvent device {} event info size is not equal", id);
        return;
    }
    size_t position = 0;
    // position walks the layout: for each of 8 controllers, every s_pciEvents row, each row
    // holding lanes consecutive values. Values running out before the layout ends only log a
    // warning.
    for (unsigned controller = 0; controller < 8; ++controller) {
        const std::string port = PortName(controller);
        for (const QvPciEventCounter& row : s_pciEvents) {
            for (unsigned lane = 0; lane < row.lanes; ++lane) {
                if (position + lane >= now.size()) {
                    spdlog::warn("QvKestrin::CompareEvent device {} event info size is not expected", id);
                    return;
                }
                if (now[position + lane] != before[position + lane])
                    spdlog::info("QvKestrin::CompareEvent device {} [{} lane{} {}] change form 0x{:08x} to 0x{:08x}",
                                 id, port, lane, row.name, before[position + lane], now[position + lane]);
            }
            position += row.lanes;
        }
    }
}

bool QvKestrin::MonitorLoop(int runtime, const std::set<QvDiagDeviceInfo>& monitored, QvKeyboardListener& keyboard,
                            QvDiagPower& power) {
    // The lock is held through the loop and released only during the wait.
    std::unique_lock<std::mutex> lock(s_stopMutex);
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        // steady_clock keeps wall-clock changes from shortening the run. Runtime 0 or below runs
        // until a stop; runtime 10 returns once more than 10 whole seconds have passed, about 11
        // s, since duration_cast truncates.
        if (runtime > 0 &&
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() >
                runtime)
            return false;
        PrintMonitorTable(monitored, keyboard, power);
        // The handler cannot notify: every wait is at most a second.
        s_stopCond.wait_for(lock, std::chrono::seconds(1));
        // Checked after the wait, so the table is drawn at least once and a stop is seen at most
        // about a second late.
        if (s_stopRequested.load()) return true;
    }
}

void QvKestrin::PrintMonitorTable(const std::set<QvDiagDeviceInfo>& monitored, QvKeyboardListener& keyboard,
                                  QvDiagPower& power) {
    // Starts from die 0 of the first monitored device, which RunModules ensured exists. The
    // keyboard selection then picks the die whose DPM counters are shown, and CollectData
    // refreshes the results on every pass.
    int id = monitored.begin()->deviceId, die = 0;
    GetSelectedDieIndexInfo(monitored, static_cast<unsigned>(keyboard.Selection()), id, die);
    QvSmlDpmCounterForAll counters{};
    power.GetDpmCounter(id, static_cast<unsigned>(die), counters);
    m_runner->CollectData();
    m_output->PrintMonitorTable(m_runner->Results(), monitored, id, die, counters);
}

}  // namespace qvdiag
