// C API: the driver's event counters and the critical-temperature-fault
// information of a device (die 0; clearing runs on every die) or of one die,
// raw SMBus and PMBus transfers, test mode, security policy, the number of
// virtual functions, and the driver's control node.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/device_operation.h"

using qvsml::QvDeviceOperation;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// type is passed to the service unchecked; value is the only required pointer, and it is an
// unsigned long whose width follows the platform.
QvSmlReturn qvSmlGetCounter(unsigned int id, QvSmlCounterType type, unsigned long* value) {
    return Shielded([&] {
        if (!value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->GetCounter(*dev, type, value);
    });
}

// Clearing writes nothing back, so apart from the lookup the outcome is the service's.
QvSmlReturn qvSmlClearCounter(unsigned int id, QvSmlCounterType type) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->ClearCounter(*dev, type);
    });
}

// index is a signed int forwarded as given; negative values are not rejected here.
QvSmlReturn qvSmlGetCtfInfo(unsigned int id, int index, QvSmlCtfInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->GetCtfInfo(*dev, index, info);
    });
}

// Pointer, device, then die are checked in that order, so die 4 on a 2-die device with a valid
// pointer gives QV_SML_INVALID_DIE_ID.
QvSmlReturn qvSmlGetDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type, unsigned long* value) {
    return Shielded([&] {
        if (!value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->GetDieCounter(*dev, die, type, value);
    });
}

// Only the lookup and the die index are checked; the counter type goes on unchecked.
QvSmlReturn qvSmlClearDieCounter(unsigned int id, unsigned int die, QvSmlCounterType type) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->ClearDieCounter(*dev, die, type);
    });
}

// index is passed through after the die check, as in qvSmlGetCtfInfo.
QvSmlReturn qvSmlGetDieCtfInfo(unsigned int id, unsigned int die, int index, QvSmlCtfInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->GetDieCtfInfo(*dev, die, index, info);
    });
}

// Needs no device; the service writes the descriptor through fd, which must be non-null.
QvSmlReturn qvSmlOpenQvcd(int* fd) {
    return Shielded([&] {
        if (!fd) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvDeviceOperation>()->OpenQvcd(fd);
    });
}

// fd is handed to the service as given, with no check for a negative or unopened descriptor.
QvSmlReturn qvSmlCloseQvcd(int fd) {
    return Shielded([&] {
        return Services()->Get<QvDeviceOperation>()->CloseQvcd(fd);
    });
}

// The same QvSmlIicInfo record describes reads and writes; it is passed non-const, so the service
// may write into it.
QvSmlReturn qvSmlReadSmbus(unsigned int id, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->ReadSmbus(*dev, info);
    });
}

// PMBus read, with the same record and checks as the SMBus read.
QvSmlReturn qvSmlReadPmbus(unsigned int id, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->ReadPmbus(*dev, info);
    });
}

// Writes use the same non-const record and the same checks as reads.
QvSmlReturn qvSmlWriteSmbus(unsigned int id, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->WriteSmbus(*dev, info);
    });
}

QvSmlReturn qvSmlWritePmbus(unsigned int id, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->WritePmbus(*dev, info);
    });
}

// The test-mode record is required; its contents are not inspected here.
QvSmlReturn qvSmlSetTestMode(unsigned int id, QvSmlTestMode* mode) {
    return Shielded([&] {
        if (!mode) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->SetTestMode(*dev, mode);
    });
}

// enable is a plain bool, so only the lookup is checked here.
QvSmlReturn qvSmlSetSecurityPolicy(unsigned int id, bool enable) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->SetSecurityPolicy(*dev, enable);
    });
}

// count is forwarded to SetVfNumber without bounds; 0 goes through like any other value.
QvSmlReturn qvSmlSetVirtualDevicesNumber(unsigned int id, unsigned int count) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDeviceOperation>()->SetVfNumber(*dev, count);
    });
}

// Die form of the SMBus read: pointer, device and die index are all checked before the service
// call.
QvSmlReturn qvSmlReadDieSmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->ReadDieSmbus(*dev, die, info);
    });
}

// Same as qvSmlReadDieSmbus, for PMBus.
QvSmlReturn qvSmlReadDiePmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->ReadDiePmbus(*dev, die, info);
    });
}

// Die writes check the die index against GetDieCount; for example, die 1 on a 1-die device is
// refused.
QvSmlReturn qvSmlWriteDieSmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->WriteDieSmbus(*dev, die, info);
    });
}

QvSmlReturn qvSmlWriteDiePmbus(unsigned int id, unsigned int die, QvSmlIicInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->WriteDiePmbus(*dev, die, info);
    });
}

// The record is required, and the die is bounded by GetDieCount before SetDieTestMode runs.
QvSmlReturn qvSmlSetDieTestMode(unsigned int id, unsigned int die, QvSmlTestMode* mode) {
    return Shielded([&] {
        if (!mode) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->SetDieTestMode(*dev, die, mode);
    });
}

// Per-die form with no pointer to test, so the lookup and the die index are the only checks.
QvSmlReturn qvSmlSetDieSecurityPolicy(unsigned int id, unsigned int die, bool enable) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDeviceOperation>()->SetDieSecurityPolicy(*dev, die, enable);
    });
}
