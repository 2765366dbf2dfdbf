// The C API frame of the telemetry functions (temperatures, power, counters,
// DIDT and DDC, clock readings, DPM, utilisation): one row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host whose devices answer through a fake
// driver channel).

#include <functional>
#include <memory>
#include <string>

#include "qvsml.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::QvTelemetryDriver;
using namespace qvsml;

// The argument itself, or null for the null-pointer checks.
template <typename T>
T* P(bool null, T& value) {
    // Takes an lvalue, so the address is that of a local living through the whole call inside the
    // row's lambda; with a const T it yields a pointer to const, which the Set rows rely on.
    return null ? nullptr : &value;
}

// Repeats one line count times, e.g. Lines(3, "v: 1\n") gives three "v: 1" lines; used to build
// records with an exact number of lines.
std::string Lines(int count, const char* line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// Every interface the telemetry functions read, with answers to the requests.
std::shared_ptr<QvTelemetryDriver> TelemetryDriver() {
    // A fresh driver on each call: SetUp builds one per device, so requests recorded on one device
    // never show on the other.
    auto driver = std::make_shared<QvTelemetryDriver>();
    // Both dies are filled even for the one-die device, so a die index that gets past the API
    // still reaches data; DieIndexUncheckedReachesTheService reads die 1 this way.
    for (unsigned die : {0u, 1u}) {
        // SetFile gives an interface fixed content; Answer, used further down, ties a reply to one
        // exact request text instead.
        driver->SetFile(die, SELVO_SMI_SHOWTEMP, "hotspot: 5000\nsoc: 4000\nmc0: 4100\nmc1: 4200\n");
        // The three PMBus reads share one record for the core unit, the unit the PMBus rows ask
        // for.
        for (auto op : {SELVO_SMI_SHOWPMBUSVOL, SELVO_SMI_SHOWPMBUSCUR, SELVO_SMI_SHOWPMBUSPOWER})
            driver->SetFile(die, op, "core: 750\n");
        // One input way with three numbers; the board power row gives room for 3 ways but the fake
        // reports one.
        driver->SetFile(die, SELVO_SMI_SHOWBOARDPOWERINFO, "in: 12000 2000 24000\n");
        // vpud is the IP the power-state rows query.
        driver->SetFile(die, SELVO_SMI_IPPOWERSTATE, "vpud: 5\n");
        driver->SetFile(die, SELVO_SMI_CAPABILITY, "power_limit: 300000\n");
        driver->SetFile(die, SELVO_SMI_CONFIG_TBP, "450\n");
        driver->SetFile(die, SELVO_SMI_POWERTEST, "mode: 1\n");
        driver->SetFile(die, SELVO_SMI_PCIPOWERSTATE, "state: D0\n");
        // CTF control replies depend on the request: "1" and "2 0" each get their own answer.
        driver->Answer(die, SELVO_SMI_CTFCTRL, "1", "3\n");
        driver->Answer(die, SELVO_SMI_CTFCTRL, "2 0", "5 -3\n");
        // Counter requests "2 0" and "0 0" get a didt record and an xcore record respectively.
        driver->Answer(die, SELVO_SMI_COUNTERCTL, "2 0", "didt: 12\n");
        driver->Answer(die, SELVO_SMI_COUNTERCTL, "0 0", "xcore: 1 2 3\n");
        driver->SetFile(die, SELVO_SMI_LP2COUNTER, "");
        // DIDT control answers by request: "1" gives six lines, the record whose fourth field
        // DdcValueIsTheFourthFieldOfTheRecord reads; "3", "5" and "7" give six, five and four
        // lines; "9" gives the limit.
        driver->Answer(die, SELVO_SMI_DIDTCTL, "1", Lines(6, "v: 1\n"));
        driver->Answer(die, SELVO_SMI_DIDTCTL, "3", Lines(6, "v: 2\n"));
        driver->Answer(die, SELVO_SMI_DIDTCTL, "5", Lines(5, "v: 3\n"));
        driver->Answer(die, SELVO_SMI_DIDTCTL, "7", Lines(4, "v: 4\n"));
        driver->Answer(die, SELVO_SMI_DIDTCTL, "9", "limit: 5\n");
        driver->SetFile(die, SELVO_SMI_SHOWCLOCKS, "xcore clock: 1000\n");
        // Request "4" adds a status line to the clock reading, for the functions that return a
        // clock status next to the frequencies.
        driver->Answer(die, SELVO_SMI_SHOWCLOCKS, "4", "xcore clock: 1000\nxcore status: 1\n");
        // Three spread-spectrum values for csc, the same 1, 2, 3 the setter rows send.
        driver->SetFile(die, SELVO_SMI_SHOWSPREADSPECTRUM, "csc: 1 2 3\n");
        driver->SetFile(die, SELVO_SMI_PMDECSRC, "reasons: 4\n");
        driver->SetFile(die, SELVO_SMI_SHOWPERFLEVEL, "xcore: 3\nmc: 1\n");
        // Level counts per IP: xcore has 16, which the per-IP DPM rows give room for with 16-entry
        // buffers, and mc has 4.
        driver->SetFile(die, SELVO_SMI_DPMCOUNT, "xcore: 16\nmc: 4\nsoc: 4\ndnoc: 4\nvpue: 4\nvpud: 4\nccx: 4\n");
        driver->SetFile(die, SELVO_SMI_SETPERFLEVEL, "");
        driver->SetFile(die, SELVO_SMI_SHOWCLKRANGE, "xcore: 100 200\n");
        driver->SetFile(die, SELVO_SMI_SHOWVOLTAGERANGE, "xcore: 700 800\n");
        driver->SetFile(die, SELVO_SMI_DPMCTL, "xcore: 1 2 3 4 5\n");
        // Table request "0" yields 15 rows of three numbers; "1", "3" and "5" each yield 32 rows
        // of five.
        driver->Answer(die, SELVO_SMI_DPM_TABLE_CTRL, "0", Lines(15, "r: 0 1 2\n"));
        for (const char* word : {"1", "3", "5"})
            driver->Answer(die, SELVO_SMI_DPM_TABLE_CTRL, word, Lines(32, "e: 0 1 2 3 4\n"));
        driver->SetFile(die, SELVO_SMI_SHOWUSE, "dla: 10 20\n");
        // dpc0 lists three values, matching ap_per_dpc 3 with dpc_count 1 in the device info
        // below.
        driver->SetFile(die, SELVO_SMI_SHOWXCUSE, "xcore: 1f\ndpc0: 10 20 30\n");
        driver->SetFile(die, SELVO_SMI_DEVICEINFO, "dpc_count 1\nap_per_dpc 3\n");
        driver->SetFile(die, SELVO_SMI_SHOWMEMINFO, "a: 1\nb: 2\nc: 3\n");
        driver->SetFile(die, SELVO_SMI_SHOWMEMUSE, "a: 1\nb: 2\nc: 3\n");
        driver->SetFile(die, SELVO_SMI_APUSEAGESWITCH, "xcore_ap_use: 1\n");
    }
    return driver;
}

// The standard host, with files read by name and devices 0 and 1 answering
// through the fake driver channel.
class TelemetryApiTest : public qvtest::QvApiFrameTest {
protected:
    // Adds die-0 files on both standard devices straight on the host, read by name rather than
    // through the driver channel that SetUp installs.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        using namespace qvtest::stdhost;
        for (const auto& bdf : {c_twoDie, c_oneDie}) {
            g.DieFile(bdf, 0, "showtstemp", "s0: 4000 4100\n");
            g.DieFile(bdf, 0, "dpminterval", "interval: 10\n");
        }
    }
    void SetUp() override {
        // The base SetUp runs first so the system manager holds the devices looked up below.
        qvtest::QvApiFrameTest::SetUp();
        // drivers has two slots indexed by API device id, which fits because the two standard ids
        // are 0 and 1.
        for (unsigned id : {qvtest::c_apiTwoDieDevice, qvtest::c_apiOneDieDevice}) {
            auto device = QvSystemManager::GetInstance()->GetDeviceById(id);
            // ASSERT_TRUE stops SetUp here if a device is missing, before a null device is used.
            ASSERT_TRUE(device);
            drivers[id] = TelemetryDriver();
            // The fixture keeps its own shared_ptr so tests can change answers and read the
            // recorded requests after setup.
            device->SetDriverDataHandler(drivers[id]);
        }
    }
    // Per-device fake channels, reached by the tests as drivers[id].
    std::shared_ptr<QvTelemetryDriver> drivers[2];
};

