// The monitor screen: its pure parts in process, and the real tool in a real
// terminal (tmux) against a simulated host: geometry, the arrow keys, the end
// by -t with the terminal given back, and the stop signal with a child
// program that has children of its own.

#include "tool/view/monitor_table.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/sim_host.h"
#include "tests/tool/run_tool.h"

namespace {

using namespace qvdiag;

TEST(QvMonitorTableTest, SummaryRowsAndCounters) {
    QvDiagResultMap results;
    results[1][QV_DIAG_FW_POWER_BRAKE] = {QV_DIAG_FW_LEVEL_WARNING, "warning Pwrbrk", 7};
    results[1][QV_DIAG_FW_PCC] = {QV_DIAG_FW_LEVEL_CAUTION, "warning Pcc", 8};
    results[1][QV_DIAG_FW_DIDT] = {QV_DIAG_FW_LEVEL_CAUTION, "warning Didt", 9};
    results[2][QV_DIAG_FW_TEMPERATURE_DIFFERENCE] = {QV_DIAG_FW_LEVEL_WARNING, "x", 0};
    results[100][QV_DIAG_FW_CTF] = {QV_DIAG_FW_LEVEL_CRITICAL, "critical temperature fault", 1};
    results[100][QV_DIAG_FW_POWER_OVER_LIMIT] = {QV_DIAG_FW_LEVEL_INFO, "power exceeds limit", 0};
    const std::set<QvDiagDeviceInfo> devices = {{0, 1, 0}, {1, 2, 1}, {2, 1, 3}, {100, 1, -1}};
    std::string deviceRow, tempRow, powerRow;
    std::vector<QvPowerCounter> counters;
    QvMonitorTable::ParseResult(results, devices, deviceRow, tempRow, powerRow, counters);
    EXPECT_EQ(deviceRow, "Device    0    1    2  100");
    EXPECT_EQ(tempRow, "temp      O    O    O    X");
    EXPECT_EQ(powerRow, "power     O    X    O    X");
    ASSERT_EQ(counters.size(), 4u);
    EXPECT_EQ(counters[1].deviceId, 1);
    EXPECT_EQ(counters[1].powerBrake, 7u);
    EXPECT_EQ(counters[1].pcc, 8u);
    EXPECT_EQ(counters[1].didt, 9u);
    EXPECT_EQ(counters[3].powerBrake + counters[3].pcc + counters[3].didt, 0u);
}

TEST(QvMonitorTableTest, DpmCountsRightAligned) {
    const int64_t values[17] = {1, -2, 12345678901234, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6};
    EXPECT_EQ(QvMonitorTable::ParseDpmCount(0, values), "");
    EXPECT_EQ(QvMonitorTable::ParseDpmCount(3, values), "             1            -212345678901234");
    EXPECT_EQ(QvMonitorTable::ParseDpmCount(40, values).size(), 16u * 14u);  // at most 16
}

// ---------------------------------------------------------------------------
// In a terminal

// A tmux server of the test's own, so parallel tests never share one.
class QvTmux {
public:
    QvTmux() : m_socket("qvtest-" + std::to_string(getpid())) {}
    ~QvTmux() { Run({"kill-server"}); }
    int Run(const std::vector<std::string>& args, std::string* out = nullptr) const {
        std::vector<std::string> all = {"tmux", "-L", m_socket};
        all.insert(all.end(), args.begin(), args.end());
        std::string command;
        for (const std::string& a : all) command += "'" + a + "' ";
        FILE* pipe = popen((command + "2>/dev/null").c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            if (out) out->append(buffer, n);
        return pclose(pipe);
    }
    // The visible screen, or with the lines scrolled above it as well.
    std::string Capture(bool withHistory = false) const {
        std::string screen;
        if (withHistory)
            Run({"capture-pane", "-p", "-S", "-", "-t", "qv"}, &screen);
        else
            Run({"capture-pane", "-p", "-t", "qv"}, &screen);
        return screen;
    }
    // Waits until the screen shows `text`; the last screen either way.
    std::string WaitFor(const std::string& text, int seconds = 120, bool withHistory = false) const {
        std::string screen;
        for (int i = 0; i < seconds * 10; ++i) {
            screen = Capture(withHistory);
            if (screen.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return screen;
    }

private:
    std::string m_socket;
};

class QvMonitorEndToEnd : public qvtest::QvSimHostTest {
protected:
    void SetUp() override { StartOn("small"); }
    void StartOn(const std::string& host) {
        if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        // Without its register window: the event snapshots are quick.
        StartHost(qvtest::WithoutRegisterWindow(m_cwd, host));
    }
    // Starts the tool in a terminal of the given size; after it ends the shell
    // prints the exit code and the terminal's modes.
    void Start(int columns, int lines, const std::string& args, const std::string& term = "tmux-256color") {
        const std::string command = "cd " + m_cwd.Path() + " && QV_HOST_ROOT=" + Host().Root() +
                                    " TERM=" + term + " " + QV_KESTRIN_PATH + " " + args +
                                    "; echo EXIT=$?; stty -a; echo MODES-SHOWN; sleep 600";
        ASSERT_EQ(m_tmux.Run({"new-session", "-d", "-s", "qv", "-x", std::to_string(columns), "-y",
                              std::to_string(lines), command}),
                  0);
    }
    qvtest::QvTempDir m_cwd;
    QvTmux m_tmux;
};

// The row of a screen line, -1 when no line holds the text.
int RowOf(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row)
        if (line.find(text) != std::string::npos) return row;
    return -1;
}

TEST_F(QvMonitorEndToEnd, ScreenGeometryKeysAndTheEndOfTheRun) {
    struct Case {
        int columns, lines;
        int summaryRow, dpmRow;
    };
    const Case cases[] = {{80, 24, 4, 14}, {100, 31, 4, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.lines));
        Start(c.columns, c.lines, "-m -t 4");
        std::string screen = m_tmux.WaitFor("Dpm");
        EXPECT_EQ(RowOf(screen, "Selvo Diagnostic Tool"), 1) << screen;
        EXPECT_EQ(RowOf(screen, "2.2.12"), 2) << screen;
        EXPECT_EQ(RowOf(screen, "Summary"), c.summaryRow) << screen;
        EXPECT_EQ(RowOf(screen, "Counter"), c.summaryRow) << screen;
        EXPECT_EQ(RowOf(screen, "Dpm"), c.dpmRow) << screen;
        EXPECT_EQ(RowOf(screen, "| Device    0"), c.summaryRow + 1) << screen;
        EXPECT_EQ(RowOf(screen, "pwrbrk: "), c.summaryRow + 2) << screen;
        EXPECT_EQ(RowOf(screen, "Device 0(Die 0), use direction key 'up/down' to select device."), c.dpmRow + 1)
            << screen;
        EXPECT_EQ(RowOf(screen, "|xcore"), c.dpmRow + 4) << screen;
        // The counter window starts in the middle column.
        std::istringstream lines(screen);
        std::string line;
        for (int row = 0; row <= c.summaryRow + 1; ++row) std::getline(lines, line);
        EXPECT_EQ(line.find("|Device 0"), static_cast<size_t>(c.columns / 2)) << line;

        // Read once the shell has printed all of the modes, scrolled lines included.
        screen = m_tmux.WaitFor("MODES-SHOWN", 120, true);
        EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
        EXPECT_NE(screen.find("------------------ Result ------------------"), std::string::npos) << screen;
        // The terminal is given back: canonical input and echo.
        EXPECT_NE(screen.find(" icanon "), std::string::npos) << screen;
        EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("-echo "), std::string::npos) << screen;
        m_tmux.Run({"kill-session", "-t", "qv"});
    }
}

// A terminal that cannot position the cursor would show a blank screen for
// the whole run: the run is refused at once, in one line, and fails.
TEST_F(QvMonitorEndToEnd, TerminalWithoutCursorAddressingIsRefused) {
    Start(80, 24, "-m -t 600", "dumb");
    const std::string screen = m_tmux.WaitFor("MODES-SHOWN", 120, true);
    EXPECT_NE(screen.find("terminal type dumb cannot position the cursor: no monitor screen\nEXIT=1\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Result"), std::string::npos) << screen;
    m_tmux.Run({"kill-session", "-t", "qv"});
}

// Up selects the next die and Down the one before (two-die devices); Ctrl-C
// ends the monitor and gives the terminal back.
class QvMonitorKeys : public QvMonitorEndToEnd {
protected:
    void SetUp() override { StartOn("full"); }
};

TEST_F(QvMonitorKeys, UpAndDownSelectTheDie) {
    Start(100, 31, "-m -t 600");
    const auto selected = [](const std::string& device) {
        return device + ", use direction key 'up/down' to select device.";
    };
    std::string screen = m_tmux.WaitFor(selected("Device 0(Die 0)"));
    ASSERT_NE(screen.find(selected("Device 0(Die 0)")), std::string::npos) << screen;
    const struct {
        const char* key;
        const char* device;
    } steps[] = {{"Up", "Device 0(Die 1)"}, {"Up", "Device 1(Die 0)"}, {"Down", "Device 0(Die 1)"},
                 {"Down", "Device 0(Die 0)"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " to " + step.device);
        ASSERT_EQ(m_tmux.Run({"send-keys", "-t", "qv", step.key}), 0);
        screen = m_tmux.WaitFor(selected(step.device), 60);
        EXPECT_NE(screen.find(selected(step.device)), std::string::npos) << screen;
    }
    m_tmux.Run({"send-keys", "-t", "qv", "C-c"});
    screen = m_tmux.WaitFor("MODES-SHOWN", 60, true);
    EXPECT_NE(screen.find(" icanon "), std::string::npos) << screen;
    m_tmux.Run({"kill-session", "-t", "qv"});
}

// The lines of the record file of qv-test-child once `count` lines begin with `prefix`.
std::vector<std::string> WaitForRecord(const std::string& path, const std::string& prefix, size_t count,
                                       int seconds = 240) {
    std::vector<std::string> lines;
    for (int i = 0; i < seconds * 10; ++i) {
        lines.clear();
        std::ifstream in(path);
        size_t matching = 0;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0) ++matching;
        }
        if (matching >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return lines;
}

class QvMonitorChildProgram : public qvtest::QvSimHostTest {
protected:
    void SetUp() override { StartHost(qvtest::WithoutRegisterWindow(m_cwd, "small")); }
    qvtest::QvTempDir m_cwd;
    qvtest::QvToolFakes m_fakes;  // qv-test-child on PATH
    qvtest::QvScopedEnv m_term{"TERM", "xterm"};
};

TEST_F(QvMonitorChildProgram, StopSignalStopsTheProgramAndItsChildren) {
    const std::string record = m_cwd.Path() + "/record";
    qvtest::QvToolProcess tool({"-m", "-r", "qv-test-child " + record + " 2"}, m_cwd.Path());
    std::vector<std::string> lines = WaitForRecord(record, "up ", 2);
    ASSERT_GE(lines.size(), 3u);
    ASSERT_EQ(kill(tool.Pid(), SIGINT), 0);
    auto run = tool.Wait();
    EXPECT_EQ(run.exitCode, 0);
    // The program's own children got SIGINT, its group SIGTERM; the tool
    // waited for it and shows its status before the results.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("child process id: ([0-9]+), exit code: 7\n")))
        << run.out;
    EXPECT_LT(run.out.find(match[0]), run.out.find("------------------ Result ------------------"));
    lines = WaitForRecord(record, "parent TERM", 1, 5);
    for (const std::string& line : lines) {
        if (line.rfind("up ", 0) != 0) continue;
        const std::string pid = line.substr(3);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "child " + pid + " INT"), lines.end()) << pid;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "child " + pid + " TERM"), lines.end()) << pid;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "parent TERM"), lines.end());
}

