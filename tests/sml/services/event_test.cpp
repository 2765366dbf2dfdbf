// The driver event service: each request's number and record byte for byte,
// the driver's answers and failures, the trigger's GPU id and extra words, and
// the MMIO state and PCI event lists read from the driver's texts.

#include "sml/services/event.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/services/telemetry_test_support.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/ioctl_recorder.h"

namespace {

using namespace qvsml;
using qvtest::QvIoctlRecorder;

// Any value works: the recorder keeps the descriptor so each case can check it was passed through
// unchanged.
constexpr int c_fd = 41;

// The standard host discovered: device 0 (two dies, GPU id 0x11), device 1
// (GPU id 0x12), limited device 2 (no layout node).
class EventRequestTest : public ::testing::Test {
protected:
    // Builds the standard host and initialises the library so the registry knows devices 0 to 2.
    // TriggerEvent and TriggerDieEvent look up GPU ids through that registry.
    void SetUp() override {
        qvtest::BuildStandardHost(gpus);
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }

    // Members are destroyed in reverse order, so reset is torn down after the host, the recorder
    // and the service.
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    // Captures each ioctl's descriptor, number and record bytes; tests set answer to script what
    // the driver does with each request.
    QvIoctlRecorder driver;
    QvEvent service;
};

TEST_F(EventRequestTest, EachRequestSendsItsNumberAndRecord) {
    struct Case {
        const char* name;
        std::function<QvSmlReturn(QvEvent&)> call;
        unsigned long number;
        std::vector<unsigned char> record;
    };
    // Fields are eventId then eventType; the create record carries the type at byte 12 and a 1 at
    // byte 16.
    QvSmlEventContext context{0, 0x33};
    // Record(size, {{offset, word}}) builds a zeroed record with 32-bit words at byte offsets.
    // Triggers put the third, fourth and fifth arguments at 0, 4 and 44, all-ones at 24, 1 at 32
    // and the GPU id at 60. Device 1 gives 0x12; die 1 of device 0 gives 0x10011, which is the die
    // index shifted up 16 bits over device 0's 0x11. The words at 48 and 52 appear only for type
    // 29 with value 0 and data 0x8000. The limited device leaves 60 at zero.
    const Case cases[] = {
        {"create", [&](QvEvent& s) { return s.CreateEventCtx(c_fd, &context); }, 0xC0204B05,
         QvIoctlRecorder::Record(32, {{12, 0x33}, {16, 1}})},
        {"monitor", [](QvEvent& s) { return s.MonitorEvent(c_fd); }, 0xC0084B1E, QvIoctlRecorder::Record(8, {{0, 8}})},
        {"destroy", [](QvEvent& s) { return s.DestroyEvent(c_fd, 0xA0B0C0D0); }, 0x40084B06,
         QvIoctlRecorder::Record(8, {{0, 0xA0B0C0D0}})},
        {"trigger device 1", [](QvEvent& s) { return s.TriggerEvent(c_fd, 1, 5, 6, 7); }, 0xC0404B1A,
         QvIoctlRecorder::Record(64, {{0, 5}, {4, 6}, {24, 0xFFFFFFFF}, {32, 1}, {44, 7}, {60, 0x12}})},
        {"trigger die 1 of device 0", [](QvEvent& s) { return s.TriggerDieEvent(c_fd, 0, 1, 5, 6, 7); }, 0xC0404B1A,
         QvIoctlRecorder::Record(64, {{0, 5}, {4, 6}, {24, 0xFFFFFFFF}, {32, 1}, {44, 7}, {60, 0x10011}})},
        {"trigger with the extra words", [](QvEvent& s) { return s.TriggerEvent(c_fd, 1, 29, 0, 0x8000); },
         0xC0404B1A,
         QvIoctlRecorder::Record(
             64, {{0, 29}, {24, 0xFFFFFFFF}, {32, 1}, {44, 0x8000}, {48, 0x01880000}, {52, 0x80000001}, {60, 0x12}})},
        {"other data, no extra words", [](QvEvent& s) { return s.TriggerEvent(c_fd, 1, 29, 0, 0x8001); }, 0xC0404B1A,
         QvIoctlRecorder::Record(64, {{0, 29}, {24, 0xFFFFFFFF}, {32, 1}, {44, 0x8001}, {60, 0x12}})},
        {"other value, no extra words", [](QvEvent& s) { return s.TriggerEvent(c_fd, 1, 29, 1, 0x8000); }, 0xC0404B1A,
         QvIoctlRecorder::Record(64, {{0, 29}, {4, 1}, {24, 0xFFFFFFFF}, {32, 1}, {44, 0x8000}, {60, 0x12}})},
        {"limited device: no GPU id", [](QvEvent& s) { return s.TriggerEvent(c_fd, 2, 1, 0, 0); }, 0xC0404B1A,
         QvIoctlRecorder::Record(64, {{0, 1}, {24, 0xFFFFFFFF}, {32, 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.requests.clear();
        EXPECT_EQ(c.call(service), QV_SML_SUCCESS);
        // Exactly one ioctl per call: a second request would mean a retry or an extra step.
        ASSERT_EQ(driver.requests.size(), 1u);
        EXPECT_EQ(driver.requests[0].fd, c_fd);
        EXPECT_EQ(driver.requests[0].number, c.number);
        EXPECT_EQ(driver.requests[0].record, c.record);
    }
}

TEST_F(EventRequestTest, EveryRefusedRequestGives12) {
    // Returning -1 with ENOTTY makes every request fail; unlike EINTR in the next test, this error
    // is not retried.
    driver.answer = [](unsigned long, unsigned char*, std::size_t) {
        errno = ENOTTY;
        return -1;
    };
    QvSmlEventContext context{77, 1};
    QvSmlEventData data{};
    EXPECT_EQ(service.CreateEventCtx(c_fd, &context), QV_SML_IOCTL_FAILED);
    // A failed create leaves the caller's eventId unchanged.
    EXPECT_EQ(context.eventId, 77u);
    EXPECT_EQ(service.MonitorEvent(c_fd), QV_SML_IOCTL_FAILED);
    EXPECT_EQ(service.WaitEvent(c_fd, 1, &context, &data), QV_SML_IOCTL_FAILED);
    EXPECT_EQ(service.TriggerEvent(c_fd, 1, 1, 0, 0), QV_SML_IOCTL_FAILED);
    EXPECT_EQ(service.TriggerDieEvent(c_fd, 0, 1, 1, 0, 0), QV_SML_IOCTL_FAILED);
    EXPECT_EQ(service.DestroyEvent(c_fd, 77), QV_SML_IOCTL_FAILED);
    EXPECT_EQ(driver.requests.size(), 6u);  // each sent once: ENOTTY is not repeated
}

TEST_F(EventRequestTest, CreateTakesTheDriversEventIdAfterAnInterruption) {
    int calls = 0;
    // The first attempt fails with EINTR, so the service must retry. The second attempt writes
    // 0x5150 at byte 24, which create copies into eventId while keeping eventType.
    driver.answer = [&](unsigned long, unsigned char* record, std::size_t) {
        if (calls++ == 0) {
            errno = EINTR;
            return -1;
        }
        QvIoctlRecorder::SetWord(record, 24, 0x5150);
        return 0;
    };
    QvSmlEventContext context{0, 9};
    EXPECT_EQ(service.CreateEventCtx(c_fd, &context), QV_SML_SUCCESS);
    EXPECT_EQ(context.eventId, 0x5150u);
    EXPECT_EQ(context.eventType, 9u);
    EXPECT_EQ(driver.requests.size(), 2u);
}

TEST_F(EventRequestTest, WaitHandsTheDriverTheCallersRecordAndScaledTimeout) {
    struct Case {
        const char* name;
        unsigned timeout;
        std::uint32_t driverResult;
        int want;
        bool sent;
    };
    // Timeouts are in seconds and sent as milliseconds at byte 16. 4294967 x 1000 = 4294967000
    // fits in 32 bits, but 4294968 x 1000 = 4294968000 exceeds 4294967295, so that case is refused
    // before sending. A nonzero driver result at byte 20 turns a successful ioctl into
    // IOCTL_FAILED.
    const Case cases[] = {
        {"waited", 3, 0, QV_SML_SUCCESS, true},
        {"driver reports a failed wait", 3, 1, QV_SML_IOCTL_FAILED, true},
        {"largest timeout that fits", 4294967, 0, QV_SML_SUCCESS, true},
        {"timeout x 1000 would wrap", 4294968, 0, QV_SML_INVALID_INPUT, false},
        {"huge timeout", 0xFFFFFFFFu, 0, QV_SML_INVALID_INPUT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.requests.clear();
        QvSmlEventData data;
        // The 0xEE fill shows whether the service touched data: refused cases keep eventId as
        // 0xEEEEEEEE.
        std::memset(&data, 0xEE, sizeof data);
        // The record carries the address of the caller's data, low half at byte 0 and high half at
        // byte 4, so what the driver writes is seen in data itself.
        const auto address = reinterpret_cast<std::uintptr_t>(&data);
        driver.answer = [&](unsigned long, unsigned char* record, std::size_t) {
            QvIoctlRecorder::SetWord(record, 20, c.driverResult);
            data.driverHead[0] = 0x42;  // the driver fills the record it was given
            return 0;
        };
        QvSmlEventContext context{0x1234, 2};
        EXPECT_EQ(service.WaitEvent(c_fd, c.timeout, &context, &data), c.want);
        if (!c.sent) {
            EXPECT_TRUE(driver.requests.empty());
            EXPECT_EQ(data.eventId, 0xEEEEEEEEu);
            continue;
        }
        ASSERT_EQ(driver.requests.size(), 1u);
        EXPECT_EQ(driver.requests[0].number, 0xC0184B09u);
        EXPECT_EQ(driver.requests[0].record,
                  QvIoctlRecorder::Record(24, {{0, static_cast<std::uint32_t>(address)},
                                               {4, static_cast<std::uint32_t>(address >> 32)},
                                               {8, 1},
                                               {12, 1},
                                               {16, c.timeout * 1000u}}));
        // eventId is taken from context; the scripted driver only sets driverHead.
        EXPECT_EQ(data.eventId, 0x1234u);
        EXPECT_EQ(data.driverHead[0], 0x42);
    }
}

TEST_F(EventRequestTest, TriggerForAnIdTheRegistryDoesNotKnowSendsNothing) {
    // Ids missing from the registry, including all-ones, give DEVICE_NOT_AVAILABLE for both
    // whole-device and die triggers, and no ioctl is sent.
    for (unsigned id : {50u, 9999u, 0xFFFFFFFFu}) {
        EXPECT_EQ(service.TriggerEvent(c_fd, id, 1, 0, 0), QV_SML_DEVICE_NOT_AVAILABLE) << id;
        EXPECT_EQ(service.TriggerDieEvent(c_fd, id, 1, 1, 0, 0), QV_SML_DEVICE_NOT_AVAILABLE) << id;
    }
    EXPECT_TRUE(driver.requests.empty());
}

// ---- MMIO state and PCI event lists (die 0's texts) ------------------------------

class EventTextTest : public qvtest::QvTelemetryTest {
protected:
    QvEvent service;
};

TEST_F(EventTextTest, MmioStateReadsTheSecondLine) {
    struct Case {
        const char* name;
        const char* text;
        bool brandOne;
        int want;
        unsigned wantState, wantCount;
        const char* wantTime;  // v2
        int wantV2;
    };
    // Longer than the time field holds, so the word plus " UTC" is cut to 39 characters and the
    // suffix is lost.
    const char* longWord = "2026-12-14T08:00:00.123456789+00:00-and-more";
    const std::string longText = std::string("mmio\n1 2 ") + longWord + "\n";
    // Only the second line is parsed: state, count and a time word, split by any mix of blanks and
    // tabs. v2 appends " UTC" and, for a non-brand-one device, leaves time empty when count is 0.
    // A missing word fails both calls, except that v2 on a brand-one device returns 0. Parse
    // failures before the word leave every sentinel in place.
    const Case cases[] = {
        {"state, count, time", "header\n1 3 12:00:01\n", false, 0, 1, 3, "12:00:01 UTC", 0},
        {"count 0: no time", "header\n0 0 12:00:01\n", false, 0, 0, 0, "", 0},
        {"blanks and tabs", "h\n \t7\t 2   t\n", false, 0, 7, 2, "t UTC", 0},
        {"no time word", "header\n1 3\n", false, QV_SML_SYSFS_ERROR, 1, 3, "", QV_SML_SYSFS_ERROR},
        {"brand 1 without time word", "header\n1 3\n", true, QV_SML_SYSFS_ERROR, 1, 3, "", 0},
        {"brand 1, count 0 with word", "header\n1 0 t\n", true, 0, 1, 0, "t UTC", 0},
        {"no count", "header\n1\n", false, QV_SML_SYSFS_ERROR, 99, 99, "#", QV_SML_SYSFS_ERROR},
        {"state not a number", "header\nx 1 t\n", true, QV_SML_SYSFS_ERROR, 99, 99, "#", QV_SML_SYSFS_ERROR},
        {"only the header", "header\n", false, QV_SML_SYSFS_ERROR, 99, 99, "#", QV_SML_SYSFS_ERROR},
        {"empty", "", false, QV_SML_SYSFS_ERROR, 99, 99, "#", QV_SML_SYSFS_ERROR},
        {"long time word cut to 39", longText.c_str(), false, 0, 1, 2,
         "2026-12-14T08:00:00.123456789+00:00-and", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.brandOne ? qvtest::BrandOneGpu() : qvtest::QvTestGpu{});
        driver->SetFile(0, SELVO_SMI_PCI_MMIO_INV, c.text);
        unsigned state = 99;
        EXPECT_EQ(service.GetMmioState(*device, &state), c.want);
        // v1 writes state only on success; on failure the caller's 99 stays.
        EXPECT_EQ(state, c.want == 0 ? c.wantState : 99u);
        // The sentinels 99, 99 and "#" show which fields v2 wrote before any failure; the "no time
        // word" row keeps state and count but clears time.
        QvSmlPciMMioInfo info{99, 99, "#"};
        EXPECT_EQ(service.GetMmioState_v2(*device, &info), c.wantV2);
        EXPECT_EQ(info.state, c.wantState);
        EXPECT_EQ(info.count, c.wantCount);
        EXPECT_STREQ(info.time, c.wantTime);
    }
}

TEST_F(EventTextTest, MmioReadingsReturnTheChannelsError) {
    auto device = MakeDevice();
    unsigned state = 99;
    QvSmlPciMMioInfo info{};
    unsigned count = 1;
    QvSmlPciEventInfo event{};
    // Without the interface file, every reader gives NOT_SUPPORTED.
    EXPECT_EQ(service.GetMmioState(*device, &state), QV_SML_NOT_SUPPORTED);  // no interface file
    EXPECT_EQ(service.GetMmioState_v2(*device, &info), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.GetEventInfo(*device, QV_SML_PCI_EVENT_MMIO_INV, &event, &count), QV_SML_NOT_SUPPORTED);
    // A fetch error injected for the AER CE text is returned as is, and count keeps the caller's
    // 1.
    driver->fetchResults[qvtest::QvFakeDriverDataHandler::MakeKey(0, SELVO_SMI_PCI_AER_CE)] = QV_SML_SYSFS_ERROR;
    EXPECT_EQ(service.GetEventInfo(*device, QV_SML_PCI_EVENT_AER_CE, &event, &count), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(count, 1u);
}

TEST_F(EventTextTest, MmioEventIsOneDisconnectRecord) {
    struct Case {
        const char* name;
        const char* text;
        unsigned room;
        int want;
        unsigned wantCount;
        bool read;
    };
    // The MMIO text yields at most one event: a nonzero count gives a single "disconnect" record,
    // count 0 gives none. Zero room is refused with INPUT_TOO_SMALL and count 1 before any fetch.
    // A missing word only fails when count is nonzero.
    const Case cases[] = {
        {"count 2", "h\n1 2 09:30\n", 4, 0, 1, true},
        {"count 0: no record", "h\n1 0 09:30\n", 1, 0, 0, true},
        {"no room: 10 without reading", "h\n1 2 09:30\n", 0, QV_SML_INPUT_TOO_SMALL, 1, false},
        {"count without word", "h\n1 2\n", 1, QV_SML_SYSFS_ERROR, 1, true},
        {"count 0 without word", "h\n1 0\n", 1, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice();
        driver->SetFile(0, SELVO_SMI_PCI_MMIO_INV, c.text);
        QvSmlPciEventInfo events[4] = {};
        unsigned count = c.room;
        EXPECT_EQ(service.GetEventInfo(*device, QV_SML_PCI_EVENT_MMIO_INV, events, &count), c.want);
        EXPECT_EQ(count, c.wantCount);
        // FetchCount shows whether the file was read at all, which separates the early room check
        // from a parse failure.
        EXPECT_EQ(driver->FetchCount(0, SELVO_SMI_PCI_MMIO_INV), c.read ? 1u : 0u);
        if (c.want == 0 && c.wantCount == 1) {
            // first is 0, second is the count from the text (2) and word is the time word.
            EXPECT_EQ(events[0].first, 0);
            EXPECT_EQ(events[0].second, 2);
            EXPECT_STREQ(events[0].word, "09:30");
            EXPECT_STREQ(events[0].text, "disconnect");
        }
    }
}

TEST_F(EventTextTest, EventListsComeFromTheirKindsText) {
    struct Case {
        QvSmlPciEventType type;
        selvo_smi_opcode opcode;
    };
    const Case cases[] = {
        {QV_SML_PCI_EVENT_AER_UE, SELVO_SMI_PCI_AER_UE},
        {QV_SML_PCI_EVENT_AER_CE, SELVO_SMI_PCI_AER_CE},
        {QV_SML_PCI_EVENT_SYNFLD, SELVO_SMI_PCI_SYNFLD},
        {QV_SML_PCI_EVENT_DBE, SELVO_SMI_PCI_DBE},
    };
    // Two dies, but the expected values come from die 0's line; die 1's differing line would show
    // if it were read instead.
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        driver->files.clear();
        // The header line is skipped; each line holds two signed numbers, a word, and then the
        // rest of the line, whose inner blanks are kept.
        driver->SetFile(0, c.opcode, "id count time text\n3 -4 10:00 link  down\n");
        driver->SetFile(1, c.opcode, "header\n9 9 9 die one\n");
        QvSmlPciEventInfo event{};
        unsigned count = 1;
        ASSERT_EQ(service.GetEventInfo(*device, c.type, &event, &count), QV_SML_SUCCESS);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(event.first, 3);
        EXPECT_EQ(event.second, -4);
        EXPECT_STREQ(event.word, "10:00");
        EXPECT_STREQ(event.text, "link  down");
    }
}

TEST_F(EventTextTest, EventListLinesFillTheRoomAndCountTheRest) {
    struct Case {
        const char* name;
        const char* text;
        unsigned room;
        int want;
        unsigned wantCount;
        std::vector<std::string> wantTexts;
    };
    const std::string five = "header\n1 1 a one\n2 2 b two\n3 3 c three\n4 4 d four\n5 5 e five\n";
    // Lines fill the room in order. Once it is full, every further line, even a malformed one,
    // still adds to count and the call returns INPUT_TOO_SMALL. Before that, lines with nothing
    // after the word, a missing or non-numeric number, or no content are skipped and not counted.
    // The rest of a line is cut to 63 characters.
    const Case cases[] = {
        {"five lines, room 3", five.c_str(), 3, QV_SML_INPUT_TOO_SMALL, 5, {"one", "two", "three"}},
        {"five lines, room 5", five.c_str(), 5, 0, 5, {"one", "two", "three", "four", "five"}},
        {"room 0 counts every line", five.c_str(), 0, QV_SML_INPUT_TOO_SMALL, 5, {}},
        {"no header: nothing", "", 3, 0, 0, {}},
        {"header only", "header\n", 3, 0, 0, {}},
        {"line ending after the word is skipped", "h\n1 1 a\n2 2 b two\n", 3, 0, 1, {"two"}},
        {"line ending in blanks after the word is skipped", "h\n1 1 a  \t\n", 3, 0, 0, {}},
        {"missing second number is skipped", "h\n1 a one\n", 3, 0, 0, {}},
        {"number not a number is skipped", "h\nx 1 a one\n1 2 b two\n", 3, 0, 1, {"two"}},
        {"once full, every further line is counted", "h\n1 1 a one\nbad\n2 2 b two\n", 1, QV_SML_INPUT_TOO_SMALL, 3,
         {"one"}},
        {"empty line skipped", "h\n\n1 1 a one", 3, 0, 1, {"one"}},
        {"rest cut to 63", "h\n1 1 a 0123456789012345678901234567890123456789012345678901234567890123456789\n", 1, 0, 1,
         {"012345678901234567890123456789012345678901234567890123456789012"}},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_PCI_DBE, c.text);
        QvSmlPciEventInfo events[5];
        std::memset(events, 0, sizeof events);
        unsigned count = c.room;
        EXPECT_EQ(service.GetEventInfo(*device, QV_SML_PCI_EVENT_DBE, events, &count), c.want);
        EXPECT_EQ(count, c.wantCount);
        for (std::size_t i = 0; i < c.wantTexts.size(); ++i) EXPECT_EQ(events[i].text, c.wantTexts[i]) << i;
        // Slots inside the room but past the filled ones must still be empty.
        const std::size_t written = std::min<std::size_t>(c.room, 5);
        for (std::size_t i = c.wantTexts.size(); i < written; ++i) EXPECT_STREQ(events[i].text, "") << i;
    }
}

TEST_F(EventTextTest, WordIsCutTo19) {
    auto device = MakeDevice();
    // The 26-letter word is cut to 19, and its leftover letters are dropped rather than carried
    // into text, which still reads "rest".
    driver->SetFile(0, SELVO_SMI_PCI_AER_UE, "h\n1 2 abcdefghijklmnopqrstuvwxyz rest\n");
    QvSmlPciEventInfo event{};
    unsigned count = 1;
    ASSERT_EQ(service.GetEventInfo(*device, QV_SML_PCI_EVENT_AER_UE, &event, &count), QV_SML_SUCCESS);
    EXPECT_STREQ(event.word, "abcdefghijklmnopqrs");
    EXPECT_STREQ(event.text, "rest");
}

TEST_F(EventTextTest, UnknownTypeReadsNothing) {
    auto device = MakeDevice();
    // Every event file exists, so a refusal cannot come from a missing file.
    for (auto op : {SELVO_SMI_PCI_AER_UE, SELVO_SMI_PCI_AER_CE, SELVO_SMI_PCI_SYNFLD, SELVO_SMI_PCI_DBE,
                    SELVO_SMI_PCI_MMIO_INV})
        driver->SetFile(0, op, "h\n1 1 1 x\n");
    // Each of these type values is refused with INVALID_INPUT, count keeps the caller's 1, and no
    // file is fetched.
    for (int type : {5, 7, -1}) {
        QvSmlPciEventInfo event{};
        unsigned count = 1;
        EXPECT_EQ(service.GetEventInfo(*device, static_cast<QvSmlPciEventType>(type), &event, &count),
                  QV_SML_INVALID_INPUT)
            << type;
        EXPECT_EQ(count, 1u);
    }
    EXPECT_TRUE(driver->fetches.empty());
}

}  // namespace
