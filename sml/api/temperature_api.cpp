// C API: temperatures of a device or of one die (hundredths of a degree
// Celsius). The temperature service has no virtual operations: these call its
// plain members directly.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/service_manager.h"
#include "sml/services/temperature.h"

using qvsml::api::FindDevice;

namespace {

// The service of the last qvSmlInit, held by the caller for the call.
std::shared_ptr<qvsml::QvTemperature> Temperatures() {
    return qvsml::QvServiceManager::GetInstance()->Get<qvsml::QvTemperature>();
}

}  // namespace

QvSmlReturn qvSmlGetTemperatureInfo(unsigned int id, QvSmlTemperatureSensors sensor, int* temperature) {
    if (!temperature) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Temperatures();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetTemperature(*dev, sensor, temperature);
}

QvSmlReturn qvSmlGetDieTemperatureInfo(unsigned int id, unsigned int die, QvSmlTemperatureSensors sensor,
                                       int* temperature) {
    if (!temperature) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Temperatures();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieTemperature(*dev, die, sensor, temperature);
}

QvSmlReturn qvSmlGetDieTemperature(unsigned int id, unsigned int die, QvSmlTemperature* temperature) {
    if (!temperature) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Temperatures();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieTemperature(*dev, die, temperature);
}

QvSmlReturn qvSmlGetDieTemperatureSensor(unsigned int id, unsigned int die, QvSmlTemperatureSensorForAll* sensors) {
    if (!sensors) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = Temperatures();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieTemperatureSensor(*dev, die, sensors);
}

QvSmlReturn qvSmlGetTemperature(unsigned int id, QvSmlTemperature* temperature) {
    if (!temperature) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Temperatures();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetTemperature(*dev, temperature);
}

QvSmlReturn qvSmlGetTemperatureSensor(unsigned int id, QvSmlTemperatureSensorForAll* sensors) {
    if (!sensors) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = Temperatures();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetTemperatureSensor(*dev, sensors);
}
