// Where the run meets the device tests: the field-diagnostics module and the
// system PCIe atomic check.

#include "tool/run/field_diag.h"
#include "tool/run/kestrin.h"
#include "tool/view/output.h"
#include "validation/system_pcie_atomic.h"

namespace qvdiag {

// Builds the field-diagnostics module with its first argument false, passing the caller's
// recording flag on, and a field view that writes to the same output and error streams as this
// run's view.
std::unique_ptr<QvDiagModule> QvKestrin::CreateFieldDiag(const std::set<QvDiagDeviceInfo>& fieldSet,
                                                         const QvDiagTarget& target, bool output,
                                                         std::atomic<bool>& recording) {
    return std::make_unique<QvFieldDiag>(false, fieldSet, target, output, recording,
                                         std::make_shared<QvFieldOutput>(m_output->Out(), m_output->Err()));
}

// Runs the system PCIe atomic check on the given devices with this run's streams; each result it
// reports through the callback is printed by the view, and the check's return value is passed back
// unchanged.
unsigned QvKestrin::CheckSystemPcieAtomic(const std::set<QvDiagDeviceInfo>& devices) {
    return qvval::QvRunSystemPcieAtomic(devices, m_output->Out(), m_output->Err(),
                                        [this](bool failed, int cpu, int memory) {
                                            m_output->PrintPcieAtomicResult(failed, cpu, memory);
                                        });
}

}  // namespace qvdiag
