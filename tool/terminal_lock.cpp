/*
 * Function-local static: one process-wide mutex, built on first call.
 */
#include "tool/terminal_lock.h"

namespace qvdiag {

std::mutex& QvTerminalLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace qvdiag
