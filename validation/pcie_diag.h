#pragma once
// PCIe tests: per device the link against its targets and the host-device
// bandwidths of each die, across devices the peer-to-peer bandwidth of every
// pair of dies joined through PCIe. Each comparison is one sub-test; the
// entries return the number that failed.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "validation/records/device_info.h"
#include "validation/records/diag_target.h"

namespace qvval {

// One die in the pairwise tests.
struct QvDiagDieInfo {
    int deviceId = 0;
    unsigned die = 0;
    int runtimeIndex = 0;  // the device's runtime index of die 0 + die
};

int QvDevicePcieTest(const qvdiag::QvDiagDeviceInfo& device, const qvdiag::QvDiagPcieTarget& target);
int QvRunP2pPcieTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, const qvdiag::QvDiagPcieTarget& target);

int RunPcieSpeedTest(int deviceId, unsigned die, int runtimeIndex, float targetSpeed, int targetWidth);
int RunH2DBandwidthTest(int deviceId, unsigned die, int runtimeIndex, int target);
int RunD2HBandwidthTest(int deviceId, unsigned die, int runtimeIndex, int target);
int RunHDBiBandwidthTest(int deviceId, unsigned die, int runtimeIndex, int target);
int RunP2pUniBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target);
int RunP2pBiBandwidthTest(const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target);
int RunP2pAllUniBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target);
int RunP2pAllBiBandwidthTest(const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target);

// Whether die a can reach die b's memory: 1 yes, 0 no, -1 when the runtime
// cannot tell (logged with the caller's label).
int QvPeerAccess(int a, int b, const char* label);

// A peer bandwidth engine: (source, destination, KiB, iterations, kernel copy).
using QvPeerEngine = float (*)(int, int, uint32_t, uint32_t, int);

// The pair's text for the logs: pairText's four fields are the first device and
// die, then the second device and die.
std::string QvPairText(const char* pairText, const QvDiagDieInfo& first, const QvDiagDieInfo& second);

// The pair's bandwidth measured by engine and logged as room::name: 1 when it
// is below the target, else 0.
int QvPeerBandwidthCheck(const char* room, const char* name, const std::string& pair, QvPeerEngine engine,
                         const QvDiagDieInfo& first, const QvDiagDieInfo& second, int target);

// Every pair of dies (as QvForEachDiePair) through test, or none when the target
// is negative (logged as skipped under room::name).
int QvAllPairsAgainst(const char* room, const char* name, const std::set<qvdiag::QvDiagDeviceInfo>& devices, int target,
                      bool ordered, const std::function<int(const QvDiagDieInfo&, const QvDiagDieInfo&)>& test);

// Walks the pairs of dies of the set in id order: ordered pairs of different
// dies, or (unordered) each pair once with the second after the first.
// Returns the first non-zero result of test, else 0.
int QvForEachDiePair(const std::set<qvdiag::QvDiagDeviceInfo>& devices, bool ordered,
                     const std::function<int(const QvDiagDieInfo&, const QvDiagDieInfo&)>& test);

}  // namespace qvval