// A program that ignores SIGTERM does not hold the tool: its group is killed
// after a grace period, and the child line says so.
TEST_F(QvMonitorChildProgram, ProgramIgnoringTheStopIsKilledAfterAGrace) {
    const std::string record = m_cwd.Path() + "/record";
    qvtest::QvToolProcess tool({"-m", "-r", "qv-test-child " + record + " stubborn"}, m_cwd.Path());
    std::vector<std::string> lines = WaitForRecord(record, "stubborn ", 1);
    ASSERT_EQ(lines.size(), 1u);
    const pid_t program = std::stoi(lines[0].substr(std::string("stubborn ").size()));
    // Never left behind, whatever the test finds.
    struct QvGroupKiller {
        pid_t group;
        ~QvGroupKiller() { kill(-group, SIGKILL); }
    } killer{program};
    ASSERT_EQ(kill(tool.Pid(), SIGINT), 0);
    auto run = tool.WaitAtMost(120);
    ASSERT_TRUE(run.has_value()) << "still running 120 s after SIGINT";
    EXPECT_EQ(run->exitCode, 0);
    const size_t line =
        run->out.find("child process id: " + std::to_string(program) + ", killed: still running 5 s after SIGTERM\n");
    ASSERT_NE(line, std::string::npos) << run->out;
    EXPECT_LT(line, run->out.find("------------------ Result ------------------"));
    EXPECT_EQ(kill(program, 0), -1);  // ended, and waited for by the tool
}

TEST_F(QvMonitorChildProgram, ProgramKeepsRunningAfterTheRuntime) {
    const std::string record = m_cwd.Path() + "/record";
    auto run = qvtest::RunTool({"-m", "-t", "1", "-r", "qv-test-child " + record + " 1"}, m_cwd.Path());
    EXPECT_EQ(run.exitCode, 0);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("child process id: ([0-9]+), still running\n")))
        << run.out;
    const pid_t program = std::stoi(match[1]);
    EXPECT_EQ(kill(program, 0), 0);
    // Not the test's child: end its group and wait until it is gone.
    kill(-program, SIGKILL);
    for (int i = 0; i < 100 && kill(program, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
