#include "tool/run/runner.h"

#include <chrono>
#include <thread>

namespace qvdiag {

void QvDiagRunner::AddDiag(QvDiagModule* module) { m_modules.push_back(module); }

void QvDiagRunner::Start() {
    m_started = true;
    for (QvDiagModule* module : m_modules) module->Create();
    for (QvDiagModule* module : m_modules) module->Start();
}

void QvDiagRunner::Stop() {
    for (QvDiagModule* module : m_modules) module->Stop();
    // Modules that never got a thread have nothing to wait for.
    if (!m_started) return;
    for (QvDiagModule* module : m_modules) {
        // No time limit: a module that never leaves Run() keeps the run waiting.
        while (!module->HasExited()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

void QvDiagRunner::CollectData() {
    m_moduleFailures.clear();
    for (QvDiagModule* module : m_modules) {
        for (const auto& [device, kinds] : module->Results())
            for (const auto& [kind, result] : kinds) m_results[device][kind] = result;
        std::string failure = module->Failure();
        if (!failure.empty()) m_moduleFailures.push_back(failure);
    }
}

}  // namespace qvdiag
