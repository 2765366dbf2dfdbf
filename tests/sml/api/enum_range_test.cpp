// Enumeration arguments from C. A C caller may pass any int where a function
// takes an enumeration, so every function that takes one is called here with
// values no enumerator names (0x7FFFFFFE and -1) on the one-die device, whose
// driver channel answers what the call reads before it gets to the value. Each
// gives the function's own answer to a value it does not know: 9, or the code
// its service gives any unknown value (3 for an IP the device's family lacks,
// 1 for a counter type), or, where the value is the driver's own (the
// scheduling class, the second interconnect counter set), what that value
// gives. A refusal changes nothing: no text to the driver channel, no ioctl,
// no file of the host written. In the sanitizer build a value the type cannot
// hold stops the binary at its first load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/sml/api/telemetry_api_test_support.h"
#include "tests/support/ioctl_recorder.h"

namespace {

using qvtest::c_apiOneDieDevice;
namespace stdhost = qvtest::stdhost;

// Runs each row of a table of public calls, each with one enumeration argument cast from an int,
// on both out-of-range values, and compares the result code with the row's want. Around every call
// the test counts the fake driver channel's log and the recorded ioctls, and snapshots every file
// under the fake host's root, so any text, ioctl or file write shows as a failure. A row with
// passedTo expects exactly that one file to hold the value. A second test parses the public
// headers and checks that the rows and the by-value enumeration parameters of the prototypes name
// the same set.
constexpr unsigned c_id = c_apiOneDieDevice;
// Customize writes a small file at this host path for the upgrade and dump rows.
constexpr const char* c_image = "/root/image.bin";
// The caller's path of the image laid out at c_image.
std::string g_image;

// Values no enumerator of any public enumeration names.
constexpr int c_outOfRange[] = {0x7FFFFFFE, -1};

// One table row: the call under test, the code it must return for each out-of-range value and, for
// a value handed on to the driver, the file that must receive it.
struct QvEnumRow {
    // The function and its enumeration argument, as the header names them.
    const char* name;
    // Calls the function on the one-die device (die 0) with `value` as that argument.
    std::function<int(int value)> call;
    // Most rows expect 9; a row answered with another code names that code.
    int want = QV_SML_INVALID_INPUT;
    // A value that is the driver's own is written as it is: the device's file it goes to.
    const char* passedTo = nullptr;
};

// Converts with no check, so the function receives the int's value unchanged in the enumeration
// type, as it would from a C caller.
template <typename E>
E As(int value) {
    return static_cast<E>(value);
}

// Rows of the settings that name a second value take one the device knows.
std::vector<QvEnumRow> Rows() {
    // Captured by value by the spread-spectrum setting rows, so each lambda holds its own copy
    // after Rows returns.
    const QvSmlSpreadSpectrum spread{{1, 2, 3}};
    // Rows are brace-initialized in field order: name and call always, then want and passedTo only
    // where they differ from the defaults.
    return {
        // Clocks: the IP is looked up in the service's tables before anything is written.
        {"qvSmlGetClocks(ip)",
         [](int v) {
             // The room of 8 matches count, so the room is not what the row tests; only the IP is
             // out of range.
             unsigned values[8] = {}, count = 8;
             return int(qvSmlGetClocks(c_id, As<QvSmlClockIp>(v), values, &count));
         }},
        {"qvSmlGetDieClocks(ip)",
         [](int v) {
             unsigned values[8] = {}, count = 8;
             return int(qvSmlGetDieClocks(c_id, 0, As<QvSmlClockIp>(v), values, &count));
         }},
        {"qvSmlSetClockSsMode(ip)",
         [spread](int v) { return int(qvSmlSetClockSsMode(c_id, As<QvSmlClockSsIp>(v), spread)); }},
        {"qvSmlDisableClockSsMode(ip)",
         [](int v) { return int(qvSmlDisableClockSsMode(c_id, As<QvSmlClockSsIp>(v))); }},
        {"qvSmlSetDieClockSsMode(ip)",
         [spread](int v) { return int(qvSmlSetDieClockSsMode(c_id, 0, As<QvSmlClockSsIp>(v), spread)); }},
        {"qvSmlDisableDieClockSsMode(ip)",
         [](int v) { return int(qvSmlDisableDieClockSsMode(c_id, 0, As<QvSmlClockSsIp>(v))); }},
        {"qvSmlSetClockIp(ip)",
         [](int v) {
             unsigned reached = 0;
             return int(qvSmlSetClockIp(c_id, As<QvSmlClockIp>(v), 1000, &reached));
         }},
        {"qvSmlSetDieClockIp(ip)",
         [](int v) {
             unsigned reached = 0;
             return int(qvSmlSetDieClockIp(c_id, 0, As<QvSmlClockIp>(v), 1000, &reached));
         }},
        {"qvSmlSetClockDid(ip)",
         [](int v) {
             unsigned reached = 0, vco = 0;
             return int(qvSmlSetClockDid(c_id, As<QvSmlClockIp>(v), 0, 1000, &reached, &vco));
         }},
        {"qvSmlSetDieClockDid(ip)",
         [](int v) {
             unsigned reached = 0, vco = 0;
             return int(qvSmlSetDieClockDid(c_id, 0, As<QvSmlClockIp>(v), 0, 1000, &reached, &vco));
         }},
        {"qvSmlStartClockDebugLocal(ip)",
         [](int v) {
             unsigned value = 0;
             return int(qvSmlStartClockDebugLocal(c_id, As<QvSmlClockIp>(v), 0, &value));
         }},
        {"qvSmlStartDieClockDebugLocal(ip)",
         [](int v) {
             unsigned value = 0;
             return int(qvSmlStartDieClockDebugLocal(c_id, 0, As<QvSmlClockIp>(v), 0, &value));
         }},
        // Work modes are the R410 series' alone: this device refuses before the IP.
        {"qvSmlSetClockWorkMode(ip)",
         [](int v) { return int(qvSmlSetClockWorkMode(c_id, As<QvSmlClockIp>(v), 1, 1)); }, QV_SML_NOT_SUPPORTED},

        // A text, not a code: 0 here stands for "Unknown error".
        {"qvSmlGetErrorString(result)",
         [](int v) {
             // strcmp needs a text, so the call must return a non-null string for both values.
             const char* text = qvSmlGetErrorString(As<QvSmlReturn>(v));
             return std::strcmp(text, "Unknown error") == 0 ? 0 : 1;
         },
         QV_SML_SUCCESS},

        // Counter types outside 0 to 5 are 1, reading or clearing.
        {"qvSmlGetCounter(type)",
         [](int v) {
             unsigned long value = 0;
             return int(qvSmlGetCounter(c_id, As<QvSmlCounterType>(v), &value));
         },
         QV_SML_UNEXPECTED_FAILURE},
        {"qvSmlClearCounter(type)", [](int v) { return int(qvSmlClearCounter(c_id, As<QvSmlCounterType>(v))); },
         QV_SML_UNEXPECTED_FAILURE},
        {"qvSmlGetDieCounter(type)",
         [](int v) {
             unsigned long value = 0;
             return int(qvSmlGetDieCounter(c_id, 0, As<QvSmlCounterType>(v), &value));
         },
         QV_SML_UNEXPECTED_FAILURE},
        {"qvSmlClearDieCounter(type)",
         [](int v) { return int(qvSmlClearDieCounter(c_id, 0, As<QvSmlCounterType>(v))); },
         QV_SML_UNEXPECTED_FAILURE},

        // DPM.
        {"qvSmlGetDpmIpClockInfo(ip)",
         [](int v) {
             unsigned values[16] = {}, count = 16;
             return int(qvSmlGetDpmIpClockInfo(c_id, As<QvSmlDpmIp>(v), values, &count));
         }},
        {"qvSmlGetDpmIpVddInfo(ip)",
         [](int v) {
             unsigned values[16] = {}, count = 16;
             return int(qvSmlGetDpmIpVddInfo(c_id, As<QvSmlDpmIp>(v), values, &count));
         }},
        {"qvSmlGetCurrentDpmIpPerfLevel(ip)",
         [](int v) {
             unsigned level = 0;
             return int(qvSmlGetCurrentDpmIpPerfLevel(c_id, As<QvSmlDpmIp>(v), &level));
         }},
        {"qvSmlGetDpmIpMaxPerfLevel(ip)",
         [](int v) {
             unsigned level = 0;
             return int(qvSmlGetDpmIpMaxPerfLevel(c_id, As<QvSmlDpmIp>(v), &level));
         }},
        {"qvSmlSetDpmIpMaxPerfLevel(ip)",
         [](int v) { return int(qvSmlSetDpmIpMaxPerfLevel(c_id, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlGetCurrentDieDpmIpPerfLevel(ip)",
         [](int v) {
             unsigned level = 0;
             return int(qvSmlGetCurrentDieDpmIpPerfLevel(c_id, 0, As<QvSmlDpmIp>(v), &level));
         }},
        {"qvSmlGetDieDpmIpMaxPerfLevel(ip)",
         [](int v) {
             unsigned level = 0;
             return int(qvSmlGetDieDpmIpMaxPerfLevel(c_id, 0, As<QvSmlDpmIp>(v), &level));
         }},
        {"qvSmlSetDpmInterval(ip)", [](int v) { return int(qvSmlSetDpmInterval(c_id, As<QvSmlDpmIp>(v), 10)); }},
        {"qvSmlSetDpmIpPerfLevel(ip)", [](int v) { return int(qvSmlSetDpmIpPerfLevel(c_id, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlClearDpmCounter(ip)", [](int v) { return int(qvSmlClearDpmCounter(c_id, As<QvSmlDpmIp>(v))); }},
        {"qvSmlSetDpmMax(ip)", [](int v) { return int(qvSmlSetDpmMax(c_id, As<QvSmlDpmIp>(v), 0, 1)); }},
        {"qvSmlSetDpmBackup(ip)",
         [](int v) { return int(qvSmlSetDpmBackup(c_id, As<QvSmlDpmIp>(v), 0, 1, 2, 3)); }},
        {"qvSmlSetDpmHide(ip)", [](int v) { return int(qvSmlSetDpmHide(c_id, As<QvSmlDpmIp>(v), 0, 1, 2, 3)); }},
        {"qvSmlSetDieDpmIpPerfLevel(ip)",
         [](int v) { return int(qvSmlSetDieDpmIpPerfLevel(c_id, 0, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlClearDieDpmCounter(ip)",
         [](int v) { return int(qvSmlClearDieDpmCounter(c_id, 0, As<QvSmlDpmIp>(v))); }},
        {"qvSmlSetDieDpmInterval(ip)",
         [](int v) { return int(qvSmlSetDieDpmInterval(c_id, 0, As<QvSmlDpmIp>(v), 10)); }},
        {"qvSmlGetDieDpmIpClockInfo(ip)",
         [](int v) {
             unsigned values[16] = {}, count = 16;
             return int(qvSmlGetDieDpmIpClockInfo(c_id, 0, As<QvSmlDpmIp>(v), values, &count));
         }},
        {"qvSmlGetDieDpmIpVddInfo(ip)",
         [](int v) {
             unsigned values[16] = {}, count = 16;
             return int(qvSmlGetDieDpmIpVddInfo(c_id, 0, As<QvSmlDpmIp>(v), values, &count));
         }},
        {"qvSmlSetDieDpmIpMaxPerfLevel(ip)",
         [](int v) { return int(qvSmlSetDieDpmIpMaxPerfLevel(c_id, 0, As<QvSmlDpmIp>(v), 1)); }},

        // Ethernet training.
        {"qvSmlSetEthTrainConfig(workMode)",
         [](int v) {
             // Only the work mode is out of range here, with the loopback mode and port type at
             // their first enumerators. The next two rows move the bad value to the other two
             // positions.
             return int(qvSmlSetEthTrainConfig(c_id, As<QvSmlEthTrainWorkMode>(v), QV_SML_ETH_TRAIN_LOOPBACK_MODE_0,
                                               QV_SML_ETH_TRAIN_PORT_TYPE_0));
         }},
        {"qvSmlSetEthTrainConfig(loopbackMode)",
         [](int v) {
             return int(qvSmlSetEthTrainConfig(c_id, QV_SML_ETH_TRAIN_WORK_MODE_0, As<QvSmlEthTrainLoopbackMode>(v),
                                               QV_SML_ETH_TRAIN_PORT_TYPE_0));
         }},
        {"qvSmlSetEthTrainConfig(portType)",
         [](int v) {
             return int(qvSmlSetEthTrainConfig(c_id, QV_SML_ETH_TRAIN_WORK_MODE_0, QV_SML_ETH_TRAIN_LOOPBACK_MODE_0,
                                               As<QvSmlEthTrainPortType>(v)));
         }},
        {"qvSmlStartEthTrain(mode)", [](int v) { return int(qvSmlStartEthTrain(c_id, As<QvSmlEthMode>(v), 0)); }},

        {"qvSmlGetPciEventInfo(type)",
         [](int v) {
             QvSmlPciEventInfo events[2] = {};
             unsigned count = 2;
             return int(qvSmlGetPciEventInfo(c_id, As<QvSmlPciEventType>(v), events, &count));
         }},

        // Firmware logs: an IP outside the family's table is 3 for a setting.
        {"qvSmlSetFwLoglevel(ip)",
         [](int v) { return int(qvSmlSetFwLoglevel(c_id, As<QvSmlFwIpName>(v), QV_SML_LOGLEVEL_INFO)); },
         QV_SML_NOT_SUPPORTED},
        {"qvSmlSetFwLoglevel(level)",
         [](int v) { return int(qvSmlSetFwLoglevel(c_id, QV_SML_FW_IP_SMP0, As<QvSmlLoglevel>(v))); }},
        {"qvSmlSetDieFwLoglevel(ip)",
         [](int v) { return int(qvSmlSetDieFwLoglevel(c_id, 0, As<QvSmlFwIpName>(v), QV_SML_LOGLEVEL_INFO)); },
         QV_SML_NOT_SUPPORTED},
        {"qvSmlSetDieFwLoglevel(level)",
         [](int v) { return int(qvSmlSetDieFwLoglevel(c_id, 0, QV_SML_FW_IP_SMP0, As<QvSmlLoglevel>(v))); }},
        {"qvSmlGetFwIpLoglevel(ip)",
         [](int v) {
             QvSmlLoglevel level = QV_SML_LOGLEVEL_NONE;
             return int(qvSmlGetFwIpLoglevel(c_id, As<QvSmlFwIpName>(v), &level));
         }},
        {"qvSmlGetDieFwIpLoglevel(ip)",
         [](int v) {
             QvSmlLoglevel level = QV_SML_LOGLEVEL_NONE;
             return int(qvSmlGetDieFwIpLoglevel(c_id, 0, As<QvSmlFwIpName>(v), &level));
         }},
        {"qvSmlSetLogModuleState(module)",
         [](int v) { return int(qvSmlSetLogModuleState(c_id, As<QvSmlLogModuleIp>(v), 1)); }, QV_SML_NOT_SUPPORTED},
        {"qvSmlSetDieLogModuleState(module)",
         [](int v) { return int(qvSmlSetDieLogModuleState(c_id, 0, As<QvSmlLogModuleIp>(v), 1)); },
         QV_SML_NOT_SUPPORTED},

        // The link speed is brand 1's alone: this device refuses before the generation.
        {"qvSmlSetPciSpeed(gen)", [](int v) { return int(qvSmlSetPciSpeed(c_id, As<QvSmlPciGen>(v))); },
         QV_SML_NOT_SUPPORTED},

        // Power: a rail no line of the readings names is 3.
        {"qvSmlGetPmbusInfo(rail)",
         [](int v) {
             QvSmlPmbusInfo info{};
             return int(qvSmlGetPmbusInfo(c_id, As<QvSmlPmbusUnit>(v), &info));
         },
         QV_SML_NOT_SUPPORTED},
        {"qvSmlGetDiePmbusInfo(rail)",
         [](int v) {
             QvSmlPmbusInfo info{};
             return int(qvSmlGetDiePmbusInfo(c_id, 0, As<QvSmlPmbusUnit>(v), &info));
         },
         QV_SML_NOT_SUPPORTED},
        {"qvSmlGetPowerStateInfo(ip)",
         [](int v) {
             int states[16] = {};
             unsigned count = 16;
             return int(qvSmlGetPowerStateInfo(c_id, As<QvSmlDpmIp>(v), states, &count));
         }},
        {"qvSmlGetDiePowerStateInfo(ip)",
         [](int v) {
             int states[16] = {};
             unsigned count = 16;
             return int(qvSmlGetDiePowerStateInfo(c_id, 0, As<QvSmlDpmIp>(v), states, &count));
         }},

        // Internal power. An MGCG IP outside the family's table is 3.
        {"qvSmlSetPmbusUnitVoltage(rail)",
         [](int v) { return int(qvSmlSetPmbusUnitVoltage(c_id, As<QvSmlPmbusUnit>(v), 800)); }},
        {"qvSmlSetDpmFeature(type)",
         [](int v) {
             return int(
                 qvSmlSetDpmFeature(c_id, As<QvSmlDpmFeatureType>(v), QV_SML_DPM_IP_XCORE, QV_SML_DPM_FEATURE_ON));
         }},
        {"qvSmlSetDpmFeature(ip)",
         [](int v) {
             return int(qvSmlSetDpmFeature(c_id, QV_SML_DPM_FEATURE_GROUP0, As<QvSmlDpmIp>(v), QV_SML_DPM_FEATURE_ON));
         }},
        {"qvSmlSetDpmFeature(state)",
         [](int v) {
             return int(qvSmlSetDpmFeature(c_id, QV_SML_DPM_FEATURE_GROUP0, QV_SML_DPM_IP_XCORE,
                                           As<QvSmlDpmFeatureState>(v)));
         }},
        {"qvSmlSetPciPowerState(state)",
         [](int v) { return int(qvSmlSetPciPowerState(c_id, As<QvSmlPciPowerSwitchState>(v))); }},
        {"qvSmlSetMgcgPowerState(ip)",
         [](int v) { return int(qvSmlSetMgcgPowerState(c_id, As<QvSmlMgcgIp>(v), 1)); }, QV_SML_NOT_SUPPORTED},
        {"qvSmlSetCgcgPowerState(ip)",
         [](int v) { return int(qvSmlSetCgcgPowerState(c_id, As<QvSmlCgcgIp>(v), 1, 1)); }},
        {"qvSmlSetDpmByUsageToggle(ip)",
         [](int v) { return int(qvSmlSetDpmByUsageToggle(c_id, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlSetVoltageMarginStatus(ip)",
         [](int v) { return int(qvSmlSetVoltageMarginStatus(c_id, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlSetVoltageMarginValue(ip)",
         [](int v) { return int(qvSmlSetVoltageMarginValue(c_id, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlSetBoardPowerRange(type)",
         [](int v) { return int(qvSmlSetBoardPowerRange(c_id, As<QvSmlBoardPowerLimitType>(v), 300)); }},
        {"qvSmlSetDieDpmByUsageToggle(ip)",
         [](int v) { return int(qvSmlSetDieDpmByUsageToggle(c_id, 0, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlSetDieDpmFeature(type)",
         [](int v) {
             return int(qvSmlSetDieDpmFeature(c_id, 0, As<QvSmlDpmFeatureType>(v), QV_SML_DPM_IP_XCORE,
                                              QV_SML_DPM_FEATURE_ON));
         }},
        {"qvSmlSetDieDpmFeature(ip)",
         [](int v) {
             return int(qvSmlSetDieDpmFeature(c_id, 0, QV_SML_DPM_FEATURE_GROUP0, As<QvSmlDpmIp>(v),
                                              QV_SML_DPM_FEATURE_ON));
         }},
        {"qvSmlSetDieDpmFeature(state)",
         [](int v) {
             return int(qvSmlSetDieDpmFeature(c_id, 0, QV_SML_DPM_FEATURE_GROUP0, QV_SML_DPM_IP_XCORE,
                                              As<QvSmlDpmFeatureState>(v)));
         }},
        {"qvSmlSetDieCgcgPowerState(ip)",
         [](int v) { return int(qvSmlSetDieCgcgPowerState(c_id, 0, As<QvSmlCgcgIp>(v), 1, 1)); }},
        {"qvSmlSetDieMgcgPowerState(ip)",
         [](int v) { return int(qvSmlSetDieMgcgPowerState(c_id, 0, As<QvSmlMgcgIp>(v), 1)); }, QV_SML_NOT_SUPPORTED},
        {"qvSmlSetDieVoltageMarginStatus(ip)",
         [](int v) { return int(qvSmlSetDieVoltageMarginStatus(c_id, 0, As<QvSmlDpmIp>(v), 1)); }},
        {"qvSmlSetDieVoltageMarginValue(ip)",
         [](int v) { return int(qvSmlSetDieVoltageMarginValue(c_id, 0, As<QvSmlDpmIp>(v), 1)); }},
        // A record the caller fills for the library: its IP is read like an argument.
        {"qvSmlGetRavs(option->ip)",
         [](int v) {
             // The out-of-range IP sits in the option record's first field. The "->" in the row's
             // name keeps this row out of the header coverage test, which looks only at
             // parameters.
             QvSmlRavsOpt option{As<QvSmlRavsIp>(v), 0};
             QvSmlRavs ravs{};
             return int(qvSmlGetRavs(c_id, &option, &ravs));
         }},
        {"qvSmlGetDieRavs(option->ip)",
         [](int v) {
             QvSmlRavsOpt option{As<QvSmlRavsIp>(v), 0};
             QvSmlRavs ravs{};
             return int(qvSmlGetDieRavs(c_id, 0, &option, &ravs));
         }},

        // Interconnect: 0 selects the first counter set, any other value the
        // second, which is the one this device answers (the first is absent: 3).
        {"qvSmlGetSelvoLinkBandwidth(type)",
         [](int v) {
             // Both out-of-range values select the second counter set, whose texts SetUp supplies,
             // so the call reads them and returns success without a write.
             QvSmlSelvoLinkBandwidth ports[8] = {};
             unsigned count = 8;
             return int(qvSmlGetSelvoLinkBandwidth(c_id, As<QvSmlSelvoLinkType>(v), &count, ports));
         },
         QV_SML_SUCCESS},
        {"qvSmlGetSelvoLinkTrafficStat(type)",
         [](int v) {
             QvSmlSelvoLinkTrafficStat ports[8] = {};
             unsigned count = 8;
             return int(qvSmlGetSelvoLinkTrafficStat(c_id, As<QvSmlSelvoLinkType>(v), &count, ports));
         },
         QV_SML_SUCCESS},
        {"qvSmlGetDieSelvoLinkBandwidth(type)",
         [](int v) {
             QvSmlSelvoLinkBandwidth ports[8] = {};
             unsigned count = 8;
             return int(qvSmlGetDieSelvoLinkBandwidth(c_id, 0, As<QvSmlSelvoLinkType>(v), &count, ports));
         },
         QV_SML_SUCCESS},
        {"qvSmlGetDieSelvoLinkTrafficStat(type)",
         [](int v) {
             QvSmlSelvoLinkTrafficStat ports[8] = {};
             unsigned count = 8;
             return int(qvSmlGetDieSelvoLinkTrafficStat(c_id, 0, As<QvSmlSelvoLinkType>(v), &count, ports));
         },
         QV_SML_SUCCESS},

        // The scheduling classes are the driver's numbers, passed through.
        {"qvSmlSetDeviceSchedClass(schedClass)",
         [](int v) { return int(qvSmlSetDeviceSchedClass(c_id, As<QvSmlSchedClass>(v))); }, QV_SML_SUCCESS,
         "sgpu/sched_class"},

        {"qvSmlGetTemperatureInfo(sensor)",
         [](int v) {
             int temperature = 0;
             return int(qvSmlGetTemperatureInfo(c_id, As<QvSmlTemperatureSensors>(v), &temperature));
         }},
        {"qvSmlGetDieTemperatureInfo(sensor)",
         [](int v) {
             int temperature = 0;
             return int(qvSmlGetDieTemperatureInfo(c_id, 0, As<QvSmlTemperatureSensors>(v), &temperature));
         }},

        // Updates: only the two components go to the driver; a dump takes the
        // die-1 codes too and is 3 for any other.
        {"qvSmlUpgradeFirmware(peripheral)",
         [](int v) { return int(qvSmlUpgradeFirmware(c_id, As<QvSmlPeripheral>(v))); }},
        {"qvSmlUpgradeDieFirmware(peripheral)",
         [](int v) { return int(qvSmlUpgradeDieFirmware(c_id, 0, As<QvSmlPeripheral>(v))); }},
        {"qvSmlPeripheralUpgrade(peripheral)",
         [](int v) {
             unsigned status = 0;
             // The mode argument 1 and the image path are the same for both values, so only the
             // peripheral changes between the two calls.
             return int(qvSmlPeripheralUpgrade(c_id, 1, g_image.c_str(), As<QvSmlPeripheral>(v), &status));
         }},
        {"qvSmlDiePeripheralUpgrade(peripheral)",
         [](int v) {
             unsigned status = 0;
             return int(qvSmlDiePeripheralUpgrade(c_id, 0, 1, g_image.c_str(), As<QvSmlPeripheral>(v), &status));
         }},
        {"qvSmlDumpPeripheral(peripheral)",
         [](int v) {
             unsigned status = 0;
             return int(qvSmlDumpPeripheral(c_id, 1, g_image.c_str(), As<QvSmlPeripheral>(v), &status));
         },
         QV_SML_NOT_SUPPORTED},
        {"qvSmlDumpDiePeripheral(peripheral)",
         [](int v) {
             unsigned status = 0;
             return int(qvSmlDumpDiePeripheral(c_id, 0, 1, g_image.c_str(), As<QvSmlPeripheral>(v), &status));
         },
         QV_SML_NOT_SUPPORTED},

        // Utilisation.
        {"qvSmlGetDeviceIpUsage(ip)",
         [](int v) {
             int usage = 0;
             return int(qvSmlGetDeviceIpUsage(c_id, As<QvSmlUsageIp>(v), &usage));
         }},
        {"qvSmlGetDieIpUsage(ip)",
         [](int v) {
             int usage = 0;
             return int(qvSmlGetDieIpUsage(c_id, 0, As<QvSmlUsageIp>(v), &usage));
         }},
        {"qvSmlSetUsageToggle(type)",
         [](int v) { return int(qvSmlSetUsageToggle(c_id, As<QvSmlUsageToggleType>(v), true)); }},
        {"qvSmlSetDieUsageToggle(type)",
         [](int v) { return int(qvSmlSetDieUsageToggle(c_id, 0, As<QvSmlUsageToggleType>(v), true)); }},

        // Versions: "unknown" is copied for a unit the library does not know.
        {"qvSmlGetDeviceVersion(unit)",
         [](int v) {
             // A 32-byte buffer whose size goes in as the length, room enough for "unknown" and
             // its terminator.
             char version[32] = {};
             unsigned length = sizeof version;
             const int rc = qvSmlGetDeviceVersion(c_id, As<QvSmlVersionUnit>(v), version, &length);
             // Besides returning the code, the call must leave "unknown" in the buffer for both
             // values.
             EXPECT_STREQ(version, "unknown");
             return rc;
         }},
        {"qvSmlGetDeviceDieVersion(unit)",
         [](int v) {
             char version[32] = {};
             unsigned length = sizeof version;
             const int rc = qvSmlGetDeviceDieVersion(c_id, 0, As<QvSmlVersionUnit>(v), version, &length);
             EXPECT_STREQ(version, "unknown");
             return rc;
         }},
    };
}

// A file's whole text ("" when it does not open).
std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps the text byte for byte, so the snapshot comparison sees every change, line
    // endings included.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file below `root` with its text, links with their targets:
// what a call wrote shows as a difference.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    // Every filesystem call here takes error, so none of them throws on an entry it cannot read.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Directories are walked but not stored, so only files and links are compared.
        const std::string path = it->path().string();
        // The link test comes first because is_regular_file follows links: a link to a file would
        // otherwise be stored as the file's text, and a changed target would not show.
        if (it->is_symlink(error)) {
            files[path] = "-> " + std::filesystem::read_symlink(it->path(), error).string();
        } else if (it->is_regular_file(error)) {
            files[path] = ReadText(it->path());
        }
    }
    return files;
}

// The paths whose entry a call added, removed or changed, with what they hold after it.
std::string Changes(const std::map<std::string, std::string>& before, std::map<std::string, std::string> after) {
    // after is taken by value so that each matched path can be erased, leaving only added paths at
    // the end. For before {a: "1"} and after {a: "2", b: ""}, the result lists a with "2", then b
    // added with "".
    std::string changes;
    for (const auto& [path, text] : before) {
        const auto it = after.find(path);
        if (it == after.end()) {
            changes += path + " removed\n";
            continue;
        }
        // An unchanged path adds nothing; a changed one is listed with its new text.
        if (it->second != text) changes += path + ": \"" + it->second + "\"\n";
        after.erase(it);
    }
    for (const auto& [path, text] : after) changes += path + " added: \"" + text + "\"\n";
    return changes;
}

// Lets gtest print a row by its name in failure messages instead of its bytes; gtest finds it by
// argument-dependent lookup in this namespace.
void PrintTo(const QvEnumRow& row, std::ostream* out) { *out << row.name; }

// Parameterized over the rows, with the fake host and driver from the one-die fixture. ioctls
// keeps a requests list that the test counts around each call.
class EnumRangeApiTest : public qvtest::QvOneDieDriverApiTest, public ::testing::WithParamInterface<QvEnumRow> {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        // The files the settings write a number into ("pcipowerstate" is
        // there already), so that a number let through shows in them.
        g.DieFile(stdhost::c_oneDie, 0, "updatefw", "");
        g.DieFile(stdhost::c_oneDie, 0, "update_flash_lock", "0\n");
        const std::string dir = g.DeviceDir(stdhost::c_oneDie);
        // The model file names sgpu, and sched_class starts at 1: this is the file the
        // scheduling-class row expects to receive the value.
        g.Host().File(dir + "/model", "sgpu\n").File(dir + "/sgpu/sched_class", "1\n");
        g.Host().File(c_image, "image");
        // Real maps the host path to the file on disk. g_image is a global, so every row of the
        // binary reads the same path.
        g_image = g.Host().Real(c_image);
    }
    void SetUp() override {
        QvOneDieDriverApiTest::SetUp();
        // Installs a fake driver built from TelemetryDriver for the device and keeps it in driver,
        // before any of its files are set.
        driver = InstallFakeDriver(c_id, qvtest::TelemetryDriver());
        // The bandwidth and traffic texts back the four interconnect rows, which expect success;
        // the log level text backs the log-level rows.
        driver->SetFile(0, qvsml::SELVO_SMI_SHOWSELVOLKTBANDWIDTH, "rx: 3\ntx: 4\n");
        driver->SetFile(0, qvsml::SELVO_SMI_SELVOLKT_TRAFFIC_STAT, "rx: 1f\ntx: 20\n");
        driver->SetFile(0, qvsml::SELVO_SMI_LOGLEVEL, "SMP0: INFO\n");
    }

    // Its requests size is read before and after each call; any growth means the call sent an
    // ioctl.
    qvtest::QvIoctlRecorder ioctls;
};

TEST_P(EnumRangeApiTest, OutOfRangeValueGetsTheFunctionsOwnAnswer) {
    const QvEnumRow& row = GetParam();
    // The real device directory plus a slash, so that device + passedTo is a full path in the same
    // form as the snapshot's keys.
    const std::string device = gpus.Host().Real(gpus.DeviceDir(stdhost::c_oneDie)) + "/";
    for (const int value : c_outOfRange) {
        SCOPED_TRACE(value);
        // The log and ioctl sizes are taken again for each value, so only entries this call adds
        // fail the checks.
        const std::size_t texts = driver->log.size();
        const std::size_t requests = ioctls.requests.size();
        // before is not const because the passedTo entry is erased from both maps below.
        std::map<std::string, std::string> before = Snapshot(gpus.Host().Root());
        // The call's code must equal want; the checks after it confirm that nothing reached the
        // driver or the files.
        EXPECT_EQ(row.call(value), row.want);
        EXPECT_EQ(driver->log.size(), texts) << "a text went to the driver channel";
        EXPECT_EQ(ioctls.requests.size(), requests) << "an ioctl went to the driver";
        std::map<std::string, std::string> after = Snapshot(gpus.Host().Root());
        if (row.passedTo) {
            // operator[] creates an empty entry if the file is gone, so a missing file fails this
            // comparison as "" instead of throwing.
            EXPECT_EQ(after[device + row.passedTo], std::to_string(static_cast<std::uint32_t>(value)) + "\n");
            // With the expected write removed from both maps, any remaining difference is a write
            // the row does not allow.
            after.erase(device + row.passedTo);
            before.erase(device + row.passedTo);
        }
        EXPECT_EQ(Changes(before, after), "") << "files of the host changed";
    }
}

// ValuesIn copies the rows that Rows() returns, and the lambda derives each test name from the
// row's name.
INSTANTIATE_TEST_SUITE_P(EveryEnumerationArgument, EnumRangeApiTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<QvEnumRow>& info) {
                             // Keeps letters and digits, turns each run of other characters into
                             // one underscore and drops a trailing one, since gtest names take
                             // only letters, digits and underscores. For example,
                             // "qvSmlGetRavs(option->ip)" becomes "qvSmlGetRavs_option_ip".
                             std::string name;
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 127.
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                                 else if (!name.empty() && name.back() != '_') name += '_';
                             while (!name.empty() && name.back() == '_') name.pop_back();
                             return name;
                         });

// The rows name every parameter of an enumeration type that a prototype of the
// public headers takes by value, and nothing else but the records listed by
// hand (the caller's QvSmlRavsOpt is the only record the library reads that
// holds an enumeration; the others it fills).
TEST(EnumRangeRowsTest, CoverEveryEnumerationParameterOfThePublicHeaders) {
    // Block comments are replaced by a space, so a prototype or typedef inside one does not count
    // and the words on either side stay apart.
    const std::regex comment(R"(/\*[\s\S]*?\*/)");
    // Collects the tag after typedef enum; a parameter counts only if its type is spelled with one
    // of these tags.
    const std::regex enumeration(R"(typedef enum (\w+))");
    // Matches a qvSml name, then a parameter list with no closing parenthesis inside it, then a
    // semicolon.
    const std::regex prototype(R"(\b(qvSml\w+)\s*\(([^)]*)\)\s*;)");
    // One parameter is an optional const, a single type word and a name. A pointer or array
    // parameter has more than that and does not match, so only enumerations taken by value count.
    const std::regex parameter(R"(^\s*(?:const\s+)?(\w+)\s+(\w+)\s*$)");
    std::vector<std::string> texts;
    std::set<std::string> enumerations;
    // Every entry of QV_API_HEADER_DIR is read, with its block comments removed, before any
    // prototype is examined.
    for (const auto& entry : std::filesystem::directory_iterator(QV_API_HEADER_DIR)) {
        const std::string text = std::regex_replace(ReadText(entry.path()), comment, " ");
        for (std::sregex_iterator it(text.begin(), text.end(), enumeration), end; it != end; ++it)
            enumerations.insert((*it)[1]);
        texts.push_back(text);
    }
    // More than 30 enumerations must turn up. A wrong directory or a pattern that matches nothing
    // fails here, instead of letting both set comparisons pass on empty sets.
    ASSERT_GT(enumerations.size(), 30u);

    std::set<std::string> declared;
    for (const std::string& text : texts) {
        for (std::sregex_iterator it(text.begin(), text.end(), prototype), end; it != end; ++it) {
            const std::string function = (*it)[1];
            const std::string list = (*it)[2];
            std::size_t start = 0;
            // Splits the list at each comma, with min clamping find's npos to the end; start <=
            // size lets the piece after the last comma be read. For a list like "unsigned id,
            // QvSmlPciGen gen", the pieces are "unsigned id" and " QvSmlPciGen gen", and only the
            // second yields "qvSmlSetPciSpeed(gen)". A list of just "void" is one word and matches
            // nothing.
            while (start <= list.size()) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                std::smatch match;
                const std::string one = list.substr(start, comma - start);
                if (std::regex_match(one, match, parameter) && enumerations.count(match[1]))
                    declared.insert(function + "(" + match[2].str() + ")");
                // After the last piece, start passes the size by one and the loop ends.
                start = comma + 1;
            }
        }
    }
    std::set<std::string> listed;
    for (const QvEnumRow& row : Rows())
        if (!std::strstr(row.name, "->")) listed.insert(row.name);
    // Returns the names in all that some lacks, each followed by a space, or an empty string when
    // some covers all.
    const auto without = [](const std::set<std::string>& all, const std::set<std::string>& some) {
        std::string names;
        for (const std::string& name : all)
            if (!some.count(name)) names += name + " ";
        return names;
    };
    // The sets are compared both ways: an enumeration parameter with no row fails the first check,
    // and a row whose name matches no parameter fails the second.
    EXPECT_EQ(without(declared, listed), "") << "parameters without a row";
    EXPECT_EQ(without(listed, declared), "") << "rows without a parameter";
}

}  // namespace
