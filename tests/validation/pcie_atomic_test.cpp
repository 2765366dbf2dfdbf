// The PCIe atomic tests on the runtime stand-in: devices whose atomics work
// pass every test, a device with non-atomic atomics fails alone, pairs without
// peer access are skipped, and a failure of the runtime fails the test.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/sim/zrruntime/sim_runtime_fixture.h"
#include "tests/validation/log_capture.h"
#include "validation/pcie_atomic.h"
#include "validation/system_pcie_atomic.h"

namespace {

using namespace qvval;

using qvdiag::QvDiagDeviceInfo;

using qvtest::QvLogCapture;
using qvtest::QvSimRuntimeTest;

// Three single-die devices (runtime indexes 0, 1, 2), device 1 with the given atomics.
std::string Devices(const char* atomics, const std::string& top = "") {
    return std::string(R"({"devices": [{"pci": "0000:03:00.0", "runtime": {"memory_mib": 16}},
                                     {"pci": "0000:04:00.0", "runtime": {"memory_mib": 16, "atomics": ")") +
           atomics + R"("}},
                       {"pci": "0000:05:00.0", "runtime": {"memory_mib": 16}}], "runtime": {)" + top + "}}";
}

using QvAtomicTest = QvSimRuntimeTest;

TEST_F(QvAtomicTest, WorkingAtomicsPassEveryTest) {
    ASSERT_EQ(Describe(Devices("normal")), zrSuccess);
    QvLogCapture log;
    EXPECT_EQ(QvDiagPcieAtomic::CheckPcieAtomic({{0, 1, 0}, {1, 1, 1}}), 0);
    for (const char* line : {"GPU-to-CPU0 ADD test success", "CPU-to-GPU1 ADD test success", "GPU0-to-CPU CAS test success",
                             "CPU-to-GPU1 CAS test success", "GPU1-to-CPU SWAP test success",
                             "CPU-to-GPU0 SWAP test success", "D2D ADD test pass, src 1, dst 0",
                             "D2D CAS test pass, src 0, dst 1", "D2D SWAP test pass, src 0, dst 1"}) {
        EXPECT_TRUE(log.Has(line)) << line;
    }
}

TEST_F(QvAtomicTest, NonAtomicAtomicsFailTheirDeviceOnly) {
    ASSERT_EQ(Describe(Devices("nonatomic")), zrSuccess);
    EXPECT_EQ(QvDiagPcieAtomic::CheckPcieAtomic({{0, 1, 0}}), 0);
    EXPECT_GT(QvDiagPcieAtomic::CheckPcieAtomic({{1, 1, 1}}), 0);
    ASSERT_EQ(Describe(Devices("dropped")), zrSuccess);
    EXPECT_EQ(QvDiagPcieAtomic::HostPcieAtomicAddTest(1), 2);
    EXPECT_EQ(QvDiagPcieAtomic::HostPcieAtomicCasTest(1), 2);
    EXPECT_EQ(QvDiagPcieAtomic::HostPcieAtomicAddTest(2), 0);
}

TEST_F(QvAtomicTest, PairsWithoutPeerAccessAreSkippedAndTheRestPaired) {
    // 0 and 2 reach each other; 1 reaches nobody. Devices of the virtualization
    // driver (runtime index -1) are neither tested nor paired.
    ASSERT_EQ(Describe(Devices("normal", R"("peer_access": [[0, 0, 1], [0, 0, 0], [1, 0, 0]])")), zrSuccess);
    QvLogCapture log;
    EXPECT_EQ(QvDiagPcieAtomic::CheckPcieAtomic({{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {100, 1, -1}}), 0);
    EXPECT_TRUE(log.Has("CheckPcieAtomic device1: 0, device2: 1 without peer access, skipped"));
    EXPECT_TRUE(log.Has("CheckPcieAtomic device1: 1, device2: 2 without peer access, skipped"));
    EXPECT_TRUE(log.Has("D2D ADD test pass, src 2, dst 0"));
    EXPECT_FALSE(log.Has("GPU--1 ADD test success"));
}

TEST_F(QvAtomicTest, RuntimeFailuresCountOncePerTestOrPair) {
    const std::set<QvDiagDeviceInfo> one = {{0, 1, 0}}, pair = {{0, 1, 0}, {1, 1, 1}};
    struct Case {
        const char* fail;
        const std::set<QvDiagDeviceInfo>& devices;
    } cases[] = {
        // The module cannot be loaded: no CPU thread is left waiting.
        {R"({"function": "zrModuleLoadData", "nth": 1})", one},
        // A kernel that never ran leaves the word at 0: the waiting threads give up.
        {R"({"function": "zrModuleLaunchKernel", "kernel": "gpu_atomic_swap", "device": 0, "nth": 1, "error": 51})", one},
        // The peer query fails: one failure for the pair, no device-to-device test.
        {R"({"function": "zrDeviceCanAccessPeer", "device": 0, "nth": 1})", pair},
        // A device-to-device kernel fails while running: the pair fails once.
        {R"({"function": "zrModuleLaunchKernel", "kernel": "gpu_atomic_swap_uint64", "device": 1, "nth": 2,
             "error": 51, "async": true})",
         pair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        ASSERT_EQ(Describe(Devices("normal", std::string("\"fail\": [") + c.fail + "]")), zrSuccess);
        EXPECT_EQ(QvDiagPcieAtomic::CheckPcieAtomic(c.devices), 1);
    }
}

TEST_F(QvAtomicTest, SystemCheckRunsEveryNumaPairAndCountsFailedPairs) {
    hwloc_topology_t topology;
    ASSERT_EQ(hwloc_topology_init(&topology), 0);
    ASSERT_EQ(hwloc_topology_load(topology), 0);
    const unsigned nodes = GetNumaNodeNumber(topology);
    EXPECT_GE(nodes, 1u) << "hwloc reports at least one NUMA node on any Linux host";
    EXPECT_EQ(BindCpuNode(topology, int(nodes)), -1);
    EXPECT_EQ(BindMemoryNode(topology, -1), -1);
    hwloc_topology_destroy(topology);

    for (const char* mode : {"normal", "nonatomic"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Describe(Devices(mode)), zrSuccess);
        std::ostringstream out, err;
        std::vector<std::string> pairs;
        unsigned failures = QvRunSystemPcieAtomic({{1, 1, 1}}, out, err, [&](bool failed, int cpu, int memory) {
            pairs.push_back(std::to_string(failed) + ":" + std::to_string(cpu) + "," + std::to_string(memory));
        });
        EXPECT_EQ(out.str().rfind("system numa node number: " + std::to_string(nodes) + "\n", 0), 0u) << out.str();
        EXPECT_EQ(pairs.size(), size_t(nodes) * nodes);
        bool normal = std::string(mode) == "normal";
        EXPECT_EQ(failures, normal ? 0u : unsigned(pairs.size()));
        if (normal) {
            EXPECT_NE(out.str().find("\nPcie atomic test passed\n"), std::string::npos);
            EXPECT_EQ(pairs.front(), "0:0,0");
        } else {
            EXPECT_EQ(err.str(), "\nWarning: Pcie atomic test failed.\n");
            EXPECT_EQ(pairs.front(), "1:0,0");
        }
    }
}

}  // namespace