// The flags tell the frame which checks apply: .pointers = false for functions with no pointer,
// .die = true for those whose die index is checked, and .happyId for a happy device other than the
// default.
TEST_F(TelemetryApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetTemperatureInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 int t = 0;
                 // int(...) gives every row's call the same return type, so the frame compares
                 // plain codes.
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
        {.name = "qvSmlGetPciPowerState",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlPciPowerState s{};
                 // The fake reports D0; PciPowerStateServesLimitedDevices checks the value itself.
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
                 unsigned c = 3;
                 QvSmlBoardWayElectricInfo w[3]{};
                 // Count comes before the array here; both go null together when n, and
                 // EachPointerIsTestedBeforeTheDevice nulls them one at a time.
                 return int(qvSmlGetBoardPowerInfo(id, P(n, c), n ? nullptr : w));
             }},
        {.name = "qvSmlGetPowerStateInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 int s[8]{};
                 unsigned c = 8;
                 // Array before count, the other order from the board power call; c gives room for
                 // 8 states.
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
                 // A value setter with no pointer, so the row turns off the null case.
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
        {.name = "qvSmlGetCounter",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned long v = 0;
                 // The counter comes back in an unsigned long; the fake's counter replies include
                 // a didt record.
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
                 // Asks for CTF entry 0.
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
        {.name = "qvSmlGetDidtStatus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDidt s{};
                 return int(qvSmlGetDidtStatus(id, P(n, s)));
             }},
        {.name = "qvSmlSetDidtToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 // 1 turns DIDT on; a plain value, so there is no null case.
                 return int(qvSmlSetDidtToggle(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDidtLimit",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned l = 0;
                 return int(qvSmlGetDidtLimit(id, P(n, l)));
             }},
        {.name = "qvSmlSetDidtLimit",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The same limit, 5, that the fake reports for request "9".
                 return int(qvSmlSetDidtLimit(id, 5));
             },
         .pointers = false},
        {.name = "qvSmlSetDidtCounterToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDidtCounterToggle(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDdcValue",
         .call =
             [](unsigned id, unsigned, bool n) {
                 int v = 0;
                 return int(qvSmlGetDdcValue(id, P(n, v)));
             }},
        {.name = "qvSmlGetDdc",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDdc d{};
                 return int(qvSmlGetDdc(id, P(n, d)));
             }},
        {.name = "qvSmlSetDdc",
         .call =
             [](unsigned id, unsigned, bool n) {
                 const QvSmlDdc d{};
                 // d is const, so P yields a pointer to const, which the setter takes as input.
                 return int(qvSmlSetDdc(id, P(n, d)));
             }},
        {.name = "qvSmlGetDidtExitConfig",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDidtExitConfig c{};
                 return int(qvSmlGetDidtExitConfig(id, P(n, c)));
             }},
        {.name = "qvSmlSetDidtExitConfig",
         .call =
             [](unsigned id, unsigned, bool n) {
                 const QvSmlDidtExitConfig c{};
                 return int(qvSmlSetDidtExitConfig(id, P(n, c)));
             }},
        {.name = "qvSmlGetDidtCount",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDidtCount c{};
                 return int(qvSmlGetDidtCount(id, P(n, c)));
             }},
        {.name = "qvSmlSetDidtCount",
         .call =
             [](unsigned id, unsigned, bool n) {
                 const QvSmlDidtCount c{};
                 return int(qvSmlSetDidtCount(id, P(n, c)));
             }},
        {.name = "qvSmlGetDieDidtStatus",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDidt s{};
                 return int(qvSmlGetDieDidtStatus(id, die, P(n, s)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // 0 turns the chosen die's DIDT off.
                 return int(qvSmlSetDieDidtToggle(id, die, 0));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlSetDieDidtCounterToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieDidtCounterToggle(id, die, 1));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieDidtLimit",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned l = 0;
                 return int(qvSmlGetDieDidtLimit(id, die, P(n, l)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtLimit",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieDidtLimit(id, die, 5));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDieDdcValue",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 int v = 0;
                 // No .die flag: this function hands any die index to its service, which
                 // DieIndexUncheckedReachesTheService checks.
                 return int(qvSmlGetDieDdcValue(id, die, P(n, v)));
             }},
        {.name = "qvSmlGetDieDdc",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDdc d{};
                 return int(qvSmlGetDieDdc(id, die, P(n, d)));
             },
         .die = true},
        {.name = "qvSmlSetDieDdc",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 const QvSmlDdc d{};
                 return int(qvSmlSetDieDdc(id, die, P(n, d)));
             },
         .die = true},
        {.name = "qvSmlGetDieDidtExitConfig",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDidtExitConfig c{};
                 return int(qvSmlGetDieDidtExitConfig(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtExitConfig",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 const QvSmlDidtExitConfig c{};
                 return int(qvSmlSetDieDidtExitConfig(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetDieDidtCount",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDidtCount c{};
                 return int(qvSmlGetDieDidtCount(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlSetDieDidtCount",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 const QvSmlDidtCount c{};
                 return int(qvSmlSetDieDidtCount(id, die, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetClocks",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned f[9]{};
                 unsigned c = 9;
                 // Both outputs go null together when n; c gives room for 9 frequencies.
                 return int(qvSmlGetClocks(id, QV_SML_CLOCK_IP_XCORE, n ? nullptr : f, P(n, c)));
             }},
        {.name = "qvSmlGetDieClocks",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned f[9]{};
                 unsigned c = 9;
                 return int(qvSmlGetDieClocks(id, die, QV_SML_CLOCK_IP_XCORE, n ? nullptr : f, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetCurrentClocksThrottleReason",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned long long r = 0;
                 return int(qvSmlGetCurrentClocksThrottleReason(id, P(n, r)));
             }},
        {.name = "qvSmlGetDieCurrentClocksThrottleReason",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned long long r = 0;
                 return int(qvSmlGetDieCurrentClocksThrottleReason(id, die, P(n, r)));
             },
         .die = true},
        {.name = "qvSmlGetClocksFreq",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlClocksFreqForAll f{};
                 return int(qvSmlGetClocksFreq(id, P(n, f)));
             }},
        {.name = "qvSmlGetRealClocksFreq",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlClocksFreqForAll f{};
                 QvSmlClockStatusForAll s{};
                 // Frequencies and status go null together; EachPointerIsTestedBeforeTheDevice
                 // nulls them one at a time.
                 return int(qvSmlGetRealClocksFreq(id, P(n, f), P(n, s)));
             }},
        {.name = "qvSmlGetDieClocksFreq",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlClocksFreqForAll f{};
                 // No .die flag either: like the DDC value, this function passes the die index
                 // through unchecked.
                 return int(qvSmlGetDieClocksFreq(id, die, P(n, f)));
             }},
        {.name = "qvSmlGetDieRealClocksFreq",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlClocksFreqForAll f{};
                 QvSmlClockStatusForAll s{};
                 return int(qvSmlGetDieRealClocksFreq(id, die, P(n, f), P(n, s)));
             },
         .die = true},
        {.name = "qvSmlGetClockSsMode",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlClockSsMode m{};
                 return int(qvSmlGetClockSsMode(id, P(n, m)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetClockSsMode",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The three values are those the fake lists for csc.
                 return int(qvSmlSetClockSsMode(id, QV_SML_CLOCK_SS_IP_CSC, QvSmlSpreadSpectrum{{1, 2, 3}}));
             },
         .pointers = false},
        {.name = "qvSmlDisableClockSsMode",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlDisableClockSsMode(id, QV_SML_CLOCK_SS_IP_CSC));
             },
         .pointers = false},
        {.name = "qvSmlGetDieClockSsMode",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlClockSsMode m{};
                 return int(qvSmlGetDieClockSsMode(id, die, P(n, m)));
             },
         .die = true,
         .deviceFirst = true},
        {.name = "qvSmlSetDieClockSsMode",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // The die setter uses the SOC spread-spectrum IP, while the device setter above
                 // uses CSC.
                 return int(qvSmlSetDieClockSsMode(id, die, QV_SML_CLOCK_SS_IP_SOC, QvSmlSpreadSpectrum{{1, 2, 3}}));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlDisableDieClockSsMode",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlDisableDieClockSsMode(id, die, QV_SML_CLOCK_SS_IP_SOC));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlGetDpmIpClockInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned v[16]{};
                 unsigned c = 16;
                 // 16 entries of room, the xcore level count the fake reports.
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
                 // mc reads level 1 in the fake's perf-level file.
                 return int(qvSmlGetCurrentDpmIpPerfLevel(id, QV_SML_DPM_IP_MC, P(n, l)));
             }},
        {.name = "qvSmlGetDpmMaxPerfLevel",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlQvrDpmPerfLevel l{};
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
                 // Level 1 for mc, within the 4 levels the fake gives it.
                 return int(qvSmlSetDpmIpMaxPerfLevel(id, QV_SML_DPM_IP_MC, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetCurrentDieDpmIpPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned l = 0;
                 // xcore reads 3 in the fake's perf-level file.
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
                 return int(qvSmlGetDpmInterval(id, P(n, i)));
             }},
        {.name = "qvSmlSetDpmInterval",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Interval 20, while the fake's dpminterval file says 10.
                 return int(qvSmlSetDpmInterval(id, QV_SML_DPM_IP_XCORE, static_cast<unsigned short>(20)));
             },
         .pointers = false,
         .happyId = qvtest::c_apiTwoDieDevice},
        {.name = "qvSmlGetDpmParam",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmParam p{};
                 return int(qvSmlGetDpmParam(id, P(n, p)));
             }},
        {.name = "qvSmlGetDpmClockInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmForAll t{};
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
                 return int(qvSmlGetCurrentDpmPerfLevel(id, P(n, l)));
             }},
        {.name = "qvSmlSetDpmIpPerfLevel",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDpmIpPerfLevel(id, QV_SML_DPM_IP_MC, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmCounter",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmCounterForAll c{};
                 return int(qvSmlGetDpmCounter(id, P(n, c)));
             }},
        {.name = "qvSmlClearDpmCounter",
         .call =
             [](unsigned id, unsigned, bool) {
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
                 // Level 7 for xcore, within its 16 levels.
                 return int(qvSmlSetXcoreMaxPerfLevel(id, 7));
             },
         .pointers = false,
         .happyId = qvtest::c_apiTwoDieDevice},
        {.name = "qvSmlGetDpmMax",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmMaxForAll m{};
                 return int(qvSmlGetDpmMax(id, P(n, m)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmMax",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDpmMax(id, QV_SML_DPM_IP_MC, 2, 1500));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmBackup",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmInfoForAll t{};
                 return int(qvSmlGetDpmBackup(id, P(n, t)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmBackup",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDpmBackup(id, QV_SML_DPM_IP_XCORE, 1, 2, 3, 4));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmCurrent",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmInfoForAll t{};
                 return int(qvSmlGetDpmCurrent(id, P(n, t)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmHideAction",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDpmHideAction(id, 1));
             },
         .pointers = false},
        {.name = "qvSmlGetDpmHide",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDpmInfoForAll t{};
                 return int(qvSmlGetDpmHide(id, P(n, t)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetDpmHide",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlSetDpmHide(id, QV_SML_DPM_IP_SOC, 1, 2, 3, 4));
             },
         .pointers = false},
        {.name = "qvSmlGetDieDpmClockInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDpmForAll t{};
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
                 return int(qvSmlGetDieAllDpmMaxPerfLevel(id, die, P(n, l)));
             },
         .die = true},
        {.name = "qvSmlGetDieDpmIpClockInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned v[16]{};
                 unsigned c = 16;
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
                 // Level 3 for xcore on the chosen die, within its 16 levels.
                 return int(qvSmlSetDieDpmIpMaxPerfLevel(id, die, QV_SML_DPM_IP_XCORE, 3));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlSetDieXcoreMaxPerfLevel",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlSetDieXcoreMaxPerfLevel(id, die, 7));
             },
         .pointers = false,
         .die = true,
         .happyId = qvtest::c_apiTwoDieDevice},
        {.name = "qvSmlGetMemoryInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlMemoryInfo m{};
                 return int(qvSmlGetMemoryInfo(id, P(n, m)));
             }},
        {.name = "qvSmlGetDieMemoryInfo",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlMemoryInfo m{};
                 return int(qvSmlGetDieMemoryInfo(id, die, P(n, m)));
             },
         .die = true},
        {.name = "qvSmlGetDeviceIpUsage",
         .call =
             [](unsigned id, unsigned, bool n) {
                 int u = 0;
                 // The device usage asks for xcore; the die version below asks for dla.
                 return int(qvSmlGetDeviceIpUsage(id, QV_SML_USAGE_IP_XCORE, P(n, u)));
             },
         .deviceFirst = true},
        {.name = "qvSmlGetDieIpUsage",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 int u = 0;
                 // dla is the only entry in the fake's use file.
                 return int(qvSmlGetDieIpUsage(id, die, QV_SML_USAGE_IP_DLA, P(n, u)));
             },
         .die = true,
         .deviceFirst = true},
        {.name = "qvSmlGetXcoreApUsage",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned u[8]{};
                 unsigned c = 8;
                 unsigned p = 2;
                 // u, c and p go null together when n; p starts at 2.
                 return int(qvSmlGetXcoreApUsage(id, n ? nullptr : u, P(n, c), P(n, p)));
             }},
        {.name = "qvSmlGetDieXcoreApUsage",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned u[8]{};
                 unsigned c = 8;
                 unsigned p = 2;
                 return int(qvSmlGetDieXcoreApUsage(id, die, n ? nullptr : u, P(n, c), P(n, p)));
             },
         .die = true},
        {.name = "qvSmlGetApUsageToggle",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned o = 0;
                 // Reads the switch the fake reports as xcore_ap_use: 1.
                 return int(qvSmlGetApUsageToggle(id, P(n, o)));
             },
         .deviceFirst = true},
        {.name = "qvSmlSetApUsageToggle",
         .call =
             [](unsigned id, unsigned, bool) {
                 // 2 is taken as on; ToggleSettersTakeAnyNonZeroIntAsOn shows it reaching the
                 // driver as 1.
                 return int(qvSmlSetApUsageToggle(id, 2));
             },
         .pointers = false},
        {.name = "qvSmlGetDieApUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned o = 0;
                 return int(qvSmlGetDieApUsageToggle(id, die, P(n, o)));
             },
         .die = true,
         .deviceFirst = true},
        {.name = "qvSmlSetDieApUsageToggle",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // 1 on the chosen die; the device version above passes 2.
                 return int(qvSmlSetDieApUsageToggle(id, die, 1));
             },
         .pointers = false,
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

