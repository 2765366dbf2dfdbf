#pragma once
// A GPU's BAR 5 behind the library's physical-memory seam
// (sml/core/physical_memory.h), for the force flash: the serial-flash
// controller (command setup, opcode, address, send buffer, start bits, done
// bits, the byte read) in front of a 2 MiB serial NOR flash (write enable,
// 4 KiB sector erase, 256-byte page program, status and data reads), the index
// window for registers above 0x80000, and faults to inject. For its lifetime
// every access of the library goes here; an address outside the BAR fails.
//
//     qvtest::QvFakeSpiFlash bar(0xf0000000);
//     bar.SetBoardSku(0x4080);
//     ... force flash ...
//     EXPECT_EQ(bar.flash, image);

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sml/core/physical_memory.h"

namespace qvtest {

class QvFakeSpiFlash {
public:
    static constexpr std::uint32_t c_flashSize = 0x200000;
    static constexpr std::uint64_t c_barSize = 0x80000;

    explicit QvFakeSpiFlash(std::uint64_t barBase);
    ~QvFakeSpiFlash();
    QvFakeSpiFlash(const QvFakeSpiFlash&) = delete;
    QvFakeSpiFlash& operator=(const QvFakeSpiFlash&) = delete;

    // The board's SKU register (read through the index window) holds sku << 16.
    void SetBoardSku(std::uint32_t sku);

    std::vector<std::uint8_t> flash;                 // content; starts as an old image
    std::map<std::uint64_t, std::uint32_t> indexed;  // registers behind the index window
    unsigned erases = 0;
    unsigned programs = 0;
    unsigned long accesses = 0;

    // Faults: the access with this number (1 = first) and every later one fails;
    // the controller never reports a command done; the flash stays busy; a
    // programmed byte at this flash address is stored wrong.
    unsigned long failFromAccess = 0;
    bool neverDone = false;
    bool stuckBusy = false;
    long corruptAt = -1;

private:
    QvSmlReturn Read(std::uint64_t address, std::uint32_t& value);
    QvSmlReturn Write(std::uint64_t address, std::uint32_t value);
    std::uint32_t& Controller(std::uint64_t offset);
    void Start(bool readPhase);

    std::uint64_t m_barBase;
    std::array<std::uint32_t, 256> m_controller{};  // BAR offsets 0x46800..0x46BFF
    std::map<std::uint64_t, std::uint32_t> m_other;  // any other BAR offset
    std::uint32_t m_index = 0;
    bool m_writeEnabled = false;
    qvsml::QvPhysicalMemoryAccess m_previous;
};

}  // namespace qvtest
