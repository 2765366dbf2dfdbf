/*
 * Drives the CXL software mailbox through 32-bit register reads and writes, and builds the
 * little-endian request headers sent through it. Run waits for busy to clear, writes the request's
 * words and triggers. It then waits for ready or error within a per-command limit, reads the
 * answer and checks its header against the request. Failures other than register errors leave a
 * text in m_status. The default registers go through two attribute files of the device's die-0
 * directory; a read first writes the address, then reads the same file back.
 */
#include "sml/services/cxl_mailbox.h"

#include <chrono>
#include <cstddef>
#include <iterator>
#include <thread>

#include "sml/core/attributes.h"
#include "sml/core/number_text.h"
#include "sml/core/text_scan.h"

namespace qvsml {
namespace {

// Register-access files of the die-0 interface directory.
constexpr const char* c_sysfsWriteQvmeSmbus = "writeqvmesmbus";
constexpr const char* c_sysfsReadQvmeSmbus = "readqvmesmbus";

// Written into request bytes 0 and 1, low byte first; CheckHeader expects the answer to echo it.
constexpr uint16_t c_requestTag = 0x1B00;
// The first 16-bit value of a response that carries a status to report.
constexpr uint16_t c_statusAnswer = 1;

class QvCxlFileRegisters : public IQvCxlRegisters {
public:
    explicit QvCxlFileRegisters(const IQvDevice& device) : m_dir(QvAttributes::OfDie(device, 0)) {}

    // One write of a single line holding the address and value in hex, separated by a space.
    QvSmlReturn Write(uint32_t address, uint32_t value) override {
        return m_dir.Write(c_sysfsWriteQvmeSmbus, Int2HexStr(address) + " " + Int2HexStr(value));
    }

