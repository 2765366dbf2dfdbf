/*
 * Tests QvPcie against a fake host file tree and an in-memory driver channel. The current link
 * speed and width come from the channel. The maximum link is read from the max_link_speed and
 * max_link_width files of both the device directory and the bridge directory above it, and the
 * lower of each is kept. Speed and delay settings are written to real files in the device's smi
 * directory. Virtual functions are refused every link operation, and a non-PF guest reports a zero
 * maximum. The last part feeds DecodeDmi hand-built SMBIOS byte tables and checks slot lookups by
 * bus and device number, including damaged tables.
 */
#include "sml/services/pcie.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sml/core/device.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/fake_host.h"

namespace qvsml {
namespace {

using qvtest::QvFakeDriverDataHandler;

// The device link resolves to c_deviceDir, whose parent is the bridge directory; the maximum link
// needs that resolution to find the bridge.
constexpr const char* c_deviceLink = "/sys/bus/pci/devices/0000:3b:00.0";
constexpr const char* c_bridgeDir = "/sys/devices/pci0000:00/0000:00:01.0";
constexpr const char* c_deviceDir = "/sys/devices/pci0000:00/0000:00:01.0/0000:3b:00.0";

// A device 0000:3b:00.0 below the bridge 0000:00:01.0, with an in-memory
// driver channel for its interface files and real files for the PCI attributes.
class PcieTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The smi subdirectory holds the settings files; one test removes it to make a write fail.
        host.Dir(c_deviceDir).Dir(std::string(c_deviceDir) + "/smi");
        host.Link(c_deviceLink, c_deviceDir);
        device = MakeDevice(c_deviceLink);
    }

    // Every device made here shares the one channel, is brand QVP and is a PF, and PF mode alone
    // lets the maximum link be reported whatever the vm type.
    std::shared_ptr<QvDevice> MakeDevice(const std::string& dir) {
        auto d = std::make_shared<QvDevice>(dir, 0x9999, 0x4020);
        d->SetDriverDataHandler(channel);
        d->SetDeviceBrand(QV_SML_BRAND_QVP);
        d->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_PF);  // a virtualisation host
        return d;
    }

    // A null argument leaves that file as it is; callers that want it absent remove it first.
    void MaxLink(const char* deviceSpeed, const char* deviceWidth, const char* bridgeSpeed, const char* bridgeWidth) {
        const std::string dev = c_deviceDir, bridge = c_bridgeDir;
        if (deviceSpeed) host.File(dev + "/max_link_speed", deviceSpeed);
        if (deviceWidth) host.File(dev + "/max_link_width", deviceWidth);
        if (bridgeSpeed) host.File(bridge + "/max_link_speed", bridgeSpeed);
        if (bridgeWidth) host.File(bridge + "/max_link_width", bridgeWidth);
    }

    std::string Smi(const char* name) const { return std::string(c_deviceDir) + "/smi/" + name; }

    qvtest::QvFakeHost host;
    // Shared by every device from MakeDevice, so files set on it are seen by each.
    std::shared_ptr<QvFakeDriverDataHandler> channel = std::make_shared<QvFakeDriverDataHandler>();
    std::shared_ptr<QvDevice> device;
    QvPcie pcie;
};

