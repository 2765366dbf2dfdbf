// C API: clock readings (frequencies in MHz), the real clocks with their
// states, throttle reasons and spread spectrum of a device (die 0; the
// throttle mask ORs every die; the spread-spectrum setters run on every die)
// or of one die.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/clock.h"
#include "sml/services/service_manager.h"

using qvsml::api::FindDevice;

namespace {

// The service of the last qvSmlInit, held by the caller for the call.
std::shared_ptr<qvsml::QvClock> Clocks() {
    return qvsml::QvServiceManager::GetInstance()->Get<qvsml::QvClock>();
}

}  // namespace

QvSmlReturn qvSmlGetClocks(unsigned int id, QvSmlClockIp ip, unsigned int* frequencies, unsigned int* count) {
    if (!count || !frequencies) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetIpClocksFreq(*dev, ip, count, frequencies);
}

QvSmlReturn qvSmlGetDieClocks(unsigned int id, unsigned int die, QvSmlClockIp ip, unsigned int* frequencies,
                              unsigned int* count) {
    if (!count || !frequencies) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieIpClocksFreq(*dev, die, ip, count, frequencies);
}

QvSmlReturn qvSmlGetCurrentClocksThrottleReason(unsigned int id, unsigned long long* reasons) {
    if (!reasons) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetCurrentClocksThrottleReason(*dev, reasons);
}

QvSmlReturn qvSmlGetDieCurrentClocksThrottleReason(unsigned int id, unsigned int die, unsigned long long* reasons) {
    if (!reasons) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieCurrentClocksThrottleReason(*dev, die, reasons);
}

QvSmlReturn qvSmlGetClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies) {
    if (!frequencies) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetClocksFreq(*dev, frequencies);
}

QvSmlReturn qvSmlGetRealClocksFreq(unsigned int id, QvSmlClocksFreqForAll* frequencies,
                                   QvSmlClockStatusForAll* status) {
    if (!frequencies || !status) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetRealClocksFreq(*dev, frequencies, status);
}

QvSmlReturn qvSmlGetDieClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies) {
    if (!frequencies) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    // No die check: the index goes to the service as given.
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieClocksFreq(*dev, die, frequencies);
}

QvSmlReturn qvSmlGetDieRealClocksFreq(unsigned int id, unsigned int die, QvSmlClocksFreqForAll* frequencies,
                                      QvSmlClockStatusForAll* status) {
    if (!frequencies || !status) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieRealClocksFreq(*dev, die, frequencies, status);
}

QvSmlReturn qvSmlGetClockSsMode(unsigned int id, QvSmlClockSsMode* mode) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!mode) return QV_SML_INVALID_INPUT;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetClockSsMode(*dev, mode);
}

QvSmlReturn qvSmlSetClockSsMode(unsigned int id, QvSmlClockSsIp ip, QvSmlSpreadSpectrum settings) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetClockSsMode(*dev, ip, settings);
}

QvSmlReturn qvSmlDisableClockSsMode(unsigned int id, QvSmlClockSsIp ip) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->DisableClockSsMode(*dev, ip);
}

QvSmlReturn qvSmlGetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsMode* mode) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!mode) return QV_SML_INVALID_INPUT;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieClockSsMode(*dev, die, mode);
}

QvSmlReturn qvSmlSetDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip,
                                   QvSmlSpreadSpectrum settings) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDieClockSsMode(*dev, die, ip, settings);
}

QvSmlReturn qvSmlDisableDieClockSsMode(unsigned int id, unsigned int die, QvSmlClockSsIp ip) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Clocks();
    if (!service) return QV_SML_NO_DEVICES;
    return service->DisableDieClockSsMode(*dev, die, ip);
}
