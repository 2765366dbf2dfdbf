/*
 * Each library call is wrapped in a virtual member that forwards its arguments and return code
 * unchanged; the class keeps no state of its own. A test derives from it and overrides only the
 * calls it scripts, while the rest still reach the library. The power module holds one through a
 * shared_ptr and defaults to this base.
 */
#pragma once
// The library calls of the power and temperature modules, behind one seam:
// the run uses the library itself, the modules' tests script the readings.
// Each operation is the library function of the same name without "qvSml".

#include <memory>

#include "qvsml.h"

namespace qvdiag {

class QvDiagSmlCalls {
public:
    // Virtual, so a scripted subclass deleted through a base pointer runs its own destructor.
    virtual ~QvDiagSmlCalls() = default;

    // Each forwarder hands its output pointers straight to the library, so what gets written there
    // is up to the library, or to a test's override.
    virtual QvSmlReturn GetDeviceInfo(unsigned id, QvSmlDeviceInfo* info) { return qvSmlGetDeviceInfo(id, info); }
    virtual QvSmlReturn GetBoardPowerLimit(unsigned id, unsigned* limit) { return qvSmlGetBoardPowerLimit(id, limit); }
    virtual QvSmlReturn GetBoardPowerInfo(unsigned id, unsigned* count, QvSmlBoardWayElectricInfo* ways) {
        return qvSmlGetBoardPowerInfo(id, count, ways);
    }
    virtual QvSmlReturn ClearDieCounter(unsigned id, unsigned die, QvSmlCounterType type) {
        return qvSmlClearDieCounter(id, die, type);
    }
    virtual QvSmlReturn GetDieCounter(unsigned id, unsigned die, QvSmlCounterType type, unsigned long* value) {
        return qvSmlGetDieCounter(id, die, type, value);
    }
    virtual QvSmlReturn GetDieIpUsage(unsigned id, unsigned die, QvSmlUsageIp ip, int* usage) {
        return qvSmlGetDieIpUsage(id, die, ip, usage);
    }
    virtual QvSmlReturn GetDieAllDpmMaxPerfLevel(unsigned id, unsigned die, QvSmlDpmPerfLevel* levels) {
        return qvSmlGetDieAllDpmMaxPerfLevel(id, die, levels);
    }
    virtual QvSmlReturn GetCurrentDieDpmPerfLevel(unsigned id, unsigned die, QvSmlDpmPerfLevel* levels) {
        return qvSmlGetCurrentDieDpmPerfLevel(id, die, levels);
    }
    virtual QvSmlReturn GetDieRealClocksFreq(unsigned id, unsigned die, QvSmlClocksFreqForAll* frequencies,
                                             QvSmlClockStatusForAll* status) {
        return qvSmlGetDieRealClocksFreq(id, die, frequencies, status);
    }
    virtual QvSmlReturn SetDieDidtCounterToggle(unsigned id, unsigned die, unsigned on) {
        return qvSmlSetDieDidtCounterToggle(id, die, on);
    }
    virtual QvSmlReturn GetDieDpmCounter(unsigned id, unsigned die, QvSmlDpmCounterForAll* counters) {
        return qvSmlGetDieDpmCounter(id, die, counters);
    }
    virtual QvSmlReturn GetDieCurrentClocksThrottleReason(unsigned id, unsigned die, unsigned long long* reasons) {
        return qvSmlGetDieCurrentClocksThrottleReason(id, die, reasons);
    }
    virtual QvSmlReturn GetDieTemperature(unsigned id, unsigned die, QvSmlTemperature* temperature) {
        return qvSmlGetDieTemperature(id, die, temperature);
    }
};

}  // namespace qvdiag
