#pragma once
// The temperature monitor: clears the critical-temperature-fault counters at
// start, then once a second reads every monitored die's clock throttle
// reasons, CTF counter and temperatures, and warns when the hot-spot readings
// of all dies of the pass spread by the configured difference or more.

#include <atomic>
#include <memory>
#include <set>

#include "tool/run/module.h"
#include "tool/run/sml_calls.h"
#include "validation/records/device_info.h"

namespace qvdiag {

class QvDiagTemperature : public QvDiagModule {
public:
    // tempDiff: allowed spread in degrees Celsius. recording: readings count
    // toward the spread only while it is set (the stress start clears it).
    QvDiagTemperature(const std::set<QvDiagDeviceInfo>& devices, int tempDiff, std::atomic<bool>& recording,
                      std::shared_ptr<QvDiagSmlCalls> sml = std::make_shared<QvDiagSmlCalls>());

    // One pass over all devices and dies, then the spread check; public so
    // that its tests can drive one pass at a time.
    void CheckTemperature();

    // Passes of Run() completed so far.
    unsigned Passes() const { return m_passes.load(); }

protected:
    int Run() override;

private:
    void ClearCtf();
    void CheckClocksThrottleReason(int id, unsigned die);
    void SaveClocksThrottleReason(int id, unsigned long long mask, unsigned long long bit,
                                  QvDiagFwExceptionType type);
    void CheckCtf(int id, unsigned die);
    void RecordTemperature(int id, unsigned die);
    void ResetExtremes();

    std::set<QvDiagDeviceInfo> m_devices;
    int m_tempDiff;
    int m_hottestId = -1;
    int m_hottestDie = -1;
    int m_highest = -10000;  // hundredths of a degree Celsius
    int m_coolestId = -1;
    int m_coolestDie = -1;
    int m_lowest = 20000;
    int m_recorded = 0;  // dies recorded in the current pass
    bool m_ctfReport = true;
    std::atomic<bool>& m_recording;
    std::shared_ptr<QvDiagSmlCalls> m_sml;
    std::atomic<unsigned> m_passes{0};
};

}  // namespace qvdiag
