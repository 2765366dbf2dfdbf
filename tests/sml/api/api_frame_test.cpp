// The C API frame of the device, registry, process and topology functions:
// one table row per function (null pointers 9, unknown device 6, die out of
// range 7, in the function's order; one happy path on the standard host).

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "sml/core/sys_utils.h"
#include "sml/core/system_manager.h"
#include "sml/services/power.h"
#include "sml/services/service_manager.h"
#include "tests/sml/api/api_frame_test_support.h"

namespace {

using qvtest::QvApiFrameRow;

constexpr unsigned c_driverGpuId = 0x12;  // GPU id of device 1's layout node
// A process id far above any pid_max: never a live process of the machine.
constexpr const char* c_absentPid = "2000000000";
constexpr const char* c_absentPid2 = "2000000001";

// Board kinds and positions, a NUMA link of device 1, two running processes,
// compute-unit properties, an operating mode and board serials on top of the
// standard host.
class ApiFrameTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        using namespace qvtest::stdhost;
        // A kind-1 board: device 0 at position 0, device 1 at position 1.
        g.DieFile(c_twoDie, 0, "showtopology", "topology_type: 1\nposition: 0\ndie_id: 0\n");
        g.DieFile(c_oneDie, 0, "showtopology", "topology_type: 1\nposition: 1\ndie_id: 0\n");
        g.AddLink(2, 1, 3, 0);  // device 1 sits on NUMA node 1 (CPUs 4-7)
        g.NodeFile(2, "properties",
                   "drm_render_minor 129\ndpc_count 2\ndpc0_ap_mask 255\ndpc1_ap_mask 15\nis_vf 0\nap_per_dpc 3\n");
        g.NodeFile(2, "inactive_reason", "");
        g.Host().File(std::string(qvtest::QvFakeGpuHost::c_managerDir) + "/system_maintenance", "1\n");
        g.AddProcess({.driverPid = 10,
                      .nspid = c_absentPid,
                      .name = "burn",
                      .vram = {{c_driverGpuId, 512ull << 20}},
                      .ringbufs = {{2, c_driverGpuId}}});
        g.AddProcess({.driverPid = 12,
                      .nspid = c_absentPid2,
                      .name = "train",
                      .vram = {{c_driverGpuId, 256ull << 20}},
                      .ringbufs = {{2, c_driverGpuId}}});
        // Every board serial reads the same: one board.
        qvsml::QvSystemManager::GetInstance()->SetBoardSerialReader(
            [](qvsml::IQvDevice&, char* buffer, unsigned* length) {
                std::strncpy(buffer, "SN-1", *length);
                return QV_SML_SUCCESS;
            });
    }
};

// Recording system utilities for the thread-binding happy paths.
struct BindLog {
    std::set<unsigned> cpus;
    int calls = 0;
};
class RecordingSysUtils : public qvsml::QvSysUtils {
public:
    explicit RecordingSysUtils(BindLog& log) : m_log(log) {}
    int PthreadSetaffinityNp(pthread_t, size_t size, const cpu_set_t* set) override {
        m_log.cpus.clear();
        for (unsigned c = 0; c < size * 8; ++c) {
            if (CPU_ISSET_S(c, size, set)) m_log.cpus.insert(c);
        }
        ++m_log.calls;
        return 0;
    }
    int GetNprocs() override { return 3; }

private:
    BindLog& m_log;
};

// Rediscovers with recording utilities so that no real thread is rebound.
void RediscoverRecording(BindLog& log) {
    ASSERT_EQ(qvsml::QvSystemManager::GetInstance()->Initialize(qvsml::g_qvDeviceSearchPath,
                                                                std::make_unique<RecordingSysUtils>(log), 1),
              QV_SML_SUCCESS);
}

