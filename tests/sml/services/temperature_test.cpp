// The temperature service: which "showtemp" key fills which field, the hottest
// sensor, the memory field, the presets, the device-level merges and the
// per-sensor table.

#include "sml/services/temperature.h"

#include <string>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using qvsml::QvTemperature;
using qvsml::SELVO_SMI_SHOWTEMP;
using qvtest::QvTestGpu;

// The value the service writes into a field no key reported. The driver text can carry it too
// (65535 is 0xFFFF), and the device-level merges below treat such a reading as absent, not as a
// high temperature.
constexpr int c_invalid = 0xFFFF;
constexpr int c_callerValue = 1234;  // what the caller's record held before

// Builds a record whose fields all hold c_callerValue, so a test can tell a field the service
// preset or filled from one it left alone.
QvSmlTemperature CallerRecord() {
    QvSmlTemperature t;
    // Sets the 13 ints that start at hotspot through one pointer, so the fields covered are the
    // ones laid out in that run of the struct.
    int* fields = &t.hotspot;
    for (int i = 0; i < 13; ++i) fields[i] = c_callerValue;
    return t;
}

// One service object serves every case of a test, so its results must not depend on earlier reads.
class TemperatureTest : public qvtest::QvTelemetryTest {
protected:
    QvTemperature service;
};

// Each case puts one "showtemp" text on die 0 and checks one field. Matching is by substring and
// is case-sensitive. "soc_hotspot" holds both "hotspot" and "soc" but fills only hotspot, since
// hotspot is tested first, and "HOTSPOT" matches nothing. memory is the larger of mc0 and mc1 and
// needs both: 4000 and 4200 give 4200. hottestSensor is the index of the hottest "sensor[n]" line,
// and a tie keeps the first.
TEST_F(TemperatureTest, DieReadFillsTheFieldOfTheFirstNameAKeyContains) {
    struct Case {
        const char* text;
        // A pointer to member lets one table check any int field of the record.
        int QvSmlTemperature::*field;
        int want;
    };
    const Case cases[] = {
        {"hotspot: 5000 5100\n", &QvSmlTemperature::hotspot, 5000},  // only the first number counts
        {"soc_hotspot: 6100\n", &QvSmlTemperature::hotspot, 6100},   // "hotspot" is tested before "soc"
        {"soc_hotspot: 6100\n", &QvSmlTemperature::soc, c_invalid},
        {"hotlimit: 9500\n", &QvSmlTemperature::hotLimit, 9500},
        {"soc: 4500\n", &QvSmlTemperature::soc, 4500},
        {"core: 4600\n", &QvSmlTemperature::core, 4600},
        {"emcremote: 3900\n", &QvSmlTemperature::emcRemote, 3900},
        {"emclocal: 3100\n", &QvSmlTemperature::localSensor1, 3100},
        {"tmp435_u1_local: 3300\n", &QvSmlTemperature::localSensor1, 3300},
        {"sgm452: 3200\n", &QvSmlTemperature::localSensor2, 3200},
        {"tmp435_u2_local: 3250\n", &QvSmlTemperature::localSensor2, 3250},
        {"tmp435_u1_remote: 3400\n", &QvSmlTemperature::remoteSensor1, 3400},
        {"tmp435_u2_remote: 3450\n", &QvSmlTemperature::remoteSensor2, 3450},
        {"mc0: 4000\nmc1: 4200\n", &QvSmlTemperature::memory, 4200},
        {"mc0: 4300\nmc1: 4200\n", &QvSmlTemperature::memory, 4300},
        {"mc0: 4000\n", &QvSmlTemperature::memory, c_invalid},  // one controller alone sets no memory field
        {"hotspot: 5000\nhotspot: 5200\n", &QvSmlTemperature::hotspot, 5200},  // a later key overwrites
        {"core: not support\n", &QvSmlTemperature::core, c_invalid},
        {"core: n/a\nsoc: 4400\n", &QvSmlTemperature::soc, 4400},  // a key without a number is skipped
        {"HOTSPOT: 5000\n", &QvSmlTemperature::hotspot, c_invalid},
        {"sensor[2]: 7000\nsensor[5]: 7000\n", &QvSmlTemperature::hottestSensor, 2},  // ties keep the first
        {"sensor[2]: 7000\nsensor[5]: 7100\n", &QvSmlTemperature::hottestSensor, 5},
        {"sensor[5]: 7100\nsensor[2]: 7000\n", &QvSmlTemperature::hottestSensor, 5},
        {"sensor[x]: 7100\n", &QvSmlTemperature::hottestSensor, 0},
        // A sensor named twice counts with its last line's value, at each of its lines.
        {"sensor[2]: 7100\nsensor[5]: 7050\nsensor[2]: 7000\n", &QvSmlTemperature::hottestSensor, 5},
        {"sensor[2]: 7000\nsensor[5]: 7050\nsensor[2]: 7100\n", &QvSmlTemperature::hottestSensor, 2},
        // An index that does not parse leaves the one read before it.
        {"sensor[4]: 7000\nsensor[x]: 7100\n", &QvSmlTemperature::hottestSensor, 4},
        // A sensor line is no field, whatever else its key holds.
        {"hotspot_sensor[1]: 9000\n", &QvSmlTemperature::hotspot, c_invalid},
        {"hotspot_sensor[1]: 9000\n", &QvSmlTemperature::hottestSensor, 1},
        {"sensor[3]: 9000\n", &QvSmlTemperature::hotspot, c_invalid},  // sensors fill no temperature
    };
    // One device for all cases; SetFile replaces die 0's text before each read.
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_SHOWTEMP, c.text);
        QvSmlTemperature t = CallerRecord();
        // ASSERT ends the test at a failing read, since the field check after it would read a
        // record the service did not fill.
        ASSERT_EQ(service.GetDieTemperature(*device, 0, &t), QV_SML_SUCCESS);
        EXPECT_EQ(t.*c.field, c.want);
    }
}

