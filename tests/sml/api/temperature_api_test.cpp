// The C API frame of the temperature functions: one table row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host answering through a fake driver channel).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::QvFakeDriverDataHandler;
using qvtest::P;
using namespace qvsml;

// Checks the C API frame of the six temperature getters through one table handed to
// RunApiFrameRows; the fixture adds nothing to QvTelemetryApiTest. Each row's lambda takes a
// device id, a die index and a flag, passes the flag with a fresh local output to P, and casts the
// status to int so all rows share one signature. Rows for whole-device functions ignore the die
// argument, while the three rows marked .die = true forward it as the die index.
class TemperatureApiTest : public qvtest::QvTelemetryApiTest {};

TEST_F(TemperatureApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetTemperatureInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 int t = 0;
                 // Whole-device info is read for the HOTSPOT sensor and the die row below for the
                 // SOC sensor; each sensor is fixed, so only id, die and the output pointer vary
                 // between calls.
                 return int(qvSmlGetTemperatureInfo(id, QV_SML_TEMPERATURE_SENSOR_HOTSPOT, P(n, t)));
             }},
        {.name = "qvSmlGetDieTemperatureInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 int t = 0;
                 return int(qvSmlGetDieTemperatureInfo(id, die, QV_SML_TEMPERATURE_SENSOR_SOC, P(n, t)));
             },
         .die = true},
        {.name = "qvSmlGetDieTemperature",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlTemperature t{};
                 return int(qvSmlGetDieTemperature(id, die, P(n, t)));
             },
         .die = true},
        {.name = "qvSmlGetDieTemperatureSensor",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlTemperatureSensorForAll s{};
                 return int(qvSmlGetDieTemperatureSensor(id, die, P(n, s)));
             },
         .die = true},
        {.name = "qvSmlGetTemperature",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlTemperature t{};
                 return int(qvSmlGetTemperature(id, P(n, t)));
             }},
        {.name = "qvSmlGetTemperatureSensor",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlTemperatureSensorForAll s{};
                 return int(qvSmlGetTemperatureSensor(id, P(n, s)));
             }},
    };
    qvtest::RunApiFrameRows(rows);
}

}  // namespace
