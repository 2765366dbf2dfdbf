// The device tests on the full simulated host (8 two-die devices: 0-3 on NUMA
// node 0, 4-7 on node 1; 0-3 and 4-7 joined by the interconnect), through the
// library and the runtime stand-in: each injected fault fails exactly the
// device (or, for the pairwise tests, the set) it is aimed at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/validation/device_test_host.h"
#include "tests/validation/log_capture.h"
#include "validation/gpu_burn.h"
#include "validation/pcie_diag.h"
#include "validation/qvlk_diag.h"

namespace {

using namespace qvval;

using qvdiag::QvDiagPcieTarget;
using qvdiag::QvDiagQvlkTarget;
using qvdiag::QvDiagStressTarget;

using qvtest::QvLogCapture;

constexpr int c_dies = 16;

// The peer-access matrix of the full host with the given [device][peer] cells cleared.
std::string PeersWithout(std::initializer_list<std::pair<int, int>> cleared) {
    std::string m = "\"peer_access\": [";
    for (int i = 0; i < c_dies; ++i) {
        m += i ? ", [" : "[";
        for (int j = 0; j < c_dies; ++j) {
            bool off = false;
            for (auto [a, b] : cleared) off = off || (a == i && b == j);
            m += std::string(j ? ", " : "") + (off ? "0" : "1");
        }
        m += "]";
    }
    return m + "]";
}

class QvDeviceFaultTest : public qvtest::QvDeviceTestHost {
protected:
    // The burn finds the BLAS stand-in where the compute platform installs it
    // on the host (the simulated host links it there, RemoveBlas takes it
    // away). Its products run on one thread each: several burns share the test
    // machine's few cores.
    void InstallBlas() {
        setenv("OPENBLAS_NUM_THREADS", "1", 0);
        const std::string lib = Host().Root() + c_blas;
        if (access(lib.c_str(), R_OK) != 0) {
            ASSERT_EQ(symlink(QV_ZELU_STANDIN_DIR "/lib/libzrblas.so", lib.c_str()), 0);
        }
    }
    void RemoveBlas() { ASSERT_EQ(unlink((Host().Root() + c_blas).c_str()), 0); }

