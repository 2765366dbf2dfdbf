// The force flash against a fake BAR 5 (tests/support/fake_spi_flash.h) on a
// fake host: a whole flash that reads back equal to the image, every refusal
// before anything is erased, and the faults that end a flash half way.

#include "sml/services/device_force_flash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sml/core/device_lock.h"
#include "sml/core/wait_times.h"
#include "tests/sml/caller_file_test_support.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_spi_flash.h"

namespace {

using qvsml::QvDeviceForceFlash;
using qvtest::QvFakeSpiFlash;

constexpr const char* c_bdf = "0000:13:00.0";
constexpr const char* c_pciDir = "/sys/bus/pci/devices/0000:13:00.0";
constexpr const char* c_image = "/root/vbios.bin";
constexpr std::uint64_t c_barBase = 0xf0000000;
constexpr std::uint32_t c_imageSku = 0x20103;
constexpr std::uint32_t c_boardSku = 0x4080;

// The function's "resource" file: BAR 0 and BAR 5 assigned, BAR 5 of `size`
// bytes with `flags` (a 512 KiB memory BAR unless said).
std::string ResourceText(std::uint64_t bar5, std::uint64_t size = 0x80000, std::uint64_t flags = 0x40200) {
    std::string text;
    char line[80];
    for (int i = 0; i < 7; ++i) {
        const std::uint64_t start = i == 5 ? bar5 : (i == 0 ? 0xe0000000ULL : 0);
        const std::uint64_t end = i == 5 ? start + size - 1 : start + 0x7ffff;
        std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(start),
                      static_cast<unsigned long long>(start ? end : 0), start ? (i == 5 ? flags : 0x40200ULL) : 0ULL);
        text += line;
    }
    return text;
}

// A 2 MiB image with its SKU id in word 31 and a pattern elsewhere.
std::string Image(std::uint32_t sku = c_imageSku, std::size_t size = QvFakeSpiFlash::c_flashSize) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    if (size >= 128)
        for (int i = 0; i < 4; ++i) image[31 * 4 + i] = static_cast<char>(sku >> (8 * i));
    return image;
}

// The PCI configuration space: command 0x0006 at offset 4, and at offset 6 a
// status with error bits that a write of 1 would clear.
std::string Config() {
    std::string config(64, '\0');
    config[4] = 0x04;
    config[6] = 0x10;
    config[7] = static_cast<char>(0xF9);
    return config;
}

class ForceFlashTest : public ::testing::Test {
public:
    void SetUp() override {
        host.File("/proc/modules", "selvo 4096 0 - Live 0x0\nother 12 0 - Live 0x0\n")
            .File(std::string(c_pciDir) + "/resource", ResourceText(c_barBase))
            .File(std::string(c_pciDir) + "/config", Config())
            .File(c_image, Image());
        bar.SetBoardSku(c_boardSku);
        std::strcpy(info.bdfId, c_bdf);
        result.status = 77;
    }

    // The image path is the caller's own: the real path of c_image.
    QvSmlReturn Flash() { return service.ForceFlashVbios(info, host.Real(c_image).c_str(), &result); }
    bool FlashUntouched() const { return bar.erases == 0 && bar.flash == std::vector<std::uint8_t>(bar.flash.size(), 0x5A); }

    qvtest::QvFakeHost host;
    QvFakeSpiFlash bar{c_barBase};
    qvsml::QvScopedWaitTimes times{{.flashCommand = std::chrono::milliseconds(30)}};
    QvDeviceForceFlash service;
    QvSmlDeviceInfo info{};
    QvSmlVbiosForceFlashReturn result{};
};

TEST_F(ForceFlashTest, GoodImageIsFlashedAndReadsBackEqual) {
    ASSERT_EQ(Flash(), QV_SML_SUCCESS);
    EXPECT_EQ(result.status, 77u) << "a good flash leaves the status as the caller set it";
    const std::string image = Image();
    EXPECT_EQ(bar.flash, std::vector<std::uint8_t>(image.begin(), image.end()));
    EXPECT_EQ(bar.erases, 512u);
    EXPECT_EQ(bar.programs, 8192u);
    const std::string config = host.Read(std::string(c_pciDir) + "/config");
    EXPECT_EQ(config[4], 0x06) << "memory space enable set";
    EXPECT_EQ(config[6], 0x10) << "status bits left as they were";
    EXPECT_EQ(static_cast<unsigned char>(config[7]), 0xF9);
}

TEST_F(ForceFlashTest, OnlyTheCommandRegisterIsWritten) {
    // A configuration file that ends after the command register: a write of
    // the status register beside it (whose error bits clear when written with
    // ones) would make it longer.
    host.File(std::string(c_pciDir) + "/config", Config().substr(0, 6));
    bar.failFromAccess = 1;  // stop at the SKU check
    EXPECT_EQ(Flash(), QV_SML_UNEXPECTED_FAILURE);
    const std::string config = host.Read(std::string(c_pciDir) + "/config");
    ASSERT_EQ(config.size(), 6u);
    EXPECT_EQ(config[4], 0x06);
}

