// The C API frame of the process functions: one table row per function and
// the listing rules of the caller's room.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/registry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::c_absentPid;
using qvtest::c_absentPid2;
using qvtest::c_driverGpuId;

// Adds nothing to QvRegistryApiTest, whose registry the happy checks below read.
class ProcessApiTest : public qvtest::QvRegistryApiTest {};

TEST_F(ProcessApiTest, ProcessFunctions) {
    // Rows with .device = false ignore the id they are given. A happyCheck replaces the plain
    // happy call with one that also checks the values and returns the call's code.
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetNumberOfProcess",
         .call = [](unsigned, unsigned, bool n) {
             unsigned count = 0;
             return qvSmlGetNumberOfProcess(n ? nullptr : &count);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             unsigned count = 0;
             const int ret = qvSmlGetNumberOfProcess(&count);
             EXPECT_EQ(count, 2u);
             return ret;
         }},
        {.name = "qvSmlGetProcessInfo",
         .call = [](unsigned, unsigned, bool n) {
             static QvSmlProcessInfo records[2];
             return qvSmlGetProcessInfo(2, n ? nullptr : records);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             static QvSmlProcessInfo records[2];
             // Zeroed first, so a field the call did not write reads as 0 rather than a value left
             // in the static array.
             std::memset(records, 0, sizeof records);
             const int ret = qvSmlGetProcessInfo(2, records);
             // The first record is the process burn, with one entry on device 1.
             EXPECT_EQ(records[0].pid, 2000000000u);
             EXPECT_STREQ(records[0].name, "burn");
             EXPECT_EQ(records[0].entryCount, 1u);
             EXPECT_EQ(records[0].entries[0].deviceId, 1u);
             return ret;
         }},
        {.name = "qvSmlGetProcessInfo_v2",
         .call = [](unsigned, unsigned, bool n) {
             static QvSmlProcessInfo_v2 records[2];
             return qvSmlGetProcessInfo_v2(2, n ? nullptr : records);
         },
         .device = false},
        {.name = "qvSmlGetProcessInfo_v3",
         .call = [](unsigned, unsigned, bool n) {
             static QvSmlProcessInfo_v3 records[2];
             return qvSmlGetProcessInfo_v3(2, n ? nullptr : records);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             static QvSmlProcessInfo_v3 records[2];
             std::memset(records, 0, sizeof records);
             const int ret = qvSmlGetProcessInfo_v3(2, records);
             // 512ull << 20 is 536870912 bytes on the process's one entry. sgpuId reads -1 here,
             // against 1 for the slice in ApiSlicedProcessTest.
             EXPECT_EQ(records[0].entries[0].usedVram, 512ull << 20);
             EXPECT_EQ(records[0].entries[0].sgpuId, -1);
             return ret;
         }},
        {.name = "qvSmlGetSingleGpuProcess",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlProcessInfo records[2];
             unsigned count = 2;
             // Under n, count and array are nulled together in the single-GPU rows.
             return qvSmlGetSingleGpuProcess(id, n ? nullptr : &count, n ? nullptr : records);
         },
         .happyCheck = [](unsigned id) {
             static QvSmlProcessInfo records[2];
             unsigned count = 2;
             // Room for exactly the two processes: both are written, with their pids in order.
             const int ret = qvSmlGetSingleGpuProcess(id, &count, records);
             EXPECT_EQ(count, 2u);
             EXPECT_EQ(records[0].pid, 2000000000u);
             EXPECT_EQ(records[1].pid, 2000000001u);
             // Room for one: 10 and the needed count, one record written.
             records[1].pid = 5;
             count = 1;
             EXPECT_EQ(qvSmlGetSingleGpuProcess(id, &count, records), QV_SML_INPUT_TOO_SMALL);
             EXPECT_EQ(count, 2u);
             EXPECT_EQ(records[1].pid, 5u);
             // No room: only counts.
             count = 0;
             // Unlike the room of 1 above, a room of 0 succeeds.
             EXPECT_EQ(qvSmlGetSingleGpuProcess(id, &count, records), QV_SML_SUCCESS);
             EXPECT_EQ(count, 2u);
             // Device 0 runs nothing.
             count = 2;
             EXPECT_EQ(qvSmlGetSingleGpuProcess(qvtest::c_apiTwoDieDevice, &count, records), QV_SML_SUCCESS);
             EXPECT_EQ(count, 0u);
             return ret;
         }},
        {.name = "qvSmlGetSingleGpuProcess_v2",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlProcessInfo_v2 records[2];
             unsigned count = 2;
             return qvSmlGetSingleGpuProcess_v2(id, n ? nullptr : &count, n ? nullptr : records);
         }},
        {.name = "qvSmlGetSingleGpuProcess_v3",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlProcessInfo_v3 records[2];
             unsigned count = 2;
             return qvSmlGetSingleGpuProcess_v3(id, n ? nullptr : &count, n ? nullptr : records);
         },
         .happyCheck = [](unsigned id) {
             static QvSmlProcessInfo_v3 records[2];
             unsigned count = 2;
             const int ret = qvSmlGetSingleGpuProcess_v3(id, &count, records);
             EXPECT_EQ(count, 2u);
             // A registered device without a layout-node GPU id, not in slicing mode.
             count = 2;
             // The plain c_apiQvgvmDevice gives QV_SML_DEVICE_NOT_AVAILABLE here;
             // ApiSlicedProcessTest shows the same device listing once its model is sgpu.
             EXPECT_EQ(qvSmlGetSingleGpuProcess_v3(qvtest::c_apiQvgvmDevice, &count, records),
                       QV_SML_DEVICE_NOT_AVAILABLE);
             return ret;
         }},
        {.name = "qvSmlGetNumberOfAllProcess",
         .call = [](unsigned, unsigned, bool n) {
             unsigned count = 0;
             return qvSmlGetNumberOfAllProcess(n ? nullptr : &count);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             unsigned count = 0;
             // The all-process count matches the count of 2 above.
             const int ret = qvSmlGetNumberOfAllProcess(&count);
             EXPECT_EQ(count, 2u);
             return ret;
         }},
        {.name = "qvSmlGetAllProcessInfo",
         .call = [](unsigned, unsigned, bool n) {
             static QvSmlProcessInfo records[2];
             return qvSmlGetAllProcessInfo(2, n ? nullptr : records);
         },
         .device = false},
        {.name = "qvSmlGetAllProcessInfo_v2",
         .call = [](unsigned, unsigned, bool n) {
             static QvSmlProcessInfo_v2 records[2];
             return qvSmlGetAllProcessInfo_v2(2, n ? nullptr : records);
         },
         .device = false},
        {.name = "qvSmlGetAllProcessInfo_v3",
         .call = [](unsigned, unsigned, bool n) {
             static QvSmlProcessInfo_v3 records[2];
             return qvSmlGetAllProcessInfo_v3(2, n ? nullptr : records);
         },
         .device = false},
        {.name = "qvSmlKillAllPorcess",
         .call = [](unsigned, unsigned, bool) { return qvSmlKillAllPorcess(); },
         .pointers = false,
         .device = false,
         // The only registered pid is far above pid_max: nothing is signalled.
         .happy = geteuid() == 0 ? QV_SML_SUCCESS : QV_SML_PERMISSION_DENIED},
    };
    qvtest::RunApiFrameRows(rows);
}

