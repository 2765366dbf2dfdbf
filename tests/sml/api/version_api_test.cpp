// The C API frame of the version functions: one table row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host).

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/io_firmware_api_test_support.h"
#include "tests/support/scoped_env.h"

namespace {

using qvtest::QvApiFrameRow;
using ScopedEnv = qvtest::QvScopedEnv;
using namespace qvtest::stdhost;

// Adds nothing to the IO and firmware fixture, which supplies the limited and unknown devices used
// in the happy checks.
class VersionApiTest : public qvtest::QvIoFirmwareApiTest {};

TEST_F(VersionApiTest, VersionFunctions) {
    // ZELU_PATH is unset while the rows run, so the zelu version checked below is read without
    // that variable.
    ScopedEnv zelu("ZELU_PATH", nullptr);
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetVersion",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlVersion version{};
             return qvSmlGetVersion(id, n ? nullptr : &version);
         },
         .happyCheck = [](unsigned id) {
             QvSmlVersion version{};
             const int ret = qvSmlGetVersion(id, &version);
             EXPECT_STREQ(version.biosVersion, "1.4.2");
             EXPECT_STREQ(version.driverVersion, "3.0.1");
             EXPECT_STREQ(version.zeluVersion, "12.34.0.1");
             EXPECT_STREQ(version.fwVersion.smp0, "2.1.0");
             EXPECT_STREQ(version.fwVersion.ccx0, "0.5");
             EXPECT_STREQ(version.fwVersion.smp1, "unknown");
             EXPECT_STREQ(version.fwVersion.vr1, "not support");
             return ret;
         }},
        {.name = "qvSmlGetDieVersion",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlVersion version{};
             return qvSmlGetDieVersion(id, die, n ? nullptr : &version);
         },
         .die = true},
        {.name = "qvSmlGetDeviceVersion",
         .call = [](unsigned id, unsigned, bool n) {
             // Length starts at the buffer size, 32, and is passed by pointer because the function
             // writes it back.
             char text[32];
             unsigned length = sizeof text;
             return qvSmlGetDeviceVersion(id, QV_SML_VERSION_UNIT_VBIOS, n ? nullptr : text, n ? nullptr : &length);
         },
         .happyCheck = [](unsigned id) {
             char text[32] = {};
             unsigned length = sizeof text;
             const int ret = qvSmlGetDeviceVersion(id, QV_SML_VERSION_UNIT_DRIVER, text, &length);
             EXPECT_STREQ(text, "3.0.1");
             // Length comes back as 6 for "3.0.1": five characters plus the terminator.
             EXPECT_EQ(length, 6u);
             // A limited device serves its VBIOS version from its directory.
             length = sizeof text;
             // The VBIOS unit still works on a limited device, while DRIVER on the same device
             // gives 9.
             EXPECT_EQ(qvSmlGetDeviceVersion(qvtest::c_apiLimitedDevice, QV_SML_VERSION_UNIT_VBIOS, text, &length),
                       QV_SML_SUCCESS);
             EXPECT_STREQ(text, "0.9.9");
             EXPECT_EQ(qvSmlGetDeviceVersion(qvtest::c_apiLimitedDevice, QV_SML_VERSION_UNIT_DRIVER, text, &length),
                       QV_SML_INVALID_INPUT);
             EXPECT_EQ(qvSmlGetDeviceVersion(qvtest::c_apiUnknownDevice, QV_SML_VERSION_UNIT_DRIVER, text, &length),
                       QV_SML_INVALID_INPUT);  // other units: 9 before the record is looked up
             return ret;
         }},
        {.name = "qvSmlGetDeviceDieVersion",
         .call = [](unsigned id, unsigned die, bool n) {
             char text[32];
             unsigned length = sizeof text;
             return qvSmlGetDeviceDieVersion(id, die, QV_SML_VERSION_UNIT_VBIOS, n ? nullptr : text,
                                             n ? nullptr : &length);
         },
         .die = true,
         .happyCheck = [](unsigned id) {
             // Die 0's SMP0 text equals the device-level smp0 field, "2.1.0".
             char text[32] = {};
             unsigned length = sizeof text;
             const int ret = qvSmlGetDeviceDieVersion(id, 0, QV_SML_VERSION_UNIT_SMP0, text, &length);
             EXPECT_STREQ(text, "2.1.0");
             // A limited device: no die check, the die's own interface directory.
             length = sizeof text;
             // Die 1 of the limited device answers from that die's own directory, "0.9.8", without
             // a range check.
             EXPECT_EQ(qvSmlGetDeviceDieVersion(qvtest::c_apiLimitedDevice, 1, QV_SML_VERSION_UNIT_VBIOS, text,
                                                &length),
                       QV_SML_SUCCESS);
             EXPECT_STREQ(text, "0.9.8");
             // Die 5 has no directory, so the answer is a sysfs error, yet the buffer still gets
             // "unknown".
             EXPECT_EQ(qvSmlGetDeviceDieVersion(qvtest::c_apiLimitedDevice, 5, QV_SML_VERSION_UNIT_VBIOS, text,
                                                &length),
                       QV_SML_SYSFS_ERROR);
             EXPECT_STREQ(text, "unknown");
             return ret;
         }},
        {.name = "qvSmlGetPptableVersion",
         .call = [](unsigned id, unsigned, bool n) {
             char text[32];
             return qvSmlGetPptableVersion(id, sizeof text, n ? nullptr : text);
         },
         .happyCheck = [](unsigned id) {
             // The sentinel shows that a zero length answers 9 for an unknown device without
             // touching the buffer.
             char text[32] = "sentinel";
             EXPECT_EQ(qvSmlGetPptableVersion(qvtest::c_apiUnknownDevice, 0, text), QV_SML_INVALID_INPUT);
             EXPECT_STREQ(text, "sentinel");
             const int ret = qvSmlGetPptableVersion(id, sizeof text, text);
             EXPECT_STREQ(text, "7.1");
             return ret;
         }},
        {.name = "qvSmlGetDiePptableVersion",
         .call = [](unsigned id, unsigned die, bool n) {
             char text[32];
             return qvSmlGetDiePptableVersion(id, die, sizeof text, n ? nullptr : text);
         },
         .die = true,
         .happyCheck = [](unsigned id) {
             char text[32] = "sentinel";
             // Length 0 gives 9 on a valid device and die as well.
             EXPECT_EQ(qvSmlGetDiePptableVersion(id, 0, 0, text), QV_SML_INVALID_INPUT);
             const int ret = qvSmlGetDiePptableVersion(id, 0, sizeof text, text);
             EXPECT_STREQ(text, "7.1");
             return ret;
         }},
        {.name = "qvSmlGetZeluVersion",
         .call = [](unsigned, unsigned, bool n) {
             // The pptable functions take the room as a value, not by pointer, so nothing is
             // written back.
             char text[32];
             unsigned length = sizeof text;
             return qvSmlGetZeluVersion(n ? nullptr : text, n ? nullptr : &length);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             char text[32] = {};
             unsigned length = 6;
             const int ret = qvSmlGetZeluVersion(text, &length);
             EXPECT_STREQ(text, "12.34");  // cut to the room
             EXPECT_EQ(length, 6u);        // not written back
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

// Each pointer (and each length that must give room) null or 0 on its own,
// for a registered, a limited and an unknown device: a function that tested
// only one of them before the lookup, or tested one after it, would answer 6
// or reach the service.
TEST_F(VersionApiTest, EachPointerAndLengthIsTestedOnItsOwn) {
    // One buffer and length shared by reference across every case; the runner resets them between
    // calls.
    qvtest::QvCallerRoom room;
    constexpr auto vbios = QV_SML_VERSION_UNIT_VBIOS;
    // Die 9 lies beyond every die used above, so a function that checked the die or reached the
    // service before the argument could not give 9.
    const std::vector<qvtest::QvSingleArgumentCase> cases = {
        {"qvSmlGetDeviceVersion, null text", [&](unsigned id) { return qvSmlGetDeviceVersion(id, vbios, nullptr, &room.length); },
         false},
        {"qvSmlGetDeviceVersion, null length", [&](unsigned id) { return qvSmlGetDeviceVersion(id, vbios, room.text, nullptr); },
         false},
        {"qvSmlGetDeviceDieVersion, null text",
         [&](unsigned id) { return qvSmlGetDeviceDieVersion(id, 9, vbios, nullptr, &room.length); }, false},
        {"qvSmlGetDeviceDieVersion, null length",
         [&](unsigned id) { return qvSmlGetDeviceDieVersion(id, 9, vbios, room.text, nullptr); }, false},
        {"qvSmlGetPptableVersion, length 0", [&](unsigned id) { return qvSmlGetPptableVersion(id, 0, room.text); }, false},
        {"qvSmlGetDiePptableVersion, length 0", [&](unsigned id) { return qvSmlGetDiePptableVersion(id, 9, 0, room.text); },
         false},
        {"qvSmlGetZeluVersion, null text", [&](unsigned) { return qvSmlGetZeluVersion(nullptr, &room.length); }, false},
        {"qvSmlGetZeluVersion, null length", [&](unsigned) { return qvSmlGetZeluVersion(room.text, nullptr); }, false},
    };
    // The runner calls each case for a registered, a limited and an unknown device.
    qvtest::QvRunSingleArgumentCases(cases, room);
}

}  // namespace
