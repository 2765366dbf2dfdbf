#pragma once
// PCIe atomic tests: GPU threads and host threads race atomic read-modify-write
// operations on one word in host or managed memory, and one GPU on a word in
// another GPU's memory; the results are verified afterwards.

#include <set>

#include "validation/records/device_info.h"

namespace qvval {

class QvDiagPcieAtomic {
public:
    // Failed host-side tests (up to 12 per device) plus failed device pairs; 0 = all passed.
    static int CheckPcieAtomic(const std::set<qvdiag::QvDiagDeviceInfo>& devices);

    // 32-bit and 64-bit operands; Host on pinned memory, Dev on managed memory. 0..2.
    static int HostPcieAtomicAddTest(int runtimeIndex);
    static int DevPcieAtomicAddTest(int runtimeIndex);
    static int HostPcieAtomicCasTest(int runtimeIndex);
    static int DevPcieAtomicCasTest(int runtimeIndex);
    static int HostPcieAtomicSwapTest(int runtimeIndex);
    static int DevPcieAtomicSwapTest(int runtimeIndex);

    // The twelve device-to-device tests of a pair, both ways round.
    static int D2dPcieAtomicTest(int first, int second);
};

}  // namespace qvval
