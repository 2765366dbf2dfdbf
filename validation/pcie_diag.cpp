/*
 * Checks the PCIe side of each device and the peer-to-peer bandwidth between devices.
 * QvDevicePcieTest binds to the device's CPUs, then runs, for each die, a link speed and width
 * check and three host bandwidth sub-tests, and adds up the failures. QvRunP2pPcieTest runs two
 * passes through QvAllPairsAgainst and QvForEachDiePair: one-way bandwidth over ordered pairs of
 * dies, and two-way bandwidth over unordered pairs. Each pass stops at its first failing pair. The
 * pair helpers are declared in the header and are shared with the interconnect tests.
 */
#include "validation/pcie_diag.h"

#include <spdlog/spdlog.h>

#include "qvsml.h"
#include "validation/bandwidth.h"
#include "zr/zr_runtime.h"

namespace qvval {

namespace {


// A host-device bandwidth sub-test: skipped for a negative target, else the
// engine's figure against the target (a failed engine, -1, is below every target).
int HostBandwidthTest(const char* name, float (*engine)(int, uint32_t, uint32_t), int deviceId, unsigned die,
                      int runtimeIndex, int target) {
    // A negative target skips the sub-test. A target of 0 passes any result that is 0 or more.
    if (target < 0) {
        spdlog::info("QvPcieDiag::{} has skipped, GPU#{}-D{} target BW:{}", name, deviceId, die, target);
        return 0;
    }
    // The transfer size is read from g_qvBwtTransferKib on every call, so each sub-test uses the
    // value current at that moment; the 1 is passed as the engine's third argument.
    float bw = engine(runtimeIndex, g_qvBwtTransferKib.load(), 1);
    spdlog::info("QvPcieDiag::{} GPU#{}-D{}, BW:{}", name, deviceId, die, bw);
    // The comparison is done in float, so a target of 12000 fails a measurement of 11999.5.
    if (bw < float(target)) {
        spdlog::warn("QvPcieDiag::{} GPU#{}-D{}, below target BW:{}", name, deviceId, die, target);
        return 1;
    }
    return 0;
}

// A peer pair through PCIe; other pairs (same device, direct interconnect,
// unknown) and unreadable topology pass.
int PeerPairTest(const char* name, const char* pairText, QvPeerEngine engine, const QvDiagDieInfo& first,
                 const QvDiagDieInfo& second, int target) {
    QvSmlGpuTopologyLevel level{};
    // If the topology cannot be read, the pair is not measured and counts as passed.
    if (qvSmlGetDeviceTopology(unsigned(first.deviceId), unsigned(second.deviceId), &level) != QV_SML_SUCCESS) {
        return 0;
    }
    if (level == QV_SML_TOPOLOGY_SAME_DEVICE || level == QV_SML_TOPOLOGY_SELVOLINK || level == QV_SML_TOPOLOGY_UNKNOWN) return 0;
    const std::string pair = QvPairText(pairText, first, second);
    // QvPeerAccess has already logged a failed query (-1), so only a plain refusal (0) is warned
    // about here.
    int access = QvPeerAccess(first.runtimeIndex, second.runtimeIndex, "QvPcieDiag::Bind::zrDeviceCanAccessPeer");
    if (access != 1) {
        // A query that fails fails this pair only; the dies stay reported.
        if (access == 0) spdlog::warn("QvPcieDiag::{} {} peer can not access", name, pair);
        return 1;
    }
    return QvPeerBandwidthCheck("QvPcieDiag", name, pair, engine, first, second, target);
}

// Turns the three-argument pair test into the two-argument form that QvAllPairsAgainst takes, by
// capturing target.
int AllPairs(const char* name, const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target, bool ordered,
             int (*pairTest)(const QvDiagDieInfo&, const QvDiagDieInfo&, int)) {
    return QvAllPairsAgainst("QvPcieDiag", name, devices, target, ordered,
                             [&](const QvDiagDieInfo& a, const QvDiagDieInfo& b) { return pairTest(a, b, target); });
}

}  // namespace

int QvPeerAccess(int a, int b, const char* label) {
    int flag = 0;
    // Any non-zero runtime code counts as a failed query; a flag other than 1 is reported as no
    // access.
    if (_zrError_t e = zrDeviceCanAccessPeer(&flag, a, b)) {
        spdlog::error("{} failed: {}", label, zrGetErrorString(e));
        return -1;
    }
    return flag == 1 ? 1 : 0;
}

std::string QvPairText(const char* pairText, const QvDiagDieInfo& first, const QvDiagDieInfo& second) {
    // fmt::runtime defers checking the format to run time, so a pairText with more than four
    // fields makes fmt::format throw fmt::format_error.
    return fmt::format(fmt::runtime(pairText), first.deviceId, first.die, second.deviceId, second.die);
}

int QvPeerBandwidthCheck(const char* room, const char* name, const std::string& pair, QvPeerEngine engine,
                         const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target) {
    // The arguments are source, destination, the current transfer size, 1 iteration and a kernel
    // copy flag of 1.
    float bw = engine(first.runtimeIndex, second.runtimeIndex, g_qvBwtTransferKib.load(), 1, 1);
    spdlog::info("{}::{} {}, BW:{}", room, name, pair, bw);
    if (bw < float(target)) {
        spdlog::warn("{}::{} {}, below target BW:{}", room, name, pair, target);
        return 1;
    }
    return 0;
}

int QvAllPairsAgainst(const char* room, const char* name, const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target,
                      bool ordered, const std::function<int(const QvDiagDieInfo&, const QvDiagDieInfo&)>& test) {
    // A negative target skips the whole pass, and the pass returns 0 without testing any pair.
    if (target < 0) {
        spdlog::info("{}::{} has skipped, target BW:{}", room, name, target);
        return 0;
    }
    return QvForEachDiePair(devices, ordered, test);
}

int QvForEachDiePair(const std::set<qvdiag::QvDiagDeviceInfo>& devices, bool ordered,
                     const std::function<int(const QvDiagDieInfo&, const QvDiagDieInfo&)>& test) {
    for (const auto& a : devices) {
        for (unsigned i = 0; i < a.dieCount; ++i) {
            for (const auto& b : devices) {
                for (unsigned j = 0; j < b.dieCount; ++j) {
                    bool sameDevice = a.deviceId == b.deviceId;
                    // As a worked example, take device 0 with two dies and device 1 with one.
                    // Ordered mode skips only a die paired with itself, which gives 6 pairs.
                    // Unordered mode keeps a pair only when the second device id is higher, or
                    // when it is the same device with a higher die. That leaves (0-0,0-1),
                    // (0-0,1-0) and (0-1,1-0), 3 pairs.
                    if (ordered ? (sameDevice && i == j) : !(b.deviceId > a.deviceId || (sameDevice && j > i))) {
                        continue;
                    }
                    // A die's runtime index is the device's die-0 index plus the die number.
                    QvDiagDieInfo first{a.deviceId, i, a.runtimeIndex + int(i)};
                    QvDiagDieInfo second{b.deviceId, j, b.runtimeIndex + int(j)};
                    // The first pair that fails ends the walk, and the remaining pairs go
                    // untested. A pass therefore adds at most 1 to the count.
                    if (int r = test(first, second)) return r;
                }
            }
        }
    }
    return 0;
}

int RunPcieSpeedTest(int deviceId, unsigned die, int runtimeIndex, float targetSpeed, int targetWidth) {
    // A negative speed or a negative width skips the check.
    if (targetSpeed < 0 || targetWidth < 0) {
        spdlog::info("QvPcieDiag::RunPcieSpeedTest has skipped, GPU#{}-D{} target speed:{}, width:{}", deviceId, die,
                     targetSpeed, targetWidth);
        return 0;
    }
    QvBwtHostToDevice(runtimeIndex, g_qvBwtTransferKib.load(), 1);  // wakes the link up to its working speed
    QvSmlPcieInfo link{};
    // The link is queried by device id, so every die of a device is checked against the same link.
    if (qvSmlGetPcieInfo(unsigned(deviceId), &link) != QV_SML_SUCCESS) {
        spdlog::error("QvPcieDiag::RunPcieSpeedTest GPU#{}-D{} qvSmlGetPcieInfo failed.", deviceId, die);
        return 1;
    }
    spdlog::info("QvPcieDiag::RunPcieSpeedTest GPU#{}-D{} pcie speed:{}, width:{}", deviceId, die, link.linkSpeed,
                 link.linkWidth);
    // The link passes only when both its speed and its width reach their targets. For example, a
    // target of 16 GT/s x16 against a link at 16 GT/s x8 fails.
    if (targetSpeed <= link.linkSpeed && int(link.linkWidth) >= targetWidth) return 0;
    spdlog::warn("QvPcieDiag::RunPcieSpeedTest GPU#{}-D{} below target pcie speed:{}, width:{}", deviceId, die,
                 targetSpeed, targetWidth);
    return 1;
}

int RunH2DBandwidthTest(int deviceId, unsigned die, int runtimeIndex, int target) {
    return HostBandwidthTest("RunH2DBandwidthTest", QvBwtHostToDevice, deviceId, die, runtimeIndex, target);
}

int RunD2HBandwidthTest(int deviceId, unsigned die, int runtimeIndex, int target) {
    return HostBandwidthTest("RunD2HBandwidthTest", QvBwtDeviceToHost, deviceId, die, runtimeIndex, target);
}

int RunHDBiBandwidthTest(int deviceId, unsigned die, int runtimeIndex, int target) {
    return HostBandwidthTest("RunHDBiBandwidthTest", QvBwtHostDeviceBidirection, deviceId, die, runtimeIndex, target);
}

int RunP2pUniBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target) {
    return PeerPairTest("RunP2pUniBandwidthTest", "src:GPU#{}-D{}, dst:GPU#{}-D{}", QvBwtDeviceToDeviceKernel, first,
                        second, target);
}