// Functions with several pointers test each of them before the device: any
// one null gives 9, even for an unknown device.
TEST_F(TelemetryApiTest, EachPointerIsTestedBeforeTheDevice) {
    // Each case knows how many pointers its function takes and how to call it with one of them
    // nulled.
    struct Case {
        const char* name;
        // How many pointer positions the loop below nulls, one at a time.
        int pointers;
        // Calls the function with the pointer at position `null` (0-based) null.
        std::function<int(unsigned id, int null)> call;
    };
    const Case cases[] = {
        {"qvSmlGetClocks", 2,
         [](unsigned id, int k) {
             // k picks the null pointer: 0 the frequencies, 1 the count; -1 nulls none.
             unsigned f[9]{}, c = 9;
             return int(qvSmlGetClocks(id, QV_SML_CLOCK_IP_XCORE, k == 0 ? nullptr : f, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDieClocks", 2,
         [](unsigned id, int k) {
             unsigned f[9]{}, c = 9;
             return int(
                 qvSmlGetDieClocks(id, 0, QV_SML_CLOCK_IP_XCORE, k == 0 ? nullptr : f, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetRealClocksFreq", 2,
         [](unsigned id, int k) {
             QvSmlClocksFreqForAll f{};
             QvSmlClockStatusForAll s{};
             return int(qvSmlGetRealClocksFreq(id, k == 0 ? nullptr : &f, k == 1 ? nullptr : &s));
         }},
        {"qvSmlGetDieRealClocksFreq", 2,
         [](unsigned id, int k) {
             QvSmlClocksFreqForAll f{};
             QvSmlClockStatusForAll s{};
             return int(qvSmlGetDieRealClocksFreq(id, 0, k == 0 ? nullptr : &f, k == 1 ? nullptr : &s));
         }},
        {"qvSmlGetBoardPowerInfo", 2,
         [](unsigned id, int k) {
             unsigned c = 3;
             QvSmlBoardWayElectricInfo w[3]{};
             // Here the count comes first, so k == 0 nulls the count and k == 1 the array.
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
             return int(
                 qvSmlGetDiePowerStateInfo(id, 0, QV_SML_DPM_IP_VPUD, k == 0 ? nullptr : s, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDpmIpClockInfo", 2,
         [](unsigned id, int k) {
             unsigned v[16]{}, c = 16;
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
             return int(
                 qvSmlGetDieDpmIpClockInfo(id, 0, QV_SML_DPM_IP_XCORE, k == 0 ? nullptr : v, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDieDpmIpVddInfo", 2,
         [](unsigned id, int k) {
             unsigned v[16]{}, c = 16;
             return int(
                 qvSmlGetDieDpmIpVddInfo(id, 0, QV_SML_DPM_IP_XCORE, k == 0 ? nullptr : v, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetXcoreApUsage", 3,
         [](unsigned id, int k) {
             unsigned u[8]{}, c = 8, d = 2;
             // Three pointers: k runs from 0 to 2 over usage, count and d.
             return int(qvSmlGetXcoreApUsage(id, k == 0 ? nullptr : u, k == 1 ? nullptr : &c, k == 2 ? nullptr : &d));
         }},
        {"qvSmlGetDieXcoreApUsage", 3,
         [](unsigned id, int k) {
             unsigned u[8]{}, c = 8, d = 2;
             return int(
                 qvSmlGetDieXcoreApUsage(id, 0, k == 0 ? nullptr : u, k == 1 ? nullptr : &c, k == 2 ? nullptr : &d));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only one pointer is null per call, so a check that tested just the first pointer would
        // fail on k == 1.
        for (int k = 0; k < c.pointers; ++k) {
            // An unknown device still gives INVALID_INPUT and not DEVICE_NOT_AVAILABLE, because
            // the pointer is tested before the lookup.
            EXPECT_EQ(c.call(qvtest::c_apiUnknownDevice, k), QV_SML_INVALID_INPUT) << "pointer " << k;
            // A known device gives the same code, so the result does not depend on the lookup
            // failing.
            EXPECT_EQ(c.call(qvtest::c_apiOneDieDevice, k), QV_SML_INVALID_INPUT) << "pointer " << k;
        }
        // With k = -1 no pointer is null and the call succeeds, so the INVALID_INPUT above came
        // from the null pointer and not from the service.
        EXPECT_EQ(c.call(qvtest::c_apiOneDieDevice, -1), QV_SML_SUCCESS);
    }
}

// The two functions without a die check hand any index to their service.
TEST_F(TelemetryApiTest, DieIndexUncheckedReachesTheService) {
    QvSmlClocksFreqForAll clocks{};
    // Die 1 lies past the one-die device's range, yet it reaches the fake, which was filled for
    // dies 0 and 1.
    EXPECT_EQ(qvSmlGetDieClocksFreq(qvtest::c_apiOneDieDevice, 1, &clocks), QV_SML_SUCCESS);  // the fake's die 1
    // One xcore entry, from the single "xcore clock" line in the fake.
    EXPECT_EQ(clocks.xcore.count, 1u);
    // With the files cleared, die 5 finds nothing, so the code is the service's NOT_SUPPORTED
    // rather than the die-range code 7.
    drivers[qvtest::c_apiOneDieDevice]->files.clear();
    EXPECT_EQ(qvSmlGetDieClocksFreq(qvtest::c_apiOneDieDevice, 5, &clocks), QV_SML_NOT_SUPPORTED);
    // 77 is a sentinel: the failing read must leave it as it was.
    int value = 77;
    EXPECT_EQ(qvSmlGetDieDdcValue(qvtest::c_apiOneDieDevice, 5, &value), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(value, 77);
}

TEST_F(TelemetryApiTest, PciPowerStateServesLimitedDevices) {
    constexpr unsigned c_accessibleLimitedVf = 3;  // "pcipowerstate" readable, no layout node
    // D3COLD is a sentinel before each read, so reading D0 proves the function wrote it.
    QvSmlPciPowerState state = QV_SML_PCI_POWER_STATE_D3COLD;
    ASSERT_EQ(qvSmlGetPciPowerState(qvtest::c_apiOneDieDevice, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, QV_SML_PCI_POWER_STATE_D0);
    state = QV_SML_PCI_POWER_STATE_D3COLD;
    // The limited device with a readable state file succeeds like a full device.
    ASSERT_EQ(qvSmlGetPciPowerState(c_accessibleLimitedVf, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, QV_SML_PCI_POWER_STATE_D0);
    // state is not checked after the failures, only the codes: SYSFS_ERROR when the file cannot be
    // read, DEVICE_NOT_AVAILABLE for an unknown id.
    EXPECT_EQ(qvSmlGetPciPowerState(qvtest::c_apiLimitedDevice, &state), QV_SML_SYSFS_ERROR);  // unreadable
    EXPECT_EQ(qvSmlGetPciPowerState(qvtest::c_apiUnknownDevice, &state), QV_SML_DEVICE_NOT_AVAILABLE);
}

TEST_F(TelemetryApiTest, DdcValueIsTheFourthFieldOfTheRecord) {
    auto& driver = *drivers[qvtest::c_apiOneDieDevice];
    // Replaces request "1" with six fields a to f; the fourth, d, holds 44.
    driver.Answer(0, SELVO_SMI_DIDTCTL, "1", "a: 1\nb: 2\nc: 3\nd: 44\ne: 5\nf: 6\n");
    QvSmlDdc ddc{};
    // Reads the whole record so the single value can be compared with values[3].
    ASSERT_EQ(qvSmlGetDdc(qvtest::c_apiOneDieDevice, &ddc), QV_SML_SUCCESS);
    int value = 0;
    ASSERT_EQ(qvSmlGetDdcValue(qvtest::c_apiOneDieDevice, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, ddc.values[3]);
    EXPECT_EQ(value, 44);
    // The die version on die 0 reads the same record.
    ASSERT_EQ(qvSmlGetDieDdcValue(qvtest::c_apiOneDieDevice, 0, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 44);
    // A one-line record has no fourth field, so the read below fails with SYSFS_ERROR.
    driver.Answer(0, SELVO_SMI_DIDTCTL, "1", "a: 1\n");
    value = 77;
    EXPECT_EQ(qvSmlGetDdcValue(qvtest::c_apiOneDieDevice, &value), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(value, 77);  // untouched when the service fails
}

TEST_F(TelemetryApiTest, ToggleSettersTakeAnyNonZeroIntAsOn) {
    // 2 on the whole device, then 0 on die 1 only.
    ASSERT_EQ(qvSmlSetApUsageToggle(qvtest::c_apiTwoDieDevice, 2), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlSetDieApUsageToggle(qvtest::c_apiTwoDieDevice, 1, 0), QV_SML_SUCCESS);
    auto& driver = *drivers[qvtest::c_apiTwoDieDevice];
    // The device setter sent "xcore_ap_use 1" to die 0, turning 2 into 1.
    EXPECT_EQ(driver.Requests(0, SELVO_SMI_APUSEAGESWITCH), std::vector<std::string>{"xcore_ap_use 1"});
    // Die 1 got the device-wide request first and then its own "xcore_ap_use 0".
    EXPECT_EQ(driver.Requests(1, SELVO_SMI_APUSEAGESWITCH),
              (std::vector<std::string>{"xcore_ap_use 1", "xcore_ap_use 0"}));
}

}  // namespace
