// The C API frame of the update, dump, update-toggle, SR-IOV and force-flash
// functions: one row per function on the standard host with the driver's
// requests recorded, the record fallback of the VBIOS upgrades for a limited
// device, and the force flash's own sequence.

#include <cstring>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/sml/api/telemetry_api_test_support.h"
#include "tests/support/fake_spi_flash.h"
#include "tests/support/ioctl_recorder.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
namespace stdhost = qvtest::stdhost;

// Checks the C API frame of the VBIOS, peripheral, dump, SR-IOV, update-toggle and force-flash
// functions, then the limited device's upgrade and force flash in detail. Customize lays out a
// small file at c_image and gives the one-die device an sriov_totalvfs of 8 and an
// update_flash_lock of 0 on its die 0. It also stores the image's caller path in g_image, which
// ForcedArg and the row lambdas read. The driver member records the requests the library sends to
// the driver during each test, so tests can count them and read their records. The last test swaps
// in a larger image and device files and checks the written image through a fake SPI flash.
constexpr const char* c_image = "/root/vbios.bin";
// The caller's path of the image laid out at c_image (image paths are the
// caller's own, not below the host root).
std::string g_image;

// strcpy copies into the fixed imagePath array, so g_image must fit there with its terminator;
// force is set to 1.
QvSmlVbiosUpgradeArg_v2 ForcedArg() {
    QvSmlVbiosUpgradeArg_v2 arg{};
    std::strcpy(arg.imagePath, g_image.c_str());
    arg.force = 1;
    return arg;
}

class UpdateApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& host) override {
        host.Host().File(c_image, "image").File(host.DeviceDir(stdhost::c_oneDie) + "/sriov_totalvfs", "8\n");
        g_image = host.Host().Real(c_image);
        host.DieFile(stdhost::c_oneDie, 0, "update_flash_lock", "0\n");
    }
    // Lives for the whole test, so requests from every row and case accumulate in requests.
    qvtest::QvIoctlRecorder driver;
};

TEST_F(UpdateApiTest, FrameOfEveryFunction) {
    // Rows that need a path capture this pointer by value; it stays valid while g_image is
    // unchanged during the table run.
    const char* const path = g_image.c_str();
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlVbiosUpgrade",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // The first-version argument is filled the same way ForcedArg fills the _v2
                 // struct.
                 QvSmlVbiosUpgradeArg arg{};
                 std::strcpy(arg.imagePath, g_image.c_str());
                 arg.force = 1;
                 return int(qvSmlVbiosUpgrade(id, P(n, arg)));
             }},
        {.name = "qvSmlVbiosUpgrade_v2",
         .call =
             [](unsigned id, unsigned, bool n) {
                 auto arg = ForcedArg();
                 return int(qvSmlVbiosUpgrade_v2(id, P(n, arg)));
             }},
        {.name = "qvSmlDieVbiosUpgrade",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 auto arg = ForcedArg();
                 return int(qvSmlDieVbiosUpgrade(id, die, P(n, arg)));
             },
         .die = true},
        {.name = "qvSmlDumpVbios",
         .call =
             [path](unsigned id, unsigned, bool n) {
                 unsigned status = 0;
                 // The path is nulled on the flag, together with the status argument built by P.
                 return int(qvSmlDumpVbios(id, 1, n ? nullptr : path, P(n, status)));
             }},
        {.name = "qvSmlUpgradeFirmware",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlUpgradeFirmware(id, QV_SML_PERIPHERAL_SECOND)); },
         .pointers = false},
        {.name = "qvSmlUpgradeDieFirmware",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlUpgradeDieFirmware(id, die, QV_SML_PERIPHERAL_SECOND));
             },
         .pointers = false,
         .die = true},
        {.name = "qvSmlPeripheralUpgrade",
         .call =
             [path](unsigned id, unsigned, bool n) {
                 unsigned status = 0;
                 return int(qvSmlPeripheralUpgrade(id, 1, n ? nullptr : path, QV_SML_PERIPHERAL_VBIOS, P(n, status)));
             }},
        {.name = "qvSmlDiePeripheralUpgrade",
         .call =
             [path](unsigned id, unsigned die, bool n) {
                 unsigned status = 0;
                 return int(qvSmlDiePeripheralUpgrade(id, die, 1, n ? nullptr : path, QV_SML_PERIPHERAL_VBIOS,
                                                      P(n, status)));
             },
         .die = true},
        {.name = "qvSmlDumpPeripheral",
         .call =
             [path](unsigned id, unsigned, bool n) {
                 unsigned status = 0;
                 return int(qvSmlDumpPeripheral(id, 1, n ? nullptr : path, QV_SML_PERIPHERAL_SECOND, P(n, status)));
             }},
        {.name = "qvSmlDumpDiePeripheral",
         .call =
             [path](unsigned id, unsigned die, bool n) {
                 unsigned status = 0;
                 return int(
                     qvSmlDumpDiePeripheral(id, die, 1, n ? nullptr : path, QV_SML_PERIPHERAL_SECOND, P(n, status)));
             },
         .die = true},
        {.name = "qvSmlGetSriovState",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned state = 0;
                 return int(qvSmlGetSriovState(id, P(n, state)));
             }},
        {.name = "qvSmlGetSriovTotalVfNumber",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned count = 0;
                 return int(qvSmlGetSriovTotalVfNumber(id, P(n, count)));
             },
         .happyCheck =
             [](unsigned id) {
                 unsigned count = 0;
                 const int rc = qvSmlGetSriovTotalVfNumber(id, &count);
                 // 8 is the sriov_totalvfs content written in Customize.
                 EXPECT_EQ(count, 8u);
                 return rc;
             }},
        {.name = "qvSmlGetVbiosUpdateToggle",
         .call =
             [](unsigned id, unsigned, bool n) {
                 unsigned on = 0;
                 return int(qvSmlGetVbiosUpdateToggle(id, P(n, on)));
             },
         .deviceFirst = true,
         .happyCheck =
             [](unsigned id) {
                 unsigned on = 0;
                 const int rc = qvSmlGetVbiosUpdateToggle(id, &on);
                 EXPECT_EQ(on, 1u);
                 return rc;
             }},
        {.name = "qvSmlSetVbiosUpdateToggle",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlSetVbiosUpdateToggle(id, 1)); },
         .pointers = false},
        {.name = "qvSmlVbiosForceFlash",
         .call =
             [](unsigned id, unsigned, bool n) {
                 char image[] = "/root/vbios.bin";
                 QvSmlVbiosForceFlashReturn status{};
                 return int(qvSmlVbiosForceFlash(id, n ? nullptr : image, P(n, status)));
             },
         .happy = QV_SML_NOT_SUPPORTED},  // a listed device: the driver serves it
    };
    qvtest::RunApiFrameRows(rows);
    // At least one driver request must have been recorded across the whole table.
    EXPECT_FALSE(driver.requests.empty());
}

