/*
 * Tests QvSliceGpu, which manages GPU slices through files of one fake GPU. The mode word sits in
 * "model", and the create, remove and device-wide quota and scheduling files sit under "sgpu".
 * Each slice has a folder "sgpuN" with its own settings, and its readings live under the die-0
 * interface directory. The fixture discovers the GPU through qvSmlInit and switches slicing mode
 * on, and each test then adds or removes files. The checks cover both the return code and exactly
 * what the code wrote or left alone, including how creation predicts a slice number and cleans up
 * only what it predicted. Table-driven tests reset the files between cases and name each case with
 * SCOPED_TRACE.
 */
#include "sml/services/slice_gpu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvsml.h"
#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "tests/support/fake_gpu.h"

namespace qvsml {
namespace {

// Used both to register the fake GPU and to find its device and interface directories.
constexpr const char* c_bdf = "0000:03:00.0";

// One discovered GPU in slicing mode; slice folders are added per test.
class SliceGpuTest : public ::testing::Test {
protected:
    // The GPU is added before qvSmlInit so discovery finds it. Being the only GPU, it becomes
    // device 0.
    void SetUp() override {
        qvtest::QvFakeGpuSpec spec;
        spec.bdf = c_bdf;
        spec.nodeId = 1;
        spec.gpuId = 0x11;
        gpus.AddGpu(spec);
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
        device = QvSystemManager::GetInstance()->GetDeviceById(0);
        ASSERT_TRUE(device);
        dir = gpus.DeviceDir(c_bdf);
        // Every test starts in slicing mode, and tests that need another mode overwrite this file.
        Host().File(dir + "/model", "sgpu\n");
    }

    qvtest::QvFakeHost& Host() { return gpus.Host(); }
    std::string Sgpu(const std::string& name) const { return dir + "/sgpu/" + name; }
    // For example, Slice(1, "alias") is dir + "/sgpu/sgpu1/alias".
    std::string Slice(unsigned n, const std::string& name) const { return Sgpu("sgpu" + std::to_string(n) + "/" + name); }
    // The per-slice readings under the die-0 interface directory.
    std::string Reading(unsigned n, const std::string& name) const {
        // SmiDir's result is joined to the slice folder without a separator, so Reading(1,
        // "overrun") is that directory followed directly by "sgpu1/overrun".
        return gpus.SmiDir(c_bdf, 0) + "sgpu" + std::to_string(n) + "/" + name;
    }

    // A text of slice 1 read into a caller's buffer of 16 bytes.
    struct TextCase {
        const char* name;
        const char* text;  // nullptr: no file
        uint32_t length;   // the room given
        int rc;
        const char* want;
        // The length the getter leaves in its in/out argument.
        uint32_t wantLength;
    };
    using TextGetter = QvSmlReturn (QvSliceGpu::*)(const IQvDevice&, uint32_t, char*, uint32_t*);
    // Each case with slice 1's `file` holding the case's text, read through `get`.
    void ExpectSliceTexts(const char* file, TextGetter get, const std::vector<TextCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Removing first lets a nullptr case see no file, whatever the previous case wrote.
            Host().Remove(Slice(1, file));
            if (c.text) Host().File(Slice(1, file), c.text);
            char buffer[16] = "sentinel";
            uint32_t length = c.length;
            // The getter is called through the member pointer on the fixture's own QvSliceGpu.
            EXPECT_EQ((slices.*get)(*device, 1, buffer, &length), c.rc);
            EXPECT_STREQ(buffer, c.want);
            EXPECT_EQ(length, c.wantLength);
        }
    }

