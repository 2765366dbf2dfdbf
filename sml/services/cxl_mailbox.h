#pragma once
// The CXL component's software DOE mailbox, as the driver exposes it: two
// register-access files of die 0 ("writeqvmesmbus" writes a register,
// "readqvmesmbus" reads one after its address is written to it) in front of
// a status register (bit 31 ready, bit 2 error, bit 0 busy), request words,
// response words and a trigger.
//
// One exchange (Run): wait until the mailbox is not busy, write the request
// words, trigger, wait until ready or error, read the response words and check
// that its header echoes the request. A response whose first 16-bit value is 1
// in place of the echoed tag is the component's own answer with a status
// (byte 11) to report: its command and sub-command are checked, and the run
// hands it on for the caller to read the status. A response that echoes the
// tag with a status other than 0 fails the run ("Cxl resp status failed"). A run is a sequence of register writes
// and reads: the caller keeps two runs on one mailbox from overlapping.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvsml/return.h"
#include "sml/core/device_interface.h"

namespace qvsml {

// Register access of one mailbox.
class IQvCxlRegisters {
public:
    virtual ~IQvCxlRegisters() = default;
    // 4 when the file does not open, 5 when the write fails.
    virtual QvSmlReturn Write(uint32_t address, uint32_t value) = 0;
    // 4/5 for the address write, 4 for a read or a value that fails.
    virtual QvSmlReturn Read(uint32_t address, uint32_t& value) = 0;
};

// The register files of die 0 of a device.
std::unique_ptr<IQvCxlRegisters> MakeCxlFileRegisters(const IQvDevice& device);

// The waits of a run: the poll period and the limits, in microseconds. The
// defaults are the mailbox's; tests shorten them.
struct QvCxlTiming {
    uint64_t pollPeriodUs = 10;
    uint64_t unbusyLimitUs = 1'000'000;
    uint64_t readyLimitUs = 1'000'000;         // most commands
    uint64_t longReadyLimitUs = 120'000'000;   // commands 12, 19 and 21
    uint64_t updateReadyLimitUs = 20'000'000;  // command 32

    uint64_t ReadyLimitUs(uint8_t command) const;
};

class QvCxlMailbox {
public:
    static constexpr uint32_t c_base = 0x21000000;
    static constexpr uint32_t c_status = c_base + 0x10;
    static constexpr uint32_t c_request = c_base + 0x14;
    static constexpr uint32_t c_response = c_base + 0x2000;
    static constexpr uint32_t c_trigger = 0x2408008C;
    static constexpr uint32_t c_triggerValue = 0x101;
    static constexpr uint32_t c_ready = 1u << 31;
    static constexpr uint32_t c_error = 1u << 2;
    static constexpr uint32_t c_busy = 1u << 0;

    // status receives the status text of the run ("Cxl wait ready timeout", ...).
    QvCxlMailbox(IQvCxlRegisters& registers, const QvCxlTiming& timing, std::string& status)
        : m_registers(registers), m_timing(timing), m_status(status) {}

    // request: the request bytes (its length in words in bytes 4 to 6);
    // response: `room` bytes, filled from the response words. 1 for a mailbox
    // failure (with its status text), 4 or 5 for a register file.
    QvSmlReturn Run(const std::vector<uint8_t>& request, uint8_t* response, unsigned room);

private:
    QvSmlReturn WaitUntil(uint32_t anyBits, bool set, uint64_t limitUs, uint32_t& last);
    QvSmlReturn ReadResponse(const std::vector<uint8_t>& request, uint8_t* response, unsigned room);
    bool CheckHeader(const std::vector<uint8_t>& request, const uint8_t* response);
    // Clears the ready bit after a failed wait.
    void CleanReady();

    IQvCxlRegisters& m_registers;
    const QvCxlTiming& m_timing;
    std::string& m_status;
};

// Request and response layout (little-endian).
namespace cxl {
constexpr unsigned c_headerBytes = 12;
constexpr unsigned c_statusByte = 11;
uint16_t Get16(const uint8_t* bytes, unsigned at);
uint32_t Get32(const uint8_t* bytes, unsigned at);
// The length field in words (bytes 4, 5 and the two low bits of 6).
uint32_t LengthWords(const uint8_t* bytes);
// A request of `words` words for a command and sub-command.
std::vector<uint8_t> Request(uint8_t command, uint8_t subCommand, unsigned words = 3);
}  // namespace cxl

}  // namespace qvsml
