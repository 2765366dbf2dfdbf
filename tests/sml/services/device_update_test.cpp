// The update service against the standard fake host, with the driver's update
// requests recorded at the ioctl seam: every record byte for byte, the image
// checks on crafted images, the update toggle, firmware and SR-IOV files.

#include "sml/services/device_update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sml/core/device_lock.h"
#include "sml/core/system_manager.h"
#include "tests/sml/caller_file_test_support.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/ioctl_recorder.h"

namespace {

using qvsml::QvDeviceUpdate;
using qvtest::QvIoctlRecorder;
namespace stdhost = qvtest::stdhost;

// Path of the image on the fake host; SetUp writes a default image there, and `image` holds the
// path that callers pass for it.
constexpr const char* c_image = "/root/vbios.bin";
// Request numbers the recorder must see: upgrade and dump through /dev/qvcd here, and the
// virtualization driver's upgrade and dump below.
constexpr unsigned long c_qvcdUpgrade = 0xC4104B1D;
constexpr unsigned long c_qvcdDump = 0xC4104B21;
constexpr unsigned long c_qvgvmUpgrade = 0xC4105607;
constexpr unsigned long c_qvgvmDump = 0xC4105609;

// An update record: PCI address word, time limit, image size, type byte and
// path (at byte 14, or 15 in the virtualization driver's upgrade record).
std::vector<unsigned char> UpdateRecord(std::uint32_t bdf, std::uint32_t ms, std::uint32_t size, unsigned type,
                                        const std::string& path, std::size_t pathAt = 14) {
    // The recorder's helper builds a 1040-byte record with the three words at bytes 0, 4 and 8;
    // byte 12 is left for the driver's status, which the answer hooks below write.
    auto record = QvIoctlRecorder::Record(1040, {{0, bdf}, {4, ms}, {8, size}});
    // Type 0 marks die 0 and 0x40 marks die 1 in VBIOS records; other records carry the
    // component's own code.
    record[13] = static_cast<unsigned char>(type);
    std::memcpy(record.data() + pathAt, path.data(), path.size());
    return record;
}

// An image whose BAR-size block sits at `block`, stating the two BAR sizes.
std::string BarImage(std::size_t size, std::uint32_t block, std::uint32_t pf, std::uint32_t vf) {
    // Zero-filled, so any header field outside the two placed words reads as 0.
    std::string image(size, '\0');
    // Writes the word low byte first and drops bytes past the end, so a block near the end yields
    // a cut-off word. The offsets are 64-bit, so block + 0x4C cannot wrap.
    const auto put = [&](std::uint64_t at, std::uint32_t word) {
        for (int i = 0; i < 4; ++i)
            if (at + i < size) image[at + i] = static_cast<char>(word >> (8 * i));
    };
    // The block's offset sits at 0x78, the PF size at block + 0x48 and the VF size at block +
    // 0x4C. Example: block 0x3B0 in a 1 KiB image puts the VF word at bytes 1020 to 1023, the last
    // four.
    put(0x78, block);
    put(std::uint64_t{block} + 0x48, pf);
    put(std::uint64_t{block} + 0x4C, vf);
    return image;
}

// Replaces the MMIO room check handed to a QvDeviceUpdate: it counts its calls through `calls` and
// always returns `answer`.
class MmioAnswer : public qvsml::QvVbiosCheckMmio {
public:
    explicit MmioAnswer(QvSmlReturn answer, int* calls) : m_answer(answer), m_calls(calls) {}
    QvSmlReturn CheckMmio(const QvSmlDeviceInfo&) override {
        ++*m_calls;
        return m_answer;
    }

private:
    QvSmlReturn m_answer;
    int* m_calls;
};

class DeviceUpdateTest : public ::testing::Test {
public:
    // The default image is 1 KiB with both BAR sizes all ones, which ImageChecksBeforeTheRequest
    // treats as stating no sizes. /dev/qvgvm is created so that the virtualization driver's node
    // can be opened.
    void SetUp() override {
        qvtest::BuildStandardHost(gpus);
        gpus.Host().File(c_image, BarImage(1024, 0x100, 0xFFFFFFFF, 0xFFFFFFFF)).File("/dev/qvgvm");
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
        image = gpus.Host().Real(c_image);
    }
    // Ids that the full query refuses fall back to the limited query, which must then succeed.
    QvSmlDeviceInfo Info(unsigned id) {
        QvSmlDeviceInfo info{};
        if (qvSmlGetDeviceInfo(id, &info) != QV_SML_SUCCESS) {
            EXPECT_EQ(qvSmlGetLimitedDeviceInfo(id, &info), 0);
        }
        return info;
    }
    std::shared_ptr<qvsml::QvDevice> Device(unsigned id) { return qvsml::QvSystemManager::GetInstance()->GetDeviceById(id); }
    // The arg starts zeroed, so strncpy with one byte held back always leaves the path terminated.
    // force defaults to 1, which skips the image checks.
    static QvSmlVbiosUpgradeArg_v2 Arg(unsigned time, const std::string& path, unsigned force = 1) {
        QvSmlVbiosUpgradeArg_v2 arg{};
        arg.timeLimit = time;
        std::strncpy(arg.imagePath, path.c_str(), sizeof(arg.imagePath) - 1);
        arg.force = force;
        return arg;
    }

    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    // Captures each request's number and record; `answer`, when set, may write into the record and
    // chooses the return value.
    QvIoctlRecorder driver;
    QvDeviceUpdate service;
    std::string image;  // the caller's path of the image at c_image
};

// Die 0 goes first, then die 1, with types 0 and 0x40. The 100 s limit becomes 100000 ms, and the
// size is 0x400000 whatever the image's own size.
TEST_F(DeviceUpdateTest, VbiosUpgradeOfTwoDiesSendsOneRequestPerDie) {
    auto arg = Arg(100, image);
    ASSERT_EQ(service.VbiosUpgrade_v2(Info(0), 2, &arg), QV_SML_SUCCESS);
    ASSERT_EQ(driver.requests.size(), 2u);
    EXPECT_EQ(driver.requests[0].number, c_qvcdUpgrade);
    EXPECT_EQ(driver.requests[0].record, UpdateRecord(0x300, 100000, 0x400000, 0, image));
    EXPECT_EQ(driver.requests[1].record, UpdateRecord(0x300, 100000, 0x400000, 0x40, image));
}

// Seconds become milliseconds, clamped to the range 60 s to 36000 s: 61 gives 61000, and
// 0xFFFFFFFF gives 36000000 instead of an overflowed product.
TEST_F(DeviceUpdateTest, TimeLimitsAreClamped) {
    const std::pair<unsigned, unsigned> cases[] = {{0, 60000}, {59, 60000}, {60, 60000}, {61, 61000},
                                                   {36000, 36000000}, {36001, 36000000}, {0xFFFFFFFF, 36000000}};
    for (const auto& [seconds, ms] : cases) {
        driver.requests.clear();
        auto arg = Arg(seconds, image);
        ASSERT_EQ(service.DieVbiosUpgrade(Info(1), 0, &arg), QV_SML_SUCCESS);
        EXPECT_EQ(QvIoctlRecorder::Word(driver.requests.at(0).record.data(), 4), ms) << seconds;
    }
}

// The version-one arg goes through the same records. The hook writes status 0 into byte 12, which
// replaces the caller's 9, while the path and time limit come back unchanged.
TEST_F(DeviceUpdateTest, VersionOneRecordCarriesItsFieldsBothWays) {
    QvSmlVbiosUpgradeArg arg{};
    arg.timeLimit = 70;
    std::strcpy(arg.imagePath, image.c_str());
    arg.force = 1;
    arg.status = 9;
    driver.answer = [](unsigned long, unsigned char* record, std::size_t) {
        record[12] = 0;
        return 0;
    };
    ASSERT_EQ(service.VbiosUpgrade(Info(0), 2, &arg), QV_SML_SUCCESS);
    EXPECT_EQ(driver.requests.size(), 2u);
    EXPECT_EQ(arg.status, 0u) << "the driver's status";
    EXPECT_STREQ(arg.imagePath, image.c_str());
    EXPECT_EQ(arg.timeLimit, 70u);
}

// A GPU of the virtualization driver uses that driver's upgrade number, with the path at byte 15.
TEST_F(DeviceUpdateTest, VirtualizationDriverServesItsGpus) {
    auto arg = Arg(60, image);
    ASSERT_EQ(service.DieVbiosUpgrade(Info(100), 0, &arg), QV_SML_SUCCESS);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0].number, c_qvgvmUpgrade);
    EXPECT_EQ(driver.requests[0].record, UpdateRecord(0x4300, 60000, 0x400000, 0, image, 15));

    // A plain GPU whose driver link leads into the virtualization driver.
    gpus.Host().Remove(gpus.DeviceDir(stdhost::c_oneDie) + "/driver");
    // The driver link alone decides: a plain GPU linked into QVGVM also gets the virtualization
    // request.
    gpus.Host().Link(gpus.DeviceDir(stdhost::c_oneDie) + "/driver", "/sys/bus/pci/drivers/QVGVM");
    driver.requests.clear();
    ASSERT_EQ(service.DieVbiosUpgrade(Info(1), 0, &arg), QV_SML_SUCCESS);
    EXPECT_EQ(driver.requests.at(0).number, c_qvgvmUpgrade);
}

