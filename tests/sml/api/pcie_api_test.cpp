// The C API frame of the PCIe functions: one table row per function (null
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

class PcieApiTest : public qvtest::QvIoFirmwareApiTest {};

// Each row's call lambda takes the device id, a die index and a flag; when the flag is true, every
// pointer argument is passed as null. Functions without a die argument ignore the die index.
TEST_F(PcieApiTest, PcieFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetPcieInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieInfo link{};
             return qvSmlGetPcieInfo(id, n ? nullptr : &link);
         },
         .happyCheck = [](unsigned id) {
             QvSmlPcieInfo link{};
             const int ret = qvSmlGetPcieInfo(id, &link);
             EXPECT_FLOAT_EQ(link.linkSpeed, 8.0f);
             EXPECT_EQ(link.linkWidth, 16u);
             return ret;
         }},
        {.name = "qvSmlGetPcieMaxLinkInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieInfo link{};
             return qvSmlGetPcieMaxLinkInfo(id, n ? nullptr : &link);
         },
         .happyCheck = [](unsigned id) {
             // The struct is pre-filled with non-zero values, so the zero checks below prove that
             // the call writes zeros rather than leaving the struct untouched.
             QvSmlPcieInfo link{1.0f, 1};
             const int ret = qvSmlGetPcieMaxLinkInfo(id, &link);  // a guest: no maximum
             EXPECT_FLOAT_EQ(link.linkSpeed, 0.0f);
             EXPECT_EQ(link.linkWidth, 0u);
             return ret;
         }},
        {.name = "qvSmlGetPcieThroughput",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieThroughput throughput{};
             return qvSmlGetPcieThroughput(id, n ? nullptr : &throughput);
         },
         .happyCheck = [](unsigned id) {
             QvSmlPcieThroughput throughput{};
             const int ret = qvSmlGetPcieThroughput(id, &throughput);
             // The expected throughput values are not consecutive numbers, so the check would
             // catch a function that reads the wrong entries.
             EXPECT_EQ(throughput.values[0], 11u);
             EXPECT_EQ(throughput.values[1], 13u);
             return ret;
         }},
        {.name = "qvSmlGetPcieBandwidth",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieBandwidth bandwidth{};
             return qvSmlGetPcieBandwidth(id, n ? nullptr : &bandwidth);
         },
         .happyCheck = [](unsigned id) {
             QvSmlPcieBandwidth bandwidth{};
             const int ret = qvSmlGetPcieBandwidth(id, &bandwidth);
             EXPECT_EQ(bandwidth.values[5], 16);
             return ret;
         }},
        // Brand 2: the generation and delay operations are the brand-1 devices'.
        {.name = "qvSmlSetPciSpeed",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetPciSpeed(id, QV_SML_PCI_GEN3); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetPciDelay",
         .call = [](unsigned id, unsigned, bool n) {
             // This row has no happyCheck; its happy path only compares the returned code with
             // QV_SML_NOT_SUPPORTED.
             unsigned delay = 0;
             return qvSmlGetPciDelay(id, n ? nullptr : &delay);
         },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlSetPciDelay",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetPciDelay(id, 0); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetDeviceSlot",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned slot = 0;
             return qvSmlGetDeviceSlot(id, n ? nullptr : &slot);
         },
         .happyCheck = [](unsigned id) {
             unsigned slot = 0;
             const int ret = qvSmlGetDeviceSlot(id, &slot);
             // 0x0304 is the slot id that the standard host reports for this device.
             EXPECT_EQ(slot, 0x0304u);
             unsigned other = 0;
             // The two-die device has no slot entry, so the slot lookup answers
             // QV_SML_NOT_SUPPORTED rather than 0.
             EXPECT_EQ(qvSmlGetDeviceSlot(qvtest::c_apiTwoDieDevice, &other), QV_SML_NOT_SUPPORTED);
             return ret;
         }},
    };
    // The runner runs the error cases of every row and then that row's happy path.
    qvtest::RunApiFrameRows(rows);
}

}  // namespace
