#pragma once
// The terminal's modes are changed by two parts of a monitor run: the keyboard
// listener (run/) switches standard input out of its saved mode for each poll,
// the monitor screen (view/) saves and restores the modes. Both hold this lock,
// so that the screen never records the listener's momentary mode as the user's.

#include <mutex>

namespace qvdiag {

std::mutex& QvTerminalLock();

}  // namespace qvdiag
