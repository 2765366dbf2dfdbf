// Driver events and RAS end to end against the full simulated host: the real
// library reading the driver's texts, writing the injection file, and sending
// an event request to the host's control node.

#include <gtest/gtest.h>

#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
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

TEST_F(ReliabilitySimTest, RasErrorDataOfBothDies) {
    QvSmlRasErrorData die0{};
    ASSERT_EQ(qvSmlGetDieRasErrorData(c_device, 0, &die0), QV_SML_SUCCESS);
    ASSERT_EQ(die0.count, 10);
    EXPECT_EQ(die0.entries[5].ip, QV_SML_RAS_IP_VPUD3);
    EXPECT_EQ(die0.entries[5].firstCount, 4);
    EXPECT_EQ(die0.entries[5].secondCount, 1);
    QvSmlRasErrorData die1{};
    ASSERT_EQ(qvSmlGetDieRasErrorData(c_device, 1, &die1), QV_SML_SUCCESS);
    ASSERT_EQ(die1.count, 4);
    EXPECT_EQ(die1.entries[0].firstCount, 7);

    QvSmlRasErrorData_v2 groups{};
    ASSERT_EQ(qvSmlGetRasErrorData_v2(c_device, &groups), QV_SML_SUCCESS);
    ASSERT_EQ(groups.count, 6);  // SELVOLK, VPUE, VPUD, MC, PCIE, ETH
    EXPECT_EQ(groups.entries[2].group, QV_SML_RAS_IP_V2_VPUD);
    EXPECT_EQ(groups.entries[2].firstCount, 5);
    EXPECT_EQ(groups.entries[3].firstCount, 3);  // MC 0 and MCCTL0 3

    QvSmlRasErrorData_v3 named[4]{};
    unsigned count = 4;
    EXPECT_EQ(qvSmlGetDieRasErrorData_v3(c_device, 1, named, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_STREQ(named[2].name, "vpue1");
    QvSmlRasStatus_v3 status[8]{};
    count = 8;
    ASSERT_EQ(qvSmlGetRasStatus_v3(c_device, status, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(status[1].status, 0x80000011u);

    ASSERT_EQ(qvSmlInjectRas(c_device, "pcie 0 ce"), QV_SML_SUCCESS);
    const std::string journal = Host().Read(c_journal);
    EXPECT_NE(journal.find("/0000:03:00.0/smi/rasinject\tpcie 0 ce\\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("/0000:03:00.0/smi1/rasinject\tpcie 0 ce\\n"), std::string::npos) << journal;
}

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
