// HBM, board EEPROM, fuses, firmware log and harvest end to end against the
// full simulated host: the real library reading the driver's texts, asking the
// request-then-answer files (EEPROM window, fuse dump, HBM controller,
// register window) and grouping devices into boards by their board serials.

#include <gtest/gtest.h>

#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

// The simulated host records each write in this journal, and the tests search it for
// path-tab-value lines.
constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
constexpr unsigned c_device = 0;  // 0000:03:00.0, a two-die QVP190-A on board 0

// Few tests that each read much: a host takes seconds to start.
class BoardMemorySimTest : public qvtest::QvSimHostTest {
protected:
    void SetUp() override {
        // If the host fails to start, SetUp stops here and qvSmlInit is never called against a
        // host that is not there.
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    qvtest::QvRegistryReset reset;
};

TEST_F(BoardMemorySimTest, BoardsGroupTheirDevicesByTheEepromSerial) {
    char serial[32] = {};
    unsigned length = sizeof serial;
    ASSERT_EQ(qvSmlGetBoardSerial(c_device, serial, &length), QV_SML_SUCCESS);
    // This is twelve characters; the returned length of 13 counts the terminator as well.
    EXPECT_STREQ(serial, "QVB2301A0020");
    EXPECT_EQ(length, 13u);
    // Eight devices, two per board: for example device 5 gives 5 / 2 = board 2.
    for (unsigned id = 0; id < 8; ++id) EXPECT_EQ(qvSmlGetDeviceBoardId(id), id / 2) << id;
    QvSmlDeviceBoardInfo board{};
    ASSERT_EQ(qvSmlGetDeviceBoardInfo(5, &board), QV_SML_SUCCESS);
    EXPECT_EQ(board.boardId, 2u);
    ASSERT_EQ(board.deviceCount, 2u);
    // Two different ids on board 2 that add up to 9 are accepted in either order.
    EXPECT_EQ(board.deviceIds[0] + board.deviceIds[1], 9u);  // devices 4 and 5, in no set order
    EXPECT_NE(board.deviceIds[0], board.deviceIds[1]);

    QvSmlEepromInfo info{};
    ASSERT_EQ(qvSmlGetEepromInfo(c_device, &info), QV_SML_SUCCESS);
    EXPECT_STREQ(info.text,
                 "pcba serial number:QVB2301A0020;bridge pcba serial number:BR;total reset times:5;"
                 "power on hours:10000;eth0 mac addr:00-1b-2c-3d-4e-5f;");
    unsigned empty = 0;
    QvSmlRecordEventInfo record{};
    ASSERT_EQ(qvSmlGetRecordEventInfo(c_device, &empty, &record), QV_SML_SUCCESS);
    // For this host the flag comes back as 1.
    EXPECT_EQ(empty, 1u);

    unsigned addresses[40] = {};
    unsigned count = 40;
    ASSERT_EQ(qvSmlGetBadPageAddress(c_device, addresses, &count), QV_SML_SUCCESS);
    // There is room for 40 addresses, but the host reports 32, running from 0x1000 to 0x2000.
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(addresses[0], 0x1000u);
    EXPECT_EQ(addresses[31], 0x2000u);
    unsigned count1 = 0, count2 = 0;
    QvSmlEccInfo records[QV_SML_EEPROM_ECC_RECORDS] = {};
    ASSERT_EQ(qvSmlGetDieEccInfo(c_device, 1, &count1, &count2, records), QV_SML_SUCCESS);
    EXPECT_EQ(count1, 2u);
    EXPECT_EQ(count2, 1u);
    // The expected word holds 10 in both its upper and its lower 32 bits.
    EXPECT_EQ(records[2].record.word23, (10ull << 32) | 10u);

    ASSERT_EQ(qvSmlResetEeprom(c_device, 3), QV_SML_SUCCESS);
    const std::string journal = Host().Read(c_journal);
    // The journal stores the newline as the two characters backslash and n; the journal's text is
    // printed if the line is missing.
    EXPECT_NE(journal.find("/0000:03:00.0/smi1/e2promreset\t3\\n"), std::string::npos) << journal;
    // Resetting the EEPROM also leaves a read request for "1ffc 1" in the smi request file.
    EXPECT_NE(journal.find("/0000:03:00.0/smi/reade2prom\t1ffc 1\\n"), std::string::npos);
}

TEST_F(BoardMemorySimTest, HbmFusesFirmwareLogAndHarvest) {
    QvSmlHbmBandwidth bandwidth{};
    ASSERT_EQ(qvSmlGetDieHbmBandWidth(c_device, 1, &bandwidth), QV_SML_SUCCESS);
    // The request bandwidth is only checked within a range, while the response bandwidth is exact.
    EXPECT_GE(bandwidth.requestBandwidth, 900);
    EXPECT_LE(bandwidth.requestBandwidth, 1100);
    EXPECT_EQ(bandwidth.responseBandwidth, 812);
    QvSmlHbmCtrlRwCounterForMc counters[2] = {};
    unsigned count = 2;
    ASSERT_EQ(qvSmlGetHbmCtrlRwCounter(c_device, counters, &count), QV_SML_SUCCESS);
    // The second controller's record holds 93 at [15][2].
    EXPECT_EQ(counters[1].counters[15][2], 93);
    // The count passed in is not consulted: the array holds two records.
    QvSmlHbmCtrlRwCounterForMc again[2] = {};
    count = 0;
    ASSERT_EQ(qvSmlGetHbmCtrlRwCounter(c_device, again, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(again[1].counters[15][2], 93);
    QvSmlSelfRepairStatus repair{};
    ASSERT_EQ(qvSmlGetHbmCtrlSeflRepairStatus(c_device, &repair), QV_SML_SUCCESS);
    ASSERT_EQ(repair.mcCount, 2u);
    EXPECT_EQ(repair.status[1], 1);
    // 2 equals the controller count reported above and is refused as invalid input.
    EXPECT_EQ(qvSmlTriggerHbmCtrlSeflRepair(c_device, 2), QV_SML_INVALID_INPUT);

    char serial[32] = {};
    unsigned length = sizeof serial;
    // This reads device 1's chip serial, not c_device's.
    ASSERT_EQ(qvSmlGetChipSerial(1, serial, &length), QV_SML_SUCCESS);
    EXPECT_STREQ(serial, "QEDCBA_5_-3_2");
    QvSmlAllCoef coef{};
    ASSERT_EQ(qvSmlGetCoef(c_device, &coef), QV_SML_SUCCESS);
    EXPECT_EQ(coef.ringoscCount, 3u);
    // The expected values are the raw numbers scaled down, 5000 by 1e12 and -100 by 1e8.
    EXPECT_FLOAT_EQ(coef.ringoscCoef[0].coef[0], 5000.0f / 1e12f);
    EXPECT_FLOAT_EQ(coef.ringoscCoef[0].coef[1], -100.0f / 1e8f);
    EXPECT_FLOAT_EQ(coef.leakageCoef0.coef[3], 1.0f);
    unsigned configId = 0;
    ASSERT_EQ(qvSmlGetDieXcoreConfigId(c_device, 1, &configId), QV_SML_SUCCESS);
    EXPECT_EQ(configId, 0x1fu);

    QvSmlLoglevel level = QV_SML_LOGLEVEL_NONE;
    ASSERT_EQ(qvSmlGetFwIpLoglevel(c_device, QV_SML_FW_IP_SMP0, &level), QV_SML_SUCCESS);
    EXPECT_EQ(level, QV_SML_LOGLEVEL_INFO);
    // Setting the level writes "smp0 DEBUG" to smi1/loglevel, and the journal check below looks
    // for exactly that write.
    ASSERT_EQ(qvSmlSetFwLoglevel(c_device, QV_SML_FW_IP_SMP0, QV_SML_LOGLEVEL_DEBUG), QV_SML_SUCCESS);
    // Reading the level again must show DEBUG, the value just written.
    ASSERT_EQ(qvSmlGetFwIpLoglevel(c_device, QV_SML_FW_IP_SMP0, &level), QV_SML_SUCCESS);
    EXPECT_EQ(level, QV_SML_LOGLEVEL_DEBUG);
    const std::string journal = Host().Read(c_journal);
    EXPECT_NE(journal.find("/0000:03:00.0/smi1/loglevel\tsmp0 DEBUG\\n"), std::string::npos) << journal;

    QvSmlHarvestInfo harvest{};
    ASSERT_EQ(qvSmlGetHarvestInfo(c_device, &harvest), QV_SML_SUCCESS);
    EXPECT_STREQ(harvest.text, "dpc_mask:0xff;xcore disabled:0;");
}

}  // namespace