TEST_F(PcieTest, CurrentLinkSpeedAndWidthFromTheDriver) {
    struct Case {
        // rc, wantSpeed and wantWidth are the expected result and fields, with -1.0 and 99 meaning
        // the field was never written.
        const char* speed;  // nullptr: no interface file
        const char* width;
        int rc;
        float wantSpeed;
        unsigned wantWidth;
    };
    // Speed is the number before the first blank, and a line not starting with a digit reads 0.0;
    // width takes its base from the prefix, so 0x10 is 16 and 010 is 8. Speed is written before
    // width is read, so a width failure leaves 8.0 in place.
    const Case cases[] = {
        {"8.0 GT/s\n", "16\n", QV_SML_SUCCESS, 8.0f, 16},
        {"16.0 GT/s PCIe\n", "0x10\n", QV_SML_SUCCESS, 16.0f, 16},  // width with automatic base
        {"2.5 GT/s\n", "010\n", QV_SML_SUCCESS, 2.5f, 8},           // a leading 0 is octal
        {"Unknown speed\n", "8\n", QV_SML_SUCCESS, 0.0f, 8},        // not a digit: speed 0.0
        {"16.0\n", "16\n", QV_SML_SYSFS_ERROR, -1.0f, 99},          // no blank after the number
        {"", "16\n", QV_SML_SYSFS_ERROR, -1.0f, 99},                // no line
        {"8.0 GT/s\n", "not supported\n", QV_SML_NOT_SUPPORTED, 8.0f, 99},
        {"8.0 GT/s\n", "x16\n", QV_SML_SYSFS_ERROR, 8.0f, 99},
        {"8.0 GT/s\n", nullptr, QV_SML_NOT_SUPPORTED, 8.0f, 99},    // speed stays written
        {nullptr, "16\n", QV_SML_NOT_SUPPORTED, -1.0f, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed ? c.speed : "(no speed file)");
        // Clearing the channel's files makes a null entry mean the file is absent.
        channel->files.clear();
        if (c.speed) channel->SetFile(0, SELVO_SMI_PCICURRENTLINKSPEED, c.speed);
        if (c.width) channel->SetFile(0, SELVO_SMI_PCICURRENTLINKWIDTH, c.width);
        QvSmlPcieInfo info{-1.0f, 99};
        EXPECT_EQ(pcie.GetPcieInfo(*device, &info), c.rc);
        EXPECT_FLOAT_EQ(info.linkSpeed, c.wantSpeed);
        EXPECT_EQ(info.linkWidth, c.wantWidth);
    }
}

