#include "sml/services/device_force_flash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qvsml/host_root.h"
#include "qvsml/pci_address.h"
#include "sml/core/constants.h"
#include "sml/core/device_lock.h"
#include "sml/core/host_file.h"
#include "sml/core/attributes.h"
#include "sml/core/physical_memory.h"
#include "sml/core/host_listing.h"
#include "sml/core/number_text.h"
#include "sml/core/text_scan.h"
#include "sml/core/wait_times.h"

namespace qvsml {

namespace {

// Status values of QvSmlVbiosForceFlashReturn.
enum QvForceFlashStatus : unsigned {
    c_statusImage = 1,
    c_statusSkuMismatch = 3,
    c_statusDriver = 4,
    c_statusBar = 6,
    c_statusMemoryDecoding = 7,
    c_statusSkuUnknown = 8,
    c_statusController = 9,
    c_statusVerify = 10,
};

constexpr const char* c_modulesFile = "/proc/modules";
constexpr std::string_view c_driverModule = "selvo";
constexpr unsigned c_bar = 5;

// Image SKU id (word 31 of the image) -> the SKU word the board reports.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> c_skuTypeIdMap{{
    {0x20101, 0x4000},
    {0x20102, 0x4001},
    {0x20103, 0x4080},
    {0x20104, 0x4081},
    {0x20105, 0x4083},
    {0x20106, 0x4040},
    {0x20107, 0x4020},
}};
constexpr std::size_t c_skuWord = 31;
constexpr std::uint64_t c_skuPointerReg = 0x4000018;
constexpr std::uint64_t c_skuValueOffset = 0x4000004;

// Flash geometry.
constexpr std::uint32_t c_flashSize = 0x200000;
constexpr std::uint32_t c_sectorSize = 0x1000;
constexpr std::uint32_t c_pageSize = 256;
constexpr std::uint32_t c_pageWords = c_pageSize / 4;

// Register window: offsets above this go through the index window.
constexpr std::uint64_t c_directLimit = 0x80000;
constexpr std::uint64_t c_indexReg = 0x3FF0;
constexpr std::uint64_t c_indexDataReg = 0x3FD0;

// Serial-flash controller registers (BAR 5 offsets).
constexpr std::uint64_t c_spiSetup = 0x46808;   // 0..8 bytes sent, 12..15 address bytes, 16..24 bytes read
constexpr std::uint64_t c_spiStart = 0x4680C;   // bit 0: start without read phase
constexpr std::uint64_t c_spiStartRead = 0x46810;  // bit 0: start with read phase
constexpr std::uint64_t c_spiOpcode = 0x46844;  // bits 0..7
constexpr std::uint64_t c_spiAddress = 0x46848;  // bits 0..23
constexpr std::uint64_t c_spiSendBuffer = 0x46850;  // 64 words
constexpr std::uint64_t c_spiStatus = 0x46A50;  // bit 30 done, bit 31 read done
constexpr std::uint64_t c_spiReadData = 0x46A88;  // last byte read; bit 0 of a status read: write in progress
// The registers above are the only ones reached directly (the SKU registers
// lie above the direct limit and go through the index window): BAR 5 must
// hold the highest of them, and be a memory BAR (flag bit of the kernel's
// "resource" lines).
constexpr std::uint64_t c_barBytesUsed =
    std::max({c_indexReg, c_indexDataReg, c_spiSetup, c_spiStart, c_spiStartRead, c_spiOpcode, c_spiAddress,
              c_spiSendBuffer + 4 * (c_pageWords - 1), c_spiStatus, c_spiReadData}) +
    4;
static_assert(c_barBytesUsed == 0x46A8C);
constexpr std::uint64_t c_memoryBarFlag = 0x200;
constexpr std::uint32_t c_doneBit = 1u << 30;
constexpr std::uint32_t c_readDoneBit = 1u << 31;

constexpr std::uint32_t c_sendBytesMask = 0x1FF;
constexpr std::uint32_t c_addressBytesMask = 0xF000;
constexpr std::uint32_t c_readBytesMask = 0x1FF0000;

// Standard serial NOR flash opcodes.
constexpr std::uint32_t c_opWriteEnable = 0x06;
constexpr std::uint32_t c_opEraseSector = 0x20;
constexpr std::uint32_t c_opPageProgram = 0x02;
constexpr std::uint32_t c_opReadStatus = 0x05;
constexpr std::uint32_t c_opRead = 0x03;

