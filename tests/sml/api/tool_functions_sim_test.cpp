// The PCIe, version, register and slicing functions that the tool calls, end
// to end against the bundled simulated hosts: the real library reading and
// writing the served driver files through QV_HOST_ROOT.

#include <gtest/gtest.h>

#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

// Runs the real library against the bundled simulated hosts "small", "awkward" and "full" and
// checks what it reports for PCIe links, versions, sGPU slicing and registers. Each test first
// calls Start, which brings up the named host and then requires qvSmlInit to succeed. The register
// test also inspects what the library wrote: c_journal is the host's write log, where each entry
// is the full path of the written file, a tab and the written text with its newline spelled as
// backslash-n, and c_selectGpuId is the select file, whose last content stays readable afterwards.
constexpr const char* c_journal = "/var/lib/qv-simhost/writes.log";
constexpr const char* c_selectGpuId = "/sys/kernel/debug/qvcd/select_gpu_id";

class ToolFunctionsSimTest : public qvtest::QvSimHostTest {
protected:
    // ASSERTs here return only from Start, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    void Start(const char* name) {
        ASSERT_NO_FATAL_FAILURE(StartHost(name));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    qvtest::QvRegistryReset reset;
};

TEST_F(ToolFunctionsSimTest, SmallHostServesTheToolsReadings) {
    ASSERT_NO_FATAL_FAILURE(Start("small"));

    // The same struct is reused below for the maximum link, so that call overwrites these fields.
    QvSmlPcieInfo link{};
    ASSERT_EQ(qvSmlGetPcieInfo(0, &link), QV_SML_SUCCESS);
    EXPECT_FLOAT_EQ(link.linkSpeed, 32.0f);
    EXPECT_EQ(link.linkWidth, 16u);

    QvSmlVersion version{};
    ASSERT_EQ(qvSmlGetVersion(0, &version), QV_SML_SUCCESS);
    EXPECT_STREQ(version.biosVersion, "017.004.002.031");
    EXPECT_STREQ(version.driverVersion, "3.4.12");
    EXPECT_STREQ(version.fwVersion.smp0, "2.12.0");
    EXPECT_STREQ(version.fwVersion.smp1, "2.12.1");
    EXPECT_STREQ(version.fwVersion.mcu, "0.8.1");
    EXPECT_STREQ(version.fwVersion.vr1, "0x22");
    // The ccx2 slot is filled with the text "not support" while the call as a whole still returns
    // success.
    EXPECT_STREQ(version.fwVersion.ccx2, "not support");
    EXPECT_NE(version.zeluVersion[0], '\0');  // a version, or "unknown" without a runtime

    // Preset to 7 so the check proves the call wrote 0 rather than leaving the value untouched.
    unsigned on = 7;
    ASSERT_EQ(qvSmlGetSgpuToggle(0, &on), QV_SML_SUCCESS);
    EXPECT_EQ(on, 0u);

    // Beyond the tool: the maximum link below the root port and the slot.
    ASSERT_EQ(qvSmlGetPcieMaxLinkInfo(0, &link), QV_SML_SUCCESS);
    EXPECT_FLOAT_EQ(link.linkSpeed, 32.0f);
    EXPECT_EQ(link.linkWidth, 16u);
    unsigned slot = 0;
    ASSERT_EQ(qvSmlGetDeviceSlot(0, &slot), QV_SML_SUCCESS);
    EXPECT_EQ(slot, 2u);
}

TEST_F(ToolFunctionsSimTest, RegisterAccessSelectsTheGpuThenUsesTheRegisterFile) {
    ASSERT_NO_FATAL_FAILURE(Start("small"));
    unsigned data[1] = {};
    // count is in and out: one slot is offered and one word is reported back.
    unsigned count = 1;
    ASSERT_EQ(qvSmlGetRegisterData(0, 0x1000, data, &count), QV_SML_SUCCESS);
    EXPECT_EQ(data[0], 0x00c0ffeeu);
    EXPECT_EQ(count, 1u);
    // The tool's register checker: a write selects a counter, a read follows.
    ASSERT_EQ(qvSmlSetRegisterData(0, 0x2000, 0x1234), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlGetRegisterData(0, 0x2000, data, &count), QV_SML_SUCCESS);
    EXPECT_EQ(data[0], 0x1234u);
    EXPECT_EQ(Host().Read(c_selectGpuId), "4660\n");

    // Each access selects (die 0 << 16) | GPU id 4660 first, then writes the
    // address (a read) or the value and address (a write) to the register file.
    const std::string journal = Host().Read(c_journal);
    size_t at = 0;
    // The write entry packs the value 0x1234 in the upper 32 bits above the address 0x2000, while
    // each read carries only the eight-digit address.
    for (const char* line : {"select_gpu_id\t4660\\n", "reg_dump\t0x00001000\\n", "select_gpu_id\t4660\\n",
                             "reg_dump\t0x0000123400002000\\n", "select_gpu_id\t4660\\n",
                             "reg_dump\t0x00002000\\n"}) {
        at = journal.find(std::string("/sys/kernel/debug/qvcd/") + line, at);
        ASSERT_NE(at, std::string::npos) << line << " in order in\n" << journal;
        // Stepping past this match makes the next search start later, so the three identical
        // select entries must each match a distinct entry and all six must appear in this order.
        ++at;
    }
}

