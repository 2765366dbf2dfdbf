// C API: clock readings (frequencies in MHz), the real clocks with their
// states, throttle reasons and spread spectrum of a device (die 0; the
// throttle mask ORs every die; the spread-spectrum setters run on every die)
// or of one die; setting a clock by frequency or by DID, the clock-debug
// counter and the work modes of the R410 series.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/clock.h"

using qvsml::QvClock;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Both pointers are tested before the device lookup, so a null pointer gives QV_SML_INVALID_INPUT
// even for an id that names no device. The service takes count before frequencies, the reverse of
// this signature's order, and both are passed on untouched.
QvSmlReturn qvSmlGetClocks(unsigned int id, QvSmlClockIp ip, unsigned int* frequencies, unsigned int* count) {
    // The lambda captures every parameter by reference, and each of its return statements yields a
    // QvSmlReturn code; the same shape repeats in every function below.
    return Shielded([&] {
        if (!count || !frequencies) return QV_SML_INVALID_INPUT;
        // FindDevice's result is tested like a pointer and is dereferenced only after that test.
        // When nothing is found, the call ends with QV_SML_DEVICE_NOT_AVAILABLE and the clock
        // service is never asked.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The clock service is fetched from Services() on every call rather than kept in this
        // file.
        return Services()->Get<QvClock>()->GetIpClocksFreq(*dev, ip, count, frequencies);
    });
}

QvSmlReturn qvSmlGetDieClocks(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int* frequencies,
                              unsigned int* count) {
    return Shielded([&] {
        if (!count || !frequencies) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Die indices start at 0: on a device reporting 2 dies, dies 0 and 1 reach the service,
        // and die 2 returns QV_SML_INVALID_DIE_ID with nothing read.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->GetDieIpClocksFreq(*dev, die, ip, count, frequencies);
    });
}

// The reasons come back as one 64-bit mask written by the service; only the pointer is checked
// here.
QvSmlReturn qvSmlGetCurrentClocksThrottleReason(unsigned int id, unsigned long long* reasons) {
    return Shielded([&] {
        if (!reasons) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->GetCurrentClocksThrottleReason(*dev, reasons);
    });
}

// Checks run pointer, device, then die, so a null reasons pointer is reported ahead of a bad die
// index.
QvSmlReturn qvSmlGetDieCurrentClocksThrottleReason(unsigned int id, unsigned int die, unsigned long long* reasons) {
    return Shielded([&] {
        if (!reasons) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->GetDieCurrentClocksThrottleReason(*dev, die, reasons);
    });
}

// Fills one record covering every clock IP; no ip argument is taken, unlike qvSmlGetClocks.
QvSmlReturn qvSmlGetClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies) {
    return Shielded([&] {
        if (!frequencies) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->GetClocksFreq(*dev, frequencies);
    });
}

// Both the frequency record and the status record are required; passing only one of them is
// rejected before any lookup.
QvSmlReturn qvSmlGetRealClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies,
                                   QvSmlClockStatusForAll* status) {
    return Shielded([&] {
        if (!frequencies || !status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->GetRealClocksFreq(*dev, frequencies, status);
    });
}

QvSmlReturn qvSmlGetDieClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies) {
    return Shielded([&] {
        if (!frequencies) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // No die check: the index goes to the service as given.
        return Services()->Get<QvClock>()->GetDieClocksFreq(*dev, die, frequencies);
    });
}

// Same order of checks as the other die calls: both records, then the device, then the die index
// against GetDieCount.
QvSmlReturn qvSmlGetDieRealClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies,
                                      QvSmlClockStatusForAll* status) {
    return Shielded([&] {
        if (!frequencies || !status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->GetDieRealClocksFreq(*dev, die, frequencies, status);
    });
}

// Here the lookup comes before the pointer test, so an unknown id with a null mode reports
// QV_SML_DEVICE_NOT_AVAILABLE rather than QV_SML_INVALID_INPUT.
QvSmlReturn qvSmlGetClockSsMode(unsigned int id, QvSmlClockSsMode* mode) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!mode) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvClock>()->GetClockSsMode(*dev, mode);
    });
}

