// The C API frame of the device and registry functions: one table row per
// function (null pointers 9, unknown device 6, die out of range 7, in the
// function's order; one happy path on the standard host), and their own rules.

#include <cstring>
#include <string>

#include "qvsml.h"
#include "sml/core/system_manager.h"
#include "tests/sml/api/registry_api_test_support.h"
#include "sml/services/power.h"
#include "sml/services/service_manager.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::c_absentPid;
using qvtest::c_absentPid2;
using qvtest::c_driverGpuId;

// The only change from QvRegistryApiTest is a properties file for die 1 of device 0, so the die
// form of the AP query has a second die with values of its own.
class DeviceApiTest : public qvtest::QvRegistryApiTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        QvRegistryApiTest::Customize(g);
        // Only dpc0 is given a mask, so die 1 later reads dpcCount 1, apMask[0] 7 and apMask[1] 0.
        g.NodeFile(1, "properties1", "dpc_count 1\ndpc0_ap_mask 7\nap_per_dpc 2\n");  // die 1 of device 0
    }
};

// Extra row fields used here: .device = false for functions without a device id, .happyId to
// replace the id of the happy call, .unknownDevice to replace the expected code for an unknown id,
// and .happyCheck, which makes the happy call itself, checks the outputs and returns the call's
// code.
TEST_F(DeviceApiTest, DeviceAndRegistryFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetDeviceInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlDeviceInfo info{};
             return qvSmlGetDeviceInfo(id, n ? nullptr : &info);
         },
         .happyCheck = [](unsigned id) {
             QvSmlDeviceInfo info{};
             // reserved is preset and checked afterwards, which proves the call fills the named
             // fields but leaves reserved as it was.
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
             // The length written back counts the terminator, so it is strlen(path) + 1.
             EXPECT_EQ(length, std::strlen(path) + 1);
             EXPECT_NE(std::string(path).find(qvtest::stdhost::c_oneDie), std::string::npos) << path;
             unsigned small = 4;
             // A 4-byte buffer is refused, and small is overwritten with the length the full path
             // needs, the same value as above.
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
             // The standard host's one-die device reports state 1.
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
             // reason is preset to 77, so the check below shows the call really writes 0.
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
             // nodeId is preset and must survive the call: the limited form does not write it.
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
             // The call takes no id, so .device = false. The limited devices are numbered 2 and 3,
             // after the two registered devices 0 and 1 (see qvSmlGetDeviceCount below).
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
             // This row follows the getter's row, whose check expects mode 1. Here the setter's
             // effect is read back as 2.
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
             // An unmatched GPU id still succeeds and yields device id 9999.
             EXPECT_EQ(qvSmlGetDeviceIdByGpuId(0x99, &id), QV_SML_SUCCESS);
             EXPECT_EQ(id, 9999u);
             return ret;
         }},
        {.name = "qvSmlGetDeviceDieIdByGpuId",
         .call = [](unsigned gpuId, unsigned, bool n) {
             unsigned id = 0;
             unsigned die = 0;
             return qvSmlGetDeviceDieIdByGpuId(gpuId, n ? nullptr : &id, n ? nullptr : &die);
         },
         .device = false,
         .happyId = c_driverGpuId | (1u << 16),  // die 1 in the upper half
         .happyCheck = [](unsigned gpuId) {
             unsigned id = 0;
             unsigned die = 0;
             const int ret = qvSmlGetDeviceDieIdByGpuId(gpuId, &id, &die);
             EXPECT_EQ(id, 1u);
             EXPECT_EQ(die, 1u);
             // Either pointer alone null is 9 too.
             EXPECT_EQ(qvSmlGetDeviceDieIdByGpuId(gpuId, &id, nullptr), QV_SML_INVALID_INPUT);
             EXPECT_EQ(qvSmlGetDeviceDieIdByGpuId(gpuId, nullptr, &die), QV_SML_INVALID_INPUT);
             // No GPU carries 0x99: 9999 and the upper half as it is, still 0.
             EXPECT_EQ(qvSmlGetDeviceDieIdByGpuId(0x50099, &id, &die), QV_SML_SUCCESS);
             EXPECT_EQ(id, 9999u);
             EXPECT_EQ(die, 5u);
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
             // The six-character name is cut to fit the 4-byte buffer as three characters plus the
             // terminator, and the call still succeeds.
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
             // From the standard host's one-die device: two DPCs with masks 255 and 15, and 4 APs
             // per DPC.
             const int ret = qvSmlGetApAvailableInfo(id, &ap);
             EXPECT_EQ(ap.dpcCount, 2);
             EXPECT_EQ(ap.apMask[0], 255);
             EXPECT_EQ(ap.apMask[1], 15);
             EXPECT_EQ(ap.apPerDpc, 4);
             return ret;
         }},
        {.name = "qvSmlGetDieApAvailableInfo",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlXcoreAp ap{};
             return qvSmlGetDieApAvailableInfo(id, die, n ? nullptr : &ap);
         },
         .die = true,
         .happyCheck = [](unsigned id) {
             QvSmlXcoreAp ap{};
             const int ret = qvSmlGetDieApAvailableInfo(id, 0, &ap);
             EXPECT_EQ(ap.dpcCount, 2);
             EXPECT_EQ(ap.apMask[1], 15);
             // Die 1 of the two-die device answers from its own properties.
             EXPECT_EQ(qvSmlGetDieApAvailableInfo(qvtest::c_apiTwoDieDevice, 1, &ap), QV_SML_SUCCESS);
             EXPECT_EQ(ap.dpcCount, 1);
             EXPECT_EQ(ap.apMask[0], 7);
             EXPECT_EQ(ap.apMask[1], 0);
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
             // The full board type is "0x17", four characters.
             const int ret = qvSmlGetDeviceBoardType(id, &size, type);
             EXPECT_STREQ(type, "0x17");
             unsigned small = 2;
             // With room for only 2 bytes the call fails, and small becomes 5: the four characters
             // plus the terminator.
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
             // minor is preset to 7, so the 129 that follows (matching renderD129) and the 0 for
             // the device without a layout node are both real writes.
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

// Functions whose result is a value, not a code.
TEST_F(DeviceApiTest, ValueResults) {
    // These functions return values directly, so errors come back in the value itself. An unknown
    // board id gives 0xFFFFFFFF, while qvSmlGetTopologyId returns the unknown-device code as its
    // value.
    EXPECT_EQ(qvSmlGetDeviceCount(), 2);
    EXPECT_EQ(qvSmlGetPfDeviceCount(), 1);
    EXPECT_EQ(qvSmlGetTargetNiCount(), 1);
    EXPECT_EQ(qvSmlGetDeviceBoardId(qvtest::c_apiUnknownDevice), 0xFFFFFFFFu);
    EXPECT_EQ(qvSmlGetTopologyId(qvtest::c_apiUnknownDevice), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(qvSmlGetTopologyId(qvtest::c_apiOneDieDevice), -1);  // no topology_id in its layout record
    EXPECT_STREQ(qvSmlGetErrorString(QV_SML_SUCCESS), "Done");
    EXPECT_STREQ(qvSmlGetErrorString(QV_SML_INPUT_TOO_SMALL), "An input argument is not large enough");
}

// qvSmlInit without flags discovers once and rebuilds only the services.
TEST_F(DeviceApiTest, InitAgainRebuildsTheServicesOnly) {
    // Pointers are saved before the second init. A different QvPower afterwards shows the services
    // were rebuilt; the same topology shows discovery was not repeated.
    auto* services = qvsml::QvServiceManager::GetInstance();
    const auto power = services->Get<qvsml::QvPower>();
    const auto topology = qvsml::QvSystemManager::GetInstance()->GetTopology();
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_NE(services->Get<qvsml::QvPower>(), power);
    EXPECT_EQ(qvsml::QvSystemManager::GetInstance()->GetTopology(), topology);
}

TEST_F(DeviceApiTest, LimitedDeviceInfoHasNoUuidNorBrand) {
    QvSmlDeviceInfo info{};
    // Filling every byte with 'x' (0x78) makes any field the call leaves alone keep 0x78 bytes;
    // reserved at 0x78787878 proves it was not written.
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
class ApiVfDeviceTest : public qvtest::QvRegistryApiTest {
protected:
    // The device added in Customize is expected at id 2, the id the test queries.
    static constexpr unsigned c_vfDevice = 2;
    void Customize(qvtest::QvFakeGpuHost& g) override {
        g.AddGpu({.bdf = "0000:c3:00.0", .nodeId = 4, .gpuId = 0x14, .uniqueId = "cc04", .nodeIsVf = true});
    }
};

TEST_F(ApiVfDeviceTest, DieIdIsRefusedForAVirtualFunction) {
    QvSmlDeviceInfo info{};
    ASSERT_EQ(qvSmlGetDeviceInfo(c_vfDevice, &info), QV_SML_SUCCESS);
    ASSERT_EQ(info.virtualizationMode, QV_SML_VIRTUALIZATION_VF);
    // dieId is preset to 77 and must stay unchanged after the refusal.
    unsigned dieId = 77;
    EXPECT_EQ(qvSmlGetDeviceDieId(c_vfDevice, &dieId), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(dieId, 77u);
    EXPECT_EQ(qvSmlGetDeviceDieId(qvtest::c_apiOneDieDevice, &dieId), QV_SML_SUCCESS);
    EXPECT_EQ(dieId, 0u);
}

// A plain test without a fixture: it makes its own registry reset and host. reset is declared
// first, so it is destroyed after the host.
TEST(ApiInitTest, InitDiscoversOnceUnlessForced) {
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    BuildStandardHost(gpus);
    ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    // A GPU removed after discovery stays until a forced rediscovery.
    gpus.Host().Remove(gpus.DeviceDir(qvtest::stdhost::c_oneDie));
    EXPECT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlGetDeviceCount(), 2);
    // Flag 1 forces rediscovery, so the removed GPU disappears and the count drops from 2 to 1.
    EXPECT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
    EXPECT_EQ(qvSmlGetDeviceCount(), 1);
}

}  // namespace
