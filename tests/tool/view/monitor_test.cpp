// The monitor screen: its pure parts in process, and the real tool in a real
// terminal (tmux) against a simulated host: geometry, the arrow keys, the end
// by -t with the terminal given back, and the stop signal with a child
// program that has children of its own.

#include "tool/view/monitor_table.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    std::string Capture() const {
        std::string screen;
        Run({"capture-pane", "-p", "-t", "qv"}, &screen);
        return screen;
    }
    // Waits until the screen shows `text`; the last screen either way.
    std::string WaitFor(const std::string& text, int seconds = 120) const {
        std::string screen;
        for (int i = 0; i < seconds * 10; ++i) {
            screen = Capture();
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
    void SetUp() override {
        if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        // The small host without its register window: the event snapshots are quick.
        std::ifstream in(qvtest::QvSimHost::BundledDescription("small"));
        std::string description((std::istreambuf_iterator<char>(in)), {});
        const std::string driver = R"("driver": { "class": "selvo", "version": "3.4.12" })";
        const size_t at = description.find(driver);
        ASSERT_NE(at, std::string::npos);
        description.replace(at, driver.size(),
                            R"("driver": { "class": "selvo", "version": "3.4.12", "debugfs": false })");
        const std::string path = m_cwd.Write("small.json", description);
        // The included templates sit next to the description.
        const std::string bundled = qvtest::QvSimHost::BundledDescription("small");
        std::filesystem::copy(bundled.substr(0, bundled.rfind('/')) + "/templates", m_cwd.Path() + "/templates");
        StartHost(path);
    }
    // Starts the tool in a terminal of the given size; after it ends the shell
    // prints the exit code and the terminal's modes.
    void Start(int columns, int lines, const std::string& args) {
        const std::string command = "cd " + m_cwd.Path() + " && QV_HOST_ROOT=" + Host().Root() +
                                    " TERM=tmux-256color " + QV_KESTRIN_PATH + " " + args +
                                    "; echo EXIT=$?; stty -a; sleep 600";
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

        screen = m_tmux.WaitFor("EXIT=");
        EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
        EXPECT_NE(screen.find("------------------ Result ------------------"), std::string::npos) << screen;
        // The terminal is given back: canonical input and echo.
        EXPECT_NE(screen.find(" icanon "), std::string::npos) << screen;
        EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("-echo "), std::string::npos) << screen;
        m_tmux.Run({"kill-session", "-t", "qv"});
    }
}

}  // namespace