    // Declared first, so it is built before, and destroyed after, every other member, the device
    // included.
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    std::shared_ptr<QvDevice> device;
    std::string dir;
    // Called directly rather than fetched from the registry.
    QvSliceGpu slices;
};

// ---- Mode ---------------------------------------------------------------------

TEST_F(SliceGpuTest, SlicingModeFromTheModeWord) {
    struct Case {
        const char* text;  // nullptr: no mode file
        bool vf;
        int rc;
        uint32_t mode;
    };
    // Only a first word of exactly "sgpu", after leading blanks, means mode 1. Case differs in
    // "SGPU" and an extra letter in "sgpux", so both give 0. An empty file is a read error, a
    // missing file is unsupported, and a virtual function refuses even when the file says "sgpu".
    // Mode stays 7 in all three failures.
    const Case cases[] = {
        {"sgpu\n", false, QV_SML_SUCCESS, 1},   {"sgpu shared\n", false, QV_SML_SUCCESS, 1},
        {"  sgpu\n", false, QV_SML_SUCCESS, 1}, {"SGPU\n", false, QV_SML_SUCCESS, 0},
        {"native\n", false, QV_SML_SUCCESS, 0}, {"sgpux\n", false, QV_SML_SUCCESS, 0},
        {"", false, QV_SML_SYSFS_ERROR, 7},     {nullptr, false, QV_SML_NOT_SUPPORTED, 7},
        {"sgpu\n", true, QV_SML_NOT_SUPPORTED, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        Host().Remove(dir + "/model");
        if (c.text) Host().File(dir + "/model", c.text);
        // The mode is set on every case, so only the last case runs as a virtual function.
        device->SetDeviceVirtualizationMode(c.vf ? QV_SML_VIRTUALIZATION_VF : QV_SML_VIRTUALIZATION_NONE);
        // A 7 that survives shows the getter did not write the output.
        uint32_t mode = 7;
        EXPECT_EQ(slices.ShowSgpuToggle(*device, &mode), c.rc);
        EXPECT_EQ(mode, c.mode);
    }
}

TEST_F(SliceGpuTest, SwitchingTheMode) {
    struct Case {
        uint32_t on;
        const char* written;
    };
    // Any nonzero value switches slicing on, so 7 writes "sgpu\n" like 1 does.
    const Case cases[] = {{1, "sgpu\n"}, {0, "native\n"}, {7, "sgpu\n"}};
    for (const auto& c : cases) {
        EXPECT_EQ(slices.SetSgpuToggle(*device, c.on), QV_SML_SUCCESS);
        EXPECT_EQ(Host().Read(dir + "/model"), c.written) << c.on;
    }
    device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_VF);
    EXPECT_EQ(slices.SetSgpuToggle(*device, 1), QV_SML_NOT_SUPPORTED);
    // The refused call left the file as the 7 case wrote it.
    EXPECT_EQ(Host().Read(dir + "/model"), "sgpu\n");
    device->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_NONE);
    Host().Remove(dir + "/model");
    EXPECT_EQ(slices.SetSgpuToggle(*device, 1), QV_SML_NOT_SUPPORTED);
    // A missing mode file is reported as unsupported and is not created by the setter.
    EXPECT_FALSE(Host().Exists(dir + "/model"));  // not created
}

TEST_F(SliceGpuTest, EverySliceOperationNeedsSlicingMode) {
    Host().File(dir + "/model", "native\n");
    // The "untouched" contents reveal any write made despite native mode.
    Host().File(Sgpu("create"), "untouched").File(Sgpu("remove"), "untouched");
    // Slice 0 has the files these calls read, so a refusal can only come from the mode check.
    Host().File(Slice(0, "node_id"), "5\n").File(Slice(0, "alias"), "a\n");
    QvSmlSgpuInfo info{};
    QvSmlSgpuAvailableQuota quota{};
    QvSmlSgpuMemoryInfo memory{};
    QvSmlSchedClass schedClass{};
    char text[16] = "x";
    // A count of 4 matches the room in `values`.
    uint32_t u = 0, count = 4;
    int32_t i = 0, values[4] = {};
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"CreateSgpu", [&] { return slices.CreateSgpu(*device, 1, 50, &u); }},
        {"RemoveSgpu", [&] { return slices.RemoveSgpu(*device, 0); }},
        {"SetSgpuVramQuota", [&] { return slices.SetSgpuVramQuota(*device, 0, 1); }},
        {"SetSgpuComputeQuota", [&] { return slices.SetSgpuComputeQuota(*device, 0, 1); }},
        {"GetSgpuInfo", [&] { return slices.GetSgpuInfo(*device, 0, &info); }},
        {"SetSgpuDeviceQueuePriority", [&] { return slices.SetSgpuDeviceQueuePriority(*device, 0, 1); }},
        {"GetSgpuState", [&] { return slices.GetSgpuState(*device, 0, &i); }},
        {"GetAvailableQuota", [&] { return slices.GetAvailableQuota(*device, &quota); }},
        {"GetSgpuUtilization", [&] { return slices.GetSgpuUtilization(*device, 0, &i); }},
        {"GetSgpuMemory", [&] { return slices.GetSgpuMemory(*device, 0, &memory); }},
        {"GetTimeslice", [&] { return slices.GetTimeslice(*device, &u); }},
        {"SetTimeslice", [&] { return slices.SetTimeslice(*device, 1); }},
        {"GetSchedClass", [&] { return slices.GetSchedClass(*device, &schedClass); }},
        {"SetSchedClass", [&] { return slices.SetSchedClass(*device, QV_SML_SCHED_CLASS_1); }},
        {"GetSgpuAlias", [&] { u = sizeof text; return slices.GetSgpuAlias(*device, 0, text, &u); }},
        {"SetSgpuAlias", [&] { return slices.SetSgpuAlias(*device, 0, "b"); }},
        {"GetAnnotationsId", [&] { u = sizeof text; return slices.GetAnnotationsId(*device, 0, text, &u); }},
        {"GetSchedulingLatency", [&] { return slices.GetSchedulingLatency(*device, 0, values, &count); }},
        {"GetSgpuGpuId", [&] { return slices.GetSgpuGpuId(*device, 0, &u); }},
    };
    // Every call must be refused outside slicing mode.
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), QV_SML_NOT_SUPPORTED) << name;
    EXPECT_EQ(Host().Read(Sgpu("create")), "untouched");
    EXPECT_EQ(Host().Read(Sgpu("remove")), "untouched");
    EXPECT_EQ(Host().Read(Slice(0, "alias")), "a\n");
    EXPECT_FALSE(Host().Exists(Slice(0, "vram_quota")));
    EXPECT_FALSE(Host().Exists(Sgpu("sched_timeslice")));
    EXPECT_STREQ(text, "");  // the annotation buffer is cleared before the mode check
}