TEST_F(ToolFunctionsSimTest, AwkwardHostHasASlicedDevice) {
    ASSERT_NO_FATAL_FAILURE(Start("awkward"));
    unsigned on = 7;
    ASSERT_EQ(qvSmlGetSgpuToggle(0, &on), QV_SML_SUCCESS);  // 0000:03:00.0
    EXPECT_EQ(on, 1u);
    // Reset to 7 so the NOT_SUPPORTED call below is shown to leave the output unchanged.
    on = 7;
    EXPECT_EQ(qvSmlGetSgpuToggle(1, &on), QV_SML_NOT_SUPPORTED);  // 0000:0a:00.0 has no mode file
    EXPECT_EQ(on, 7u);

    QvSmlPcieInfo link{};
    ASSERT_EQ(qvSmlGetPcieInfo(0, &link), QV_SML_SUCCESS);
    EXPECT_FLOAT_EQ(link.linkSpeed, 16.0f);
    QvSmlVersion version{};
    ASSERT_EQ(qvSmlGetVersion(0, &version), QV_SML_SUCCESS);
    EXPECT_STREQ(version.driverVersion, "3.4.12-rc1+dirty");

    // The count comes back as the return value, not through a status.
    EXPECT_EQ(qvSmlGetSgpuCount(0), 2u);
    QvSmlSgpuInfo info{};
    ASSERT_EQ(qvSmlGetSgpuInfo(0, 0, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.vramQuota, 16384u);
    EXPECT_EQ(info.computeQuota, 50u);
    EXPECT_EQ(info.minor, 129u);
    EXPECT_STREQ(info.uuid, "GPU-5a1ce000c0de0001");
    int state = -1;
    ASSERT_EQ(qvSmlGetSgpuState(0, 0, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 1);
    char text[32] = {};
    unsigned length = sizeof text;
    ASSERT_EQ(qvSmlGetSgpuAnnotationsId(0, 0, text, &length), QV_SML_SUCCESS);
    EXPECT_STREQ(text, "job-7");
    int values[3] = {};
    unsigned valueCount = 3;
    ASSERT_EQ(qvSmlGetSgpuSchedulingLatency(0, 0, values, &valueCount), QV_SML_SUCCESS);
    EXPECT_EQ(values[0], 120);
    EXPECT_EQ(values[2], 12);
    QvSmlSgpuMemoryInfo memory{};
    ASSERT_EQ(qvSmlGetSgpuMemory(0, 0, &memory), QV_SML_SUCCESS);
    EXPECT_EQ(memory.values[2], 14336);
    QvSmlSgpuAvailableQuota quota{};
    ASSERT_EQ(qvSmlGetSgpuAvailableQuota(0, &quota), QV_SML_SUCCESS);
    EXPECT_EQ(quota.totalVramQuota, 32768u);
}

TEST_F(ToolFunctionsSimTest, FullHostServesEveryDeviceAndDie) {
    ASSERT_NO_FATAL_FAILURE(Start("full"));
    // EXPECT rather than ASSERT inside the loop keeps checking the remaining devices after one
    // fails, and SCOPED_TRACE tags each failure with its id.
    ASSERT_EQ(qvSmlGetDeviceCount(), 8);
    for (unsigned id = 0; id < 8; ++id) {
        SCOPED_TRACE(id);
        QvSmlPcieInfo link{};
        EXPECT_EQ(qvSmlGetPcieInfo(id, &link), QV_SML_SUCCESS);
        EXPECT_EQ(link.linkWidth, 16u);
        QvSmlVersion version{};
        EXPECT_EQ(qvSmlGetDieVersion(id, 1, &version), QV_SML_SUCCESS);
        EXPECT_STREQ(version.biosVersion, "019.001.000.007");
        unsigned on = 7;
        EXPECT_EQ(qvSmlGetSgpuToggle(id, &on), QV_SML_SUCCESS);
        EXPECT_EQ(on, 0u);
        unsigned data[1] = {};
        unsigned count = 1;
        EXPECT_EQ(qvSmlGetRegisterData(id, 0x1000, data, &count), QV_SML_SUCCESS);
        EXPECT_EQ(data[0], 0x00c0ffeeu);
    }
}

}  // namespace
