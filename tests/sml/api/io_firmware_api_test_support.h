#pragma once
// The PCIe, version, register and GPU-slicing families on the standard host:
// device 1 (0000:83:00.0, one die, brand 2) answers every function; slice 1 of
// it exists and it is in slicing mode. The limited device 0000:13:00.0 has
// VBIOS texts for both dies.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace qvtest {

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An SMBIOS table with a system slot (id 0x0304) for bus 0x83, device 0.
inline std::string SlotTable() {
    std::string slot(0x11, '\0');
    slot[0] = 9;
    slot[1] = 0x11;
    slot[0x09] = 0x04;
    slot[0x0A] = 0x03;
    slot[0x0F] = static_cast<char>(0x83);
    slot[0x10] = 0;
    slot += std::string("PCIE3\0\0", 7);
    return slot + std::string("\x7f\x04\x00\x00\x00\x00", 6);
}

// Device 1 (0000:83:00.0, one die, brand 2) answers every function of this
// file; slice 1 of it exists and it is in slicing mode. The limited device
// 0000:13:00.0 has VBIOS texts for both dies.
class QvIoFirmwareApiTest : public QvApiFrameTest {
protected:
    void Customize(QvFakeGpuHost& g) override {
        auto& h = g.Host();
        // PCIe.
        g.DieFile(stdhost::c_oneDie, 0, "pcicurrentlinkspeed", "8.0 GT/s PCIe\n");
        g.DieFile(stdhost::c_oneDie, 0, "pcicurrentlinkwidth", "16\n");
        g.DieFile(stdhost::c_oneDie, 0, "showvmtype", "guest\n");
        g.DieFile(stdhost::c_oneDie, 0, "showupstreambandwidth", "a: 11\nb: 12\nc: 13\nd: 14\ne: 15\nf: 16\n");
        h.File("/sys/firmware/dmi/tables/DMI", SlotTable());
        // Versions.
        g.DieFile(stdhost::c_oneDie, 0, "showvbios", "VBIOS version: 1.4.2\n");
        g.DieFile(stdhost::c_oneDie, 0, "showdriverversion", "driver version: 3.0.1\n");
        g.DieFile(stdhost::c_oneDie, 0, "showfwinfo", "SMP0 fw: 2.1.0\nCCX0 fw: 0.5\n");
        g.DieFile(stdhost::c_oneDie, 0, "showpptableversion", "pptable version: 7.1\n");
        g.DieFile(stdhost::c_limited, 0, "showvbios", "VBIOS version: 0.9.9\n");
        g.DieFile(stdhost::c_limited, 1, "showvbios", "VBIOS version: 0.9.8\n");
        h.File("/opt/zelu/lib/libzrruntime.so", FileBytes(QV_VERSION_LIB_RUNTIME_OK));
        // Registers: the GPU selector of the driver's debugfs.
        h.File("/sys/kernel/debug/qvcd/select_gpu_id", "");
        // GPU slicing.
        const std::string dir = g.DeviceDir(stdhost::c_oneDie);
        h.File(dir + "/model", "sgpu\n");
        h.File(dir + "/sgpu/available_devcnt", "15\n").File(dir + "/sgpu/available_vram_quota", "300\n");
        h.File(dir + "/sgpu/available_sched_quota", "40\n").File(dir + "/sgpu/total_vram_quota", "1000\n");
        h.File(dir + "/sgpu/sched_timeslice", "2000\n").File(dir + "/sgpu/sched_class", "1\n");
        h.File(dir + "/sgpu/create", "").File(dir + "/sgpu/remove", "");
        const std::string slice = dir + "/sgpu/sgpu0/";
        h.File(slice + "node_id", "2\n").File(slice + "gpu_id", "48\n").File(slice + "vram_quota", "512\n");
        h.File(slice + "sched_quota", "25\n").File(slice + "sched_priority", "1\n").File(slice + "minor", "130\n");
        h.File(slice + "online", "1\n").File(slice + "alias", "team\n").File(slice + "annotations", "id=42;x=1\n");
        const std::string reading = g.SmiDir(stdhost::c_oneDie, 0) + "sgpu0/";
        h.File(reading + "overrun", "max: 10\navg: 3\n").File(reading + "utilization", "37\n");
        h.File(reading + "meminfo", "total 1024\nused 24\nfree 1000\n");
    }
};

// Room the single-pointer cases write through; reset before every call.
struct QvCallerRoom {
    char text[32] = "sentinel";
    unsigned length = sizeof text;
    unsigned words[2] = {};
    unsigned count = 2;
    int values[4] = {};
};

// A function with one pointer null or one length 0 (the others valid).
struct QvSingleArgumentCase {
    const char* name;
    std::function<int(unsigned id)> call;
    bool deviceFirst;  // a registered device is required before the pointers are tested
};

// Each case for a registered, a limited and an unknown device: 9 (or 6 for a
// function that looks the device up first), and the caller's room untouched.
inline void QvRunSingleArgumentCases(const std::vector<QvSingleArgumentCase>& cases, QvCallerRoom& room) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const unsigned id : {c_apiOneDieDevice, c_apiLimitedDevice, c_apiUnknownDevice}) {
            room = QvCallerRoom{};
            const int want = c.deviceFirst && id != c_apiOneDieDevice ? QV_SML_DEVICE_NOT_AVAILABLE : QV_SML_INVALID_INPUT;
            EXPECT_EQ(c.call(id), want) << "device " << id;
            EXPECT_STREQ(room.text, "sentinel") << "device " << id;
            EXPECT_EQ(room.length, sizeof room.text) << "device " << id;
            EXPECT_EQ(room.count, 2u) << "device " << id;
        }
    }
}

}  // namespace qvtest
