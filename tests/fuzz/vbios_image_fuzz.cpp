// VBIOS images through the update service's image checks: the image's BAR-size
// block (its offset word at 0x78, the PF and VF sizes behind it), then a whole
// VBIOS upgrade of one or two dies with the checks, against a fake host whose
// driver answers every update request.
//
// Input: one byte of flags, one byte that sets the length of a padded image,
// then the image's first bytes.
//   flags bits 0-1  the record's force field (1 skips the checks)
//         bit 2     brand: 4 instead of 2
//         bit 3     a PF bound to the virtualization driver (mode 1)
//         bit 4     GPU id 0
//         bit 5     two dies
//         bit 6     the host's PCI windows have no room for VF BARs
//         bit 7     the image is padded with zeros to about 2 MiB (2 MiB - 128
//                   + the second byte), so the 2 MiB read limit is reached
//
// The header check must answer as the image says: sizes read only when the
// block lies within the bytes read (at most 2 MiB), else status 102; a failed
// upgrade carries one of the image statuses.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "sml/services/device_update.h"
#include "sml/services/vbios_check_mmio.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_host.h"
#include "tests/support/ioctl_recorder.h"

namespace {

constexpr const char* c_bdf = "0000:03:00.0";
constexpr const char* c_deviceDir = "/sys/bus/pci/devices/0000:03:00.0";
constexpr std::size_t c_readLimit = 0x200000;
constexpr std::size_t c_blockOffsetAt = 0x78;

struct World {
    qvtest::QvFakeHost host;
    qvtest::QvIoctlRecorder driver;
    qvfuzz::QvCallerFile image{host, "vbios.bin"};
    // One service whose host has room for every GPU's VF BARs, one without.
    qvsml::QvDeviceUpdate roomy{std::make_unique<qvsml::QvVbiosCheckMmio>("/proc/iomem", std::set<std::string>{c_bdf})};
    qvsml::QvDeviceUpdate cramped{
        std::make_unique<qvsml::QvVbiosCheckMmio>("/proc/iomem-small", std::set<std::string>{c_bdf})};

    World() {
        const std::string dir = c_deviceDir;
        host.File("/dev/qvcd").File("/dev/qvgvm").Dir("/run/lock");
        host.File(dir + "/smi/showisaversion", "isa_major: 15\nisa_minor: 3\n");
        host.File(dir + "/regdump").File("/sys/kernel/debug/qvcd/select_gpu_id");
        host.File("/sys/kernel/debug/qvcd/reg_dump");
        host.File("/proc/iomem", "100000000000-1fffffffffff : PCI Bus 0000:00\n");
        host.File("/proc/iomem-small", "80000000-8fffffff : PCI Bus 0000:00\n");
    }
};

[[noreturn]] void Fail(const char* what, int ret, unsigned status) {
    std::fprintf(stderr, "%s: returned %d, status %u\n", what, ret, status);
    std::abort();
}

// The header check alone, against what the image's bytes say.
void CheckHeader(qvsml::QvDeviceUpdate& service, QvSmlVbiosUpgradeArg_v2 arg, const std::string& image) {
    arg.imagePfBarSize = arg.imageVfBarSize = 0x5A5A5A5A;
    const QvSmlReturn ret = service.GetBinBarSize(arg);
    const std::uint64_t length = std::min(image.size(), c_readLimit);
    const bool inside =
        length >= c_blockOffsetAt + 4 && qvfuzz::WordAt(image, c_blockOffsetAt) + std::uint64_t{0x50} <= length;
    if (!inside) {
        if (ret != QV_SML_INVALID_INPUT || arg.status != QV_SML_VBIOS_STATUS_IMAGE_HEADER)
            Fail("header outside the image", ret, arg.status);
        return;
    }
    const std::uint64_t block = qvfuzz::WordAt(image, c_blockOffsetAt);
    if (ret != QV_SML_SUCCESS || arg.imagePfBarSize != qvfuzz::WordAt(image, block + 0x48) ||
        arg.imageVfBarSize != qvfuzz::WordAt(image, block + 0x4C))
        Fail("header inside the image", ret, arg.status);
}

std::string ImageOf(qvfuzz::QvFuzzInput& in, bool padded) {
    const std::size_t padTo = c_readLimit - 128 + in.Byte();
    std::string image(in.Rest());
    if (padded && image.size() < padTo) image.resize(padTo, '\0');
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    qvfuzz::QvFuzzInput in(data, size);
    const std::uint8_t flags = in.Byte();
    const std::string image = ImageOf(in, flags & 0x80);
    world.image.Write(image);
    world.driver.requests.clear();

    QvSmlDeviceInfo info{};
    std::snprintf(info.bdfId, sizeof info.bdfId, "%s", c_bdf);
    info.deviceId = 0;
    info.gpuId = flags & 0x10 ? 0 : 0x11;
    info.nodeId = 1;
    info.brand = flags & 0x04 ? QV_SML_BRAND_QVW : QV_SML_BRAND_QVR;
    info.virtualizationMode = flags & 0x08 ? QV_SML_VIRTUALIZATION_PF : QV_SML_VIRTUALIZATION_NONE;
    qvsml::QvDeviceUpdate& service = flags & 0x40 ? world.cramped : world.roomy;
    const unsigned dies = flags & 0x20 ? 2 : 1;

    QvSmlVbiosUpgradeArg_v2 arg{};
    arg.timeLimit = 100;
    std::snprintf(arg.imagePath, sizeof arg.imagePath, "%s", world.image.Path().c_str());
    arg.force = flags & 0x03;
    CheckHeader(service, arg, image);

    QvSmlReturn ret = service.VbiosUpgrade_v2(info, dies, &arg);
    if (!qvfuzz::KnownCode(ret)) Fail("upgrade", ret, arg.status);
    if (ret == QV_SML_INVALID_INPUT && world.driver.requests.empty() &&
        (arg.status < QV_SML_VBIOS_STATUS_BAR_SIZE_DIFFERS || arg.status > QV_SML_VBIOS_STATUS_PATH_TOO_LONG))
        Fail("refused image without an image status", ret, arg.status);

    QvSmlVbiosUpgradeArg v1{};
    v1.timeLimit = arg.timeLimit;
    std::memcpy(v1.imagePath, arg.imagePath, sizeof v1.imagePath);
    v1.force = arg.force;
    ret = service.VbiosUpgrade(info, dies, &v1);
    if (!qvfuzz::KnownCode(ret)) Fail("upgrade (first record)", ret, v1.status);
    return 0;
}
