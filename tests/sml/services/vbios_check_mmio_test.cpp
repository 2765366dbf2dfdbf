// The MMIO window check: root windows parsed from iomem texts, the room they
// leave for the VF BARs of every GPU, and the cases that need no check.

#include "sml/services/vbios_check_mmio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/support/fake_gpu.h"

namespace {

using qvsml::QvVbiosCheckMmio;

// Runs the parser over iomem text with the given GPU addresses and keeps only each named root
// window's free byte count, so cases compare plain maps.
std::map<std::string, std::uint64_t> Windows(const std::string& text, const std::set<std::string>& bdfs = {}) {
    std::map<std::string, std::uint64_t> out;
    for (const auto& [name, window] : QvVbiosCheckMmio::ParseIomem(text, bdfs)) out[name] = window.freeBytes;
    return out;
}

// A window's free count is its size minus what lies inside it, at any depth. A nested bridge such
// as PCI Bus 0000:01 is not subtracted, but its children are: 0x100000 - 0x800 - 0x10000 in the
// third case. A listed GPU's own BAR stays free while what it holds is taken (0x10000 - 0x100).
// Two top-level lines of one bus add to 0x2000. Taking more than is left stops at 0 rather than
// wrapping.
TEST(VbiosCheckMmioTest, RootWindowsKeepTheBytesNotTakenByOthers) {
    struct Case {
        const char* name;
        const char* text;
        std::map<std::string, std::uint64_t> want;
    };
    const Case cases[] = {
        {"one empty window", "8000000000-ffffffffff : PCI Bus 0000:80\n", {{"PCI Bus 0000:80", 0x8000000000}}},
        {"lines that are no window are skipped",
         "00000000-00000fff : Reserved\n  00000000-000000ff : inside\n8000-8fff : PCI Bus 0000:00\n",
         {{"PCI Bus 0000:00", 0x1000}}},
        {"nested resources at any depth are taken, bridge windows are not",
         "0-fffff : PCI Bus 0000:00\n  1000-1fff : PCI Bus 0000:01\n    1000-17ff : thing\n  30000-3ffff : other\n",
         {{"PCI Bus 0000:00", 0x100000 - 0x800 - 0x10000}}},
        {"the GPUs' own BARs stay free",
         "0-ffff : PCI Bus 0000:00\n  0-fff : 0000:03:00.0\n    0-ff : nested in it\n",
         {{"PCI Bus 0000:00", 0x10000 - 0x100}}},
        {"two top-level lines of one root bus add up",
         "0-fff : PCI Bus 0000:00\nzz\n10000-10fff : PCI Bus 0000:00\n", {{"PCI Bus 0000:00", 0x2000}}},
        {"resources larger than the room left leave none",
         "0-fff : PCI Bus 0000:00\n  0-fff : a\n  0-fff : b\n", {{"PCI Bus 0000:00", 0}}},
        {"numbers over 64 bits and odd lines are ignored",
         "0-fff : PCI Bus 0000:00\n  0-1ffffffffffffffff : huge\n  nonsense\n  0-f  garbage\n",
         {{"PCI Bus 0000:00", 0x1000}}},
        {"tabs indent and blanks around the colon", "0-fff\t:PCI Bus 0000:00\n\t0-f :  x\n",
         {{"PCI Bus 0000:00", 0xff0}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the fourth case has a resource named 0000:03:00.0, so only its result depends on
        // this address.
        EXPECT_EQ(Windows(c.text, {"0000:03:00.0"}), c.want);
    }
}

// Both fake GPUs report ISA major 15, which the need test below ties to 0x3000000000 bytes each.
class VbiosCheckMmioHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        gpus.AddGpu({.bdf = "0000:03:00.0", .isaMajor = 15, .nodeId = 1, .gpuId = 0x11});
        gpus.AddGpu({.bdf = "0000:83:00.0", .isaMajor = 15, .nodeId = 2, .gpuId = 0x12});
        std::strcpy(info.bdfId, "0000:03:00.0");
    }
    // Writes the iomem text to a fake-host file and runs a fresh checker on it for the device in
    // info.
    QvSmlReturn Check(const std::string& iomem, std::set<std::string> bdfs) {
        gpus.Host().File("/proc/iomem-test", iomem);
        QvVbiosCheckMmio check("/proc/iomem-test", std::move(bdfs));
        return check.CheckMmio(info);
    }

    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    QvSmlDeviceInfo info{};
};

TEST_F(VbiosCheckMmioHostTest, RoomForEveryGpuOfTheHost) {
    const std::string window = "8000000000-ffffffffff : PCI Bus 0000:80\n";
    // One 0x8000000000-byte window holds the two needs of 0x3000000000, 0x6000000000 together. A
    // third address adds another need and fails.
    EXPECT_EQ(Check(window, {"0000:03:00.0", "0000:83:00.0"}), QV_SML_SUCCESS);
    EXPECT_EQ(Check(window, {"0000:03:00.0", "0000:83:00.0", "0000:c3:00.0"}), QV_SML_MMIO_SPACE_INSUFFICIENT);
    // Taking 0x2100000000 bytes leaves 0x5f00000000, just under the 0x6000000000 the two GPUs need
    // together.
    EXPECT_EQ(Check(window + "  8000000000-a0ffffffff : taken\n", {"0000:03:00.0", "0000:83:00.0"}),
              QV_SML_MMIO_SPACE_INSUFFICIENT);
    // An iomem file that cannot be read fails the check rather than passing it.
    gpus.Host().Remove("/proc/iomem-test");
    QvVbiosCheckMmio unreadable("/proc/iomem-test", {"0000:03:00.0"});
    EXPECT_EQ(unreadable.CheckMmio(info), QV_SML_MMIO_SPACE_INSUFFICIENT);
}

TEST_F(VbiosCheckMmioHostTest, NeedFollowsTheIsaVersion) {
    // ISA major 15 from the fixture needs 0x3000000000. Major 10, or an address whose ISA file
    // cannot be read, needs 0x5000000000.
    EXPECT_EQ(QvVbiosCheckMmio::GetVbiosNeedSize("0000:03:00.0"), 0x3000000000u);
    gpus.DieFile("0000:03:00.0", 0, "showisaversion", "isa major: 10\nisa minor: 0\n");
    EXPECT_EQ(QvVbiosCheckMmio::GetVbiosNeedSize("0000:03:00.0"), 0x5000000000u);
    EXPECT_EQ(QvVbiosCheckMmio::GetVbiosNeedSize("0000:99:00.0"), 0x5000000000u) << "unreadable";
}

// A sriov_totalvfs file makes the check pass even with empty iomem text, which would otherwise
// leave no room.
TEST_F(VbiosCheckMmioHostTest, GpuOfferingSriovNeedsNoCheck) {
    gpus.Host().File("/sys/bus/pci/devices/0000:03:00.0/sriov_totalvfs", "8\n");
    EXPECT_EQ(Check("", {"0000:03:00.0"}), QV_SML_SUCCESS);
}

// qvSmlInit registers a GPU flagged for the virtualization driver, after which empty iomem text
// still passes.
TEST_F(VbiosCheckMmioHostTest, HostWithVirtualizationDriverNeedsNoCheck) {
    gpus.AddGpu({.bdf = "0000:43:00.0", .deviceId = 0x4140, .qvgvm = true});
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_EQ(Check("", {"0000:03:00.0"}), QV_SML_SUCCESS);
}

// With no addresses given, the two GPUs found by qvSmlInit are needed together: 0x6000000000 fits
// in 0x8000000000 but not in 0x4000000000.
TEST_F(VbiosCheckMmioHostTest, GpusOfTheRegistryWhenNoneGiven) {
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_EQ(Check("8000000000-ffffffffff : PCI Bus 0000:80\n", {}), QV_SML_SUCCESS);
    EXPECT_EQ(Check("8000000000-bfffffffff : PCI Bus 0000:80\n", {}), QV_SML_MMIO_SPACE_INSUFFICIENT);
}

TEST_F(VbiosCheckMmioHostTest, AddressThatIsNoPciAddressIsRefused) {
    // Empty iomem text would give insufficient space, so the invalid-input result shows the
    // address is checked first.
    std::strcpy(info.bdfId, "../../etc");
    EXPECT_EQ(Check("", {"0000:03:00.0"}), QV_SML_INVALID_INPUT);
}

}  // namespace