// The settings record is taken by value and goes to the service with ip unchecked; the device
// lookup is the only failure decided in this function.
QvSmlReturn qvSmlSetClockSsMode(unsigned int id, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->SetClockSsMode(*dev, ip, settings);
    });
}

// Nothing is written back, so apart from the lookup every outcome comes from the service.
QvSmlReturn qvSmlDisableClockSsMode(unsigned int id, QvSmlClockSsIp ip) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->DisableClockSsMode(*dev, ip);
    });
}

// Once the device is found, a null mode is reported before a bad die: die 7 with a null mode gives
// QV_SML_INVALID_INPUT.
QvSmlReturn qvSmlGetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsMode* mode) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!mode) return QV_SML_INVALID_INPUT;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->GetDieClockSsMode(*dev, die, mode);
    });
}

QvSmlReturn qvSmlSetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip,
                                   QvSmlSpreadSpectrum settings) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Only the die index is validated here; ip and settings go on as given.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->SetDieClockSsMode(*dev, die, ip, settings);
    });
}

QvSmlReturn qvSmlDisableDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->DisableDieClockSsMode(*dev, die, ip);
    });
}

// target is the requested frequency and goes unchecked to the service; reached is the out value,
// and only that pointer is required.
QvSmlReturn qvSmlSetClockIp(unsigned int id, QvSmlClockIp ip, unsigned int target, unsigned int* reached) {
    return Shielded([&] {
        if (!reached) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->SetClockIp(*dev, ip, target, reached);
    });
}

QvSmlReturn qvSmlSetDieClockIp(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int target,
                               unsigned int* reached) {
    return Shielded([&] {
        if (!reached) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->SetDieClockIp(*dev, die, ip, target, reached);
    });
}

// did and target are passed through together; both the reached and the vco out pointers must be
// non-null before the lookup.
QvSmlReturn qvSmlSetClockDid(unsigned int id, QvSmlClockIp ip, unsigned int did, unsigned int target,
                             unsigned int* reached, unsigned int* vco) {
    return Shielded([&] {
        if (!reached || !vco) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->SetClockDid(*dev, ip, did, target, reached, vco);
    });
}

QvSmlReturn qvSmlSetDieClockDid(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int did,
                                unsigned int target, unsigned int* reached, unsigned int* vco) {
    return Shielded([&] {
        if (!reached || !vco) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->SetDieClockDid(*dev, die, ip, did, target, reached, vco);
    });
}

// Only the value out pointer is required; ip and did go to the service as given.
QvSmlReturn qvSmlStartClockDebugLocal(unsigned int id, QvSmlClockIp ip, unsigned int did, unsigned int* value) {
    return Shielded([&] {
        if (!value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->StartClockDebugLocal(*dev, ip, did, value);
    });
}

QvSmlReturn qvSmlStartDieClockDebugLocal(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int did,
                                         unsigned int* value) {
    return Shielded([&] {
        if (!value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvClock>()->StartDieClockDebugLocal(*dev, die, ip, did, value);
    });
}

// Reads the work modes of every clock IP at once into one record, through GetWorkModeAll.
QvSmlReturn qvSmlGetClockWorkMode(unsigned int id, QvSmlClockWorkModeAll* modes) {
    return Shielded([&] {
        if (!modes) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->GetWorkModeAll(*dev, modes);
    });
}

// workMode and vcoPath are signed ints forwarded without any range check, so any value, negative
// ones included, reaches SetWorkMode.
QvSmlReturn qvSmlSetClockWorkMode(unsigned int id, QvSmlClockIp ip, int workMode, int vcoPath) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvClock>()->SetWorkMode(*dev, ip, workMode, vcoPath);
    });
}