// Dump names drop everything from the first ".bin" on, then append -GPU<id>, -DIE<n> for a die,
// and ".bin". VBIOS dumps send 0x400000. Component dumps send the size of a file already at the
// given path, or 0xFFFFFFFF when there is none.
TEST_F(DeviceUpdateTest, DumpsComposeTheirFileNames) {
    struct Case {
        const char* name;
        std::function<QvSmlReturn(QvDeviceUpdate&, qvsml::IQvDevice&, unsigned*)> call;
        unsigned long number;
        unsigned type;
        std::uint32_t size;
        std::string path;
    };
    const Case cases[] = {
        {"VBIOS", [](QvDeviceUpdate& s, qvsml::IQvDevice& d, unsigned* st) { return s.DumpVbios(d, 1, "/tmp/out.bin", st); },
         c_qvcdDump, 0, 0x400000, "/tmp/out-GPU0.bin"},
        {"die 1 of component 0",
         [](QvDeviceUpdate& s, qvsml::IQvDevice& d, unsigned* st) {
             return s.DumpDiePeripheral(d, 1, 1, "/tmp/out.bin", QV_SML_PERIPHERAL_VBIOS, st);
         },
         c_qvcdDump, 0x40, 0x400000, "/tmp/out-GPU0-DIE1.bin"},
        {"no .bin in the path",
         [](QvDeviceUpdate& s, qvsml::IQvDevice& d, unsigned* st) {
             return s.DumpDiePeripheral(d, 1, 1, "/tmp/out", QV_SML_PERIPHERAL_VBIOS, st);
         },
         c_qvcdDump, 0x40, 0x400000, "/tmp/out-GPU0-DIE1.bin"},
        {"text after the first .bin is dropped",
         [](QvDeviceUpdate& s, qvsml::IQvDevice& d, unsigned* st) {
             return s.DumpPeripheral(d, 1, "/tmp/a.bin.old", QV_SML_PERIPHERAL_SECOND, st);
         },
         c_qvcdDump, 1, 0xFFFFFFFF, "/tmp/a-GPU0.bin"},
        {"component code of die 1, size of the file at the given path",
         [this](QvDeviceUpdate& s, qvsml::IQvDevice& d, unsigned* st) {
             // Component code 0x41 carries die 1, so the name gets -DIE1; the path is the 1 KiB
             // image, so the record's size is 1024.
             return s.DumpPeripheral(d, 1, image.c_str(), static_cast<QvSmlPeripheral>(0x41), st);
         },
         c_qvcdDump, 0x41, 1024, gpus.Host().Real("/root/vbios-GPU0-DIE1.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.requests.clear();
        unsigned status = 0;
        ASSERT_EQ(c.call(service, *Device(0), &status), QV_SML_SUCCESS);
        ASSERT_EQ(driver.requests.size(), 1u);
        EXPECT_EQ(driver.requests[0].number, c.number);
        EXPECT_EQ(driver.requests[0].record, UpdateRecord(0x300, 60000, c.size, c.type, c.path));
    }
    driver.requests.clear();
    unsigned status = 0;
    // Device 100 goes to the virtualization driver's dump number, with the path still at byte 14.
    ASSERT_EQ(service.DumpVbios(*Device(100), 1, "/tmp/v.bin", &status), QV_SML_SUCCESS);
    EXPECT_EQ(driver.requests.at(0).number, c_qvgvmDump);
    EXPECT_EQ(driver.requests.at(0).record, UpdateRecord(0x4300, 60000, 0x400000, 0, "/tmp/v-GPU100.bin"));
}

// Only the first call is accepted: component 2 is refused, and the die variant refuses 0x40 on die
// 0, so one request is sent in all.
TEST_F(DeviceUpdateTest, ComponentCodesOfTheDumps) {
    unsigned status = 0;
    EXPECT_EQ(service.DumpPeripheral(*Device(0), 1, "/tmp/o", static_cast<QvSmlPeripheral>(0x40), &status), 0);
    EXPECT_EQ(service.DumpPeripheral(*Device(0), 1, "/tmp/o", static_cast<QvSmlPeripheral>(2), &status),
              QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.DumpDiePeripheral(*Device(0), 0, 1, "/tmp/o", static_cast<QvSmlPeripheral>(0x40), &status),
              QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(driver.requests.size(), 1u);
}

// Each case starts from a one-byte image, a present /dev/qvcd and status 5, and the status shows
// which failures write it. A missing image gives 101, a sent request gives the record's byte 12,
// and refusals before the request leave 5.
TEST_F(DeviceUpdateTest, FailuresAndTheirStatus) {
    struct Case {
        const char* name;
        std::function<void(DeviceUpdateTest&, QvSmlDeviceInfo&, QvSmlVbiosUpgradeArg_v2&)> arrange;
        QvSmlReturn want;
        unsigned status;
        bool requestSent;
    };
    const Case cases[] = {
        {"image missing",
         [](DeviceUpdateTest& t, QvSmlDeviceInfo&, QvSmlVbiosUpgradeArg_v2&) { t.gpus.Host().Remove(c_image); },
         QV_SML_INVALID_INPUT, 101, false},
        {"a VF", [](DeviceUpdateTest&, QvSmlDeviceInfo& i, QvSmlVbiosUpgradeArg_v2&) {
             i.virtualizationMode = QV_SML_VIRTUALIZATION_VF;
         }, QV_SML_NOT_SUPPORTED, 5, false},
        {"node does not open",
         [](DeviceUpdateTest& t, QvSmlDeviceInfo&, QvSmlVbiosUpgradeArg_v2&) { t.gpus.Host().Remove("/dev/qvcd"); },
         QV_SML_OPEN_DEVICE_FAILED, 5, false},
        {"request fails",
         [](DeviceUpdateTest& t, QvSmlDeviceInfo&, QvSmlVbiosUpgradeArg_v2&) {
             // A failing ioctl still hands back the status it wrote into byte 12.
             t.driver.answer = [](unsigned long, unsigned char* r, std::size_t) {
                 r[12] = 3;
                 errno = EIO;
                 return -1;
             };
         },
         QV_SML_IOCTL_FAILED, 3, true},
        {"driver's status not 0",
         [](DeviceUpdateTest& t, QvSmlDeviceInfo&, QvSmlVbiosUpgradeArg_v2&) {
             t.driver.answer = [](unsigned long, unsigned char* r, std::size_t) {
                 r[12] = 7;
                 return 0;
             };
         },
         QV_SML_IOCTL_FAILED, 7, true},
        {"address that is no PCI address",
         [](DeviceUpdateTest&, QvSmlDeviceInfo& i, QvSmlVbiosUpgradeArg_v2&) { std::strcpy(i.bdfId, "0000:83:00.0/x"); },
         QV_SML_INVALID_INPUT, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.requests.clear();
        driver.answer = nullptr;
        // Restored for each case because some cases remove these files; force is 1, so the
        // one-byte image passes without a header check.
        gpus.Host().File(c_image, "x").File("/dev/qvcd");
        QvSmlDeviceInfo info = Info(1);
        auto arg = Arg(1, image);
        arg.status = 5;
        c.arrange(*this, info, arg);
        EXPECT_EQ(service.DieVbiosUpgrade(info, 0, &arg), c.want);
        EXPECT_EQ(arg.status, c.status);
        EXPECT_EQ(driver.requests.size(), c.requestSent ? 1u : 0u);
    }
}

// A 1024-character path is refused with status 103. The dump path fits on its own, but appending
// -GPU1.bin takes it past the record's room. None of these calls sends a request.
TEST_F(DeviceUpdateTest, LongPathsAndBusyDevices) {
    qvsml::QvSmlIoctl request{1, "/" + std::string(1023, 'a'), 0, 0};
    EXPECT_EQ(service.Upgrade(Info(1), request), QV_SML_INVALID_INPUT);
    EXPECT_EQ(request.status, 103u);
    // A dump path that fits the limit but not the record once composed.
    request = {1, "/" + std::string(1020, 'a'), 0, 0};
    EXPECT_EQ(service.DumpData(*Device(1), request), QV_SML_INVALID_INPUT);
    // Component 1 needs a brand that has it.
    QvSmlDeviceInfo info = Info(1);
    info.brand = QV_SML_BRAND_QVP;
    request = {1, image, 1, 0};
    EXPECT_EQ(service.Upgrade(info, request), QV_SML_NOT_SUPPORTED);
    // Another holder of the device's change lock makes the upgrade QV_SML_DEVICE_BUSY.
    const qvsml::QvDeviceChangeLock other(stdhost::c_oneDie);
    request = {1, image, 0, 0};
    EXPECT_EQ(service.Upgrade(Info(1), request), QV_SML_DEVICE_BUSY);
    EXPECT_TRUE(driver.requests.empty());
}

// At most the first 2 MiB are read, and the offset word at 0x78 and both size words must lie
// inside what was read, else the status is 102. Example: a 0x200004-byte image with block 0x1FFFB2
// has its VF word end at 0x200002, inside the file but past the 2 MiB read.
TEST_F(DeviceUpdateTest, ImageHeaderChecks) {
    struct Case {
        const char* name;
        std::string bytes;
        QvSmlReturn want;
        unsigned status;
        std::uint32_t pf, vf;
    };
    const Case cases[] = {
        {"2 MiB, VF word two bytes past the data", BarImage(0x200000, 0x1FFFB2, 1, 2), QV_SML_INVALID_INPUT, 102, 0, 0},
        {"only the first 2 MiB are read", BarImage(0x200004, 0x1FFFB2, 1, 2), QV_SML_INVALID_INPUT, 102, 0, 0},
        {"1 KiB, block too far", BarImage(1024, 0x3B4, 1, 2), QV_SML_INVALID_INPUT, 102, 0, 0},
        {"1 KiB, VF word in the last four bytes", BarImage(1024, 0x3B0, 0x4000, 0x800), QV_SML_SUCCESS, 0, 0x4000,
         0x800},
        {"offset near 2^32 does not wrap", BarImage(1024, 0xFFFFFFF0, 1, 2), QV_SML_INVALID_INPUT, 102, 0, 0},
        {"shorter than the offset word", std::string(0x7B, '\0'), QV_SML_INVALID_INPUT, 102, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpus.Host().File(c_image, c.bytes);
        auto arg = Arg(1, image, 0);
        EXPECT_EQ(service.GetBinBarSize(arg), c.want);
        EXPECT_EQ(arg.status, c.status);
        EXPECT_EQ(arg.imagePfBarSize, c.pf);
        EXPECT_EQ(arg.imageVfBarSize, c.vf);
    }
    // A missing image gives status 101 rather than 102.
    gpus.Host().Remove(c_image);
    auto arg = Arg(1, image, 0);
    EXPECT_EQ(service.GetBinBarSize(arg), QV_SML_INVALID_INPUT);
    EXPECT_EQ(arg.status, 101u);
}

// When the upgrade is not forced, the image checks decide. A header stating no sizes lets the
// request go, while stated sizes consult the MMIO check and return its code. A broken header gives
// 102, and GPU id 0 is refused.
TEST_F(DeviceUpdateTest, ImageChecksBeforeTheRequest) {
    int mmioCalls = 0;
    QvDeviceUpdate checked(std::make_unique<MmioAnswer>(QV_SML_MMIO_SPACE_INSUFFICIENT, &mmioCalls));
    // An image stating no BAR sizes: nothing to compare, the request goes.
    auto arg = Arg(1, image, 0);
    EXPECT_EQ(checked.DieVbiosUpgrade(Info(1), 0, &arg), QV_SML_SUCCESS);
    EXPECT_EQ(driver.requests.size(), 1u);
    // A VF VBIOS without MMIO room: 24, no request.
    gpus.Host().File(c_image, BarImage(1024, 0x100, 0x4000, 0x800));
    EXPECT_EQ(checked.DieVbiosUpgrade(Info(1), 0, &arg), QV_SML_MMIO_SPACE_INSUFFICIENT);
    EXPECT_EQ(mmioCalls, 1);
    // A broken header: 9 with 102, no request.
    gpus.Host().File(c_image, "short");
    EXPECT_EQ(checked.DieVbiosUpgrade(Info(1), 0, &arg), QV_SML_INVALID_INPUT);
    EXPECT_EQ(arg.status, 102u);
    // GPU id 0 outside virtualization mode 1.
    QvSmlDeviceInfo noGpuId = Info(1);
    noGpuId.gpuId = 0;
    EXPECT_EQ(checked.DieVbiosUpgrade(noGpuId, 0, &arg), QV_SML_NOT_SUPPORTED);
    // Forced, or a GPU split into sGPUs: no checks.
    arg.force = 1;
    EXPECT_EQ(checked.DieVbiosUpgrade(Info(1), 0, &arg), QV_SML_SUCCESS);
    arg.force = 0;
    // A node typed sgpu-parent-dev marks a GPU split into sGPUs, for which the checks are skipped.
    gpus.NodeFile(2, "type", "sgpu-parent-dev\n");
    EXPECT_EQ(checked.DieVbiosUpgrade(Info(1), 0, &arg), QV_SML_SUCCESS);
    // Three requests in all: the first call, the forced call and the split call.
    EXPECT_EQ(driver.requests.size(), 3u);
}

// An image path is the caller's own: the file checked and sized is the one at
// that path, the one the driver is handed, never one below the host root.
TEST_F(DeviceUpdateTest, ImagePathsAreTheCallersOwn) {
    // QvCallerFiles makes files in the caller's own file system. The same path under the host root
    // holds a different image, so the sizes read back show which file was used. The peripheral
    // upgrade sends the image's 2048 bytes, and the VBIOS upgrade sends 0x400000.
    qvtest::QvCallerFiles files;
    const std::string own = files.File("own.bin", BarImage(2048, 0x100, 0x4000, 0x800));
    gpus.Host().File(own, BarImage(1024, 0x100, 1, 2));  // the same path below the host root

    auto arg = Arg(1, own, 0);
    ASSERT_EQ(service.GetBinBarSize(arg), QV_SML_SUCCESS);
    EXPECT_EQ(arg.imagePfBarSize, 0x4000u);
    EXPECT_EQ(arg.imageVfBarSize, 0x800u);
    arg = Arg(1, own);
    ASSERT_EQ(service.DieVbiosUpgrade(Info(0), 0, &arg), QV_SML_SUCCESS);
    unsigned status = 0;
    ASSERT_EQ(service.PeripheralUpgrade(*Device(0), 1, own.c_str(), QV_SML_PERIPHERAL_SECOND, &status),
              QV_SML_SUCCESS);
    ASSERT_EQ(driver.requests.size(), 2u);
    EXPECT_EQ(driver.requests[0].record, UpdateRecord(0x300, 60000, 0x400000, 0, own));
    EXPECT_EQ(driver.requests[1].record, UpdateRecord(0x300, 60000, 2048, 1, own));

    // Present only below the host root: missing.
    const std::string hostOnly = files.Path("host-only.bin");
    gpus.Host().File(hostOnly, BarImage(1024, 0x100, 1, 2));
    arg = Arg(1, hostOnly, 0);
    EXPECT_EQ(service.GetBinBarSize(arg), QV_SML_INVALID_INPUT);
    EXPECT_EQ(arg.status, 101u);
    arg = Arg(1, hostOnly);
    EXPECT_EQ(service.DieVbiosUpgrade(Info(0), 0, &arg), QV_SML_INVALID_INPUT);
    EXPECT_EQ(arg.status, 101u);
    EXPECT_EQ(driver.requests.size(), 2u);
}

// A FIFO or a device node as an image is refused at once (9, status 101) and
// never reaches the driver; as a dump's output it has no size to send.
TEST_F(DeviceUpdateTest, ImagesThatAreNoRegularFileDoNotBlock) {
    // For a FIFO and for /dev/zero, each call must return at once with QV_SML_INVALID_INPUT and
    // status 101, and must send nothing.
    qvtest::QvCallerFiles files;
    const std::string fifo = files.Fifo("fifo.bin");
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        struct Case {
            const char* name;
            std::function<QvSmlReturn(DeviceUpdateTest&, unsigned&)> call;
        };
        const Case cases[] = {
            {"image header check",
             [&path](DeviceUpdateTest&, unsigned& status) {
                 auto arg = Arg(1, path, 0);
                 const QvSmlReturn rc = QvDeviceUpdate().GetBinBarSize(arg);
                 status = arg.status;
                 return rc;
             }},
            {"forced VBIOS upgrade",
             [&path](DeviceUpdateTest& t, unsigned& status) {
                 auto arg = Arg(1, path);
                 const QvSmlReturn rc = t.service.DieVbiosUpgrade(t.Info(0), 0, &arg);
                 status = arg.status;
                 return rc;
             }},
            {"peripheral upgrade",
             [&path](DeviceUpdateTest& t, unsigned& status) {
                 return t.service.DiePeripheralUpgrade(*t.Device(0), 0, 1, path.c_str(), QV_SML_PERIPHERAL_SECOND,
                                                       &status);
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            unsigned status = 0;
            QvSmlReturn rc = QV_SML_SUCCESS;
            EXPECT_TRUE(qvtest::ReturnsWithoutBlocking(fifo, [&] { rc = c.call(*this, status); }));
            EXPECT_EQ(rc, QV_SML_INVALID_INPUT);
            EXPECT_EQ(status, 101u);
            EXPECT_TRUE(driver.requests.empty());
        }
    }
    // A FIFO as dump output has no file size, so the record carries 0xFFFFFFFF, and its name is
    // composed like any other.
    unsigned status = 0;
    QvSmlReturn rc = QV_SML_INVALID_INPUT;
    EXPECT_TRUE(qvtest::ReturnsWithoutBlocking(
        fifo, [&] { rc = service.DumpPeripheral(*Device(0), 1, fifo.c_str(), QV_SML_PERIPHERAL_SECOND, &status); }));
    EXPECT_EQ(rc, QV_SML_SUCCESS);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0].record, UpdateRecord(0x300, 60000, 0xFFFFFFFF, 1, files.Path("fifo-GPU0.bin")));
}

// The toggle is the inverse of die 0's update_flash_lock, so lock 0 reads as on (1). With die 1's
// file missing, the call gives QV_SML_NOT_SUPPORTED, yet die 0's value is still written. Setting 0
// writes lock 1 on both dies, and any other value, 5 here, writes 0.
TEST_F(DeviceUpdateTest, UpdateToggleIsTheInverseOfTheLock) {
    gpus.DieFile(stdhost::c_twoDie, 0, "update_flash_lock", "0\n");
    unsigned on = 7;
    EXPECT_EQ(service.GetVbiosUpdateToggle(*Device(0), &on), QV_SML_NOT_SUPPORTED) << "die 1 has no file";
    EXPECT_EQ(on, 1u);
    gpus.DieFile(stdhost::c_twoDie, 0, "update_flash_lock", "1\n");
    EXPECT_EQ(service.GetVbiosUpdateToggle(*Device(0), &on), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(on, 0u);
    gpus.DieFile(stdhost::c_twoDie, 1, "update_flash_lock", "x\n");
    EXPECT_EQ(service.GetDieVbiosUpdateToggle(*Device(0), 1, &on), QV_SML_SYSFS_ERROR);

    EXPECT_EQ(service.SetVbiosUpdateToggle(*Device(0), 0), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_twoDie, 0) + "update_flash_lock"), "1\n");
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_twoDie, 1) + "update_flash_lock"), "1\n");
    EXPECT_EQ(service.SetVbiosUpdateToggle(*Device(0), 5), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_twoDie, 1) + "update_flash_lock"), "0\n");
}

