#pragma once
// The power monitor: once a second, every monitored device's board power
// against its own power target, and per die the power-brake counter (WARNING,
// escalating to CRITICAL), the deep-sleep consistency of the xcore, vpue and
// vpud clocks, and the PCC and DIDT activity counters against elapsed time.
// It also answers the monitor screen's DPM-counter query.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "tool/run/module.h"
#include "tool/run/sml_calls.h"
#include "validation/records/device_info.h"

namespace qvdiag {

class QvDiagPower : public QvDiagModule {
public:
    explicit QvDiagPower(const std::set<QvDiagDeviceInfo>& devices,
                         std::shared_ptr<QvDiagSmlCalls> sml = std::make_shared<QvDiagSmlCalls>());

    // The DPM-level counters of one die, zeroed first: 0, or 1 when the query
    // failed (the record then stays zero).
    int GetDpmCounter(int id, unsigned die, QvSmlDpmCounterForAll& counters);

    // Each step is public so that its tests can drive one pass at a time.
    int SetPowerTarget();
    int SetCounters();
    void Check();
    // The level of PCC or DIDT activity: the counters count microseconds of
    // activity, and 3 percent of the elapsed time or more is CRITICAL.
    static int GradeActivity(uint64_t growth, uint64_t elapsedMicroseconds);
    // The power target of a device in watts, 0 when it has none.
    unsigned PowerTarget(int id) const;

    // Passes of Run() completed so far.
    unsigned Passes() const { return m_passes.load(); }

protected:
    int Run() override;
    void OnStop() override;

private:
    // Per device, per die.
    template <typename T>
    using DieMap = std::unordered_map<int, std::unordered_map<unsigned, T>>;

    int ClearPwrbrkCounter(int id, unsigned die);
    int ClearPccCounter(int id, unsigned die);
    int ClearDidtCounter(int id, unsigned die);
    int SetDidtCounter(int id, unsigned die);
    int SetDidtToggle(int id, unsigned die, unsigned toggle);
    // Saves the CAUTION of a failed counter step and echoes it.
    void CounterStepFailed(int id, const std::string& message);

    void CheckPower(int id);
    void CheckPowerBrake(int id, unsigned die);
    void CheckExceptionLevel(int id, unsigned die);
    void CheckDeepsleep(int id, unsigned die);
    void CheckDeepsleepItem(int id, unsigned die, const QvSmlClocksFreq& frequencies,
                            const QvSmlClockStatus& statuses, const std::string& name, DieMap<uint64_t>& mismatches);
    void CheckPccAndDidt(int id, unsigned die);
    void GetElapsedMicroseconds(int id, unsigned die, uint64_t& elapsed);
    int GetElapsedCount(int id, unsigned die, QvSmlCounterType type, uint64_t& growth, DieMap<uint64_t>& last);
    void CheckErrorType(int id, unsigned die, QvSmlCounterType type, uint64_t elapsed, uint64_t growth,
                        DieMap<uint64_t>& last);

    std::set<QvDiagDeviceInfo> m_devices;
    std::shared_ptr<QvDiagSmlCalls> m_sml;
    std::atomic<unsigned> m_passes{0};
    // Each device's own target: a host may mix models of different limits.
    std::unordered_map<int, unsigned> m_powerTarget;
    int m_powerBrakeLevel = QV_DIAG_FW_LEVEL_WARNING;  // never lowered once CRITICAL
    DieMap<uint64_t> m_lastPwrbrk;
    int m_highUsage = 0;  // the previous power-brake increase came with high usage below the top level
    DieMap<std::chrono::system_clock::time_point> m_lastCheck;
    DieMap<uint64_t> m_lastPcc;
    DieMap<uint64_t> m_lastDidt;
    DieMap<uint64_t> m_xcoreMismatch;
    DieMap<uint64_t> m_vpueMismatch;
    DieMap<uint64_t> m_vpudMismatch;
    // The counter checks and the DPM-counter query share the driver's one
    // counter interface (written, then read back): never interleaved.
    std::mutex m_counterMutex;
};

}  // namespace qvdiag