TEST_F(PcieTest, VirtualFunctionsHaveNoLinkOperations) {
    // Every file is present, so the NOT_SUPPORTED from each of the seven calls comes from the VF
    // mode alone.
    device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_VF);
    channel->SetFile(0, SELVO_SMI_PCICURRENTLINKSPEED, "8.0 GT/s\n");
    channel->SetFile(0, SELVO_SMI_PCICURRENTLINKWIDTH, "16\n");
    MaxLink("16.0 GT/s PCIe\n", "16\n", "16.0 GT/s PCIe\n", "16\n");
    QvSmlPcieInfo info{};
    QvSmlPcieBandwidth bandwidth{};
    QvSmlPcieThroughput throughput{};
    uint32_t delay = 0;
    EXPECT_EQ(pcie.GetPcieInfo(*device, &info), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(pcie.GetPcieMaxLinkInfo(*device, &info), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(pcie.GetPcieBandwidth(*device, &bandwidth), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(pcie.GetPcieThroughput(*device, &throughput), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(pcie.SetPciSpeed(*device, QV_SML_PCI_GEN1), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(pcie.GetPciDelay(*device, &delay), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(pcie.SetPciDelay(*device, 5), QV_SML_NOT_SUPPORTED);
}

TEST_F(PcieTest, MaximumLinkIsTheLowerOfDeviceAndBridge) {
    struct Case {
        const char* name;
        const char *devSpeed, *devWidth, *bridgeSpeed, *bridgeWidth;  // nullptr: no file
        int rc;
        float speed;
        unsigned width;
    };
    // Speed and width are each the lower of device and bridge, taken separately. A speed that
    // fails to parse, lies below 1 GT/s or is missing on either side, or a width that is missing
    // or not a number, is a SYSFS_ERROR and leaves the info untouched.
    const Case cases[] = {
        {"bridge slower", "16.0 GT/s PCIe\n", "16\n", "8.0 GT/s PCIe\n", "8\n", QV_SML_SUCCESS, 8.0f, 8},
        {"device slower", "8.0 GT/s PCIe\n", "4\n", "32.0 GT/s PCIe\n", "16\n", QV_SML_SUCCESS, 8.0f, 4},
        {"speed from one, width from other", "32.0 GT/s PCIe\n", "4\n", "16.0 GT/s PCIe\n", "16\n",
         QV_SML_SUCCESS, 16.0f, 4},
        // An unreadable maximum is an error, never the fastest generation.
        {"device speed unknown", "Unknown\n", "16\n", "8.0 GT/s PCIe\n", "8\n", QV_SML_SYSFS_ERROR, -1.0f, 99},
        {"bridge speed unknown", "16.0 GT/s PCIe\n", "16\n", "Unknown\n", "8\n", QV_SML_SYSFS_ERROR, -1.0f, 99},
        {"speed below 1 GT/s", "0.5 GT/s PCIe\n", "16\n", "8.0 GT/s PCIe\n", "8\n", QV_SML_SYSFS_ERROR, -1.0f, 99},
        {"speed without a blank", "16.0\n", "16\n", "8.0 GT/s PCIe\n", "8\n", QV_SML_SYSFS_ERROR, -1.0f, 99},
        {"empty speed", "", "16\n", "8.0 GT/s PCIe\n", "8\n", QV_SML_SYSFS_ERROR, -1.0f, 99},
        {"bridge without maximum (host bridge)", "16.0 GT/s PCIe\n", "16\n", nullptr, nullptr, QV_SML_SYSFS_ERROR,
         -1.0f, 99},
        {"device width missing", "16.0 GT/s PCIe\n", nullptr, "8.0 GT/s PCIe\n", "8\n", QV_SML_SYSFS_ERROR, -1.0f,
         99},
        {"bridge width not a number", "16.0 GT/s PCIe\n", "16\n", "8.0 GT/s PCIe\n", "wide\n", QV_SML_SYSFS_ERROR,
         -1.0f, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* dir : {c_deviceDir, c_bridgeDir}) {
            // MaxLink only adds files, so each case starts with none on either side.
            host.Remove(std::string(dir) + "/max_link_speed").Remove(std::string(dir) + "/max_link_width");
        }
        MaxLink(c.devSpeed, c.devWidth, c.bridgeSpeed, c.bridgeWidth);
        QvSmlPcieInfo info{-1.0f, 99};
        EXPECT_EQ(pcie.GetPcieMaxLinkInfo(*device, &info), c.rc);
        EXPECT_FLOAT_EQ(info.linkSpeed, c.speed);
        EXPECT_EQ(info.linkWidth, c.width);
    }
}

TEST_F(PcieTest, OnlyVirtualisationHostsReportAMaximumLink) {
    MaxLink("16.0 GT/s PCIe\n", "16\n", "16.0 GT/s PCIe\n", "16\n");
    struct Case {
        const char* name;
        bool pf;
        const char* vmType;  // nullptr: no "showvmtype"
        float speed;
        unsigned width;
    };
    // A PF reports its maximum whatever the vm type; otherwise only a showvmtype of exactly guest
    // and a newline, or no readable showvmtype, gives 0 speed and width, still with SUCCESS. An
    // empty file or guest followed by a blank counts as host.
    const Case cases[] = {
        {"PF with VFs", true, "guest\n", 16.0f, 16},
        {"host by vm type", false, "host\n", 16.0f, 16},
        {"empty vm type counts as host", false, "", 16.0f, 16},
        {"guest", false, "guest\n", 0.0f, 0},
        {"guest with trailing blank is no guest", false, "guest \n", 16.0f, 16},
        {"vm type unreadable", false, nullptr, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel->files.clear();
        if (c.vmType) channel->SetFile(0, SELVO_SMI_SHOWVMTYPE, c.vmType);
        device->SetDeviceVirtualizationMode(c.pf ? QV_SML_VIRTUALIZATION_PF : QV_SML_VIRTUALIZATION_NONE);
        QvSmlPcieInfo info{-1.0f, 99};
        EXPECT_EQ(pcie.GetPcieMaxLinkInfo(*device, &info), QV_SML_SUCCESS);
        EXPECT_FLOAT_EQ(info.linkSpeed, c.speed);
        EXPECT_EQ(info.linkWidth, c.width);
    }
}

TEST_F(PcieTest, UnresolvableDeviceDirectoryIsABridgeFailure) {
    // No link exists for this path, so the device directory cannot be resolved and no bridge is
    // found; info stays untouched.
    auto missing = MakeDevice("/sys/bus/pci/devices/0000:99:00.0");
    QvSmlPcieInfo info{-1.0f, 99};
    EXPECT_EQ(pcie.GetPcieMaxLinkInfo(*missing, &info), QV_SML_PCI_BRIDGE_FAILED);
    EXPECT_FLOAT_EQ(info.linkSpeed, -1.0f);
}

TEST(PcieGeneration, MaximumGenerationOfASpeed) {
    struct Case {
        float speed;
        uint32_t gen;
    };
    // Only the five exact speeds map to generations 1 to 5; anything else, including 16.5, 64 and
    // negative speeds, gives 0.
    const Case cases[] = {{2.5f, 1}, {5.0f, 2},  {8.0f, 3},  {16.0f, 4}, {32.0f, 5},
                          {0.0f, 0}, {2.0f, 0},  {16.5f, 0}, {64.0f, 0}, {-8.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(QvPcie::MaxGenOfSpeed(c.speed), c.gen) << c.speed;
}

TEST_F(PcieTest, SetPciSpeedWritesAGenerationUpToTheLinkMaximum) {
    // Device 16 GT/s and bridge 32 GT/s give a 16 GT/s maximum, which is generation 4, so 5 is
    // refused along with 0 and 6.
    MaxLink("16.0 GT/s PCIe\n", "16\n", "32.0 GT/s PCIe\n", "16\n");
    host.File(Smi("setpcispeed"), "untouched");
    struct Case {
        uint32_t gen;
        int rc;
        const char* written;
    };
    const Case cases[] = {
        {1, QV_SML_SUCCESS, "1\n"},      {4, QV_SML_SUCCESS, "4\n"},          {5, QV_SML_INVALID_INPUT, nullptr},
        {0, QV_SML_INVALID_INPUT, nullptr}, {6, QV_SML_INVALID_INPUT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gen);
        // Resetting the file each case shows whether this call wrote; a refused generation leaves
        // untouched.
        host.File(Smi("setpcispeed"), "untouched");
        EXPECT_EQ(pcie.SetPciSpeed(*device, static_cast<QvSmlPciGen>(c.gen)), c.rc);
        // A written generation is its decimal number and a newline.
        EXPECT_EQ(host.Read(Smi("setpcispeed")), c.written ? c.written : "untouched");
    }
}

TEST_F(PcieTest, SetPciSpeedRefusals) {
    MaxLink("16.0 GT/s PCIe\n", "16\n", "16.0 GT/s PCIe\n", "16\n");
    host.File(Smi("setpcispeed"), "untouched");
    // A guest has no maximum link: every generation is out of range.
    device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_NONE);
    // With no PF and a guest vm type, the maximum is 0 GT/s, whose generation is 0, so no
    // generation from 1 to 5 fits.
    channel->SetFile(0, SELVO_SMI_SHOWVMTYPE, "guest\n");
    for (uint32_t gen = 1; gen <= 5; ++gen) {
        EXPECT_EQ(pcie.SetPciSpeed(*device, static_cast<QvSmlPciGen>(gen)), QV_SML_INVALID_INPUT) << gen;
    }
    device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_PF);
    device->SetDeviceBrand(QV_SML_BRAND_QVR);
    // Brand QVR cannot set the speed at all.
    EXPECT_EQ(pcie.SetPciSpeed(*device, QV_SML_PCI_GEN1), QV_SML_NOT_SUPPORTED);
    device->SetDeviceBrand(QV_SML_BRAND_QVP);
    // An unknown maximum speed used to count as 32 GT/s and let generation 5 through.
    MaxLink("Unknown\n", "16\n", "Unknown\n", "16\n");
    // An unknown maximum speed on both sides makes the call fail before anything is written.
    EXPECT_EQ(pcie.SetPciSpeed(*device, QV_SML_PCI_GEN5), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read(Smi("setpcispeed")), "untouched");
    // The target file cannot be opened.
    MaxLink("16.0 GT/s PCIe\n", "16\n", "16.0 GT/s PCIe\n", "16\n");
    // Without the smi directory setpcispeed cannot be opened; this gives SYSFS_ERROR, not a write
    // error.
    host.Remove(std::string(c_deviceDir) + "/smi");
    EXPECT_EQ(pcie.SetPciSpeed(*device, QV_SML_PCI_GEN2), QV_SML_SYSFS_ERROR);
}

TEST_F(PcieTest, PciDelayReadings) {
    struct Case {
        const char* text;  // nullptr: no file
        int rc;
        uint32_t delay;
    };
    // The delay is the number after the colon; a blank after the colon or a missing newline is
    // fine. Every failure leaves the output at its starting 7.
    const Case cases[] = {
        {"delay: 250\n", QV_SML_SUCCESS, 250},
        {"pci delay:10000", QV_SML_SUCCESS, 10000},
        {"250\n", QV_SML_SYSFS_ERROR, 7},  // no colon
        {"delay: not support\n", QV_SML_NOT_SUPPORTED, 7},
        {"delay: abc\n", QV_SML_SYSFS_ERROR, 7},
        {"", QV_SML_SYSFS_ERROR, 7},
        {nullptr, QV_SML_SYSFS_ERROR, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        host.Remove(Smi("showpcidelay"));
        if (c.text) host.File(Smi("showpcidelay"), c.text);
        uint32_t delay = 7;
        EXPECT_EQ(pcie.GetPciDelay(*device, &delay), c.rc);
        EXPECT_EQ(delay, c.delay);
    }
    // Brand QVW does not report a delay.
    device->SetDeviceBrand(QV_SML_BRAND_QVW);
    uint32_t delay = 7;
    EXPECT_EQ(pcie.GetPciDelay(*device, &delay), QV_SML_NOT_SUPPORTED);
}

TEST_F(PcieTest, PciDelaySettingsWithinOneToTenThousand) {
    struct Case {
        uint32_t delay;
        int rc;
        const char* written;
    };
    // Only 1 to 10000 is accepted and written as a decimal with a newline; values outside that
    // range leave the file as it was.
    const Case cases[] = {
        {0, QV_SML_INVALID_INPUT, "untouched"},
        {1, QV_SML_SUCCESS, "1\n"},
        {10000, QV_SML_SUCCESS, "10000\n"},
        {10001, QV_SML_INVALID_INPUT, "untouched"},
        {0xFFFFFFFF, QV_SML_INVALID_INPUT, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        host.File(Smi("setpcidelay"), "untouched");
        EXPECT_EQ(pcie.SetPciDelay(*device, c.delay), c.rc);
        EXPECT_EQ(host.Read(Smi("setpcidelay")), c.written);
    }
    device->SetDeviceBrand(QV_SML_BRAND_QVR);
    // Brand QVR cannot set a delay either.
    EXPECT_EQ(pcie.SetPciDelay(*device, 5), QV_SML_NOT_SUPPORTED);
}

TEST_F(PcieTest, UpstreamBandwidthAndThroughput) {
    // Six lines in a fixed order: rx, rx max, tx, tx max, replay and nak; the values are signed,
    // so -6 survives.
    channel->SetFile(0, SELVO_SMI_SHOWUPSTREAMBANDWIDTH,
                     "rx: 100\nrx max: 200\ntx: 300\ntx max: 400\nreplay: 5\nnak: -6\n");
    QvSmlPcieBandwidth bandwidth{};
    ASSERT_EQ(pcie.GetPcieBandwidth(*device, &bandwidth), QV_SML_SUCCESS);
    const int want[6] = {100, 200, 300, 400, 5, -6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bandwidth.values[i], want[i]) << i;
    QvSmlPcieThroughput throughput{};
    // Throughput reads the same file and keeps only the first and third values, rx and tx.
    ASSERT_EQ(pcie.GetPcieThroughput(*device, &throughput), QV_SML_SUCCESS);
    EXPECT_EQ(throughput.values[0], 100u);
    EXPECT_EQ(throughput.values[1], 300u);
}

TEST_F(PcieTest, ShortOrBrokenBandwidthText) {
    struct Case {
        const char* text;
        int rc;
        int filled;  // fields read before the failing line
    };
    // Five lines are one too few; a non-number in the third line stops the parse after two fields.
    // The field at index filled may or may not be written, so it goes unchecked.
    const Case cases[] = {
        {"a: 1\nb: 2\nc: 3\nd: 4\ne: 5\n", QV_SML_SYSFS_ERROR, 5},
        {"a: 1\nb: 2\nc: many\nd: 4\ne: 5\nf: 6\n", QV_SML_SYSFS_ERROR, 2},
        {"", QV_SML_SYSFS_ERROR, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        channel->SetFile(0, SELVO_SMI_SHOWUPSTREAMBANDWIDTH, c.text);
        QvSmlPcieBandwidth bandwidth{{-9, -9, -9, -9, -9, -9}};
        EXPECT_EQ(pcie.GetPcieBandwidth(*device, &bandwidth), c.rc);
        for (int i = 0; i < 6; ++i) {
            if (i < c.filled) {
                EXPECT_EQ(bandwidth.values[i], i + 1) << i;
            } else if (i > c.filled) {
                EXPECT_EQ(bandwidth.values[i], -9) << i;  // never reached
            }
        }
        QvSmlPcieThroughput throughput{{7, 7}};
        // Throughput fails the same way and leaves its output untouched, even in the five-line
        // case where rx and tx both parsed.
        EXPECT_EQ(pcie.GetPcieThroughput(*device, &throughput), c.rc);
        EXPECT_EQ(throughput.values[0], 7u);
    }
    channel->files.clear();
    QvSmlPcieBandwidth bandwidth{};
    EXPECT_EQ(pcie.GetPcieBandwidth(*device, &bandwidth), QV_SML_NOT_SUPPORTED);  // no interface file
}

// ---- SMBIOS slot table --------------------------------------------------------

using Bytes = std::vector<unsigned char>;

// One SMBIOS structure: type, length, handle, the rest of the formatted area,
// then the string set (each string NUL-terminated, and one more NUL; two NULs
// when there is none).
Bytes Structure(unsigned char type, const Bytes& body, const std::vector<std::string>& strings = {}) {
    Bytes s(4 + body.size());
    s[0] = type;
    // The length byte counts only the formatted area, the 4-byte header plus body; the string set
    // follows it.
    s[1] = static_cast<unsigned char>(4 + body.size());
    s[2] = 0x34;
    s[3] = 0x12;
    std::copy(body.begin(), body.end(), s.begin() + 4);
    for (const auto& text : strings) {
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
    }
    // An empty string set still needs two NULs; strings {"A"} give 'A', 0, 0, the last NUL coming
    // from the next line.
    if (strings.empty()) s.push_back(0);
    s.push_back(0);
    return s;
}

// A system slot structure (type 9) of formatted length 0x11: slot id at 0x09,
// bus at 0x0F, device/function at 0x10.
Bytes Slot(uint16_t slotId, unsigned char bus, unsigned char devfn, const std::vector<std::string>& strings = {"SLOT"}) {
    // Thirteen body bytes follow the 4-byte header, so each offset below is its place in the
    // structure minus 4.
    Bytes body(0x11 - 4, 0);
    body[0x04 - 4] = 1;  // slot designation: string 1
    // The slot id is little-endian, so 0x0102 is stored as 02 01 and read back as 258.
    body[0x09 - 4] = static_cast<unsigned char>(slotId & 0xFF);
    body[0x0A - 4] = static_cast<unsigned char>(slotId >> 8);
    body[0x0F - 4] = bus;
    body[0x10 - 4] = devfn;
    return Structure(9, body, strings);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Bus sits in bits 8 to 15, device in bits 3 to 7 and function in bits 0 to 2, so this is 0x3b00;
// a domain goes from bit 16 up, as one case shows.
constexpr uint32_t c_bdf3b00 = (0x3b << 8) | (0 << 3) | 0;  // 0000:3b:00.0

TEST(PcieSlotTable, SlotIdFromTheSmbiosWalk) {
    const Bytes bios = Structure(0, Bytes(0x14, 0xAB), {"Vendor", "1.0"});
    const Bytes system = Structure(1, Bytes(0x17, 0x00), {"Maker", "Model", "Serial"});
    const Bytes end = Structure(127, {});
    struct Case {
        const char* name;
        Bytes table;
        uint32_t bdf;
        int rc;
        uint32_t slot;
    };
    // A slot matches when its bus byte equals the address's bus and its devfn byte shifted right
    // by 3 equals the device; function and domain are ignored. So devfn 0x08 is device 1 and
    // misses device 0, and devfn 0x80 is device 16.
    const Case cases[] = {
        {"one matching slot", Slot(0x0102, 0x3b, 0x00), c_bdf3b00, QV_SML_SUCCESS, 258},
        {"after other structures and strings", Join({bios, system, Slot(0x0102, 0x3b, 0x00), end}), c_bdf3b00,
         QV_SML_SUCCESS, 258},
        {"second slot matches", Join({Slot(1, 0x3b, 0x08), Slot(2, 0x3c, 0x00), Slot(3, 0x3b, 0x00)}), c_bdf3b00,
         QV_SML_SUCCESS, 3},
        {"function number not compared", Slot(7, 0x3b, 0x00), c_bdf3b00 | 3, QV_SML_SUCCESS, 7},
        {"slot function not compared", Slot(7, 0x3b, 0x05), c_bdf3b00, QV_SML_SUCCESS, 7},
        {"domain not compared", Slot(7, 0x3b, 0x00), (1u << 16) | c_bdf3b00, QV_SML_SUCCESS, 7},
        {"device 16 and a high slot byte read unsigned", Slot(0x80FF, 0x3b, 0x80), (0x3b << 8) | (16 << 3),
         QV_SML_SUCCESS, 0x80FF},
        {"bus 0xff read unsigned", Slot(0xFFFF, 0xFF, 0xF8), (0xFF << 8) | (31 << 3), QV_SML_SUCCESS, 0xFFFF},
        {"slot without strings", Slot(9, 0x3b, 0x00, {}), c_bdf3b00, QV_SML_SUCCESS, 9},
        {"other device", Slot(1, 0x3b, 0x08), c_bdf3b00, QV_SML_NOT_SUPPORTED, 0},
        {"other bus", Slot(1, 0x3a, 0x00), c_bdf3b00, QV_SML_NOT_SUPPORTED, 0},
        {"no slot structures", Join({bios, system, end}), c_bdf3b00, QV_SML_NOT_SUPPORTED, 0},
        {"empty table", {}, c_bdf3b00, QV_SML_NOT_SUPPORTED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t slot = 0;
        EXPECT_EQ(QvPcie::DecodeDmi(c.table, c.bdf, &slot), c.rc);
        EXPECT_EQ(slot, c.slot);
    }
}

TEST(PcieSlotTable, DamagedTablesAreErrorsAndNeverReadPastTheEnd) {
    const Bytes slot = Slot(0x0102, 0x3b, 0x00);
    // A formatted length of 0x0C stops before bus at 0x0F and devfn at 0x10; slot id 5 is set so a
    // wrong match would show.
    Bytes shortSlotBody(0x0C - 4, 0);  // ends before the bus and device fields
    shortSlotBody[0x09 - 4] = 5;
    const Bytes other = Slot(1, 0x3c, 0x00);
    // Keeps only the formatted area of a complete slot, then one string and its NUL but not the
    // closing NUL.
    Bytes unterminated(other.begin(), other.begin() + 0x11);
    unterminated.push_back('S');
    unterminated.push_back(0);
    struct Case {
        const char* name;
        Bytes table;
        int rc;
    };
    // Each damage ends the walk with SYSFS_ERROR: a formatted area longer than the bytes left, a
    // string set without its closing NUL, a header missing its length byte, or a length below 2,
    // including 0.
    const Case cases[] = {
        {"formatted area cut by the end", Bytes(slot.begin(), slot.begin() + 8), QV_SML_SYSFS_ERROR},
        {"formatted area without its last byte", Bytes(slot.begin(), slot.begin() + 0x10), QV_SML_SYSFS_ERROR},
        {"string set without its end", unterminated, QV_SML_SYSFS_ERROR},
        {"strings run out", Join({Structure(1, Bytes(4, 0)), Bytes{1, 8, 0, 0, 0, 0, 0, 0, 'a', 0}}),
         QV_SML_SYSFS_ERROR},
        {"length byte missing", Bytes{9}, QV_SML_SYSFS_ERROR},
        {"length below 2", Bytes{1, 1, 0, 0}, QV_SML_SYSFS_ERROR},
        {"length 0", Join({Structure(1, Bytes(4, 0)), Bytes{9, 0, 0, 0}}), QV_SML_SYSFS_ERROR},
        // A slot structure too short for bus and device is passed over; the
        // bytes after its formatted area are not taken for them.
        {"short slot structure skipped", Join({Structure(9, shortSlotBody, {"abc;"}), Structure(127, {})}),
         QV_SML_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t slot = 77;
        // The table lives in a buffer of exactly its size: AddressSanitizer
        // reports any read past it.
        EXPECT_EQ(QvPcie::DecodeDmi(c.table, c_bdf3b00, &slot), c.rc);
        // Neither an error nor a skipped short slot touches the output.
        EXPECT_EQ(slot, 77u);
    }
}

TEST_F(PcieTest, DeviceSlotReadsTheFirmwareTable) {
    // GetDeviceSlot reads the firmware table from this path and matches it against the bus and
    // device of the device's own address.
    const Bytes table = Join({Structure(0, Bytes(0x14, 0), {"Vendor"}), Slot(0x0102, 0x3b, 0x00), Structure(127, {})});
    host.File("/sys/firmware/dmi/tables/DMI", std::string(table.begin(), table.end()));
    uint32_t slot = 0;
    EXPECT_EQ(pcie.GetDeviceSlot(*device, &slot), QV_SML_SUCCESS);
    EXPECT_EQ(slot, 258u);

    auto other = MakeDevice("/sys/bus/pci/devices/0000:3c:00.0");
    // Bus 0x3c has no slot in the table, and this path need not exist for the lookup.
    EXPECT_EQ(pcie.GetDeviceSlot(*other, &slot), QV_SML_NOT_SUPPORTED);

    host.Remove("/sys/firmware/dmi/tables/DMI");
    // A missing table and one that cannot be opened both give SYSFS_ERROR.
    EXPECT_EQ(pcie.GetDeviceSlot(*device, &slot), QV_SML_SYSFS_ERROR);
    host.Unreadable("/sys/firmware/dmi/tables/DMI", std::string(table.begin(), table.end()));
    EXPECT_EQ(pcie.GetDeviceSlot(*device, &slot), QV_SML_SYSFS_ERROR);
}

// A table that opens and then fails its reads (EIO) is 4: the caller goes on.
TEST_F(PcieTest, DeviceSlotOfATableThatFailsItsReadsIs4) {
    host.ReadError("/sys/firmware/dmi/tables/DMI");
    uint32_t slot = 77;
    EXPECT_EQ(pcie.GetDeviceSlot(*device, &slot), QV_SML_SYSFS_ERROR);
    // The failing read leaves slot at its starting value.
    EXPECT_EQ(slot, 77u);
}

}  // namespace
}  // namespace qvsml