    static constexpr const char* c_blas = "/opt/zelu/lib/libzrblas.so";
};

TEST_F(QvDeviceFaultTest, PeerToPeerPcieFailsTheSetOnlyForAMissingPeerAccess) {
    // Devices 0 and 4 sit on different NUMA nodes: their dies are joined through PCIe.
    StartDevices("full", R"("memory_mib": 64)", "");
    const auto set = Devices({0, 4});
    QvDiagPcieTarget target{true, -1, -1, -1, -1, -1, 1, 1, -1, -1, -1};
    QvLogCapture log;
    EXPECT_EQ(QvRunP2pPcieTest(set, target), 0);
    EXPECT_TRUE(log.Has("QvPcieDiag::RunP2pUniBandwidthTest src:GPU#4-D1, dst:GPU#0-D1, BW:") ||
                log.Text().find("src:GPU#4-D1, dst:GPU#0-D1, BW:") != std::string::npos);
    EXPECT_EQ(log.Text().find("src:GPU#0-D0, dst:GPU#0-D1"), std::string::npos) << "a device's own dies are no PCIe pair";

    StartDevices("full", R"("memory_mib": 64)", PeersWithout({{1, 9}}));
    QvLogCapture missing;
    EXPECT_EQ(QvRunP2pPcieTest(set, target), 2);
    EXPECT_TRUE(missing.Has("QvPcieDiag::RunP2pUniBandwidthTest src:GPU#0-D1, dst:GPU#4-D1 peer can not access"));
}

TEST_F(QvDeviceFaultTest, InterconnectFailsForAMissingPeerAccessOrASlowPair) {
    // Targets far below what a busy test machine copies, far above the slow pair.
    const auto target = QvDiagQvlkTarget{true, 20, 20};
    struct Case {
        const char* name;
        std::string top;
        int want;
    } cases[] = {
        {"healthy", "", 0},
        {"a joined pair without peer access", PeersWithout({{0, 2}}), 2},
        {"a slow pair", R"("links": [{"from": 2, "to": 0, "mbps": 5}])", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartDevices("full", R"("memory_mib": 64)", c.top);
        EXPECT_EQ(QvlkTest(Devices({0, 1}), target), c.want);
    }
    // The wiring: each die of device 0 is joined to device 1 (its lowest port's peer die).
    const auto peers = GetSelvoLinkRemoteInfoMap(Devices({0, 1}));
    ASSERT_EQ(peers.count(0), 1u);
    EXPECT_EQ(peers.at(0).count(1), 1u);
}

TEST_F(QvDeviceFaultTest, PcieLinkAgainstItsTargets) {
    StartDevices("full", R"("memory_mib": 64)", "");
    const auto device = *Devices({0}).begin();
    QvDiagPcieTarget target{true, 32, 16, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(QvDevicePcieTest(device, target), 0);
    target.width = 32;
    EXPECT_EQ(QvDevicePcieTest(device, target), 2) << "both dies share the device's link";
    target = {true, 64, 16, -1, -1, -1, -1, -1, -1, -1, -1};
    QvLogCapture log;
    EXPECT_EQ(RunPcieSpeedTest(0, 1, 1, 64, 16), 1);
    EXPECT_TRUE(log.Has("QvPcieDiag::RunPcieSpeedTest GPU#0-D1 below target pcie speed:64, width:16"));
}

TEST_F(QvDeviceFaultTest, TheBurnFailsExactlyTheDieWithAFailingProductOrRuntimeCall) {
    // Dies 0 of devices 0, 1 and 2 (runtime 0, 2, 4): device 1's first product
    // fails, device 2's first allocation fails.
    StartDevices("full", R"("memory_mib": 1600)",
                 R"("work_scale": 0.0001, "fail": [{"function": "zrblasSgemm", "device": 2, "nth": 1, "error": 13},
                                                   {"function": "zrMalloc", "device": 4, "nth": 1}])");
    InstallBlas();
    QvDiagStressTarget stress;
    stress.burn_type = QV_GPU_BURN_FLOAT;
    std::vector<int> results(3, 99);
    std::vector<std::thread> burns;
    for (unsigned d = 0; d < 3; ++d) {
        burns.emplace_back([&, d] { results[d] = QvRunGpuStress(d, 0, 2 * d, stress, 1); });
    }
    for (auto& t : burns) t.join();
    EXPECT_EQ(results, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(QvRunGpuStress(0, 0, 0, stress, 0), 0) << "no time: the device is not touched";
}

TEST_F(QvDeviceFaultTest, TheBurnFailsWithoutItsLibraryOrItsUsageReadings) {
    StartDevices("full", R"("memory_mib": 1600)", R"("work_scale": 0.0001)");
    QvDiagStressTarget stress;
    stress.burn_type = QV_GPU_BURN_FLOAT;
    RemoveBlas();
    {
        QvLogCapture log;
        EXPECT_EQ(QvRunGpuStress(0, 0, 0, stress, 1), 1);
        EXPECT_TRUE(log.Has("QvGpuStress::InitBuffers load zrblas.so failed"));
    }
    InstallBlas();
    QvLogCapture log;
    EXPECT_EQ(QvRunGpuStress(42, 0, 0, stress, 1), 1) << "no device 42 to read the usage of";
    EXPECT_TRUE(log.Has("QvFieldDiag::CheckApUsage() get GPU#42-D0 xcore usage failed: 6."));
}

TEST(QvGpuBurnSizes, ColumnsAreMultiplesOf256AndTheProperty) {
    struct Case {
        int property, columns;
    } cases[] = {{128, 8192}, {104, 6656}, {120, 7680}, {1, 8192}, {0, 0}, {-4, 0}, {33, 0}, {66, 0}};
    for (const auto& c : cases) EXPECT_EQ(QvGpuBurnColumns(c.property), c.columns) << c.property;
}

TEST(QvGpuBurnSizes, HalfPrecisionRoundsToNearestEven) {
    struct Case {
        double value;
        uint16_t bits;
    } cases[] = {{0.0, 0x0000},          {-0.0, 0x8000},      {1.0, 0x3C00},     {-1.0, 0xBC00},
                 {0.5, 0x3800},          {65504.0, 0x7BFF},   {65520.0, 0x7C00}, {-1e9, 0xFC00},
                 {1.0 + 1.0 / 2048, 0x3C00}, {1.0 + 3.0 / 2048, 0x3C02}, {0x1p-24, 0x0001}, {0x1p-25, 0x0000},
                 {std::nan(""), 0x7FFF}};
    for (const auto& c : cases) EXPECT_EQ(QvToHalf(c.value), c.bits) << c.value;
}

}  // namespace
