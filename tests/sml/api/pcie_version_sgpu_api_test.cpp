// The C API frame of the PCIe, version, register and GPU-slicing functions:
// one table row per function (null pointers 9, unknown device 6, die out of
// range 7, in the function's order; one happy path on the standard host).

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/support/scoped_env.h"

namespace {

using qvtest::QvApiFrameRow;
using namespace qvtest::stdhost;

// Reads the whole file in binary mode, so a shared library is copied byte for byte. If the path
// cannot be opened, nothing is inserted and the result is an empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An SMBIOS table with a system slot (id 0x0304) for bus 0x83, device 0.
std::string SlotTable() {
    // This is an SMBIOS type 9 structure: byte 0 is the type and byte 1 is the formatted length of
    // 0x11. The slot id is stored little-endian, so 0x04 at offset 9 and 0x03 at offset 10 read as
    // 0x0304. Byte 0x0F holds the bus number and byte 0x10 holds the device and function.
    std::string slot(0x11, '\0');
    slot[0] = 9;
    slot[1] = 0x11;
    slot[0x09] = 0x04;
    slot[0x0A] = 0x03;
    slot[0x0F] = static_cast<char>(0x83);
    slot[0x10] = 0;
    // The slot's string set ends with a double NUL, and a 7-byte literal keeps the embedded NULs
    // that a plain C string would cut off.
    slot += std::string("PCIE3\0\0", 7);
    // A closing structure after the slot ends the table, so the parser stops after one slot.
    return slot + std::string("\x7f\x04\x00\x00\x00\x00", 6);
}

// Device 1 (0000:83:00.0, one die, brand 2) answers every function of this
// file; slice 1 of it exists and it is in slicing mode. The limited device
// 0000:13:00.0 has VBIOS texts for both dies.
class ApiIoFirmwareTest : public qvtest::QvApiFrameTest {
protected:
    // Every file that a happy check below depends on is placed here, on device c_oneDie die 0,
    // unless the path says otherwise.
    void Customize(qvtest::QvFakeGpuHost& g) override {
        auto& h = g.Host();
        // PCIe.
        g.DieFile(c_oneDie, 0, "pcicurrentlinkspeed", "8.0 GT/s PCIe\n");
        g.DieFile(c_oneDie, 0, "pcicurrentlinkwidth", "16\n");
        // "guest" is why the maximum link check expects speed and width to come back as zero.
        g.DieFile(c_oneDie, 0, "showvmtype", "guest\n");
        // There are six labelled lines. Throughput expects 11 and 13, the first and third values.
        // Bandwidth index 5 expects 16, the sixth value.
        g.DieFile(c_oneDie, 0, "showupstreambandwidth", "a: 11\nb: 12\nc: 13\nd: 14\ne: 15\nf: 16\n");
        // The DMI table holds only the slot for bus 0x83. A device on another bus therefore gets
        // QV_SML_NOT_SUPPORTED from the slot lookup.
        h.File("/sys/firmware/dmi/tables/DMI", SlotTable());
        // Versions.
        g.DieFile(c_oneDie, 0, "showvbios", "VBIOS version: 1.4.2\n");
        g.DieFile(c_oneDie, 0, "showdriverversion", "driver version: 3.0.1\n");
        // Only SMP0 and CCX0 are listed. Firmware units absent from this file are expected back as
        // "unknown".
        g.DieFile(c_oneDie, 0, "showfwinfo", "SMP0 fw: 2.1.0\nCCX0 fw: 0.5\n");
        g.DieFile(c_oneDie, 0, "showpptableversion", "pptable version: 7.1\n");
        // The two dies of the limited device get different VBIOS texts, so the die-version check
        // can tell that die 1 was read.
        g.DieFile(c_limited, 0, "showvbios", "VBIOS version: 0.9.9\n");
        g.DieFile(c_limited, 1, "showvbios", "VBIOS version: 0.9.8\n");
        h.File("/opt/zelu/lib/libzrruntime.so", FileBytes(QV_VERSION_LIB_RUNTIME_OK));
        // Registers: the GPU selector of the driver's debugfs.
        h.File("/sys/kernel/debug/qvcd/select_gpu_id", "");
        // GPU slicing.
        const std::string dir = g.DeviceDir(c_oneDie);
        // "sgpu" is the mode that makes the toggle read as 1. Setting the toggle to 0 rewrites
        // this file to "native".
        h.File(dir + "/model", "sgpu\n");
        // The quota check expects these values: total 1000, available VRAM 300 and available
        // compute 40.
        h.File(dir + "/sgpu/available_devcnt", "15\n").File(dir + "/sgpu/available_vram_quota", "300\n");
        h.File(dir + "/sgpu/available_sched_quota", "40\n").File(dir + "/sgpu/total_vram_quota", "1000\n");
        h.File(dir + "/sgpu/sched_timeslice", "2000\n").File(dir + "/sgpu/sched_class", "1\n");
        // Empty create and remove files record what a slice creation and its rollback write.
        h.File(dir + "/sgpu/create", "").File(dir + "/sgpu/remove", "");
        // Slice index 0, which every slice call below passes, maps to this sgpu0 directory.
        const std::string slice = dir + "/sgpu/sgpu0/";
        h.File(slice + "node_id", "2\n").File(slice + "gpu_id", "48\n").File(slice + "vram_quota", "512\n");
        h.File(slice + "sched_quota", "25\n").File(slice + "sched_priority", "1\n").File(slice + "minor", "130\n");
        // The annotations id check expects "42", the value of the id key, with x=1 ignored.
        h.File(slice + "online", "1\n").File(slice + "alias", "team\n").File(slice + "annotations", "id=42;x=1\n");
        // Per-slice readings live under the die's SmiDir rather than the device directory.
        const std::string reading = g.SmiDir(c_oneDie, 0) + "sgpu0/";
        h.File(reading + "overrun", "max: 10\navg: 3\n").File(reading + "utilization", "37\n");
        h.File(reading + "meminfo", "total 1024\nused 24\nfree 1000\n");
    }
};

TEST_F(ApiIoFirmwareTest, PcieFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetPcieInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieInfo link{};
             return qvSmlGetPcieInfo(id, n ? nullptr : &link);
         },
         .happyCheck = [](unsigned id) {
             QvSmlPcieInfo link{};
             const int ret = qvSmlGetPcieInfo(id, &link);
             // 8.0 is parsed from "8.0 GT/s PCIe" and 16 from the width file set in Customize.
             EXPECT_FLOAT_EQ(link.linkSpeed, 8.0f);
             EXPECT_EQ(link.linkWidth, 16u);
             return ret;
         }},
        {.name = "qvSmlGetPcieMaxLinkInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieInfo link{};
             return qvSmlGetPcieMaxLinkInfo(id, n ? nullptr : &link);
         },
         .happyCheck = [](unsigned id) {
             // The struct is pre-filled, so the zero results show that the guest case actively
             // clears both fields.
             QvSmlPcieInfo link{1.0f, 1};
             const int ret = qvSmlGetPcieMaxLinkInfo(id, &link);  // a guest: no maximum
             EXPECT_FLOAT_EQ(link.linkSpeed, 0.0f);
             EXPECT_EQ(link.linkWidth, 0u);
             return ret;
         }},
        {.name = "qvSmlGetPcieThroughput",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieThroughput throughput{};
             return qvSmlGetPcieThroughput(id, n ? nullptr : &throughput);
         },
         .happyCheck = [](unsigned id) {
             QvSmlPcieThroughput throughput{};
             const int ret = qvSmlGetPcieThroughput(id, &throughput);
             // 11 and 13 are the "a" and "c" lines of showupstreambandwidth. The "b" value of 12
             // is skipped.
             EXPECT_EQ(throughput.values[0], 11u);
             EXPECT_EQ(throughput.values[1], 13u);
             return ret;
         }},
        {.name = "qvSmlGetPcieBandwidth",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlPcieBandwidth bandwidth{};
             return qvSmlGetPcieBandwidth(id, n ? nullptr : &bandwidth);
         },
         .happyCheck = [](unsigned id) {
             QvSmlPcieBandwidth bandwidth{};
             const int ret = qvSmlGetPcieBandwidth(id, &bandwidth);
             // values[5] is the sixth labelled line, "f: 16".
             EXPECT_EQ(bandwidth.values[5], 16);
             return ret;
         }},
        // Brand 2: the generation and delay operations are the brand-1 devices'.
        {.name = "qvSmlSetPciSpeed",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetPciSpeed(id, QV_SML_PCI_GEN3); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetPciDelay",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned delay = 0;
             return qvSmlGetPciDelay(id, n ? nullptr : &delay);
         },
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlSetPciDelay",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetPciDelay(id, 0); },
         .pointers = false,
         .happy = QV_SML_NOT_SUPPORTED},
        {.name = "qvSmlGetDeviceSlot",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned slot = 0;
             return qvSmlGetDeviceSlot(id, n ? nullptr : &slot);
         },
         .happyCheck = [](unsigned id) {
             unsigned slot = 0;
             const int ret = qvSmlGetDeviceSlot(id, &slot);
             // Bus 0x83 matches the slot in SlotTable, and bytes 0x04 and 0x03 give 0x0304.
             EXPECT_EQ(slot, 0x0304u);
             unsigned other = 0;
             // The two-die device's bus has no entry in the DMI table.
             EXPECT_EQ(qvSmlGetDeviceSlot(qvtest::c_apiTwoDieDevice, &other), QV_SML_NOT_SUPPORTED);
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

using ScopedEnv = qvtest::QvScopedEnv;

TEST_F(ApiIoFirmwareTest, VersionFunctions) {
    // ZELU_PATH is cleared while the test runs, so the zelu version cannot be looked up through
    // that variable.
    ScopedEnv zelu("ZELU_PATH", nullptr);
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetVersion",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlVersion version{};
             return qvSmlGetVersion(id, n ? nullptr : &version);
         },
         .happyCheck = [](unsigned id) {
             QvSmlVersion version{};
             const int ret = qvSmlGetVersion(id, &version);
             EXPECT_STREQ(version.biosVersion, "1.4.2");
             EXPECT_STREQ(version.driverVersion, "3.0.1");
             EXPECT_STREQ(version.zeluVersion, "12.34.0.1");
             EXPECT_STREQ(version.fwVersion.smp0, "2.1.0");
             EXPECT_STREQ(version.fwVersion.ccx0, "0.5");
             // smp1 has no line in showfwinfo and comes back as "unknown". vr1 comes back as "not
             // support" instead.
             EXPECT_STREQ(version.fwVersion.smp1, "unknown");
             EXPECT_STREQ(version.fwVersion.vr1, "not support");
             return ret;
         }},
        {.name = "qvSmlGetDieVersion",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlVersion version{};
             return qvSmlGetDieVersion(id, die, n ? nullptr : &version);
         },
         .die = true},
        {.name = "qvSmlGetDeviceVersion",
         .call = [](unsigned id, unsigned, bool n) {
             char text[32];
             unsigned length = sizeof text;
             return qvSmlGetDeviceVersion(id, QV_SML_VERSION_UNIT_VBIOS, n ? nullptr : text, n ? nullptr : &length);
         },
         .happyCheck = [](unsigned id) {
             char text[32] = {};
             unsigned length = sizeof text;
             const int ret = qvSmlGetDeviceVersion(id, QV_SML_VERSION_UNIT_DRIVER, text, &length);
             EXPECT_STREQ(text, "3.0.1");
             // 6 is the five characters of "3.0.1" plus the terminating NUL, written back through
             // length.
             EXPECT_EQ(length, 6u);
             // A limited device serves its VBIOS version from its directory.
             length = sizeof text;
             // length is reset because the previous call overwrote it with 6.
             EXPECT_EQ(qvSmlGetDeviceVersion(qvtest::c_apiLimitedDevice, QV_SML_VERSION_UNIT_VBIOS, text, &length),
                       QV_SML_SUCCESS);
             EXPECT_STREQ(text, "0.9.9");
             // The limited device serves only the VBIOS unit, so the driver unit is rejected with
             // 9.
             EXPECT_EQ(qvSmlGetDeviceVersion(qvtest::c_apiLimitedDevice, QV_SML_VERSION_UNIT_DRIVER, text, &length),
                       QV_SML_INVALID_INPUT);
             EXPECT_EQ(qvSmlGetDeviceVersion(qvtest::c_apiUnknownDevice, QV_SML_VERSION_UNIT_DRIVER, text, &length),
                       QV_SML_INVALID_INPUT);  // other units: 9 before the record is looked up
             return ret;
         }},
        {.name = "qvSmlGetDeviceDieVersion",
         .call = [](unsigned id, unsigned die, bool n) {
             char text[32];
             unsigned length = sizeof text;
             return qvSmlGetDeviceDieVersion(id, die, QV_SML_VERSION_UNIT_VBIOS, n ? nullptr : text,
                                             n ? nullptr : &length);
         },
         .die = true,
         .happyCheck = [](unsigned id) {
             char text[32] = {};
             unsigned length = sizeof text;
             const int ret = qvSmlGetDeviceDieVersion(id, 0, QV_SML_VERSION_UNIT_SMP0, text, &length);
             // "2.1.0" comes from the "SMP0 fw:" line of showfwinfo.
             EXPECT_STREQ(text, "2.1.0");
             // A limited device: no die check, the die's own interface directory.
             length = sizeof text;
             EXPECT_EQ(qvSmlGetDeviceDieVersion(qvtest::c_apiLimitedDevice, 1, QV_SML_VERSION_UNIT_VBIOS, text,
                                                &length),
                       QV_SML_SUCCESS);
             EXPECT_STREQ(text, "0.9.8");
             // Without a die check, die 5 on the limited device reaches a directory that does not
             // exist. The result is QV_SML_SYSFS_ERROR, with the text set to "unknown".
             EXPECT_EQ(qvSmlGetDeviceDieVersion(qvtest::c_apiLimitedDevice, 5, QV_SML_VERSION_UNIT_VBIOS, text,
                                                &length),
                       QV_SML_SYSFS_ERROR);
             EXPECT_STREQ(text, "unknown");
             return ret;
         }},
        {.name = "qvSmlGetPptableVersion",
         .call = [](unsigned id, unsigned, bool n) {
             char text[32];
             return qvSmlGetPptableVersion(id, sizeof text, n ? nullptr : text);
         },
         .happyCheck = [](unsigned id) {
             // The sentinel proves that a zero length is rejected before the text buffer is
             // touched.
             char text[32] = "sentinel";
             EXPECT_EQ(qvSmlGetPptableVersion(qvtest::c_apiUnknownDevice, 0, text), QV_SML_INVALID_INPUT);
             EXPECT_STREQ(text, "sentinel");
             const int ret = qvSmlGetPptableVersion(id, sizeof text, text);
             EXPECT_STREQ(text, "7.1");
             return ret;
         }},
        {.name = "qvSmlGetDiePptableVersion",
         .call = [](unsigned id, unsigned die, bool n) {
             char text[32];
             return qvSmlGetDiePptableVersion(id, die, sizeof text, n ? nullptr : text);
         },
         .die = true,
         .happyCheck = [](unsigned id) {
             char text[32] = "sentinel";
             // A zero length is rejected with 9 even for a registered device and a valid die.
             EXPECT_EQ(qvSmlGetDiePptableVersion(id, 0, 0, text), QV_SML_INVALID_INPUT);
             const int ret = qvSmlGetDiePptableVersion(id, 0, sizeof text, text);
             EXPECT_STREQ(text, "7.1");
             return ret;
         }},
        {.name = "qvSmlGetZeluVersion",
         .call = [](unsigned, unsigned, bool n) {
             char text[32];
             unsigned length = sizeof text;
             return qvSmlGetZeluVersion(n ? nullptr : text, n ? nullptr : &length);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             char text[32] = {};
             unsigned length = 6;
             const int ret = qvSmlGetZeluVersion(text, &length);
             EXPECT_STREQ(text, "12.34");  // cut to the room
             EXPECT_EQ(length, 6u);        // not written back
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

TEST_F(ApiIoFirmwareTest, RegisterFunctions) {
    // ROOT_PATH_REG_DUMP is cleared for the test, as ZELU_PATH is for the version test.
    ScopedEnv regDump("ROOT_PATH_REG_DUMP", nullptr);
    // Device 1 answers register reads from an in-memory register file.
    auto channel = std::make_shared<qvtest::QvFakeDriverDataHandler>();
    channel->registers[0x1000] = 0xCAFE;
    channel->registers[0x7800200] = 1u << 16;
    // The handler is installed on device 1 of the singleton manager, so only that device answers
    // register calls.
    qvsml::QvSystemManager::GetInstance()->GetDeviceById(qvtest::c_apiOneDieDevice)->SetDriverDataHandler(channel);
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetRegisterData",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned data[1];
             unsigned count = 1;
             return qvSmlGetRegisterData(id, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true,
         .happyCheck = [&](unsigned id) {
             unsigned data[1] = {};
             unsigned count = 1;
             const int ret = qvSmlGetRegisterData(id, 0x1000, data, &count);
             EXPECT_EQ(data[0], 0xCAFEu);
             EXPECT_EQ(count, 1u);
             // GPU id 0x12 of die 0 selected before the read.
             EXPECT_EQ(gpus.Host().Read("/sys/kernel/debug/qvcd/select_gpu_id"), "18\n");
             // A null count alone is enough for the call to fail with 9.
             EXPECT_EQ(qvSmlGetRegisterData(id, 0x1000, data, nullptr), QV_SML_INVALID_INPUT);
             return ret;
         }},
        {.name = "qvSmlGetSerialRegisterData",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned data[2];
             unsigned count = 2;
             return qvSmlGetSerialRegisterData(id, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true},
        {.name = "qvSmlSetRegisterData",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetRegisterData(id, 0x2000, 5); },
         .pointers = false,
         .happyCheck = [&](unsigned id) {
             const int ret = qvSmlSetRegisterData(id, 0x2000, 5);
             // The write is checked through the fake handler's map, not through the file system.
             EXPECT_EQ(channel->registers[0x2000], 5u);
             return ret;
         }},
        {.name = "qvSmlGetDeviceEthStatus",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned status = 0;
             return qvSmlGetDeviceEthStatus(id, n ? nullptr : &status);
         },
         .happy = QV_SML_NOT_SUPPORTED},  // not an R410-series device
        {.name = "qvSmlGetDieRegisterData",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned data[1];
             unsigned count = 1;
             return qvSmlGetDieRegisterData(id, die, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true,
         .happyCheck = [&](unsigned id) {
             unsigned data[1] = {};
             unsigned count = 1;
             // No die check: die 7 reaches the service and the selector.
             const int ret = qvSmlGetDieRegisterData(id, 7, 0x1000, data, &count);
             EXPECT_EQ(data[0], 0xCAFEu);
             // The die goes in the high 16 bits and GPU id 0x12 in the low bits. 7 << 16 is
             // 458752, and adding 18 gives "458770\n".
             EXPECT_EQ(gpus.Host().Read("/sys/kernel/debug/qvcd/select_gpu_id"), std::to_string((7 << 16) | 0x12) + "\n");
             return ret;
         }},
        {.name = "qvSmlGetDieSerialRegisterData",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned data[2];
             unsigned count = 2;
             return qvSmlGetDieSerialRegisterData(id, die, 0x1000, n ? nullptr : data, n ? nullptr : &count);
         },
         .deviceFirst = true},
        {.name = "qvSmlSetDieRegisterData",
         .call = [](unsigned id, unsigned die, bool) { return qvSmlSetDieRegisterData(id, die, 0x3000, 9); },
         .pointers = false,
         .happyCheck = [&](unsigned id) {
             // Die 1 does not exist on this one-die device, yet the write still reaches the
             // handler.
             const int ret = qvSmlSetDieRegisterData(id, 1, 0x3000, 9);
             EXPECT_EQ(channel->registers[0x3000], 9u);
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

TEST_F(ApiIoFirmwareTest, SlicingFunctions) {
    // dir and host are captured by reference in the happy checks that inspect written files.
    const std::string dir = gpus.DeviceDir(c_oneDie);
    auto& host = gpus.Host();
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetSgpuToggle",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned on = 0;
             return qvSmlGetSgpuToggle(id, n ? nullptr : &on);
         },
         .happyCheck = [](unsigned id) {
             // The sentinel 7 shows whether the call wrote the output. On success it becomes 1
             // because the mode file says "sgpu".
             unsigned on = 7;
             const int ret = qvSmlGetSgpuToggle(id, &on);
             EXPECT_EQ(on, 1u);
             on = 7;
             EXPECT_EQ(qvSmlGetSgpuToggle(qvtest::c_apiTwoDieDevice, &on), QV_SML_NOT_SUPPORTED);  // no mode file
             // On QV_SML_NOT_SUPPORTED the output is left untouched.
             EXPECT_EQ(on, 7u);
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
             const int ret = qvSmlGetSgpuInfo(id, 0, &info);
             // deviceId echoes the device id passed in, and vramQuota and minor come from the
             // sgpu0 files.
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
             return qvSmlGetSgpuAlias(id, 0, n ? nullptr : alias, n ? nullptr : &length);
         },
         .happyCheck = [](unsigned id) {
             char alias[16] = {};
             unsigned length = sizeof alias;
             const int ret = qvSmlGetSgpuAlias(id, 0, alias, &length);
             EXPECT_STREQ(alias, "team");
             // 5 is "team" plus its NUL, written back through length.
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
             // A zero length is rejected with 9, and the buffer keeps its sentinel text.
             EXPECT_EQ(qvSmlGetSgpuAnnotationsId(id, 0, text, &length), QV_SML_INVALID_INPUT);
             EXPECT_STREQ(text, "sentinel");
             length = sizeof text;
             const int ret = qvSmlGetSgpuAnnotationsId(id, 0, text, &length);
             EXPECT_STREQ(text, "42");
             // 3 is "42" plus its NUL.
             EXPECT_EQ(length, 3u);
             return ret;
         }},
        {.name = "qvSmlGetSgpuSchedulingLatency",
         .call = [](unsigned id, unsigned, bool n) {
             int values[4];
             unsigned count = 4;
             return qvSmlGetSgpuSchedulingLatency(id, 0, n ? nullptr : values, n ? nullptr : &count);
         }},
        {.name = "qvSmlSetSgpuDeviceQueuePriority",
         .call = [](unsigned id, unsigned, bool) { return qvSmlSetSgpuDeviceQueuePriority(id, 0, 3); },
         .pointers = false,
         .happyCheck = [&](unsigned id) {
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
             return qvSmlCreateSgpu(id, 1, 20, n ? nullptr : &sgpuId);
         },
         // No driver behind the fake files: slice 1 never appears, so its quota
         // cannot be written and the creation is rolled back.
         .happy = QV_SML_SYSFS_ERROR,
         .happyCheck = [&](unsigned id) {
             unsigned sgpuId = 99;
             // The sentinel 99 shows that a failed creation leaves the output id unwritten.
             const int ret = qvSmlCreateSgpu(id, 1, 20, &sgpuId);
             EXPECT_EQ(host.Read(dir + "/sgpu/create"), "1\n");
             // "1" written to remove is the rollback of slice 1, the id that was written to
             // create.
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
             const int ret = qvSmlSetSgpuToggle(id, 0);
             // Turning the toggle off rewrites the mode file from "sgpu" to "native".
             EXPECT_EQ(host.Read(dir + "/model"), "native\n");
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

// The rows above pass every pointer null at once. Here each pointer (and each
// length that must give room) is null or 0 on its own, for a registered, a
// limited and an unknown device: a function that tested only one of them
// before the lookup, or tested one after it, would answer 6 or reach the service.
TEST_F(ApiIoFirmwareTest, EachPointerAndLengthIsTestedOnItsOwn) {
    // These buffers are shared by every case and reset before each call, so one case's writes
    // cannot hide another's.
    char text[32] = "sentinel";
    unsigned length = sizeof text;
    unsigned words[2] = {};
    unsigned count = 2;
    int values[4] = {};
    using qvtest::c_apiLimitedDevice;
    using qvtest::c_apiOneDieDevice;
    using qvtest::c_apiUnknownDevice;
    constexpr auto vbios = QV_SML_VERSION_UNIT_VBIOS;
    struct Case {
        const char* name;
        std::function<int(unsigned id)> call;
        bool deviceFirst;  // a registered device is required before the pointers are tested
    };
    const Case cases[] = {
        {"qvSmlGetDeviceVersion, null text", [&](unsigned id) { return qvSmlGetDeviceVersion(id, vbios, nullptr, &length); },
         false},
        {"qvSmlGetDeviceVersion, null length", [&](unsigned id) { return qvSmlGetDeviceVersion(id, vbios, text, nullptr); },
         false},
        {"qvSmlGetDeviceDieVersion, null text",
         [&](unsigned id) { return qvSmlGetDeviceDieVersion(id, 9, vbios, nullptr, &length); }, false},
        {"qvSmlGetDeviceDieVersion, null length",
         [&](unsigned id) { return qvSmlGetDeviceDieVersion(id, 9, vbios, text, nullptr); }, false},
        {"qvSmlGetPptableVersion, length 0", [&](unsigned id) { return qvSmlGetPptableVersion(id, 0, text); }, false},
        {"qvSmlGetDiePptableVersion, length 0", [&](unsigned id) { return qvSmlGetDiePptableVersion(id, 9, 0, text); },
         false},
        {"qvSmlGetZeluVersion, null text", [&](unsigned) { return qvSmlGetZeluVersion(nullptr, &length); }, false},
        {"qvSmlGetZeluVersion, null length", [&](unsigned) { return qvSmlGetZeluVersion(text, nullptr); }, false},
        {"qvSmlGetRegisterData, null data", [&](unsigned id) { return qvSmlGetRegisterData(id, 0x1000, nullptr, &count); },
         true},
        {"qvSmlGetRegisterData, null count", [&](unsigned id) { return qvSmlGetRegisterData(id, 0x1000, words, nullptr); },
         true},
        {"qvSmlGetSerialRegisterData, null data",
         [&](unsigned id) { return qvSmlGetSerialRegisterData(id, 0x1000, nullptr, &count); }, true},
        {"qvSmlGetSerialRegisterData, null count",
         [&](unsigned id) { return qvSmlGetSerialRegisterData(id, 0x1000, words, nullptr); }, true},
        {"qvSmlGetDieRegisterData, null data",
         [&](unsigned id) { return qvSmlGetDieRegisterData(id, 0, 0x1000, nullptr, &count); }, true},
        {"qvSmlGetDieRegisterData, null count",
         [&](unsigned id) { return qvSmlGetDieRegisterData(id, 0, 0x1000, words, nullptr); }, true},
        {"qvSmlGetDieSerialRegisterData, null data",
         [&](unsigned id) { return qvSmlGetDieSerialRegisterData(id, 0, 0x1000, nullptr, &count); }, true},
        {"qvSmlGetDieSerialRegisterData, null count",
         [&](unsigned id) { return qvSmlGetDieSerialRegisterData(id, 0, 0x1000, words, nullptr); }, true},
        {"qvSmlGetSgpuAlias, null alias", [&](unsigned id) { return qvSmlGetSgpuAlias(id, 0, nullptr, &length); }, false},
        {"qvSmlGetSgpuAlias, null length", [&](unsigned id) { return qvSmlGetSgpuAlias(id, 0, text, nullptr); }, false},
        {"qvSmlGetSgpuAnnotationsId, null text",
         [&](unsigned id) { return qvSmlGetSgpuAnnotationsId(id, 0, nullptr, &length); }, false},
        {"qvSmlGetSgpuAnnotationsId, null length",
         [&](unsigned id) { return qvSmlGetSgpuAnnotationsId(id, 0, text, nullptr); }, false},
        {"qvSmlGetSgpuSchedulingLatency, null values",
         [&](unsigned id) { return qvSmlGetSgpuSchedulingLatency(id, 0, nullptr, &count); }, false},
        {"qvSmlGetSgpuSchedulingLatency, null count",
         [&](unsigned id) { return qvSmlGetSgpuSchedulingLatency(id, 0, values, nullptr); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three ids cover a registered device, a limited device and an unknown device.
        for (const unsigned id : {c_apiOneDieDevice, c_apiLimitedDevice, c_apiUnknownDevice}) {
            length = sizeof text;
            count = 2;
            std::strcpy(text, "sentinel");
            // With deviceFirst, only the registered device reaches the pointer check, so the
            // limited and unknown devices expect 6. Without it, all three expect 9.
            const int want = c.deviceFirst && id != c_apiOneDieDevice ? QV_SML_DEVICE_NOT_AVAILABLE : QV_SML_INVALID_INPUT;
            EXPECT_EQ(c.call(id), want) << "device " << id;
            // After a rejection, the text, the length and the count must each still hold the value
            // set before the call.
            EXPECT_STREQ(text, "sentinel") << "device " << id;
            EXPECT_EQ(length, sizeof text) << "device " << id;
            EXPECT_EQ(count, 2u) << "device " << id;
        }
    }
}

}  // namespace
