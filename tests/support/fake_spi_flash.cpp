/*
 * Stands in for a GPU BAR by taking over the library's physical-memory reads and writes for the
 * object's lifetime. Read and Write count and check each 32-bit access, then route it to the
 * indexed map through the index window, to m_controller for the controller block, or to m_other
 * for any other offset. A write that sets bit 0 of a start register runs Start, which decodes the
 * command held in the controller words against flash and then sets a done bit in the status word.
 */
#include "tests/support/fake_spi_flash.h"

#include <utility>

namespace qvtest {

namespace {

constexpr std::uint64_t c_controllerFirst = 0x46800;
constexpr std::uint64_t c_setup = 0x46808;
constexpr std::uint64_t c_start = 0x4680C;
constexpr std::uint64_t c_startRead = 0x46810;
constexpr std::uint64_t c_opcode = 0x46844;
constexpr std::uint64_t c_address = 0x46848;
constexpr std::uint64_t c_sendBuffer = 0x46850;
constexpr std::uint64_t c_status = 0x46A50;
constexpr std::uint64_t c_readData = 0x46A88;
constexpr std::uint64_t c_indexReg = 0x3FF0;
constexpr std::uint64_t c_indexData = 0x3FD0;
constexpr std::uint32_t c_done = 1u << 30;
constexpr std::uint32_t c_readDone = 1u << 31;
constexpr std::uint32_t c_skuPointer = 0x1230;

}  // namespace

QvFakeSpiFlash::QvFakeSpiFlash(std::uint64_t barBase) : flash(c_flashSize, 0x5A), m_barBase(barBase) {
    // The lambdas hold this, so the object must not be copied; the accessors they replace are kept
    // so the destructor can reinstall them.
    m_previous = qvsml::SetPhysicalMemoryForTesting(
        {[this](std::uint64_t a, std::uint32_t& v) { return Read(a, v); },
         [this](std::uint64_t a, std::uint32_t v) { return Write(a, v); }});
}

QvFakeSpiFlash::~QvFakeSpiFlash() { qvsml::SetPhysicalMemoryForTesting(std::move(m_previous)); }

void QvFakeSpiFlash::SetBoardSku(std::uint32_t sku) {
    indexed[0x4000018] = c_skuPointer;
    // Example: sku 0x4080 stores 0x40800077 under key 0x1230 + 0x4000004 = 0x4001234, the key that
    // the entry at 0x4000018 points to.
    indexed[c_skuPointer + 0x4000004] = sku << 16 | 0x77;
}

std::uint32_t& QvFakeSpiFlash::Controller(std::uint64_t offset) {
    return m_controller[(offset - c_controllerFirst) / 4];
}

QvSmlReturn QvFakeSpiFlash::Read(std::uint64_t address, std::uint32_t& value) {
    ++accesses;
    // The counter rises first, so with failFromAccess = 3 the first two accesses succeed and the
    // third and every later one, read or write, fails.
    if (failFromAccess != 0 && accesses >= failFromAccess) return QV_SML_UNEXPECTED_FAILURE;
    if (address < m_barBase || address - m_barBase >= c_barSize || address % 4 != 0) return QV_SML_UNEXPECTED_FAILURE;
    const std::uint64_t offset = address - m_barBase;
    if (offset == c_indexData) value = indexed.count(m_index) ? indexed[m_index] : 0;
    else if (offset >= c_controllerFirst && offset < c_controllerFirst + 4 * m_controller.size())
        value = Controller(offset);
    else value = m_other.count(offset) ? m_other[offset] : 0;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFakeSpiFlash::Write(std::uint64_t address, std::uint32_t value) {
    ++accesses;
    if (failFromAccess != 0 && accesses >= failFromAccess) return QV_SML_UNEXPECTED_FAILURE;
    if (address < m_barBase || address - m_barBase >= c_barSize || address % 4 != 0) return QV_SML_UNEXPECTED_FAILURE;
    const std::uint64_t offset = address - m_barBase;
    if (offset == c_indexReg) {
        // Bit 0 is dropped: writing 0x4000019 selects the same register as 0x4000018.
        m_index = value & ~1u;
    } else if (offset >= c_controllerFirst && offset < c_controllerFirst + 4 * m_controller.size()) {
        Controller(offset) = value;
        if ((offset == c_start || offset == c_startRead) && (value & 1)) Start(offset == c_startRead);
    } else {
        m_other[offset] = value;
    }
    return QV_SML_SUCCESS;
}

// Runs the command set up in the controller, as the hardware does when a
// start bit is set: the start bit clears itself and the done bits follow.
void QvFakeSpiFlash::Start(bool readPhase) {
    Controller(readPhase ? c_startRead : c_start) &= ~1u;
    std::uint32_t& status = Controller(c_status);
    status &= ~(c_done | c_readDone);
    const std::uint32_t setup = Controller(c_setup);
    const std::uint32_t opcode = Controller(c_opcode) & 0xFF;
    const std::uint32_t flashAddress = Controller(c_address) & 0xFFFFFF;
    const std::uint32_t sendBytes = setup & 0x1FF;
    const std::uint32_t addressBytes = (setup >> 12) & 0xF;
    // Setup fields: bits 0-8 send count, 12-15 address bytes, 16-24 read count; 0x00013000 gives
    // no send bytes, a 3-byte address and a 1-byte read.
    const std::uint32_t readBytes = (setup >> 16) & 0x1FF;
    const bool addressed = addressBytes == 3 && flashAddress < c_flashSize;
    if (!readPhase) {
        // Write enable stays set until an erase or a program uses it; a command that matches no
        // branch leaves it alone and still reports done.
        if (opcode == 0x06 && sendBytes == 0 && addressBytes == 0) {
            m_writeEnabled = true;
        } else if (opcode == 0x20 && m_writeEnabled && addressed && sendBytes == 0) {
            // Address 0x12345 clears 0x12000 through 0x12FFF to 0xFF.
            const std::uint32_t sector = flashAddress & ~0xFFFu;
            for (std::uint32_t i = 0; i < 0x1000; ++i) flash[sector + i] = 0xFF;
            ++erases;
            m_writeEnabled = false;
        } else if (opcode == 0x02 && m_writeEnabled && addressed && sendBytes <= 256) {
            for (std::uint32_t i = 0; i < sendBytes; ++i) {
                const std::uint32_t word = Controller(c_sendBuffer + 4 * (i / 4));
                // Byte i is lane i % 4 of send word i / 4, low byte first; byte 5 is bits 8-15 of
                // the second word.
                const auto byte = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
                // NOR flash: programming only clears bits; within the page.
                const std::uint32_t at = (flashAddress & ~0xFFu) | ((flashAddress + i) & 0xFFu);
                flash[at] &= byte;
                if (static_cast<long>(at) == corruptAt) flash[at] ^= 0x10;
            }
            ++programs;
            m_writeEnabled = false;
        }
        if (!neverDone) status |= c_done;
        return;
    }
    // Only one-byte reads are answered; any other read leaves c_readData as it was.
    if (readBytes == 1 && opcode == 0x05 && addressBytes == 0) Controller(c_readData) = stuckBusy ? 1 : 0;
    else if (readBytes == 1 && opcode == 0x03 && addressed) Controller(c_readData) = flash[flashAddress];
    if (!neverDone) status |= c_readDone;
}

}  // namespace qvtest
