// The library's discovery against the bundled simulated hosts, end to end:
// the real registry reading the served tree through QV_HOST_ROOT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sml/core/device.h"
#include "sml/core/system_manager.h"
#include "sml/services/register.h"
#include "sml/services/topology.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

using qvsml::QvSystemManager;

struct Expected {
    unsigned id;
    const char* bdf;
    unsigned dies;
    unsigned gpuId;
};

class SimHostDiscoveryTest : public qvtest::QvSimHostTest {
protected:
    QvSystemManager& Registry() { return *QvSystemManager::GetInstance(); }
    void Discover() { ASSERT_EQ(Registry().Initialize("/sys/bus/pci/devices", nullptr, 1), QV_SML_SUCCESS); }
    void ExpectDevices(const std::vector<Expected>& want) {
        for (const auto& w : want) {
            auto device = Registry().GetDeviceById(w.id);
            ASSERT_TRUE(device) << "device " << w.id;
            EXPECT_EQ(device->GetBdfId(), w.bdf) << w.id;
            EXPECT_EQ(device->GetDieCount(), w.dies) << w.bdf;
            EXPECT_EQ(device->GetDriverGpuId(0), w.gpuId) << w.bdf;
        }
    }
    qvtest::QvRegistryReset m_reset;
};

TEST_F(SimHostDiscoveryTest, SmallHostHasOneSingleDieDevice) {
    ASSERT_NO_FATAL_FAILURE(StartHost("small"));
    ASSERT_NO_FATAL_FAILURE(Discover());
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 1u);
    ExpectDevices({{0, "0000:03:00.0", 1, 4660}});
    auto device = Registry().GetDeviceById(0);
    EXPECT_EQ(device->GetDeviceName(), "QVR410-AL");
    EXPECT_EQ(device->GetDeviceBrand(), QV_SML_BRAND_QVR);
    EXPECT_TRUE(device->IsQvr410());
    EXPECT_FALSE(Registry().GetDeviceById(1));
    EXPECT_EQ(Registry().GetTargetNiCount(), 0);
    // The register service selects the GPU and die, then reads through reg_dump.
    qvsml::QvRegister registers;
    unsigned value = 0, count = 1;
    ASSERT_EQ(registers.GetRegisterData(*device, 0x1000, &value, &count), QV_SML_SUCCESS);
    EXPECT_EQ(value, 0x00c0ffeeu);
    EXPECT_EQ(Host().Read("/sys/kernel/debug/qvcd/select_gpu_id"), "4660\n");
    unsigned eth = 9;
    ASSERT_EQ(registers.GetDeviceEthStatus(*device, &eth), QV_SML_SUCCESS);
    EXPECT_EQ(eth, 1u);
}

TEST_F(SimHostDiscoveryTest, FullHostHasEightTwoDieDevicesOnFourBoards) {
    ASSERT_NO_FATAL_FAILURE(StartHost("full"));
    ASSERT_NO_FATAL_FAILURE(Discover());
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 8u);
    EXPECT_EQ(Registry().GetPfDeviceCount(), 0);
    const char* bdfs[] = {"0000:03:00.0", "0000:04:00.0", "0000:13:00.0", "0000:14:00.0",
                          "0000:83:00.0", "0000:84:00.0", "0000:93:00.0", "0000:94:00.0"};
    std::vector<Expected> want;
    for (unsigned i = 0; i < 8; ++i) want.push_back({i, bdfs[i], 2, 0x5a10 + i * 0x10});
    ExpectDevices(want);
    EXPECT_EQ(Registry().GetDeviceById(5)->GetDeviceName(), "QVP190-A");
    EXPECT_TRUE(Registry().GetDeviceById(5)->IsQvp190());
    // Dies numbered across devices, as the compute runtime counts them.
    auto die = Registry().GetDieByZeluId(5);
    ASSERT_TRUE(die);
    EXPECT_EQ(die->device->GetBdfId(), "0000:13:00.0");
    EXPECT_EQ(die->die, 1u);
    // The NIC behind the first board's switch.
    ASSERT_EQ(Registry().GetTargetNiCount(), 1);
    char name[16] = {};
    ASSERT_EQ(Registry().GetNiName(0, sizeof name, name), QV_SML_SUCCESS);
    EXPECT_STREQ(name, "mlx5_0");
    // DRM names from /dev/dri/by-path, the layout root's UUIDs, the driver's process tree.
    QvSmlSysInfo sys{};
    Registry().GetDeviceById(1)->GetSysInfo(&sys);
    EXPECT_STREQ(sys.renderName, "renderD129");
    EXPECT_STREQ(sys.cardName, "card1");
    std::string local;
    std::vector<std::string> remotes;
    ASSERT_EQ(Registry().GetLocalAndRemoteUuid(local, remotes), QV_SML_SUCCESS);
    EXPECT_EQ(local, "c3a1f0de-51a7-4d2e-9b1e-0000000000f1");
    EXPECT_EQ(remotes, std::vector<std::string>{"c3a1f0de-51a7-4d2e-9b1e-0000000000f2"});
    std::vector<QvSmlProcessInfo_v3> processes(2);
    unsigned count = 0;
    ASSERT_EQ(Registry().GetProcessInfo_v3(processes.data(), 2, &count, -1, false), QV_SML_SUCCESS);
    ASSERT_EQ(count, 1u) << "the device-node holder is the same process";
    EXPECT_EQ(processes[0].pid, 4242u);
    EXPECT_STREQ(processes[0].name, "qvburn");
    ASSERT_EQ(processes[0].entryCount, 2u);
    EXPECT_STREQ(processes[0].entries[0].bdfId, "0000:03:00.0");
    EXPECT_EQ(processes[0].entries[0].deviceId, 0u);
    EXPECT_EQ(processes[0].entries[0].usedVram, 2147483648ULL);
    EXPECT_EQ(processes[0].entries[1].deviceId, 1u);
    EXPECT_EQ(processes[0].entries[1].sgpuId, -1);
    // Interconnect peers within a group of four, and the two NUMA nodes apart.
    auto topology = Registry().GetTopology();
    ASSERT_TRUE(topology);
    struct Pair {
        unsigned a, b;
        QvSmlGpuTopologyLevel level;
    };
    const Pair pairs[] = {
        {0, 1, QV_SML_TOPOLOGY_SELVOLINK}, {0, 3, QV_SML_TOPOLOGY_SELVOLINK}, {4, 7, QV_SML_TOPOLOGY_SELVOLINK},
        {0, 4, QV_SML_TOPOLOGY_CROSS_NUMA}, {6, 2, QV_SML_TOPOLOGY_CROSS_NUMA}, {3, 3, QV_SML_TOPOLOGY_SAME_DEVICE},
    };
    for (const auto& p : pairs) {
        QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_UNKNOWN;
        ASSERT_EQ(topology->GetDeviceTopology(p.a, p.b, &level), QV_SML_SUCCESS);
        EXPECT_EQ(level, p.level) << p.a << "-" << p.b;
    }
}

