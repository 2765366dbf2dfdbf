#pragma once
// Holds the modules of one run (not owned), starts and stops them together and
// merges their results into one map.

#include <string>
#include <vector>

#include "tool/records/diag_result.h"
#include "tool/run/module.h"

namespace qvdiag {

class QvDiagRunner {
public:
    QvDiagRunner() = default;
    virtual ~QvDiagRunner() = default;

    void AddDiag(QvDiagModule* module);
    // Creates every thread first, then detaches or joins each in the order added.
    void Start();
    // Stops every module, then waits until each has exited.
    void Stop();
    // Merges every module's results; for one (device, kind) the module added
    // later wins. Also notes the modules whose Run() ended by an exception.
    void CollectData();

    const QvDiagResultMap& Results() const { return m_results; }
    // One text per module whose thread ended by an exception, in module order.
    const std::vector<std::string>& ModuleFailures() const { return m_moduleFailures; }

private:
    std::vector<QvDiagModule*> m_modules;
    bool m_started = false;
    QvDiagResultMap m_results;
    std::vector<std::string> m_moduleFailures;
};

}  // namespace qvdiag