TEST_F(ApiFrameTest, DeviceAndRegistryFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetDeviceInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlDeviceInfo info{};
             return qvSmlGetDeviceInfo(id, n ? nullptr : &info);
         },
         .happyCheck = [](unsigned id) {
             QvSmlDeviceInfo info{};
             info.reserved = 0x5a5a;
             const int ret = qvSmlGetDeviceInfo(id, &info);
             EXPECT_EQ(info.deviceId, id);
             EXPECT_STREQ(info.bdfId, qvtest::stdhost::c_oneDie.c_str());
             EXPECT_EQ(info.gpuId, c_driverGpuId);
             EXPECT_EQ(info.nodeId, 2u);
             EXPECT_STREQ(info.uuid, "GPU-bb02");
             EXPECT_EQ(info.reserved, 0x5a5au);
             return ret;
         }},
        {.name = "qvSmlGetVirtualDevicesByPhysicalId",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlVirtualDeviceIds ids{};
             return qvSmlGetVirtualDevicesByPhysicalId(id, n ? nullptr : &ids);
         }},
        {.name = "qvSmlGetDeviceRealPath",
         .call = [](unsigned id, unsigned, bool n) {
             char path[512];
             unsigned length = sizeof path;
             return qvSmlGetDeviceRealPath(id, n ? nullptr : path, n ? nullptr : &length);
         },
         .happyCheck = [](unsigned id) {
             char path[512] = {};
             unsigned length = sizeof path;
             const int ret = qvSmlGetDeviceRealPath(id, path, &length);
             EXPECT_EQ(length, std::strlen(path) + 1);
             EXPECT_NE(std::string(path).find(qvtest::stdhost::c_oneDie), std::string::npos) << path;
             unsigned small = 4;
             EXPECT_EQ(qvSmlGetDeviceRealPath(id, path, &small), QV_SML_INPUT_TOO_SMALL);
             EXPECT_EQ(small, length);
             return ret;
         }},
        {.name = "qvSmlGetDeviceState",
         .call = [](unsigned id, unsigned, bool n) {
             int state = 0;
             return qvSmlGetDeviceState(id, n ? nullptr : &state);
         },
         .happyCheck = [](unsigned id) {
             int state = 0;
             const int ret = qvSmlGetDeviceState(id, &state);
             EXPECT_EQ(state, 1);
             // A limited device of the normal driver without a layout node: 4.
             EXPECT_EQ(qvSmlGetDeviceState(qvtest::c_apiLimitedDevice, &state), QV_SML_SYSFS_ERROR);
             return ret;
         }},
        {.name = "qvSmlGetDeviceIsaVersion",
         .call = [](unsigned id, unsigned, bool n) {
             int version = 0;
             return qvSmlGetDeviceIsaVersion(id, n ? nullptr : &version);
         },
         .happyCheck = [](unsigned id) {
             int version = 0;
             const int ret = qvSmlGetDeviceIsaVersion(id, &version);
             EXPECT_EQ(version, 10);
             return ret;
         }},
        {.name = "qvSmlGetDeviceUnavailableReason",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlDeviceUnavailableReasonInfo reason{};
             return qvSmlGetDeviceUnavailableReason(id, n ? nullptr : &reason);
         }},
        {.name = "qvSmlGetDeviceDieCount",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned count = 0;
             return qvSmlGetDeviceDieCount(id, n ? nullptr : &count);
         },
         .happyId = qvtest::c_apiTwoDieDevice,
         .happyCheck = [](unsigned id) {
             unsigned count = 0;
             const int ret = qvSmlGetDeviceDieCount(id, &count);
             EXPECT_EQ(count, 2u);
             EXPECT_EQ(qvSmlGetDeviceDieCount(qvtest::c_apiLimitedDevice, &count), QV_SML_SUCCESS);
             EXPECT_EQ(count, 1u);
             return ret;
         }},
        {.name = "qvSmlGetDieUnavailableReason",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlDeviceUnavailableReasonInfo reason{};
             return qvSmlGetDieUnavailableReason(id, die, n ? nullptr : &reason);
         },
         .die = true,
         .happyCheck = [](unsigned id) {
             QvSmlDeviceUnavailableReasonInfo reason{};
             reason.reason = 77;
             const int ret = qvSmlGetDieUnavailableReason(id, 0, &reason);
             EXPECT_EQ(reason.reason, 0u);
             // A limited device is checked against its own die count.
             EXPECT_EQ(qvSmlGetDieUnavailableReason(qvtest::c_apiLimitedDevice, 1, &reason), QV_SML_INVALID_DIE_ID);
             return ret;
         }},
        {.name = "qvSmlGetLimitedDeviceInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlDeviceInfo info{};
             return qvSmlGetLimitedDeviceInfo(id, n ? nullptr : &info);
         },
         .happyId = qvtest::c_apiLimitedDevice,
         .happyCheck = [](unsigned id) {
             QvSmlDeviceInfo info{};
             info.nodeId = 1234;
             const int ret = qvSmlGetLimitedDeviceInfo(id, &info);
             EXPECT_STREQ(info.bdfId, qvtest::stdhost::c_limited.c_str());
             EXPECT_EQ(info.nodeId, 1234u);
             EXPECT_EQ(info.brand, QV_SML_BRAND_UNKNOWN);
             // A registered device is no limited device.
             EXPECT_EQ(qvSmlGetLimitedDeviceInfo(qvtest::c_apiOneDieDevice, &info), QV_SML_DEVICE_NOT_AVAILABLE);
             return ret;
         }},
        {.name = "qvSmlGetAllLimitedDevices",
         .call = [](unsigned, unsigned, bool n) {
             QvSmlVirtualDeviceIds ids{};
             return qvSmlGetAllLimitedDevices(n ? nullptr : &ids);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             QvSmlVirtualDeviceIds ids{};
             const int ret = qvSmlGetAllLimitedDevices(&ids);
             EXPECT_EQ(ids.count, 2);
             EXPECT_EQ(ids.ids[0], 2u);
             EXPECT_EQ(ids.ids[1], 3u);
             return ret;
         }},
        {.name = "qvSmlGetOpMode",
         .call = [](unsigned, unsigned, bool n) {
             unsigned mode = 0;
             return qvSmlGetOpMode(n ? nullptr : &mode);
         },
         .device = false,
         .happyCheck = [](unsigned) {
             unsigned mode = 0;
             const int ret = qvSmlGetOpMode(&mode);
             EXPECT_EQ(mode, 1u);
             return ret;
         }},
        {.name = "qvSmlSetOpMode",
         .call = [](unsigned, unsigned, bool) { return qvSmlSetOpMode(2); },
         .pointers = false,
         .device = false,
         .happyCheck = [](unsigned) {
             const int ret = qvSmlSetOpMode(2);
             unsigned mode = 0;
             EXPECT_EQ(qvSmlGetOpMode(&mode), QV_SML_SUCCESS);
             EXPECT_EQ(mode, 2u);
             return ret;
         }},
        {.name = "qvSmlGetDeviceBoardInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlDeviceBoardInfo info{};
             return qvSmlGetDeviceBoardInfo(id, n ? nullptr : &info);
         },
         .unknownDevice = QV_SML_NOT_SUPPORTED,  // no lookup: an id without board id
         .happyCheck = [](unsigned id) {
             QvSmlDeviceBoardInfo info{};
             const int ret = qvSmlGetDeviceBoardInfo(id, &info);
             EXPECT_EQ(info.boardId, 0u);
             EXPECT_EQ(info.deviceCount, 2u);  // devices 0 and 1 share the serial
             return ret;
         }},
        {.name = "qvSmlGetDeviceIdByGpuId",
         .call = [](unsigned gpuId, unsigned, bool n) {
             unsigned id = 0;
             return qvSmlGetDeviceIdByGpuId(gpuId, n ? nullptr : &id);
         },
         .device = false,
         .happyId = c_driverGpuId | (1u << 16),  // die 1 in the upper half
         .happyCheck = [](unsigned gpuId) {
             unsigned id = 0;
             const int ret = qvSmlGetDeviceIdByGpuId(gpuId, &id);
             EXPECT_EQ(id, 1u);
             EXPECT_EQ(qvSmlGetDeviceIdByGpuId(0x99, &id), QV_SML_SUCCESS);
             EXPECT_EQ(id, 9999u);
             return ret;
         }},
        {.name = "qvSmlGetNiName",
         .call = [](unsigned index, unsigned, bool n) {
             char name[16];
             return qvSmlGetNiName(index, sizeof name, n ? nullptr : name);
         },
         .happyId = 0,
         .happyCheck = [](unsigned index) {
             char name[16] = {};
             const int ret = qvSmlGetNiName(index, sizeof name, name);
             EXPECT_STREQ(name, "mlx5_0");
             char shortName[4] = {};
             EXPECT_EQ(qvSmlGetNiName(index, sizeof shortName, shortName), QV_SML_SUCCESS);
             EXPECT_STREQ(shortName, "mlx");
             return ret;
         }},
        {.name = "qvSmlGetDeviceDieId",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned dieId = 0;
             return qvSmlGetDeviceDieId(id, n ? nullptr : &dieId);
         }},
        {.name = "qvSmlGetApAvailableInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlXcoreAp ap{};
             return qvSmlGetApAvailableInfo(id, n ? nullptr : &ap);
         },
         .happyCheck = [](unsigned id) {
             QvSmlXcoreAp ap{};
             const int ret = qvSmlGetApAvailableInfo(id, &ap);
             EXPECT_EQ(ap.dpcCount, 2);
             EXPECT_EQ(ap.apMask[0], 255);
             EXPECT_EQ(ap.apMask[1], 15);
             EXPECT_EQ(ap.apPerDpc, 4);
             return ret;
         }},
        {.name = "qvSmlGetVendorId",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned vendor = 0;
             return qvSmlGetVendorId(id, n ? nullptr : &vendor);
         },
         .happyCheck = [](unsigned id) {
             unsigned vendor = 0;
             const int ret = qvSmlGetVendorId(id, &vendor);
             EXPECT_EQ(vendor, 0x9999u);
             return ret;
         }},
        {.name = "qvSmlGetVendorDeviceId",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned device = 0;
             return qvSmlGetVendorDeviceId(id, n ? nullptr : &device);
         },
         .happyCheck = [](unsigned id) {
             unsigned device = 0;
             const int ret = qvSmlGetVendorDeviceId(id, &device);
             EXPECT_EQ(device, 0x4001u);
             return ret;
         }},
        {.name = "qvSmlGetDeviceBoardType",
         .call = [](unsigned id, unsigned, bool n) {
             char type[16];
             unsigned size = sizeof type;
             return qvSmlGetDeviceBoardType(id, n ? nullptr : &size, n ? nullptr : type);
         },
         .happyCheck = [](unsigned id) {
             char type[16] = {};
             unsigned size = sizeof type;
             const int ret = qvSmlGetDeviceBoardType(id, &size, type);
             EXPECT_STREQ(type, "0x17");
             unsigned small = 2;
             EXPECT_EQ(qvSmlGetDeviceBoardType(id, &small, type), QV_SML_INPUT_TOO_SMALL);
             EXPECT_EQ(small, 5u);
             return ret;
         }},
        {.name = "qvSmlGetSysInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSysInfo info{};
             return qvSmlGetSysInfo(id, n ? nullptr : &info);
         },
         .happyCheck = [](unsigned id) {
             QvSmlSysInfo info{};
             const int ret = qvSmlGetSysInfo(id, &info);
             EXPECT_EQ(info.gpuId, c_driverGpuId);
             EXPECT_STREQ(info.renderName, "renderD129");
             EXPECT_STREQ(info.cardName, "card1");
             // The virtualization driver's PF carries a VF: refused.
             EXPECT_EQ(qvSmlGetSysInfo(qvtest::c_apiQvgvmDevice, &info), QV_SML_NOT_SUPPORTED);
             return ret;
         }},
        {.name = "qvSmlGetRenderId",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned minor = 0;
             return qvSmlGetRenderId(id, n ? nullptr : &minor);
         },
         .happyCheck = [](unsigned id) {
             unsigned minor = 7;
             const int ret = qvSmlGetRenderId(id, &minor);
             EXPECT_EQ(minor, 129u);
             // A device without a layout node has no render minor.
             EXPECT_EQ(qvSmlGetRenderId(qvtest::c_apiQvgvmDevice, &minor), QV_SML_SUCCESS);
             EXPECT_EQ(minor, 0u);
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

TEST_F(ApiFrameTest, ProcessFunctions) {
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
             std::memset(records, 0, sizeof records);
             const int ret = qvSmlGetProcessInfo(2, records);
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
             EXPECT_EQ(records[0].entries[0].usedVram, 512ull << 20);
             EXPECT_EQ(records[0].entries[0].sgpuId, -1);
             return ret;
         }},
        {.name = "qvSmlGetSingleGpuProcess",
         .call = [](unsigned id, unsigned, bool n) {
             static QvSmlProcessInfo records[2];
             unsigned count = 2;
             return qvSmlGetSingleGpuProcess(id, n ? nullptr : &count, n ? nullptr : records);
         },
         .happyCheck = [](unsigned id) {
             static QvSmlProcessInfo records[2];
             unsigned count = 2;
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

TEST_F(ApiFrameTest, TopologyFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        // GPU indexes are device ids; the topology object answers 6 for one it does not know.
        {.name = "qvSmlGetDeviceTopology",
         .call = [](unsigned gpu, unsigned, bool n) {
             QvSmlGpuTopologyLevel level{};
             return qvSmlGetDeviceTopology(gpu, 0, n ? nullptr : &level);
         },
         .happyCheck = [](unsigned gpu) {
             QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_UNKNOWN;
             const int ret = qvSmlGetDeviceTopology(gpu, 0, &level);
             EXPECT_EQ(level, QV_SML_TOPOLOGY_SELVOLINK);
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
             unsigned mask[2] = {1, 1};
             const int ret = qvSmlGetCpuAffinity(gpu, 2, mask);
             EXPECT_EQ(mask[0], 0xF0u);
             EXPECT_EQ(mask[1], 0u);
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
             EXPECT_EQ(count, 2u);
             EXPECT_EQ(length, 7u);
             return ret;
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

// Functions whose result is a value, not a code.
TEST_F(ApiFrameTest, ValueResults) {
    EXPECT_EQ(qvSmlGetDeviceCount(), 2);
    EXPECT_EQ(qvSmlGetPfDeviceCount(), 1);
    EXPECT_EQ(qvSmlGetTargetNiCount(), 1);
    EXPECT_EQ(qvSmlGetDeviceBoardId(qvtest::c_apiUnknownDevice), 0xFFFFFFFFu);
    EXPECT_EQ(qvSmlGetTopologyId(qvtest::c_apiUnknownDevice), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(qvSmlGetTopologyId(qvtest::c_apiOneDieDevice), -1);  // no topology_id in its layout record
    EXPECT_STREQ(qvSmlGetErrorString(QV_SML_SUCCESS), "Done");
    EXPECT_STREQ(qvSmlGetErrorString(QV_SML_INPUT_TOO_SMALL), "An input argument is not large enough");
}

// The UUID texts of the driver's layout: the local UUID alone decides the room,
// remote UUIDs are cut to it, and short room or count gives 10 with the needs.
TEST_F(ApiFrameTest, UuidRoomAndCounts) {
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
    for (const auto& c : cases) {
        char local[32] = "keep";
        char remote[32] = "keep";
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
    count = 1;
    EXPECT_EQ(qvSmlGetLocalAndMultipleRemoteUuid(local, withNull, &count, &length), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(qvSmlGetLocalAndRemoteUuid(local, r0, &length), QV_SML_SYSFS_ERROR);
}

// The listing functions report no count: a capacity below the number of
// processes gives the listing's code and no record beyond the room.
TEST_F(ApiFrameTest, ListingBelowTheProcessCountStaysInTheRoom) {
    static QvSmlProcessInfo records[2];
    std::memset(records, 0, sizeof records);
    records[1].pid = 5;
    EXPECT_EQ(qvSmlGetProcessInfo(1, records), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(records[0].pid, 2000000000u);
    EXPECT_EQ(records[1].pid, 5u);
}

// qvSmlInit without flags discovers once and rebuilds only the services.
TEST_F(ApiFrameTest, InitAgainRebuildsTheServicesOnly) {
    auto* services = qvsml::QvServiceManager::GetInstance();
    const auto power = services->Get<qvsml::QvPower>();
    const auto topology = qvsml::QvSystemManager::GetInstance()->GetTopology();
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_NE(services->Get<qvsml::QvPower>(), power);
    EXPECT_EQ(qvsml::QvSystemManager::GetInstance()->GetTopology(), topology);
}

TEST_F(ApiFrameTest, LimitedDeviceInfoHasNoUuidNorBrand) {
    QvSmlDeviceInfo info{};
    std::memset(&info, 'x', sizeof info);
    info.nodeId = 1234;
    ASSERT_EQ(qvSmlGetLimitedDeviceInfo(qvtest::c_apiLimitedDevice, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.deviceId, qvtest::c_apiLimitedDevice);
    EXPECT_STREQ(info.uuid, "");
    EXPECT_EQ(info.brand, QV_SML_BRAND_UNKNOWN);
    EXPECT_EQ(info.nodeId, 1234u);
    EXPECT_EQ(info.reserved, 0x78787878u);  // never written
}

// A registered virtual function (its layout node says is_vf) next to the
// standard host's devices: device 2.
class ApiVfDeviceTest : public qvtest::QvApiFrameTest {
protected:
    static constexpr unsigned c_vfDevice = 2;
    void Customize(qvtest::QvFakeGpuHost& g) override {
        g.AddGpu({.bdf = "0000:c3:00.0", .nodeId = 4, .gpuId = 0x14, .uniqueId = "cc04", .nodeIsVf = true});
    }
};

TEST_F(ApiVfDeviceTest, DieIdIsRefusedForAVirtualFunction) {
    QvSmlDeviceInfo info{};
    ASSERT_EQ(qvSmlGetDeviceInfo(c_vfDevice, &info), QV_SML_SUCCESS);
    ASSERT_EQ(info.virtualizationMode, QV_SML_VIRTUALIZATION_VF);
    unsigned dieId = 77;
    EXPECT_EQ(qvSmlGetDeviceDieId(c_vfDevice, &dieId), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(dieId, 77u);
    EXPECT_EQ(qvSmlGetDeviceDieId(qvtest::c_apiOneDieDevice, &dieId), QV_SML_SUCCESS);
    EXPECT_EQ(dieId, 0u);
}

class ApiTopologyIdTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        g.NodeFile(2, "properties", "drm_render_minor 129\ntopology_id 9\n");
    }
};

TEST_F(ApiTopologyIdTest, TopologyIdOfTheLayoutRecord) { EXPECT_EQ(qvSmlGetTopologyId(1), 9); }

TEST(ApiInitTest, InitDiscoversOnceUnlessForced) {
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    BuildStandardHost(gpus);
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    // A GPU removed after discovery stays until a forced rediscovery.
    gpus.Host().Remove(gpus.DeviceDir(qvtest::stdhost::c_oneDie));
    EXPECT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlGetDeviceCount(), 2);
    EXPECT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlGetDeviceCount(), 1);
}

// Before the library has discovered anything, and after a discovery that found
// nothing, the objects that discovery builds do not exist: the functions that
// need them say so instead of using them.
TEST(ApiWithoutObjectsTest, FunctionsNeedingDiscoveredObjectsGiveNoDevices) {
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    BuildStandardHost(gpus);
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    QvSmlGpuTopologyLevel level{};
    unsigned value = 0;
    unsigned mask[1] = {};
    char text[16] = {};
    static QvSmlProcessInfo records[1];
    static QvSmlProcessInfo_v3 records3[1];
    QvSmlSelvoLinkRemoteInfo peer{};
    const Case cases[] = {
        {"qvSmlGetDeviceTopology", [&] { return qvSmlGetDeviceTopology(0, 1, &level); }},
        {"qvSmlGetDeviceDistance", [&] { return qvSmlGetDeviceDistance(0, 1, &value); }},
        {"qvSmlGetCpuAffinity", [&] { return qvSmlGetCpuAffinity(0, 1, mask); }},
        {"qvSmlGetNodeAffinity", [&] { return qvSmlGetNodeAffinity(0, 1, mask); }},
        {"qvSmlSetCpuAffinity", [&] { return qvSmlSetCpuAffinity(0); }},
        {"qvSmlClearCpuAffinity", [&] { return qvSmlClearCpuAffinity(0); }},
        {"qvSmlGetCpuAffinityStr", [&] { return qvSmlGetCpuAffinityStr(0, sizeof text, text); }},
        {"qvSmlGetNiTopology", [&] { return qvSmlGetNiTopology(0, 0, &level); }},
        {"qvSmlGetSelvoLinkRemoteInfo", [&] { return qvSmlGetSelvoLinkRemoteInfo(0, 4, &peer); }},
        {"qvSmlGetNumberOfProcess", [&] { return qvSmlGetNumberOfProcess(&value); }},
        {"qvSmlGetProcessInfo", [&] { return qvSmlGetProcessInfo(1, records); }},
        {"qvSmlGetAllProcessInfo_v3", [&] { return qvSmlGetAllProcessInfo_v3(1, records3); }},
        {"qvSmlGetNumberOfAllProcess", [&] { return qvSmlGetNumberOfAllProcess(&value); }},
        {"qvSmlKillAllPorcess", [&] { return qvSmlKillAllPorcess(); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), QV_SML_NO_DEVICES) << c.name << " before init";

    // A forced rediscovery that finds nothing drops the objects of the earlier one.
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlGetDeviceTopology(0, 1, &level), QV_SML_SUCCESS);
    gpus.Host().Remove(gpus.DeviceDir(qvtest::stdhost::c_twoDie)).Remove(gpus.DeviceDir(qvtest::stdhost::c_oneDie))
        .Remove(gpus.DeviceDir(qvtest::stdhost::c_qvgvm));
    ASSERT_EQ(qvSmlInitWithFlags(1), QV_SML_NO_DEVICES);
    EXPECT_EQ(qvSmlGetDeviceCount(), 0);
    for (const auto& c : cases) EXPECT_EQ(c.call(), QV_SML_NO_DEVICES) << c.name << " after finding nothing";
    EXPECT_EQ(qvSmlGetDieSelvoLinkRemoteInfo(0, 0, 4, nullptr), QV_SML_DEVICE_NOT_AVAILABLE);
}

// A device without a layout-node GPU id in slicing mode: its slices' processes.
class ApiSlicedProcessTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        using namespace qvtest::stdhost;
        g.Host().File(g.DeviceDir(c_qvgvm) + "/model", "sgpu\n");
        // Slice 1 of device 100: a sub-device node with GPU id 0x30.
        g.NodeFile(5, "gid", "0x30\n").NodeFile(5, "type", "sgpu-sub-dev\n");
        g.NodeFile(5, "location", c_qvgvm + "\n").NodeFile(5, "local_id", "1\n");
        g.AddProcess({.driverPid = 11, .nspid = c_absentPid, .name = "sliced", .vram = {{0x30, 512ull << 20}}});
    }
};

TEST_F(ApiSlicedProcessTest, SingleGpuProcessOfASlicedDevice) {
    static QvSmlProcessInfo_v3 records[2];
    unsigned count = 2;
    ASSERT_EQ(qvSmlGetSingleGpuProcess_v3(qvtest::c_apiQvgvmDevice, &count, records), QV_SML_SUCCESS);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(records[0].name, "sliced");
    EXPECT_EQ(records[0].entries[0].deviceId, qvtest::c_apiQvgvmDevice);
    EXPECT_EQ(records[0].entries[0].sgpuId, 1);
}

// Calls in other threads keep the objects they hold while a forced
// rediscovery replaces them (run under the sanitizers, a freed object in use
// is reported).
TEST(ApiConcurrencyTest, ForcedRediscoveryDuringCalls) {
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    BuildStandardHost(gpus);
    gpus.AddLink(2, 1, 3, 0);
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto caller = [&] {
        while (!stop.load()) {
            QvSmlDeviceInfo info{};
            QvSmlGpuTopologyLevel level{};
            char cpus[16] = {};
            if (qvSmlGetDeviceInfo(1, &info) != QV_SML_SUCCESS) ++failures;
            if (qvSmlGetDeviceTopology(1, 0, &level) != QV_SML_SUCCESS || level != QV_SML_TOPOLOGY_SELVOLINK)
                ++failures;
            if (qvSmlGetCpuAffinityStr(1, sizeof cpus, cpus) != QV_SML_SUCCESS) ++failures;
        }
    };
    std::thread a(caller);
    std::thread b(caller);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
