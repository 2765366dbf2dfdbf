/*
 * Answers the CXL queries of QvCxl by sending mailbox requests and decoding fixed offsets of the
 * little-endian answers into the caller's records. Each getter builds a request with cxl::Request
 * and passes it to Query along with the answer's room and a fill callback. Query refuses
 * unsupported devices, takes the per-device mutex from MailboxLock and creates fresh registers
 * through the factory. It then runs one QvCxlMailbox exchange and copies the run's status text
 * into the result. It fills the record only when both the run and the response's status byte
 * succeed. DDR information takes its own path: GetDdrInfo locks, then DdrQuery tries sub-commands
 * on one mailbox from most to least detailed.
 */
#include "sml/services/cxl.h"

#include <cstdio>
#include <utility>

#include "sml/core/text_copy.h"

namespace qvsml {
namespace {

using cxl::Get16;
using cxl::Get32;

// Command and sub-command values that cxl::Request places at request bytes 8 and 9.
constexpr uint8_t c_cmdDeviceInfo = 0, c_subDeviceInfo = 1;
constexpr uint8_t c_cmdStatusInfo = 1;
constexpr uint8_t c_cmdDdrInfo = 2;
constexpr uint8_t c_cmdSensorInfo = 3;
constexpr uint8_t c_cmdGetSsid = 4;
constexpr uint8_t c_cmdSetSsid = 5;
constexpr uint8_t c_cmdLtssmInfo = 0x11;

// Bytes read back from each answer. The device-info room is also the size of Query's response
// buffer, so every room passed to Query must stay at or below it, as the others (12 to 36) do.
constexpr unsigned c_deviceInfoRoom = 48;
constexpr unsigned c_statusInfoRoom = 16;
constexpr unsigned c_sensorInfoRoom = 36;
constexpr unsigned c_ssidRoom = 16;
constexpr unsigned c_setSsidRoom = 12;
// SetSsid's request length in 32-bit words, 16 bytes, which is enough for the two ids at bytes 12
// to 15.
constexpr unsigned c_setSsidWords = 4;
constexpr unsigned c_ltssmRoom = 16;
constexpr unsigned c_ddrBufferRoom = 32;

// DDR sub-commands, most detailed first, with the room of their answers.
struct QvDdrQuery {
    uint8_t subCommand;
    unsigned room;
};
// Each room covers the last byte DdrText reads for that sub-command: 2 reads byte 28, 1 reads up
// to byte 27 through Get16(r, 26), and 0 stops at byte 19.
constexpr QvDdrQuery c_ddrQueries[] = {{2, 32}, {1, 28}, {0, 20}};
// Non-zero DDR status bytes that DdrQuery turns into specific messages; any other non-zero status
// fails without writing text.
constexpr uint8_t c_ddrNoSpd = 3;
constexpr uint8_t c_ddrNotTrained = 6;

// Indexed by the response status byte in GetCxlRespStatus; twelve entries make 12 the first code
// reported as invalid.
constexpr const char* c_respStatusNames[] = {
    "Success",          "Not authorized",         "Unknown failure",       "Unsupported function",
    "Internal error",   "Target busy",            "Target not initialized", "Device action already done",
    "Invalid parameter", "SWDOE Opcode not ready", "Anti rollback trigger", "Resources Exhausted"};

// Indexed by response byte 12 in FillStatusInfo; a byte of 4 or more gives "Unknown".
constexpr const char* c_modeNames[] = {"PCIe mode", "CXL1.1", "CXL1.1 Legacy", "CXL2.0"};

// snprintf truncates to the 32-byte buffer and always NUL-terminates it, so a long format cannot
// overrun the buffer.
std::string Format(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void FillDeviceInfo(const IQvDevice& device, const uint8_t* r, QvSmlCxlDeviceInfo* info) {
    info->pciDeviceId = device.GetVendorDeviceId();
    // %02x pads to at least two digits, so a 32-bit value prints between two and eight.
    CopyTruncated(info->word28, Format("%02x", Get32(r, 28)));
    CopyTruncated(info->byte32, Format("%02x", r[32]));
    CopyTruncated(info->half33, Format("%04x", Get16(r, 33)));
    CopyTruncated(info->half35, Format("%04x", Get16(r, 35)));
    // The text at byte 12 ends at its NUL, or at the end of the response.
    std::string name;
    // The loop also stops at the room, so a name without a NUL ends at byte 47 and never reads
    // beyond the 48 bytes fetched.
    for (unsigned at = 12; at < c_deviceInfoRoom && r[at] != 0; ++at) name += static_cast<char>(r[at]);
    CopyTruncated(info->name, name);
    // Prints bytes 40 down to 37, then 44 down to 41: two 4-byte groups, each in reverse order,
    // giving 23 characters plus the NUL.
    char serial[32];
    std::snprintf(serial, sizeof serial, "%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", r[40], r[39], r[38], r[37], r[44],
                  r[43], r[42], r[41]);
    CopyTruncated(info->serial, serial);
    CopyTruncated(info->product, "QVR");
}

void FillStatusInfo(const uint8_t* r, QvSmlCxlStatusInfo* info) {
    const uint8_t mode = r[12];
    // Mode 2, for example, gives "CXL1.1 Legacy".
    CopyTruncated(info->mode, mode < std::size(c_modeNames) ? c_modeNames[mode] : "Unknown");
    info->value = r[13];
    // Byte 14 picks a power of two: 1 gives 1 and 5 gives 16. The unsigned subtraction and % 32
    // keep the shift between 0 and 31 for any byte.
    info->width = static_cast<int>(1u << ((r[14] - 1u) % 32u));
}

void FillSensorInfo(const uint8_t* r, QvSmlCxlSensorInfo* info) {
    int* v = info->values;
    v[0] = Get16(r, 12);
    for (unsigned k = 1; k <= 2; ++k) {
        // Group k starts at byte 14 + 6(k-1), so k = 1 reads bytes 14, 16, 18 and 34, and k = 2
        // reads bytes 20, 22, 24 and 35.
        const unsigned b = 14 + 6 * (k - 1);
        // A first value of 0xFFFF marks all four of the group's values -1. Otherwise each keeps
        // only its low byte, with 0xFFFF (0xFF for the single byte) mapped to -1.
        if (Get16(r, b) == 0xFFFF) {
            v[k] = v[k + 3] = v[k + 6] = v[k + 9] = -1;
            continue;
        }
        v[k] = Get16(r, b) & 0xFF;
        v[k + 3] = Get16(r, b + 2) == 0xFFFF ? -1 : (Get16(r, b + 2) & 0xFF);
        v[k + 6] = Get16(r, b + 4) == 0xFFFF ? -1 : (Get16(r, b + 4) & 0xFF);
        v[k + 9] = r[33 + k] == 0xFF ? -1 : r[33 + k];
    }
    // Bytes 26 to 33 give four 16-bit values, stored unmasked.
    for (unsigned i = 0; i < 4; ++i) v[13 + i] = Get16(r, 26 + 2 * i);
}

// Builds a semicolon-separated line. Sub-command 0 stops after the speed, 1 adds training fields
// from bytes 20 to 27, and 2 also adds the device count at byte 28.
std::string DdrText(const uint8_t* r, uint8_t subCommand) {
    // Byte 12 packs the DDR generation in its low nibble and the DIMM kind in its high nibble;
    // 0x14 gives "DDR4 RDIMM".
    const unsigned high = r[12] >> 4;
    std::string text = "DIMM Type:DDR" + std::to_string(r[12] & 0xF) + " " +
                       (high == 1 ? "RDIMM" : high == 0 ? "UDIMM" : "UNKOWN") + ";";
    text += "DIMM width:x" + std::to_string(r[13]) + ";";
    text += "DIMM cnt:" + std::to_string(r[14]) + ";";
    text += "Rank cnt:" + std::to_string(r[15]) + ";";
    text += "Speed:" + std::to_string(Get32(r, 16)) + " MT/s;";
    if (subCommand == 2) text += "DEV cnt:" + std::to_string(r[28]) + ";";
    if (subCommand >= 1) {
        text += "DDR training step:" + std::to_string(r[20]) + ";";
        text += "Scrub timeout:" + std::to_string(r[21] & 1) + ";";
        // Bits 9 to 12 of the word at byte 20 are bits 1 to 4 of byte 21, whose bit 0 is the scrub
        // timeout above.
        text += "DDR train status:" + Format("0x%x", (Get32(r, 20) >> 9) & 0xF) + ";";
        text += "Training major code:" + std::to_string(Get16(r, 26)) + ";";
        text += "Training minor code:" + std::to_string(r[24]);
    }
    return text;
}

// Shared by Query and GetDdrInfo, so a refused device returns before any lock or register access.
bool Refused(const IQvDevice& device) { return device.IsVf() || !device.IsQvr410Series(); }

}  // namespace

QvCxl::QvCxl() : QvCxl(MakeCxlFileRegisters, QvCxlTiming{}) {}

QvCxl::QvCxl(RegistersFactory registers, QvCxlTiming timing)
    : m_registers(std::move(registers)), m_timing(timing) {}

std::string QvCxl::GetCxlRespStatus(uint8_t status) {
    if (status >= std::size(c_respStatusNames)) return "Invalid doe sw status code";
    return std::string("SW DOE operate status:") + c_respStatusNames[status];
}

// Entries are keyed by device directory and nothing here removes one, so every query of a device
// shares one mutex. The returned shared_ptr keeps it alive after m_locksMutex is released.
std::shared_ptr<std::mutex> QvCxl::MailboxLock(const IQvDevice& device) {
    std::lock_guard<std::mutex> lock(m_locksMutex);
    auto& entry = m_mailboxLocks[device.GetDeviceDir()];
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
}

template <typename Fill>
QvSmlReturn QvCxl::Query(const IQvDevice& device, QvSmlCxlResult* result, std::vector<uint8_t> request,
                         unsigned room, Fill fill) {
    if (Refused(device)) return QV_SML_NOT_SUPPORTED;
    const auto mailboxLock = MailboxLock(device);
    // Held across register creation, the run and the fill, so two threads never interleave
    // register accesses on one mailbox.
    std::lock_guard<std::mutex> lock(*mailboxLock);
    std::string status = "Success";  // each query reports its own run, never an earlier one's
    uint8_t response[c_deviceInfoRoom] = {};
    // Run reports its failure text through `status`, which is copied into the result whether the
    // run succeeded or not.
    const auto registers = m_registers(device);
    QvCxlMailbox mailbox(*registers, m_timing, status);
    const QvSmlReturn rc = mailbox.Run(request, response, room);
    CopyTruncated(result->text, status);
    if (rc != QV_SML_SUCCESS) return rc;
    // Run also succeeds when the answer's first 16-bit value is 1 whatever its status byte, and
    // that status is named here.
    if (response[cxl::c_statusByte] != 0) {
        CopyTruncated(result->text, GetCxlRespStatus(response[cxl::c_statusByte]));
        return QV_SML_UNEXPECTED_FAILURE;
    }
    // Runs only after both checks pass, so the caller's record is untouched on any failure.
    fill(response);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvCxl::GetDeviceInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlDeviceInfo* info) {
    // The lambda captures device and info by reference; Query calls it before returning, so both
    // stay valid.
    return Query(device, result, cxl::Request(c_cmdDeviceInfo, c_subDeviceInfo), c_deviceInfoRoom,
                 [&](const uint8_t* r) { FillDeviceInfo(device, r, info); });
}

QvSmlReturn QvCxl::GetStatusInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlStatusInfo* info) {
    return Query(device, result, cxl::Request(c_cmdStatusInfo, 0), c_statusInfoRoom,
                 [&](const uint8_t* r) { FillStatusInfo(r, info); });
}

// Both queries write the same result text, so on success it holds the second query's status.
QvSmlReturn QvCxl::GetStatus(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlStatus* status) {
    const QvSmlReturn rc = GetDeviceInfo(device, result, &status->device);
    if (rc != QV_SML_SUCCESS) return rc;
    return GetStatusInfo(device, result, &status->status);
}

QvSmlReturn QvCxl::GetSensorInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlSensorInfo* info) {
    return Query(device, result, cxl::Request(c_cmdSensorInfo, 0), c_sensorInfoRoom,
                 [&](const uint8_t* r) { FillSensorInfo(r, info); });
}