int RunP2pBiBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target) {
    return PeerPairTest("RunP2pBiBandwidthTest", "d1:GPU#{}-D{}, d2:GPU#{}-D{}", QvBwtDeviceBidirectionKernel, first,
                        second, target);
}

int RunP2pAllUniBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target) {
    return AllPairs("RunP2pAllUniBandwidthTest", devices, target, true, RunP2pUniBandwidthTest);
}

int RunP2pAllBiBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target) {
    return AllPairs("RunP2pAllBiBandwidthTest", devices, target, false, RunP2pBiBandwidthTest);
}

int QvDevicePcieTest(const qvdiag::QvDiagDeviceInfo& device, const qvdiag::QvDiagPcieTarget& target) {
    // Failing to set affinity only produces a warning; the sub-tests still run.
    if (QvSmlReturn r = qvSmlSetCpuAffinity(unsigned(device.deviceId)); r != QV_SML_SUCCESS) {
        spdlog::warn("QvPcieDiag::QvDevicePcieTest GPU#{} set numa node failed {}.", device.deviceId, int(r));
    }
    int failed = 0;
    for (unsigned i = 0; i < device.dieCount; ++i) {
        const int r = device.runtimeIndex + int(i);
        // Die 0 is measured against the main bandwidth targets, and every other die against the
        // _slave targets.
        const bool master = i == 0;
        failed += RunPcieSpeedTest(device.deviceId, i, r, target.speed, target.width);
        failed += RunH2DBandwidthTest(device.deviceId, i, r, master ? target.bw_h2d : target.bw_h2d_slave);
        failed += RunD2HBandwidthTest(device.deviceId, i, r, master ? target.bw_d2h : target.bw_d2h_slave);
        failed += RunHDBiBandwidthTest(device.deviceId, i, r, master ? target.bw_h2d_d2h : target.bw_h2d_d2h_slave);
    }
    // Each die adds 0 to 4 failures, so a device with two dies returns at most 8.
    return failed;
}

int QvRunP2pPcieTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, const qvdiag::QvDiagPcieTarget& target) {
    // Each pass contributes 0 or 1, so the result is between 0 and 2.
    return RunP2pAllUniBandwidthTest(devices, target.bw_uni_p2p) + RunP2pAllBiBandwidthTest(devices, target.bw_bi_p2p);
}

}  // namespace qvval
