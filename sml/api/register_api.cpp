// C API: raw 32-bit registers of a device or die through the register access
// service. The register functions look the device up before they test their
// pointers, and the die forms pass the die index on unchecked.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/register.h"
#include "sml/services/service_manager.h"

using qvsml::api::FindDevice;

namespace {

std::shared_ptr<qvsml::QvRegister> Registers() { return qvsml::QvServiceManager::GetInstance()->Get<qvsml::QvRegister>(); }

}  // namespace

QvSmlReturn qvSmlGetRegisterData(unsigned int id, unsigned long address, unsigned int* data, unsigned int* count) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!data || !count) return QV_SML_INVALID_INPUT;
    auto registers = Registers();
    if (!registers) return QV_SML_NO_DEVICES;
    return registers->GetRegisterData(*dev, address, data, count);
}

QvSmlReturn qvSmlGetSerialRegisterData(unsigned int id, unsigned long address, unsigned int* data,
                                       unsigned int* count) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!data || !count) return QV_SML_INVALID_INPUT;
    auto registers = Registers();
    if (!registers) return QV_SML_NO_DEVICES;
    return registers->GetSerialRegisterData(*dev, address, data, count);
}

QvSmlReturn qvSmlSetRegisterData(unsigned int id, unsigned long address, unsigned int value) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto registers = Registers();
    if (!registers) return QV_SML_NO_DEVICES;
    return registers->SetRegisterData(*dev, address, value);
}

QvSmlReturn qvSmlGetDeviceEthStatus(unsigned int id, unsigned int* status) {
    if (!status) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto registers = Registers();
    if (!registers) return QV_SML_NO_DEVICES;
    return registers->GetDeviceEthStatus(*dev, status);
}

QvSmlReturn qvSmlGetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int* data,
                                    unsigned int* count) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!data || !count) return QV_SML_INVALID_INPUT;
    auto registers = Registers();
    if (!registers) return QV_SML_NO_DEVICES;
    return registers->GetDieRegisterData(*dev, die, address, data, count);  // die unchecked
}

QvSmlReturn qvSmlGetDieSerialRegisterData(unsigned int id, unsigned int die, unsigned long address,
                                          unsigned int* data, unsigned int* count) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!data || !count) return QV_SML_INVALID_INPUT;
    auto registers = Registers();
    if (!registers) return QV_SML_NO_DEVICES;
    return registers->GetDieSerialRegisterData(*dev, die, address, data, count);  // die unchecked
}

QvSmlReturn qvSmlSetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int value) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto registers = Registers();
    if (!registers) return QV_SML_NO_DEVICES;
    return registers->SetDieRegisterData(*dev, die, address, value);  // die unchecked
}
