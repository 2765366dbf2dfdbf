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

// The fixture adds nothing to the shared telemetry fixture. The table rows rely on its standard
// host and the fake driver channels it sets up per device.
class DeviceOperationApiTest : public qvtest::QvTelemetryApiTest {};

// Each call lambda receives the device id, a die index and a flag asking for a null output. Rows
// with pointers = false skip the null-pointer case, and rows with die = true also get the
// out-of-range die case.
TEST_F(DeviceOperationApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetCounter",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned long v = 0;
                 // P(n, v) supplies the output argument, giving a null pointer when the
                 // null-pointer case asks for one. The counter kind is fixed so that only id and
                 // pointer vary.
                 return int(qvSmlGetCounter(id, QV_SML_COUNTER_DIDT, P(n, v)));
             }},
        {.name = "qvSmlClearCounter",
         .call =
             [](unsigned id, unsigned, bool) {
                 // Clearing has no output pointer, so this row is checked only for the unknown
                 // device and the happy path.
                 return int(qvSmlClearCounter(id, QV_SML_COUNTER_PCC));
             },
         .pointers = false},
        {.name = "qvSmlGetCtfInfo",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlCtfInfo i{};
                 // The index argument is held at 0 in every case, so a failure can only come from
                 // the device id or the pointer.
                 return int(qvSmlGetCtfInfo(id, 0, P(n, i)));
             }},
        {.name = "qvSmlGetDieCounter",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 unsigned long v = 0;
                 // The die index comes from the runner unchanged, which is how the out-of-range
                 // die reaches the function's own check.
                 return int(qvSmlGetDieCounter(id, die, QV_SML_COUNTER_CTF, P(n, v)));
             },
         .die = true},
        {.name = "qvSmlClearDieCounter",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // No output pointer here either, so the row combines pointers = false with the
                 // die case.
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
    // Every row is run through the cases in the header comment, in that order, with one happy path
    // per row.
    qvtest::RunApiFrameRows(rows);
}

// The standard host with the driver's (empty) process tree.
class DeviceOperationControlApiTest : public DeviceOperationApiTest {
protected:
    // Calling the base hook first keeps the standard devices. Only the empty proc directory is
    // added on top.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        DeviceOperationApiTest::Customize(g);
        // The directory is created under the fake class directory with no entries, so no process
        // is found holding the driver until a test adds one.
        g.Host().Dir(std::string(qvtest::QvFakeGpuHost::c_classDir) + "proc");
    }
};

