// Driver events end to end against the full simulated host: the real library
// reading the driver's MMIO and PCI event texts and sending an event request to
// the host's control node.

#include <gtest/gtest.h>

#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

constexpr unsigned c_device = 0;  // 0000:03:00.0, a two-die QVP190-A

// Few tests that each read much: a host takes seconds to start.
class ReliabilitySimTest : public qvtest::QvSimHostTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    qvtest::QvRegistryReset reset;
};

TEST_F(ReliabilitySimTest, MmioStateEventListsAndTheControlNode) {
    unsigned state = 0;
    ASSERT_EQ(qvSmlGetPciMmioState(c_device, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 1u);
    QvSmlPciMMioInfo info{};
    ASSERT_EQ(qvSmlGetPciMmioState_v2(c_device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.count, 2u);
    EXPECT_STREQ(info.time, "2026-12-14_07:58:31 UTC");
    QvSmlPciEventInfo events[4]{};
    unsigned count = 4;
    ASSERT_EQ(qvSmlGetPciEventInfo(c_device, QV_SML_PCI_EVENT_AER_UE, events, &count), QV_SML_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(events[1].word, "CmpltTO");
    EXPECT_STREQ(events[1].text, "completion timeout");
    count = 4;
    ASSERT_EQ(qvSmlGetPciEventInfo(c_device, QV_SML_PCI_EVENT_MMIO_INV, events, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(events[0].text, "disconnect");

    int fd = -1;
    ASSERT_EQ(qvSmlOpenQvcd(&fd), QV_SML_SUCCESS);
    QvSmlEventContext context{0, 1};
    EXPECT_EQ(qvSmlCreateEvent(fd, &context), QV_SML_IOCTL_FAILED);  // a simulated node is no driver
    EXPECT_EQ(qvSmlCloseQvcd(fd), QV_SML_SUCCESS);
}

}  // namespace