// Absent keys read "not reported", never what the caller's record held.
TEST_F(TemperatureTest, DieReadPresetsEveryField) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_SHOWTEMP, "hotspot: 5000\n");
    QvSmlTemperature t = CallerRecord();
    ASSERT_EQ(service.GetDieTemperature(*device, 0, &t), QV_SML_SUCCESS);
    EXPECT_EQ(t.hotspot, 5000);
    // Every field but hotspot comes back as c_invalid although the caller's record held 1234, so
    // the service presets the whole record before parsing.
    for (int QvSmlTemperature::*field : {&QvSmlTemperature::hotLimit, &QvSmlTemperature::soc, &QvSmlTemperature::core,
                                         &QvSmlTemperature::emcRemote, &QvSmlTemperature::memory,
                                         &QvSmlTemperature::mc0, &QvSmlTemperature::mc1,
                                         &QvSmlTemperature::localSensor1, &QvSmlTemperature::localSensor2,
                                         &QvSmlTemperature::remoteSensor1, &QvSmlTemperature::remoteSensor2})
        EXPECT_EQ(t.*field, c_invalid);
    // hottestSensor is an index and is preset to 0, not to c_invalid.
    EXPECT_EQ(t.hottestSensor, 0);
}

// A missing file gives NOT_SUPPORTED, and text that does not parse gives SYSFS_ERROR even after a
// good line ("hotspot: 5000\n\n"). In each case hotspot and soc keep the caller's value, so
// nothing is written until the whole text has parsed.
TEST_F(TemperatureTest, DieReadFailuresLeaveTheRecordUntouched) {
    struct Case {
        const char* text;  // nullptr: no "showtemp" file
        int want;
    };
    const Case cases[] = {
        {nullptr, QV_SML_NOT_SUPPORTED},
        {"hotspot 5000\n", QV_SML_SYSFS_ERROR},      // no colon
        {"hotspot: 5000\n\n", QV_SML_SYSFS_ERROR},   // a trailing empty line
        {": 5000\n", QV_SML_SYSFS_ERROR},            // empty key
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing)");
        // Clears every fake file so the nullptr case really has no "showtemp"; without it the
        // previous case's text would still be there.
        driver->files.clear();
        if (c.text) driver->SetFile(0, SELVO_SMI_SHOWTEMP, c.text);
        QvSmlTemperature t = CallerRecord();
        EXPECT_EQ(service.GetDieTemperature(*device, 0, &t), c.want);
        EXPECT_EQ(t.hotspot, c_callerValue);
        EXPECT_EQ(t.soc, c_callerValue);
    }
}

