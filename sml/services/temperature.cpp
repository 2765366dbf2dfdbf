#include "sml/services/temperature.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"

namespace qvsml {

const std::map<int, std::vector<std::string>> QvTemperature::c_temperatureTypeMap = {
    {QV_SML_TEMPERATURE_SENSOR_HOTSPOT, {"hotspot"}},
    {QV_SML_TEMPERATURE_SENSOR_HOTLIMIT, {"hotlimit"}},
    {QV_SML_TEMPERATURE_SENSOR_SOC, {"soc"}},
    {QV_SML_TEMPERATURE_SENSOR_CORE, {"core"}},
    {QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL1, {"emclocal", "tmp435_u1_local"}},
    {QV_SML_TEMPERATURE_SENSOR_EMC_REMOTE, {"emcremote"}},
    // The single read looks for the full chip name; the record read matches "sgm".
    {QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL2, {"sgm452", "tmp435_u2_local"}},
    {QV_SML_TEMPERATURE_SENSOR_HBM, {"hbm"}},
};

namespace {

using QvTempEntries = std::vector<QvKeyFirst<int>>;

// The per-sensor table of the newer boards, one line per sensor.
constexpr const char* c_sensorTableFile = "showtstemp";

struct QvTemperatureField {
    std::string_view name;
    int QvSmlTemperature::*field;
};

// Names tested against each key in this order; the first one the key contains
// decides its field ("soc_hotspot" is a hot spot, not a SoC reading).
constexpr QvTemperatureField c_temperatureFields[] = {
    {"hotspot", &QvSmlTemperature::hotspot},
    {"hotlimit", &QvSmlTemperature::hotLimit},
    {"soc", &QvSmlTemperature::soc},
    {"core", &QvSmlTemperature::core},
    {"emclocal", &QvSmlTemperature::localSensor1},
    {"emcremote", &QvSmlTemperature::emcRemote},
    {"sgm", &QvSmlTemperature::localSensor2},
    {"mc0", &QvSmlTemperature::mc0},
    {"mc1", &QvSmlTemperature::mc1},
    {"tmp435_u1_local", &QvSmlTemperature::localSensor1},
    {"tmp435_u2_local", &QvSmlTemperature::localSensor2},
    {"tmp435_u1_remote", &QvSmlTemperature::remoteSensor1},
    {"tmp435_u2_remote", &QvSmlTemperature::remoteSensor2},
};

constexpr QvKeyTable c_temperatureKeys{c_temperatureFields};

constexpr std::string_view c_sensorKey = "sensor[";
constexpr unsigned c_maxSensorRecords = sizeof(QvSmlTemperatureSensorForAll::sensors) /
                                        sizeof(QvSmlTemperatureSensorForAll::sensors[0]);
constexpr unsigned c_maxSensorReadings = sizeof(QvSmlTemperatureSensor::readings) /
                                         sizeof(QvSmlTemperatureSensor::readings[0]);

// Every key kept carries at least one number. The keys view text.
QvSmlReturn FetchTemperatures(IQvDevice& device, unsigned die, std::string& text, QvTempEntries& entries) {
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_SHOWTEMP, text);
    if (ret != QV_SML_SUCCESS) return ret;
    return ParseKeyFirstValues(text, entries);
}

}  // namespace

void QvTemperature::InitTemperature(QvSmlTemperature* temperature) const {
    for (const auto& entry : c_temperatureFields) temperature->*entry.field = m_invalidTemperature;
    temperature->memory = m_invalidTemperature;
    temperature->hottestSensor = 0;
}

void QvTemperature::ExtractSingleHighestTemp(int& kept, int value) const {
    if (value < m_invalidTemperature && (kept >= m_invalidTemperature || kept < value)) kept = value;
}

void QvTemperature::ExtractHighestTemperature(QvSmlTemperature* kept, const QvSmlTemperature* die) const {
    ExtractSingleHighestTemp(kept->hotspot, die->hotspot);
    ExtractSingleHighestTemp(kept->hotLimit, die->hotLimit);
    ExtractSingleHighestTemp(kept->soc, die->soc);
    ExtractSingleHighestTemp(kept->core, die->core);
    ExtractSingleHighestTemp(kept->emcRemote, die->emcRemote);
    ExtractSingleHighestTemp(kept->memory, die->memory);
    ExtractSingleHighestTemp(kept->mc0, die->mc0);
    ExtractSingleHighestTemp(kept->mc1, die->mc1);
    ExtractSingleHighestTemp(kept->hottestSensor, die->hottestSensor);
    ExtractSingleHighestTemp(kept->localSensor1, die->localSensor1);
    ExtractSingleHighestTemp(kept->localSensor2, die->localSensor2);
    ExtractSingleHighestTemp(kept->remoteSensor1, die->remoteSensor1);
    ExtractSingleHighestTemp(kept->remoteSensor2, die->remoteSensor2);
}