// Each die's updatefw gets "1" for the second component and "0" for VBIOS. A die whose write fails
// makes the result QV_SML_SYSFS_ERROR, but the other die is still written, as die 1's "0" shows.
TEST_F(DeviceUpdateTest, FirmwareUpgradeWritesEveryDie) {
    gpus.DieFile(stdhost::c_twoDie, 0, "updatefw", "").DieFile(stdhost::c_twoDie, 1, "updatefw", "");
    EXPECT_EQ(service.UpgradeFirmware(*Device(0), QV_SML_PERIPHERAL_SECOND), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_twoDie, 0) + "updatefw"), "1\n");
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_twoDie, 1) + "updatefw"), "1\n");
    gpus.Host().Unwritable(gpus.SmiDir(stdhost::c_twoDie, 0) + "updatefw");
    EXPECT_EQ(service.UpgradeFirmware(*Device(0), QV_SML_PERIPHERAL_VBIOS), QV_SML_SYSFS_ERROR)
        << "every die tried, the failing die's code";
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_twoDie, 1) + "updatefw"), "0\n");
}

// SR-IOV reads as on (1) once sriov_totalvfs exists and off (0) without it. The count parses as a
// number; "not supported" gives QV_SML_NOT_SUPPORTED, and a missing file gives QV_SML_SYSFS_ERROR.
TEST_F(DeviceUpdateTest, SriovFiles) {
    unsigned state = 9, count = 9;
    EXPECT_EQ(service.GetSriovState(*Device(1), &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(service.GetSriovMaxVfNum(*Device(1), &count), QV_SML_SYSFS_ERROR);
    gpus.Host().File(gpus.DeviceDir(stdhost::c_oneDie) + "/sriov_totalvfs", "16\n");
    EXPECT_EQ(service.GetSriovState(*Device(1), &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(service.GetSriovMaxVfNum(*Device(1), &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 16u);
    gpus.Host().File(gpus.DeviceDir(stdhost::c_oneDie) + "/sriov_totalvfs", "not supported\n");
    EXPECT_EQ(service.GetSriovMaxVfNum(*Device(1), &count), QV_SML_NOT_SUPPORTED);
}

// Files that exist but fail to read give QV_SML_SYSFS_ERROR, both for the VF count and for the
// update toggle.
TEST_F(DeviceUpdateTest, FilesThatFailTheirReadsAre4) {
    gpus.Host().ReadError(gpus.DeviceDir(stdhost::c_oneDie) + "/sriov_totalvfs");
    unsigned value = 0;
    EXPECT_EQ(service.GetSriovMaxVfNum(*Device(1), &value), QV_SML_SYSFS_ERROR);
    gpus.Host().ReadError(gpus.SmiDir(stdhost::c_oneDie, 0) + "update_flash_lock");
    EXPECT_EQ(service.GetVbiosUpdateToggle(*Device(1), &value), QV_SML_SYSFS_ERROR);
}

}  // namespace