TEST_F(UpdateApiTest, LimitedDeviceIsUpgradedFromItsRecord) {
    auto arg = ForcedArg();
    // The limited device has one die, so die 1 is rejected; the whole-device upgrade that follows
    // sends exactly one request.
    EXPECT_EQ(qvSmlDieVbiosUpgrade(qvtest::c_apiLimitedDevice, 1, &arg), QV_SML_INVALID_DIE_ID) << "one die";
    ASSERT_EQ(qvSmlVbiosUpgrade_v2(qvtest::c_apiLimitedDevice, &arg), QV_SML_SUCCESS);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(qvtest::QvIoctlRecorder::Word(driver.requests[0].record.data(), 0), 0x1300u);
}

TEST_F(UpdateApiTest, ForceFlashServesOnlyDevicesTheDriverCannotReach) {
    char image[] = "/root/vbios.bin";
    QvSmlVbiosForceFlashReturn status{};
    EXPECT_EQ(qvSmlVbiosForceFlash(qvtest::c_apiOneDieDevice, image, &status), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(status.status, 5u) << "listed";
    EXPECT_EQ(qvSmlVbiosForceFlash(qvtest::c_apiUnknownDevice, image, &status), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(status.status, 2u) << "neither listed nor limited";
    EXPECT_EQ(qvSmlVbiosForceFlash(3, image, &status), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(status.status, 5u) << "limited, but its power state answers";
    // Cleared so the 6 below is known to come from this call, not the previous one.
    status.status = 0;
    EXPECT_EQ(qvSmlVbiosForceFlash(qvtest::c_apiLimitedDevice, image, &status), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(status.status, 6u) << "reaches the force flash: no BAR 5 on this host";
}

TEST_F(UpdateApiTest, ForceFlashOfALimitedDeviceEndToEnd) {
    const std::string dir = gpus.DeviceDir(stdhost::c_limited);
    std::string resource;
    // Six resource lines; only index 5 has a region, from 0xc0000000 to 0xc007ffff, which is
    // 0x80000 bytes.
    for (int i = 0; i < 6; ++i) resource += i == 5 ? "0x00000000c0000000 0x00000000c007ffff 0x0000000000040200\n"
                                                   : "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    gpus.Host().File(dir + "/resource", resource).File(dir + "/config", std::string(64, '\0'));
    // A 0x200000-byte image filled with 0x3C, with the 32-bit value 0x20101 stored at byte 124,
    // word 31.
    std::string image(0x200000, '\x3C');
    const unsigned sku = 0x20101;
    std::memcpy(&image[31 * 4], &sku, 4);
    gpus.Host().File(c_image, image);
    // The fake flash is placed at 0xc0000000, the base of region 5 in the resource file.
    qvtest::QvFakeSpiFlash bar(0xc0000000);
    bar.SetBoardSku(0x4000);
    QvSmlVbiosForceFlashReturn status{};
    ASSERT_EQ(qvSmlVbiosForceFlash(qvtest::c_apiLimitedDevice, g_image.data(), &status), QV_SML_SUCCESS);
    // Success alone is not enough: the flash must hold the whole image byte for byte.
    EXPECT_EQ(bar.flash, std::vector<std::uint8_t>(image.begin(), image.end()));
}

}  // namespace
