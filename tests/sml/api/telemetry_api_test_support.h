/*
 * Sets up the fixture for the telemetry API tests. TelemetryDriver fills a new fake driver handler
 * with canned file contents and request/answer pairs, the same for dies 0 and 1.
 * QvTelemetryApiTest adds two per-die files to the fake host through Customize. Its SetUp then
 * installs one such handler per API device and keeps them in drivers, so tests can reach them.
 * QvRunPointerCases runs table-described calls to check how null pointers are rejected.
 */
#pragma once
// The telemetry families (temperatures, power, counters, DIDT and DDC, clocks,
// DPM, utilisation) on the standard host: devices 0 and 1 answer through the
// recording fake driver channel, with answers to every request they read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/support/fake_gpu.h"

namespace qvtest {

// Concatenates `line` count times, so a zero or negative count gives an empty string; Lines(3, "v:
// 1\n") gives three "v: 1" lines, used where an answer needs a set number of rows.
inline std::string Lines(int count, const char* line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// Every interface the telemetry functions read, with answers to the requests.
inline std::shared_ptr<QvFakeDriverDataHandler> TelemetryDriver() {
    // A new handler on each call, so the two devices never share recorded requests or answers.
    auto driver = std::make_shared<QvFakeDriverDataHandler>();
    for (unsigned die : {0u, 1u}) {
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWTEMP, "hotspot: 5000\nsoc: 4000\nmc0: 4100\nmc1: 4200\n");
        for (auto op : {qvsml::SELVO_SMI_SHOWPMBUSVOL, qvsml::SELVO_SMI_SHOWPMBUSCUR, qvsml::SELVO_SMI_SHOWPMBUSPOWER})
            driver->SetFile(die, op, "core: 750\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWBOARDPOWERINFO, "in: 12000 2000 24000\n");
        driver->SetFile(die, qvsml::SELVO_SMI_IPPOWERSTATE, "vpud: 5\n");
        driver->SetFile(die, qvsml::SELVO_SMI_CAPABILITY, "power_limit: 300000\n");
        driver->SetFile(die, qvsml::SELVO_SMI_CONFIG_TBP, "450\n");
        driver->SetFile(die, qvsml::SELVO_SMI_POWERTEST, "mode: 1\n");
        driver->SetFile(die, qvsml::SELVO_SMI_PCIPOWERSTATE, "state: D0\n");
        // Answer ties a reply to one written request text, unlike SetFile's fixed contents; here
        // requests "1" and "2 0" to the same interface get different replies.
        driver->Answer(die, qvsml::SELVO_SMI_CTFCTRL, "1", "3\n");
        driver->Answer(die, qvsml::SELVO_SMI_CTFCTRL, "2 0", "5 -3\n");
        driver->Answer(die, qvsml::SELVO_SMI_COUNTERCTL, "2 0", "didt: 12\n");
        driver->Answer(die, qvsml::SELVO_SMI_COUNTERCTL, "0 0", "xcore: 1 2 3\n");
        // LP2COUNTER and SETPERFLEVEL exist but hold empty contents.
        driver->SetFile(die, qvsml::SELVO_SMI_LP2COUNTER, "");
        // Requests "1", "3", "5" and "7" get 6, 6, 5 and 4 rows; "9" gets a single limit line.
        driver->Answer(die, qvsml::SELVO_SMI_DIDTCTL, "1", Lines(6, "v: 1\n"));
        driver->Answer(die, qvsml::SELVO_SMI_DIDTCTL, "3", Lines(6, "v: 2\n"));
        driver->Answer(die, qvsml::SELVO_SMI_DIDTCTL, "5", Lines(5, "v: 3\n"));
        driver->Answer(die, qvsml::SELVO_SMI_DIDTCTL, "7", Lines(4, "v: 4\n"));
        driver->Answer(die, qvsml::SELVO_SMI_DIDTCTL, "9", "limit: 5\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWCLOCKS, "xcore clock: 1000\n");
        driver->Answer(die, qvsml::SELVO_SMI_SHOWCLOCKS, "4", "xcore clock: 1000\nxcore status: 1\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWSPREADSPECTRUM, "csc: 1 2 3\n");
        driver->SetFile(die, qvsml::SELVO_SMI_PMDECSRC, "reasons: 4\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWPERFLEVEL, "xcore: 3\nmc: 1\n");
        driver->SetFile(die, qvsml::SELVO_SMI_DPMCOUNT, "xcore: 16\nmc: 4\nsoc: 4\ndnoc: 4\nvpue: 4\nvpud: 4\nccx: 4\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SETPERFLEVEL, "");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWCLKRANGE, "xcore: 100 200\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWVOLTAGERANGE, "xcore: 700 800\n");
        driver->SetFile(die, qvsml::SELVO_SMI_DPMCTL, "xcore: 1 2 3 4 5\n");
        // Request "0" gets 15 three-field rows; each of "1", "3" and "5" gets 32 five-field rows.
        driver->Answer(die, qvsml::SELVO_SMI_DPM_TABLE_CTRL, "0", Lines(15, "r: 0 1 2\n"));
        for (const char* word : {"1", "3", "5"})
            driver->Answer(die, qvsml::SELVO_SMI_DPM_TABLE_CTRL, word, Lines(32, "e: 0 1 2 3 4\n"));
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWUSE, "dla: 10 20\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWXCUSE, "xcore: 1f\ndpc0: 10 20 30\n");
        driver->SetFile(die, qvsml::SELVO_SMI_DEVICEINFO, "dpc_count 1\nap_per_dpc 3\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWMEMINFO, "a: 1\nb: 2\nc: 3\n");
        driver->SetFile(die, qvsml::SELVO_SMI_SHOWMEMUSE, "a: 1\nb: 2\nc: 3\n");
        driver->SetFile(die, qvsml::SELVO_SMI_APUSEAGESWITCH, "xcore_ap_use: 1\n");
    }
    return driver;
}

// The standard host, with files read by name and devices 0 and 1 answering
// through the fake driver channel.
class QvTelemetryApiTest : public QvApiFrameTest {
protected:
    // Runs during host setup; these two files go under die 0 of both standard-host devices, so
    // they are read by name rather than through the fake driver channel.
    void Customize(QvFakeGpuHost& g) override {
        using namespace stdhost;
        for (const auto& bdf : {c_twoDie, c_oneDie}) {
            g.DieFile(bdf, 0, "showtstemp", "s0: 4000 4100\n");
            g.DieFile(bdf, 0, "dpminterval", "interval: 10\n");
        }
    }
    void SetUp() override {
        QvApiFrameTest::SetUp();
        // The result is stored at drivers[id], which fits the two-slot array only while both
        // device ids stay below 2.
        for (unsigned id : {c_apiTwoDieDevice, c_apiOneDieDevice}) {
            drivers[id] = InstallFakeDriver(id, TelemetryDriver());
        }
    }
    // Holds the installed handlers, indexed by API device id, for the life of each test.
    std::shared_ptr<QvFakeDriverDataHandler> drivers[2];
};

// A function with several pointers, each made null on its own (position
// `null`, 0-based; -1 none) for QvRunPointerCases.
struct QvPointerCase {
    const char* name;
    // How many pointer positions the call takes; each from 0 to pointers-1 is nulled in turn.
    int pointers;
    // Receives the device id and the index of the pointer to pass as null, and returns the API
    // status.
    std::function<int(unsigned id, int null)> call;
};

// Any one null pointer gives 9, even for an unknown device; none null succeeds.
inline void QvRunPointerCases(const std::vector<QvPointerCase>& cases) {
    // Both the unknown device and the one-die device must reject each null position, so the
    // pointer check has to come before the device lookup; only the one-die device is tried with no
    // null pointer.
    for (const auto& c : cases) {
        // Labels any failure inside this iteration with the case name.
        SCOPED_TRACE(c.name);
        for (int k = 0; k < c.pointers; ++k) {
            EXPECT_EQ(c.call(c_apiUnknownDevice, k), QV_SML_INVALID_INPUT) << "pointer " << k;
            EXPECT_EQ(c.call(c_apiOneDieDevice, k), QV_SML_INVALID_INPUT) << "pointer " << k;
        }
        EXPECT_EQ(c.call(c_apiOneDieDevice, -1), QV_SML_SUCCESS);
    }
}

}  // namespace qvtest
