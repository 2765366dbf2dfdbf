/*
 * Implements QvEvent in two parts. The first part fills fixed-layout argument records for the
 * driver's type 'K' ioctls on a descriptor the caller supplies and sends each record through
 * QvcdIoctl. CreateEventCtx puts the driver's event id into the context. WaitEvent copies that id
 * into the caller's data and passes the data's address to the driver. DestroyEvent takes the id
 * back. The second part reads die 0's PCI event text through the device: ReadMmio feeds the three
 * MMIO readers, and GetEventInfo parses the other kinds line by line. Nothing is kept between
 * calls.
 */
#include "sml/services/event.h"

#include <sys/ioctl.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "sml/core/caller_room.h"
#include "sml/core/ioctl.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_copy.h"
#include "sml/core/field_scan.h"

namespace qvsml {

namespace {

// Argument records of the driver's event requests (ioctl type 'K'); all fields
// little-endian, fields not set are 0.
struct QvCreateRecord {
    // Only eventType and one are set on the way in; eventId is read back after a successful
    // request.
    std::uint64_t reserved0;
    std::uint32_t reserved8;
    std::uint32_t eventType;
    std::uint32_t one;  // 1
    std::uint32_t reserved20;
    std::uint32_t eventId;  // out
    std::uint32_t reserved28;
};
struct QvMonitorRecord {
    std::uint32_t value;  // 8
    std::uint32_t reserved4;
};
struct QvWaitRecord {
    // Carries the caller's pointer itself, so the driver writes straight into the caller's
    // QvSmlEventData.
    std::uint64_t data;  // address of the caller's QvSmlEventData
    std::uint32_t one8;  // 1
    std::uint32_t one12;  // 1
    std::uint32_t timeout;  // the caller's timeout x 1000
    std::uint32_t result;  // out: 0 when the wait succeeded
};
struct QvDestroyRecord {
    std::uint32_t eventId;
    std::uint32_t reserved4;
};
struct QvTriggerRecord {
    std::uint32_t eventType;
    std::uint32_t value;
    std::uint32_t reserved8[4];
    std::uint32_t allOnes;  // 0xFFFFFFFF
    std::uint32_t reserved28;
    std::uint32_t one;  // 1
    std::uint32_t reserved36[2];
    std::uint32_t data;
    std::uint32_t extra48;
    std::uint32_t extra52;
    std::uint32_t reserved56;
    std::uint32_t gpuId;
};

// These pin each record to the size and offsets the driver expects; a moved field or added padding
// would also change the size encoded in the request codes below.
static_assert(sizeof(QvCreateRecord) == 32 && offsetof(QvCreateRecord, eventType) == 12 &&
              offsetof(QvCreateRecord, eventId) == 24);
static_assert(sizeof(QvMonitorRecord) == 8);
static_assert(sizeof(QvWaitRecord) == 24 && offsetof(QvWaitRecord, timeout) == 16 &&
              offsetof(QvWaitRecord, result) == 20);
static_assert(sizeof(QvDestroyRecord) == 8);
static_assert(sizeof(QvTriggerRecord) == 64 && offsetof(QvTriggerRecord, allOnes) == 24 &&
              offsetof(QvTriggerRecord, one) == 32 && offsetof(QvTriggerRecord, data) == 44 &&
              offsetof(QvTriggerRecord, gpuId) == 60);

// The _IOWR and _IOW macros pack direction, type, number and record size into the request. For
// example, 0xC0204B05 is read/write 0xC0, size 0x020 (32 bytes), type 0x4B ('K') and number 0x05.
constexpr unsigned long c_createRequest = _IOWR('K', 0x05, QvCreateRecord);
constexpr unsigned long c_destroyRequest = _IOW('K', 0x06, QvDestroyRecord);
constexpr unsigned long c_waitRequest = _IOWR('K', 0x09, QvWaitRecord);
constexpr unsigned long c_triggerRequest = _IOWR('K', 0x1A, QvTriggerRecord);
constexpr unsigned long c_monitorRequest = _IOWR('K', 0x1E, QvMonitorRecord);
static_assert(c_createRequest == 0xC0204B05 && c_destroyRequest == 0x40084B06 && c_waitRequest == 0xC0184B09 &&
              c_triggerRequest == 0xC0404B1A && c_monitorRequest == 0xC0084B1E);

constexpr std::uint32_t c_monitorValue = 8;
// The driver counts the wait in thousandths of the caller's unit.
constexpr unsigned c_waitScale = 1000;

// A trigger of this type, value and data carries two further words.
constexpr unsigned c_extraType = 29;
constexpr unsigned c_extraData = 0x8000;
constexpr std::uint32_t c_extraWord48 = 0x01880000;
constexpr std::uint32_t c_extraWord52 = 0x80000001;

// The text of the single record that GetMmioEventInfo builds.
constexpr const char* c_mmioEventText = "disconnect";
// Appended to the time word, so "123" becomes "123 UTC".
constexpr const char* c_timeZone = " UTC";

// The second line of the MMIO text: state, count and the time word.
struct QvMmioReading {
    unsigned state = 0;
    unsigned count = 0;
    // Points into the caller's text string, so that string must outlive the reading.
    std::string_view word;  // empty when the line has none
};

// Fetches the MMIO text of die 0 into text and reads its second line; 4 when
// there is none or it lacks the state or the count.
QvSmlReturn ReadMmio(IQvDevice& device, std::string& text, QvMmioReading& mmio) {
    const QvSmlReturn ret = device.FetchDriverData(0, SELVO_SMI_PCI_MMIO_INV, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    std::string_view line;
    // The first line is skipped as a header; only the second line is parsed.
    if (!lines.Next(line) || !lines.Next(line)) return QV_SML_SYSFS_ERROR;
    QvTextScanner fields(line);
    if (!fields.Unsigned(mmio.state) || !fields.Unsigned(mmio.count)) return QV_SML_SYSFS_ERROR;
    // The result is ignored on purpose: a missing time word leaves word empty, and each caller
    // decides whether that is an error.
    fields.Word(mmio.word);
    return QV_SML_SUCCESS;
}

void CopyTime(QvSmlPciMMioInfo* info, std::string_view word) {
    CopyTruncated(info->time, std::string(word) + c_timeZone);
}

}  // namespace

QvSmlReturn QvEvent::QvcdIoctl(int fd, unsigned long request, void* record, std::size_t size) {
    // Only a zero return counts as success; any other value becomes QV_SML_IOCTL_FAILED.
    return QvIoctl(fd, request, record, size) == 0 ? QV_SML_SUCCESS : QV_SML_IOCTL_FAILED;
}

QvSmlReturn QvEvent::GetMmioState(IQvDevice& device, unsigned* state) {
    std::string text;
    QvMmioReading mmio;
    const QvSmlReturn ret = ReadMmio(device, text, mmio);
    if (ret != QV_SML_SUCCESS) return ret;
    // The time word is required here even though only the state is returned.
    if (mmio.word.empty()) return QV_SML_SYSFS_ERROR;
    *state = mmio.state;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEvent::GetMmioState_v2(IQvDevice& device, QvSmlPciMMioInfo* info) {
    std::string text;
    QvMmioReading mmio;
    const QvSmlReturn ret = ReadMmio(device, text, mmio);
    if (ret != QV_SML_SUCCESS) return ret;
    info->state = mmio.state;
    info->count = mmio.count;
    // Cleared first so that every path that copies nothing leaves an empty time.
    info->time[0] = '\0';
    // Brand-1 drivers may leave out the time word; the others always print it.
    if (device.GetDeviceBrand() == QV_SML_BRAND_QVP) {
        if (!mmio.word.empty()) CopyTime(info, mmio.word);
        return QV_SML_SUCCESS;
    }
    if (mmio.word.empty()) return QV_SML_SYSFS_ERROR;
    // When the count is 0, the time stays empty even if a word is present.
    if (mmio.count != 0) CopyTime(info, mmio.word);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEvent::GetMmioEventInfo(IQvDevice& device, QvSmlPciEventInfo* events, unsigned* count) {
    // The room check comes before any read, so a caller without room for one record gets
    // QV_SML_INPUT_TOO_SMALL and *count is left unchanged.
    if (ShortOfRoom(*count, 1)) return QV_SML_INPUT_TOO_SMALL;
    std::string text;
    QvMmioReading mmio;
    const QvSmlReturn ret = ReadMmio(device, text, mmio);
    if (ret != QV_SML_SUCCESS) return ret;
    // No events: zero records and success, and no time word is needed.
    if (mmio.count == 0) {
        *count = 0;
        return QV_SML_SUCCESS;
    }
    if (mmio.word.empty()) return QV_SML_SYSFS_ERROR;
    events[0].first = 0;
    // The record's second field carries the MMIO count, and its word carries the raw time word
    // without " UTC".
    events[0].second = static_cast<int>(mmio.count);
    CopyTruncated(events[0].word, std::string(mmio.word));
    CopyTruncated(events[0].text, c_mmioEventText);
    *count = 1;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEvent::GetEventInfo(IQvDevice& device, QvSmlPciEventType type, QvSmlPciEventInfo* events,
                                  unsigned* count) {
    selvo_smi_opcode opcode;
    // The MMIO kind has its own format and is handled by GetMmioEventInfo; any other kind not
    // listed gets QV_SML_INVALID_INPUT.
    switch (type) {
        case QV_SML_PCI_EVENT_AER_UE: opcode = SELVO_SMI_PCI_AER_UE; break;
        case QV_SML_PCI_EVENT_AER_CE: opcode = SELVO_SMI_PCI_AER_CE; break;
        case QV_SML_PCI_EVENT_SYNFLD: opcode = SELVO_SMI_PCI_SYNFLD; break;
        case QV_SML_PCI_EVENT_DBE: opcode = SELVO_SMI_PCI_DBE; break;
        case QV_SML_PCI_EVENT_MMIO_INV: return GetMmioEventInfo(device, events, count);
        default: return QV_SML_INVALID_INPUT;
    }
    std::string text;
    const QvSmlReturn ret = device.FetchDriverData(0, opcode, text);
    if (ret != QV_SML_SUCCESS) return ret;
    QvLines lines(text);
    std::string_view line;
    unsigned stored = 0;
    if (!lines.Next(line)) {  // not even the header
        *count = 0;
        return QV_SML_SUCCESS;
    }
    bool tooSmall = false;
    while (lines.Next(line)) {
        // Once the room is full, the remaining lines are counted without being parsed. With room 2
        // and four further lines, two are stored, *count becomes 4 and the result is
        // QV_SML_INPUT_TOO_SMALL.
        if (stored >= *count) {  // counted, not read
            ++stored;
            tooSmall = true;
            continue;
        }
        QvTextScanner fields(line);
        QvSmlPciEventInfo event{};
        std::string_view word;
        // Inside the room, a line lacking two signed numbers, a word or trailing text is dropped
        // and not counted.
        if (!fields.Signed(event.first) || !fields.Signed(event.second) || !fields.Word(word)) continue;
        const std::string_view rest = fields.Rest();
        if (rest.empty()) continue;
        CopyTruncated(event.word, std::string(word));
        CopyTruncated(event.text, std::string(rest));
        events[stored++] = event;
    }
    *count = stored;
    return tooSmall ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
}

QvSmlReturn QvEvent::CreateEventCtx(int fd, QvSmlEventContext* context) {
    QvCreateRecord record{};
    record.eventType = context->eventType;
    record.one = 1;
    const QvSmlReturn ret = QvcdIoctl(fd, c_createRequest, &record, sizeof record);
    if (ret != QV_SML_SUCCESS) return ret;
    context->eventId = record.eventId;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvEvent::MonitorEvent(int fd) {
    QvMonitorRecord record{};
    record.value = c_monitorValue;
    return QvcdIoctl(fd, c_monitorRequest, &record, sizeof record);
}

QvSmlReturn QvEvent::WaitEvent(int fd, unsigned timeout, QvSmlEventContext* context, QvSmlEventData* data) {
    // A product that wrapped would be a far shorter wait than asked for.
    if (timeout > std::numeric_limits<std::uint32_t>::max() / c_waitScale) return QV_SML_INVALID_INPUT;
    // The event id goes into the caller's data, whose address the record hands to the driver.
    data->eventId = context->eventId;
    QvWaitRecord record{};
    record.data = reinterpret_cast<std::uintptr_t>(data);
    record.one8 = 1;
    record.one12 = 1;
    record.timeout = timeout * c_waitScale;
    const QvSmlReturn ret = QvcdIoctl(fd, c_waitRequest, &record, sizeof record);
    if (ret != QV_SML_SUCCESS) return ret;
    // The request itself can succeed while the driver reports a failed wait in result; both cases
    // return QV_SML_IOCTL_FAILED.
    return record.result == 0 ? QV_SML_SUCCESS : QV_SML_IOCTL_FAILED;
}

QvSmlReturn QvEvent::TriggerEvent(int fd, unsigned deviceId, unsigned type, unsigned value, unsigned data) {
    return TriggerDieEvent(fd, deviceId, 0, type, value, data);
}

QvSmlReturn QvEvent::TriggerDieEvent(int fd, unsigned deviceId, unsigned die, unsigned type, unsigned value,
                                     unsigned data) {
    // The process-wide registry maps the device id to its bus address, and that address plus the
    // die to the driver's GPU id.
    const QvSystemManager& registry = *QvSystemManager::GetInstance();
    // An id the registry does not know has no address to take a GPU id from.
    const std::string bdf = registry.GetBdfIdByDeviceId(deviceId);
    if (bdf.empty()) return QV_SML_DEVICE_NOT_AVAILABLE;
    QvTriggerRecord record{};
    record.eventType = type;
    record.value = value;
    record.allOnes = 0xFFFFFFFFu;
    record.one = 1;
    record.data = data;
    // Only the exact combination of type 29, value 0 and data 0x8000 fills the two extra words;
    // every other trigger leaves them 0.
    if (type == c_extraType && value == 0 && data == c_extraData) {
        record.extra48 = c_extraWord48;
        record.extra52 = c_extraWord52;
    }
    // Looked up only after the address is known to be non-empty.
    record.gpuId = registry.GetGpuIdByBdfAndDieId(bdf, die);
    return QvcdIoctl(fd, c_triggerRequest, &record, sizeof record);
}

QvSmlReturn QvEvent::DestroyEvent(int fd, unsigned eventId) {
    QvDestroyRecord record{};
    record.eventId = eventId;
    return QvcdIoctl(fd, c_destroyRequest, &record, sizeof record);
}

}  // namespace qvsml