// The driver module is loaded: a line of the kernel's module list names it.
QvSmlReturn CheckSelvoState() {
    std::string modules;
    if (ReadHostFile(c_modulesFile, modules) != QV_SML_SUCCESS) return QV_SML_UNEXPECTED_FAILURE;
    QvLines lines(modules);
    while (const std::string_view* line = lines.Next())
        if (line->find(c_driverModule) != std::string_view::npos) return QV_SML_SUCCESS;
    return QV_SML_NOT_SUPPORTED;
}

// The physical address of BAR 5, from its line of the function's "resource"
// file ("0x<start> 0x<end> 0x<flags>" per BAR). Every register of the flash
// is reached through it, so it must be a memory BAR that holds the highest
// register used: any other would send the writes to whatever lies beyond it.
QvSmlReturn GetPcieBarBase(const std::string& pciDir, std::uint64_t& base) {
    std::string text;
    if (ReadHostFile(pciDir + "/resource", text) != QV_SML_SUCCESS)
        return QV_SML_UNEXPECTED_FAILURE;
    QvLines lines(text);
    const std::string_view* line = nullptr;
    for (unsigned i = 0; i <= c_bar; ++i)
        if (!(line = lines.Next())) return QV_SML_UNEXPECTED_FAILURE;
    std::string_view rest = *line;
    std::uint64_t start = 0, end = 0, flags = 0;
    if (ScanInteger(rest, start, 16) != QvScan::Ok || ScanInteger(rest, end, 16) != QvScan::Ok ||
        ScanInteger(rest, flags, 16) != QvScan::Ok)
        return QV_SML_UNEXPECTED_FAILURE;
    if (start == 0 || end < start || (flags & c_memoryBarFlag) == 0 || end - start < c_barBytesUsed - 1)
        return QV_SML_UNEXPECTED_FAILURE;
    base = start;
    return QV_SML_SUCCESS;
}

// Sets a bit of the 16-bit register at offset of the function's PCI
// configuration space (the command register at 4). Only that register is read
// and written: the status register beside it has write-one-to-clear error
// bits, which a 32-bit write-back of what was read would clear.
QvSmlReturn ChangeCapBit(const std::string& pciDir, off_t offset, unsigned bit) {
    const std::string config = pciDir + "/config";
    if (!CheckIfFileWritable(config)) return QV_SML_PERMISSION_DENIED;
    const int fd = ::open(HostPath(config).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return QV_SML_UNEXPECTED_FAILURE;
    unsigned char word[2] = {};
    QvSmlReturn rc = QV_SML_UNEXPECTED_FAILURE;
    if (::pread(fd, word, sizeof(word), offset) == static_cast<ssize_t>(sizeof(word))) {
        const unsigned value = (word[0] | (word[1] << 8)) | (1u << bit);
        word[0] = static_cast<unsigned char>(value);
        word[1] = static_cast<unsigned char>(value >> 8);
        if (::pwrite(fd, word, sizeof(word), offset) == static_cast<ssize_t>(sizeof(word))) rc = QV_SML_SUCCESS;
    }
    ::close(fd);
    return rc;
}

std::uint32_t LittleWord(const std::string& bytes, std::size_t word) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[word * 4 + i])) << (8 * i);
    return value;
}

// One flash of one device: the BAR base and register base of this call.
class QvFlashSession {
public:
    explicit QvFlashSession(std::uint64_t barBase) : m_barBase(barBase) {}

    QvSmlReturn RegRead(std::uint64_t reg, std::uint32_t& value) const {
        if (reg <= c_directLimit) return DirectRead(reg, value);
        const QvSmlReturn rc = DirectWrite(c_indexReg, static_cast<std::uint32_t>(reg | 1));
        return rc != QV_SML_SUCCESS ? rc : DirectRead(c_indexDataReg, value);
    }

