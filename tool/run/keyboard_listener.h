#pragma once
// Reads the up and down arrow keys from standard input while a run goes on
// and moves the selection of the die whose DPM counters the monitor screen
// shows. Other keys are read and dropped. Never calls curses.

#include <atomic>

#include <termios.h>

#include "tool/run/module.h"

namespace qvdiag {

class QvKeyboardListener : public QvDiagModule {
public:
    static constexpr int c_keyUp = 259;    // the curses code KEY_UP
    static constexpr int c_keyDown = 258;  // the curses code KEY_DOWN

    QvKeyboardListener();

    int Selection() const { return m_selection.load(); }
    // Polls standard input once: the key code, 0 for anything else or nothing.
    int GetchNoBlock();

protected:
    int Run() override;

private:
    void ConsoleSetup();
    void ConsoleCleanup();
    int ConsoleGetKey();

    std::atomic<int> m_selection{0};
    termios m_saved{};
    bool m_savedValid = false;
};

}  // namespace qvdiag