// Two dies are merged field by field: the larger valid value wins and 65535 counts as absent.
// Traced: hotspot 6000 against 65535 gives 6000. memory is die 0's max(4000, 4100) = 4100 against
// die 1's max(3900, 3800) = 3900, so 4100. hottestSensor takes the larger index, 3, though die 0's
// sensor 1 read hotter (5000 against 4000).
TEST_F(TemperatureTest, DeviceReadKeepsTheHighestReportedValuePerField) {
    // .dies = 2 makes MakeDevice create the "smi1" directory, so the device has a second die to
    // read.
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SHOWTEMP, "hotspot: 6000\nmc0: 4000\nmc1: 4100\nsensor[1]: 5000\n");
    driver->SetFile(1, SELVO_SMI_SHOWTEMP, "hotspot: 65535\nsoc: 5000\nmc0: 3900\nmc1: 3800\nsensor[3]: 4000\n");
    QvSmlTemperature t = CallerRecord();
    ASSERT_EQ(service.GetTemperature(*device, &t), QV_SML_SUCCESS);
    EXPECT_EQ(t.hotspot, 6000);  // die 1's invalid reading does not win
    EXPECT_EQ(t.soc, 5000);      // die 0 has none
    EXPECT_EQ(t.memory, 4100);
    EXPECT_EQ(t.mc0, 4000);
    EXPECT_EQ(t.hottestSensor, 3);  // the highest index
    EXPECT_EQ(t.core, c_invalid);   // no die reports it
}

// Die 0's absent reading does not block die 1: 65535 is skipped, not kept as the first value.
TEST_F(TemperatureTest, DeviceReadTakesTheOtherDieWhenDieZeroLacksTheReading) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SHOWTEMP, "hotspot: 65535\n");
    driver->SetFile(1, SELVO_SMI_SHOWTEMP, "hotspot: 5800\n");
    QvSmlTemperature t = CallerRecord();
    ASSERT_EQ(service.GetTemperature(*device, &t), QV_SML_SUCCESS);
    EXPECT_EQ(t.hotspot, 5800);
}

// Die 1 has no "showtemp", so the device read returns its code. Unlike the die read, the record
// already holds what die 0 merged.
TEST_F(TemperatureTest, DeviceReadStopsAtTheFirstFailingDie) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SHOWTEMP, "hotspot: 6000\n");
    QvSmlTemperature t = CallerRecord();
    EXPECT_EQ(service.GetTemperature(*device, &t), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(t.hotspot, 6000);  // the dies merged so far
}

// Each sensor kind has its own list of names, tried in list order against the whole text; the
// first name found wins wherever its line lies. So emclocal beats an earlier tmp435_u1_local line,
// and sgm452 beats tmp435_u2_local, while "sgm" alone is no match. HBM looks for "hbm0", not mc0
// or mc1. Only the first number of a line counts (5000 of "5000 6000").
TEST_F(TemperatureTest, SingleSensorSearchesItsNamesInListOrder) {
    struct Case {
        QvSmlTemperatureSensors sensor;
        const char* text;
        int wantCode;
        int want;
    };
    const Case cases[] = {
        {QV_SML_TEMPERATURE_SENSOR_HOTSPOT, "soc: 1\nhotspot: 5000 6000\n", QV_SML_SUCCESS, 5000},
        {QV_SML_TEMPERATURE_SENSOR_HOTLIMIT, "hotlimit: 9000\n", QV_SML_SUCCESS, 9000},
        {QV_SML_TEMPERATURE_SENSOR_SOC, "soc_hotspot: 4700\n", QV_SML_SUCCESS, 4700},  // any key holding the name
        {QV_SML_TEMPERATURE_SENSOR_CORE, "core: 4600\n", QV_SML_SUCCESS, 4600},
        {QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL1, "tmp435_u1_local: 2800\n", QV_SML_SUCCESS, 2800},
        {QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL1, "tmp435_u1_local: 2800\nemclocal: 2700\n", QV_SML_SUCCESS, 2700},
        {QV_SML_TEMPERATURE_SENSOR_EMC_REMOTE, "emcremote: 3000\n", QV_SML_SUCCESS, 3000},
        {QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL2, "sgm: 3000\n", QV_SML_NOT_SUPPORTED, -1},
        {QV_SML_TEMPERATURE_SENSOR_BOARD_LOCAL2, "tmp435_u2_local: 2900\nsgm452: 3000\n", QV_SML_SUCCESS, 3000},
        {QV_SML_TEMPERATURE_SENSOR_HBM, "mc0: 4000\nmc1: 4100\n", QV_SML_NOT_SUPPORTED, -1},
        {QV_SML_TEMPERATURE_SENSOR_HBM, "hbm0: 4500\n", QV_SML_SUCCESS, 4500},
        {QV_SML_TEMPERATURE_SENSOR_CORE, "core 4600\n", QV_SML_SYSFS_ERROR, -1},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_SHOWTEMP, c.text);
        // -1 is no expected reading, so a failed lookup shows the output was left untouched.
        int value = -1;
        EXPECT_EQ(service.GetDieTemperature(*device, 0, c.sensor, &value), c.wantCode);
        EXPECT_EQ(value, c.want);
    }
}

