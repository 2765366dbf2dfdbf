/*
 * Flashes and dumps GPU firmware images through update ioctls on the driver's control nodes, and
 * reads and sets the per-die update lock and the SR-IOV capability. VBIOS upgrades go die by die
 * through DieVbiosUpgrade, which may first compare the BAR sizes stored in the image with those
 * read from the device registers and then hands off to Upgrade. Upgrade validates the image path,
 * picks the virtualization driver's node for a PF or a GPU bound to that driver and the plain node
 * otherwise, and IoctlOperation builds the fixed-size record and sends it under the device change
 * lock. Dumps take the same route with a file name made per GPU and die. The driver's status byte
 * is passed back to the caller in every case.
 */
#include "sml/services/device_update.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "qvsml/host_root.h"
#include "qvsml/pci_address.h"
#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/device_lock.h"
#include "sml/core/host_file.h"
#include "sml/core/ioctl.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/stream_readers.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_scan.h"

namespace qvsml {

namespace {

constexpr const char* c_qvcdDevice = "/dev/qvcd";
constexpr const char* c_qvgvmDevice = "/dev/qvgvm";
constexpr const char* c_sysfsUpgradeFirmware = "updatefw";
constexpr const char* c_sysfsSriovTotalVfs = "sriov_totalvfs";

// Update request records (1040 bytes, little-endian). Bytes not named are 0.
struct QvcdIoctlUpdateFlashArgs {
    std::uint32_t bdf;        // BdfIdTo32Bits
    std::uint32_t timeLimit;  // milliseconds
    std::uint32_t imageSize;  // bytes
    std::uint8_t status;      // out: 0 success, else the driver's error
    // Die 1 is marked by adding c_die1Type to the component number.
    std::uint8_t type;        // component, 0x40 added for die 1
    char path[1026];
};
// Differs from the plain record only by one reserved byte before the path, which moves the path to
// offset 15 and shortens it to 1025 bytes so both records stay 1040 bytes.
struct QvgvmIoctlUpdateFlashArgs {
    std::uint32_t bdf;
    std::uint32_t timeLimit;
    std::uint32_t imageSize;
    std::uint8_t status;
    std::uint8_t type;
    std::uint8_t reserved;
    char path[1025];
};
static_assert(sizeof(QvcdIoctlUpdateFlashArgs) == 1040 && offsetof(QvcdIoctlUpdateFlashArgs, status) == 12 &&
              offsetof(QvcdIoctlUpdateFlashArgs, type) == 13 && offsetof(QvcdIoctlUpdateFlashArgs, path) == 14);
static_assert(sizeof(QvgvmIoctlUpdateFlashArgs) == 1040 && offsetof(QvgvmIoctlUpdateFlashArgs, type) == 13 &&
              offsetof(QvgvmIoctlUpdateFlashArgs, path) == 15);

constexpr unsigned long c_qvcdUpgradeRequest = _IOWR('K', 0x1D, QvcdIoctlUpdateFlashArgs);
constexpr unsigned long c_qvcdDumpRequest = _IOWR('K', 0x21, QvcdIoctlUpdateFlashArgs);
constexpr unsigned long c_qvgvmUpgradeRequest = _IOWR('V', 0x07, QvgvmIoctlUpdateFlashArgs);
constexpr unsigned long c_qvgvmDumpRequest = _IOWR('V', 0x09, QvcdIoctlUpdateFlashArgs);
// The request numbers encode the record size, so a change to either record changes them and these
// asserts catch it.
static_assert(c_qvcdUpgradeRequest == 0xC4104B1D && c_qvcdDumpRequest == 0xC4104B21 &&
              c_qvgvmUpgradeRequest == 0xC4105607 && c_qvgvmDumpRequest == 0xC4105609);

// The longest path Upgrade and DumpData accept; with its NUL it fits either record's path field.
constexpr std::size_t c_maxPathLength = 1023;
constexpr std::size_t c_argPathLength = 150;    // of the caller's record
constexpr unsigned c_die1Type = 0x40;
constexpr std::uint32_t c_vbiosImageSize = 0x400000;
constexpr std::uint32_t c_unknownSize = 0xFFFFFFFF;

enum class QvRequestKind { Upgrade, Dump };

// The caller's path field, which may lack its NUL.
std::string PathOf(const char (&field)[QV_SML_VBIOS_PATH_SIZE]) {
    // strnlen stops at the field's size, so a field without a NUL yields its full length and
    // nothing past it is read.
    return std::string(field, strnlen(field, sizeof(field)));
}

void CopyArgPath(char (&to)[QV_SML_VBIOS_PATH_SIZE], const char (&from)[QV_SML_VBIOS_PATH_SIZE]) {
    // At most 150 characters are copied, up to the first NUL, and the copy is always terminated
    // right after them.
    const std::size_t n = strnlen(from, c_argPathLength);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The size in bytes of the caller's file, 0xFFFFFFFF when it does not open
// or is no regular file.
std::uint32_t FileSize(const std::string& path) {
    QvCallerFile file;
    // A size above 32 bits is cut to its low 32 bits by the cast.
    return file.Open(path) == QvCallerFileFailure::None ? static_cast<std::uint32_t>(file.Size()) : c_unknownSize;
}

// "<path up to its first .bin>-GPU<id>[-DIE1].bin"
std::string DumpPath(const std::string& path, unsigned deviceId, unsigned type) {
    // The name is cut at the first ".bin" anywhere in the path; with none, the whole path is kept.
    // Example: "/tmp/a.bin.bak", device 2, type 0x41 gives "/tmp/a-GPU2-DIE1.bin"; "dump" gives
    // "dump-GPU2.bin".
    std::string name = path.substr(0, path.find(".bin"));
    name += "-GPU" + std::to_string(deviceId);
    // Types 0x40 to 0x43 are die-1 components and get the "-DIE1" suffix.
    if (type >= c_die1Type && type <= c_die1Type + 3) name += "-DIE1";
    return name + ".bin";
}

// One update request on a node, with either record. The request's status
// gets the driver's status byte.
template <typename Record>
QvSmlReturn IoctlOperation(const QvSmlDeviceInfo& info, QvSmlIoctl& request, const char* node,
                           unsigned long number, QvRequestKind kind) {
    // Value-initialized, so the path and every unnamed byte start as 0 and the path stays
    // NUL-terminated after the copy.
    Record record{};
    record.bdf = BdfIdTo32Bits(info.bdfId);
    record.timeLimit = QvDeviceUpdate::GetTimeLimit(request.time);
    record.type = static_cast<std::uint8_t>(request.type);
    record.status = 0;
    // A VBIOS (component 0 on either die) is sent with the fixed image size; any other component
    // with the size of the file at the path, or 0xFFFFFFFF when it does not open.
    record.imageSize = (request.type & ~c_die1Type) == 0 ? c_vbiosImageSize : FileSize(request.path);
    const std::string path =
        kind == QvRequestKind::Upgrade ? request.path : DumpPath(request.path, info.deviceId, request.type);
    // Rejected before the lock is taken or the node opened, so a long name costs no driver call.
    if (path.size() + 1 > sizeof(record.path)) return QV_SML_INVALID_INPUT;
    std::memcpy(record.path, path.data(), path.size());

    // The lock is taken only around the node call, after the record is built, and serializes with
    // resets and other updates of the same address.
    const QvDeviceChangeLock lock(info.bdfId);
    if (!lock.Held()) return QV_SML_DEVICE_BUSY;
    const int fd = ::open(HostPath(node).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return QV_SML_OPEN_DEVICE_FAILED;
    const int rc = QvIoctl(fd, number, &record, sizeof(record));
    ::close(fd);
    // The status byte is copied back even when the ioctl fails, so the caller can see the driver's
    // reason.
    request.status = record.status;
    // A call that returns success but carries a non-zero status still counts as a failed ioctl.
    return rc < 0 || record.status != 0 ? QV_SML_IOCTL_FAILED : QV_SML_SUCCESS;
}

bool IsUpdatableBrand(QvSmlDeviceBrand brand) { return brand == QV_SML_BRAND_QVR || brand == QV_SML_BRAND_QVW; }

}  // namespace

// The default constructor makes its own MMIO checker; the other one takes one from the caller, and
// RunImageChecks calls whichever was given.
QvDeviceUpdate::QvDeviceUpdate() : m_checkMmio(std::make_unique<QvVbiosCheckMmio>()) {}

QvDeviceUpdate::QvDeviceUpdate(std::unique_ptr<QvVbiosCheckMmio> checkMmio) : m_checkMmio(std::move(checkMmio)) {}

// Clamps to 60 s to 10 h and converts to milliseconds: 30 gives 60000, 120 gives 120000, 40000
// gives 36000000.
unsigned QvDeviceUpdate::GetTimeLimit(unsigned seconds) {
    if (seconds < 60) return 60000;
    if (seconds > 36000) return 36000000;
    return seconds * 1000;
}

QvSmlReturn QvDeviceUpdate::VbiosUpgrade(const QvSmlDeviceInfo& info, unsigned dies, QvSmlVbiosUpgradeArg* arg) {
    if (!arg) return QV_SML_INVALID_INPUT;
    // Each die gets a v2 copy of the legacy record, and the results, including the BAR sizes
    // found, are copied back after every die; the first failure stops the loop, leaving the record
    // as that die left it.
    for (unsigned die = 0; die < dies; ++die) {
        QvSmlVbiosUpgradeArg_v2 v2{};
        v2.timeLimit = arg->timeLimit;
        CopyArgPath(v2.imagePath, arg->imagePath);
        v2.force = arg->force;
        v2.status = arg->status;
        const QvSmlReturn rc = DieVbiosUpgrade(info, die, &v2);
        arg->timeLimit = v2.timeLimit;
        CopyArgPath(arg->imagePath, v2.imagePath);
        arg->force = v2.force;
        arg->status = v2.status;
        arg->devicePfBarSize = v2.devicePfBarSize;
        arg->deviceVfBarSize = v2.deviceVfBarSize;
        if (rc != QV_SML_SUCCESS) return rc;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceUpdate::VbiosUpgrade_v2(const QvSmlDeviceInfo& info, unsigned dies,
                                            QvSmlVbiosUpgradeArg_v2* arg) {
    // Dies run in order on the same record; a failure stops the loop and later dies are not
    // flashed.
    for (unsigned die = 0; die < dies; ++die) {
        const QvSmlReturn rc = DieVbiosUpgrade(info, die, arg);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceUpdate::RunImageChecks(const QvSmlDeviceInfo& info, QvSmlVbiosUpgradeArg_v2& arg) {
    // A non-PF function with gpuId 0 cannot be checked and is refused.
    if (info.virtualizationMode != QV_SML_VIRTUALIZATION_PF && info.gpuId == 0) return QV_SML_NOT_SUPPORTED;
    QvSmlReturn rc = GetBinBarSize(arg);
    if (rc != QV_SML_SUCCESS) return rc;
    // The checks are strict only when the image names a VF BAR size that is neither 0 nor unknown;
    // only then is the MMIO check run and a BAR mismatch made fatal.
    const bool strict = arg.imageVfBarSize != 0 && arg.imageVfBarSize != c_unknownSize;
    if (strict) {
        rc = m_checkMmio->CheckMmio(info);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    return CheckBarSize(arg, info, strict);
}

QvSmlReturn QvDeviceUpdate::DieVbiosUpgrade(const QvSmlDeviceInfo& info, unsigned die,
                                            QvSmlVbiosUpgradeArg_v2* arg) {
    if (!arg) return QV_SML_INVALID_INPUT;
    if (!IsPciAddress(info.bdfId)) return QV_SML_INVALID_INPUT;
    // The image checks run only for the two updatable brands, without force 1, and when the node
    // is not an sGPU parent (CheckSgpuMode fails).
    if (IsUpdatableBrand(info.brand) && arg->force != 1 && CheckSgpuMode(info.nodeId) != QV_SML_SUCCESS) {
        const QvSmlReturn rc = RunImageChecks(info, *arg);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    // Die 1 gets 0x40 added to the component; every other die is sent as component 0.
    QvSmlIoctl request{arg->timeLimit, PathOf(arg->imagePath), die == 1 ? c_die1Type : 0u, arg->status};
    const QvSmlReturn rc = Upgrade(info, request);
    arg->status = request.status;
    return rc;
}

QvSmlReturn QvDeviceUpdate::Upgrade(const QvSmlDeviceInfo& info, QvSmlIoctl& request) {
    // Checks run in order: path length, an image that opens, the PCI directory, VF, brand for the
    // second peripheral, then the choice of driver node.
    if (request.path.size() > c_maxPathLength) {
        request.status = QV_SML_VBIOS_STATUS_PATH_TOO_LONG;
        return QV_SML_INVALID_INPUT;
    }
    // The driver reads the image by name: a FIFO or a device node would hold
    // it, so only a regular file that opens is handed over.
    if (QvCallerFile image; image.Open(request.path) != QvCallerFileFailure::None) {
        request.status = QV_SML_VBIOS_STATUS_IMAGE_MISSING;
        return QV_SML_INVALID_INPUT;
    }
    const std::optional<std::string> pciDir = QvAttributes::PciAddressDir(info.bdfId);
    if (!pciDir) return QV_SML_INVALID_INPUT;
    if (info.virtualizationMode == QV_SML_VIRTUALIZATION_VF) return QV_SML_NOT_SUPPORTED;
    if (request.type == static_cast<unsigned>(QV_SML_PERIPHERAL_SECOND) && !IsUpdatableBrand(info.brand)) return QV_SML_NOT_SUPPORTED;
    if (info.virtualizationMode == QV_SML_VIRTUALIZATION_PF) return UpgradeForVirtual(info, request);
    const std::string driver = RealHostPath(*pciDir + "/driver");
    // A GPU that is not a PF still goes to the virtualization node when its bound driver's
    // resolved path contains "QVGVM".
    if (driver.find("QVGVM") != std::string::npos) return UpgradeForVirtual(info, request);
    return UpgradeForUnvirtual(info, request);
}

QvSmlReturn QvDeviceUpdate::UpgradeForUnvirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request) {
    return IoctlOperation<QvcdIoctlUpdateFlashArgs>(info, request, c_qvcdDevice, c_qvcdUpgradeRequest,
                                                    QvRequestKind::Upgrade);
}

QvSmlReturn QvDeviceUpdate::UpgradeForVirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request) {
    return IoctlOperation<QvgvmIoctlUpdateFlashArgs>(info, request, c_qvgvmDevice, c_qvgvmUpgradeRequest,
                                                     QvRequestKind::Upgrade);
}

QvSmlReturn QvDeviceUpdate::DumpData(IQvDevice& device, QvSmlIoctl& request) {
    if (request.path.size() > c_maxPathLength) return QV_SML_INVALID_INPUT;
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    QvSmlDeviceInfo info{};
    const QvSmlReturn rc = device.GetDeviceInfo(&info);
    if (rc != QV_SML_SUCCESS) return rc;
    if (!IsPciAddress(info.bdfId)) return QV_SML_INVALID_INPUT;
    // A PF dumps through the virtualization node and any other non-VF function through the plain
    // node.
    return device.IsPf() ? DumpForVirtual(info, request) : DumpForUnvirtual(info, request);
}

QvSmlReturn QvDeviceUpdate::DumpForUnvirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request) {
    return IoctlOperation<QvcdIoctlUpdateFlashArgs>(info, request, c_qvcdDevice, c_qvcdDumpRequest,
                                                    QvRequestKind::Dump);
}

QvSmlReturn QvDeviceUpdate::DumpForVirtual(const QvSmlDeviceInfo& info, QvSmlIoctl& request) {
    return IoctlOperation<QvcdIoctlUpdateFlashArgs>(info, request, c_qvgvmDevice, c_qvgvmDumpRequest,
                                                    QvRequestKind::Dump);
}

QvSmlReturn QvDeviceUpdate::DiePeripheralUpgrade(IQvDevice& device, unsigned die, unsigned time, const char* path,
                                                 QvSmlPeripheral peripheral, unsigned* status) {
    if (!path || !status) return QV_SML_INVALID_INPUT;
    // Any die other than 0 gets 0x40 added to the peripheral number; the caller's status is sent
    // in and written back.
    QvSmlIoctl request{time, path, static_cast<unsigned>(peripheral) + (die != 0 ? c_die1Type : 0u), *status};
    QvSmlDeviceInfo info{};
    QvSmlReturn rc = device.GetDeviceInfo(&info);
    if (rc != QV_SML_SUCCESS) return rc;
    rc = Upgrade(info, request);
    *status = request.status;
    return rc;
}

QvSmlReturn QvDeviceUpdate::PeripheralUpgrade(IQvDevice& device, unsigned time, const char* path,
                                              QvSmlPeripheral peripheral, unsigned* status) {
    return DiePeripheralUpgrade(device, 0, time, path, peripheral, status);
}

QvSmlReturn QvDeviceUpdate::DumpVbios(IQvDevice& device, unsigned time, const char* path, unsigned* status) {
    if (!path || !status) return QV_SML_INVALID_INPUT;
    // The status sent to the driver starts at 0 here, not from the caller's value.
    QvSmlIoctl request{time, path, QV_SML_PERIPHERAL_VBIOS, 0};
    const QvSmlReturn rc = DumpData(device, request);
    *status = request.status;
    return rc;
}

QvSmlReturn QvDeviceUpdate::DumpPeripheral(IQvDevice& device, unsigned time, const char* path,
                                           QvSmlPeripheral peripheral, unsigned* status) {
    if (!path || !status) return QV_SML_INVALID_INPUT;
    const unsigned type = static_cast<unsigned>(peripheral);
    // Raw peripheral values 0, 1, 0x40 and 0x41 are accepted, so a die-1 component can be named
    // directly.
    if (type != 0 && type != 1 && type != c_die1Type && type != c_die1Type + 1) return QV_SML_NOT_SUPPORTED;
    QvSmlIoctl request{time, path, type, *status};
    return DumpData(device, request);
}

QvSmlReturn QvDeviceUpdate::DumpDiePeripheral(IQvDevice& device, unsigned die, unsigned time, const char* path,
                                              QvSmlPeripheral peripheral, unsigned* status) {
    if (!path || !status) return QV_SML_INVALID_INPUT;
    const unsigned component = static_cast<unsigned>(peripheral);
    // Only components 0 and 1 are accepted; the die then sets the 0x40 offset.
    if (component != 0 && component != 1) return QV_SML_NOT_SUPPORTED;
    QvSmlIoctl request{time, path, component + (die != 0 ? c_die1Type : 0u), *status};
    return DumpData(device, request);
}

QvSmlReturn QvDeviceUpdate::UpgradeDieFirmware(IQvDevice& device, unsigned die, QvSmlPeripheral peripheral) {
    if (device.IsVf() || !IsUpdatableBrand(device.GetDeviceBrand())) return QV_SML_NOT_SUPPORTED;
    const std::string bdf = device.GetBdfId();
    const QvDeviceChangeLock lock(bdf);
    if (!lock.Held()) return QV_SML_DEVICE_BUSY;
    // The peripheral number is written to the die's "updatefw" file under the device change lock.
    return QvAttributes::OfDie(device, die).Write(c_sysfsUpgradeFirmware, static_cast<unsigned>(peripheral));
}

QvSmlReturn QvDeviceUpdate::UpgradeFirmware(IQvDevice& device, QvSmlPeripheral peripheral) {
    QvSmlReturn last = QV_SML_SUCCESS;
    // Every die is tried even after one fails; the result is the last non-zero code, or success
    // when all succeed.
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        const QvSmlReturn rc = UpgradeDieFirmware(device, die, peripheral);
        if (rc != QV_SML_SUCCESS) last = rc;
    }
    return last;
}

QvSmlReturn QvDeviceUpdate::GetDieVbiosUpdateToggle(IQvDevice& device, unsigned die, unsigned* on) {
    if (!on) return QV_SML_INVALID_INPUT;
    std::string text;
    const QvSmlReturn rc = device.FetchDriverData(die, SELVO_SMI_UPDATE_FLASH_LOCK, text);
    if (rc != QV_SML_SUCCESS) return rc;
    unsigned locked = 0;
    if (!stoui_nt(text, locked)) return QV_SML_SYSFS_ERROR;
    *on = locked == 0 ? 1 : 0;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceUpdate::GetVbiosUpdateToggle(IQvDevice& device, unsigned* on) {
    if (!on) return QV_SML_INVALID_INPUT;
    *on = 1;
    QvSmlReturn last = QV_SML_SUCCESS;
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        unsigned dieOn = 1;
        const QvSmlReturn rc = GetDieVbiosUpdateToggle(device, die, &dieOn);
        if (rc != QV_SML_SUCCESS) last = rc;
        else if (dieOn == 0) *on = 0;
    }
    return last;
}

QvSmlReturn QvDeviceUpdate::SetVbiosUpdateToggle(IQvDevice& device, unsigned on) {
    // on 0 writes lock "1"; any other value writes "0".
    const std::string lock = on == 0 ? "1" : "0";
    QvSmlReturn last = QV_SML_SUCCESS;
    for (unsigned die = 0; die < device.GetDieCount(); ++die) {
        const QvSmlReturn rc = device.SetDriverData(die, SELVO_SMI_UPDATE_FLASH_LOCK, lock);
        if (rc != QV_SML_SUCCESS) last = rc;
    }
    return last;
}

QvSmlReturn QvDeviceUpdate::GetSriovState(IQvDevice& device, unsigned* state) {
    if (!state) return QV_SML_INVALID_INPUT;
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    *state = QvAttributes::OfDevice(device).Read(c_sysfsSriovTotalVfs, text) == QV_SML_SUCCESS ? 1 : 0;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceUpdate::GetSriovMaxVfNum(IQvDevice& device, unsigned* count) {
    if (!count) return QV_SML_INVALID_INPUT;
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return QvAttributes::OfDevice(device).Read(c_sysfsSriovTotalVfs, ExtractRawValueStr, *count);
}

// ---- Image checks --------------------------------------------------------------

namespace {

// BAR0 size registers of the device; written to the register file as text,
// exactly as here.
constexpr const char* c_pfBar0SizeAddr = "0x010c04c4";
constexpr const char* c_vfBar0SizeAddr = "0x010c0504";
constexpr const char* c_sgpuParentType = "sgpu-parent-dev";
constexpr std::size_t c_imageReadLimit = 0x200000;
constexpr std::size_t c_barBlockOffsetAt = 0x78;
constexpr std::uint64_t c_pfBarAt = 0x48;
constexpr std::uint64_t c_vfBarAt = 0x4C;

// Little-endian: bytes 00 01 00 00 give 0x100. The caller must make sure offset + 4 lies within
// the bytes.
std::uint32_t WordAt(const std::string& bytes, std::uint64_t offset) {
    std::uint32_t word = 0;
    for (unsigned i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return word;
}

}  // namespace

QvSmlReturn QvDeviceUpdate::GetBinBarSize(QvSmlVbiosUpgradeArg_v2& arg) {
    std::string bytes;
    QvCallerFile image;
    // At most the first 2 MiB of the image are read; the header fields must lie inside them.
    if (image.Open(PathOf(arg.imagePath)) != QvCallerFileFailure::None ||
        image.ReadFront(c_imageReadLimit, bytes) != QvCallerFileFailure::None) {
        arg.status = QV_SML_VBIOS_STATUS_IMAGE_MISSING;
        return QV_SML_INVALID_INPUT;
    }
    const std::uint64_t length = bytes.size();
    // The block offset is read at 0x78 and the block must end by 0x50 bytes past it: a block at
    // 0x100 needs at least 0x150 bytes, with the PF size at 0x148 and the VF size at 0x14C.
    if (length < c_barBlockOffsetAt + 4 || WordAt(bytes, c_barBlockOffsetAt) + std::uint64_t{0x50} > length) {
        arg.status = QV_SML_VBIOS_STATUS_IMAGE_HEADER;
        return QV_SML_INVALID_INPUT;
    }
    const std::uint64_t block = WordAt(bytes, c_barBlockOffsetAt);
    arg.imagePfBarSize = WordAt(bytes, block + c_pfBarAt);
    arg.imageVfBarSize = WordAt(bytes, block + c_vfBarAt);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceUpdate::CheckBarSize(QvSmlVbiosUpgradeArg_v2& arg, const QvSmlDeviceInfo& info, bool strict) {
    // When the image names neither size there is nothing to compare and the device is not read.
    if (arg.imagePfBarSize == c_unknownSize && arg.imageVfBarSize == c_unknownSize) return QV_SML_SUCCESS;
    // The device sizes are stored in the record before the comparison, so the caller sees them
    // even on a mismatch.
    const QvSmlReturn rc = GetDeviceBarSize(info, &arg.devicePfBarSize, &arg.deviceVfBarSize);
    if (rc != QV_SML_SUCCESS) return rc;
    if (arg.imagePfBarSize != arg.devicePfBarSize || arg.imageVfBarSize != arg.deviceVfBarSize) {
        arg.status = QV_SML_VBIOS_STATUS_BAR_SIZE_DIFFERS;
        // A mismatch always sets the status, but fails the upgrade only when strict.
        return strict ? QV_SML_INVALID_INPUT : QV_SML_SUCCESS;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceUpdate::GetDeviceBarSize(const QvSmlDeviceInfo& info, unsigned* pf, unsigned* vf) {
    // A non-PF function shares one register file, so its GPU is selected first; this write must
    // come before both register reads.
    if (info.virtualizationMode != QV_SML_VIRTUALIZATION_PF) {
        const QvSmlReturn rc = WriteSysfs(c_selectGpuIdFile, info.gpuId);
        if (rc != QV_SML_SUCCESS) return rc;
    }
    const QvSmlReturn rc = GetBarSizeFromReg(pf, c_pfBar0SizeAddr, info);
    if (rc != QV_SML_SUCCESS) return rc;
    return GetBarSizeFromReg(vf, c_vfBar0SizeAddr, info);
}

QvSmlReturn QvDeviceUpdate::GetBarSizeFromReg(unsigned* out, const std::string& address,
                                              const QvSmlDeviceInfo& info) {
    const std::optional<std::string> pciDir = QvAttributes::PciAddressDir(info.bdfId);
    if (!pciDir) return QV_SML_INVALID_INPUT;
    // A PF reads through its own regdump file; other functions use the shared file selected above.
    const std::string file =
        info.virtualizationMode == QV_SML_VIRTUALIZATION_PF ? *pciDir + "/regdump" : std::string(c_regDumpFile);
    // The register address is written as text, then the same file is read back for the answer.
    QvSmlReturn rc = WriteSysfs(file, address);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string text;
    rc = ReadHostFile(file, text);
    if (rc != QV_SML_SUCCESS) return rc;
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        // Only the first line containing "val" is used; the hex word follows right after it.
        const std::size_t at = line->find("val");
        if (at == std::string_view::npos) continue;
        const std::string value(line->substr(at + 3));
        unsigned word = 0;
        // Text that is not hex and carries the driver's not-supported marker means not supported;
        // other text is a sysfs error.
        if (!stoui_nt(value, word, 16)) return detail::ContainsNotSupport(value) ? QV_SML_NOT_SUPPORTED : QV_SML_SYSFS_ERROR;
        // Bits 8 to 12 give a power of two in bytes, stored in units of 1024: a word 0x1C00 gives
        // n 28 and 2^28 >> 10 = 262144; any n below 10 gives 0.
        const unsigned n = (word >> 8) & 0x1F;
        *out = static_cast<unsigned>((std::uint64_t{1} << n) >> 10);
        return QV_SML_SUCCESS;
    }
    // A reply without a "val" line is an error.
    return QV_SML_SYSFS_ERROR;
}

QvSmlReturn QvDeviceUpdate::CheckSgpuMode(unsigned nodeId) {
    std::string nodes = QvSystemManager::GetInstance()->GetLayoutNodePath();
    // Without a registry path the default layout directory under the control path is used.
    if (nodes.empty()) nodes = c_qvcdPath + "layout/nodes/";
    std::string type;
    // An unreadable type is cleared, so the node counts as no sGPU parent and the image checks
    // run.
    if (ReadSysfs(nodes + std::to_string(nodeId) + "/type", ExtractRawValueStr, type) != QV_SML_SUCCESS) type.clear();
    return type == c_sgpuParentType ? QV_SML_SUCCESS : QV_SML_NOT_SUPPORTED;
}

}  // namespace qvsml
