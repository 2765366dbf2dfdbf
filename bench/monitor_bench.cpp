// The monitor's own CPU use: qv-kestrin -m in a pseudo-terminal against a
// simulated host of 16 single-die devices, its user and system time over a
// steady stretch of wall time, as a share of one core. The simulated host is
// served by a process of its own and is not counted. Target: at most 1%.
//
//   build/release/bench/monitor_bench [seconds]

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A host of 16 QVR410-AL on the bundled telemetry template, without the
// register window (the event snapshots at start and end are not the monitor).
std::string Description() {
    std::string text = R"({"name": "sixteen", "include": ["templates/telemetry.json"],
  "driver": {"class": "selvo", "version": "3.4.12", "debugfs": false},
  "templates": {"dev": {"template": "telemetry", "card_name": "QVR410-AL", "isa": [15, 2],
    "smi": {"showvbios": "VBIOS version: 017.004.002.031\n", "showdriverversion": "driver version: 3.4.12\n"}}},
  "devices": [)";
    for (int i = 0; i < 16; ++i) {
        char pci[16];
        std::snprintf(pci, sizeof pci, "0000:%02x:00.0", 0x10 + i);
        text += std::string(i ? ", " : "") + R"({"pci": ")" + pci + R"(", "template": "dev"})";
    }
    return text + "]}";
}

// User plus system time of a process in seconds, from its /proc stat.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const fs::path work = fs::temp_directory_path() / ("qv-monitor-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "templates");
    fs::copy_file(fs::path(QV_SIM_HOSTS_DIR) / "templates" / "telemetry.json", work / "templates" / "telemetry.json");
    std::ofstream(work / "sixteen.json") << Description();
    const std::string root = (work / "root").string();
    const std::string up = std::string(QV_SIMHOST_PATH) + " up " + (work / "sixteen.json").string() + " " + root +
                           " >/dev/null";
    if (std::system(up.c_str()) != 0) {
        std::cerr << "the simulated host did not start" << std::endl;
        return 1;
    }

    int master = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    const pid_t tool = forkpty(&master, nullptr, nullptr, &size);
    if (tool == 0) {
        setenv("QV_HOST_ROOT", root.c_str(), 1);
        setenv("TERM", "xterm", 1);
        if (chdir(work.c_str()) != 0) _exit(126);
        const std::string runtime = std::to_string(seconds + 10);
        execl(QV_KESTRIN_PATH, QV_KESTRIN_PATH, "-m", "-t", runtime.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The screen's output is read and dropped, as a terminal would take it.
    std::thread drain([master] {
        char buffer[4096];
        while (read(master, buffer, sizeof buffer) > 0) {
        }
    });

    // Past the start: the library found its devices and the first passes ran.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(tool);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = CpuSeconds(tool);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    kill(tool, SIGTERM);
    waitpid(tool, nullptr, 0);
    close(master);
    drain.join();
    std::system((std::string(QV_SIMHOST_PATH) + " down " + root + " --remove >/dev/null").c_str());
    fs::remove_all(work);

    const double share = 100.0 * (cpu1 - cpu0) / wall;
    std::printf("monitor CPU with 16 simulated devices: %.3f s in %.1f s wall = %.2f%% of one core (target <= 1%%)\n",
                cpu1 - cpu0, wall, share);
    return 0;
}