    QvSmlReturn EraseSector(std::uint32_t address) const {
        QvSmlReturn rc = WriteEnable();
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiSetup, c_sendBytesMask | c_addressBytesMask, 3u << 12);
        if (rc == QV_SML_SUCCESS) rc = Command(c_opEraseSector, address);
        return rc != QV_SML_SUCCESS ? rc : WaitWhileBusy();
    }

    QvSmlReturn WritePage(std::uint32_t address, const std::string& image) const {
        QvSmlReturn rc = QV_SML_SUCCESS;
        for (std::uint32_t i = 0; i < c_pageWords && rc == QV_SML_SUCCESS; ++i)
            rc = DirectWrite(c_spiSendBuffer + 4 * i, LittleWord(image, address / 4 + i));
        if (rc == QV_SML_SUCCESS) rc = WriteEnable();
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiSetup, c_sendBytesMask | c_addressBytesMask, c_pageSize | 3u << 12);
        if (rc == QV_SML_SUCCESS) rc = Command(c_opPageProgram, address);
        return rc != QV_SML_SUCCESS ? rc : WaitWhileBusy();
    }

    QvSmlReturn ReadByte(std::uint32_t address, std::uint8_t& byte) const {
        QvSmlReturn rc =
            Modify(c_spiSetup, c_sendBytesMask | c_addressBytesMask | c_readBytesMask, 3u << 12 | 1u << 16);
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiOpcode, 0xFF, c_opRead);
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiAddress, 0xFFFFFF, address);
        std::uint32_t value = 0;
        if (rc == QV_SML_SUCCESS) rc = StartAndRead(value);
        byte = static_cast<std::uint8_t>(value);
        return rc;
    }

private:
    QvSmlReturn DirectRead(std::uint64_t reg, std::uint32_t& value) const {
        return ReadPhysical32(m_barBase + m_registerBase + reg, value);
    }
    QvSmlReturn DirectWrite(std::uint64_t reg, std::uint32_t value) const {
        return WritePhysical32(m_barBase + m_registerBase + reg, value);
    }
    // Read-modify-write that keeps the bits outside mask.
    QvSmlReturn Modify(std::uint64_t reg, std::uint32_t mask, std::uint32_t bits) const {
        std::uint32_t value = 0;
        const QvSmlReturn rc = DirectRead(reg, value);
        return rc != QV_SML_SUCCESS ? rc : DirectWrite(reg, (value & ~mask) | (bits & mask));
    }
    // Waits for a bit of the controller status, up to the command limit.
    QvSmlReturn WaitFor(std::uint32_t bit) const {
        const auto deadline = std::chrono::steady_clock::now() + WaitTimes().flashCommand;
        for (;;) {
            std::uint32_t status = 0;
            const QvSmlReturn rc = DirectRead(c_spiStatus, status);
            if (rc != QV_SML_SUCCESS) return rc;
            if (status & bit) return QV_SML_SUCCESS;
            if (std::chrono::steady_clock::now() >= deadline) return QV_SML_UNEXPECTED_FAILURE;
        }
    }
    // Opcode and address, start without read phase, wait until done.
    QvSmlReturn Command(std::uint32_t opcode, std::uint32_t address) const {
        QvSmlReturn rc = Modify(c_spiOpcode, 0xFF, opcode);
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiAddress, 0xFFFFFF, address);
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiStart, 1, 1);
        return rc != QV_SML_SUCCESS ? rc : WaitFor(c_doneBit);
    }
    QvSmlReturn StartAndRead(std::uint32_t& value) const {
        QvSmlReturn rc = Modify(c_spiStartRead, 1, 1);
        if (rc == QV_SML_SUCCESS) rc = WaitFor(c_readDoneBit);
        return rc != QV_SML_SUCCESS ? rc : DirectRead(c_spiReadData, value);
    }
    QvSmlReturn WriteEnable() const {
        QvSmlReturn rc = Modify(c_spiSetup, c_sendBytesMask | c_addressBytesMask, 0);
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiOpcode, 0xFF, c_opWriteEnable);
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiStart, 1, 1);
        return rc != QV_SML_SUCCESS ? rc : WaitFor(c_doneBit);
    }
    // Reads the flash's status register until its write-in-progress bit clears.
    QvSmlReturn WaitWhileBusy() const {
        QvSmlReturn rc = Modify(c_spiSetup, c_addressBytesMask | c_readBytesMask, 1u << 16);
        if (rc == QV_SML_SUCCESS) rc = Modify(c_spiOpcode, 0xFF, c_opReadStatus);
        if (rc != QV_SML_SUCCESS) return rc;
        const auto deadline = std::chrono::steady_clock::now() + WaitTimes().flashCommand;
        for (;;) {
            std::uint32_t value = 0;
            rc = StartAndRead(value);
            if (rc != QV_SML_SUCCESS) return rc;
            if ((value & 1) == 0) return QV_SML_SUCCESS;
            if (std::chrono::steady_clock::now() >= deadline) return QV_SML_UNEXPECTED_FAILURE;
        }
    }

    std::uint64_t m_barBase;
    std::uint64_t m_registerBase = 0;
};