    // A read writes the address and then reads the same file. The first word of the first line is
    // parsed as hex, and an empty or unparsable answer gives QV_SML_SYSFS_ERROR.
    QvSmlReturn Read(uint32_t address, uint32_t& value) override {
        QvSmlReturn rc = m_dir.Write(c_sysfsReadQvmeSmbus, Int2HexStr(address));
        if (rc != QV_SML_SUCCESS) return rc;
        std::string text;
        rc = m_dir.Read(c_sysfsReadQvmeSmbus, text);
        if (rc != QV_SML_SUCCESS) return rc;
        QvLines lines(text);
        const std::string_view* line = lines.Next();
        std::string_view rest = line ? *line : std::string_view();
        std::string_view word;
        if (!ScanWord(rest, word) || !ParseInteger(word, value, 16)) return QV_SML_SYSFS_ERROR;
        return QV_SML_SUCCESS;
    }

private:
    QvAttributes m_dir;
};

uint64_t NowUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

std::unique_ptr<IQvCxlRegisters> MakeCxlFileRegisters(const IQvDevice& device) {
    return std::make_unique<QvCxlFileRegisters>(device);
}

// Commands 12, 19 and 21 get the long limit and 32 the update limit; any other command gets
// readyLimitUs.
uint64_t QvCxlTiming::ReadyLimitUs(uint8_t command) const {
    switch (command) {
    case 12:
    case 19:
    case 21: return longReadyLimitUs;
    case 32: return updateReadyLimitUs;
    default: return readyLimitUs;
    }
}

namespace cxl {

// Little-endian: bytes {0x34, 0x12} at `at` give 0x1234.
uint16_t Get16(const uint8_t* bytes, unsigned at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

uint32_t Get32(const uint8_t* bytes, unsigned at) {
    return static_cast<uint32_t>(Get16(bytes, at)) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16;
}

// The low 18 bits of the word at byte 4, matching the bits Request writes into bytes 4 to 6.
uint32_t LengthWords(const uint8_t* bytes) { return Get32(bytes, 4) & 0x3FFFF; }

// The vector is zero-filled and 4 * words bytes long; bytes 8 and 9 must fit, so words must be 3
// or more.
std::vector<uint8_t> Request(uint8_t command, uint8_t subCommand, unsigned words) {
    std::vector<uint8_t> request(4 * words, 0);
    request[0] = c_requestTag & 0xFF;
    request[1] = c_requestTag >> 8;
    request[4] = static_cast<uint8_t>(words & 0xFF);
    request[5] = static_cast<uint8_t>((words >> 8) & 0xFF);
    request[6] = static_cast<uint8_t>((words >> 16) & 0x03);
    request[8] = command;
    request[9] = subCommand;
    return request;
}

}  // namespace cxl

QvSmlReturn QvCxlMailbox::WaitUntil(uint32_t anyBits, bool set, uint64_t limitUs, uint32_t& last) {
    // The monotonic clock: a wall-clock step neither ends nor stretches the wait.
    const uint64_t start = NowUs();
    // The status is read before the time is checked, so even a zero limit gets one read, and
    // `last` keeps the final value for the caller.
    for (;;) {
        const QvSmlReturn rc = m_registers.Read(c_status, last);
        if (rc != QV_SML_SUCCESS) return rc;
        if (((last & anyBits) != 0) == set) return QV_SML_SUCCESS;
        // A timeout is QV_SML_UNEXPECTED_FAILURE, which Run tells apart from register errors to
        // set its text.
        if (NowUs() - start >= limitUs) return QV_SML_UNEXPECTED_FAILURE;
        std::this_thread::sleep_for(std::chrono::microseconds(m_timing.pollPeriodUs));  // resumes after signals
    }
}

// A read-modify-write that clears only the ready bit. Its failures are ignored, since it runs only
// on paths that are already failing.
void QvCxlMailbox::CleanReady() {
    uint32_t status = 0;
    if (m_registers.Read(c_status, status) != QV_SML_SUCCESS) return;
    m_registers.Write(c_status, status & ~c_ready);
}

bool QvCxlMailbox::CheckHeader(const std::vector<uint8_t>& request, const uint8_t* response) {
    if (cxl::Get32(request.data(), 0) == 1 && cxl::Get32(request.data(), 4) == 3) return true;
    // Bytes 0 and 1 echo the request's tag, except in a response whose first
    // value is 1: compared with the tag, that answer (and the status it
    // carries) could never be reported.
    constexpr unsigned c_tagAndCommand[] = {0, 1, 8, 9};
    const std::size_t first = cxl::Get16(response, 0) == c_statusAnswer ? 2 : 0;
    for (std::size_t i = first; i < std::size(c_tagAndCommand); ++i)
        if (const unsigned at = c_tagAndCommand[i]; response[at] != request[at]) {
            m_status = "Cxl wait check header failed";
            return false;
        }
    return true;
}

QvSmlReturn QvCxlMailbox::ReadResponse(const std::vector<uint8_t>& request, uint8_t* response, unsigned room) {
    // Reads whole words until room bytes are filled; a room of 14 reads four words and keeps 14 of
    // their bytes.
    for (unsigned k = 0; 4 * k < room; ++k) {
        uint32_t word = 0;
        const QvSmlReturn rc = m_registers.Read(c_response + 4 * k, word);
        if (rc != QV_SML_SUCCESS) return rc;
        for (unsigned b = 0; b < 4 && 4 * k + b < room; ++b) response[4 * k + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    if (!CheckHeader(request, response)) return QV_SML_UNEXPECTED_FAILURE;
    // A response that announces more than the room has been read up to the
    // room, which is all the query uses.
    return QV_SML_SUCCESS;
}

QvSmlReturn QvCxlMailbox::Run(const std::vector<uint8_t>& request, uint8_t* response, unsigned room) {
    uint32_t status = 0;
    // Only a timeout gets a text; a register error returns with m_status unchanged.
    QvSmlReturn rc = WaitUntil(c_busy, false, m_timing.unbusyLimitUs, status);
    if (rc == QV_SML_UNEXPECTED_FAILURE) m_status = "Cxl wait unbusy timeout";
    if (rc != QV_SML_SUCCESS) return rc;

    const uint32_t words = cxl::LengthWords(request.data());
    // Sends the header's word count but never past the vector's end, so a header announcing too
    // many words sends only the complete words present.
    for (uint32_t k = 0; k < words && 4 * k + 3 < request.size(); ++k) {
        rc = m_registers.Write(c_request + 4 * k, cxl::Get32(request.data(), 4 * k));
        if (rc != QV_SML_SUCCESS) return rc;
    }
    rc = m_registers.Write(c_trigger, c_triggerValue);
    if (rc != QV_SML_SUCCESS) return rc;

    rc = WaitUntil(c_ready | c_error, true, m_timing.ReadyLimitUs(request[8]), status);
    if (rc == QV_SML_UNEXPECTED_FAILURE) {
        CleanReady();
        m_status = "Cxl wait ready timeout";
    }
    if (rc != QV_SML_SUCCESS) return rc;
    // Either bit ends the wait, but error wins when both are set; ready is cleared here as on the
    // timeout.
    if (status & c_error) {
        CleanReady();
        m_status = "Cxl internal error";
        return QV_SML_UNEXPECTED_FAILURE;
    }

    rc = ReadResponse(request, response, room);
    if (rc != QV_SML_SUCCESS) return rc;
    // An answer whose first 16-bit value is 1 succeeds whatever its status byte, leaving Query to
    // name that status; any other answer needs a zero status byte.
    if (cxl::Get16(response, 0) == c_statusAnswer || response[cxl::c_statusByte] == 0) return QV_SML_SUCCESS;
    m_status = "Cxl resp status failed";
    return QV_SML_UNEXPECTED_FAILURE;
}

}  // namespace qvsml
