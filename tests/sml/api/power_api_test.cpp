// The C API frame of the power functions (rails, board inputs and limit, IP power
// states, power modes, the PCI power state): one table row per function (null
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

// Adds nothing to QvTelemetryApiTest, so every row below runs against that fixture's standard host
// and fake driver channel as they stand.
class PowerApiTest : public qvtest::QvTelemetryApiTest {};

TEST_F(PowerApiTest, FrameOfEveryFunction) {
    // Each row names the function and wraps one call that takes a device id, a die and a flag n
    // asking for the null-pointer form. Rows with .die = true pass the die through. Rows with
    // .pointers = false have no out pointer to null, so qvtest::RunApiFrameRows gets no null case
    // from them.
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetPciPowerState",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlPciPowerState s{};
                 return int(qvSmlGetPciPowerState(id, P(n, s)));
             }},
        {.name = "qvSmlGetPmbusInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlPmbusInfo i{};
                 return int(qvSmlGetPmbusInfo(id, QV_SML_PMBUS_UNIT_CORE, P(n, i)));
             }},
        {.name = "qvSmlGetDiePmbusInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlPmbusInfo i{};
                 return int(qvSmlGetDiePmbusInfo(id, die, QV_SML_PMBUS_UNIT_CORE, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlGetBoardPowerInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The count of 3 matches the room of w, so the happy call has exactly the room it
                 // claims. With n set, the array is passed as null along with the count;
                 // EachPointerIsTestedBeforeTheDevice nulls each of the two alone.
                 unsigned c = 3;
                 QvSmlBoardWayElectricInfo w[3]{};
                 return int(qvSmlGetBoardPowerInfo(id, P(n, c), n ? nullptr : w));
             }},
        {.name = "qvSmlGetPowerStateInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Eight slots and a count of 8 agree in the same way. The IP argument is the same
                 // fixed VPUD as in the die variant below.
                 int s[8]{};
                 unsigned c = 8;
                 return int(qvSmlGetPowerStateInfo(id, QV_SML_DPM_IP_VPUD, n ? nullptr : s, P(n, c)));
             }},
        {.name = "qvSmlGetDiePowerStateInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 int s[8]{};
                 unsigned c = 8;
                 return int(qvSmlGetDiePowerStateInfo(id, die, QV_SML_DPM_IP_VPUD, n ? nullptr : s, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetBoardPowerLimit",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned l = 0;
                 return int(qvSmlGetBoardPowerLimit(id, P(n, l)));
             }},
        {.name = "qvSmlGetBoardPowerLimitInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlBoardPowerLimitInfo i{};
                 return int(qvSmlGetBoardPowerLimitInfo(id, P(n, i)));
             }},
        {.name = "qvSmlSetBoardPowerLimit",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Setters take values, not out pointers, so the flag is ignored and the row sets
                 // .pointers = false; 350 is simply the limit handed on.
                 return int(qvSmlSetBoardPowerLimit(id, 350));
             },
         .pointers = false},
        {.name = "qvSmlGetPowerMode",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned m = 0;
                 return int(qvSmlGetPowerMode(id, P(n, m)));
             }},
        {.name = "qvSmlSetPowerMode",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetPowerMode(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDiePowerMode",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned m = 0;
                 return int(qvSmlGetDiePowerMode(id, die, P(n, m)));
             },
         .die = true},
        {.name = "qvSmlSetDiePowerMode",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDiePowerMode(id, die, 1));
             },
         .pointers = false,
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

// Functions with several pointers test each of them before the device: any
// one null gives 9, even for an unknown device.
TEST_F(PowerApiTest, EachPointerIsTestedBeforeTheDevice) {
    // Each case gives the function's name, its pointer count of 2, and a call whose k picks the
    // one pointer passed as null: k == 0 nulls the first and k == 1 the second. The cases go to
    // qvtest::QvRunPointerCases.
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetBoardPowerInfo", 2,
         [](unsigned id, int k) {
             unsigned c = 3;
             QvSmlBoardWayElectricInfo w[3]{};
             return int(qvSmlGetBoardPowerInfo(id, k == 0 ? nullptr : &c, k == 1 ? nullptr : w));
         }},
        {"qvSmlGetPowerStateInfo", 2,
         [](unsigned id, int k) {
             int s[8]{};
             unsigned c = 8;
             return int(qvSmlGetPowerStateInfo(id, QV_SML_DPM_IP_VPUD, k == 0 ? nullptr : s, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDiePowerStateInfo", 2,
         [](unsigned id, int k) {
             int s[8]{};
             unsigned c = 8;
             // Die 0 is fixed, so only the device id and the pointer that k picks vary between
             // calls.
             return int(
                 qvSmlGetDiePowerStateInfo(id, 0, QV_SML_DPM_IP_VPUD, k == 0 ? nullptr : s, k == 1 ? nullptr : &c));
         }},
    };
    qvtest::QvRunPointerCases(cases);
}

TEST_F(PowerApiTest, PciPowerStateServesLimitedDevices) {
    constexpr unsigned c_accessibleLimitedVf = 3;  // "pcipowerstate" readable, no layout node
    // Preset to D3COLD so that the D0 checked next can only come from the read, not from the
    // variable's start value; the same reset is repeated before the second device.
    QvSmlPciPowerState state = QV_SML_PCI_POWER_STATE_D3COLD;
    ASSERT_EQ(qvSmlGetPciPowerState(qvtest::c_apiOneDieDevice, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, QV_SML_PCI_POWER_STATE_D0);
    state = QV_SML_PCI_POWER_STATE_D3COLD;
    ASSERT_EQ(qvSmlGetPciPowerState(c_accessibleLimitedVf, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, QV_SML_PCI_POWER_STATE_D0);
    // The limited device fails with the read's code, QV_SML_SYSFS_ERROR, unlike the unknown device
    // below, which fails the lookup; state is not checked after either failure.
    EXPECT_EQ(qvSmlGetPciPowerState(qvtest::c_apiLimitedDevice, &state), QV_SML_SYSFS_ERROR);  // unreadable
    EXPECT_EQ(qvSmlGetPciPowerState(qvtest::c_apiUnknownDevice, &state), QV_SML_DEVICE_NOT_AVAILABLE);
}

}  // namespace
