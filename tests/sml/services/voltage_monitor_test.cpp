// The voltage-monitor service: one record per line, up to sixteen values, the
// caller's room.

#include "sml/services/voltage_monitor.h"

#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;

class VoltageMonitorTest : public qvtest::QvTelemetryTest {
protected:
    QvVoltageMonitor service;
};

// Copies all QV_SML_VM_VALUES slots of a record, so slots never filled show as -1.
std::vector<int> Values(const QvSmlVmInfo& record) { return {record.values, record.values + QV_SML_VM_VALUES}; }

// On die 1, vm1's twenty numbers are cut to sixteen. The line without a colon is read from its
// start until x stops it, giving -7 and 8. vm3, with nothing after its colon, is a record of count
// 0.
TEST_F(VoltageMonitorTest, EachLineIsOneRecord) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_SHOWVMREAD,
                    "vm0: 1 2 3 4 5\n"
                    "vm1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
                    "-7 8 x 9\n"
                    "vm3:\n");
    QvSmlVmInfo records[4];
    unsigned count = 4;
    ASSERT_EQ(service.GetDieVmInfo(*device, 1, &count, records), QV_SML_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(records[0].count, 5);
    EXPECT_EQ(Values(records[0]), std::vector<int>({1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(records[1].count, 16);
    EXPECT_EQ(records[1].values[15], 16);
    EXPECT_EQ(records[2].count, 2);  // no colon: the whole line, up to the first that fails
    EXPECT_EQ(records[2].values[0], -7);
    EXPECT_EQ(records[3].count, 0);
}

// Three lines with room for two: the call fails, sets count to the three needed and fills no
// record. Empty text with zero room and no array succeeds, and a missing file is unsupported.
TEST_F(VoltageMonitorTest, RoomSmallerThanTheLinesWritesTheNeededCount) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_SHOWVMREAD, "a: 1\nb: 2\nc: 3\n");
    QvSmlVmInfo records[2]{};
    unsigned count = 2;
    EXPECT_EQ(service.GetVmInfo(*device, &count, records), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(records[0].count, 0);  // nothing filled

    driver->SetFile(0, SELVO_SMI_SHOWVMREAD, "");
    count = 0;
    EXPECT_EQ(service.GetVmInfo(*device, &count, nullptr), QV_SML_SUCCESS);
    EXPECT_EQ(count, 0u);
    driver->files.clear();
    count = 2;
    EXPECT_EQ(service.GetVmInfo(*device, &count, records), QV_SML_NOT_SUPPORTED);
}

}  // namespace
