// The C API frame of the DPM functions: one table row per function (null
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

// The fixture has no extras. Rows needing more than one die use c_apiTwoDieDevice as their
// happy-path id.
class DpmApiTest : public qvtest::QvTelemetryApiTest {};

// The table covers both device-level and die-level DPM functions. Rows with die = true also get
// the out-of-range die case.
TEST_F(DpmApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetDpmIpClockInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Sixteen entries with the count set to 16 give the function room for a full list
                 // in the happy path.
                 unsigned v[16]{};
                 unsigned c = 16;
                 // With n set, both the array and the count pointer are null in the same call.
                 // Making each null on its own is done in the pointer-case test at the end of the
                 // file.
                 return int(qvSmlGetDpmIpClockInfo(id, QV_SML_DPM_IP_XCORE, n ? nullptr : v, P(n, c)));
             }},
        {.name = "qvSmlGetDpmIpVddInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned v[16]{};
                 unsigned c = 16;
                 return int(qvSmlGetDpmIpVddInfo(id, QV_SML_DPM_IP_XCORE, n ? nullptr : v, P(n, c)));
             }},
        {.name = "qvSmlGetCurrentDpmIpPerfLevel",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned l = 0;
                 // Queries the MC block by IP, so the happy path needs the fake driver to answer
                 // for that IP.
                 return int(qvSmlGetCurrentDpmIpPerfLevel(id, QV_SML_DPM_IP_MC, P(n, l)));
             }},
        {.name = "qvSmlGetDpmMaxPerfLevel",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlQvrDpmPerfLevel l{};
                 // The perf-level struct is zeroed. Only the return code is compared.
                 return int(qvSmlGetDpmMaxPerfLevel(id, P(n, l)));
             }},
        {.name = "qvSmlGetDpmIpMaxPerfLevel",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned l = 0;
                 return int(qvSmlGetDpmIpMaxPerfLevel(id, QV_SML_DPM_IP_MC, P(n, l)));
             }},
        {.name = "qvSmlSetDpmIpMaxPerfLevel",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Level 1 for MC is passed by value, with no output pointer.
                 return int(qvSmlSetDpmIpMaxPerfLevel(id, QV_SML_DPM_IP_MC, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetCurrentDieDpmIpPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned l = 0;
                 // The die-level perf queries use XCORE where the device-level ones use MC, so
                 // both IP values pass through the frame.
                 return int(qvSmlGetCurrentDieDpmIpPerfLevel(id, die, QV_SML_DPM_IP_XCORE, P(n, l)));
             },
         .die = true},
        {.name = "qvSmlGetDieDpmIpMaxPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned l = 0;
                 return int(qvSmlGetDieDpmIpMaxPerfLevel(id, die, QV_SML_DPM_IP_XCORE, P(n, l)));
             },
         .die = true},
        {.name = "qvSmlGetDpmInterval",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmInterval i{};
                 // The interval getter fills a struct, so it has the usual null-pointer case.
                 return int(qvSmlGetDpmInterval(id, P(n, i)));
             }},
        {.name = "qvSmlSetDpmInterval",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The literal is cast explicitly to unsigned short. happyId runs the success case
                 // on the two-die device.
                 return int(qvSmlSetDpmInterval(id, QV_SML_DPM_IP_XCORE, static_cast<unsigned short>(20)));
             },
         .pointers = false,
         .happyId = qvtest::c_apiTwoDieDevice},
        {.name = "qvSmlGetDpmParam",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmParam p{};
                 // The param struct is zeroed. Only the return code is checked.
                 return int(qvSmlGetDpmParam(id, P(n, p)));
             }},
        {.name = "qvSmlGetDpmClockInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmForAll t{};
                 // Clock info for all IPs lands in one QvSmlDpmForAll struct. The VDD getter below
                 // fills the same type.
                 return int(qvSmlGetDpmClockInfo(id, P(n, t)));
             }},
        {.name = "qvSmlGetDpmVddInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmForAll t{};
                 return int(qvSmlGetDpmVddInfo(id, P(n, t)));
             }},
        {.name = "qvSmlGetCurrentDpmPerfLevel",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmPerfLevel l{};
                 // The current perf level for all IPs goes into one QvSmlDpmPerfLevel.
                 return int(qvSmlGetCurrentDpmPerfLevel(id, P(n, l)));
             }},
        {.name = "qvSmlSetDpmIpPerfLevel",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The setter takes the IP and level by value.
                 return int(qvSmlSetDpmIpPerfLevel(id, QV_SML_DPM_IP_MC, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmCounter",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmCounterForAll c{};
                 // The counters for all IPs go into one struct.
                 return int(qvSmlGetDpmCounter(id, P(n, c)));
             }},
        {.name = "qvSmlClearDpmCounter",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Clears XCORE's counter. The die variant clears MC's.
                 return int(qvSmlClearDpmCounter(id, QV_SML_DPM_IP_XCORE));
             },
         .pointers = false},
        {.name = "qvSmlGetAllDpmMaxPerfLevel",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmPerfLevel l{};
                 return int(qvSmlGetAllDpmMaxPerfLevel(id, P(n, l)));
             }},
        {.name = "qvSmlSetXcoreMaxPerfLevel",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Level 7 for XCORE succeeds only on the two-die device, named in happyId.
                 return int(qvSmlSetXcoreMaxPerfLevel(id, 7));
             },
         .pointers = false,
         .happyId = qvtest::c_apiTwoDieDevice},
        {.name = "qvSmlGetDpmMax",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // deviceFirst reverses the default order given above the pointer-case test, in
                 // which each pointer is tested before the device. For this row the device comes
                 // first.
                 QvSmlDpmMaxForAll m{};
                 return int(qvSmlGetDpmMax(id, P(n, m)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmMax",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Sets MC with two numeric values, both passed by value.
                 return int(qvSmlSetDpmMax(id, QV_SML_DPM_IP_MC, 2, 1500));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmBackup",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmInfoForAll t{};
                 // The backup getter is also marked deviceFirst, like the other getters that fill
                 // a QvSmlDpmInfoForAll or QvSmlDpmMaxForAll.
                 return int(qvSmlGetDpmBackup(id, P(n, t)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmBackup",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Four numeric values follow the IP, all by value, so there is no pointer case.
                 return int(qvSmlSetDpmBackup(id, QV_SML_DPM_IP_XCORE, 1, 2, 3, 4));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmCurrent",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmInfoForAll t{};
                 // Same struct and same deviceFirst mark as the backup getter.
                 return int(qvSmlGetDpmCurrent(id, P(n, t)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmHideAction",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The hide action is a single value, so only the device and the happy path are
                 // checked.
                 return int(qvSmlSetDpmHideAction(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmHide",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmInfoForAll t{};
                 // The hide getter shares the QvSmlDpmInfoForAll type and the deviceFirst mark.
                 return int(qvSmlGetDpmHide(id, P(n, t)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmHide",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Uses the SOC IP, unlike the neighbouring setters, so a third IP value is
                 // exercised.
                 return int(qvSmlSetDpmHide(id, QV_SML_DPM_IP_SOC, 1, 2, 3, 4));
             },
         .pointers = false},
        {.name = "qvSmlGetDieDpmClockInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmForAll t{};
                 // The die variants of the all-IP getters fill the same struct types as the
                 // device-level getters.
                 return int(qvSmlGetDieDpmClockInfo(id, die, P(n, t)));
             },
         .die = true},
        {.name = "qvSmlGetDieDpmVddInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmForAll t{};
                 return int(qvSmlGetDieDpmVddInfo(id, die, P(n, t)));
             },
         .die = true},
        {.name = "qvSmlGetCurrentDieDpmPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmPerfLevel l{};
                 return int(qvSmlGetCurrentDieDpmPerfLevel(id, die, P(n, l)));
             },
         .die = true},
        {.name = "qvSmlSetDieDpmIpPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // The die-level perf setter takes MC and level 1, matching the device-level row.
                 return int(qvSmlSetDieDpmIpPerfLevel(id, die, QV_SML_DPM_IP_MC, 1));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieDpmCounter",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmCounterForAll c{};
                 return int(qvSmlGetDieDpmCounter(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlClearDieDpmCounter",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Clears MC's counter on the given die, with no pointer.
                 return int(qvSmlClearDieDpmCounter(id, die, QV_SML_DPM_IP_MC));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieDpmInterval",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmInterval i{};
                 return int(qvSmlGetDieDpmInterval(id, die, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlSetDieDpmInterval",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Same cast and value as the device-level interval setter, with the happy path on
                 // the two-die device.
                 return int(qvSmlSetDieDpmInterval(id, die, QV_SML_DPM_IP_XCORE, static_cast<unsigned short>(20)));
             },
         .pointers = false,
         .die = true,
         .happyId = qvtest::c_apiTwoDieDevice},
        {.name = "qvSmlGetDieDpmParam",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmParam p{};
                 return int(qvSmlGetDieDpmParam(id, die, P(n, p)));
             },
         .die = true},
        {.name = "qvSmlGetDieAllDpmMaxPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmPerfLevel l{};
                 // The die-level all-max query fills a QvSmlDpmPerfLevel.
                 return int(qvSmlGetDieAllDpmMaxPerfLevel(id, die, P(n, l)));
             },
         .die = true},
        {.name = "qvSmlGetDieDpmIpClockInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned v[16]{};
                 unsigned c = 16;
                 // As in the device-level row, n nulls both the array and the count at once.
                 return int(qvSmlGetDieDpmIpClockInfo(id, die, QV_SML_DPM_IP_XCORE, n ? nullptr : v, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetDieDpmIpVddInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned v[16]{};
                 unsigned c = 16;
                 return int(qvSmlGetDieDpmIpVddInfo(id, die, QV_SML_DPM_IP_XCORE, n ? nullptr : v, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlSetDieDpmIpMaxPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Level 3 for XCORE on a die, passed by value.
                 return int(qvSmlSetDieDpmIpMaxPerfLevel(id, die, QV_SML_DPM_IP_XCORE, 3));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlSetDieXcoreMaxPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Level 7 needs the two-die device for its happy path, like the device-level
                 // XCORE setter.
                 return int(qvSmlSetDieXcoreMaxPerfLevel(id, die, 7));
             },
         .pointers = false,
         .die = true,
         .happyId = qvtest::c_apiTwoDieDevice},
    };
    // All rows run through the shared frame runner.
    qvtest::RunApiFrameRows(rows);
}

// Functions with several pointers test each of them before the device: any
// one null gives 9, even for an unknown device.
TEST_F(DpmApiTest, EachPointerIsTestedBeforeTheDevice) {
    // Each case gives the function name, the number of pointer arguments and a lambda whose k
    // chooses which pointer is null. Every k in range is tried, against an unknown device as well.
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetDpmIpClockInfo", 2,
         [](unsigned id, int k) {
             unsigned v[16]{}, c = 16;
             // k == 0 nulls the array and k == 1 nulls the count. Each call therefore has exactly
             // one null pointer.
             return int(qvSmlGetDpmIpClockInfo(id, QV_SML_DPM_IP_XCORE, k == 0 ? nullptr : v, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDpmIpVddInfo", 2,
         [](unsigned id, int k) {
             unsigned v[16]{}, c = 16;
             return int(qvSmlGetDpmIpVddInfo(id, QV_SML_DPM_IP_XCORE, k == 0 ? nullptr : v, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDieDpmIpClockInfo", 2,
         [](unsigned id, int k) {
             unsigned v[16]{}, c = 16;
             // The die index is fixed at 0 so that the die check cannot be what fails here.
             return int(
                 qvSmlGetDieDpmIpClockInfo(id, 0, QV_SML_DPM_IP_XCORE, k == 0 ? nullptr : v, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDieDpmIpVddInfo", 2,
         [](unsigned id, int k) {
             unsigned v[16]{}, c = 16;
             return int(
                 qvSmlGetDieDpmIpVddInfo(id, 0, QV_SML_DPM_IP_XCORE, k == 0 ? nullptr : v, k == 1 ? nullptr : &c));
         }},
    };
    // Each case is expected to return the null-pointer code for every k, whatever the device id.
    qvtest::QvRunPointerCases(cases);
}

}  // namespace
