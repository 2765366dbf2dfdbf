/*
 * Draws monitor mode's curses screen. Init picks a terminfo folder, starts a curses screen on
 * stdout and stdin under the terminal lock, and turns away terminals without cursor addressing.
 * Destroy, also run by the destructor, ends the screen. Each PrintTable builds four framed windows
 * from the terminal's current size, fills them with wnoutrefresh, shows them with one doupdate and
 * deletes them, so no window outlives a redraw. The title spans four rows, the summary and counter
 * windows share the upper half of the rest, and DPM fills the lower half. ParseResult and
 * ParseDpmCount only format text.
 */
#include "tool/view/monitor_table.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <curses.h>

#include "tool/constants.h"
#include "tool/terminal_lock.h"

namespace qvdiag {

namespace {

// The terminal descriptions, looked for in this order.
const char* const c_termInfoPaths[] = {"/usr/lib/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
const std::string c_indent4 = "    ";
// Frame, product name, version, frame.
constexpr int c_titleRows = 4;
// Each DPM value and Index number is right-aligned in this many characters.
constexpr int c_dpmValueWidth = 14;

// Tests existence only, not readability.
bool CheckIfFileExist(const char* path) { return access(path, F_OK) == 0; }

// A framed window; none when it does not fit the terminal (drawing into none
// has no effect).
WINDOW* CreateNewWin(int rows, int columns, int top, int left) {
    // curses treats a size of 0 as "to the screen's edge", so a terminal too small for the layout
    // gets no window instead.
    if (rows <= 0 || columns <= 0) return nullptr;
    WINDOW* win = newwin(rows, columns, top, left);
    if (win) wborder(win, '|', '|', '-', '-', '+', '+', '+', '+');
    return win;
}

void DestroyWin(WINDOW* win) {
    if (win) delwin(win);
}

// Text at (row, column), cut at the window's right frame rather than wrapped
// onto the next row. Rows below the top frame line stay inside the frame.
void PutText(WINDOW* win, int row, int column, const std::string& text) {
    if (!win || row < 0 || column < 0) return;
    // For example, width 40 and column 2 leave 37 characters before the right frame.
    const int room = getmaxx(win) - 1 - column;
    // Row 0 is let through so titles can sit on the top frame; the last row is the bottom frame.
    if (room <= 0 || (row > 0 && row >= getmaxy(win) - 1)) return;
    mvwaddnstr(win, row, column, text.c_str(), room);
}

void Refresh(WINDOW* win) {
    if (win) wnoutrefresh(win);
}

// A title in the middle of row 0 (the frame line).
void PutTitle(WINDOW* win, const std::string& title) {
    // Width 40 and "Summary" (7 characters) give column 16; a title wider than the window gets a
    // negative column and is not drawn.
    if (win) PutText(win, 0, (getmaxx(win) - static_cast<int>(title.size())) / 2, title);
}

void PrintSummaryWindow(WINDOW* win, const std::string& deviceRow, const std::string& tempRow,
                        const std::string& powerRow) {
    PutTitle(win, "Summary");
    PutText(win, 1, 2, deviceRow);
    PutText(win, 2, 2, tempRow);
    PutText(win, 3, 2, powerRow);
    Refresh(win);
}

void PrintCounterWindow(WINDOW* win, const std::vector<QvPowerCounter>& counters) {
    if (!win) return;
    PutTitle(win, "Counter");
    const int height = getmaxy(win), width = getmaxx(win);
    // For example, width 41 gives step 19, so the second column of devices starts at column 20.
    const int step = width / 2 - 1;
    int row = 1, column = 1;
    for (const QvPowerCounter& counter : counters) {
        // Devices that do not fit are not shown.
        if (row + 3 >= height) {
            if (step <= 0) break;
            column += step;
            row = 1;
            // Each device takes four rows; the loop moves right by step and restarts at row 1. It
            // stops when the column reaches the right frame or the window has fewer than five
            // rows.
            if (column >= width - 1 || row + 3 >= height) break;
        }
        PutText(win, row, column, "Device " + std::to_string(counter.deviceId));
        PutText(win, row + 1, column, "pwrbrk: " + std::to_string(counter.powerBrake));
        PutText(win, row + 2, column, "pcc   : " + std::to_string(counter.pcc));
        PutText(win, row + 3, column, "didt  : " + std::to_string(counter.didt));
        row += 4;
    }
    Refresh(win);
}

std::string DpmRow(const QvSmlDpmCounter& counter) {
    int64_t values[QV_SML_MAX_DPM_LEVELS];
    // All QV_SML_MAX_DPM_LEVELS slots are converted; ParseDpmCount uses only the first count of
    // them.
    for (int i = 0; i < QV_SML_MAX_DPM_LEVELS; ++i) values[i] = static_cast<int64_t>(counter.counters[i]);
    return QvMonitorTable::ParseDpmCount(counter.count, values);
}

void PrintDpmWindow(WINDOW* win, int deviceId, int die, const QvSmlDpmCounterForAll& counters) {
    PutTitle(win, "Dpm");
    const QvSmlDpmCounter* blocks[] = {&counters.xcore, &counters.mc,   &counters.soc, &counters.dnoc,
                                       &counters.vpue,  &counters.vpud, &counters.ccx};
    uint32_t levels = 0;
    for (const QvSmlDpmCounter* block : blocks) levels = std::max(levels, block->count);
    // The widest block sets how many Index columns are printed, capped like the values.
    levels = std::min<uint32_t>(levels, QV_SML_MAX_DPM_LEVELS);

    char line[128];
    std::snprintf(line, sizeof line, "Device %u(Die %u), use direction key 'up/down' to select device.",
                  static_cast<unsigned>(deviceId), static_cast<unsigned>(die));
    PutText(win, 1, 1, line);
    std::string index = "Index";
    for (uint32_t i = 0; i < levels; ++i) {
        std::string number = std::to_string(i);
        // Each number gets the same 14-character width as the values, and "Index" matches the
        // 5-character row names, so the columns line up.
        index += std::string(c_dpmValueWidth - number.size(), ' ') + number;
    }
    PutText(win, 3, 1, index);
    PutText(win, 4, 1, "xcore" + DpmRow(counters.xcore));
    PutText(win, 5, 1, "mc   " + DpmRow(counters.mc));
    PutText(win, 6, 1, "soc  " + DpmRow(counters.soc));
    PutText(win, 7, 1, "dnoc " + DpmRow(counters.dnoc));
    int row = 8;
    const std::pair<const char*, const QvSmlDpmCounter*> optional[] = {
        {"vpue ", &counters.vpue}, {"vpud ", &counters.vpud}, {"ccx  ", &counters.ccx}};
    for (const auto& [name, block] : optional) {
        // The last three blocks get a row only when they report levels; the four above are always
        // shown, even when empty.
        if (block->count == 0) continue;
        PutText(win, row++, 1, name + DpmRow(*block));
    }
    Refresh(win);
}

}  // namespace

QvMonitorTable::~QvMonitorTable() { Destroy(); }

int QvMonitorTable::Init() {
    const char* folder = nullptr;
    for (const char* path : c_termInfoPaths) {
        if (CheckIfFileExist(path)) {
            folder = path;
            break;
        }
    }
    if (!folder) return 1;
    // Overwrite 0: a TERMINFO already set by the user is kept.
    setenv("TERMINFO", folder, 0);
    // newterm, unlike initscr, reports a terminal type without a description
    // to its caller instead of ending the process.
    std::lock_guard<std::mutex> lock(QvTerminalLock());
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) return 1;
    m_screen = screen;
    // A terminal that cannot put the cursor at a place (TERM=dumb) would show
    // a blank screen for the whole run.
    const char* cursorAddress = tigetstr("cup");
    // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a string
    // capability; either way the terminal has no cursor addressing.
    if (!cursorAddress || cursorAddress == reinterpret_cast<char*>(-1)) {
        // Undoing newterm here means a return of 2 leaves the terminal as it was.
        endwin();
        delscreen(screen);
        m_screen = nullptr;
        return 2;
    }
    curs_set(0);
    // With the keypad on, arrow keys arrive as single key codes.
    keypad(stdscr, TRUE);
    // The keyboard listener reads the keys: they are not echoed onto the screen.
    noecho();
    return 0;
}

void QvMonitorTable::Destroy() {
    // m_screen is reset below, so a second call, or the destructor after an explicit Destroy, does
    // nothing.
    if (!m_screen) return;
    std::lock_guard<std::mutex> lock(QvTerminalLock());
    endwin();
    delscreen(static_cast<SCREEN*>(m_screen));
    m_screen = nullptr;
}

void QvMonitorTable::PrintTable(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices,
                                int deviceId, int die, const QvSmlDpmCounterForAll& counters) {
    // Nothing is drawn before a successful Init or after Destroy.
    if (!m_screen) return;
    int lines = 0, columns = 0;
    getmaxyx(stdscr, lines, columns);
    // For example, 25 lines give half = 10: summary and counter are 10 rows from row 4, and DPM
    // takes the odd row, 11 rows from row 14.
    const int half = (lines - c_titleRows) / 2;

    WINDOW* title = CreateNewWin(c_titleRows, columns, 0, 0);
    if (title) {
        PutText(title, 1, (columns - static_cast<int>(c_formalName.size())) / 2, c_formalName);
        PutText(title, 2, (columns - static_cast<int>(c_cliVersion.size())) / 2, c_cliVersion);
        Refresh(title);
    }

    std::string deviceRow, tempRow, powerRow;
    std::vector<QvPowerCounter> powerCounters;
    ParseResult(results, devices, deviceRow, tempRow, powerRow, powerCounters);

    WINDOW* summary = CreateNewWin(half, columns / 2, c_titleRows, 0);
    PrintSummaryWindow(summary, deviceRow, tempRow, powerRow);
    // The counter window takes the odd column: 81 columns give summary 40 and counter 41, starting
    // at column 40.
    WINDOW* counter = CreateNewWin(half, columns / 2 + columns % 2, c_titleRows, columns / 2);
    PrintCounterWindow(counter, powerCounters);
    WINDOW* dpm = CreateNewWin(half + (lines - c_titleRows) % 2, columns, (lines + c_titleRows) / 2, 0);
    PrintDpmWindow(dpm, deviceId, die, counters);
    doupdate();

    // Deleting the windows leaves what doupdate already put on the screen.
    for (WINDOW* win : {title, summary, counter, dpm}) DestroyWin(win);
}

void QvMonitorTable::ParseResult(const QvDiagResultMap& results, const std::set<QvDiagDeviceInfo>& devices,
                                 std::string& deviceRow, std::string& tempRow, std::string& powerRow,
                                 std::vector<QvPowerCounter>& counters) {
    deviceRow = "Device";
    tempRow = "temp  ";
    powerRow = "power ";
    counters.clear();
    // Ids are right-aligned in 5 characters, the width of each four-space-plus-mark cell below:
    // "12" gets three spaces.
    const size_t idWidth = c_indent4.size() + 1;
    for (const QvDiagDeviceInfo& device : devices) {
        const std::string id = std::to_string(device.deviceId);
        deviceRow += std::string(id.size() < idWidth ? idWidth - id.size() : 0, ' ') + id;
        QvPowerCounter counter{device.deviceId, 0, 0, 0};
        bool power = false, temperature = false;
        auto it = results.find(device.deviceId);
        if (it != results.end()) {
            for (const auto& [kind, result] : it->second) {
                // Both tests rely on the enum order: kinds up to QV_DIAG_FW_PCC count as power,
                // and the run from API failure to CTF counts as temperature. Any such result marks
                // the device "X", otherwise "O".
                if (kind <= QV_DIAG_FW_PCC) power = true;
                if (kind >= QV_DIAG_FW_TEMPERATURE_API_FAILURE && kind <= QV_DIAG_FW_CTF) temperature = true;
                // Counters without a result stay 0.
                if (kind == QV_DIAG_FW_POWER_BRAKE) counter.powerBrake = result.value;
                if (kind == QV_DIAG_FW_PCC) counter.pcc = result.value;
                if (kind == QV_DIAG_FW_DIDT) counter.didt = result.value;
            }
        }
        tempRow += c_indent4 + (temperature ? "X" : "O");
        powerRow += c_indent4 + (power ? "X" : "O");
        counters.push_back(counter);
    }
}

std::string QvMonitorTable::ParseDpmCount(uint32_t n, const int64_t* values) {
    std::string text;
    // values must hold at least n entries after the cap. A number longer than 14 characters gets
    // no padding and shifts the columns after it.
    if (n > QV_SML_MAX_DPM_LEVELS) n = QV_SML_MAX_DPM_LEVELS;
    for (uint32_t i = 0; i < n; ++i) {
        const std::string number = std::to_string(values[i]);
        text += std::string(number.size() < c_dpmValueWidth ? c_dpmValueWidth - number.size() : 0, ' ') + number;
    }
    return text;
}

}  // namespace qvdiag
