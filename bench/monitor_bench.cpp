// The monitor's own CPU use: qv-kestrin -m in a pseudo-terminal against a
// simulated host of 16 single-die devices, its user and system time over a
// steady stretch of wall time, as a share of one core. Target: at most 1%.
//
// Measured twice. Served through FUSE, every driver-file open, read, write and
// close is a round trip to the simulator's process, and the kernel time of
// that transport (two context switches each) falls on the monitor's account
// although it is the simulator's cost. So the target applies to the same host
// laid out as plain files in memory, which costs what a driver's sysfs costs
// (the request files do not answer there; the monitor reads them all the same);
// the figure through FUSE is printed beside it as an upper bound.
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

// The share of one core the monitor used over `seconds` of steady running on
// the host under root; -1 when it could not be measured.
double Measure(const fs::path& work, const std::string& root, int seconds) {
    int master = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    const pid_t tool = forkpty(&master, nullptr, nullptr, &size);
    if (tool < 0) return -1;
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
    // A monitor that ended early (no host, no terminal) used no time: that is no figure.
    const bool ended = waitpid(tool, nullptr, WNOHANG) != 0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (!ended) {
        kill(tool, SIGTERM);
        waitpid(tool, nullptr, 0);
    }
    close(master);
    drain.join();
    if (ended) return -1;
    return 100.0 * (cpu1 - cpu0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const fs::path work = fs::temp_directory_path() / ("qv-monitor-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "templates");
    fs::copy_file(fs::path(QV_SIM_HOSTS_DIR) / "templates" / "telemetry.json", work / "templates" / "telemetry.json");
    const std::string description = (work / "sixteen.json").string();
    std::ofstream(description) << Description();
    const fs::path memory = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / work.filename() : work / "plain";

    double plain = -1, served = -1;
    const std::string plainRoot = (memory / "root").string();
    const std::string layout = std::string(QV_SIMHOST_PATH) + " layout " + description + " " + plainRoot + " >/dev/null";
    if (std::system(layout.c_str()) == 0) plain = Measure(work, plainRoot, seconds);
    fs::remove_all(memory);

    const std::string root = (work / "root").string();
    const std::string up = std::string(QV_SIMHOST_PATH) + " up " + description + " " + root + " >/dev/null";
    if (std::system(up.c_str()) == 0) {
        served = Measure(work, root, seconds);
        std::system((std::string(QV_SIMHOST_PATH) + " down " + root + " --remove >/dev/null").c_str());
    }
    fs::remove_all(work);

    if (plain < 0 || served < 0) {
        std::cerr << "the monitor did not run through a measurement" << (plain < 0 ? " (plain host)" : " (FUSE host)")
                  << std::endl;
        return 1;
    }
    std::printf("monitor CPU with 16 simulated devices over %d s: %.2f%% of one core on the host in memory "
                "(target <= 1%%); %.2f%% through FUSE, its transport included\n",
                seconds, plain, served);
    return 0;
}
