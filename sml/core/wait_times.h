#pragma once
// The one place that says how long the library waits for hardware: the poll
// period and stall limit of a device reset's wait for the driver's layout nodes
// and the limit of one serial-flash controller command. Every wait measures on the
// monotonic clock, so a change of the wall clock neither ends nor stretches it.
// Tests shorten the times with QvScopedWaitTimes.

#include <chrono>

namespace qvsml {

struct QvWaitTimes {
    // Warm reset: how often the layout nodes are counted, and how long the
    // count may stay unchanged without reaching the expected value. Each change
    // of the count restarts the stall limit; the wait has no overall limit.
    std::chrono::milliseconds resetPoll{2000};
    std::chrono::milliseconds resetStall{60000};
    // Serial flash: the longest wait for one command's done bit or for the
    // flash's write-in-progress bit to clear (a 4 KiB sector erase takes well
    // under a second on these parts).
    std::chrono::milliseconds flashCommand{5000};
};

// The times in force.
QvWaitTimes WaitTimes();

// Sets other times for its lifetime (tests).
class QvScopedWaitTimes {
public:
    explicit QvScopedWaitTimes(const QvWaitTimes& times);
    ~QvScopedWaitTimes();
    QvScopedWaitTimes(const QvScopedWaitTimes&) = delete;
    QvScopedWaitTimes& operator=(const QvScopedWaitTimes&) = delete;

private:
    QvWaitTimes m_previous;
};

}  // namespace qvsml
