// The bandwidth engines and the PCIe host-device sub-tests on the runtime
// stand-in: intact data, figures that follow the configured links, failures
// that surface as -1 and leave nothing allocated.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/sim/zrruntime/sim_runtime_fixture.h"
#include "validation/bandwidth.h"
#include "validation/pcie_diag.h"

namespace {

using namespace qvval;

using qvdiag::QvDiagPcieTarget;

using qvtest::QvSimHost;
using qvtest::QvSimRuntimeTest;

constexpr uint32_t c_kib = 4096;  // 4 MiB transfers

// Two single-die devices of 64 MiB; extra device and top-level runtime members.
std::string TwoDevices(const std::string& device = "", const std::string& top = "") {
    std::string rt = "\"runtime\": {\"memory_mib\": 64" + (device.empty() ? "" : ", " + device) + "}";
    return "{\"devices\": [{\"pci\": \"0000:03:00.0\", " + rt + "}, {\"pci\": \"0000:04:00.0\", " + rt +
           "}], \"runtime\": {" + top + "}}";
}

class QvBandwidthTest : public QvSimRuntimeTest {
protected:
    // The PCIe sub-tests move 4 MiB instead of 1 GiB.
    void SetUp() override { g_qvBwtTransferKib = c_kib; }
    void TearDown() override {
        g_qvBwtTransferKib = 1048576;
        QvSimRuntimeTest::TearDown();
    }
    // Free memory of every device equals its total: nothing was left allocated.
    void ExpectNothingHeld() {
        for (int d = 0; d < 2; ++d) {
            ASSERT_EQ(zrSetDevice(d), zrSuccess);
            size_t freeBytes = 0, total = 0;
            ASSERT_EQ(zrMemGetInfo(&freeBytes, &total), zrSuccess);
            EXPECT_EQ(freeBytes, total) << "device " << d;
        }
    }
};

struct QvEngine {
    const char* name;
    std::function<float()> run;
};

const QvEngine c_engines[] = {
    {"host to device", [] { return QvBwtHostToDevice(1, c_kib, 2); }},
    {"device to host", [] { return QvBwtDeviceToHost(1, c_kib, 2); }},
    {"host and device both ways", [] { return QvBwtHostDeviceBidirection(1, c_kib, 2); }},
    {"kernel copy, source runs", [] { return QvBwtDeviceToDeviceKernel(0, 1, c_kib, 2, 1); }},
    {"kernel copy, destination runs", [] { return QvBwtDeviceToDeviceKernel(1, 0, c_kib, 2, 0); }},
    {"kernel copies both ways", [] { return QvBwtDeviceBidirectionKernel(0, 1, c_kib, 2, 1); }},
};

TEST_F(QvBandwidthTest, EveryEngineMovesIntactDataAndFreesItsBuffers) {
    ASSERT_EQ(Describe(TwoDevices()), zrSuccess);
    for (const auto& e : c_engines) {
        EXPECT_GT(e.run(), 0.0f) << e.name;
        ExpectNothingHeld();
    }
}

TEST_F(QvBandwidthTest, DataThatArrivesChangedFailsTheEngine) {
    // A stuck bit on device 1 under every write: whichever way the data goes
    // through device 1's memory, one word differs.
    ASSERT_EQ(Describe(TwoDevices(R"("stuck_bits": [{"offset": "0x400008", "bit": 3, "value": 1}, {"offset": "0x40000c", "bit": 3, "value": 1}])")), zrSuccess);
    // Device 1's buffers start at offset 0; the first 4 MiB buffer holds
    // offset 0x400008 only when a second buffer follows it: make room first.
    ASSERT_EQ(zrSetDevice(1), zrSuccess);
    void* pad = nullptr;
    ASSERT_EQ(zrMalloc(&pad, 4 << 20), zrSuccess);
    for (const auto& e : c_engines) {
        if (std::string(e.name) == "kernel copy, destination runs") continue;  // checks device 0's buffer
        EXPECT_EQ(e.run(), -1.0f) << e.name;
    }
    EXPECT_EQ(zrFree(pad), zrSuccess);
}

TEST_F(QvBandwidthTest, FiguresFollowTheConfiguredLinks) {
    ASSERT_EQ(Describe(TwoDevices("", R"("links": [{"from": "host", "to": 1, "mbps": 100},
                                                  {"from": 1, "to": "host", "mbps": 50},
                                                  {"from": 0, "to": 1, "mbps": 200}])")),
              zrSuccess);
    struct Case {
        const char* name;
        float bw;
        float configured;
    } cases[] = {
        {"host to device", QvBwtHostToDevice(1, c_kib, 1), 100},
        {"device to host", QvBwtDeviceToHost(1, c_kib, 1), 50},
        {"both ways: twice the slower direction", QvBwtHostDeviceBidirection(1, c_kib, 1), 100},
        {"peer kernel copy", QvBwtDeviceToDeviceKernel(0, 1, c_kib, 1, 1), 200},
    };
    for (const auto& c : cases) {
        EXPECT_LE(c.bw, c.configured * 1.01f) << c.name;
        // A busy machine only slows the copies further (a fifth of the rate was
        // measured beside parallel builds and sweeps): the floor only shows that
        // a copy was measured; the ceilings above show it crossed its shaped link.
        EXPECT_GE(c.bw, c.configured * 0.05f) << c.name;
    }
}

TEST_F(QvBandwidthTest, WithoutPeerAccessAKernelCopyFails) {
    ASSERT_EQ(Describe(TwoDevices("", R"("peer_access": "none")")), zrSuccess);
    EXPECT_EQ(QvBwtDeviceToDeviceKernel(0, 1, c_kib, 1, 1), -1.0f);
    EXPECT_EQ(QvBwtDeviceBidirectionKernel(0, 1, c_kib, 1, 1), -1.0f);
    ExpectNothingHeld();
}

TEST_F(QvBandwidthTest, RuntimeFailuresFailTheEngineAndFreeEverything) {
    struct Case {
        const char* fail;
        std::function<float()> run;
        float want;
    } cases[] = {
        // The engine's device buffer cannot be allocated.
        {R"({"function": "zrMalloc", "device": 1, "nth": 1})", [] { return QvBwtHostToDevice(1, c_kib, 1); }, -1},
        // The fill kernel fails while running.
        {R"({"function": "zrModuleLaunchKernel", "kernel": "fill_pattern", "nth": 1, "error": 51, "async": true})",
         [] { return QvBwtDeviceToHost(1, c_kib, 1); }, -1},
        // The check kernel cannot be launched.
        {R"({"function": "zrModuleLaunchKernel", "kernel": "check_pattern", "nth": 1, "error": 51})",
         [] { return QvBwtHostDeviceBidirection(1, c_kib, 1); }, -1},
        // The source device cannot be selected (the fixture made the first selection): -2.
        {R"({"function": "zrSetDevice", "device": 0, "nth": 2})",
         [] { return QvBwtDeviceToDeviceKernel(0, 1, c_kib, 1, 1); }, -2},
        {R"({"function": "zrSetDevice", "device": 1, "nth": 1})",
         [] { return QvBwtDeviceBidirectionKernel(0, 1, c_kib, 1, 1); }, -2},
        {R"({"function": "zrMemcpyAsync", "device": 1, "nth": 2})", [] { return QvBwtDeviceBidirection(0, 1, c_kib, 0); },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        ASSERT_EQ(Describe(TwoDevices("", std::string("\"fail\": [") + c.fail + "]")), zrSuccess);
        EXPECT_EQ(c.run(), c.want);
        ExpectNothingHeld();
    }
}

TEST_F(QvBandwidthTest, AStressCopyOfNoTimeStillRunsOneTimedRound) {
    ASSERT_EQ(Describe(TwoDevices()), zrSuccess);
    EXPECT_GT(QvBwtDeviceBidirection(0, 1, c_kib, 0), 0.0f);
    ExpectNothingHeld();
    // Buffers larger than the devices: -1 at once.
    EXPECT_EQ(QvBwtDeviceBidirection(0, 1, 128 * 1024, 0), -1.0f);
    ExpectNothingHeld();
}

TEST_F(QvBandwidthTest, HostPatternHelpers) {
    uint32_t words[5] = {};
    FillHostData(words, 5, 0x12345678);
    EXPECT_EQ(words[0], 0x12345678u);
    EXPECT_EQ(words[1], ~0x12345678u);
    EXPECT_EQ(words[4], 0u);  // an odd last word is left alone
    EXPECT_EQ(CheckHostData(words, 4, 0x12345678), 0u);
    words[2] ^= 1;
    EXPECT_EQ(CheckHostData(words, 4, 0x12345678), 1u);
}

// The PCIe sub-tests of a device: a slow link in one direction fails exactly
// the sub-tests that cross it, on that device only.
TEST_F(QvBandwidthTest, ASlowLinkFailsOnlyItsDevicesCrossingSubTests) {
    struct Case {
        const char* link;
        QvDiagPcieTarget target;
        int h2d, d2h, both;  // failures of device 1's sub-tests
    } cases[] = {
        // A copy over a shaped link never runs faster than its rate, and on a
        // machine busy with other work it runs slower. Each target that must be
        // missed is at least twice a shaped rate; each that must be met is at
        // most half of one, and a third of the slowest unshaped copy seen under
        // ASan on a loaded host (13 MB/s for 1 MiB).
        {R"({"from": "host", "to": 1, "mbps": 1})", {true, -1, -1, 4, 4, 1}, 1, 0, 0},
        {R"({"from": 1, "to": "host", "mbps": 1})", {true, -1, -1, 4, 4, 1}, 0, 1, 0},
        {R"({"from": "host", "to": 1, "mbps": 2}, {"from": 1, "to": "host", "mbps": 2})",
         {true, -1, -1, 1, 1, 8}, 0, 0, 1},
    };
    g_qvBwtTransferKib = 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(Describe(TwoDevices("", std::string("\"links\": [") + c.link + "]")), zrSuccess);
        EXPECT_EQ(RunH2DBandwidthTest(1, 0, 1, c.target.bw_h2d), c.h2d);
        EXPECT_EQ(RunD2HBandwidthTest(1, 0, 1, c.target.bw_d2h), c.d2h);
        EXPECT_EQ(RunHDBiBandwidthTest(1, 0, 1, c.target.bw_h2d_d2h), c.both);
        EXPECT_EQ(QvDevicePcieTest({0, 1, 0}, c.target), 0);
    }
}

TEST_F(QvBandwidthTest, NegativeTargetsSkipWithoutATransfer) {
    // Every allocation would fail: a transfer would show.
    ASSERT_EQ(Describe(TwoDevices("", R"("fail": [{"function": "zrMalloc", "nth": 1, "count": 1000}])")), zrSuccess);
    QvDiagPcieTarget skip{true, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(QvDevicePcieTest({0, 2, 0}, skip), 0);
    EXPECT_EQ(QvRunP2pPcieTest({{0, 1, 0}, {1, 1, 1}}, skip), 0);
    QvDiagPcieTarget any{true, -1, -1, 0, -1, -1, -1, -1, 0, -1, -1};
    EXPECT_EQ(QvDevicePcieTest({0, 2, 0}, any), 2) << "a failed engine is below a target of 0";
}

}  // namespace