// The listing functions report no count: a capacity below the number of
// processes gives the listing's code and no record beyond the room.
TEST_F(ProcessApiTest, ListingBelowTheProcessCountStaysInTheRoom) {
    // Zeroed, then record 1 is marked with pid 5. After the room-of-1 call it must still read 5,
    // while record 0 holds the first pid.
    static QvSmlProcessInfo records[2];
    std::memset(records, 0, sizeof records);
    records[1].pid = 5;
    EXPECT_EQ(qvSmlGetProcessInfo(1, records), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(records[0].pid, 2000000000u);
    EXPECT_EQ(records[1].pid, 5u);
}

// The pids of the first two records a listing writes into an array of four.
template <typename Record, typename List>
std::vector<unsigned> FirstTwoPids(List list, int& ret) {
    // Four records, more than the two processes, though only the first two pids are returned; ret
    // carries the listing's code out.
    std::vector<Record> records(4);
    ret = list(records.data());
    return {records[0].pid, records[1].pid};
}

// The caller's room is only a bound: a room of 0x7FFFFFFF records on a host of
// two processes lists the two (no scratch array of that room is asked for).
TEST_F(ProcessApiTest, RoomFarBeyondTheProcessesListsThem) {
    constexpr unsigned c_room = 0x7FFFFFFF;
    struct Case {
        const char* name;
        std::function<std::vector<unsigned>(int& ret)> list;
    };
    // Each case runs one listing with that room against an array of four and hands back its first
    // two pids; the single-GPU cases also check that count comes back as 2.
    const Case cases[] = {
        {"qvSmlGetProcessInfo",
         [](int& ret) {
             // Each lambda fixes the room at c_room and takes the array that FirstTwoPids
             // supplies.
             return FirstTwoPids<QvSmlProcessInfo>([](auto* r) { return qvSmlGetProcessInfo(c_room, r); }, ret);
         }},
        {"qvSmlGetProcessInfo_v2",
         [](int& ret) {
             return FirstTwoPids<QvSmlProcessInfo_v2>([](auto* r) { return qvSmlGetProcessInfo_v2(c_room, r); }, ret);
         }},
        {"qvSmlGetAllProcessInfo",
         [](int& ret) {
             return FirstTwoPids<QvSmlProcessInfo>([](auto* r) { return qvSmlGetAllProcessInfo(c_room, r); }, ret);
         }},
        {"qvSmlGetAllProcessInfo_v2",
         [](int& ret) {
             return FirstTwoPids<QvSmlProcessInfo_v2>([](auto* r) { return qvSmlGetAllProcessInfo_v2(c_room, r); },
                                                      ret);
         }},
        {"qvSmlGetSingleGpuProcess",
         [](int& ret) {
             // count starts at the room and comes back as the 2 processes found.
             unsigned count = c_room;
             auto pids = FirstTwoPids<QvSmlProcessInfo>(
                 [&](auto* r) { return qvSmlGetSingleGpuProcess(qvtest::c_apiOneDieDevice, &count, r); }, ret);
             EXPECT_EQ(count, 2u);
             return pids;
         }},
        {"qvSmlGetSingleGpuProcess_v2",
         [](int& ret) {
             unsigned count = c_room;
             auto pids = FirstTwoPids<QvSmlProcessInfo_v2>(
                 [&](auto* r) { return qvSmlGetSingleGpuProcess_v2(qvtest::c_apiOneDieDevice, &count, r); }, ret);
             EXPECT_EQ(count, 2u);
             return pids;
         }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with the listing's name.
        SCOPED_TRACE(c.name);
        int ret = -1;
        // Every listing must give both pids in the same order, with success.
        EXPECT_EQ(c.list(ret), (std::vector<unsigned>{2000000000u, 2000000001u}));
        EXPECT_EQ(ret, QV_SML_SUCCESS);
    }
}

// A device without a layout-node GPU id in slicing mode: its slices' processes.
class ApiSlicedProcessTest : public qvtest::QvRegistryApiTest {
protected:
    // Marks the c_qvgvm device as sliced through its model file and adds one process charged to a
    // slice's GPU id.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        using namespace qvtest::stdhost;
        g.Host().File(g.DeviceDir(c_qvgvm) + "/model", "sgpu\n");
        // Slice 1 of device 100: a sub-device node with GPU id 0x30.
        g.NodeFile(5, "gid", "0x30\n").NodeFile(5, "type", "sgpu-sub-dev\n");
        // location ties node 5 to the c_qvgvm device, and local_id 1 becomes the sgpuId that the
        // test expects.
        g.NodeFile(5, "location", c_qvgvm + "\n").NodeFile(5, "local_id", "1\n");
        // The process's 512 MiB is charged to GPU id 0x30, the slice's id, not to the device
        // itself; its nspid is the absent pid.
        g.AddProcess({.driverPid = 11, .nspid = c_absentPid, .name = "sliced", .vram = {{0x30, 512ull << 20}}});
    }
};

TEST_F(ApiSlicedProcessTest, SingleGpuProcessOfASlicedDevice) {
    static QvSmlProcessInfo_v3 records[2];
    // A count of 2 is more room than the single process needs.
    unsigned count = 2;
    // The device now lists the process it refused under ProcessApiTest: one record, named sliced,
    // reported on the device with sgpuId 1 from the node's local_id.
    ASSERT_EQ(qvSmlGetSingleGpuProcess_v3(qvtest::c_apiQvgvmDevice, &count, records), QV_SML_SUCCESS);
    // ASSERT so that records[0] is only read when exactly one record came back.
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(records[0].name, "sliced");
    EXPECT_EQ(records[0].entries[0].deviceId, qvtest::c_apiQvgvmDevice);
    EXPECT_EQ(records[0].entries[0].sgpuId, 1);
}

}  // namespace