// An out-of-range kind is refused with INVALID_INPUT before any file is read, so the missing
// "showtemp" never turns into NOT_SUPPORTED, and value stays -1.
TEST_F(TemperatureTest, SingleSensorRefusesAnUnknownKindBeforeReading) {
    auto device = MakeDevice();  // no "showtemp" at all: a read would give 3
    int value = -1;
    EXPECT_EQ(service.GetDieTemperature(*device, 0, static_cast<QvSmlTemperatureSensors>(7), &value),
              QV_SML_INVALID_INPUT);
    EXPECT_EQ(service.GetTemperature(*device, static_cast<QvSmlTemperatureSensors>(4), &value), QV_SML_INVALID_INPUT);
    EXPECT_EQ(value, -1);
}

// The device hotspot is the largest valid die reading. 65535 on a die is passed over, so -500
// still wins against it, and when every die reports 65535 the result is c_invalid.
TEST_F(TemperatureTest, DeviceHotSpotIsTheHottestReportedDie) {
    struct Case {
        const char* die0;
        const char* die1;
        int want;
    };
    const Case cases[] = {
        {"hotspot: 6000\n", "hotspot: 65535\n", 6000},  // a die without a reading does not win
        {"hotspot: 65535\n", "hotspot: 5800\n", 5800},
        {"hotspot: 6000\n", "hotspot: 6500\n", 6500},
        {"hotspot: 65535\n", "hotspot: 65535\n", c_invalid},
        {"hotspot: -500\n", "hotspot: 65535\n", -500},
    };
    // One two-die device; both dies' texts are replaced for each case.
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.die0) + c.die1);
        driver->SetFile(0, SELVO_SMI_SHOWTEMP, c.die0);
        driver->SetFile(1, SELVO_SMI_SHOWTEMP, c.die1);
        int value = 0;
        ASSERT_EQ(service.GetTemperature(*device, QV_SML_TEMPERATURE_SENSOR_HOTSPOT, &value), QV_SML_SUCCESS);
        EXPECT_EQ(value, c.want);
    }
}

// For any kind but hotspot only die 0 is read, so die 1's missing file goes unnoticed. The hotspot
// reads every die, and die 1's missing file fails it whether or not die 0 has a hotspot line.
TEST_F(TemperatureTest, DeviceSensorOtherThanHotSpotReadsDieZeroOnly) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SHOWTEMP, "soc: 4000\n");  // die 1 has no file: it is not read
    int value = 0;
    ASSERT_EQ(service.GetTemperature(*device, QV_SML_TEMPERATURE_SENSOR_SOC, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 4000);
    EXPECT_EQ(service.GetTemperature(*device, QV_SML_TEMPERATURE_SENSOR_HOTSPOT, &value), QV_SML_NOT_SUPPORTED);
    driver->SetFile(0, SELVO_SMI_SHOWTEMP, "hotspot: 6000\n");
    EXPECT_EQ(service.GetTemperature(*device, QV_SML_TEMPERATURE_SENSOR_HOTSPOT, &value), QV_SML_NOT_SUPPORTED);
}

