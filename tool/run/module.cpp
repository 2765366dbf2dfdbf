#include "tool/run/module.h"

#include <chrono>
#include <iostream>

#include <pthread.h>

#include <spdlog/spdlog.h>

namespace qvdiag {

QvDiagModule::QvDiagModule(bool detach) : m_detach(detach) {}

QvDiagModule::~QvDiagModule() {
    // A module destroyed with its thread still joinable would end the process;
    // the runner detaches or joins every thread it created, so this only guards
    // an owner that created a module without starting it.
    if (m_thread.joinable()) {
        Stop();
        m_thread.join();
    }
}

int QvDiagModule::Create() {
    // spdlog builds its registry on first use, inside the library where
    // ThreadSanitizer cannot see the guard: build it here, before the thread logs.
    spdlog::default_logger_raw();
    m_thread = std::thread(&QvDiagModule::RunInternal, this);
    uint32_t number = static_cast<uint32_t>(m_thread.native_handle());
    m_threadNumber = number;
    spdlog::info("Created thread successful, id {}, thread ptr {}", number,
                 static_cast<const void*>(this));
    return 0;
}

int QvDiagModule::Start() {
    if (!m_thread.joinable()) return 0;
    if (m_detach)
        m_thread.detach();
    else
        m_thread.join();
    return 0;
}

void QvDiagModule::Stop() {
    {
        // The flag is stored under the mutex so that a Sleep() between its test
        // and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_cond.notify_all();
    }
    OnStop();
}

void QvDiagModule::PrintError(int deviceId, const std::string& text) const {
    if (m_errorEcho) std::cerr << "Device " << deviceId << " " << text << std::endl;
}

void QvDiagModule::SaveResult(int deviceId, QvDiagFwExceptionType kind, const QvDiagFwResult& result) {
    std::lock_guard<std::mutex> lock(m_resultLock);
    auto& kinds = m_results[deviceId];
    auto it = kinds.find(kind);
    // The most severe level wins; an equal level brings the latest message.
    if (it != kinds.end() && it->second.level > result.level) return;
    kinds[kind] = result;
}

void QvDiagModule::Sleep(long long microseconds) {
    if (m_stop || microseconds < 0) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The clock counts nanoseconds: a wait beyond its range waits for Stop().
    const auto now = std::chrono::system_clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::time_point::max() - now);
    const auto deadline = microseconds < room.count() ? now + std::chrono::microseconds(microseconds)
                                                      : std::chrono::system_clock::time_point::max();
    while (true) {
        if (m_stop) {
            spdlog::info("Sleep thread {} should stop", m_threadNumber.load());
            return;
        }
        if (m_cond.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (m_stop) spdlog::info("Sleep thread {} should stop", m_threadNumber.load());
            return;
        }
    }
}

QvDiagResultMap QvDiagModule::Results() const {
    std::lock_guard<std::mutex> lock(m_resultLock);
    return m_results;
}

std::string QvDiagModule::Failure() const {
    std::lock_guard<std::mutex> lock(m_resultLock);
    return m_failure;
}

void QvDiagModule::RunInternal() {
    // The thread may run before Create() has stored its number.
    m_threadNumber = static_cast<uint32_t>(pthread_self());
    spdlog::info("Thread handle {} is running", m_threadNumber.load());
    try {
        Run();
    } catch (...) {
        // A module that throws has not finished its checks: keep the reason so
        // the runner reports a failure instead of an empty (healthy) result.
        m_exception = std::current_exception();
        std::string text = "unknown exception";
        try {
            throw;
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        spdlog::error("QvDiagModule::RunInternal thread {} failed: {}", m_threadNumber.load(), text);
        std::lock_guard<std::mutex> lock(m_resultLock);
        m_failure = text.empty() ? "unknown exception" : text;
    }
    spdlog::info("Thread id {} stopped", m_threadNumber.load());
    m_exited.store(true, std::memory_order_seq_cst);
}

}  // namespace qvdiag