// A refusal erases nothing; one for the driver, BAR 5 or the image (its own
// checks) is made before the device is changed at all: the command register
// of the PCI configuration space stays as it was (memory decoding not switched
// on) and no register of BAR 5 is reached.
TEST_F(ForceFlashTest, RefusalsEraseNothing) {
    struct Case {
        const char* name;
        std::function<void(ForceFlashTest&)> arrange;
        QvSmlReturn want;
        unsigned status;
        bool changesDevice = false;  // the board's SKU is read: memory decoding on
    };
    const Case cases[] = {
        {"driver module not loaded", [](ForceFlashTest& t) { t.host.File("/proc/modules", "other 1 0 - Live\n"); },
         QV_SML_NOT_SUPPORTED, 4},
        {"module list unreadable", [](ForceFlashTest& t) { t.host.Remove("/proc/modules"); },
         QV_SML_UNEXPECTED_FAILURE, 4},
        {"no resource file", [](ForceFlashTest& t) { t.host.Remove(std::string(c_pciDir) + "/resource"); },
         QV_SML_UNEXPECTED_FAILURE, 6},
        {"BAR 5 unassigned", [](ForceFlashTest& t) { t.host.File(std::string(c_pciDir) + "/resource", ResourceText(0)); },
         QV_SML_UNEXPECTED_FAILURE, 6},
        {"resource file too short", [](ForceFlashTest& t) { t.host.File(std::string(c_pciDir) + "/resource", "0x1 0x2 0x3\n"); },
         QV_SML_UNEXPECTED_FAILURE, 6},
        {"configuration too short", [](ForceFlashTest& t) { t.host.File(std::string(c_pciDir) + "/config", "abcd5"); },
         QV_SML_UNEXPECTED_FAILURE, 7},
        {"image missing", [](ForceFlashTest& t) { t.host.Remove(c_image); }, QV_SML_INVALID_INPUT, 1},
        {"image shorter than the flash",
         [](ForceFlashTest& t) { t.host.File(c_image, Image(c_imageSku, QvFakeSpiFlash::c_flashSize - 4)); },
         QV_SML_INVALID_INPUT, 1},
        {"image without its SKU word", [](ForceFlashTest& t) { t.host.File(c_image, Image(c_imageSku, 100)); },
         QV_SML_INVALID_INPUT, 1},
        {"image larger than the flash",
         [](ForceFlashTest& t) { t.host.File(c_image, Image(c_imageSku, QvFakeSpiFlash::c_flashSize + 1)); },
         QV_SML_INVALID_INPUT, 1},
        {"image is a FIFO",
         [](ForceFlashTest& t) {
             t.host.Remove(c_image);
             ASSERT_EQ(::mkfifo(t.host.Real(c_image).c_str(), 0600), 0);
         },
         QV_SML_INVALID_INPUT, 1},
        {"image SKU unknown", [](ForceFlashTest& t) { t.host.File(c_image, Image(0x20108)); }, QV_SML_NOT_SUPPORTED, 8},
        {"board of another SKU", [](ForceFlashTest& t) { t.bar.SetBoardSku(0x4081); }, QV_SML_INVALID_INPUT, 3, true},
        {"SKU register unreadable", [](ForceFlashTest& t) { t.bar.failFromAccess = 1; }, QV_SML_UNEXPECTED_FAILURE,
         77, true},
        // Last: the fake host cannot lay out files again once it refuses writes.
        {"configuration not writable",
         [](ForceFlashTest& t) { t.host.Unwritable(std::string(c_pciDir) + "/config", Config()); },
         QV_SML_PERMISSION_DENIED, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.Remove(c_image);  // SetUp would wait to write into a FIFO there
        SetUp();
        c.arrange(*this);
        const std::string config = host.Read(std::string(c_pciDir) + "/config");
        const unsigned long accesses = bar.accesses;
        QvSmlReturn rc = QV_SML_SUCCESS;
        EXPECT_TRUE(qvtest::ReturnsWithoutBlocking(host.Real(c_image), [&] { rc = Flash(); }));
        EXPECT_EQ(rc, c.want);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(FlashUntouched());
        if (!c.changesDevice) {
            EXPECT_EQ(host.Read(std::string(c_pciDir) + "/config"), config) << "command register unchanged";
            EXPECT_EQ(bar.accesses, accesses) << "no register of BAR 5 read or written";
        }
        bar.failFromAccess = 0;
    }
}

// Every register of the flash lies in BAR 5, up to the byte read at 0x46A88:
// a BAR that is smaller, or no memory BAR, would send the accesses beyond the
// device. Such a BAR is refused before the first access (status 6).
TEST_F(ForceFlashTest, Bar5MustBeAMemoryBarHoldingEveryRegister) {
    const std::string resource = std::string(c_pciDir) + "/resource";
    struct Case {
        const char* name;
        std::string text;
        bool flashed;
    };
    const Case cases[] = {
        {"exactly up to the last register", ResourceText(c_barBase, 0x46A8C), true},
        {"one byte short of the last register", ResourceText(c_barBase, 0x46A8B), false},
        {"a 4 KiB BAR", ResourceText(c_barBase, 0x1000), false},
        {"an I/O BAR", ResourceText(c_barBase, 0x80000, 0x40101), false},
        {"no flags", ResourceText(c_barBase, 0x80000, 0), false},
        {"end before start", "0\n0\n0\n0\n0\n0xf0000000 0xe0000000 0x40200\n", false},
        {"start column only", "0\n0\n0\n0\n0\n0xf0000000\n", false},
        {"no flags column", "0\n0\n0\n0\n0\n0xf0000000 0xf007ffff\n", false},
        {"end not a number", "0\n0\n0\n0\n0\n0xf0000000 end 0x40200\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvFakeSpiFlash fresh(c_barBase);
        fresh.SetBoardSku(c_boardSku);
        host.File(resource, c.text).File(std::string(c_pciDir) + "/config", Config());
        result.status = 77;
        if (c.flashed) {
            EXPECT_EQ(Flash(), QV_SML_SUCCESS);
            EXPECT_EQ(fresh.programs, 8192u);
            continue;
        }
        EXPECT_EQ(Flash(), QV_SML_UNEXPECTED_FAILURE);
        EXPECT_EQ(result.status, 6u);
        EXPECT_EQ(fresh.accesses, 0u) << "nothing read or written through the BAR";
        EXPECT_EQ(host.Read(std::string(c_pciDir) + "/config"), Config()) << "memory decoding left as it was";
    }
}

// The image is the caller's own file, taken as given: one that exists only
// below the host root is missing, and a FIFO or a device node is refused
// without blocking (status 1), before anything is erased.
TEST_F(ForceFlashTest, ImageIsARegularFileAtTheCallersPath) {
    qvtest::QvCallerFiles files;
    const std::string own = files.File("own.bin", Image());
    ASSERT_EQ(service.ForceFlashVbios(info, own.c_str(), &result), QV_SML_SUCCESS);
    EXPECT_EQ(bar.programs, 8192u);

    QvFakeSpiFlash fresh(c_barBase);
    fresh.SetBoardSku(c_boardSku);
    const std::string hostOnly = files.Path("host-only.bin");
    host.File(hostOnly, Image());
    const std::string fifo = files.Fifo("fifo.bin");
    for (const std::string& path : {hostOnly, fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        result.status = 77;
        QvSmlReturn rc = QV_SML_SUCCESS;
        EXPECT_TRUE(
            qvtest::ReturnsWithoutBlocking(fifo, [&] { rc = service.ForceFlashVbios(info, path.c_str(), &result); }));
        EXPECT_EQ(rc, QV_SML_INVALID_INPUT);
        EXPECT_EQ(result.status, 1u);
        EXPECT_EQ(fresh.erases, 0u);
        EXPECT_EQ(fresh.programs, 0u);
    }
}

TEST_F(ForceFlashTest, FaultsHalfWayEndTheFlashWithAnError) {
    struct Case {
        const char* name;
        std::function<void(QvFakeSpiFlash&)> fault;
        unsigned status;
    };
    const Case cases[] = {
        {"register access fails mid-erase", [](QvFakeSpiFlash& b) { b.failFromAccess = b.accesses + 2000; }, 9},
        {"controller never done", [](QvFakeSpiFlash& b) { b.neverDone = true; }, 9},
        {"flash stays busy", [](QvFakeSpiFlash& b) { b.stuckBusy = true; }, 9},
        {"a byte programmed wrong", [](QvFakeSpiFlash& b) { b.corruptAt = 0x1234; }, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvFakeSpiFlash fresh(c_barBase);
        fresh.SetBoardSku(c_boardSku);
        c.fault(fresh);
        result.status = 77;
        EXPECT_EQ(Flash(), QV_SML_UNEXPECTED_FAILURE);
        EXPECT_EQ(result.status, c.status);
    }
}

TEST_F(ForceFlashTest, RegisterFailureStopsAtOnce) {
    bar.failFromAccess = 3000;
    EXPECT_EQ(Flash(), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(bar.accesses, 3000u) << "no access after the one that failed";
    EXPECT_LT(bar.erases, 512u);
}

TEST_F(ForceFlashTest, AddressThatIsNoPciAddressTouchesNothing) {
    for (const char* bdf : {"0000:13:00.0/../../x", "../13:00.0", "0000:13:00.8", "0000:13:0.0", ""}) {
        SCOPED_TRACE(bdf);
        std::strcpy(info.bdfId, bdf);
        EXPECT_EQ(Flash(), QV_SML_INVALID_INPUT);
        EXPECT_EQ(bar.accesses, 0u);
        EXPECT_EQ(result.status, 77u);
    }
}

TEST_F(ForceFlashTest, DeviceBeingChangedIsBusy) {
    const qvsml::QvDeviceChangeLock other(c_bdf);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(Flash(), QV_SML_DEVICE_BUSY);
    EXPECT_EQ(bar.accesses, 0u);
}

}  // namespace