// The table is read from the die's "showtstemp" file by path through the host, not through the
// driver channel. Each line is one record: the numbers after the colon fill readings, and every
// unfilled slot is c_invalid (slot 15's 77 is overwritten). count stops at the first invalid
// reading, but later numbers are still stored: "4200 65535 4300" has count 1, yet readings[2] is
// 4300.
TEST_F(TemperatureTest, SensorTableReadsOneRecordPerLine) {
    auto device = MakeDevice();
    host.File(SmiFile(0, "showtstemp"), "s0: 4000 4100\ns1: 4200 65535 4300\n4400 x 4500\n");
    QvSmlTemperatureSensorForAll table{};
    table.sensors[0].readings[15] = 77;
    ASSERT_EQ(service.GetDieTemperatureSensor(*device, 0, &table), QV_SML_SUCCESS);
    EXPECT_EQ(table.count, 3);
    EXPECT_EQ(table.sensors[0].readings[0], 4000);
    EXPECT_EQ(table.sensors[0].readings[1], 4100);
    EXPECT_EQ(table.sensors[0].readings[2], c_invalid);
    EXPECT_EQ(table.sensors[0].readings[15], c_invalid);
    EXPECT_EQ(table.sensors[0].count, 2);
    EXPECT_EQ(table.sensors[1].count, 1);  // the first invalid reading ends the valid ones
    EXPECT_EQ(table.sensors[1].readings[2], 4300);
    EXPECT_EQ(table.sensors[2].readings[0], 4400);  // no colon: the whole line; "x" stops the line
    // "x" parses as 0 and ends the line, so 4500 is never read and count is 2 (4400 and 0).
    EXPECT_EQ(table.sensors[2].readings[1], 0);
    EXPECT_EQ(table.sensors[2].readings[2], c_invalid);
    EXPECT_EQ(table.sensors[2].count, 2);
}

// Of 40 lines only the first 35 are stored; record 34 holds the 35th line, 1000 + 34 = 1034.
TEST_F(TemperatureTest, SensorTableStoresAtMost35Lines) {
    auto device = MakeDevice();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "s: " + std::to_string(1000 + i) + "\n";
    host.File(SmiFile(1, "showtstemp"), text);
    // The device was made with one die, so the "smi1" directory is added by hand for die 1 to be
    // read.
    host.Dir(std::string(c_deviceDir) + "/smi1");
    QvSmlTemperatureSensorForAll table{};
    ASSERT_EQ(service.GetDieTemperatureSensor(*device, 1, &table), QV_SML_SUCCESS);
    EXPECT_EQ(table.count, 35);
    EXPECT_EQ(table.sensors[34].readings[0], 1034);
}

// Only QVR and QVW brands on a device that is no VF get a table. Other brands and any VF are
// refused with NOT_SUPPORTED even with the file present, and a missing file on an allowed brand
// gives SYSFS_ERROR.
TEST_F(TemperatureTest, SensorTableNeedsBrandTwoOrFourAndAReadableFile) {
    struct Case {
        QvTestGpu gpu;
        bool file;
        int want;
    };
    const Case cases[] = {
        {{.brand = QV_SML_BRAND_QVP}, true, QV_SML_NOT_SUPPORTED},
        {{.brand = QV_SML_BRAND_ISA20}, true, QV_SML_NOT_SUPPORTED},
        {{.brand = QV_SML_BRAND_QVR, .mode = QV_SML_VIRTUALIZATION_VF}, true, QV_SML_NOT_SUPPORTED},
        {{.brand = QV_SML_BRAND_QVR}, false, QV_SML_SYSFS_ERROR},
        {{.brand = QV_SML_BRAND_QVW}, true, QV_SML_SUCCESS},
    };
    // The fake host keeps its files across cases, so each case writes or removes the file itself.
    for (const auto& c : cases) {
        auto device = MakeDevice(c.gpu);
        if (c.file) host.File(SmiFile(0, "showtstemp"), "s: 1\n");
        else host.Remove(SmiFile(0, "showtstemp"));
        QvSmlTemperatureSensorForAll table{};
        EXPECT_EQ(service.GetTemperatureSensor(*device, &table), c.want);
    }
}

// A table whose read fails after the open (the driver refused it) is an
// error, not an empty table.
TEST_F(TemperatureTest, SensorTableReadErrorIs4AndLeavesTheRecord) {
    // Both dies are checked; table.count preset to 7 shows the record is untouched when the read
    // fails.
    auto device = MakeDevice({.dies = 2, .brand = QV_SML_BRAND_QVR});
    for (unsigned die : {0u, 1u}) {
        host.ReadError(SmiFile(die, "showtstemp"));
        QvSmlTemperatureSensorForAll table{};
        table.count = 7;
        EXPECT_EQ(service.GetDieTemperatureSensor(*device, die, &table), QV_SML_SYSFS_ERROR) << die;
        EXPECT_EQ(table.count, 7) << die;
    }
}

}  // namespace