QvSmlReturn QvCxl::GetLtssmInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlLtssmInfo* info) {
    return Query(device, result, cxl::Request(c_cmdLtssmInfo, 0), c_ltssmRoom, [&](const uint8_t* r) {
        info->first = r[9];
        info->second = Get16(r, 12);
    });
}

QvSmlReturn QvCxl::GetSsid(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlSsid* ssid) {
    return Query(device, result, cxl::Request(c_cmdGetSsid, 0), c_ssidRoom, [&](const uint8_t* r) {
        ssid->first = Get16(r, 12);
        ssid->second = Get16(r, 14);
    });
}

QvSmlReturn QvCxl::SetSsid(const IQvDevice& device, QvSmlCxlResult* result, const QvSmlCxlSsid* ssid) {
    std::vector<uint8_t> request = cxl::Request(c_cmdSetSsid, 0, c_setSsidWords);
    // Little-endian, matching how GetSsid reads the ids back with Get16 at bytes 12 and 14.
    request[12] = static_cast<uint8_t>(ssid->first & 0xFF);
    request[13] = static_cast<uint8_t>((ssid->first >> 8) & 0xFF);
    request[14] = static_cast<uint8_t>(ssid->second & 0xFF);
    request[15] = static_cast<uint8_t>((ssid->second >> 8) & 0xFF);
    // The answer carries nothing to decode; only the run and the status byte decide success.
    return Query(device, result, std::move(request), c_setSsidRoom, [](const uint8_t*) {});
}

