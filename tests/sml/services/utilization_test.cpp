// The utilisation service: IP usage averages, the xcore usage, the per-AP
// usage with harvested DPCs and APs, memory figures and the AP usage switch.

#include "sml/services/utilization.h"

#include <limits>
#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Driver = qvtest::QvFakeDriverDataHandler;

// Fixture giving each test a fake driver and one utilisation service to query.
class UtilizationTest : public qvtest::QvTelemetryTest {
protected:
    QvUtilization service;
};

// Only the values before the first negative are averaged, and the quotient is truncated: {10, 11}
// gives 10. A negative first value gives 0, an empty array gives -1, and two INT_MAX values
// average to INT_MAX.
TEST(UtilizationAverage, AveragesTheValuesBeforeTheFirstNegative) {
    struct Case {
        std::vector<int> values;
        int want;
    };
    const Case cases[] = {
        {{10, 20, -1, 40}, 15},
        {{-1, 20}, 0},
        {{}, -1},
        {{10, 11}, 10},
        {{2147483647, 2147483647}, 2147483647},  // no overflow on the way
    };
    for (const auto& c : cases)
        EXPECT_EQ(QvUtilization::GetAverageUsage(c.values.data(), static_cast<unsigned>(c.values.size())), c.want);
}

// Every case reads the same two files. A failing case must leave usage at its preset 77, while
// each success overwrites it.
TEST_F(UtilizationTest, DieUsageOfAnIp) {
    struct Case {
        QvSmlUsageIp ip;
        int wantCode;
        int want;
    };
    const Case cases[] = {
        {QV_SML_USAGE_IP_DLA, QV_SML_SUCCESS, 15},
        {QV_SML_USAGE_IP_VPUD, QV_SML_SUCCESS, 0},     // first value negative
        {QV_SML_USAGE_IP_G2D, QV_SML_NOT_SUPPORTED, 77},
        {QV_SML_USAGE_IP_XCORE, QV_SML_SUCCESS, 31},   // hexadecimal
        {static_cast<QvSmlUsageIp>(5), QV_SML_INVALID_INPUT, 77},
    };
    auto device = MakeDevice();
    // "vpud0" is still read as the vpud line, and its leading -1 gives 0. The vpue "not support"
    // text is not used by any case.
    driver->SetFile(0, SELVO_SMI_SHOWUSE, "dla: 10 20 -1 40\nvpue: not support\nvpud0: -1 50\n");
    driver->SetFile(0, SELVO_SMI_SHOWXCUSE, "xcore: 1f\ndpc0: 10 20\n");
    for (const auto& c : cases) {
        int usage = 77;
        EXPECT_EQ(service.GetDieUsage(*device, 0, c.ip, &usage), c.wantCode);
        EXPECT_EQ(usage, c.want);
    }
    // An unparsable "zz" is a read error, while the literal "not support" text marks the engine as
    // unsupported.
    driver->SetFile(0, SELVO_SMI_SHOWXCUSE, "xcore: zz\n");
    int usage = 77;
    EXPECT_EQ(service.GetDieUsage(*device, 0, QV_SML_USAGE_IP_XCORE, &usage), QV_SML_SYSFS_ERROR);
    driver->SetFile(0, SELVO_SMI_SHOWXCUSE, "xcore: not support\n");
    EXPECT_EQ(service.GetDieUsage(*device, 0, QV_SML_USAGE_IP_XCORE, &usage), QV_SML_NOT_SUPPORTED);
}

// xcore is averaged over the dies: 0x1e and 0x33 are 30 and 51, and 81 / 2 = 40. Two -1 readings
// give -1. When die 1 fails, usage still receives 30, the sum gathered so far.
TEST_F(UtilizationTest, DeviceUsageIsTheAverageOfTheDies) {
    struct Case {
        const char* die0;
        const char* die1;
        int wantCode;
        int want;
    };
    const Case cases[] = {
        {"xcore: 1e\n", "xcore: 33\n", QV_SML_SUCCESS, 40},  // 30 and 51
        {"xcore: -1\n", "xcore: -1\n", QV_SML_SUCCESS, -1},
        {"xcore: 1e\n", "xcore: x\n", QV_SML_SYSFS_ERROR, 30},  // the partial sum
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        driver->SetFile(0, SELVO_SMI_SHOWXCUSE, c.die0);
        driver->SetFile(1, SELVO_SMI_SHOWXCUSE, c.die1);
        int usage = 77;
        EXPECT_EQ(service.GetDeviceUsage(*device, QV_SML_USAGE_IP_XCORE, &usage), c.wantCode);
        EXPECT_EQ(usage, c.want);
    }
}

// A layout of 2 DPCs by 4 APs, needing 8 values. Here the keys take no colon, and the "name" line
// is ignored.
constexpr const char* c_deviceInfo = "name: x\ndpc_count 2\nap_per_dpc 4\n";
// Values are hexadecimal and "ff" marks a harvested AP. dpc0 yields 0x10, 0x20, 0x30 and 0x40,
// stopping at four APs, so 0x50 is not kept. dpc1 is entirely ff, so it is skipped.
constexpr const char* c_apUsage = "xcore: 20\ndpc0: 10 20 ff 30 40 50\ndpc1: ff ff ff ff\n";

