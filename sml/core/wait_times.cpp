/*
 * Holds the wait times in force as one mutex-guarded value; WaitTimes returns a copy, and a scoped
 * override swaps new times in, restoring the earlier ones when destroyed.
 */
#include "sml/core/wait_times.h"

#include <mutex>

namespace qvsml {

namespace {

std::mutex s_timesMutex;
QvWaitTimes s_times;

QvWaitTimes Exchange(const QvWaitTimes& times) {
    std::lock_guard<std::mutex> lock(s_timesMutex);
    QvWaitTimes previous = s_times;
    s_times = times;
    return previous;
}

}  // namespace

QvWaitTimes WaitTimes() {
    std::lock_guard<std::mutex> lock(s_timesMutex);
    return s_times;
}

QvScopedWaitTimes::QvScopedWaitTimes(const QvWaitTimes& times) : m_previous(Exchange(times)) {}

// Each override restores the times it replaced, so nested overrides come back right only when
// destroyed in reverse order of construction.
QvScopedWaitTimes::~QvScopedWaitTimes() { Exchange(m_previous); }

}  // namespace qvsml
