#include "tool/run/keyboard_listener.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>

#include "tool/terminal_lock.h"

namespace qvdiag {

namespace {

constexpr int c_escape = 27;
constexpr long long c_pollMicroseconds = 100000;

// Bytes waiting on standard input, 0 when none or not known.
int PendingBytes() {
    int pending = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &pending) != 0) return 0;
    return pending;
}

}  // namespace

QvKeyboardListener::QvKeyboardListener() : QvDiagModule(true) {}

int QvKeyboardListener::Run() {
    while (!ShouldStop()) {
        int key = GetchNoBlock();
        // The selection wraps as an unsigned number; the orchestrator maps it
        // onto the dies modulo their count.
        if (key == c_keyDown) m_selection.store(static_cast<int>(static_cast<unsigned>(m_selection.load()) - 1u));
        if (key == c_keyUp) m_selection.store(static_cast<int>(static_cast<unsigned>(m_selection.load()) + 1u));
        Sleep(c_pollMicroseconds);
    }
    return 0;
}

int QvKeyboardListener::GetchNoBlock() {
    // Held while the terminal is out of its saved mode (tool/terminal_lock.h).
    std::lock_guard<std::mutex> lock(QvTerminalLock());
    ConsoleSetup();
    int key = ConsoleGetKey();
    ConsoleCleanup();
    return key;
}

void QvKeyboardListener::ConsoleSetup() {
    // Standard input that is not a terminal: nothing to switch.
    m_savedValid = tcgetattr(STDIN_FILENO, &m_saved) == 0;
    if (!m_savedValid) return;
    termios raw = m_saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void QvKeyboardListener::ConsoleCleanup() {
    if (m_savedValid) tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
}

int QvKeyboardListener::ConsoleGetKey() {
    if (PendingBytes() <= 0) return 0;
    unsigned char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) != 1 || byte != c_escape) return 0;
    // An escape sequence arrives whole; an Escape alone is dropped.
    if (PendingBytes() < 2) return 0;
    unsigned char sequence[2];
    if (read(STDIN_FILENO, sequence, 2) != 2) return 0;
    if (sequence[0] != '[' && sequence[0] != 'O') return 0;
    if (sequence[1] == 'A') return c_keyUp;
    if (sequence[1] == 'B') return c_keyDown;
    return 0;
}

}  // namespace qvdiag
