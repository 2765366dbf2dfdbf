#pragma once
// A background activity of a diagnostic run: Run() on a thread of its own,
// stopped together with the others by the runner, reporting per device through
// SaveResult.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "tool/records/diag_result.h"

namespace qvdiag {

class QvDiagModule {
public:
    // detach: Start() detaches the thread (monitors) instead of joining it.
    explicit QvDiagModule(bool detach);
    virtual ~QvDiagModule();
    QvDiagModule(const QvDiagModule&) = delete;
    QvDiagModule& operator=(const QvDiagModule&) = delete;

    int Create();
    int Start();
    void Stop();
    bool ShouldStop() const { return m_stop.load(); }
    bool HasExited() const { return m_exited.load(); }
    void PrintError(int deviceId, const std::string& text) const;
    void SaveResult(int deviceId, QvDiagFwExceptionType kind, const QvDiagFwResult& result);
    // Waits the given microseconds or until Stop(), whichever comes first.
    void Sleep(long long microseconds);

    // A copy of this module's results, taken under the result lock.
    QvDiagResultMap Results() const;
    // The text of an exception that escaped Run(), empty when none did.
    std::string Failure() const;

protected:
    virtual int Run() = 0;
    virtual void OnStop() {}

private:
    void RunInternal();

    bool m_detach;
    bool m_errorEcho = false;
    std::thread m_thread;
    std::atomic<uint32_t> m_threadNumber{0};  // low 32 bits of the native handle, for logs
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_exited{false};
    std::exception_ptr m_exception;
    std::string m_failure;  // guarded by m_resultLock
    std::mutex m_mutex;
    std::condition_variable m_cond;
    mutable std::mutex m_resultLock;
    QvDiagResultMap m_results;
};

}  // namespace qvdiag
