// C API: raw 32-bit registers of a device or die through the register access
// service. The register functions look the device up before they test their
// pointers, and the die forms pass the die index on unchecked.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/register.h"

using qvsml::QvRegister;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Unlike the RAS entry points, the device lookup comes first here. An unknown id with null
// pointers returns QV_SML_DEVICE_NOT_AVAILABLE, and QV_SML_INVALID_INPUT only appears for an id
// that resolves to a device.
QvSmlReturn qvSmlGetRegisterData(unsigned int id, unsigned long address, unsigned int* data, unsigned int* count) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Both data and count are required; the address is forwarded without any range test in
        // this layer.
        if (!data || !count) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvRegister>()->GetRegisterData(*dev, address, data, count);
    });
}

// Same checks in the same order as qvSmlGetRegisterData; only the service method called differs.
QvSmlReturn qvSmlGetSerialRegisterData(unsigned int id, unsigned long address, unsigned int* data,
                                       unsigned int* count) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!data || !count) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvRegister>()->GetSerialRegisterData(*dev, address, data, count);
    });
}

// No pointer is taken, so the device lookup is the only check before the write goes to the
// service.
QvSmlReturn qvSmlSetRegisterData(unsigned int id, unsigned long address, unsigned int value) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRegister>()->SetRegisterData(*dev, address, value);
    });
}

// Breaks this file's order: status is tested before the lookup, as the RAS functions do, so a null
// status wins over an unknown id.
QvSmlReturn qvSmlGetDeviceEthStatus(unsigned int id, unsigned int* status) {
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRegister>()->GetDeviceEthStatus(*dev, status);
    });
}

// Repeats the device-wide read with die passed on. GetDieCount() is not consulted anywhere in this
// file, so any die value reaches the register service.
QvSmlReturn qvSmlGetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int* data,
                                    unsigned int* count) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!data || !count) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvRegister>()->GetDieRegisterData(*dev, die, address, data, count);  // die unchecked
    });
}

QvSmlReturn qvSmlGetDieSerialRegisterData(unsigned int id, unsigned int die, unsigned long address,
                                          unsigned int* data, unsigned int* count) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!data || !count) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvRegister>()->GetDieSerialRegisterData(*dev, die, address, data, count);  // die unchecked
    });
}

// With no pointer argument, a device being found is the only condition for forwarding the per-die
// write.
QvSmlReturn qvSmlSetDieRegisterData(unsigned int id, unsigned int die, unsigned long address, unsigned int value) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRegister>()->SetDieRegisterData(*dev, die, address, value);  // die unchecked
    });
}
