/*
 * Measures bandwidth between dies that sit on one device or are joined by the interconnect, and
 * flags pairs whose wiring joins them but whose peer access the runtime denies. QvlkTest reads the
 * port wiring of every die once into a QvSelvoLinkPeerMap. It then runs a one-way pass over
 * ordered pairs and a two-way pass over unordered pairs through the shared pair walker. Each pass
 * stops at its first failing pair, so the total is between 0 and 2.
 */
#include "validation/qvlk_diag.h"

#include <spdlog/spdlog.h>

#include <string>

#include "qvsml.h"
#include "validation/bandwidth.h"

namespace qvval {

namespace {

// Ports are queried from 1 up to this value; port 0 is never queried.
constexpr unsigned c_lastPort = 7;

int PairTest(const char* name, const char* pairText, QvPeerEngine engine, const QvDiagDieInfo& first,
             const QvDiagDieInfo& second, int target, const QvSelvoLinkPeerMap& peers) {
    QvSmlGpuTopologyLevel level{};
    if (qvSmlGetDeviceTopology(unsigned(first.deviceId), unsigned(second.deviceId), &level) != QV_SML_SUCCESS) {
        // As in the PCIe tests, a pair whose topology cannot be read counts as passed.
        return 0;
    }
    // Only same-device and interconnect pairs are tested here. The PCIe pair test takes the
    // remaining known levels, and neither test measures UNKNOWN pairs.
    if (level != QV_SML_TOPOLOGY_SAME_DEVICE && level != QV_SML_TOPOLOGY_SELVOLINK) return 0;
    const std::string pair = QvPairText(pairText, first, second);
    int access = QvPeerAccess(first.runtimeIndex, second.runtimeIndex, "QvlkDiag::Bind::zrDeviceCanAccessPeer");
    if (access < 0) return 1;  // the query failed: this pair fails, the dies stay reported
    if (access == 1) return QvPeerBandwidthCheck("QvlkDiag", name, pair, engine, first, second, target);
    // When access is denied, the wiring decides the result: a die wired to this peer fails, and
    // any other pair is only logged as skipped.
    if (CheckIsPeerDirectConnectedWithQvlk(first, second, peers)) {
        spdlog::warn("QvlkDiag::{} {}, selvolink can not access", name, pair);
        return 1;
    }
    spdlog::info("QvlkDiag::{} {}, skip", name, pair);
    return 0;
}

int AllPairs(const char* name, const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target, bool ordered,
             const QvSelvoLinkPeerMap& peers,
             int (*pairTest)(const QvDiagDieInfo&, const QvDiagDieInfo&, int, const QvSelvoLinkPeerMap&)) {
    auto test = [&](const QvDiagDieInfo& a, const QvDiagDieInfo& b) { return pairTest(a, b, target, peers); };
    return QvAllPairsAgainst("QvlkDiag", name, devices, target, ordered, test);
}

}  // namespace

QvSelvoLinkPeerMap GetSelvoLinkRemoteInfoMap(const std::set<qvdiag::QvDiagDeviceInfo>& devices) {
    QvSelvoLinkPeerMap map;
    for (const auto& d : devices) {
        for (unsigned i = 0; i < d.dieCount; ++i) {
            std::unordered_map<unsigned, unsigned> inner;
            for (unsigned port = 1; port <= c_lastPort; ++port) {
                QvSmlMcmSelvoLinkRemoteInfo info{};
                // A port whose remote information cannot be read leaves no entry.
                if (qvSmlGetDieSelvoLinkRemoteInfo(unsigned(d.deviceId), i, port, &info) != QV_SML_SUCCESS) continue;
                // Because the inner map is keyed by peer device, a die wired to two dies of one
                // peer device keeps just one of them. A check against the other die then finds no
                // direct link.
                inner.emplace(info.peerDeviceId, info.peerDieId);  // the lowest port wins
            }
            // A die with no readable port still gets an entry, with an empty inner map.
            map.emplace(d.runtimeIndex + int(i), std::move(inner));
        }
    }
    return map;
}

bool CheckIsPeerDirectConnectedWithQvlk(const QvDiagDieInfo& first, const QvDiagDieInfo& second,
                                        const QvSelvoLinkPeerMap& peers) {
    auto die = peers.find(first.runtimeIndex);
    if (die == peers.end()) return false;
    auto peer = die->second.find(unsigned(second.deviceId));
    // Returns false when the first die is missing from the map, when it has no entry for the
    // second die's device, or when that entry names a different die.
    return peer != die->second.end() && peer->second == second.die;
}

int RunQvlkUniBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target,
                            const QvSelvoLinkPeerMap& peers) {
    return PairTest("RunQvlkUniBandwidthTest", "src:GPU#{}-D{}, dst:GPU#{}-D{}", QvBwtDeviceToDeviceKernel, first,
                    second, target, peers);
}

int RunQvlkBiBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target,
                           const QvSelvoLinkPeerMap& peers) {
    return PairTest("RunQvlkBiBandwidthTest", "d1:GPU#{}-D{}, d2:GPU#{}-D{}", QvBwtDeviceBidirectionKernel, first,
                    second, target, peers);
}

int RunQvlkAllUniBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target,
                               const QvSelvoLinkPeerMap& peers) {
    return AllPairs("RunQvlkAllUniBandwidthTest", devices, target, true, peers, RunQvlkUniBandwidthTest);
}

int RunQvlkAllBiBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target,
                              const QvSelvoLinkPeerMap& peers) {
    return AllPairs("RunQvlkAllBiBandwidthTest", devices, target, false, peers, RunQvlkBiBandwidthTest);
}

int QvlkTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, const qvdiag::QvDiagQvlkTarget& target) {
    // The map is built once per run and shared by both passes.
    const QvSelvoLinkPeerMap peers = GetSelvoLinkRemoteInfoMap(devices);
    return RunQvlkAllUniBandwidthTest(devices, target.bw_uni_p2p, peers) +
           RunQvlkAllBiBandwidthTest(devices, target.bw_bi_p2p, peers);
}

}  // namespace qvval
