/*
 * Drives the QvSystemManager singleton through discovery on fake GPU hosts and checks what the
 * registry then reports: device ids, BDF and GPU-id lookups, dies, virtual functions, limited
 * devices and their reasons, NICs, boards, the operating-mode file, and rediscovery. Most tests
 * first construct a qvtest::QvRegistryReset and then a QvFakeGpuHost, fill the host, and call
 * Initialize through Discover. Flags 0 keeps an earlier successful discovery, any other value
 * forces a new one, and objects handed out earlier stay usable afterwards. The last test
 * rediscovers while reader threads keep querying devices.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sml/core/constants.h"
#include "sml/core/system_manager.h"
#include "sml/services/topology.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/scoped_env.h"

namespace qvsml {
namespace {

using qvtest::QvFakeGpuHost;
namespace stdhost = qvtest::stdhost;

// Returns the shared instance from GetInstance; every test in this file works on that same object.
QvSystemManager& Registry() { return *QvSystemManager::GetInstance(); }

// Runs discovery with no injected system utilities and the given flags. The re-initialisation
// tests show that flags 0 returns early after a successful run, while any other value forces full
// rediscovery.
QvSmlReturn Discover(unsigned flags = 0) { return Registry().Initialize(g_qvDeviceSearchPath, nullptr, flags); }

// The standard fake host, discovered.
class StandardHostTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the reset exists before the fake host, and the
    // host is complete before the body runs discovery; result keeps the code for tests that assert
    // it.
    StandardHostTest() {
        qvtest::BuildStandardHost(gpus);
        result = Discover();
    }

    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    QvSmlReturn result = QV_SML_UNEXPECTED_FAILURE;
};

TEST_F(StandardHostTest, UsableDevicesFirstThenLimitedOnesInAddressOrder) {
    ASSERT_EQ(result, QV_SML_SUCCESS);
    EXPECT_TRUE(Registry().IsInitialized());
    struct Case {
        unsigned id;
        std::string bdf;  // "" none
        bool registered;
    };
    // Usable devices take ids from 0 in address order, and those on the virtualization driver take
    // ids from 100. Limited devices get the ids after the usable ones (2 and 3) and are not
    // registered, so GetDeviceById returns null while GetBdfIdByDeviceId still maps them. Unused
    // ids 101 and 4 map to the empty string.
    const Case cases[] = {
        {0, stdhost::c_twoDie, true},  {1, stdhost::c_oneDie, true},  {100, stdhost::c_qvgvm, true},
        {2, stdhost::c_limited, false}, {3, stdhost::c_vf, false},     {101, "", false},
        {4, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Registry().GetDeviceById(c.id) != nullptr, c.registered) << c.id;
        EXPECT_EQ(Registry().GetBdfIdByDeviceId(c.id), c.bdf) << c.id;
        if (c.registered) {
            EXPECT_EQ(Registry().GetDeviceById(c.id)->GetDeviceId(), c.id);
            EXPECT_EQ(Registry().GetDeviceIdByBdf(c.bdf), c.id);
        }
    }
    // Only ids 0 and 1 count as available; the PF at 100 is counted on its own.
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 2u);
    EXPECT_EQ(Registry().GetPfDeviceCount(), 1);
    EXPECT_EQ(Registry().GetDeviceIdByBdf(stdhost::c_limited), QvSystemManager::c_noDeviceId);

    // Limited devices are listed in id order.
    QvSmlVirtualDeviceIds limited{};
    EXPECT_EQ(Registry().GetAllLimitedDevices(&limited), QV_SML_SUCCESS);
    ASSERT_EQ(limited.count, 2);
    EXPECT_EQ(limited.ids[0], 2u);
    EXPECT_EQ(limited.ids[1], 3u);
}

TEST_F(StandardHostTest, DevicesCarryTheirNodeNameBrandAndDies) {
    struct Case {
        unsigned id;
        unsigned gpuId, nodeId, dies;
        const char* name;
        QvSmlDeviceBrand brand;
        QvSmlDeviceVirtualizationMode mode;
        const char* uuid;
    };
    // The PF at 100 has no layout node, so its GPU id and node id are 0 and its UUID is empty.
    const Case cases[] = {
        {0, 0x11, 1, 2, "QVR380", QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE, "GPU-aa01"},
        {1, 0x12, 2, 1, "QVR310", QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_NONE, "GPU-bb02"},
        // Bound to the virtualization driver without a node: a PF with DPCs 0..7.
        {100, 0, 0, 1, "QVR410-A", QV_SML_BRAND_QVR, QV_SML_VIRTUALIZATION_PF, ""},
    };
    for (const auto& c : cases) {
        auto device = Registry().GetDeviceById(c.id);
        ASSERT_TRUE(device) << c.id;
        QvSmlDeviceInfo info{};
        ASSERT_EQ(device->GetDeviceInfo(&info), QV_SML_SUCCESS);
        EXPECT_EQ(info.deviceId, c.id);
        EXPECT_EQ(info.gpuId, c.gpuId);
        EXPECT_EQ(info.nodeId, c.nodeId);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.uuid, c.uuid);
        EXPECT_EQ(info.brand, c.brand);
        EXPECT_EQ(info.virtualizationMode, c.mode);
        EXPECT_EQ(device->GetDieCount(), c.dies);
    }
    EXPECT_EQ(Registry().GetDeviceById(100)->GetDpcIds(), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Registry().GetDeviceById(0)->GetDpcIds(), (std::vector<unsigned>{0, 1}));
    EXPECT_TRUE(Registry().GetDeviceById(0)->IsQvr380());
    EXPECT_TRUE(Registry().GetDeviceById(100)->IsQvr410());
    // A device's node path is the layout node named by its node id under the class directory.
    EXPECT_EQ(Registry().GetDeviceById(0)->GetNodePath(), std::string(QvFakeGpuHost::c_classDir) + "layout/nodes/1");
}

TEST_F(StandardHostTest, SysInfoFromDriRenderAndCardLinks) {
    struct Case {
        unsigned id;
        const char* render;
        const char* card;
    };
    // The PF has no DRI entries, so both of its names stay empty.
    for (const auto& c : {Case{0, "renderD128", "card0"}, Case{1, "renderD129", "card1"}, Case{100, "", ""}}) {
        QvSmlSysInfo info{};
        Registry().GetDeviceById(c.id)->GetSysInfo(&info);
        EXPECT_STREQ(info.renderName, c.render) << c.id;
        EXPECT_STREQ(info.cardName, c.card) << c.id;
    }
    // renderD129 gives render minor 129, and a device without a render node gives 0.
    EXPECT_EQ(Registry().GetRenderMinorByBdfId(stdhost::c_oneDie), 129);
    EXPECT_EQ(Registry().GetRenderMinorByBdfId(stdhost::c_qvgvm), 0);
}

TEST_F(StandardHostTest, DieHandlesCountDiesAcrossDevices) {
    struct Case {
        unsigned key;
        unsigned device;
        unsigned die;
    };
    // Zelu ids number dies across devices: device 0's two dies take 0 and 1, device 1's single die
    // takes 2, and the PF keeps its device id 100.
    for (const auto& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 0}, Case{100, 100, 0}}) {
        auto handle = Registry().GetDieByZeluId(c.key);
        ASSERT_TRUE(handle) << c.key;
        EXPECT_EQ(handle->device->GetDeviceId(), c.device);
        EXPECT_EQ(handle->die, c.die);
        EXPECT_TRUE(Registry().CheckDeviceHandle(handle.get()));
    }
    // Key 3 lies past the last die.
    EXPECT_FALSE(Registry().GetDieByZeluId(3));
    // Sml ids number devices, each handle naming die 0; 2 is no registered device.
    EXPECT_EQ(Registry().GetDieBySmlId(1)->device->GetDeviceId(), 1u);
    EXPECT_EQ(Registry().GetDieBySmlId(1)->die, 0u);
    EXPECT_FALSE(Registry().GetDieBySmlId(2));
    // A handle built outside the registry fails the check even though it names a real device and
    // die.
    QvDieInfo stranger{0, Registry().GetDeviceById(0)};
    EXPECT_FALSE(Registry().CheckDeviceHandle(&stranger));
    EXPECT_FALSE(Registry().CheckDeviceHandle(nullptr));
}

TEST_F(StandardHostTest, PhysicalFunctionListsItsVirtualFunctions) {
    auto pf = Registry().GetDeviceById(100);
    ASSERT_EQ(pf->GetVfList().size(), 1u);
    // The VF list is keyed by the VF's BDF.
    const QvDeviceVfInfo& vf = pf->GetVfList().at(stdhost::c_vf);
    EXPECT_EQ(vf.vfIndex, 0);
    EXPECT_EQ(vf.state, 2);
    EXPECT_EQ(pf->GetVfIndex(3), 0u);  // limited device 3 is the VF
    // GetVfIndex maps a device id to that VF's index and returns 0xFFFFFFFF for a device that is
    // not a VF of this PF.
    EXPECT_EQ(pf->GetVfIndex(1), 0xFFFFFFFFu);
    EXPECT_EQ(Registry().GetPfAncestor(stdhost::c_vf), pf);
    EXPECT_FALSE(Registry().GetPfAncestor(stdhost::c_oneDie));
    // The unregistered VF becomes a limited VF named after its PF.
    QvSmlDeviceInfo info{};
    // A preset nodeId checks that limited VF info leaves that field alone.
    info.nodeId = 4242;
    ASSERT_EQ(Registry().GetLimitedDeviceInfo(3, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.virtualizationMode, QV_SML_VIRTUALIZATION_VF);
    EXPECT_STREQ(info.name, "QVR410-A");
    EXPECT_EQ(info.nodeId, 4242u);  // untouched
}

TEST_F(StandardHostTest, LayoutLookupsAndTheirNoneValues) {
    // Die 1 of the device with GPU id 0x12 is addressed as (1 << 16) | 0x12 = 0x10012, with the
    // die index above the low 16 bits.
    const unsigned die1Gpu = (1u << 16) | 0x12;
    EXPECT_EQ(Registry().GetDeviceIdByGpuId(die1Gpu), 1u);
    EXPECT_EQ(Registry().GetDieIdByGpuId(die1Gpu), 1u);
    EXPECT_EQ(Registry().GetGpuIdByBdfAndDieId(stdhost::c_oneDie, 1), die1Gpu);
    // The PF has no layout node, so its die has no GPU id.
    EXPECT_EQ(Registry().GetGpuIdByBdfAndDieId(stdhost::c_qvgvm, 1), 0u);
    EXPECT_EQ(Registry().GetGpuIdByDeviceId(0), 0x11);
    EXPECT_EQ(Registry().GetGpuIdByDeviceId(100), 0);
    // Unknown GPU ids, node ids and UUIDs give 9999, while an unknown BDF in GetGpuIdByBdfId gives
    // 0.
    EXPECT_EQ(Registry().GetDeviceIdByGpuId(0x99), 9999u);
    EXPECT_EQ(Registry().GetDeviceIdByNodeId(2), 1u);
    EXPECT_EQ(Registry().GetDeviceIdByNodeId(0), 9999u);  // the CPU node is no GPU node
    EXPECT_EQ(Registry().GetGpuIdByBdfId("0000:ff:00.0"), 0u);
    EXPECT_EQ(Registry().GetDeviceIdByUuid("GPU-bb02"), 1u);
    EXPECT_EQ(Registry().GetDeviceIdByUuid("GPU-zz"), 9999u);
    EXPECT_EQ(Registry().GetGpuBdfIdMap().at(0x11), stdhost::c_twoDie);
    EXPECT_EQ(Registry().GetDeviceBoardId(4711), 0xFFFFFFFFu);

    std::string local;
    std::vector<std::string> remotes;
    // The UUIDs come from the layout properties of the standard host.
    EXPECT_EQ(Registry().GetLocalAndRemoteUuid(local, remotes), QV_SML_SUCCESS);
    EXPECT_EQ(local, "L-0001");
    EXPECT_EQ(remotes, (std::vector<std::string>{"R-0001", "R-0002"}));
    // Properties with only a remote_uuid line make the call fail, yet remotes already holds the
    // new list.
    gpus.LayoutProperties("remote_uuid R-9\n");
    EXPECT_EQ(Registry().GetLocalAndRemoteUuid(local, remotes), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(remotes, (std::vector<std::string>{"R-9"}));
}

TEST(LayoutLookups, TheNoneDeviceIdNamesNoUnclaimedNode) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    // A node whose device is on the virtualization driver is claimed by no device. Its GPU id maps
    // to 9999, and id 9999 has GPU id 0 rather than the unclaimed node's 0x22.
    gpus.AddGpu({.bdf = "0000:01:00.0", .nodeId = 1, .gpuId = 0x11});
    // A node whose device is bound to the virtualization driver: no device claims it.
    gpus.AddGpu({.bdf = "0000:02:00.0", .nodeId = 2, .gpuId = 0x22, .qvgvm = true});
    ASSERT_EQ(Discover(), QV_SML_SUCCESS);
    EXPECT_EQ(Registry().GetDeviceIdByGpuId(0x22), 9999u);
    EXPECT_EQ(Registry().GetGpuIdByDeviceId(9999), 0);
    EXPECT_EQ(Registry().GetGpuIdByDeviceId(0), 0x11);
}

TEST_F(StandardHostTest, NicsAndTheirNames) {
    ASSERT_EQ(Registry().GetTargetNiCount(), 1);
    const auto nics = Registry().GetTargetNiList();
    EXPECT_EQ(nics[0].bdf, stdhost::c_nic);
    EXPECT_EQ(nics[0].numaNode, 1);
    EXPECT_EQ(nics[0].index, 0);
    char name[16];
    // The name is copied into a buffer of the given size, so size 4 leaves three characters and
    // the NUL.
    EXPECT_EQ(Registry().GetNiName(0, sizeof(name), name), QV_SML_SUCCESS);
    EXPECT_STREQ(name, "mlx5_0");
    EXPECT_EQ(Registry().GetNiName(0, 4, name), QV_SML_SUCCESS);
    EXPECT_STREQ(name, "mlx");
    // An index past the NIC list gives DEVICE_NOT_AVAILABLE.
    EXPECT_EQ(Registry().GetNiName(1, sizeof(name), name), QV_SML_DEVICE_NOT_AVAILABLE);
}

TEST_F(StandardHostTest, TopologyAndProcessListAreBuilt) {
    auto topology = Registry().GetTopology();
    ASSERT_TRUE(topology);
    QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_UNKNOWN;
    // A device compared with itself is at SAME_DEVICE level.
    EXPECT_EQ(topology->GetDeviceTopology(0, 0, &level), QV_SML_SUCCESS);
    EXPECT_EQ(level, QV_SML_TOPOLOGY_SAME_DEVICE);
    EXPECT_TRUE(Registry().GetProcessManagement());
}

TEST_F(StandardHostTest, LimitedDeviceRecordsStatesAndReasons) {
    struct Case {
        unsigned id;
        QvSmlReturn stateRc;
        unsigned dies;
        unsigned reason;
        const char* text;
    };
    const Case cases[] = {
        // Normal driver, no layout node, unreadable "pcipowerstate".
        {2, QV_SML_SYSFS_ERROR, 1, 102, "Selvo Sysfs File Unaccessible"},
        // Accessible, no layout node.
        {3, QV_SML_SYSFS_ERROR, 1, 101, "Layout Node Not Found"},
    };
    // Both devices fail to report a state, yet each reports one die and a reason code with its
    // text.
    for (const auto& c : cases) {
        int state = -1;
        EXPECT_EQ(Registry().GetLimitedDeviceState(c.id, &state), c.stateRc) << c.id;
        unsigned dies = 0;
        EXPECT_EQ(Registry().GetLimitedDeviceDieCount(c.id, &dies), QV_SML_SUCCESS);
        EXPECT_EQ(dies, c.dies);
        QvSmlDeviceUnavailableReasonInfo info{};
        EXPECT_EQ(Registry().GetLimitedDeviceUnavailableReason(c.id, &info), QV_SML_SUCCESS);
        EXPECT_EQ(info.reason, c.reason) << c.id;
        EXPECT_STREQ(info.text, c.text);
    }
    QvSmlDeviceInfo info{};
    ASSERT_EQ(Registry().GetLimitedDeviceInfo(2, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.deviceId, 2u);
    EXPECT_STREQ(info.bdfId, stdhost::c_limited.c_str());
    EXPECT_STREQ(info.name, "QVR350");
    EXPECT_EQ(info.brand, QV_SML_BRAND_UNKNOWN);
    EXPECT_EQ(info.virtualizationMode, QV_SML_VIRTUALIZATION_NONE);
    // Ids of registered devices and unused ids are not limited devices, and the reason query
    // rejects them before using its null output.
    for (unsigned unknown : {0u, 1u, 100u, 9u}) {
        EXPECT_EQ(Registry().GetLimitedDeviceInfo(unknown, &info), QV_SML_DEVICE_NOT_AVAILABLE);
        EXPECT_EQ(Registry().GetLimitedDeviceUnavailableReason(unknown, nullptr), QV_SML_DEVICE_NOT_AVAILABLE);
    }

    // With the driver marked unloaded the die reason becomes 100; once /proc/modules is gone the
    // check cannot be made and returns SYSFS_ERROR.
    gpus.SetDriverLoaded(false);
    QvSmlDeviceUnavailableReasonInfo reason{};
    EXPECT_EQ(Registry().GetLimitedDieUnavailableReason(3, 0, &reason), QV_SML_SUCCESS);
    EXPECT_EQ(reason.reason, 100u);
    EXPECT_STREQ(reason.text, "Selvo Kernel Driver Not Found");
    gpus.Host().Remove("/proc/modules");
    EXPECT_EQ(Registry().GetLimitedDieUnavailableReason(3, 0, &reason), QV_SML_SYSFS_ERROR);
}

TEST_F(StandardHostTest, OperatingModeFile) {
    // The mode lives in the system_maintenance file under the manager directory.
    const std::string file = std::string(QvFakeGpuHost::c_managerDir) + "/system_maintenance";
    unsigned mode = 9;
    // Setting the mode writes the number and a newline.
    EXPECT_EQ(Registry().SetOpMode(3), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(file), "3\n");
    EXPECT_EQ(Registry().GetOpMode(&mode), QV_SML_SUCCESS);
    EXPECT_EQ(mode, 3u);
    gpus.Host().Remove(file);
    EXPECT_EQ(Registry().GetOpMode(&mode), QV_SML_SYSFS_ERROR);
    // Without the file, setting fails with PERMISSION_DENIED and does not create it.
    EXPECT_EQ(Registry().SetOpMode(1), QV_SML_PERMISSION_DENIED);
    EXPECT_FALSE(gpus.Host().Exists(file));
}

TEST_F(StandardHostTest, BoardsGroupConsecutiveEqualSerials) {
    // Serials by device id; the standard host has devices 0, 1 and 100.
    Registry().SetBoardSerialReader([](IQvDevice& device, char* buffer, unsigned* length) {
        // Every device reports the same serial, but device 1 returns NOT_SUPPORTED and so gets no
        // board.
        std::strncpy(buffer, "BOARD-A", *length);
        return device.GetDeviceId() == 1 ? QV_SML_NOT_SUPPORTED : QV_SML_SUCCESS;
    });
    // Boards are assigned walking devices in order, starting a new one only when a serial differs
    // from the last serial seen. Device 100 follows device 1, which has none, and still joins
    // board 0.
    EXPECT_EQ(Registry().GetDeviceBoardId(0), 0u);
    EXPECT_EQ(Registry().GetDeviceBoardId(1), 0xFFFFFFFFu);  // no serial: no board
    EXPECT_EQ(Registry().GetDeviceBoardId(100), 0u);         // the same serial after it: the same board
    QvSmlDeviceBoardInfo info{};
    ASSERT_EQ(Registry().GetDeviceBoardInfo(100, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.boardId, 0u);
    ASSERT_EQ(info.deviceCount, 1u);  // only ids below 100 are listed
    EXPECT_EQ(info.deviceIds[0], 0u);
    // A device with no board, or an unknown id, gives NOT_SUPPORTED.
    EXPECT_EQ(Registry().GetDeviceBoardInfo(1, &info), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(Registry().GetDeviceBoardInfo(77, &info), QV_SML_NOT_SUPPORTED);
}

TEST(Boards, VirtualFunctionsTakeTheirPhysicalFunctionsBoard) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    // The PF on the virtualization driver gets id 100. The two VF nodes become normal devices 0
    // and 1, but AddVf lists only 0000:0b:00.4 under the PF.
    gpus.AddGpu({.bdf = "0000:0b:00.0", .qvgvm = true});
    gpus.AddGpu({.bdf = "0000:0b:00.4", .nodeId = 4, .gpuId = 4, .nodeIsVf = true});
    gpus.AddGpu({.bdf = "0000:0c:00.4", .nodeId = 5, .gpuId = 5, .nodeIsVf = true});  // no PF lists it
    gpus.AddVf("0000:0b:00.0", 0, "0000:0b:00.4");
    ASSERT_EQ(Discover(), QV_SML_SUCCESS);
    Registry().SetBoardSerialReader([](IQvDevice&, char* buffer, unsigned* length) {
        std::strncpy(buffer, "S", *length);
        return QV_SML_SUCCESS;
    });
    EXPECT_EQ(Registry().GetDeviceBoardId(0), 0u);  // the VF, through its PF 100
    EXPECT_EQ(Registry().GetDeviceBoardId(100), 0u);
    // Device 1 has no PF listing it, so it gets no board even though it has a serial.
    EXPECT_EQ(Registry().GetDeviceBoardId(1), 0xFFFFFFFFu);
    QvSmlDeviceBoardInfo info{};
    EXPECT_EQ(Registry().GetDeviceBoardInfo(1, &info), QV_SML_NOT_SUPPORTED);
    ASSERT_EQ(Registry().GetDeviceBoardInfo(100, &info), QV_SML_SUCCESS);
    ASSERT_EQ(info.deviceCount, 1u);
    EXPECT_EQ(info.deviceIds[0], 0u);
}

TEST(Boards, SerialsAABAGiveBoardsZeroZeroOneTwo) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    const char* bdfs[] = {"0000:01:00.0", "0000:02:00.0", "0000:03:00.0", "0000:04:00.0"};
    for (int i = 0; i < 4; ++i) gpus.AddGpu({.bdf = bdfs[i], .nodeId = i + 1, .gpuId = 0x20u + i});
    ASSERT_EQ(Discover(), QV_SML_SUCCESS);
    Registry().SetBoardSerialReader([](IQvDevice& device, char* buffer, unsigned* length) {
        // Serials indexed by device id: A, A, B, A.
        static const char* serials[] = {"A", "A", "B", "A"};
        std::strncpy(buffer, serials[device.GetDeviceId()], *length);
        return QV_SML_SUCCESS;
    });
    // A new board id starts at every change of serial, so the A after B becomes board 2 rather
    // than rejoining board 0.
    const unsigned want[] = {0, 0, 1, 2};
    for (unsigned id = 0; id < 4; ++id) EXPECT_EQ(Registry().GetDeviceBoardId(id), want[id]) << id;
}

TEST(Boards, NoSerialReaderMeansNoBoards) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    qvtest::BuildStandardHost(gpus);
    ASSERT_EQ(Discover(), QV_SML_SUCCESS);
    // Without SetBoardSerialReader there is no serial, so device 0 gets the none board id.
    EXPECT_EQ(Registry().GetDeviceBoardId(0), 0xFFFFFFFFu);
}

TEST(SystemUtilities, RunNoCommandLineThroughAShell) {
    // The marker is removed first so an earlier run cannot leave it behind.
    const std::string marker = ::testing::TempDir() + "qv-sysutils-system-ran";
    std::remove(marker.c_str());
    QvSysUtils utils;
    // System is given a command line and returns -1 without running it, so the marker file stays
    // absent.
    EXPECT_EQ(utils.System(("touch " + marker).c_str()), -1);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    EXPECT_GT(utils.GetNprocs(), 0);
}

// A system-call wrapper that records the CPU sets instead of binding the thread.
struct RecordingSysUtils : QvSysUtils {
    // Stores a pointer to the caller's vector, which must outlive this object.
    explicit RecordingSysUtils(std::vector<std::set<int>>* sets) : sets(sets) {}
    // Walks every bit of the set, setSize bytes times 8, and records the CPUs that are set instead
    // of binding a thread; returning 0 reports success.
    int PthreadSetaffinityNp(pthread_t, size_t setSize, const cpu_set_t* set) override {
        std::set<int> cpus;
        for (int cpu = 0; cpu < static_cast<int>(setSize * 8); ++cpu)
            if (CPU_ISSET_S(cpu, setSize, set)) cpus.insert(cpu);
        sets->push_back(cpus);
        return 0;
    }
    // Six CPUs, so clearing affinity binds to CPUs 0 through 5.
    int GetNprocs() override { return 6; }
    std::vector<std::set<int>>* sets;
};

TEST(Discovery, InjectedSystemUtilitiesReachTheTopology) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    qvtest::BuildStandardHost(gpus);
    gpus.AddLink(2, 1, 3, 0);  // a CPU link: device 1 sits on NUMA node 1 (CPUs 4-7)
    std::vector<std::set<int>> sets;
    // The injected utilities replace the default ones, are handed over as a unique_ptr, and are
    // what the topology calls.
    ASSERT_EQ(Registry().Initialize(g_qvDeviceSearchPath, std::make_unique<RecordingSysUtils>(&sets), 0),
              QV_SML_SUCCESS);
    auto topology = Registry().GetTopology();
    ASSERT_TRUE(topology);
    EXPECT_EQ(topology->SetCpuAffinity(1), QV_SML_SUCCESS);
    EXPECT_EQ(topology->ClearCpuAffinity(1), QV_SML_SUCCESS);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], (std::set<int>{4, 5, 6, 7}));  // device 1: NUMA node 1, CPUs 4-7
    // Clearing affinity gives every CPU that GetNprocs reports, here 6.
    EXPECT_EQ(sets[1], (std::set<int>{0, 1, 2, 3, 4, 5}));
}

// ---- Re-initialisation -------------------------------------------------------

TEST_F(StandardHostTest, FlagsZeroKeepsTheDiscoveryAndOtherFlagsRediscover) {
    // The device and topology pointers are held across rediscovery.
    auto before = Registry().GetDeviceById(1);
    auto topologyBefore = Registry().GetTopology();
    // The two-die GPU's directory is removed, but flags 0 keeps the earlier discovery, so device 1
    // is the very same object.
    gpus.Host().Remove(gpus.DeviceDir(stdhost::c_twoDie));
    EXPECT_EQ(Discover(0), QV_SML_SUCCESS);
    EXPECT_EQ(Registry().GetDeviceById(1), before);

    // Nonzero flags rediscover: the remaining one-die GPU moves from id 1 to id 0, and the
    // topology is rebuilt.
    EXPECT_EQ(Discover(1), QV_SML_SUCCESS);
    // The removed GPU is gone from every map; the others are numbered anew.
    EXPECT_EQ(Registry().GetDeviceById(0)->GetBdfId(), stdhost::c_oneDie);
    EXPECT_FALSE(Registry().GetDeviceById(1));
    EXPECT_EQ(Registry().GetDeviceIdByBdf(stdhost::c_twoDie), 9999u);
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 1u);
    EXPECT_NE(Registry().GetTopology(), topologyBefore);
    // An object handed out before lives on with its holder.
    EXPECT_EQ(before->GetBdfId(), stdhost::c_oneDie);
    EXPECT_EQ(before->GetDeviceId(), 1u);
}

TEST_F(StandardHostTest, ForcedRunThatFindsNothingDropsEverythingAndRetriesLater) {
    ASSERT_EQ(result, QV_SML_SUCCESS);
    // Every usable GPU is removed, leaving only the limited devices.
    for (const auto& bdf : {stdhost::c_twoDie, stdhost::c_oneDie, stdhost::c_qvgvm})
        gpus.Host().Remove(gpus.DeviceDir(bdf));
    // A forced run that finds no usable GPU returns NO_DEVICES, leaves the registry uninitialized
    // and drops devices, topology and process management; process calls then return NO_DEVICES.
    EXPECT_EQ(Discover(1), QV_SML_NO_DEVICES);
    EXPECT_FALSE(Registry().IsInitialized());
    EXPECT_FALSE(Registry().GetDeviceById(0));
    EXPECT_FALSE(Registry().GetDeviceById(100));
    EXPECT_FALSE(Registry().GetTopology());
    EXPECT_FALSE(Registry().GetProcessManagement());
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 0u);
    unsigned count = 0;
    EXPECT_EQ(Registry().GetProcessInfo(nullptr, 0, &count, -1, false), QV_SML_NO_DEVICES);
    EXPECT_EQ(Registry().KillAllProcess(), QV_SML_NO_DEVICES);
    // What this run found stays visible: the limited devices are ids 0 and 1 now.
    QvSmlVirtualDeviceIds limited{};
    Registry().GetAllLimitedDevices(&limited);
    EXPECT_EQ(limited.count, 2);

    gpus.AddGpu({.bdf = "0000:05:00.0", .nodeId = 5, .gpuId = 0x15});
    // Because the registry is uninitialized, flags 0 runs discovery again and finds the new GPU as
    // device 0.
    EXPECT_EQ(Discover(0), QV_SML_SUCCESS);  // flags 0 discovers again
    EXPECT_EQ(Registry().GetDeviceById(0)->GetBdfId(), "0000:05:00.0");
}

TEST(Discovery, HostWithoutGpusReturnsNoDevicesAndDiscoversAgainNextTime) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    // A non-GPU PCI function alone gives NO_DEVICES, and that failed run does not stop the next
    // call from discovering.
    gpus.AddPciFunction("0000:00:00.0", 0x8086, 0x1234);
    EXPECT_EQ(Discover(), QV_SML_NO_DEVICES);
    EXPECT_FALSE(Registry().IsInitialized());
    gpus.AddGpu({.bdf = "0000:01:00.0", .nodeId = 1, .gpuId = 1});
    EXPECT_EQ(Discover(), QV_SML_SUCCESS);
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 1u);
}

TEST(Discovery, RunBeforeTheDriverClassDirectoryExistsDoesNotPinTheFallback) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    const qvtest::QvFakeGpuSpec gpu{.bdf = "0000:01:00.0", .nodeId = 1, .gpuId = 1};
    gpus.AddGpu(gpu);
    gpus.Host().Remove("/sys/class/selvo");  // driver not up yet: no class directory, no nodes
    EXPECT_EQ(Discover(), QV_SML_NO_DEVICES);
    gpus.AddGpu(gpu);  // the driver has come up
    EXPECT_EQ(Discover(), QV_SML_SUCCESS);
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 1u);
    // The QVCD path comes from the successful run, so the earlier run without the class directory
    // did not fix it elsewhere.
    EXPECT_EQ(Registry().GetQvcdPath(), QvFakeGpuHost::c_classDir);
}

TEST(Discovery, ObjectsAreEmptyBeforeTheFirstDiscovery) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    EXPECT_FALSE(Registry().GetDeviceById(0));
    EXPECT_FALSE(Registry().GetTopology());
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 0u);
    EXPECT_EQ(Registry().GetTargetNiCount(), 0);
    unsigned mode = 0;
    EXPECT_EQ(Registry().GetOpMode(&mode), QV_SML_SYSFS_ERROR);
    std::string local;
    std::vector<std::string> remotes;
    EXPECT_EQ(Registry().GetLocalAndRemoteUuid(local, remotes), QV_SML_SYSFS_ERROR);
    QvSmlProcessInfo_v3 records[1];
    unsigned count = 1;
    // With no discovery, the sGPU process query reports NO_DEVICES, while the file-backed queries
    // above report SYSFS_ERROR.
    EXPECT_EQ(Registry().GetSgpuParentProcess(0, &count, records), QV_SML_NO_DEVICES);
}

TEST(Discovery, VendorAndDeviceIdsDecideWhatIsAGpu) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    // Only the first vendor and device id pair is taken as a GPU: 0x0A01 under the same vendor is
    // not, and the third function has lost its device file.
    gpus.AddGpu({.bdf = "0000:01:00.0", .vendorId = 0x2020, .deviceId = 0x0A07, .nodeId = 1, .gpuId = 1});
    gpus.AddGpu({.bdf = "0000:02:00.0", .vendorId = 0x2020, .deviceId = 0x0A01, .nodeId = 2, .gpuId = 2});
    gpus.AddGpu({.bdf = "0000:03:00.0", .vendorId = 0x9999, .deviceId = 0x4020, .nodeId = 3, .gpuId = 3});
    gpus.Host().Remove(gpus.DeviceDir("0000:03:00.0") + "/device");  // no device file: not a GPU
    EXPECT_EQ(Discover(), QV_SML_SUCCESS);
    EXPECT_EQ(Registry().GetAvailableDeviceCount(), 1u);
    EXPECT_EQ(Registry().GetDeviceById(0)->GetBdfId(), "0000:01:00.0");
}

TEST(Discovery, LimitedDevicesNumberedAfterUsableOnesOfTheirKind) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    // Addresses interleave kinds so numbering shows per kind. Usable normal devices get 0 and 1 in
    // address order and limited normal ones start at 2. Usable virtualization-driver devices start
    // at 100 and limited ones at 101.
    gpus.AddGpu({.bdf = "0000:03:00.0", .nodeId = 1, .gpuId = 1});
    gpus.AddGpu({.bdf = "0000:13:00.0", .qvgvm = true, .accessible = false});
    gpus.AddGpu({.bdf = "0000:23:00.0", .nodeId = 3, .gpuId = 3, .accessible = false});
    gpus.AddGpu({.bdf = "0000:43:00.0", .qvgvm = true});
    gpus.AddGpu({.bdf = "0000:83:00.0", .nodeId = 2, .gpuId = 2});
    // The node of the limited device at 0000:23:00.0 reports driver reason 1 with free text that
    // the registry replaces.
    gpus.NodeFile(3, "inactive_reason", "1\nwhatever the driver says\n");
    ASSERT_EQ(Discover(), QV_SML_SUCCESS);
    EXPECT_EQ(Registry().GetBdfIdByDeviceId(0), "0000:03:00.0");
    EXPECT_EQ(Registry().GetBdfIdByDeviceId(1), "0000:83:00.0");
    EXPECT_EQ(Registry().GetBdfIdByDeviceId(100), "0000:43:00.0");
    EXPECT_EQ(Registry().GetBdfIdByDeviceId(101), "0000:13:00.0");  // limited, virtualization driver
    EXPECT_EQ(Registry().GetBdfIdByDeviceId(2), "0000:23:00.0");    // limited, with a layout node

    int state = -1;
    // A limited device on the virtualization driver reports state 0.
    EXPECT_EQ(Registry().GetLimitedDeviceState(101, &state), QV_SML_SUCCESS);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Registry().GetLimitedDeviceState(2, &state), QV_SML_SUCCESS);  // has a node
    QvSmlDeviceUnavailableReasonInfo reason{};
    EXPECT_EQ(Registry().GetLimitedDeviceUnavailableReason(101, &reason), QV_SML_SUCCESS);
    EXPECT_EQ(reason.reason, 103u);
    EXPECT_STREQ(reason.text, "Driver And Vbios Compatibility Check Failed");
    // Reason 1 of the driver takes the compatibility text.
    std::memset(&reason, 0, sizeof(reason));
    EXPECT_EQ(Registry().GetLimitedDeviceUnavailableReason(2, &reason), QV_SML_SUCCESS);
    EXPECT_EQ(reason.reason, 1u);
    EXPECT_STREQ(reason.text, "Driver And Vbios Compatibility Check Failed");
    // Die 1 of a node reads inactive_reason1: missing -> 3.
    EXPECT_EQ(Registry().GetLimitedDieUnavailableReason(2, 1, &reason), QV_SML_NOT_SUPPORTED);
    gpus.NodeFile(3, "inactive_reason", "7\n");
    // Reason 7 is stored in the output, but the call returns SYSFS_ERROR.
    EXPECT_EQ(Registry().GetLimitedDieUnavailableReason(2, 0, &reason), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(reason.reason, 7u);
    gpus.NodeFile(3, "inactive_reason", "");
    // An empty inactive_reason file reads as reason 0 with success.
    EXPECT_EQ(Registry().GetLimitedDieUnavailableReason(2, 0, &reason), QV_SML_SUCCESS);
    EXPECT_EQ(reason.reason, 0u);
    EXPECT_EQ(Registry().GetGpuIdByDeviceId(2), 3);  // the limited device claimed its node
}

TEST(Discovery, NicsByVendorInfinibandAndRoce) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    gpus.AddGpu({.bdf = "0000:01:00.0", .nodeId = 1, .gpuId = 1});
    gpus.AddNic("0000:02:00.0", 0x1234, "roce0");     // other vendor: only with the variable
    // This NIC's vendor is taken without the variable, and it carries NUMA node 2.
    gpus.AddNic("0000:03:00.0", 0x14E4, "bnxt_re0", 2);
    gpus.AddPciFunction("0000:04:00.0", 0x15B3, 0x1017);
    // roce_enable 0 keeps this function out of the list.
    gpus.Host().File(gpus.DeviceDir("0000:04:00.0") + "/roce_enable", "0\n");
    gpus.AddPciFunction("0000:05:00.0", 0x15B3, 0x1017);
    gpus.Host().File(gpus.DeviceDir("0000:05:00.0") + "/roce_enable", "1\n");  // RoCE but no name: dropped
    QvSmlReturn rc = QV_SML_SUCCESS;
    {
        // The variable is set only for this discovery; its scope ends before the forced run below,
        // which sees it unset.
        const qvtest::QvScopedEnv nicVendor("QV_SMI_NIC_VENDOR", "1234");
        rc = Discover();
    }
    ASSERT_EQ(rc, QV_SML_SUCCESS);
    const auto nics = Registry().GetTargetNiList();
    ASSERT_EQ(nics.size(), 2u);
    EXPECT_EQ(nics[0].bdf, "0000:02:00.0");
    EXPECT_EQ(nics[0].name, "roce0");
    EXPECT_EQ(nics[1].bdf, "0000:03:00.0");
    EXPECT_EQ(nics[1].numaNode, 2);
    // NIC indexes follow list order.
    EXPECT_EQ(nics[1].index, 1);

    ASSERT_EQ(Discover(1), QV_SML_SUCCESS);
    EXPECT_EQ(Registry().GetTargetNiCount(), 1);  // without the variable
}

// ---- Layout nodes -------------------------------------------------------------

TEST(LayoutNodes, ParseNodesLinksAndSlices) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    // topologyId is set only for this GPU; the other GPU's stays -1.
    gpus.AddGpu({.bdf = "0000:01:00.0", .nodeId = 12, .gpuId = 0x21, .topologyId = 3});
    gpus.AddGpu({.bdf = "0000:02:00.0", .nodeId = 5, .gpuId = 0x22});
    // Removing gid makes discovery read node 5's GPU id from gpu_id.
    gpus.Host().Remove(gpus.NodeDir(5) + "/gid");
    gpus.NodeFile(5, "gpu_id", "0x1234\n");
    // Property lines are 'name value', and a line with no value is ignored.
    gpus.NodeFile(5, "properties", "drm_render_minor 130\nis_vf 1\nbad\n");
    // 65539 is 0x10003, so only 3 reaches the link's peer.
    gpus.AddLink(12, 65539, 4, 10);                   // peer keeps its low 16 bits
    gpus.NodeFile(12, "direct_links/nolink/properties", "type 4\ndistance 3\n");  // no "to": dropped
    // The final false makes this an indirect link.
    gpus.AddLink(12, 5, 103, 20, false);
    // Ignored directories and nodes.
    gpus.NodeFile(7, "gid", "0\n").NodeFile(7, "type", "cpu\n").NodeFile(7, "location", "0000:07:00.0\n");
    // Node 7 has type cpu and is ignored, while node 8 has type gpu with GPU id 0 and is kept as
    // the third node.
    gpus.NodeFile(8, "gid", "0\n").NodeFile(8, "type", "gpu\n").NodeFile(8, "location", "0000:08:00.0\n");
    gpus.NodeFile(9, "gid", "0x31\n").NodeFile(9, "location", "0000:0a:00\n");  // no "." in the address
    gpus.NodeFile(-1, "gid", "0x45\n");  // "-1" is not all digits
    gpus.Host().File(std::string(QvFakeGpuHost::c_classDir) + "layout/nodes/12a/gid", "0x44\n");
    gpus.Host().File(std::string(QvFakeGpuHost::c_classDir) + "layout/nodes/12a/location", "0000:12:00.0\n");
    // A slice of a sliced GPU.
    gpus.NodeFile(20, "gid", "17\n").NodeFile(20, "type", "sgpu-sub-dev\n");
    // A slice names its parent by location and its index by local_id; it joins the GPU-id map and
    // the sGPU map rather than the node map.
    gpus.NodeFile(20, "location", "0000:01:00.0\n").NodeFile(20, "local_id", "1\n");
    ASSERT_EQ(Discover(), QV_SML_SUCCESS);

    const auto nodes = Registry().GetGpuNodeInfoMap();
    ASSERT_EQ(nodes.size(), 3u) << "0000:01, 0000:02 and the GPU-id-0 node 8";
    const QvGpuNodeInfo& a = nodes.at("0000:01:00.0");
    EXPECT_EQ(a.nodeId, 12u);
    EXPECT_EQ(a.gpuId, 0x21u);
    EXPECT_EQ(a.topologyId, 3);
    EXPECT_EQ(a.dpcIds, (std::vector<unsigned>{0, 1}));
    ASSERT_EQ(a.directLinks.size(), 1u);
    EXPECT_EQ(a.directLinks[0].peer, 3);
    EXPECT_EQ(a.directLinks[0].linkType, 4);
    EXPECT_EQ(a.directLinks[0].distance, 10);
    ASSERT_EQ(a.indirectLinks.size(), 1u);
    EXPECT_EQ(a.indirectLinks[0].linkType, 103);
    EXPECT_EQ(a.uuid, "");
    EXPECT_EQ(a.active, 1);

    const QvGpuNodeInfo& b = nodes.at("0000:02:00.0");
    EXPECT_EQ(b.gpuId, 0x1234u);
    EXPECT_EQ(b.drmRenderMinor, 130);
    EXPECT_TRUE(b.isVf);
    EXPECT_EQ(b.topologyId, -1);
    EXPECT_EQ(Registry().GetDeviceById(1)->IsVf(), true);

    EXPECT_EQ(nodes.at("0000:08:00.0").gpuId, 0u);
    const auto gpuBdfs = Registry().GetGpuBdfIdMap();
    // Node 9, with an address lacking '.', and directory '12a' add no GPU ids.
    EXPECT_EQ(gpuBdfs.count(0x31), 0u);
    EXPECT_EQ(gpuBdfs.count(0x44), 0u);
    EXPECT_EQ(gpuBdfs.at(17), "0000:01:00.0");
    // The slice's GPU id 17 maps to local id 1.
    EXPECT_EQ(Registry().GetSgpuIdMap().at(17), 1u);
}

TEST(LayoutNodes, GpuvfBlocks) {
    qvtest::QvRegistryReset reset;
    QvFakeGpuHost gpus;
    gpus.AddGpu({.bdf = "0000:0b:00.0", .qvgvm = true});
    gpus.AddGpu({.bdf = "0000:0b:00.4", .nodeId = 4, .gpuId = 4, .nodeIsVf = true});
    // Four blocks: VF 3 is active; VF 'x' has a non-numeric index and is dropped; VF 5 has 'State:
    // Active' with a blank; VF 6 has no state line.
    gpus.Host().File(gpus.DeviceDir("0000:0b:00.0") + "/gpuvf",
                     "VF #3\nBusId:0000:0b:00.4\nVF State:Active\n"
                     "VF #x\nBusId:0000:0b:00.9\n"
                     "VF #5\nVF State: Active\nBusId:0000:0b:00.5\n"
                     "VF #6\nBusId:0000:0b:00.6\n");
    ASSERT_EQ(Discover(), QV_SML_SUCCESS);
    auto pf = Registry().GetDeviceById(100);
    const auto& vfs = pf->GetVfList();
    ASSERT_EQ(vfs.size(), 3u);
    EXPECT_EQ(vfs.at("0000:0b:00.4").vfIndex, 3);
    EXPECT_EQ(vfs.at("0000:0b:00.4").state, 2);
    EXPECT_EQ(vfs.at("0000:0b:00.5").state, 1);  // a blank before Active
    EXPECT_EQ(vfs.at("0000:0b:00.6").state, 0);  // the file ended first
    // The registered VF (device 0) is this PF's virtual device.
    QvSmlVirtualDeviceIds ids{};
    // The registered VF, device 0, is the PF's only virtual device; the unregistered VFs at .5 and
    // .6 have no device.
    pf->GetVirtualDevices(&ids);
    ASSERT_EQ(ids.count, 1);
    EXPECT_EQ(ids.ids[0], 0u);
    EXPECT_EQ(pf->GetVfIndex(0), 3u);
    EXPECT_EQ(Registry().GetDeviceById(0)->GetPfAncestor(), pf);
}

// ---- Temporary devices and concurrency -----------------------------------------

TEST_F(StandardHostTest, MockDeviceServesALimitedDeviceDirectory) {
    // A driver file is created for die 0 of the limited device so the mock has something to read.
    gpus.DieFile(stdhost::c_limited, 0, "showtemp", "t\n");
    // MockDevice builds a device from a directory without registering it: vendor id and name stay
    // empty, driver reads work, and id 2 stays unregistered.
    auto device = Registry().MockDevice(g_qvDeviceSearchPath + "/" + stdhost::c_limited);
    EXPECT_EQ(device->GetBdfId(), stdhost::c_limited);
    EXPECT_EQ(device->GetVendorId(), 0u);
    EXPECT_EQ(device->GetDeviceName(), "");
    std::string text;
    EXPECT_EQ(device->FetchDriverData(0, SELVO_SMI_SHOWTEMP, text), QV_SML_SUCCESS);
    EXPECT_EQ(text, "t\n");
    EXPECT_FALSE(Registry().GetDeviceById(2));
}

TEST_F(StandardHostTest, ForcedRediscoveryWhileOtherThreadsUseDevices) {
    ASSERT_EQ(result, QV_SML_SUCCESS);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    // Three readers repeatedly fetch device 0 and the topology, counting any null result, failed
    // info call or wrong BDF.
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                auto device = Registry().GetDeviceById(0);
                auto topology = Registry().GetTopology();
                QvSmlDeviceInfo info{};
                if (!device || !topology || device->GetDeviceInfo(&info) != QV_SML_SUCCESS ||
                    std::string(info.bdfId) != stdhost::c_twoDie)
                    ++failures;
            }
        });
    }
    // Five forced rediscoveries run on an unchanged host while the readers loop; each must
    // succeed.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Discover(1), QV_SML_SUCCESS);
    stop = true;
    for (auto& reader : readers) reader.join();
    // Any counted failure means a reader saw device 0 or the topology missing or changed during
    // rediscovery.
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace qvsml
