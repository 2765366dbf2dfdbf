#include "tool/run/kestrin.h"

#include <atomic>
#include <iostream>

namespace qvdiag {

namespace {
std::atomic<bool> s_stopRequested{false};
}

int QvKestrin::Execute(const std::set<QvDiagDeviceInfo>&, const QvDiagTarget&, int, const std::string&, bool,
                       bool) {
    std::cerr << "Error: " << (m_fieldDiagToggle ? "field diagnostics are" : "monitor mode is")
              << " not available in this build of qv-kestrin" << std::endl;
    return 1;
}

void QvKestrin::Stop(int) { s_stopRequested = true; }

}  // namespace qvdiag
