#pragma once
// QvTemperature: the temperatures of a die from the driver's "showtemp" text
// (lines of a name, a colon and numbers, hundredths of a degree Celsius), one
// sensor kind of a die or device, and the per-sensor table of the newer boards.
//
// Its reading operations are plain members: the C API calls them directly on
// the instance that the service registry holds.

#include <map>
#include <string>
#include <vector>

#include "qvsml/temperature.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvTemperature {
public:
    QvTemperature() = default;
    virtual ~QvTemperature() = default;

    // Full read of one die. The record is preset to "not reported" once the
    // driver text has parsed, so a field whose key is absent never keeps an
    // earlier value; on a fetch or parse failure it is left untouched.
    QvSmlReturn GetDieTemperature(IQvDevice& device, unsigned die, QvSmlTemperature* temperature) const;
    // Every die merged: per field the highest reported value, "not reported"
    // where no die reports one, the highest sensor index.
    QvSmlReturn GetTemperature(IQvDevice& device, QvSmlTemperature* temperature) const;
    // One sensor kind of one die: 9 for a kind outside c_temperatureTypeMap,
    // 3 when no key holds any of its names.
    QvSmlReturn GetDieTemperature(IQvDevice& device, unsigned die, QvSmlTemperatureSensors sensor,
                                  int* temperature) const;
    // One sensor kind of die 0; for the hot spot the hottest reported value of
    // all dies ("not reported" only when no die reports one).
    QvSmlReturn GetTemperature(IQvDevice& device, QvSmlTemperatureSensors sensor, int* temperature) const;
    // Per-sensor table of one die ("showtstemp"); brands 2 and 4, not on a VF.
    QvSmlReturn GetDieTemperatureSensor(IQvDevice& device, unsigned die, QvSmlTemperatureSensorForAll* sensors) const;
    QvSmlReturn GetTemperatureSensor(IQvDevice& device, QvSmlTemperatureSensorForAll* sensors) const;

    // Fields 1-8 and 10-13 to "not reported", the sensor index to 0.
    void InitTemperature(QvSmlTemperature* temperature) const;
    // Keeps the higher of two reported values; a value at or above the invalid
    // value is never kept, and a kept invalid value gives way to any reported one.
    void ExtractSingleHighestTemp(int& kept, int value) const;
    void ExtractHighestTemperature(QvSmlTemperature* kept, const QvSmlTemperature* die) const;

    // Sensor kind to the key names searched for it, in search order.
    static const std::map<int, std::vector<std::string>> c_temperatureTypeMap;

private:
    int m_invalidTemperature = QV_SML_TEMPERATURE_NOT_REPORTED;
};

}  // namespace qvsml