TEST_F(SimHostDiscoveryTest, AwkwardHostSortsUsableLimitedAndVirtualizedDevices) {
    ASSERT_NO_FATAL_FAILURE(StartHost("awkward"));
    ASSERT_NO_FATAL_FAILURE(Discover());
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 2u);
    EXPECT_EQ(Registry().GetPfDeviceCount(), 1);
    ExpectDevices({{0, "0000:03:00.0", 1, 8193}, {1, "0000:0a:00.0", 2, 8209}});
    // Odd driver text: an ISA version the driver does not support falls back to the id tables.
    EXPECT_EQ(Registry().GetDeviceById(1)->GetIsaVersion(), -1);
    EXPECT_EQ(Registry().GetDeviceById(1)->GetDeviceBrand(), QV_SML_BRAND_QVR);
    // The PF of the virtualization driver, with its two VFs as limited devices.
    auto pf = Registry().GetDeviceById(100);
    ASSERT_TRUE(pf);
    EXPECT_EQ(pf->GetBdfId(), "0000:43:00.0");
    EXPECT_TRUE(pf->IsPf());
    EXPECT_EQ(pf->GetVfList().size(), 2u);
    QvSmlVirtualDeviceIds limited{};
    ASSERT_EQ(Registry().GetAllLimitedDevices(&limited), QV_SML_SUCCESS);
    ASSERT_EQ(limited.count, 4u);
    const char* limitedBdfs[] = {"0000:13:00.0", "0000:23:00.0", "0000:43:00.1", "0000:43:00.2"};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(limited.ids[i], 2 + i);
        EXPECT_EQ(Registry().GetBdfIdByDeviceId(2 + i), limitedBdfs[i]);
    }
    QvSmlDeviceUnavailableReasonInfo reason{};
    ASSERT_EQ(Registry().GetLimitedDeviceUnavailableReason(2, &reason), QV_SML_SUCCESS);
    EXPECT_EQ(reason.reason, 7u);
    EXPECT_STREQ(reason.text, "VBIOS signature check failed");
    ASSERT_EQ(Registry().GetLimitedDeviceUnavailableReason(3, &reason), QV_SML_SUCCESS);
    EXPECT_EQ(reason.reason, 102u) << "no layout node, interface files unreadable";
    // Slices of the device in GPU-slicing mode, and one NIC (the other has no InfiniBand).
    auto slices = Registry().GetSgpuIdMap();
    EXPECT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[8450], 1u);
    EXPECT_EQ(Registry().GetTargetNiCount(), 1);
    // The driver is loaded; the layout root names remote peers but no local UUID.
    bool installed = false;
    ASSERT_EQ(Registry().CheckIsDriverInstalled(&installed), QV_SML_SUCCESS);
    EXPECT_TRUE(installed);
    std::string local;
    std::vector<std::string> remotes;
    EXPECT_EQ(Registry().GetLocalAndRemoteUuid(local, remotes), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(remotes.size(), 1u);
    // The compatibility location of the driver's class directory.
    EXPECT_EQ(Registry().GetQvcdPath(), "/sys/class/qvcd/qvcd/");
}

}  // namespace
