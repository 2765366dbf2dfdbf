// The C API frame of the driver-event functions: the MMIO state and PCI event
// lists of a device, the control node and the requests on its descriptor
// (which look no device up), one row per function; and a session on the
// control node of the fake host.

#include <cerrno>
#include <memory>
#include <string>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/sml/services/telemetry_test_support.h"
#include "tests/support/ioctl_recorder.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using qvtest::QvIoctlRecorder;
using namespace qvsml;

// This fixed descriptor is used by the calls that take a descriptor and look no device up; it is
// never opened, and the recorder takes the requests sent on it.
constexpr int c_fd = 7;

class EventApiTest : public qvtest::QvApiFrameTest {
protected:
    // Creating the control node on the fake host lets qvSmlOpenQvcd succeed; the last test removes
    // it to see the open fail.
    void Customize(qvtest::QvFakeGpuHost& g) override { g.Host().File("/dev/qvcd", ""); }
    void SetUp() override {
        qvtest::QvApiFrameTest::SetUp();
        // Both devices get a fake driver, so the event files exist whichever of the two devices a
        // row runs against.
        for (unsigned id : {qvtest::c_apiTwoDieDevice, qvtest::c_apiOneDieDevice}) {
            auto channel = InstallFakeDriver(id);
            // A header line comes before one data row holding state 1, count 2 and time 10:00:00;
            // the v1 check reads the state, and the v2 check expects the count and the time with
            // UTC appended.
            channel->SetFile(0, SELVO_SMI_PCI_MMIO_INV, "state count time\n1 2 10:00:00\n");
            // Two entries follow the header, so a caller with room for one gets
            // QV_SML_INPUT_TOO_SMALL; the text of the second entry is read as bad crc.
            channel->SetFile(0, SELVO_SMI_PCI_AER_UE, "header\n1 2 tlp poisoned\n0 1 ecrc bad crc\n");
        }
    }
    // Records each driver request made during a test, with its descriptor and record bytes, and
    // answers through its replaceable answer callback.
    QvIoctlRecorder driver;
};

TEST_F(EventApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetPciMmioState",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned state = 0;
             return int(qvSmlGetPciMmioState(id, P(n, state)));
         },
         .happyCheck = [](unsigned id) {
             unsigned state = 0;
             const int ret = qvSmlGetPciMmioState(id, &state);
             EXPECT_EQ(state, 1u);
             return ret;
         }},
        {.name = "qvSmlGetPciMmioState_v2",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPciMMioInfo info{};
             return int(qvSmlGetPciMmioState_v2(id, P(n, info)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlPciMMioInfo info{};
             const int ret = qvSmlGetPciMmioState_v2(id, &info);
             EXPECT_EQ(info.count, 2u);
             EXPECT_STREQ(info.time, "10:00:00 UTC");
             return ret;
         }},
        {.name = "qvSmlGetPciEventInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPciEventInfo events[2]{};
             unsigned count = 2;
             // Here the flag makes both the array and the count null, not the count alone.
             return int(qvSmlGetPciEventInfo(id, QV_SML_PCI_EVENT_AER_UE, n ? nullptr : events, P(n, count)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlPciEventInfo events[2]{};
             unsigned count = 1;
             // With room for 1 of the 2 entries, the call refuses and writes back the needed
             // count, 2, so a caller can size its array and retry.
             EXPECT_EQ(qvSmlGetPciEventInfo(id, QV_SML_PCI_EVENT_AER_UE, events, &count), QV_SML_INPUT_TOO_SMALL);
             EXPECT_EQ(count, 2u);
             count = 2;
             const int ret = qvSmlGetPciEventInfo(id, QV_SML_PCI_EVENT_AER_UE, events, &count);
             EXPECT_STREQ(events[1].text, "bad crc");
             // Type 7 is not a known PCI event type and is refused with QV_SML_INVALID_INPUT.
             EXPECT_EQ(qvSmlGetPciEventInfo(id, static_cast<QvSmlPciEventType>(7), events, &count),
                       QV_SML_INVALID_INPUT);
             return ret;
         }},
        {.name = "qvSmlOpenQvcd",
         .call = [](unsigned, unsigned, bool n) {
             int fd = -1;
             const int ret = qvSmlOpenQvcd(P(n, fd));
             // Only a descriptor that was opened is closed, so the happy case leaves no control
             // node open between rows.
             if (fd >= 0) qvSmlCloseQvcd(fd);
             return ret;
         },
         .device = false},
        {.name = "qvSmlCloseQvcd",
         .call = [](unsigned, unsigned, bool) { return int(qvSmlCloseQvcd(-1)); },
         .pointers = false,
         .device = false,
         .happy = QV_SML_CLOSE_DEVICE_FAILED},
        {.name = "qvSmlCreateEvent",
         .call = [](unsigned, unsigned, bool n) {
             QvSmlEventContext context{};
             // Create takes the descriptor as given and checks only its context pointer; device
             // false drops the unknown-device case.
             return int(qvSmlCreateEvent(c_fd, P(n, context)));
         },
         .device = false},
        {.name = "qvSmlMonitorEvent",
         .call = [](unsigned, unsigned, bool) { return int(qvSmlMonitorEvent(c_fd)); },
         .pointers = false,
         .device = false},
        {.name = "qvSmlWaitEvent",
         .call = [](unsigned, unsigned, bool n) {
             QvSmlEventContext context{};
             QvSmlEventData data{};
             return int(qvSmlWaitEvent(c_fd, 1, P(n, context), P(n, data)));
         },
         .device = false,
         .happyCheck = [](unsigned) {
             QvSmlEventContext context{};
             QvSmlEventData data{};
             // Either pointer being null on its own is refused, not only both at once.
             EXPECT_EQ(qvSmlWaitEvent(c_fd, 1, &context, nullptr), QV_SML_INVALID_INPUT);
             EXPECT_EQ(qvSmlWaitEvent(c_fd, 1, nullptr, &data), QV_SML_INVALID_INPUT);
             // With both pointers set, the wait reaches the recorder, whose default answer gives
             // success.
             return int(qvSmlWaitEvent(c_fd, 1, &context, &data));
         }},
        // The trigger looks no device up itself; the service refuses an id the
        // registry does not know (6) before any request.
        {.name = "qvSmlTriggerEvent",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlTriggerEvent(c_fd, id, 1, 2, 3)); },
         .pointers = false},
        {.name = "qvSmlTriggerDieEvent",
         .call = [](unsigned id, unsigned die, bool) { return int(qvSmlTriggerDieEvent(c_fd, id, die, 1, 2, 3)); },
         .pointers = false,
         .happyCheck = [](unsigned id) {
             // No die check: the die goes into the upper half of the GPU id.
             return int(qvSmlTriggerDieEvent(c_fd, id, 5, 1, 2, 3));
         }},
        {.name = "qvSmlDestroyEvent",
         .call = [](unsigned, unsigned, bool) { return int(qvSmlDestroyEvent(c_fd, 3)); },
         .pointers = false,
         .device = false},
    };
    qvtest::RunApiFrameRows(rows);
    // Requests: monitor, wait, two triggers, destroy and the create's happy path;
    // nothing from the null-pointer and unknown-device calls.
    ASSERT_EQ(driver.requests.size(), 6u);
    // Byte 60 of the fifth request holds the trigger-die word: die 5 from the happy check sits in
    // the upper 16 bits, with the device id below it.
    EXPECT_EQ(QvIoctlRecorder::Word(driver.requests[4].record.data(), 60), (5u << 16) | 0x12u);
}

