// Where the run meets the device tests: the field-diagnostics module and the
// system PCIe atomic check. Neither is built into qv-kestrin yet; until they
// are, a default run shows their columns as not tested ("-") and the final
// result as INCOMPLETE, and --module pcie_atomic says it is not built. The
// device tests replace these three bodies.

#include "tool/run/kestrin.h"
#include "tool/run/module.h"

namespace qvdiag {

std::unique_ptr<QvDiagModule> QvKestrin::CreateFieldDiag(const std::set<QvDiagDeviceInfo>&, const QvDiagTarget&,
                                                         bool, std::atomic<bool>&) {
    return nullptr;
}

bool QvKestrin::HasSystemPcieAtomic() const { return false; }

// Not called while HasSystemPcieAtomic() is false; a check that did not run
// is never reported as passed.
int QvKestrin::CheckSystemPcieAtomic(const std::set<QvDiagDeviceInfo>&) { return 1; }

}  // namespace qvdiag