TEST_F(UtilizationTest, ApUsageSkipsHarvestedDpcsAndAps) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_DEVICEINFO, c_deviceInfo);
    driver->SetFile(0, SELVO_SMI_SHOWXCUSE, c_apUsage);
    std::vector<unsigned> usage(8, 77);
    unsigned count = 8;
    unsigned dpcs = 2;
    // On success count and dpcs are replaced by what was stored: 4 values and 1 DPC.
    ASSERT_EQ(service.GetXcoreApUsageInfo(*device, usage.data(), &count, &dpcs), QV_SML_SUCCESS);
    EXPECT_EQ(dpcs, 1u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(usage, (std::vector<unsigned>{16, 32, 48, 64, 77, 77, 77, 77}));
}

// Room is checked against the full layout of 8 values and 2 DPCs, before any harvesting is
// applied.
TEST_F(UtilizationTest, ApUsageNeedsRoomForTheWholeLayout) {
    struct Case {
        unsigned room;
        unsigned dpcRoom;
    };
    // The first case has one slot too few, the second one DPC slot too few. Both must report the
    // sizes needed and leave the buffer untouched.
    for (const Case c : {Case{7, 2}, Case{8, 1}}) {
        auto device = MakeDevice();
        driver->SetFile(0, SELVO_SMI_DEVICEINFO, c_deviceInfo);
        driver->SetFile(0, SELVO_SMI_SHOWXCUSE, c_apUsage);
        std::vector<unsigned> usage(8, 77);
        unsigned count = c.room;
        unsigned dpcs = c.dpcRoom;
        EXPECT_EQ(service.GetDieXcoreApUsageInfo(*device, 0, usage.data(), &count, &dpcs), QV_SML_INPUT_TOO_SMALL);
        EXPECT_EQ(count, 8u);
        EXPECT_EQ(dpcs, 2u);
        EXPECT_EQ(usage[0], 77u);
    }
}

// A layout whose value count does not fit 32 bits reports the largest count,
// not the product cut to 32 bits (here 0, which would seem to fit).
TEST_F(UtilizationTest, ApUsageNeedBeyondTheCountRangeIsTheLargestCount) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_DEVICEINFO, "dpc_count 65536\nap_per_dpc 65536\n");
    driver->SetFile(0, SELVO_SMI_SHOWXCUSE, c_apUsage);
    std::vector<unsigned> usage(8, 77);
    unsigned count = 8;
    // The DPC room matches dpc_count, so only the value count is short.
    unsigned dpcs = 65536;
    EXPECT_EQ(service.GetDieXcoreApUsageInfo(*device, 0, usage.data(), &count, &dpcs), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, std::numeric_limits<unsigned>::max());
    EXPECT_EQ(dpcs, 65536u);
    EXPECT_EQ(usage[0], 77u);
}

// More DPC lines than the device information announces never write past the
// room, and the counts reported never exceed it.
TEST_F(UtilizationTest, ApUsageStoresNoMoreThanTheRoom) {
    struct Case {
        unsigned room;
        unsigned dpcRoom;
        unsigned wantCount;
        unsigned wantDpcs;
        std::vector<unsigned> want;
    };
    // With DPC room 1, only the first line is stored, whatever the value room. Room 3 with DPC
    // room 3 stops the values at 3 while all three DPC lines are still counted.
    const Case cases[] = {
        {2, 1, 2, 1, {1, 2, 77, 77, 77}},
        {5, 1, 2, 1, {1, 2, 77, 77, 77}},
        {3, 3, 3, 3, {1, 2, 3, 77, 77}},
        {5, 2, 4, 2, {1, 2, 3, 4, 77}},
    };
    for (const auto& c : cases) {
        auto device = MakeDevice();
        driver->SetFile(0, SELVO_SMI_DEVICEINFO, "dpc_count 1\nap_per_dpc 2\n");
        driver->SetFile(0, SELVO_SMI_SHOWXCUSE, "xcore: 1\na: 1 2\nb: 3 4\nc: 5 6\n");
        std::vector<unsigned> usage(5, 77);
        unsigned count = c.room;
        unsigned dpcs = c.dpcRoom;
        ASSERT_EQ(service.GetXcoreApUsageInfo(*device, usage.data(), &count, &dpcs), QV_SML_SUCCESS);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ(dpcs, c.wantDpcs);
        EXPECT_EQ(usage, c.want);
    }
}