TEST_F(EventApiTest, ASessionOnTheControlNode) {
    int fd = -1;
    // The open gives a live descriptor on the fake host's node, and every request below must carry
    // it.
    ASSERT_EQ(qvSmlOpenQvcd(&fd), QV_SML_SUCCESS);
    ASSERT_GE(fd, 0);
    // Only that request number gets 11 written at byte 24, where create reads its eventId; every
    // other request is answered 0 with its record untouched.
    driver.answer = [](unsigned long number, unsigned char* record, std::size_t) {
        if (number == 0xC0204B05) QvIoctlRecorder::SetWord(record, 24, 11);
        return 0;
    };
    QvSmlEventContext context{0, 3};
    QvSmlEventData data{};
    EXPECT_EQ(qvSmlCreateEvent(fd, &context), QV_SML_SUCCESS);
    EXPECT_EQ(context.eventId, 11u);
    EXPECT_EQ(qvSmlMonitorEvent(fd), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlWaitEvent(fd, 2, &context, &data), QV_SML_SUCCESS);
    EXPECT_EQ(data.eventId, 11u);
    // An unknown device is refused before any request is sent, so this call adds nothing to the
    // recorder.
    EXPECT_EQ(qvSmlTriggerEvent(fd, qvtest::c_apiUnknownDevice, 1, 0, 0), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(qvSmlDestroyEvent(fd, context.eventId), QV_SML_SUCCESS);
    // The four requests are create, monitor, wait and destroy.
    ASSERT_EQ(driver.requests.size(), 4u);
    for (const auto& request : driver.requests) EXPECT_EQ(request.fd, fd);
    EXPECT_EQ(qvSmlCloseQvcd(fd), QV_SML_SUCCESS);
    // Closing the same descriptor a second time fails with QV_SML_CLOSE_DEVICE_FAILED.
    EXPECT_EQ(qvSmlCloseQvcd(fd), QV_SML_CLOSE_DEVICE_FAILED);
}

TEST_F(EventApiTest, ControlNodeIsTheHostsAndItsAbsenceIs21) {
    // Without the node, the open fails with QV_SML_OPEN_DEVICE_FAILED and resets the out value
    // from 5 to -1 instead of leaving it unchanged.
    gpus.Host().Remove("/dev/qvcd");
    int fd = 5;
    EXPECT_EQ(qvSmlOpenQvcd(&fd), QV_SML_OPEN_DEVICE_FAILED);
    EXPECT_EQ(fd, -1);
}

}  // namespace
