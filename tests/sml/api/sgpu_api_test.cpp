// The C API frame of the GPU-slicing functions: one table row per function (null
// pointers 9, unknown device 6, die out of range 7, in the function's order;
// one happy path on the standard host).

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/io_firmware_api_test_support.h"
#include "tests/support/scoped_env.h"

namespace {

using qvtest::QvApiFrameRow;
using ScopedEnv = qvtest::QvScopedEnv;
using namespace qvtest::stdhost;

// Adds nothing to its base; the tests use the base's fake host `gpus`, whose files the happy
// checks read back after a setter has run.
class SgpuApiTest : public qvtest::QvIoFirmwareApiTest {};

// Each row's call takes the device id, an unused die slot and a flag asking for null pointers;
// none of these functions has a die argument, and the per-slice calls here pass slice 0.
TEST_F(SgpuApiTest, SlicingFunctions) {
    // Setter checks read the written files under this device directory, so they hold only while
    // the happy path runs on the device at c_oneDie.
    const std::string dir = gpus.DeviceDir(c_oneDie);
    // Captured by reference in the [&] happy checks, which run inside RunApiFrameRows before this
    // test body returns, so the reference stays valid.
    auto& host = gpus.Host();
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetSgpuToggle",
         .call = [](unsigned id, unsigned, bool n) {
             // A real target when n is false; when n is true a null takes its place, so the frame
             // can expect INVALID_INPUT (9).
             unsigned on = 0;
             return qvSmlGetSgpuToggle(id, n ? nullptr : &on);
         },
         .happyCheck = [](unsigned id) {
             // Starts at 7 so that reading 1 proves the function wrote the value.
             unsigned on = 7;
             const int ret = qvSmlGetSgpuToggle(id, &on);
             EXPECT_EQ(on, 1u);
             // Reset to 7 because the failing call below must leave the caller's value as it was.
             on = 7;
             EXPECT_EQ(qvSmlGetSgpuToggle(qvtest::c_apiTwoDieDevice, &on), QV_SML_NOT_SUPPORTED);  // no mode file
             EXPECT_EQ(on, 7u);
             // Only the first call's code goes back to the frame's happy comparison; the two-die
             // probe is checked here instead.
             return ret;
         }},
        {.name = "qvSmlGetSgpuCount",
         .call = [](unsigned id, unsigned, bool) { return static_cast<int>(qvSmlGetSgpuCount(id)); },
         .pointers = false,
         .unknownDevice = 0,  // a count
         .happy = 1},
        {.name = "qvSmlGetSgpuInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSgpuInfo info{};
             return qvSmlGetSgpuInfo(id, 0, n ? nullptr : &info);
         },
         .happyCheck = [](unsigned id) {
             QvSmlSgpuInfo info{};
             // Expects slice 0 of the standard host: its parent device id, quota 512, minor 130
             // and the uuid text.
             const int ret = qvSmlGetSgpuInfo(id, 0, &info);
             EXPECT_EQ(info.deviceId, id);
             EXPECT_EQ(info.vramQuota, 512u);
             EXPECT_EQ(info.minor, 130u);
             EXPECT_STREQ(info.uuid, "GPU-bb02");
             return ret;
         }},
        {.name = "qvSmlGetSgpuState",
         .call = [](unsigned id, unsigned, bool n) {
             int state = 0;
             return qvSmlGetSgpuState(id, 0, n ? nullptr : &state);
         }},
        {.name = "qvSmlGetSgpuGpuId",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned gpuId = 0;
             return qvSmlGetSgpuGpuId(id, 0, n ? nullptr : &gpuId);
         }},
        {.name = "qvSmlGetSgpuAvailableQuota",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSgpuAvailableQuota quota{};
             // Takes no slice index because the quota belongs to the device: 1000 in all, with 300
             // of VRAM quota and 40 of compute quota left, as checked below.
             return qvSmlGetSgpuAvailableQuota(id, n ? nullptr : &quota);
         },
         .happyCheck = [](unsigned id) {
             QvSmlSgpuAvailableQuota quota{};
             const int ret = qvSmlGetSgpuAvailableQuota(id, &quota);
             EXPECT_EQ(quota.totalVramQuota, 1000u);
             EXPECT_EQ(quota.availableVramQuota, 300u);
             EXPECT_EQ(quota.availableComputeQuota, 40u);
             return ret;
         }},
        {.name = "qvSmlGetSgpuUsage",
         .call = [](unsigned id, unsigned, bool n) {
             int usage = 0;
             return qvSmlGetSgpuUsage(id, 0, n ? nullptr : &usage);
         }},
        {.name = "qvSmlGetSgpuMemory",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSgpuMemoryInfo memory{};
             return qvSmlGetSgpuMemory(id, 0, n ? nullptr : &memory);
         }},
        {.name = "qvSmlGetDeviceTimeslice",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned timeslice = 0;
             // Device-level like the sched class below, so there is no slice index.
             return qvSmlGetDeviceTimeslice(id, n ? nullptr : &timeslice);
         }},
        {.name = "qvSmlGetDeviceSchedClass",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSchedClass schedClass{};
             return qvSmlGetDeviceSchedClass(id, n ? nullptr : &schedClass);
         }},
        {.name = "qvSmlGetSgpuAlias",
         .call = [](unsigned id, unsigned, bool n) {
             char alias[16];
             unsigned length = sizeof alias;
             // When n is true, buffer and length go null together;
             // EachPointerAndLengthIsTestedOnItsOwn nulls them one at a time.
             return qvSmlGetSgpuAlias(id, 0, n ? nullptr : alias, n ? nullptr : &length);
         },
         .happyCheck = [](unsigned id) {
             char alias[16] = {};
             unsigned length = sizeof alias;
             // length goes in as the room, 16, and comes back as the size used: 5 for "team", four
             // characters plus the terminator.
             const int ret = qvSmlGetSgpuAlias(id, 0, alias, &length);
             EXPECT_STREQ(alias, "team");
             EXPECT_EQ(length, 5u);
             return ret;
         }},
        {.name = "qvSmlSetSgpuAlias",
         .call = [](unsigned id, unsigned, bool n) {
             char alias[] = "render";
             return qvSmlSetSgpuAlias(id, 0, n ? nullptr : alias);
         }},
        {.name = "qvSmlGetSgpuAnnotationsId",
         .call = [](unsigned id, unsigned, bool n) {
             char text[16];
             unsigned length = sizeof text;
             return qvSmlGetSgpuAnnotationsId(id, 0, n ? nullptr : text, n ? nullptr : &length);
         },
         .happyCheck = [](unsigned id) {
             char text[16] = "sentinel";
             unsigned length = 0;
             // A zero length is refused with INVALID_INPUT before anything is copied, so the
             // sentinel text stays.
             EXPECT_EQ(qvSmlGetSgpuAnnotationsId(id, 0, text, &length), QV_SML_INVALID_INPUT);
             EXPECT_STREQ(text, "sentinel");
             length = sizeof text;
             // With 16 bytes of room the id "42" comes back with length 3, two digits plus the
             // terminator.
             const int ret = qvSmlGetSgpuAnnotationsId(id, 0, text, &length);
             EXPECT_STREQ(text, "42");
             EXPECT_EQ(length, 3u);
             return ret;
         }},
        {.name = "qvSmlGetSgpuSchedulingLatency",
         .call = [](unsigned id, unsigned, bool n) {
             int values[4];
             unsigned count = 4;
             // count goes in as the room of values, 4 entries.
             return qvSmlGetSgpuSchedulingLatency(id, 0, n ? nullptr : values, n ? nullptr : &count);
         }},
        {.name = "qvSmlSetSgpuDeviceQueuePriority",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetSgpuDeviceQueuePriority(id, 0, 3); },
         .pointers = false,
         .happyCheck = [&](unsigned id) {
             // The frame's happy code comes from this call; the check then reads what it wrote
             // from slice 0's file on the host.
             const int ret = qvSmlSetSgpuDeviceQueuePriority(id, 0, 3);
             EXPECT_EQ(host.Read(dir + "/sgpu/sgpu0/online"), "3\n");
             return ret;
         }},
        {.name = "qvSmlSetSgpuVramQuota",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetSgpuVramQuota(id, 0, 256); },
         .pointers = false},
        {.name = "qvSmlSetSgpuComputeQuota",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetSgpuComputeQuota(id, 0, 30); },
         .pointers = false},
        {.name = "qvSmlSetDeviceTimeslice",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetDeviceTimeslice(id, 100); },
         .pointers = false},
        {.name = "qvSmlSetDeviceSchedClass",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetDeviceSchedClass(id, QV_SML_SCHED_CLASS_2); },
         .pointers = false},
        {.name = "qvSmlCreateSgpu",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned sgpuId = 0;
             // A null sgpuId is the only pointer case; the two other arguments stay fixed.
             return qvSmlCreateSgpu(id, 1, 20, n ? nullptr : &sgpuId);
         },
         // No driver behind the fake files: slice 1 never appears, so its quota
         // cannot be written and the creation is rolled back.
         .happy = QV_SML_SYSFS_ERROR,
         .happyCheck = [&](unsigned id) {
             // 99 is a sentinel: the creation fails and is rolled back, so no id is written out.
             unsigned sgpuId = 99;
             const int ret = qvSmlCreateSgpu(id, 1, 20, &sgpuId);
             // Both files hold "1\n": the request went to create, and the rollback then wrote the
             // same value to remove.
             EXPECT_EQ(host.Read(dir + "/sgpu/create"), "1\n");
             EXPECT_EQ(host.Read(dir + "/sgpu/remove"), "1\n");
             EXPECT_EQ(sgpuId, 99u);
             return ret;
         }},
        {.name = "qvSmlRemoveSgpu",
         .call = [](unsigned id, unsigned, bool) { return qvSmlRemoveSgpu(id, 0); },
         .pointers = false},
        {.name = "qvSmlSetSgpuToggle",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetSgpuToggle(id, 0); },
         .pointers = false,
         .happyCheck = [&](unsigned id) {
             // Turning slicing off with 0 writes "native" to the device's model file.
             const int ret = qvSmlSetSgpuToggle(id, 0);
             EXPECT_EQ(host.Read(dir + "/model"), "native\n");
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

// Each pointer (and each length that must give room) null or 0 on its own,
// for a registered, a limited and an unknown device: a function that tested
// only one of them before the lookup, or tested one after it, would answer 6
// or reach the service.
TEST_F(SgpuApiTest, EachPointerAndLengthIsTestedOnItsOwn) {
    // One set of caller buffers that every case points into, handed to the runner as well.
    qvtest::QvCallerRoom room;
    // Each case nulls exactly one of a function's two pointers and keeps the other valid, so each
    // null check must exist on its own.
    const std::vector<qvtest::QvSingleArgumentCase> cases = {
        {"qvSmlGetSgpuAlias, null alias", [&](unsigned id) { return qvSmlGetSgpuAlias(id, 0, nullptr, &room.length); }, false},
        {"qvSmlGetSgpuAlias, null length", [&](unsigned id) { return qvSmlGetSgpuAlias(id, 0, room.text, nullptr); }, false},
        {"qvSmlGetSgpuAnnotationsId, null text",
         [&](unsigned id) { return qvSmlGetSgpuAnnotationsId(id, 0, nullptr, &room.length); }, false},
        {"qvSmlGetSgpuAnnotationsId, null length",
         [&](unsigned id) { return qvSmlGetSgpuAnnotationsId(id, 0, room.text, nullptr); }, false},
        {"qvSmlGetSgpuSchedulingLatency, null values",
         [&](unsigned id) { return qvSmlGetSgpuSchedulingLatency(id, 0, nullptr, &room.count); }, false},
        {"qvSmlGetSgpuSchedulingLatency, null count",
         [&](unsigned id) { return qvSmlGetSgpuSchedulingLatency(id, 0, room.values, nullptr); }, false},
    };
    qvtest::QvRunSingleArgumentCases(cases, room);
}

}  // namespace
