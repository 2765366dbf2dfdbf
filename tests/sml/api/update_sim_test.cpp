// VBIOS upgrade, update toggle, firmware upgrade and reset end to end against
// the full simulated host: the image checks read the BAR sizes through the
// debugfs register window and the MMIO windows from /proc/iomem, and the
// upgrade request reaches the driver's seam.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "qvsml.h"
#include "sml/core/wait_times.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/ioctl_recorder.h"
#include "tests/support/sim_host.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
constexpr const char* c_image = "/var/lib/qv-simhost/vbios.bin";
constexpr unsigned c_device = 0;  // 0000:03:00.0, two dies, BAR0 registers 0x1500 (2048 KiB)

std::string Image(std::uint32_t pf, std::uint32_t vf) {
    std::string image(1024, '\0');
    const auto put = [&](std::size_t at, std::uint32_t word) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(word >> (8 * i));
    };
    put(0x78, 0x200);
    put(0x248, pf);
    put(0x24C, vf);
    return image;
}

class UpdateSimTest : public qvtest::QvSimHostTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    void PutImage(const std::string& bytes) {
        std::ofstream(Host().Real(c_image), std::ios::binary) << bytes;
    }
    QvSmlVbiosUpgradeArg_v2 Arg() {
        QvSmlVbiosUpgradeArg_v2 arg{};
        std::strcpy(arg.imagePath, Host().Real(c_image).c_str());  // the caller's own path
        arg.timeLimit = 120;
        return arg;
    }
    qvtest::QvRegistryReset reset;
    qvtest::QvIoctlRecorder driver;
};

TEST_F(UpdateSimTest, ImageChecksReadTheDeviceAndTheHost) {
    // Sizes equal to the device's, with a VF BAR: the MMIO windows have room.
    PutImage(Image(2048, 2048));
    auto arg = Arg();
    ASSERT_EQ(qvSmlVbiosUpgrade_v2(c_device, &arg), QV_SML_SUCCESS);
    EXPECT_EQ(arg.devicePfBarSize, 2048u);
    EXPECT_EQ(arg.deviceVfBarSize, 2048u);
    EXPECT_EQ(arg.imageVfBarSize, 2048u);
    ASSERT_EQ(driver.requests.size(), 2u) << "one request per die";
    EXPECT_EQ(driver.requests[1].record[13], 0x40);
    const std::string journal = Host().Read(c_journal);
    EXPECT_NE(journal.find("/sys/kernel/debug/qvcd/reg_dump\t0x010c04c4\\n"), std::string::npos) << journal;

    // Another PF size without a VF BAR: the difference is reported, the flash goes on.
    driver.requests.clear();
    PutImage(Image(4096, 0));
    arg = Arg();
    EXPECT_EQ(qvSmlDieVbiosUpgrade(c_device, 0, &arg), QV_SML_SUCCESS);
    EXPECT_EQ(driver.requests.size(), 1u);
    // With a VF BAR the difference stops it before any request.
    PutImage(Image(4096, 2048));
    arg = Arg();
    EXPECT_EQ(qvSmlDieVbiosUpgrade(c_device, 0, &arg), QV_SML_INVALID_INPUT);
    EXPECT_EQ(arg.status, 100u);
    EXPECT_EQ(driver.requests.size(), 1u);
}

TEST_F(UpdateSimTest, ToggleFirmwareAndReset) {
    unsigned on = 0;
    ASSERT_EQ(qvSmlGetVbiosUpdateToggle(c_device, &on), QV_SML_SUCCESS);
    EXPECT_EQ(on, 1u);
    ASSERT_EQ(qvSmlSetVbiosUpdateToggle(c_device, 0), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlGetVbiosUpdateToggle(c_device, &on), QV_SML_SUCCESS);
    EXPECT_EQ(on, 0u);
    ASSERT_EQ(qvSmlUpgradeFirmware(c_device, QV_SML_PERIPHERAL_SECOND), QV_SML_SUCCESS);
    const qvsml::QvScopedWaitTimes times({.resetPoll = 5ms, .resetStall = 100ms});
    EXPECT_EQ(qvSmlReset(c_device), QV_SML_SUCCESS) << "the simulated driver keeps its nodes";
    EXPECT_EQ(qvSmlFunctionLevelReset(c_device), QV_SML_SUCCESS);
    const std::string journal = Host().Read(c_journal);
    EXPECT_NE(journal.find("/0000:03:00.0/smi1/updatefw\t1\\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("/0000:03:00.0/smi/forcewarmreset\tnop\\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("/0000:03:00.0/smi/flr\t1\\n"), std::string::npos) << journal;
}

}  // namespace
