// C API: the driver's event counters and the critical-temperature-fault
// information of a device (die 0; clearing runs on every die) or of one die.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/device_operation.h"
#include "sml/services/service_manager.h"

using qvsml::api::FindDevice;

namespace {

// The service of the last qvSmlInit, held by the caller for the call.
std::shared_ptr<qvsml::QvDeviceOperation> DeviceOperations() {
    return qvsml::QvServiceManager::GetInstance()->Get<qvsml::QvDeviceOperation>();
}

}  // namespace

QvSmlReturn qvSmlGetCounter(unsigned int id, QvSmlCounterType type, unsigned long* value) {
    if (!value) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = DeviceOperations();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetCounter(*dev, type, value);
}

QvSmlReturn qvSmlClearCounter(unsigned int id, QvSmlCounterType type) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = DeviceOperations();
    if (!service) return QV_SML_NO_DEVICES;
    return service->ClearCounter(*dev, type);
}

QvSmlReturn qvSmlGetCtfInfo(unsigned int id, int index, QvSmlCtfInfo* info) {
    if (!info) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto service = DeviceOperations();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetCtfInfo(*dev, index, info);
}

QvSmlReturn qvSmlGetDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type, unsigned long* value) {
    if (!value) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = DeviceOperations();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieCounter(*dev, die, type, value);
}

QvSmlReturn qvSmlClearDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = DeviceOperations();
    if (!service) return QV_SML_NO_DEVICES;
    return service->ClearDieCounter(*dev, die, type);
}

QvSmlReturn qvSmlGetDieCtfInfo(unsigned int id, unsigned int die, int index, QvSmlCtfInfo* info) {
    if (!info) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    auto service = DeviceOperations();
    if (!service) return QV_SML_NO_DEVICES;
    return service->GetDieCtfInfo(*dev, die, index, info);
}
