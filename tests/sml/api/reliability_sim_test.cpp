// Driver events, RAS, ECC and AER end to end against the full simulated host:
// the real library reading the driver's texts and the PCI AER files, writing
// settings, and sending an event request to the host's control node.

#include <gtest/gtest.h>

#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

// Journal of the simulated host's writes. Each line holds a path, a tab and the value written,
// with its newline escaped as \n; the tests search it for those lines.
constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
// The journal lines below name this device's two dies as its smi and smi1 directories.
constexpr unsigned c_device = 0;  // 0000:03:00.0, a two-die QVP190-A

// Few tests that each read much: a host takes seconds to start.
class ReliabilitySimTest : public qvtest::QvSimHostTest {
protected:
    // If StartHost fails fatally, SetUp stops before qvSmlInit can run against a host that is not
    // there.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    // A fixture member, so it is built before SetUp and destroyed after each test.
    qvtest::QvRegistryReset reset;
};

TEST_F(ReliabilitySimTest, RasErrorDataOfBothDies) {
    QvSmlRasErrorData die0{};
    ASSERT_EQ(qvSmlGetDieRasErrorData(c_device, 0, &die0), QV_SML_SUCCESS);
    // ASSERT rather than EXPECT, so entries[5] is not read when fewer rows came back.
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
    // Entry 2 of this group order is VPUD, which the next check confirms.
    ASSERT_EQ(groups.count, 6);  // SELVOLK, VPUE, VPUD, MC, PCIE, ETH
    EXPECT_EQ(groups.entries[2].group, QV_SML_RAS_IP_V2_VPUD);
    EXPECT_EQ(groups.entries[2].firstCount, 5);
    EXPECT_EQ(groups.entries[3].firstCount, 3);  // MC 0 and MCCTL0 3

    QvSmlRasErrorData_v3 named[4]{};
    // count goes in as the room, 4, and comes back as the number of entries written.
    unsigned count = 4;
    EXPECT_EQ(qvSmlGetDieRasErrorData_v3(c_device, 1, named, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_STREQ(named[2].name, "vpue1");
    QvSmlRasStatus_v3 status[8]{};
    // Reset to the room of status, since the call above left count at 4.
    count = 8;
    ASSERT_EQ(qvSmlGetRasStatus_v3(c_device, status, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(status[1].status, 0x80000011u);

    // A single device-level request writes to both dies' rasinject files, smi and smi1, as the two
    // searches check.
    ASSERT_EQ(qvSmlInjectRas(c_device, "pcie 0 ce"), QV_SML_SUCCESS);
    const std::string journal = Host().Read(c_journal);
    EXPECT_NE(journal.find("/0000:03:00.0/smi/rasinject\tpcie 0 ce\\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("/0000:03:00.0/smi1/rasinject\tpcie 0 ce\\n"), std::string::npos) << journal;
}

TEST_F(ReliabilitySimTest, EccStateCountsScrubAndAer) {
    unsigned state = 0;
    ASSERT_EQ(qvSmlGetEccState(c_device, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 1u);
    QvSmlEccErrorCount counts{};
    ASSERT_EQ(qvSmlGetTotalEccErrors(c_device, &counts), QV_SML_SUCCESS);
    EXPECT_EQ(counts.count[0], 6u);  // 3 on each die
    EXPECT_EQ(counts.count[2], 2u);
    QvSmlEccScrub records[2]{};
    unsigned room = 2;
    // Die 1 with argument 5; the journal line get_ecc_scrub 5 under smi1 shows it. The room goes
    // in as 2 and comes back as 1 record.
    ASSERT_EQ(qvSmlGetDieEccScrub(c_device, 1, 5, records, &room), QV_SML_SUCCESS);
    EXPECT_EQ(room, 1u);
    EXPECT_EQ(records[0].value[3], 32u);
    // Traced in the journal as set_ecc_scrub 0x10 1 0x0 0x20. 16, 0 and 32 are written in hex,
    // with a 1 after the first value.
    ASSERT_EQ(qvSmlEnableEccScrub(c_device, 16, 0, 32), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlSetEccState(c_device, 0), QV_SML_NOT_SUPPORTED);  // an R410-series chip
    const std::string journal = Host().Read(c_journal);
    EXPECT_NE(journal.find("/0000:03:00.0/smi1/get_ecc_scrub\t5\\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("/0000:03:00.0/smi/set_ecc_scrub\t0x10 1 0x0 0x20\\n"), std::string::npos) << journal;
    // The refused qvSmlSetEccState left no hbmeccctrl write behind.
    EXPECT_EQ(journal.find("hbmeccctrl"), std::string::npos) << journal;

    QvSmlAer aer{};
    ASSERT_EQ(qvSmlGetAer(c_device, &aer), QV_SML_SUCCESS);
    EXPECT_EQ(aer.correctable.counter[0], 5u);
    EXPECT_EQ(aer.correctable.counter[8], 6u);
    EXPECT_EQ(aer.nonfatal.counter[5], 2u);
    EXPECT_EQ(aer.fatal.counter[17], 0u);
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
    // Reset to the room, because the AER query left count at 2.
    count = 4;
    ASSERT_EQ(qvSmlGetPciEventInfo(c_device, QV_SML_PCI_EVENT_MMIO_INV, events, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(events[0].text, "disconnect");

    int fd = -1;
    // The descriptor is closed even after qvSmlCreateEvent fails, so each run releases it.
    ASSERT_EQ(qvSmlOpenQvcd(&fd), QV_SML_SUCCESS);
    QvSmlEventContext context{0, 1};
    EXPECT_EQ(qvSmlCreateEvent(fd, &context), QV_SML_IOCTL_FAILED);  // a simulated node is no driver
    EXPECT_EQ(qvSmlCloseQvcd(fd), QV_SML_SUCCESS);
}

}  // namespace