// ---- Slice numbers and creation -------------------------------------------------

TEST(SliceGpuNumbers, FolderNames) {
    struct Case {
        const char* name;
        int id;
    };
    // Only "sgpu" followed by decimal digits alone is a slice folder, and leading zeros are
    // accepted, so "sgpu02" is 2. A sign, blank, upper case, prefix, trailing letter, empty name
    // or number too large for an int each give -1.
    const Case cases[] = {
        {"sgpu0", 0},     {"sgpu15", 15},  {"sgpu02", 2},    {"sgpu", -1},      {"sgpux", -1},
        {"sgpu-1", -1},   {"sgpu+1", -1},  {"sgpu 1", -1},   {"SGPU1", -1},     {"gpu1", -1},
        {"sgpu1a", -1},   {"sgpu99999999999", -1},           {"xsgpu1", -1},    {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(QvSliceGpu::ParseFolderName(c.name), c.id) << c.name;
}

TEST_F(SliceGpuTest, NextSliceNumberIsTheSmallestFree) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        uint32_t next;
    };
    // The prediction is the smallest number not taken by a folder that parses. Badly named entries
    // are ignored, so {0, 1, 3} gives 2. "sgpu02" occupies 2, so {0, 1, 02} gives 3. With all
    // sixteen taken, the result is 16.
    const Case cases[] = {
        {"gap after 1", {"sgpu0", "sgpu1", "sgpu3", "sgpu", "sgpux", "sgpu-1"}, 2},
        {"leading zero counts", {"sgpu0", "sgpu1", "sgpu02"}, 3},
        {"first free", {"sgpu1", "sgpu2"}, 0},
        {"no slices", {"create", "remove"}, 0},
        {"all sixteen", {"sgpu0", "sgpu1", "sgpu2", "sgpu3", "sgpu4", "sgpu5", "sgpu6", "sgpu7", "sgpu8", "sgpu9",
                         "sgpu10", "sgpu11", "sgpu12", "sgpu13", "sgpu14", "sgpu15"}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole "sgpu" folder is rebuilt per case, so only that case's entries exist.
        Host().Remove(dir + "/sgpu");
        Host().Dir(dir + "/sgpu");
        for (const char* entry : c.entries) Host().Dir(Sgpu(entry));
        EXPECT_EQ(QvSliceGpu::GetExpectedSgpuId(dir + "/sgpu"), c.next);
    }
    // A folder that does not exist gives 0, as if empty.
    EXPECT_EQ(QvSliceGpu::GetExpectedSgpuId(dir + "/nothing"), 0u);
}

// Records the quota and removal calls that creation makes through its slots.
class RecordingSliceGpu : public QvSliceGpu {
public:
    QvSmlReturn SetSgpuComputeQuota(const IQvDevice&, uint32_t sgpuId, uint32_t quota) override {
        quotaCalls.push_back({sgpuId, quota});
        return quotaResult;
    }
    QvSmlReturn RemoveSgpu(const IQvDevice& device, uint32_t sgpuId) override {
        removed.push_back(sgpuId);
        return QvSliceGpu::RemoveSgpu(device, sgpuId);
    }
    // The return code the recorded quota call hands back to CreateSgpu.
    QvSmlReturn quotaResult = QV_SML_SUCCESS;
    std::vector<std::pair<uint32_t, uint32_t>> quotaCalls;
    std::vector<uint32_t> removed;
};

TEST_F(SliceGpuTest, CreateWritesTheValueAndSetsTheQuotaOfThePredictedSlice) {
    // Slices 0, 1 and 3 exist, so creation predicts slice 2.
    Host().Dir(Sgpu("sgpu0")).Dir(Sgpu("sgpu1")).Dir(Sgpu("sgpu3")).File(Sgpu("create"), "").File(Sgpu("remove"), "");
    struct Case {
        const char* name;
        QvSmlReturn quotaResult;
        int rc;
        uint32_t sgpuId;
        std::vector<uint32_t> removed;
        const char* removeFile;
    };
    // When the quota succeeds, the predicted number 2 is reported. When it fails, that code is
    // returned, slice 2 is removed by writing "2\n", and sgpuId keeps its 99.
    const Case cases[] = {
        {"quota set", QV_SML_SUCCESS, QV_SML_SUCCESS, 2, {}, ""},
        {"quota refused: the new slice is removed", QV_SML_SYSFS_WRITE_ERROR, QV_SML_SYSFS_WRITE_ERROR, 99, {2}, "2\n"},
        {"quota unwritable", QV_SML_SYSFS_ERROR, QV_SML_SYSFS_ERROR, 99, {2}, "2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote.
        Host().File(Sgpu("create"), "").File(Sgpu("remove"), "");
        RecordingSliceGpu recording;
        recording.quotaResult = c.quotaResult;
        uint32_t sgpuId = 99;
        EXPECT_EQ(recording.CreateSgpu(*device, 7, 50, &sgpuId), c.rc);
        EXPECT_EQ(sgpuId, c.sgpuId);
        // The value passed to CreateSgpu, 7, is what lands in "create", not the predicted number.
        EXPECT_EQ(Host().Read(Sgpu("create")), "7\n");
        ASSERT_EQ(recording.quotaCalls.size(), 1u);
        // The quota goes to the predicted slice with the requested 50.
        EXPECT_EQ(recording.quotaCalls[0], (std::pair<uint32_t, uint32_t>{2, 50}));
        EXPECT_EQ(recording.removed, c.removed);
        EXPECT_EQ(Host().Read(Sgpu("remove")), c.removeFile);
    }
}

TEST_F(SliceGpuTest, CreateWhoseQuotaCannotBeWrittenRemovesThePredictedNumber) {
    Host().Dir(Sgpu("sgpu0")).File(Sgpu("create"), "").File(Sgpu("remove"), "");
    uint32_t sgpuId = 99;
    // No driver here: no folder appears, so the quota file of slice 1 does not open.
    EXPECT_EQ(slices.CreateSgpu(*device, 3, 20, &sgpuId), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(sgpuId, 99u);
    EXPECT_EQ(Host().Read(Sgpu("create")), "3\n");
    // With only slice 0 present, the predicted number is 1, and that is what removal writes.
    EXPECT_EQ(Host().Read(Sgpu("remove")), "1\n");
}

TEST_F(SliceGpuTest, CreateFailsBeforeTheQuotaWhenTheCreateFileFails) {
    RecordingSliceGpu recording;
    uint32_t sgpuId = 99;
    EXPECT_EQ(recording.CreateSgpu(*device, 3, 20, &sgpuId), QV_SML_SYSFS_ERROR);  // no "sgpu" folder
    Host().Unwritable(Sgpu("create"), "");
    // Both a missing "sgpu" folder and an unwritable "create" file fail before the prediction is
    // used.
    EXPECT_EQ(recording.CreateSgpu(*device, 3, 20, &sgpuId), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(sgpuId, 99u);
    EXPECT_TRUE(recording.quotaCalls.empty());
    EXPECT_TRUE(recording.removed.empty());
}

// The slices cannot be listed, so the prediction gives 0 while slice 0 belongs
// to someone else: creation must neither set its quota nor remove it.
TEST_F(SliceGpuTest, CreateNeverTouchesASliceItDidNotCreate) {
    // Slice 0 is given a quota of 80, so a wrong quota write would show.
    Host().File(Slice(0, "sched_quota"), "80\n").File(Sgpu("create"), "").File(Sgpu("remove"), "");
    Host().Unreadable(dir + "/unrelated");  // drops the DAC override, so the mode below holds for root
    ASSERT_EQ(chmod(Host().Real(dir + "/sgpu").c_str(), 0311), 0);  // entries reachable, not listable
    RecordingSliceGpu recording;
    recording.quotaResult = QV_SML_SYSFS_WRITE_ERROR;
    uint32_t sgpuId = 99;
    // When the listing fails, creation stops before writing "create", so no quota call or removal
    // follows.
    EXPECT_EQ(recording.CreateSgpu(*device, 3, 20, &sgpuId), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(sgpuId, 99u);
    EXPECT_TRUE(recording.quotaCalls.empty());
    EXPECT_TRUE(recording.removed.empty());
    EXPECT_EQ(Host().Read(Sgpu("create")), "");
    EXPECT_EQ(Host().Read(Sgpu("remove")), "");
    // The base class, with its real quota writer, likewise leaves slice 0 and the "remove" file
    // alone.
    EXPECT_EQ(slices.CreateSgpu(*device, 3, 20, &sgpuId), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(Host().Read(Slice(0, "sched_quota")), "80\n");
    EXPECT_EQ(Host().Read(Sgpu("remove")), "");
    chmod(Host().Real(dir + "/sgpu").c_str(), 0755);
}

TEST_F(SliceGpuTest, RemovalAndQuotaSettings) {
    Host().Dir(Sgpu("sgpu1"));
    // Removal writes the number even though no "sgpu3" folder exists.
    EXPECT_EQ(slices.RemoveSgpu(*device, 3), QV_SML_SUCCESS);
    EXPECT_EQ(Host().Read(Sgpu("remove")), "3\n");
    EXPECT_EQ(slices.SetSgpuVramQuota(*device, 1, 4096), QV_SML_SUCCESS);
    EXPECT_EQ(Host().Read(Slice(1, "vram_quota")), "4096\n");
    EXPECT_EQ(slices.SetSgpuComputeQuota(*device, 1, 25), QV_SML_SUCCESS);
    EXPECT_EQ(Host().Read(Slice(1, "sched_quota")), "25\n");
    // Slice 2 has no folder, so its quota file cannot be written.
    EXPECT_EQ(slices.SetSgpuVramQuota(*device, 2, 1), QV_SML_SYSFS_ERROR);  // no such slice
    EXPECT_EQ(slices.SetSgpuDeviceQueuePriority(*device, 1, 3), QV_SML_SUCCESS);
    // The queue priority is written to the slice's "online" file.
    EXPECT_EQ(Host().Read(Slice(1, "online")), "3\n");
}

// ---- Device-wide ------------------------------------------------------------------

TEST_F(SliceGpuTest, SliceCountExaminesOnlyAsManyFoldersAsAreInUse) {
    struct Case {
        const char* name;
        const char* available;  // nullptr: no file
        std::vector<std::pair<unsigned, const char*>> gpuIds;
        uint32_t count;
    };
    // The number in use is 16 minus available_devcnt, so 14 gives 2 and 13 gives 3. Only that many
    // existing slice folders are examined, and each counts when its gpu_id converts. With 14,
    // folders 0 and 1 are examined, and folder 1's "x" leaves the count at 1 although folder 2 is
    // valid. With 20, the subtraction wraps in unsigned arithmetic to a huge number, so folders 0
    // and 15 are both examined. An unconvertible or missing available_devcnt gives 0.
    const Case cases[] = {
        {"two in use", "14\n", {{0, "1\n"}, {5, "2\n"}}, 2},
        {"none in use", "16\n", {{0, "1\n"}}, 0},
        {"unconvertible id seen, not counted", "13\n", {{0, "1\n"}, {1, "x\n"}, {2, "3\n"}}, 2},
        {"stops after the expected number", "14\n", {{0, "1\n"}, {1, "x\n"}, {2, "3\n"}}, 1},
        {"more than sixteen available wraps", "20\n", {{0, "1\n"}, {15, "2\n"}}, 2},
        {"available unreadable", "many\n", {{0, "1\n"}}, 0},
        {"no available file", nullptr, {{0, "1\n"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the folder drops every slice and available file from the previous case.
        Host().Remove(dir + "/sgpu");
        if (c.available) Host().File(Sgpu("available_devcnt"), c.available);
        for (const auto& [n, text] : c.gpuIds) Host().File(Slice(n, "gpu_id"), text);
        EXPECT_EQ(slices.GetSgpuCount(*device), c.count);
    }
    Host().File(dir + "/model", "native\n");  // counting needs no slicing mode
    // The last case left no available_devcnt, so the count is 0 even in native mode.
    EXPECT_EQ(slices.GetSgpuCount(*device), 0u);
    Host().File(Sgpu("available_devcnt"), "15\n");
    // Slice 0's gpu_id from the last case is still there, so 15 available gives 1 in use.
    EXPECT_EQ(slices.GetSgpuCount(*device), 1u);
}

TEST_F(SliceGpuTest, AvailableQuotaStopsAtTheFirstFailure) {
    struct Case {
        const char *vram, *sched, *total;  // nullptr: no file
        int rc;
        QvSmlSgpuAvailableQuota want;
    };
    // The files are read as available VRAM, then available compute, then total. Each value is
    // stored as soon as it is read, and the first failure ends the call, so later fields keep
    // their 9. A "not support" reading here is a read error, not unsupported. The initializer
    // order is {total, available VRAM, available compute}.
    const Case cases[] = {
        {"300\n", "40\n", "1000\n", QV_SML_SUCCESS, {1000, 300, 40}},
        {"300\n", "40\n", nullptr, QV_SML_SYSFS_ERROR, {9, 300, 40}},
        {"300\n", "not support\n", "1000\n", QV_SML_SYSFS_ERROR, {9, 300, 9}},  // always 4
        {nullptr, "40\n", "1000\n", QV_SML_SYSFS_ERROR, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        Host().Remove(dir + "/sgpu");
        if (c.vram) Host().File(Sgpu("available_vram_quota"), c.vram);
        if (c.sched) Host().File(Sgpu("available_sched_quota"), c.sched);
        if (c.total) Host().File(Sgpu("total_vram_quota"), c.total);
        QvSmlSgpuAvailableQuota quota{9, 9, 9};
        EXPECT_EQ(slices.GetAvailableQuota(*device, &quota), c.rc);
        EXPECT_EQ(quota.totalVramQuota, c.want.totalVramQuota);
        EXPECT_EQ(quota.availableVramQuota, c.want.availableVramQuota);
        EXPECT_EQ(quota.availableComputeQuota, c.want.availableComputeQuota);
    }
}

TEST_F(SliceGpuTest, TimesliceAndSchedulingClass) {
    Host().File(Sgpu("sched_timeslice"), "2000\n").File(Sgpu("sched_class"), "2\n");
    uint32_t timeslice = 0;
    EXPECT_EQ(slices.GetTimeslice(*device, &timeslice), QV_SML_SUCCESS);
    EXPECT_EQ(timeslice, 2000u);
    QvSmlSchedClass schedClass = QV_SML_SCHED_CLASS_0;
    EXPECT_EQ(slices.GetSchedClass(*device, &schedClass), QV_SML_SUCCESS);
    EXPECT_EQ(schedClass, QV_SML_SCHED_CLASS_2);
    EXPECT_EQ(slices.SetTimeslice(*device, 500), QV_SML_SUCCESS);
    EXPECT_EQ(Host().Read(Sgpu("sched_timeslice")), "500\n");
    // The class number is written as given, without checking it against the named classes.
    EXPECT_EQ(slices.SetSchedClass(*device, static_cast<QvSmlSchedClass>(9)), QV_SML_SUCCESS);  // the driver's number
    EXPECT_EQ(Host().Read(Sgpu("sched_class")), "9\n");
    Host().File(Sgpu("sched_timeslice"), "fast\n").Remove(Sgpu("sched_class"));
    timeslice = 7;
    EXPECT_EQ(slices.GetTimeslice(*device, &timeslice), QV_SML_SYSFS_ERROR);
    // An unparseable timeslice leaves the output as it was.
    EXPECT_EQ(timeslice, 7u);
    // A missing sched_class file is a read error.
    EXPECT_EQ(slices.GetSchedClass(*device, &schedClass), QV_SML_SYSFS_ERROR);
}

// ---- One slice ------------------------------------------------------------------------

TEST_F(SliceGpuTest, SliceInformation) {
    // Node id 5 links slice 1 to node 5, whose unique_id becomes the uuid.
    Host().File(Slice(1, "node_id"), "5\n").File(Slice(1, "vram_quota"), "4096\n").File(Slice(1, "sched_quota"), "25\n");
    Host().File(Slice(1, "sched_priority"), "2\n").File(Slice(1, "minor"), "130\n").File(Slice(1, "online"), "1\n");
    gpus.NodeFile(5, "unique_id", "abc-123\n");
    QvSmlSgpuInfo info{};
    ASSERT_EQ(slices.GetSgpuInfo(*device, 1, &info), QV_SML_SUCCESS);
    // deviceId is the index of the device the slice belongs to, here 0.
    EXPECT_EQ(info.deviceId, 0u);
    EXPECT_EQ(info.sgpuId, 1u);
    EXPECT_EQ(info.vramQuota, 4096u);
    EXPECT_EQ(info.computeQuota, 25u);
    EXPECT_EQ(info.schedPriority, 2u);
    EXPECT_EQ(info.minor, 130u);
    EXPECT_EQ(info.online, 1u);
    EXPECT_STREQ(info.uuid, "GPU-abc-123");

    gpus.NodeFile(5, "unique_id", std::string(120, 'u') + "\n");
    ASSERT_EQ(slices.GetSgpuInfo(*device, 1, &info), QV_SML_SUCCESS);
    // The "GPU-" prefix takes 4 of the 95 characters, leaving 91 of the 120.
    EXPECT_EQ(std::string(info.uuid), "GPU-" + std::string(91, 'u'));  // 95 characters and the NUL

    struct Case {
        const char* name;
        const char* uniqueId;  // nullptr: no file
    };
    // With an empty or missing unique id, the call still succeeds and the uuid field is not
    // written.
    for (const Case& c : {Case{"empty unique id", ""}, Case{"no unique id", nullptr}}) {
        SCOPED_TRACE(c.name);
        Host().Remove(gpus.NodeDir(5) + "/unique_id");
        if (c.uniqueId) gpus.NodeFile(5, "unique_id", c.uniqueId);
        std::strcpy(info.uuid, "as set");
        EXPECT_EQ(slices.GetSgpuInfo(*device, 1, &info), QV_SML_SUCCESS);
        EXPECT_STREQ(info.uuid, "as set");
    }
}

TEST_F(SliceGpuTest, SliceInformationStopsAtTheFirstMissingField) {
    Host().File(Slice(1, "node_id"), "5\n").File(Slice(1, "vram_quota"), "4096\n").File(Slice(1, "sched_quota"), "25\n");
    Host().File(Slice(1, "sched_priority"), "2\n").File(Slice(1, "online"), "1\n");  // no "minor"
    QvSmlSgpuInfo info{};
    info.minor = 9;
    info.online = 9;
    info.deviceId = 9;
    // The fields are read in order, and the missing minor ends the call.
    EXPECT_EQ(slices.GetSgpuInfo(*device, 1, &info), QV_SML_SYSFS_ERROR);
    // Fields read before minor were already stored. Minor and everything set after it, deviceId
    // included, keep their 9.
    EXPECT_EQ(info.vramQuota, 4096u);
    EXPECT_EQ(info.computeQuota, 25u);
    EXPECT_EQ(info.schedPriority, 2u);
    EXPECT_EQ(info.minor, 9u);
    EXPECT_EQ(info.online, 9u);
    EXPECT_EQ(info.deviceId, 9u);
    // A slice without a node id does not exist.
    EXPECT_EQ(slices.GetSgpuInfo(*device, 2, &info), QV_SML_NOT_SUPPORTED);
}

TEST_F(SliceGpuTest, SliceStateAndGpuId) {
    // The state is reached through the node id: slice 1's node 5 has an "active" file. The gpu_id
    // file is read as decimal.
    Host().File(Slice(1, "node_id"), "5\n").File(Slice(1, "gpu_id"), "4660\n");
    gpus.NodeFile(5, "active", "1\n");
    int32_t state = -1;
    EXPECT_EQ(slices.GetSgpuState(*device, 1, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 1);
    uint32_t gpuId = 0;
    EXPECT_EQ(slices.GetSgpuGpuId(*device, 1, &gpuId), QV_SML_SUCCESS);
    EXPECT_EQ(gpuId, 4660u);
    state = -1;
    // A missing node id is a read error here, unlike GetSgpuInfo's unsupported.
    EXPECT_EQ(slices.GetSgpuState(*device, 2, &state), QV_SML_SYSFS_ERROR);  // no node id
    EXPECT_EQ(state, -1);
    Host().Remove(gpus.NodeDir(5) + "/active");
    // Without the node's "active" file, the state cannot be read.
    EXPECT_EQ(slices.GetSgpuState(*device, 1, &state), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(slices.GetSgpuGpuId(*device, 2, &gpuId), QV_SML_SYSFS_ERROR);
}

TEST_F(SliceGpuTest, AliasWordAndItsLength) {
    // The alias is the file's first word, and the length needed counts its NUL, so "team" needs 5.
    // With too little room, the buffer is untouched and the length tells the room needed. A
    // missing or empty alias clears the buffer and reports 1, but with no room even that empty
    // result is too small, so the buffer stays "sentinel".
    ExpectSliceTexts("alias", &QvSliceGpu::GetSgpuAlias, {
        {"first word", "team a\n", 16, QV_SML_SUCCESS, "team", 5},
        {"exact room", "team\n", 5, QV_SML_SUCCESS, "team", 5},
        {"one short", "team\n", 4, QV_SML_INPUT_TOO_SMALL, "sentinel", 5},
        {"no room", "team\n", 0, QV_SML_INPUT_TOO_SMALL, "sentinel", 5},
        {"no alias file", nullptr, 16, QV_SML_SYSFS_ERROR, "", 1},
        {"no alias file, no room", nullptr, 0, QV_SML_INPUT_TOO_SMALL, "sentinel", 1},
        {"empty alias", "\n", 16, QV_SML_SYSFS_ERROR, "", 1},
    });
    Host().Dir(Sgpu("sgpu1"));
    EXPECT_EQ(slices.SetSgpuAlias(*device, 1, "render"), QV_SML_SUCCESS);
    // The alias is written with a trailing newline.
    EXPECT_EQ(Host().Read(Slice(1, "alias")), "render\n");
}

TEST_F(SliceGpuTest, AnnotationIdAndItsLength) {
    // An "id=" item is found on any line, at a line start or after ';' or a blank, but not inside
    // another word such as "uuid=" or "grid=". The value runs to the next ';' or the line end.
    // Found values report their length with the NUL, so "42" gives 3. Short room gets the value
    // cut to fit with a NUL: room 2 gives "4", and room 1 gives "". When no item is found, or the
    // file is missing, the buffer is cleared and the length is left at the room given.
    ExpectSliceTexts("annotations", &QvSliceGpu::GetAnnotationsId, {
        {"second line", "name=x;\nid=42;zone=a\n", 16, QV_SML_SUCCESS, "42", 3},
        {"exact room", "id=42;zone=a\n", 3, QV_SML_SUCCESS, "42", 3},
        {"cut to the room", "name=x;\nid=42;zone=a\n", 2, QV_SML_INPUT_TOO_SMALL, "4", 3},
        {"room of one", "id=42\n", 1, QV_SML_INPUT_TOO_SMALL, "", 3},
        {"to the line end", "zone=a;id=gpu-7\n", 16, QV_SML_SUCCESS, "gpu-7", 6},
        {"after a blank", "zone=a; id=9\n", 16, QV_SML_SUCCESS, "9", 2},
        {"not inside another item", "uuid=abc;id=7\n", 16, QV_SML_SUCCESS, "7", 2},
        {"only inside another item", "uuid=abc;grid=2\n", 16, QV_SML_SUCCESS, "", 16},
        {"empty id", "id=;x=1\n", 16, QV_SML_SUCCESS, "", 1},
        {"no id line", "name=x;\n", 16, QV_SML_SUCCESS, "", 16},
        {"no file", nullptr, 16, QV_SML_SYSFS_ERROR, "", 16},
        // No room at all: refused before anything is written.
        {"room of zero", "id=42\n", 0, QV_SML_INVALID_INPUT, "sentinel", 0},
    });
}

TEST_F(SliceGpuTest, SchedulingLatencyValues) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no overrun file
        uint32_t count;
        int rc;
        std::vector<int32_t> want;  // the first values afterwards
    };
    // Each "name: value" line fills the next slot in order. Values are stored as they are read, so
    // a failure keeps the earlier ones. A further line beyond the room gives too-small, as do two
    // values with room two, and one line with room zero. A "not support" value is unsupported, any
    // other non-number is a read error, and an empty file succeeds with nothing written.
    const Case cases[] = {
        {"room for all", "max: 10\navg: -3\nlast: 7\n", 3, QV_SML_SUCCESS, {10, -3, 7, 99}},
        {"room for two", "max: 10\navg: -3\nlast: 7\n", 2, QV_SML_INPUT_TOO_SMALL, {10, -3, 99, 99}},
        {"no room", "max: 10\n", 0, QV_SML_INPUT_TOO_SMALL, {99, 99}},
        {"not supported", "max: 10\navg: not support\n", 3, QV_SML_NOT_SUPPORTED, {10, 99}},
        {"not a number", "max: 10\navg: n/a\n", 3, QV_SML_SYSFS_ERROR, {10, 99}},
        {"empty file", "", 3, QV_SML_SUCCESS, {99}},
        {"no overrun file", nullptr, 3, QV_SML_SYSFS_ERROR, {99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Remove(Reading(1, "overrun"));
        // The reading folder always exists, so only the overrun file's presence varies between
        // cases.
        Host().Dir(gpus.SmiDir(c_bdf, 0) + "sgpu1");
        if (c.text) Host().File(Reading(1, "overrun"), c.text);
        int32_t values[4] = {99, 99, 99, 99};
        uint32_t count = c.count;
        EXPECT_EQ(slices.GetSchedulingLatency(*device, 1, values, &count), c.rc);
        EXPECT_EQ(count, c.count);  // an input only
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(values[i], c.want[i]) << i;
    }
    int32_t values[4] = {};
    uint32_t count = 4;
    // Without slice 2's reading folder, the call is unsupported, whereas a missing file inside an
    // existing folder is a read error.
    EXPECT_EQ(slices.GetSchedulingLatency(*device, 2, values, &count), QV_SML_NOT_SUPPORTED);  // no reading folder
}

// A file that opens and then fails its reads (the driver refused the reading)
// is 4 with nothing taken from it, never a success with nothing read.
TEST_F(SliceGpuTest, ReadErrorsAfterTheOpenAre4) {
    // The file opens but its reads fail.
    Host().ReadError(Slice(1, "annotations"));
    char buffer[16] = "sentinel";
    uint32_t length = 16;
    EXPECT_EQ(slices.GetAnnotationsId(*device, 1, buffer, &length), QV_SML_SYSFS_ERROR);
    // The length is left as given.
    EXPECT_EQ(length, 16u);

    Host().ReadError(Reading(1, "overrun"));
    int32_t values[2] = {99, 99};
    uint32_t count = 2;
    EXPECT_EQ(slices.GetSchedulingLatency(*device, 1, values, &count), QV_SML_SYSFS_ERROR);
    // No value is written when the read fails.
    EXPECT_EQ(values[0], 99);

    Host().ReadError(Reading(1, "meminfo"));
    QvSmlSgpuMemoryInfo memory{{9, 9, 9}};
    EXPECT_EQ(slices.GetSgpuMemory(*device, 1, &memory), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(memory.values[0], 9);
}

TEST_F(SliceGpuTest, UtilisationAndMemoryReadings) {
    Host().File(Reading(1, "utilization"), "37\n");
    int32_t usage = -1;
    EXPECT_EQ(slices.GetSgpuUtilization(*device, 1, &usage), QV_SML_SUCCESS);
    EXPECT_EQ(usage, 37);
    // Slice 2 has no reading folder.
    EXPECT_EQ(slices.GetSgpuUtilization(*device, 2, &usage), QV_SML_NOT_SUPPORTED);

    struct Case {
        const char* name;
        const char* text;  // nullptr: no meminfo file
        int rc;
        long long want[3];
    };
    // The three lines fill total, used and free in that order, as signed 64-bit values. 8589934592
    // needs more than 32 bits. A missing third line keeps the first two, a bad first number stores
    // nothing, and "not support" on the second line is unsupported after total is stored.
    const Case cases[] = {
        {"three lines", "total 1024\nused 24\nfree 1000\n", QV_SML_SUCCESS, {1024, 24, 1000}},
        {"signed and large", "total 8589934592\nused -1\nfree 0\n", QV_SML_SUCCESS, {8589934592LL, -1, 0}},
        {"a line missing", "total 1024\nused 24\n", QV_SML_SYSFS_ERROR, {1024, 24, 9}},
        {"not a number", "total n/a\nused 24\nfree 1000\n", QV_SML_SYSFS_ERROR, {9, 9, 9}},
        {"not supported", "total 1024\nused not support\nfree 1000\n", QV_SML_NOT_SUPPORTED, {1024, 9, 9}},
        {"no file", nullptr, QV_SML_SYSFS_ERROR, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Remove(Reading(1, "meminfo"));
        if (c.text) Host().File(Reading(1, "meminfo"), c.text);
        // The 9s show which values the call did not write.
        QvSmlSgpuMemoryInfo memory{{9, 9, 9}};
        EXPECT_EQ(slices.GetSgpuMemory(*device, 1, &memory), c.rc);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(memory.values[i], c.want[i]) << i;
    }
    QvSmlSgpuMemoryInfo memory{};
    // Slice 2 has no reading folder.
    EXPECT_EQ(slices.GetSgpuMemory(*device, 2, &memory), QV_SML_NOT_SUPPORTED);
}

}  // namespace
}  // namespace qvsml