// The SKU word the board reports for the image's SKU id (word 31 of the
// image); none for an id not in the table.
const std::uint32_t* BoardSkuFor(const std::string& image) {
    const std::uint32_t skuId = LittleWord(image, c_skuWord);
    for (const auto& [id, word] : c_skuTypeIdMap)
        if (id == skuId) return &word;
    return nullptr;
}

// The board's SKU against the one the image is for: 9 for a board of another
// SKU, a failed register read's code.
QvSmlReturn CheckBoardSku(const QvFlashSession& flash, std::uint32_t boardSku, unsigned& status) {
    std::uint32_t pointer = 0, value = 0;
    QvSmlReturn rc = flash.RegRead(c_skuPointerReg, pointer);
    if (rc == QV_SML_SUCCESS) rc = flash.RegRead(pointer + c_skuValueOffset, value);
    if (rc != QV_SML_SUCCESS) return rc;
    if ((value >> 16) != boardSku) {
        status = c_statusSkuMismatch;
        return QV_SML_INVALID_INPUT;
    }
    return QV_SML_SUCCESS;
}

// Erase, program and read back; the first failure ends it.
QvSmlReturn EraseProgramVerify(const QvFlashSession& flash, const std::string& image, unsigned& status) {
    status = c_statusController;
    for (std::uint32_t a = 0; a < c_flashSize; a += c_sectorSize)
        if (flash.EraseSector(a) != QV_SML_SUCCESS) return QV_SML_UNEXPECTED_FAILURE;
    for (std::uint32_t a = 0; a < c_flashSize; a += c_pageSize)
        if (flash.WritePage(a, image) != QV_SML_SUCCESS) return QV_SML_UNEXPECTED_FAILURE;
    for (std::uint32_t a = 0; a < c_flashSize; ++a) {
        std::uint8_t byte = 0;
        if (flash.ReadByte(a, byte) != QV_SML_SUCCESS) return QV_SML_UNEXPECTED_FAILURE;
        if (byte != static_cast<std::uint8_t>(image[a])) {
            status = c_statusVerify;
            return QV_SML_UNEXPECTED_FAILURE;
        }
    }
    return QV_SML_SUCCESS;
}

}  // namespace

QvSmlReturn QvDeviceForceFlash::ForceFlashVbios(const QvSmlDeviceInfo& info, const char* imagePath,
                                                QvSmlVbiosForceFlashReturn* result) {
    if (!imagePath || !result) return QV_SML_INVALID_INPUT;
    const std::string bdf = info.bdfId;
    const std::optional<std::string> pciDir = QvAttributes::PciAddressDir(bdf);
    if (!pciDir) return QV_SML_INVALID_INPUT;
    const QvDeviceChangeLock lock(bdf);
    if (!lock.Held()) return QV_SML_DEVICE_BUSY;

    const auto fail = [result](unsigned status, QvSmlReturn rc) {
        result->status = status;
        return rc;
    };
    QvSmlReturn rc = CheckSelvoState();
    if (rc != QV_SML_SUCCESS) return fail(c_statusDriver, rc);
    std::uint64_t barBase = 0;
    rc = GetPcieBarBase(*pciDir, barBase);
    if (rc != QV_SML_SUCCESS) return fail(c_statusBar, rc);

    // The image must fill the flash exactly: a shorter one would leave part of
    // it erased, a longer one would be cut. The path is the caller's own,
    // taken as given.
    std::string image;
    QvCallerFile file;
    if (file.Open(imagePath, c_flashSize) != QvCallerFileFailure::None ||
        file.ReadFront(c_flashSize + 1, image) != QvCallerFileFailure::None || image.size() != c_flashSize)
        return fail(c_statusImage, QV_SML_INVALID_INPUT);
    const std::uint32_t* boardSku = BoardSkuFor(image);
    if (!boardSku) return fail(c_statusSkuUnknown, QV_SML_NOT_SUPPORTED);

    // The input has passed its checks: only now is the device changed, first
    // its memory decoding, which the board's SKU registers need.
    rc = ChangeCapBit(*pciDir, 4, 1);  // memory space enable of the command register
    if (rc != QV_SML_SUCCESS) return fail(c_statusMemoryDecoding, rc);
    const QvFlashSession flash(barBase);
    unsigned status = result->status;
    rc = CheckBoardSku(flash, *boardSku, status);
    if (rc == QV_SML_SUCCESS) rc = EraseProgramVerify(flash, image, status);
    if (rc != QV_SML_SUCCESS) result->status = status;
    return rc;
}

}  // namespace qvsml
