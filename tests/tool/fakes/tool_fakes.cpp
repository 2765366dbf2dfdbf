// Stand-ins for the programs qv-kestrin runs, one binary that acts by the name
// it is called under (tests link it into a folder put first on PATH):
//
//   lspci          prints $QV_FAKES_DIR/lspci-vvv.out for "-vvv" and
//                  $QV_FAKES_DIR/lspci-s.out for "-s BDF -v" (exit 1 when the
//                  file is missing);
//   busybox        "devmem ADDR 64 VALUE" selects a register window, "devmem
//                  ADDR 32" reads a register: lines "0xADDR 0xVALUE" of
//                  $QV_FAKES_DIR/devmem.regs give direct registers, lines
//                  "window 0xWINDOW 0xVALUE" the words of the window; a read
//                  at (the window register - 0x18) gives the selected window
//                  word and moves to the next one. A value "fail" makes the
//                  read fail. Registers not listed read 0;
//   qv-test-child  RECORD N: starts N children and records in RECORD the
//                  signals each gets ("up PID" once a child listens);
//                  ends with 7 after SIGTERM, once its children have ended;
//   qv-test-child  RECORD stubborn: ignores SIGTERM and SIGINT and never ends
//                  by itself ("stubborn PID" once it ignores them);
//   qv-test-child  RECORD escaped: as stubborn, after it has left the group
//                  the tool started it in for its parent's (the tool's) group
//                  ("escaped PID PGID" once it is there and ignores them).
//
// Every call is appended to $QV_FAKES_DIR/calls.log (its arguments joined by
// blanks), so tests see exactly what was run.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string FakesDir() {
    const char* dir = std::getenv("QV_FAKES_DIR");
    return dir ? dir : ".";
}

void LogCall(const std::string& name, int argc, char** argv) {
    std::ofstream log(FakesDir() + "/calls.log", std::ios::app);
    log << name;
    for (int i = 1; i < argc; ++i) log << " " << argv[i];
    log << "\n";
}

int Print(const std::string& file) {
    std::ifstream in(FakesDir() + "/" + file, std::ios::binary);
    if (!in) return 1;
    std::cout << in.rdbuf();
    return 0;
}

int Lspci(const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"-vvv"}) return Print("lspci-vvv.out");
    if (args.size() == 3 && args[0] == "-s" && args[2] == "-v") return Print("lspci-s.out");
    return 2;
}

// ---------------------------------------------------------------------------
// busybox devmem

constexpr uint64_t c_windowDataBelowSelect = 0x18;

struct Window {
    uint64_t selectRegister = 0;
    uint64_t address = 0;
    uint64_t reads = 0;
};

Window LoadWindow() {
    Window w;
    std::ifstream in(FakesDir() + "/devmem.state");
    in >> w.selectRegister >> w.address >> w.reads;
    return w;
}

void SaveWindow(const Window& w) {
    std::ofstream(FakesDir() + "/devmem.state") << w.selectRegister << " " << w.address << " " << w.reads << "\n";
}

// "fail", or the value text, of a register or a window word; "" when not listed.
std::string LookUp(const std::string& kind, uint64_t address) {
    std::ifstream in(FakesDir() + "/devmem.regs");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        if (kind == "window" && first == "window" && std::stoull(second, nullptr, 16) == address) return third;
        if (kind == "direct" && first != "window" && !first.empty() && std::stoull(first, nullptr, 16) == address)
            return second;
    }
    return "";
}

int Devmem(const std::vector<std::string>& args) {
    if (args.size() < 3 || args[0] != "devmem") return 2;
    const uint64_t address = std::stoull(args[1], nullptr, 0);
    if (args[2] == "64" && args.size() == 4) {
        SaveWindow({address, std::stoull(args[3], nullptr, 0), 0});
        return 0;
    }
    if (args[2] != "32" || args.size() != 3) return 2;
    Window w = LoadWindow();
    std::string value;
    if (w.selectRegister != 0 && address == w.selectRegister - c_windowDataBelowSelect) {
        value = LookUp("window", w.address + 4 * w.reads);
        ++w.reads;
        SaveWindow(w);
    } else {
        value = LookUp("direct", address);
    }
    if (value == "fail") return 1;
    std::printf("0x%08llX\n", value.empty() ? 0ull : std::stoull(value, nullptr, 16));
    return 0;
}

// ---------------------------------------------------------------------------
// qv-test-child

int g_record = -1;

void Record(const char* text) { (void)!write(g_record, text, std::strlen(text)); }

void ChildSignal(int signal) {
    char line[64];
    std::snprintf(line, sizeof line, "child %d %s\n", static_cast<int>(getpid()), signal == SIGINT ? "INT" : "TERM");
    Record(line);
    if (signal == SIGTERM) _exit(0);
}

volatile sig_atomic_t g_parentTerm = 0;
void ParentSignal(int) {
    Record("parent TERM\n");
    g_parentTerm = 1;
}

int Stubborn(bool escape) {
    if (escape && setpgid(0, getpgid(getppid())) != 0) return 4;
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    char line[64];
    if (escape)
        std::snprintf(line, sizeof line, "escaped %d %d\n", static_cast<int>(getpid()), static_cast<int>(getpgrp()));
    else
        std::snprintf(line, sizeof line, "stubborn %d\n", static_cast<int>(getpid()));
    Record(line);
    for (;;) pause();
}

int TestChild(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    g_record = open(args[0].c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (g_record < 0) return 3;
    if (args[1] == "stubborn" || args[1] == "escaped") return Stubborn(args[1] == "escaped");
    const int children = std::atoi(args[1].c_str());
    for (int i = 0; i < children; ++i) {
        if (fork() == 0) {
            // Each handler runs whole: SIGTERM waits until SIGINT is recorded.
            struct sigaction action {};
            action.sa_handler = ChildSignal;
            sigemptyset(&action.sa_mask);
            sigaddset(&action.sa_mask, SIGINT);
            sigaddset(&action.sa_mask, SIGTERM);
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
            char up[32];
            std::snprintf(up, sizeof up, "up %d\n", static_cast<int>(getpid()));
            Record(up);
            for (;;) pause();
        }
    }
    signal(SIGTERM, ParentSignal);
    char ready[32];
    std::snprintf(ready, sizeof ready, "ready %d\n", children);
    Record(ready);
    while (!g_parentTerm) pause();
    while (wait(nullptr) > 0) {
    }
    return 7;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = argv[0];
    name = name.substr(name.rfind('/') + 1);
    LogCall(name, argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (name == "lspci") return Lspci(args);
    if (name == "busybox") return Devmem(args);
    if (name == "qv-test-child") return TestChild(args);
    return 2;
}
