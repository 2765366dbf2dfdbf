// The C API frame of the event-counter and critical-temperature functions: one table row per function (null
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

class DeviceOperationApiTest : public qvtest::QvTelemetryApiTest {};

TEST_F(DeviceOperationApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetCounter",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned long v = 0;
                 return int(qvSmlGetCounter(id, QV_SML_COUNTER_DIDT, P(n, v)));
             }},
        {.name = "qvSmlClearCounter",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlClearCounter(id, QV_SML_COUNTER_PCC));
             },
         .pointers = false},
        {.name = "qvSmlGetCtfInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlCtfInfo i{};
                 return int(qvSmlGetCtfInfo(id, 0, P(n, i)));
             }},
        {.name = "qvSmlGetDieCounter",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned long v = 0;
                 return int(qvSmlGetDieCounter(id, die, QV_SML_COUNTER_CTF, P(n, v)));
             },
         .die = true},
        {.name = "qvSmlClearDieCounter",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlClearDieCounter(id, die, QV_SML_COUNTER_PWRBRK));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieCtfInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlCtfInfo i{};
                 return int(qvSmlGetDieCtfInfo(id, die, 0, P(n, i)));
             },
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

}  // namespace