// The raw bus, test-mode, security-policy and VF-number functions; the
// happy path of the VF number is the PF bound to the virtualization driver.
TEST_F(DeviceOperationControlApiTest, FrameOfTheBusAndControlFunctions) {
    // This table runs on the host with the empty process tree, so the VF-number row's happy path
    // is not refused as busy.
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlReadSmbus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Read rows leave the last string field empty. Only the write rows fill it.
                 QvSmlIicInfo i{"0x58", "0x8b", 2, 0, ""};
                 return int(qvSmlReadSmbus(id, P(n, i)));
             }},
        {.name = "qvSmlReadPmbus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlIicInfo i{"0x40", "0x21", 1, 3, ""};
                 return int(qvSmlReadPmbus(id, P(n, i)));
             }},
        {.name = "qvSmlWriteSmbus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // Same first field as the SMBus read row, but with a different second field and a
                 // data string. This keeps read and write inputs distinct.
                 QvSmlIicInfo i{"0x58", "0x01", 1, 0, "0xff"};
                 return int(qvSmlWriteSmbus(id, P(n, i)));
             }},
        {.name = "qvSmlWritePmbus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlIicInfo i{"0x40", "0x21", 1, 3, "12"};
                 return int(qvSmlWritePmbus(id, P(n, i)));
             }},
        {.name = "qvSmlSetTestMode",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The die variant uses false and another label, so both flag values pass through
                 // the frame.
                 QvSmlTestMode m{true, "burn"};
                 return int(qvSmlSetTestMode(id, P(n, m)));
             }},
        {.name = "qvSmlSetSecurityPolicy",
         .call =
             [](unsigned id, unsigned, bool) {
                 // The policy is passed by value, so there is no null-pointer case.
                 return int(qvSmlSetSecurityPolicy(id, true));
             },
         .pointers = false},
        {.name = "qvSmlReadDieSmbus",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlIicInfo i{"0x58", "0x8b", 2, 0, ""};
                 // The die variants reuse the device-level inputs exactly. Any difference in
                 // outcome therefore comes from the die argument alone.
                 return int(qvSmlReadDieSmbus(id, die, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlReadDiePmbus",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlIicInfo i{"0x40", "0x21", 1, 3, ""};
                 return int(qvSmlReadDiePmbus(id, die, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlWriteDieSmbus",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlIicInfo i{"0x58", "0x01", 1, 0, "0xff"};
                 return int(qvSmlWriteDieSmbus(id, die, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlWriteDiePmbus",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlIicInfo i{"0x40", "0x21", 1, 3, "12"};
                 return int(qvSmlWriteDiePmbus(id, die, P(n, i)));
             },
         .die = true},
        {.name = "qvSmlSetDieTestMode",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlTestMode m{false, "x"};
                 return int(qvSmlSetDieTestMode(id, die, P(n, m)));
             },
         .die = true},
        {.name = "qvSmlSetDieSecurityPolicy",
         .call =
             [](unsigned id, unsigned die, bool) {
                 // Passes false where the device-level row passes true.
                 return int(qvSmlSetDieSecurityPolicy(id, die, false));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlSetVirtualDevicesNumber",
         .call =
             [](unsigned id, unsigned, bool) {
                 // happyId moves only the happy path to the PF bound to the virtualization driver.
                 // The failure cases still use the runner's usual ids.
                 return int(qvSmlSetVirtualDevicesNumber(id, 2));
             },
         .pointers = false,
         .happyId = qvtest::c_apiQvgvmDevice},
    };
    qvtest::RunApiFrameRows(rows);
}

TEST_F(DeviceOperationControlApiTest, VfNumberIsRefusedWhileAProcessHoldsTheDriver) {
    // With the empty process tree, nothing holds the driver, so the first request succeeds and its
    // effect can be read back from the VF number file.
    ASSERT_EQ(qvSmlSetVirtualDevicesNumber(qvtest::c_apiQvgvmDevice, 2), QV_SML_SUCCESS);
    // The value is written as text with a trailing newline, so the exact string "2\n" is expected
    // rather than just "2".
    EXPECT_EQ(gpus.Host().Read(gpus.DeviceDir(qvtest::stdhost::c_qvgvm) + "/vf_num"), "2\n");
    // Removing the file first is what lets the busy case be detected: if the refused call still
    // wrote anything, the file would reappear.
    gpus.Host().Remove(gpus.DeviceDir(qvtest::stdhost::c_qvgvm) + "/vf_num");
    // AddNodeHolder registers a process (pid 4242, name "holder") as holding the device node. From
    // here on the driver counts as in use.
    gpus.AddNodeHolder(4242, "holder");
    // The same request on the same device now returns QV_SML_DEVICE_BUSY instead of success. The
    // holder is the only thing that changed.
    EXPECT_EQ(qvSmlSetVirtualDevicesNumber(qvtest::c_apiQvgvmDevice, 2), QV_SML_DEVICE_BUSY);
    // The refused call must not have written the VF number at all, not even partially.
    EXPECT_FALSE(gpus.Host().Exists(gpus.DeviceDir(qvtest::stdhost::c_qvgvm) + "/vf_num"));
    // A device that is not the virtualization-driver PF gets QV_SML_NOT_SUPPORTED, not the busy
    // code, even while a holder exists.
    EXPECT_EQ(qvSmlSetVirtualDevicesNumber(qvtest::c_apiOneDieDevice, 2), QV_SML_NOT_SUPPORTED);
}

}  // namespace
