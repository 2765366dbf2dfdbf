#pragma once
// The field diagnostics, the tool's default job: the memory test, the
// memory-controller load, the stress (a GPU burn per die, copies between
// dies and CPU load at once), the PCIe tests and the interconnect tests, in
// this order, each when the targets enable it. The module only organises:
// worker threads per die, pair and CPU thread call the device tests, their
// failures become result entries, and every die is reset at the end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tool/run/module.h"
#include "tool/view/field_output.h"
#include "validation/records/device_info.h"
#include "validation/records/diag_target.h"

namespace qvdiag {

// The device tests the module calls, and its clock: the compute runtime's by
// default (QvRuntimeDeviceTests), others in the module's own tests.
struct QvFieldDeviceTests {
    std::function<int(unsigned id, unsigned die, unsigned runtimeIndex, const std::vector<int>& tests)> memTest;
    std::function<int(unsigned id, unsigned die, unsigned runtimeIndex, unsigned rounds)> mcLoad;
    std::function<int(unsigned id, unsigned die, unsigned runtimeIndex, QvDiagStressTarget& target,
                      unsigned seconds)>
        burn;
    // Copies both ways between two dies for the given seconds.
    std::function<float(int a, int b, uint32_t sizeKib, uint32_t seconds)> copies;
    std::function<int(const QvDiagDeviceInfo& device, const QvDiagPcieTarget& target)> devicePcie;
    std::function<int(const std::set<QvDiagDeviceInfo>& devices, const QvDiagPcieTarget& target)> p2pPcie;
    std::function<int(const std::set<QvDiagDeviceInfo>& devices, const QvDiagQvlkTarget& target)> qvlk;
    // The runtime's code; *canAccess tells whether a reaches b's memory.
    std::function<int(int* canAccess, int a, int b)> canAccessPeer;
    std::function<void(int runtimeIndex)> closeDevice;
    std::function<void(unsigned seconds)> cpuStress;
    std::function<void(std::chrono::seconds)> sleep;
    std::function<std::chrono::system_clock::time_point()> now;
};

// The device tests on the compute runtime.
QvFieldDeviceTests QvRuntimeDeviceTests();

// CPU load for the given seconds: rounds of floating-point sums and a trial
// division, the time checked between rounds.
void QvRunCpuStress(unsigned seconds);

class QvFieldDiag : public QvDiagModule {
public:
    // output: the progress lines on the console (false after -q); recording:
    // the run's temperature-recording flag, paused while the burns start.
    QvFieldDiag(bool detach, const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target, bool output,
                std::atomic<bool>& recording,
                std::shared_ptr<QvFieldOutput> printer = std::make_shared<QvFieldOutput>(),
                QvFieldDeviceTests tests = QvRuntimeDeviceTests());

    void RunHbmDiag();
    void RunMcDiag();
    void RunStressDiag();
    void RunPcieDiag();
    void RunQvlkDiag();
    int QvDeviceHbmDiag(int id, int die, int runtimeIndex);
    int QvDeviceMcDiag(int id, int die, int runtimeIndex);
    int QvDeviceStress(int id, int die, int runtimeIndex);
    // Waits for this die's random start delay; returns the seconds left to burn.
    int QvDeviceStressRealRuntime();
    void TempRecordController();

protected:
    int Run() override;

private:
    // The start line, a thread of body for every die of the set, all joined
    // in the order started, then the end line.
    void ForEachDie(const char* start, int (QvFieldDiag::*body)(int, int, int), const char* end);
    void SaveForAll(QvDiagFwExceptionType kind, int level);
    std::string DeviceLine(int id, const std::string& text) const;

    std::set<QvDiagDeviceInfo> m_devices;
    QvDiagPcieTarget m_pcie;
    QvDiagQvlkTarget m_qvlk;
    QvDiagMemoryTarget m_memory;
    QvDiagStressTarget m_stress;
    std::shared_ptr<QvFieldOutput> m_output;
    std::atomic<bool>& m_recording;
    QvFieldDeviceTests m_tests;
};

}  // namespace qvdiag
