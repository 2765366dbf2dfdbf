#pragma once
// Interconnect tests: one-way and two-way bandwidth between every pair of dies
// that the GPU-to-GPU interconnect joins (the two dies of one device too), and
// a failure for pairs the wiring joins but the runtime cannot reach.

#include <set>
#include <unordered_map>

#include "validation/pcie_diag.h"
#include "validation/records/device_info.h"
#include "validation/records/diag_target.h"

namespace qvval {

// Runtime index of a die -> (peer device id -> peer die), from the wiring.
using QvSelvoLinkPeerMap = std::unordered_map<int, std::unordered_map<unsigned, unsigned>>;

int QvlkTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, const qvdiag::QvDiagQvlkTarget& target);
QvSelvoLinkPeerMap GetSelvoLinkRemoteInfoMap(const std::set<qvdiag::QvDiagDeviceInfo>& devices);
bool CheckIsPeerDirectConnectedWithQvlk(const QvDiagDieInfo& first, const QvDiagDieInfo& second,
                                        const QvSelvoLinkPeerMap& peers);
int RunQvlkUniBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target,
                            const QvSelvoLinkPeerMap& peers);
int RunQvlkBiBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target,
                           const QvSelvoLinkPeerMap& peers);
int RunQvlkAllUniBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target,
                               const QvSelvoLinkPeerMap& peers);
int RunQvlkAllBiBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target,
                              const QvSelvoLinkPeerMap& peers);

}  // namespace qvval