TEST_F(UtilizationTest, ApUsageCodes) {
    struct Case {
        const char* deviceInfo;
        const char* apUsage;
        int want;
    };
    const Case cases[] = {
        {"dpc_count: 2\nap_per_dpc 4\n", c_apUsage, QV_SML_SYSFS_ERROR},  // colon right after the key
        {"dpc_count 2\n", c_apUsage, QV_SML_UNEXPECTED_FAILURE},          // no "ap_per_dpc"
        {"dpc_count 2\nap_per_dpc x\n", c_apUsage, QV_SML_SYSFS_ERROR},
        {c_deviceInfo, "xcore: 20\ndpc0: ff ff\n", QV_SML_SYSFS_ERROR},    // no value at all
        {c_deviceInfo, "xcore: 20\n", QV_SML_SYSFS_ERROR},
        {c_deviceInfo, "xcore: 20\ndpc0: 10 zz\n", QV_SML_SYSFS_ERROR},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceInfo + std::string(c.apUsage));
        driver->SetFile(0, SELVO_SMI_DEVICEINFO, c.deviceInfo);
        driver->SetFile(0, SELVO_SMI_SHOWXCUSE, c.apUsage);
        std::vector<unsigned> usage(8, 77);
        unsigned count = 8;
        unsigned dpcs = 2;
        EXPECT_EQ(service.GetXcoreApUsageInfo(*device, usage.data(), &count, &dpcs), c.want);
        EXPECT_EQ(count, 8u);
        EXPECT_EQ(dpcs, 2u);
    }
}

// values pairs each information line with its use line: [0] information total, [1] use used, [2]
// and [3] visible, [4] and [5] x. The device figure sums the dies for the first two pairs: 100 +
// 1000 = 1100, 20 + 1 = 21. 5000000010 shows the values are 64-bit.
TEST_F(UtilizationTest, MemoryPairsInformationAndUseAndSumsTheDies) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SHOWMEMINFO, "total: 100\nvisible: 200\nx: 300\n");
    driver->SetFile(0, SELVO_SMI_SHOWMEMUSE, "used: 10\nvisible: 20\nx: 30\n");
    driver->SetFile(1, SELVO_SMI_SHOWMEMINFO, "total: 1000\nvisible: 2000\nx: 3000\n");
    driver->SetFile(1, SELVO_SMI_SHOWMEMUSE, "used: 5000000000\nvisible: 1\nx: 1\n");
    QvSmlMemoryInfo memory{};
    ASSERT_EQ(service.GetDieMemoryInfo(*device, 0, &memory), QV_SML_SUCCESS);
    EXPECT_EQ(memory.values[0], 100);
    EXPECT_EQ(memory.values[1], 10);
    EXPECT_EQ(memory.values[4], 300);
    EXPECT_EQ(memory.values[5], 30);
    ASSERT_EQ(service.GetMemoryInfo(*device, &memory), QV_SML_SUCCESS);
    EXPECT_EQ(memory.values[0], 1100);
    EXPECT_EQ(memory.values[1], 5000000010ll);
    EXPECT_EQ(memory.values[3], 21);
    EXPECT_EQ(memory.values[4], 300);  // the third pair stays die 0's

    // Sums stop at the 64-bit limits instead of overflowing.
    driver->SetFile(0, SELVO_SMI_SHOWMEMINFO, "total: 9223372036854775807\nvisible: -9223372036854775807\nx: 3\n");
    driver->SetFile(1, SELVO_SMI_SHOWMEMINFO, "total: 2\nvisible: -2\nx: 3\n");
    ASSERT_EQ(service.GetMemoryInfo(*device, &memory), QV_SML_SUCCESS);
    EXPECT_EQ(memory.values[0], std::numeric_limits<long long>::max());
    EXPECT_EQ(memory.values[2], std::numeric_limits<long long>::min());

    // A use file holding fewer lines than the pairs need fails the sum.
    driver->SetFile(1, SELVO_SMI_SHOWMEMUSE, "used: 1\n");
    EXPECT_EQ(service.GetMemoryInfo(*device, &memory), QV_SML_SYSFS_ERROR);
    auto pf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_PF});
    EXPECT_EQ(service.GetDieMemoryInfo(*pf, 0, &memory), QV_SML_NOT_SUPPORTED);
}

TEST_F(UtilizationTest, ApUsageSwitch) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_APUSEAGESWITCH, "xcore_ap_use: 1\n");
    driver->SetFile(1, SELVO_SMI_APUSEAGESWITCH, "");
    // Preset to 7 so the 1 checked below is known to be written by the call.
    unsigned on = 7;
    // The device-level read takes die 0's switch.
    ASSERT_EQ(service.GetApUsageToggle(*device, &on), QV_SML_SUCCESS);
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(service.GetDieApUsageToggle(*device, 1, &on), QV_SML_SYSFS_ERROR);  // no line
    // Makes die 0's write fail. Die 1 still receives its request, and the device call returns the
    // write error.
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_APUSEAGESWITCH)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.SetApUsageToggle(*device, true), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_APUSEAGESWITCH), std::vector<std::string>{"xcore_ap_use 1"});
    EXPECT_EQ(service.SetDieApUsageToggle(*device, 1, false), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_APUSEAGESWITCH).back(), "xcore_ap_use 0");
    auto pf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_PF});
    // A PF answers QV_SML_NOT_SUPPORTED for both reading and setting the AP switch.
    EXPECT_EQ(service.GetApUsageToggle(*pf, &on), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(service.SetDieApUsageToggle(*pf, 0, true), QV_SML_NOT_SUPPORTED);
}

}  // namespace
