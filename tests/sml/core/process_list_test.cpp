/*
 * Tests QvLinuxProcessManagement: listing GPU processes from a fake driver tree, and killing them.
 * The fixture lays out the standard two-device host plus two extra GPU nodes, then initializes the
 * system-manager singleton so GPU ids resolve to devices and PCI addresses. Each test adds
 * processes, each with per-GPU-id memory keys and ring buffers, to the fake tree, and builds a
 * lister over the tree's class directory. Results are checked through the v1, v2 and v3 record
 * forms, including room limits and needed counts. Two subclasses override protected hooks: one
 * adds a process between calls, and one records signals instead of sending them.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sml/core/constants.h"
#include "sml/core/linux_process_management.h"
#include "sml/core/system_manager.h"
#include "tests/support/fake_gpu.h"

namespace qvsml {
namespace {

using qvtest::QvFakeGpuHost;
using qvtest::QvFakeProcess;

constexpr unsigned long long MiB = 1ull << 20;
// Threshold given to each lister. In these tests, processes with 200 MiB or more are listed as
// busy, and 1 MiB ones are listed only when idle processes are asked for, unless they have work
// queued.
constexpr uint64_t c_threshold = 128 * MiB;

// The standard host (GPU ids 0x11 -> device 0, 0x12 -> device 1), discovered,
// with a driver process tree.
class ProcessListTest : public ::testing::Test {
protected:
    // The node files must be written before Initialize so discovery sees GPU id 49 (a slice with
    // local id 2) and GPU id 50, both at device 0's location.
    ProcessListTest() {
        qvtest::BuildStandardHost(gpus);
        // A GPU id of device 0 that is a slice (local id 2), and a second GPU id of
        // device 0 that is none.
        gpus.NodeFile(20, "gid", "49\n").NodeFile(20, "type", "sgpu-sub-dev\n");
        gpus.NodeFile(20, "location", qvtest::stdhost::c_twoDie + "\n").NodeFile(20, "local_id", "2\n");
        gpus.NodeFile(21, "gid", "50\n").NodeFile(21, "location", qvtest::stdhost::c_twoDie + "\n");
        EXPECT_EQ(QvSystemManager::GetInstance()->Initialize(g_qvDeviceSearchPath, nullptr, 0), QV_SML_SUCCESS);
    }

    // A fresh lister per call, reading the fake tree under its class directory.
    QvLinuxProcessManagement List() { return QvLinuxProcessManagement(QvFakeGpuHost::c_classDir, c_threshold); }

    // Declared before gpus, so it is constructed before the fake host and destroyed after it.
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
};

TEST_F(ProcessListTest, ReportsBusyProcessesWithTheirEntriesInAddressAndKeyOrder) {
    // Memory keys carry the GPU id in the low 16 bits and a high part in the upper 16. GPU id 49
    // is device 0's slice, and 0x12 has only 1 MiB but a type-2 ring buffer, so it counts as work.
    gpus.AddProcess({.driverPid = 10, .nspid = "1000", .name = "trainer",
                     .vram = {{0x12, 1 * MiB}, {0x11, 200 * MiB}, {(1u << 16) | 0x11, 300 * MiB}, {49, 400 * MiB}},
                     .ringbufs = {{2, 0x12}}});
    gpus.AddProcess({.driverPid = 12, .nspid = "1002", .vram = {{0x12, 500 * MiB}}});
    // A directory under proc whose name is not a process id must not become a record; the count
    // stays 2.
    gpus.Host().Dir(std::string(QvFakeGpuHost::c_classDir) + "proc/abc");
    auto list = List();
    QvSmlProcessInfo_v3 records[4];
    // Preset to 99 so the test shows the count is overwritten.
    unsigned count = 99;
    ASSERT_EQ(list.GetProcessInfo_v3(records, 4, &count, -1, false), QV_SML_SUCCESS);
    ASSERT_EQ(count, 2u);

    const QvSmlProcessInfo_v3& a = records[0];
    EXPECT_EQ(a.pid, 1000u);
    EXPECT_STREQ(a.name, "trainer");
    ASSERT_EQ(a.entryCount, 4u);
    struct Want {
        const char* bdf;
        unsigned device;
        unsigned long long bytes;
        unsigned high;
        int sgpu;
    };
    // Entries are sorted by address, then by key: the slice's key 0x2, then 0xFFFF (no slice),
    // then 0x1FFFF (high part 1). After those come device 1's entries.
    const Want want[] = {
        {"0000:03:00.0", 0, 400 * MiB, 0, 2},     // key 0x00000002: the slice
        {"0000:03:00.0", 0, 200 * MiB, 0, -1},    // key 0x0000FFFF
        {"0000:03:00.0", 0, 300 * MiB, 1, -1},    // key 0x0001FFFF
        {"0000:83:00.0", 1, 1 * MiB, 0, -1},      // little memory, but work queued
    };
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_STREQ(a.entries[i].bdfId, want[i].bdf) << i;
        EXPECT_EQ(a.entries[i].deviceId, want[i].device) << i;
        EXPECT_EQ(a.entries[i].usedVram, want[i].bytes) << i;
        EXPECT_EQ(a.entries[i].vramHigh, want[i].high) << i;
        EXPECT_EQ(a.entries[i].sgpuId, want[i].sgpu) << i;
    }
    // Entries past entryCount keep sgpuId -1.
    EXPECT_EQ(a.entries[4].sgpuId, -1);  // unused entries keep the "no slice" mark
    EXPECT_EQ(records[1].pid, 1002u);
    // A process with no name is reported as "N/A".
    EXPECT_STREQ(records[1].name, "N/A");

    // Filtered by driver GPU id.
    ASSERT_EQ(list.GetProcessInfo_v3(records, 4, &count, 0x12, false), QV_SML_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(records[0].entryCount, 1u);
    EXPECT_STREQ(records[0].entries[0].bdfId, "0000:83:00.0");
}

TEST_F(ProcessListTest, IdleAndInvisibleProcessesOnlyWhenAsked) {
    // Only page-table memory; a ring buffer of type 1 does not count as work.
    gpus.AddProcess({.driverPid = 13, .nspid = "1003", .name = "idle", .vram = {{0x11, 1 * MiB}},
                     .ringbufs = {{1, 0x11}}});
    // nspid "0" makes the process invisible from the caller's view; when it is asked for, it is
    // reported with pid 0.
    gpus.AddProcess({.driverPid = 11, .nspid = "0", .name = "hidden", .vram = {{0x11, 300 * MiB}}});
    auto list = List();
    struct Case {
        const char* what;
        bool includeIdle, includeInvisible;
        std::vector<unsigned> pids;
    };
    const Case cases[] = {
        {"plain", false, false, {}},
        {"idle", true, false, {1003}},
        {"invisible", false, true, {0}},
        {"both", true, true, {0, 1003}},
    };
    for (const auto& c : cases) {
        QvSmlProcessInfo_v2 records[4];
        unsigned count = 0;
        ASSERT_EQ(list.GetProcessInfo_v2(records, 4, &count, 0x11, c.includeIdle, c.includeInvisible),
                  QV_SML_SUCCESS);
        std::vector<unsigned> pids;
        for (unsigned i = 0; i < count; ++i) pids.push_back(records[i].pid);
        EXPECT_EQ(pids, c.pids) << c.what;
    }
}

TEST_F(ProcessListTest, TwoGpuIdsOfOneAddressAndKeyGiveOneEntryFirstFileWins) {
    // GPU ids 0x11 and 50 both resolve to device 0 with no slice, so they share an address and
    // key. The first one's 200 MiB is kept, not the sum and not the 900 MiB.
    gpus.AddProcess({.driverPid = 10, .nspid = "1000", .vram = {{0x11, 200 * MiB}, {50, 900 * MiB}}});
    auto list = List();
    QvSmlProcessInfo records[1];
    unsigned count = 0;
    ASSERT_EQ(list.GetProcessInfo(records, 1, &count, -1, false), QV_SML_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(records[0].entryCount, 1u);
    EXPECT_EQ(records[0].entries[0].usedVram, 200 * MiB);
}

TEST_F(ProcessListTest, AtMostSixtyFourEntries) {
    QvFakeProcess busy{.driverPid = 10, .nspid = "1000"};
    // 70 keys with high parts 0 to 69; only the first 64 survive, so the last one kept has high
    // part 63.
    for (unsigned k = 0; k < 70; ++k) busy.vram.push_back({(k << 16) | 0x11, 200 * MiB});
    gpus.AddProcess(busy);
    QvSmlProcessInfo_v3 record;
    unsigned count = 0;
    ASSERT_EQ(List().GetProcessInfo_v3(&record, 1, &count, -1, false), QV_SML_SUCCESS);
    EXPECT_EQ(record.entryCount, 64u);
    EXPECT_EQ(record.entries[63].vramHigh, 63u);
}

TEST_F(ProcessListTest, NeverWritesPastTheRoomAndReportsTheNeededCount) {
    for (unsigned i = 0; i < 3; ++i)
        gpus.AddProcess({.driverPid = 10 + i, .nspid = std::to_string(1000 + i), .vram = {{0x11, 200 * MiB}}});
    // A process holding a device node without a driver entry. It shows up only when the last flag
    // is set, as at 419.
    gpus.AddNodeHolder(2000, "holder");
    auto list = List();

    unsigned count = 0;
    // A null array with room 0 only counts, and still returns success.
    EXPECT_EQ(list.GetProcessInfo(nullptr, 0, &count, -1, false), QV_SML_SUCCESS);  // counting only
    EXPECT_EQ(count, 3u);

    QvSmlProcessInfo records[3];
    records[2].pid = 0xABCDEF;
    // With room for 2, the first two records are written, and the count gives all 3 that were
    // needed.
    EXPECT_EQ(list.GetProcessInfo(records, 2, &count, -1, false), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(records[0].pid, 1000u);
    EXPECT_EQ(records[1].pid, 1001u);
    EXPECT_EQ(records[2].pid, 0xABCDEFu);  // beyond the room: untouched

    // The device-node holders of the caller's procfs count too.
    QvSmlProcessInfo_v3 v3[4];
    EXPECT_EQ(list.GetProcessInfo_v3(v3, 4, &count, -1, true), QV_SML_SUCCESS);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(v3[3].pid, 2000u);
    // A node holder has no memory entries, only a pid and a name.
    EXPECT_EQ(v3[3].entryCount, 0u);
    EXPECT_STREQ(v3[3].name, "holder");
    EXPECT_EQ(list.GetProcessInfo_v3(v3, 3, &count, -1, true), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 4u);
}

// The v1 and v2 listings gather into a scratch array as large as what they
// find, not as the caller's room: a room of 0x7FFFFFFF records (terabytes) on a
// host of three processes gives the three.
TEST_F(ProcessListTest, RoomFarBeyondTheProcessesIsNoAllocationOfThatRoom) {
    for (unsigned i = 0; i < 3; ++i)
        gpus.AddProcess({.driverPid = 10 + i, .nspid = std::to_string(1000 + i), .vram = {{0x11, 200 * MiB}}});
    auto list = List();
    // Far more room than the four-record arrays below hold. Only the three found may be written,
    // so a listing that filled the room would overrun them.
    constexpr unsigned c_room = 0x7FFFFFFF;
    struct Case {
        const char* name;
        std::function<QvSmlReturn(unsigned* count, std::vector<unsigned>& pids)> list;
    };
    const Case cases[] = {
        {"v1",
         [&](unsigned* count, std::vector<unsigned>& pids) {
             QvSmlProcessInfo records[4] = {};
             const QvSmlReturn rc = list.GetProcessInfo(records, c_room, count, -1, false);
             // Copies at most the four records the array holds.
             for (unsigned i = 0; i < std::min(*count, 4u); ++i) pids.push_back(records[i].pid);
             return rc;
         }},
        {"v2",
         [&](unsigned* count, std::vector<unsigned>& pids) {
             QvSmlProcessInfo_v2 records[4] = {};
             const QvSmlReturn rc = list.GetProcessInfo_v2(records, c_room, count, -1, false, false);
             for (unsigned i = 0; i < std::min(*count, 4u); ++i) pids.push_back(records[i].pid);
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned count = 0;
        std::vector<unsigned> pids;
        EXPECT_EQ(c.list(&count, pids), QV_SML_SUCCESS);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(pids, (std::vector<unsigned>{1000, 1001, 1002}));
    }
}

// A process that starts between the count and the listing into the scratch
// array is listed all the same, within the caller's room.
class GrowingProcessList : public QvLinuxProcessManagement {
public:
    // The result at 492 shows the v1 listing reaches this Impl more than once per call. This
    // subclass adds a process right after the first pass, so it lands between the count and the
    // listing.
    GrowingProcessList(QvFakeGpuHost& gpus, unsigned newPid)
        : QvLinuxProcessManagement(QvFakeGpuHost::c_classDir, c_threshold), m_gpus(gpus), m_newPid(newPid) {}
    QvSmlReturn GetProcessInfoImpl(QvSmlProcessInfo_v3* records, unsigned capacity, unsigned* count, int gpuFilter,
                                   bool includeIdle, bool includeInvisible) override {
        const QvSmlReturn rc = QvLinuxProcessManagement::GetProcessInfoImpl(records, capacity, count, gpuFilter,
                                                                            includeIdle, includeInvisible);
        // Only after the first call, so later passes see the new process but no further ones.
        if (m_calls++ == 0)
            m_gpus.AddProcess({.driverPid = m_newPid, .nspid = std::to_string(m_newPid), .vram = {{0x11, 200 * MiB}}});
        return rc;
    }

private:
    QvFakeGpuHost& m_gpus;
    unsigned m_newPid;
    // How many times Impl has run on this instance.
    unsigned m_calls = 0;
};

TEST_F(ProcessListTest, ProcessThatComesBetweenTheCountAndTheListingIsListed) {
    gpus.AddProcess({.driverPid = 1000, .nspid = "1000", .vram = {{0x11, 200 * MiB}}});
    QvSmlProcessInfo records[4] = {};
    unsigned count = 0;
    GrowingProcessList list(gpus, 2000);
    EXPECT_EQ(list.GetProcessInfo(records, 0x7FFFFFFF, &count, -1, false), QV_SML_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(records[0].pid, 1000u);
    EXPECT_EQ(records[1].pid, 2000u);

    // A room of two: the two it had, and the count of all three.
    records[2].pid = 77;
    // A new instance, so its call counter starts at 0 again. It adds process 3000 after the first
    // pass, which makes three processes against a room of two.
    GrowingProcessList again(gpus, 3000);
    EXPECT_EQ(again.GetProcessInfo(records, 2, &count, -1, false), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(records[0].pid, 1000u);
    EXPECT_EQ(records[1].pid, 2000u);
    // The slot beyond the room is left as it was.
    EXPECT_EQ(records[2].pid, 77u);
}

TEST_F(ProcessListTest, AlreadyReportedHoldersAreNotListedTwice) {
    gpus.AddProcess({.driverPid = 10, .nspid = "1000", .name = "a", .vram = {{0x11, 200 * MiB}}});
    // The holder has the same pid as a listed process, so it adds no second record.
    gpus.AddNodeHolder(1000, "a");
    unsigned count = 0;
    EXPECT_EQ(List().GetProcessInfo(nullptr, 0, &count, -1, true), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
}

TEST_F(ProcessListTest, MissingTreeIsNotSupported) {
    QvLinuxProcessManagement list("/sys/class/nothing/", c_threshold);
    unsigned count = 5;
    // A missing class directory is not supported, and the count is reset from 5 to 0.
    EXPECT_EQ(list.GetProcessInfo(nullptr, 0, &count, -1, false), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(count, 0u);
}

TEST_F(ProcessListTest, RegistryForwardsAndFindsTheProcessesOfOneDevice) {
    for (unsigned i = 0; i < 3; ++i)
        gpus.AddProcess({.driverPid = 10 + i, .nspid = std::to_string(1000 + i), .vram = {{0x11, 200 * MiB}}});
    gpus.AddProcess({.driverPid = 20, .nspid = "2000", .vram = {{0x12, 200 * MiB}}});
    auto* registry = QvSystemManager::GetInstance();

    QvSmlProcessInfo_v3 records[2];
    records[1].pid = 77;
    unsigned count = 1;
    // count carries the room in and the needed number out. Device 0 has three processes and the
    // room is 1, so only records[0] is written.
    EXPECT_EQ(registry->GetSgpuParentProcess(0, &count, records), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(records[0].pid, 1000u);
    EXPECT_EQ(records[1].pid, 77u);

    count = 2;
    EXPECT_EQ(registry->GetSgpuParentProcess(1, &count, records), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(records[0].pid, 2000u);
    count = 2;
    // An unknown device index gives success with no processes.
    EXPECT_EQ(registry->GetSgpuParentProcess(100, &count, records), QV_SML_SUCCESS);
    EXPECT_EQ(count, 0u);
}

// Records the signals instead of sending them.
class RecordingProcessList : public QvLinuxProcessManagement {
public:
    using QvLinuxProcessManagement::QvLinuxProcessManagement;
    // Returned as the real uid, so tests can act as root (0) or as another user.
    uid_t uid = 0;
    // Pids that Kill treats as existing; a signal to any other pid fails.
    std::vector<pid_t> alive;
    bool killFails = false;
    // mutable because Kill is a const override.
    mutable std::vector<std::pair<pid_t, int>> signals;

protected:
    uid_t GetRealUid() const override { return uid; }
    // Fixed own pid, so the nspid "4242" stands for the calling process itself.
    pid_t GetOwnPid() const override { return 4242; }
    // Records every call. Signal 0 only probes whether a pid is alive and succeeds for living pids
    // even when killFails is set; only real signals fail then.
    int Kill(pid_t pid, int signal) const override {
        signals.emplace_back(pid, signal);
        if (std::find(alive.begin(), alive.end(), pid) == alive.end()) return -1;
        return signal != 0 && killFails ? -1 : 0;
    }
};

TEST_F(ProcessListTest, KillSignalsOnlyPlainPidsAboveOneAndNeverItself) {
    // "010" is pid 8, as the queries read it (automatic base); "08" is no whole number.
    const char* nspids[] = {"1000", "0", "1", "12x", " 7", "99999999999", "4294967297", "4242", "-5", "2147483647",
                            "1001", "010", "08"};
    unsigned driverPid = 10;
    for (const char* nspid : nspids) gpus.AddProcess({.driverPid = driverPid++, .nspid = nspid});
    RecordingProcessList list(QvFakeGpuHost::c_classDir, c_threshold);
    list.alive = {8, 1000, 2147483647};  // 1001 has exited already
    EXPECT_EQ(list.KillAllProcess(), QV_SML_SUCCESS);
    // Each candidate is first probed with signal 0 and gets SIGKILL only if the probe succeeds, so
    // 1001 gets no SIGKILL. The expected order is ascending pid, not the order the processes were
    // added.
    const std::vector<std::pair<pid_t, int>> want = {
        {8, 0}, {8, SIGKILL}, {1000, 0}, {1000, SIGKILL}, {1001, 0}, {2147483647, 0}, {2147483647, SIGKILL}};
    EXPECT_EQ(list.signals, want);

    list.signals.clear();
    list.killFails = true;
    // A failed SIGKILL makes the whole call fail.
    EXPECT_EQ(list.KillAllProcess(), QV_SML_UNEXPECTED_FAILURE);
}

TEST_F(ProcessListTest, KillNeedsRootAndReadableTree) {
    gpus.AddProcess({.driverPid = 10, .nspid = "1000"});
    RecordingProcessList list(QvFakeGpuHost::c_classDir, c_threshold);
    list.alive = {1000};
    list.uid = 1000;
    // A non-root real uid is refused before any signal is sent.
    EXPECT_EQ(list.KillAllProcess(), QV_SML_PERMISSION_DENIED);
    EXPECT_TRUE(list.signals.empty());
    list.uid = 0;
    gpus.AddProcess({.driverPid = 11});  // no "nspid" file
    // A process without an nspid file fails the call before any signal, so the whole tree is read
    // first. A missing tree also gives QV_SML_SYSFS_ERROR here, while listing gives
    // QV_SML_NOT_SUPPORTED.
    EXPECT_EQ(list.KillAllProcess(), QV_SML_SYSFS_ERROR);
    EXPECT_TRUE(list.signals.empty());
    RecordingProcessList noTree("/sys/class/nothing/", c_threshold);
    EXPECT_EQ(noTree.KillAllProcess(), QV_SML_SYSFS_ERROR);
}

}  // namespace
}  // namespace qvsml
