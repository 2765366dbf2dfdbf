// C API: temperatures of a device or of one die (hundredths of a degree
// Celsius).

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/temperature.h"

using qvsml::QvTemperature;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// The sensor enum goes to the service unchecked. The int result is in hundredths of a degree, so
// 4550 reads as 45.50 °C.
QvSmlReturn qvSmlGetTemperatureInfo(unsigned int id, QvSmlTemperatureSensors sensor, int* temperature) {
    return Shielded([&] {
        if (!temperature) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvTemperature>()->GetTemperature(*dev, sensor, temperature);
    });
}

QvSmlReturn qvSmlGetDieTemperatureInfo(unsigned int id, unsigned int die, QvSmlTemperatureSensors sensor,
                                       int* temperature) {
    return Shielded([&] {
        if (!temperature) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die bound comes from the found device, so this check can only follow the lookup.
        // With GetDieCount() of 2, dies 0 and 1 pass and die 2 gets QV_SML_INVALID_DIE_ID.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvTemperature>()->GetDieTemperature(*dev, die, sensor, temperature);
    });
}

// Uses the same die bound as above, but fills a whole QvSmlTemperature struct rather than one
// sensor's reading.
QvSmlReturn qvSmlGetDieTemperature(unsigned int id, unsigned int die, QvSmlTemperature* temperature) {
    return Shielded([&] {
        if (!temperature) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvTemperature>()->GetDieTemperature(*dev, die, temperature);
    });
}

// Per-sensor readings of one die. The pointer, device and die checks run in that order.
QvSmlReturn qvSmlGetDieTemperatureSensor(unsigned int id, unsigned int die, QvSmlTemperatureSensorForAll* sensors) {
    return Shielded([&] {
        if (!sensors) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvTemperature>()->GetDieTemperatureSensor(*dev, die, sensors);
    });
}

// The device-wide form takes no die, so it skips the die bound and fills the struct for the whole
// device.
QvSmlReturn qvSmlGetTemperature(unsigned int id, QvSmlTemperature* temperature) {
    return Shielded([&] {
        if (!temperature) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvTemperature>()->GetTemperature(*dev, temperature);
    });
}

// All sensors of the device go into *sensors. Only the pointer and the device lookup are checked
// first.
QvSmlReturn qvSmlGetTemperatureSensor(unsigned int id, QvSmlTemperatureSensorForAll* sensors) {
    return Shielded([&] {
        if (!sensors) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvTemperature>()->GetTemperatureSensor(*dev, sensors);
    });
}
