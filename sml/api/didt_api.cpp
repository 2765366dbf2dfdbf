// C API: DIDT status, switch, limit, event counter switch, exit configuration
// and counts, and the DDC values of a device (getters die 0, setters every die)
// or of one die.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/didt.h"
#include "sml/services/service_manager.h"

using qvsml::api::FindDevice;

namespace {

// The service of the last qvSmlInit, held by the caller for the call.
std::shared_ptr<qvsml::QvDidt> Didt() {
    return qvsml::QvServiceManager::GetInstance()->Get<qvsml::QvDidt>();
}

}  // namespace

QvSmlReturn qvSmlGetDidtStatus(unsigned int id, QvSmlDidt* status) {
    if (!status) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDidtStatus(*dev, status);
}

QvSmlReturn qvSmlSetDidtToggle(unsigned int id, unsigned int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDidtToggle(*dev, on);
}

QvSmlReturn qvSmlGetDidtLimit(unsigned int id, unsigned int* limit) {
    if (!limit) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDidtLimit(*dev, limit);
}

QvSmlReturn qvSmlSetDidtLimit(unsigned int id, unsigned int limit) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDidtLimit(*dev, limit);
}

QvSmlReturn qvSmlSetDidtCounterToggle(unsigned int id, unsigned int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDidtCounter(*dev, on);
}

// Reads the whole DDC record and hands out its fourth value, only on success.
QvSmlReturn qvSmlGetDdcValue(unsigned int id, int* value) {
    if (!value) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    QvSmlDdc ddc{};
    const QvSmlReturn ret = service->GetDdcValue(*dev, &ddc);
    if (ret == QV_SML_SUCCESS) *value = ddc.values[3];
    return ret;
}

QvSmlReturn qvSmlGetDdc(unsigned int id, QvSmlDdc* ddc) {
    if (!ddc) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDdcValue(*dev, ddc);
}

QvSmlReturn qvSmlSetDdc(unsigned int id, const QvSmlDdc* ddc) {
    if (!ddc) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDdcValue(*dev, ddc);
}

QvSmlReturn qvSmlGetDidtExitConfig(unsigned int id, QvSmlDidtExitConfig* config) {
    if (!config) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDidtExitConfig(*dev, config);
}

QvSmlReturn qvSmlSetDidtExitConfig(unsigned int id, const QvSmlDidtExitConfig* config) {
    if (!config) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDidtExitConfig(*dev, config);
}

QvSmlReturn qvSmlGetDidtCount(unsigned int id, QvSmlDidtCount* count) {
    if (!count) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDidtCount(*dev, count);
}

QvSmlReturn qvSmlSetDidtCount(unsigned int id, const QvSmlDidtCount* count) {
    if (!count) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDidtCount(*dev, count);
}

QvSmlReturn qvSmlGetDieDidtStatus(unsigned int id, unsigned int die, QvSmlDidt* status) {
    if (!status) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieDidtStatus(*dev, die, status);
}

QvSmlReturn qvSmlSetDieDidtToggle(unsigned int id, unsigned int die, unsigned int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDieDidtToggle(*dev, die, on);
}

QvSmlReturn qvSmlSetDieDidtCounterToggle(unsigned int id, unsigned int die, unsigned int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDieDidtCounter(*dev, die, on);
}

QvSmlReturn qvSmlGetDieDidtLimit(unsigned int id, unsigned int die, unsigned int* limit) {
    if (!limit) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieDidtLimit(*dev, die, limit);
}

QvSmlReturn qvSmlSetDieDidtLimit(unsigned int id, unsigned int die, unsigned int limit) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDieDidtLimit(*dev, die, limit);
}

// No die check: the index goes to the DIDT service as given.
QvSmlReturn qvSmlGetDieDdcValue(unsigned int id, unsigned int die, int* value) {
    if (!value) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    QvSmlDdc ddc{};
    const QvSmlReturn ret = service->GetDieDdcValue(*dev, die, &ddc);
    if (ret == QV_SML_SUCCESS) *value = ddc.values[3];
    return ret;
}

QvSmlReturn qvSmlGetDieDdc(unsigned int id, unsigned int die, QvSmlDdc* ddc) {
    if (!ddc) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieDdcValue(*dev, die, ddc);
}

QvSmlReturn qvSmlSetDieDdc(unsigned int id, unsigned int die, const QvSmlDdc* ddc) {
    if (!ddc) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDieDdcValue(*dev, die, ddc);
}

QvSmlReturn qvSmlGetDieDidtExitConfig(unsigned int id, unsigned int die, QvSmlDidtExitConfig* config) {
    if (!config) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieDidtExitConfig(*dev, die, config);
}

QvSmlReturn qvSmlSetDieDidtExitConfig(unsigned int id, unsigned int die, const QvSmlDidtExitConfig* config) {
    if (!config) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDieDidtExitConfig(*dev, die, config);
}

QvSmlReturn qvSmlGetDieDidtCount(unsigned int id, unsigned int die, QvSmlDidtCount* count) {
    if (!count) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieDidtCount(*dev, die, count);
}

QvSmlReturn qvSmlSetDieDidtCount(unsigned int id, unsigned int die, const QvSmlDidtCount* count) {
    if (!count) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Didt();
    if (!service) return QV_SML_NO_DEVICES;
    return service->SetDieDidtCount(*dev, die, count);
}
