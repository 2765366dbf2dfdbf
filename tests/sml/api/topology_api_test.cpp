// The C API frame of the topology, affinity and interconnect functions: one
// table row per function and the room rules of the UUID texts.

#include <cstring>
#include <string>

#include "qvsml.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/registry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::c_absentPid;
using qvtest::c_absentPid2;
using qvtest::BindLog;
using qvtest::c_driverGpuId;
using qvtest::RediscoverRecording;

// Checks the C API frame of the topology, affinity and interconnect functions through one table of
// rows passed to RunApiFrameRows, then the room and count rules of the UUID getters and the
// topology id read from a node's record. Row fields tune each case: .pointers = false marks
// functions with no output pointer, .device = false marks the UUID getters that take no device id,
// .die = true marks the die-indexed ones, and .happyId picks the index used for the happy path.
// Each .happyCheck makes its main call, checks the outputs with EXPECTs, may probe further edge
// cases, and returns the main call's status. UuidRoomAndCounts replaces the layout properties text
// so the local and remote UUID lengths differ, and ApiTopologyIdTest overrides Customize to
// rewrite node 2's properties.
class TopologyApiTest : public qvtest::QvRegistryApiTest {};

TEST_F(TopologyApiTest, TopologyFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        // GPU indexes are device ids; the topology object answers 6 for one it does not know.
        {.name = "qvSmlGetDeviceTopology",
         .call = [](unsigned gpu, unsigned, bool n) {
             QvSmlGpuTopologyLevel level{};
             // When the flag is set, the output is replaced by nullptr to reach the null-pointer
             // check; otherwise a local receives the answer.
             return qvSmlGetDeviceTopology(gpu, 0, n ? nullptr : &level);
         },
         .happyCheck = [](unsigned gpu) {
             QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_UNKNOWN;
             // The status is kept from this first call, so the extra probes below do not change
             // what the check returns.
             const int ret = qvSmlGetDeviceTopology(gpu, 0, &level);
             EXPECT_EQ(level, QV_SML_TOPOLOGY_SELVOLINK);
             // Device 0 against itself is SAME_DEVICE, and a device id of 50, unknown here, gives
             // DEVICE_NOT_AVAILABLE.
             EXPECT_EQ(qvSmlGetDeviceTopology(0, 0, &level), QV_SML_SUCCESS);
             EXPECT_EQ(level, QV_SML_TOPOLOGY_SAME_DEVICE);
             EXPECT_EQ(qvSmlGetDeviceTopology(0, 50, &level), QV_SML_DEVICE_NOT_AVAILABLE);
             return ret;
         }},
        {.name = "qvSmlGetDeviceDistance",
         .call = [](unsigned gpu, unsigned, bool n) {
             unsigned distance = 0;
             return qvSmlGetDeviceDistance(gpu, 0, n ? nullptr : &distance);
         },
         .happyCheck = [](unsigned gpu) {
             unsigned distance = 0;
             const int ret = qvSmlGetDeviceDistance(gpu, 0, &distance);
             EXPECT_EQ(distance, 15u);
             return ret;
         }},
        {.name = "qvSmlGetCpuAffinity",
         .call = [](unsigned gpu, unsigned, bool n) {
             unsigned mask[2];
             return qvSmlGetCpuAffinity(gpu, 2, n ? nullptr : mask);
         },
         .happyCheck = [](unsigned gpu) {
             // Both words start as 1 so the check proves both were overwritten: 0xF0 sets bits 4
             // to 7 of the first word, and the second is cleared.
             unsigned mask[2] = {1, 1};
             const int ret = qvSmlGetCpuAffinity(gpu, 2, mask);
             EXPECT_EQ(mask[0], 0xF0u);
             EXPECT_EQ(mask[1], 0u);
             // Refilled with 0x77 to show that a zero word count is rejected with INVALID_INPUT
             // before the buffer is touched.
             mask[0] = 0x77;
             EXPECT_EQ(qvSmlGetCpuAffinity(gpu, 0, mask), QV_SML_INVALID_INPUT);
             EXPECT_EQ(mask[0], 0x77u);
             return ret;
         }},
        {.name = "qvSmlGetNodeAffinity",
         .call = [](unsigned gpu, unsigned, bool n) {
             unsigned mask[1];
             return qvSmlGetNodeAffinity(gpu, 1, n ? nullptr : mask);
         },
         .happyCheck = [](unsigned gpu) {
             unsigned mask[1] = {0};
             const int ret = qvSmlGetNodeAffinity(gpu, 1, mask);
             // 0x2 sets only bit 1 of the node mask.
             EXPECT_EQ(mask[0], 0x2u);
             EXPECT_EQ(qvSmlGetNodeAffinity(gpu, 0, mask), QV_SML_INVALID_INPUT);
             return ret;
         }},
        {.name = "qvSmlGetCpuAffinityStr",
         .call = [](unsigned gpu, unsigned, bool n) {
             char text[32];
             return qvSmlGetCpuAffinityStr(gpu, sizeof text, n ? nullptr : text);
         },
         .happyCheck = [](unsigned gpu) {
             char text[32] = {};
             const int ret = qvSmlGetCpuAffinityStr(gpu, sizeof text, text);
             EXPECT_STREQ(text, "4-7");
             // A size of 0 is rejected outright, while 3 bytes cannot hold "4-7" plus its
             // terminator, which needs 4, and so gives INPUT_TOO_SMALL.
             EXPECT_EQ(qvSmlGetCpuAffinityStr(gpu, 0, text), QV_SML_INVALID_INPUT);
             EXPECT_EQ(qvSmlGetCpuAffinityStr(gpu, 3, text), QV_SML_INPUT_TOO_SMALL);
             return ret;
         }},
        {.name = "qvSmlSetCpuAffinity",
         .call = [](unsigned gpu, unsigned, bool) { return qvSmlSetCpuAffinity(gpu); },
         .pointers = false,
         .happyCheck = [](unsigned gpu) {
             BindLog log;
             RediscoverRecording(log);
             const int ret = qvSmlSetCpuAffinity(gpu);
             // The CPUs recorded for the bind are the same 4 to 7 that the mask and the text
             // report.
             EXPECT_EQ(log.cpus, (std::set<unsigned>{4, 5, 6, 7}));
             return ret;
         }},
        {.name = "qvSmlClearCpuAffinity",
         .call = [](unsigned gpu, unsigned, bool) { return qvSmlClearCpuAffinity(gpu); },
         .pointers = false,
         .happyCheck = [](unsigned gpu) {
             BindLog log;
             RediscoverRecording(log);
             const int ret = qvSmlClearCpuAffinity(gpu);
             // Clearing records a different set, 0 to 2, rather than the GPU's CPUs.
             EXPECT_EQ(log.cpus, (std::set<unsigned>{0, 1, 2}));
             return ret;
         }},
        {.name = "qvSmlGetNiTopology",
         .call = [](unsigned nic, unsigned, bool n) {
             QvSmlGpuTopologyLevel level{};
             return qvSmlGetNiTopology(nic, 0, n ? nullptr : &level);
         },
         .happyId = 0,
         .happyCheck = [](unsigned nic) {
             QvSmlGpuTopologyLevel level{};
             const int ret = qvSmlGetNiTopology(nic, 0, &level);  // NUMA 1 against device 0 on NUMA 0
             EXPECT_EQ(level, QV_SML_TOPOLOGY_CROSS_NUMA);
             // A device id of 10000 is answered with success and SAME_DEVICE.
             EXPECT_EQ(qvSmlGetNiTopology(nic, 10000, &level), QV_SML_SUCCESS);
             EXPECT_EQ(level, QV_SML_TOPOLOGY_SAME_DEVICE);
             return ret;
         }},
        {.name = "qvSmlGetSelvoLinkRemoteInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSelvoLinkRemoteInfo peer{};
             return qvSmlGetSelvoLinkRemoteInfo(id, 4, n ? nullptr : &peer);
         },
         .happyCheck = [](unsigned id) {
             QvSmlSelvoLinkRemoteInfo peer{};
             const int ret = qvSmlGetSelvoLinkRemoteInfo(id, 4, &peer);
             EXPECT_EQ(peer.peerDeviceId, 0u);
             // The peer on port 4 is the two-die device, reported by the address text stdhost
             // holds for it.
             EXPECT_STREQ(peer.peerBdfId, qvtest::stdhost::c_twoDie.c_str());
             return ret;
         }},
        {.name = "qvSmlGetDieSelvoLinkRemoteInfo",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlMcmSelvoLinkRemoteInfo peer{};
             return qvSmlGetDieSelvoLinkRemoteInfo(id, die, 4, n ? nullptr : &peer);
         },
         .die = true,
         .deviceFirst = true,
         .happyCheck = [](unsigned id) {
             QvSmlMcmSelvoLinkRemoteInfo peer{};
             const int ret = qvSmlGetDieSelvoLinkRemoteInfo(id, 0, 4, &peer);
             EXPECT_EQ(peer.peerDeviceId, 0u);
             EXPECT_EQ(peer.peerDieId, 0u);
             // Port 5 of the two-die device joins its own second die.
             EXPECT_EQ(qvSmlGetDieSelvoLinkRemoteInfo(qvtest::c_apiTwoDieDevice, 0, 5, &peer), QV_SML_SUCCESS);
             EXPECT_EQ(peer.peerDeviceId, 0u);
             EXPECT_EQ(peer.peerDieId, 1u);
             return ret;
         }},
        {.name = "qvSmlGetLocalAndRemoteUuid",
         .call = [](unsigned, unsigned, bool n) {
             char local[32];
             char remote[32];
             unsigned length = 32;
             // With the flag set, all three pointers are nulled together.
             return qvSmlGetLocalAndRemoteUuid(n ? nullptr : local, n ? nullptr : remote, n ? nullptr : &length);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             char local[32] = {};
             char remote[32] = {};
             unsigned length = 32;
             const int ret = qvSmlGetLocalAndRemoteUuid(local, remote, &length);
             EXPECT_STREQ(local, "L-0001");
             EXPECT_STREQ(remote, "R-0001");
             // 7 is the room the answer needs: the 6 characters of "L-0001" plus the terminator.
             EXPECT_EQ(length, 7u);
             return ret;
         }},
        {.name = "qvSmlGetLocalAndMultipleRemoteUuid",
         .call = [](unsigned, unsigned, bool n) {
             char local[32];
             char r0[32];
             char r1[32];
             char* remotes[2] = {r0, r1};
             unsigned count = 2;
             unsigned length = 32;
             return qvSmlGetLocalAndMultipleRemoteUuid(n ? nullptr : local, n ? nullptr : remotes,
                                                       n ? nullptr : &count, n ? nullptr : &length);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             char local[32] = {};
             char r0[32] = {};
             char r1[32] = {};
             char* remotes[2] = {r0, r1};
             unsigned count = 2;
             unsigned length = 32;
             const int ret = qvSmlGetLocalAndMultipleRemoteUuid(local, remotes, &count, &length);
             EXPECT_STREQ(local, "L-0001");
             EXPECT_STREQ(r0, "R-0001");
             EXPECT_STREQ(r1, "R-0002");
             // count reports the two remote UUIDs the layout holds, and length reports the same 7
             // as above.
             EXPECT_EQ(count, 2u);
             EXPECT_EQ(length, 7u);
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

// The UUID texts of the driver's layout: the local UUID alone decides the room,
// remote UUIDs are cut to it, and short room or count gives 10 with the needs.
TEST_F(TopologyApiTest, UuidRoomAndCounts) {
    // The local UUID has 6 characters, the first remote 13 and the second 3, so room set by the
    // local length is too small for the first remote.
    gpus.LayoutProperties("local_uuid L-0001\nremote_uuid R-0001-LONGER\nremote_uuid R-2\n");
    struct Case {
        const char* name;
        unsigned length;
        int want;
        unsigned wantLength;
        const char* local;
        const char* remote;
    } cases[] = {
        {"room equal to the local length", 6, QV_SML_INPUT_TOO_SMALL, 7, "keep", "keep"},
        {"room of 0", 0, QV_SML_INPUT_TOO_SMALL, 7, "keep", "keep"},
        {"exact room: the longer remote is cut", 7, QV_SML_SUCCESS, 7, "L-0001", "R-0001"},
        {"ample room", 32, QV_SML_SUCCESS, 7, "L-0001", "R-0001-LONGER"},
    };
    // With room 7, "R-0001-LONGER" is cut to its first 6 characters, "R-0001"; room 6 or 0 fails
    // with nothing written.
    for (const auto& c : cases) {
        // Buffers start as "keep" so a rejected call is seen to copy nothing.
        char local[32] = "keep";
        char remote[32] = "keep";
        // length is in and out and is reset for each case; every case reports back 7, the local
        // length plus terminator, whether it succeeds or not.
        unsigned length = c.length;
        EXPECT_EQ(qvSmlGetLocalAndRemoteUuid(local, remote, &length), c.want) << c.name;
        EXPECT_EQ(length, c.wantLength) << c.name;
        EXPECT_STREQ(local, c.local) << c.name;
        EXPECT_STREQ(remote, c.remote) << c.name;
    }

    char local[32] = "keep";
    char r0[32] = "keep";
    char r1[32] = "keep";
    char* remotes[2] = {r0, r1};
    // One remote slot for two remote UUIDs: both needs come back, nothing is copied.
    unsigned count = 1;
    unsigned length = 32;
    EXPECT_EQ(qvSmlGetLocalAndMultipleRemoteUuid(local, remotes, &count, &length), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(length, 7u);
    EXPECT_STREQ(local, "keep");
    EXPECT_STREQ(r0, "keep");
    // Room for both, each remote cut to the length.
    count = 2;
    // With room 7, the local UUID fits exactly, "R-0001-LONGER" is cut to "R-0001", and "R-2" fits
    // whole.
    length = 7;
    EXPECT_EQ(qvSmlGetLocalAndMultipleRemoteUuid(local, remotes, &count, &length), QV_SML_SUCCESS);
    EXPECT_STREQ(local, "L-0001");
    EXPECT_STREQ(r0, "R-0001");
    EXPECT_STREQ(r1, "R-2");
    EXPECT_EQ(count, 2u);

    // Every one of the first *count remote pointers is checked before the
    // driver's file is read: with the file unreadable, 9 still comes first.
    gpus.Host().Unreadable(std::string(qvtest::QvFakeGpuHost::c_classDir) + "layout/properties");
    char* withNull[2] = {r0, nullptr};
    count = 2;
    length = 32;
    EXPECT_EQ(qvSmlGetLocalAndMultipleRemoteUuid(local, withNull, &count, &length), QV_SML_INVALID_INPUT);
    // With count 1 only r0 is checked, so the call gets as far as the unreadable file and returns
    // SYSFS_ERROR.
    count = 1;
    EXPECT_EQ(qvSmlGetLocalAndMultipleRemoteUuid(local, withNull, &count, &length), QV_SML_SYSFS_ERROR);
    // The single-remote getter fails on the same unreadable file.
    EXPECT_EQ(qvSmlGetLocalAndRemoteUuid(local, r0, &length), QV_SML_SYSFS_ERROR);
}

class ApiTopologyIdTest : public qvtest::QvRegistryApiTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        // Node 2's properties carry topology_id 9, the value the test below expects for device 1.
        g.NodeFile(2, "properties", "drm_render_minor 129\ntopology_id 9\n");
    }
};

TEST_F(ApiTopologyIdTest, TopologyIdOfTheLayoutRecord) { EXPECT_EQ(qvSmlGetTopologyId(1), 9); }

}  // namespace