// Unlike Query, it runs up to three exchanges on one mailbox and never copies the mailbox's status
// text into the result. The caller must hold the device's mailbox lock, as GetDdrInfo does.
QvSmlReturn QvCxl::DdrQuery(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlDdrInfo* info) {
    std::string status = "Success";
    uint8_t response[c_ddrBufferRoom] = {};  // one buffer for every attempt, as the component fills it
    const auto registers = m_registers(device);
    QvCxlMailbox mailbox(*registers, m_timing, status);
    const QvDdrQuery* answered = nullptr;
    // The first successful run wins. A failing sub-command 2 falls back to 1, then 0, each reading
    // only its own room into the shared buffer.
    for (const QvDdrQuery& query : c_ddrQueries) {
        if (mailbox.Run(cxl::Request(c_cmdDdrInfo, query.subCommand), response, query.room) == QV_SML_SUCCESS) {
            answered = &query;
            break;
        }
    }
    // All three failing gives one fixed message, and the mailbox's text for the last failure is
    // dropped.
    if (!answered) {
        CopyTruncated(result->text, "get ddr info failed");
        return QV_SML_UNEXPECTED_FAILURE;
    }
    // Run lets a non-zero status byte through only when the first 16-bit value is 1, so only those
    // answers reach this check.
    const uint8_t respStatus = response[cxl::c_statusByte];
    if (respStatus != 0) {
        if (respStatus == c_ddrNotTrained) CopyTruncated(result->text, "DDR hasn't been trained");
        if (respStatus == c_ddrNoSpd) CopyTruncated(result->text, "No spd detection");
        return QV_SML_UNEXPECTED_FAILURE;
    }
    // Decoded with the sub-command that answered, so DdrText reads only bytes within that run's
    // room.
    CopyTruncated(info->text, DdrText(response, answered->subCommand));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvCxl::GetDdrInfo(const IQvDevice& device, QvSmlCxlResult* result, QvSmlCxlDdrInfo* info) {
    if (Refused(device)) return QV_SML_NOT_SUPPORTED;
    const auto mailboxLock = MailboxLock(device);
    std::lock_guard<std::mutex> lock(*mailboxLock);
    return DdrQuery(device, result, info);
}

}  // namespace qvsml