QvSmlReturn QvTemperature::GetDieTemperature(IQvDevice& device, unsigned die, QvSmlTemperature* temperature) const {
    // Each thread reads into one text whose room it keeps: a reading then
    // costs no allocation.
    thread_local std::string text;
    QvSmlReturn ret = device.FetchDriverData(die, SELVO_SMI_SHOWTEMP, text);
    if (ret != QV_SML_SUCCESS) return ret;

    // One pass over the lines into a record of our own, copied out once the
    // whole text has parsed. A field ends with the value of the last line
    // that names it; the sensor lines wait for the end, since a sensor named
    // twice counts with its last line's value.
    QvSmlTemperature read;
    InitTemperature(&read);
    // The sensor lines wait in a list each thread keeps, as the text does.
    thread_local std::vector<QvKeyFirst<int>> sensors;
    sensors.clear();
    ret = ForEachKeyFirst<int>(text, [&](std::string_view key, int first) {
        // A sensor line is never a field, whatever else its key holds.
        if (Holds(key, c_sensorKey)) {
            sensors.push_back({key, first});
        } else if (const auto* row = c_temperatureKeys.Find(key)) {
            read.*row->field = first;
        }
    });
    if (ret != QV_SML_SUCCESS) return ret;

    int hottest = m_invalidTemperature;
    int sensorIndex = 0;  // an index that does not parse leaves the one before
    for (const auto& sensor : sensors) {
        const int value = FirstOfLastLine(sensors, sensor.key);
        // On equal readings the earlier sensor stays.
        if (value > hottest || hottest == m_invalidTemperature) {
            ParseInteger(sensor.key.substr(sensor.key.find(c_sensorKey) + c_sensorKey.size()), sensorIndex);
            read.hottestSensor = sensorIndex;
            hottest = value;
        }
    }
    if (read.mc0 != m_invalidTemperature && read.mc1 != m_invalidTemperature) read.memory = std::max(read.mc0, read.mc1);
    *temperature = read;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvTemperature::GetTemperature(IQvDevice& device, QvSmlTemperature* temperature) const {
    InitTemperature(temperature);
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        QvSmlTemperature dieTemperature;
        InitTemperature(&dieTemperature);
        QvSmlReturn ret = GetDieTemperature(device, die, &dieTemperature);
        if (ret != QV_SML_SUCCESS) return ret;
        ExtractHighestTemperature(temperature, &dieTemperature);
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvTemperature::GetDieTemperature(IQvDevice& device, unsigned die, QvSmlTemperatureSensors sensor,
                                             int* temperature) const {
    const auto names = c_temperatureTypeMap.find(sensor);
    if (names == c_temperatureTypeMap.end()) return QV_SML_INVALID_INPUT;
    std::string text;
    QvTempEntries entries;
    QvSmlReturn ret = FetchTemperatures(device, die, text, entries);
    if (ret != QV_SML_SUCCESS) return ret;
    for (const auto& name : names->second) {
        if (FindByKeyPart(entries, name, *temperature)) return QV_SML_SUCCESS;
    }
    return QV_SML_NOT_SUPPORTED;
}

QvSmlReturn QvTemperature::GetTemperature(IQvDevice& device, QvSmlTemperatureSensors sensor,
                                          int* temperature) const {
    QvSmlReturn ret = GetDieTemperature(device, 0, sensor, temperature);
    if (ret != QV_SML_SUCCESS || sensor != QV_SML_TEMPERATURE_SENSOR_HOTSPOT) return ret;
    // A die without a reading reports the invalid value: it must not win.
    int hottest = m_invalidTemperature;
    ExtractSingleHighestTemp(hottest, *temperature);
    for (unsigned die = 1; die < device.GetDieCount(); ++die) {
        int value = m_invalidTemperature;
        ret = GetDieTemperature(device, die, sensor, &value);
        if (ret != QV_SML_SUCCESS) return ret;
        ExtractSingleHighestTemp(hottest, value);
        *temperature = hottest;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvTemperature::GetDieTemperatureSensor(IQvDevice& device, unsigned die,
                                                   QvSmlTemperatureSensorForAll* sensors) const {
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    if ((brand != QV_SML_BRAND_QVR && brand != QV_SML_BRAND_QVW) || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn ret = QvAttributes::OfDie(device, die).Read(c_sensorTableFile, text);
    if (ret != QV_SML_SUCCESS) return ret;

    const unsigned room = c_maxSensorReadings;
    unsigned stored = 0;
    QvLines lines(text);
    while (stored < c_maxSensorRecords) {
        const std::string_view* line = lines.Next();
        if (!line) break;
        QvSmlTemperatureSensor& record = sensors->sensors[stored++];
        ProcessArrayValue(*line, record.readings, &room, m_invalidTemperature);
        record.count = static_cast<int>(c_maxSensorReadings);
        for (unsigned i = 0; i < c_maxSensorReadings; ++i) {
            if (record.readings[i] != m_invalidTemperature) continue;
            record.count = static_cast<int>(i);
            break;
        }
    }
    sensors->count = static_cast<int>(stored);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvTemperature::GetTemperatureSensor(IQvDevice& device, QvSmlTemperatureSensorForAll* sensors) const {
    return GetDieTemperatureSensor(device, 0, sensors);
}

}  // namespace qvsml
