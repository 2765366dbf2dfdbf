// Device resets on the standard fake host: the checks before a warm reset, the
// node count it waits for, the wait following nodes that go and come back or
// giving up once the count stays unchanged (with shortened wait times), and the
// function-level resets.

#include "sml/services/device_reset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "sml/core/device_lock.h"
#include "sml/core/system_manager.h"
#include "sml/core/wait_times.h"
#include "tests/support/fake_gpu.h"

namespace {

using namespace std::chrono_literals;
using qvsml::QvDeviceReset;
namespace stdhost = qvtest::stdhost;

constexpr const char* c_processMgr = "/sys/module/qvgvm/parameters/process_mgr";

class DeviceResetTest : public ::testing::Test {
public:
    void SetUp() override {
        qvtest::BuildStandardHost(gpus);
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
        layoutDir = qvsml::QvSystemManager::GetInstance()->GetLayoutNodePath();
        resetFile = gpus.DeviceDir(stdhost::c_twoDie) + "/smi/forcewarmreset";
        gpus.Host().File(resetFile, "");
    }
    void TearDown() override {
        if (driverThread.joinable()) driverThread.join();
    }
    QvSmlDeviceInfo Info(unsigned id) {
        QvSmlDeviceInfo info{};
        if (qvSmlGetDeviceInfo(id, &info) != QV_SML_SUCCESS) {
            EXPECT_EQ(qvSmlGetLimitedDeviceInfo(id, &info), 0);
        }
        return info;
    }
    // Stands in for the driver: once the reset is requested, runs `work`.
    void OnReset(std::function<void()> work) {
        driverThread = std::thread([this, work = std::move(work)] {
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (gpus.Host().Read(resetFile) != "nop\n" && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            work();
        });
    }

    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    // Short enough that a wait takes a second or two in any sanitizer build;
    // the stall stays far above the poll so that a loaded machine does not end
    // a wait whose count is still changing.
    static constexpr auto c_stall = 1000ms;
    qvsml::QvScopedWaitTimes times{{.resetPoll = 10ms, .resetStall = c_stall}};
    QvDeviceReset service;
    std::string layoutDir;
    std::string resetFile;
    std::thread driverThread;
};

TEST_F(DeviceResetTest, WaitFollowsNodesThatGoAndComeBack) {
    // One sGPU of the GPU is removed by the reset: 3 nodes now, 2 expected after.
    gpus.Host().File(gpus.DeviceDir(stdhost::c_twoDie) + "/sgpu/available_devcnt", "15\n");
    OnReset([this] {
        gpus.Host().Remove(gpus.NodeDir(1)).Remove(gpus.NodeDir(2));
        std::this_thread::sleep_for(60ms);
        gpus.Host().Dir(gpus.NodeDir(1));
    });
    EXPECT_EQ(service.Reset(Info(0), layoutDir, 0), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(resetFile), "nop\n");
}

TEST_F(DeviceResetTest, WaitGivesUpOnceTheCountStaysUnchanged) {
    gpus.Host().File(gpus.DeviceDir(stdhost::c_twoDie) + "/sgpu/available_devcnt", "15\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.Reset(Info(0), layoutDir, 0), QV_SML_UNEXPECTED_FAILURE) << "count stays at 3";
    EXPECT_GE(std::chrono::steady_clock::now() - start, c_stall);

    // The driver brings nodes back one by one for three stall limits: every
    // change restarts the limit, so the wait follows them all and gives up a
    // stall limit after the last one.
    gpus.Host().File(resetFile, "");
    std::chrono::steady_clock::time_point lastChange;
    OnReset([this, &lastChange] {
        const auto until = std::chrono::steady_clock::now() + 3 * c_stall;
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            gpus.Host().Dir(layoutDir + "extra" + std::to_string(i));
            lastChange = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_EQ(service.Reset(Info(0), layoutDir, 0), QV_SML_UNEXPECTED_FAILURE) << "count rises above the expected";
    const auto end = std::chrono::steady_clock::now();
    driverThread.join();
    EXPECT_GE(end - lastChange, c_stall) << "the wait ended while the count was still changing";
}

// A free-slice count above the GPU's 16 slices, its own or a linked GPU's, is
// driver text out of range: 4 before the reset is requested.
TEST_F(DeviceResetTest, FreeSliceCountAboveTheSlicesIsRefusedBeforeTheReset) {
    struct Case {
        const char* bdf;
        const char* text;
    };
    const Case cases[] = {{stdhost::c_twoDie.c_str(), "17\n"},
                          {stdhost::c_twoDie.c_str(), "4294967295\n"},
                          {stdhost::c_oneDie.c_str(), "20\n"}};  // device 1: linked to device 0
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bdf) + " " + c.text);
        const std::string file = gpus.DeviceDir(c.bdf) + "/sgpu/available_devcnt";
        gpus.Host().File(file, c.text);
        EXPECT_EQ(service.Reset(Info(0), layoutDir, 0), QV_SML_SYSFS_ERROR);
        EXPECT_EQ(gpus.Host().Read(resetFile), "");
        gpus.Host().Remove(file);
    }
}

TEST_F(DeviceResetTest, ExpectedCountWhenTheResetRemovesEveryNode) {
    // Three sGPUs of three nodes: the count to wait for is NUMA nodes + PFs
    // bound to the virtualization driver x VFs enabled on the GPU: 2 + 1 x 4.
    gpus.Host().File(gpus.DeviceDir(stdhost::c_twoDie) + "/sgpu/available_devcnt", "13\n")
        .File(gpus.DeviceDir(stdhost::c_twoDie) + "/sriov_numvfs", "4\n")
        .Dir("/sys/devices/system/node/node0")
        .Dir("/sys/devices/system/node/node1")
        .File("/sys/devices/system/node/possible", "0-1\n");
    EXPECT_EQ(service.GetNumaNodeCount(), 2);
    OnReset([this] {
        for (int i = 0; i < 3; ++i) gpus.Host().Dir(layoutDir + "new" + std::to_string(i));
    });
    EXPECT_EQ(service.Reset(Info(0), layoutDir, 0), QV_SML_SUCCESS);
}

TEST_F(DeviceResetTest, RefusalsTouchNothing) {
    struct Case {
        const char* name;
        std::function<void(DeviceResetTest&, QvSmlDeviceInfo&)> arrange;
        unsigned force;
        QvSmlReturn want;
    };
    const Case cases[] = {
        {"a VF", [](DeviceResetTest&, QvSmlDeviceInfo& i) { i.virtualizationMode = QV_SML_VIRTUALIZATION_VF; }, 0,
         QV_SML_NOT_SUPPORTED},
        {"brand 1", [](DeviceResetTest&, QvSmlDeviceInfo& i) { i.brand = QV_SML_BRAND_QVP; }, 0, QV_SML_NOT_SUPPORTED},
        {"brand 3", [](DeviceResetTest&, QvSmlDeviceInfo& i) { i.brand = QV_SML_BRAND_ISA20; }, 0, QV_SML_NOT_SUPPORTED},
        {"forced outside virtualization mode 1", [](DeviceResetTest&, QvSmlDeviceInfo&) {}, 1, QV_SML_NOT_SUPPORTED},
        {"address that is no PCI address",
         [](DeviceResetTest&, QvSmlDeviceInfo& i) { std::strcpy(i.bdfId, "0000:03:00.0/../../../x"); }, 0,
         QV_SML_INVALID_INPUT},
        {"device being changed", [](DeviceResetTest&, QvSmlDeviceInfo&) {}, 0, QV_SML_DEVICE_BUSY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvSmlDeviceInfo info = Info(0);
        c.arrange(*this, info);
        std::optional<qvsml::QvDeviceChangeLock> other;
        if (c.want == QV_SML_DEVICE_BUSY) other.emplace(stdhost::c_twoDie);
        EXPECT_EQ(service.Reset(info, layoutDir, c.force), c.want);
        EXPECT_EQ(gpus.Host().Read(resetFile), "");
    }
    gpus.Host().Unwritable(resetFile);
    EXPECT_EQ(service.Reset(Info(0), layoutDir, 0), QV_SML_SYSFS_ERROR);
}

TEST_F(DeviceResetTest, GpuInUseOnAVirtualizationHostIsBusy) {
    const QvSmlDeviceInfo pf = Info(100);  // 0000:43:00.0, token 4300; VF 0000:43:00.4
    gpus.Host().Remove(gpus.DeviceDir(stdhost::c_vf) + "/driver");
    EXPECT_FALSE(QvDeviceReset::IsBusy(pf));
    gpus.Host().File(c_processMgr, "pid 12 gpu\t4300 \nother 300\n");
    EXPECT_TRUE(QvDeviceReset::IsBusy(pf));
    EXPECT_EQ(service.Reset(pf, layoutDir, 0), QV_SML_DEVICE_BUSY);
    gpus.Host().File(c_processMgr, "4300x\n43\n");
    EXPECT_FALSE(QvDeviceReset::IsBusy(pf));
    gpus.Host().Dir("/sys/bus/pci/drivers/vfio-pci").Link(gpus.DeviceDir(stdhost::c_vf) + "/driver",
                                                          "/sys/bus/pci/drivers/vfio-pci");
    EXPECT_TRUE(QvDeviceReset::IsBusy(pf)) << "a VF with a driver bound";
    QvSmlDeviceInfo plain = Info(0);
    gpus.Host().File(c_processMgr, "300\n");
    EXPECT_FALSE(QvDeviceReset::IsBusy(plain)) << "only virtualization hosts are busy";
}

TEST_F(DeviceResetTest, SgpuCounts) {
    const std::string file = gpus.DeviceDir(stdhost::c_oneDie) + "/sgpu/available_devcnt";
    struct Case {
        const char* text;  // nullptr: no file
        QvSmlReturn want;
        unsigned count;
    };
    const Case cases[] = {{nullptr, QV_SML_SUCCESS, 0},       {"12\n", QV_SML_SUCCESS, 4},
                          {"16\n", QV_SML_SUCCESS, 0},       {"0\n", QV_SML_SUCCESS, 16},
                          {"x\n", QV_SML_SUCCESS, 16},       {"17\n", QV_SML_SYSFS_ERROR, 77},
                          {"-1\n", QV_SML_SYSFS_ERROR, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        if (c.text) gpus.Host().File(file, c.text);
        else gpus.Host().Remove(file);
        unsigned count = 77;
        EXPECT_EQ(QvDeviceReset::GetSgpuCount(stdhost::c_oneDie, count), c.want);
        EXPECT_EQ(count, c.count);
    }
    // Device 1 is joined to device 0 by a direct link: its slices count for device 0.
    gpus.Host().File(file, "14\n");
    unsigned count = 0;
    EXPECT_EQ(QvDeviceReset::GetQvlkPeerSgpuCount(0, 2, count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 2u);
    gpus.Host().File(file, "18\n");
    count = 77;
    EXPECT_EQ(QvDeviceReset::GetQvlkPeerSgpuCount(0, 2, count), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(count, 77u);
}

TEST_F(DeviceResetTest, FunctionLevelResets) {
    auto device = qvsml::QvSystemManager::GetInstance()->GetDeviceById(1);
    const std::string flr = gpus.SmiDir(stdhost::c_oneDie, 0) + "flr";
    struct Case {
        const char* text;
        bool present;
        QvSmlReturn want;
    };
    const Case cases[] = {{"0\n", true, QV_SML_SUCCESS}, {"0x0\n", true, QV_SML_SUCCESS},
                          {"1\n", true, QV_SML_FLR_IN_PROGRESS}, {"busy\n", true, QV_SML_FLR_IN_PROGRESS},
                          {"", false, QV_SML_FLR_IN_PROGRESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.present) gpus.Host().File(flr, c.text);
        else gpus.Host().Remove(flr);
        EXPECT_EQ(service.FunctionLevelReset(*device), c.want);
        if (c.want == QV_SML_SUCCESS) {
            EXPECT_EQ(gpus.Host().Read(flr), "1\n");
        }
    }
    // A PF uses its own file.
    auto pf = qvsml::QvSystemManager::GetInstance()->GetDeviceById(100);
    gpus.Host().File(gpus.SmiDir(stdhost::c_qvgvm, 0) + "pfflr", "0\n");
    EXPECT_EQ(service.FunctionLevelReset(*pf), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(stdhost::c_qvgvm, 0) + "pfflr"), "1\n");
}

TEST_F(DeviceResetTest, VfResetThroughItsPf) {
    auto* registry = qvsml::QvSystemManager::GetInstance();
    EXPECT_EQ(service.FunctionLevelResetVfFromPf(*registry->GetDeviceById(1)), QV_SML_NOT_SUPPORTED);
    // The VF 0000:43:00.4 (limited id 3) as a device object of its own.
    auto vf = registry->MockDevice(gpus.DeviceDir(stdhost::c_vf));
    vf->SetBdfId(stdhost::c_vf);
    vf->SetDeviceId(3);
    vf->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_VF);
    const std::string vfflr = gpus.SmiDir(stdhost::c_qvgvm, 0) + "vfflr";
    gpus.Host().File(vfflr, "VF0: 1\n");
    EXPECT_EQ(service.FunctionLevelResetVfFromPf(*vf), QV_SML_FLR_IN_PROGRESS);
    gpus.Host().File(vfflr, "VF0: 0\nVF1: 1\n");
    EXPECT_EQ(service.FunctionLevelResetVfFromPf(*vf), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(vfflr), "0\n");
    auto orphan = registry->MockDevice(gpus.DeviceDir(stdhost::c_limited));
    orphan->SetBdfId(stdhost::c_limited);
    orphan->SetDeviceVirtualizationMode(QV_SML_VIRTUALIZATION_VF);
    EXPECT_EQ(service.FunctionLevelResetVfFromPf(*orphan), QV_SML_VF_NOT_FOUND);
}

}  // namespace
