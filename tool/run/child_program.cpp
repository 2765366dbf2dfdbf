// The child program of monitor mode (-r): started in a process group of its
// own with /dev/null as its standard streams, stopped after a stop request.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <spdlog/spdlog.h>

#include "tool/run/kestrin.h"
#include "tool/view/output.h"

namespace qvdiag {

namespace {

// Process id of the child program, 0 when none was started.
int s_childPid = 0;
// Its wait status, valid once s_childWaited is set.
int s_childStatus = 0;
bool s_childWaited = false;
// Set when it had to be killed because it ignored SIGTERM.
bool s_childKilled = false;

// What the child tells the tool through its close-on-exec pipe when it fails
// before its program runs; an exec that works closes the pipe unwritten.
constexpr char c_devNullFailed = 'n';
constexpr char c_execFailed = 'x';

// How long a program may take to end after SIGTERM before it is killed.
constexpr std::chrono::seconds c_childTermGrace{5};

// Waits for the child program (options as for waitpid); true once it has ended
// and its status is recorded.
bool ReapChild(int options) {
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(s_childPid, &status, options)) < 0 && errno == EINTR) {
    }
    if (waited == s_childPid) {
        s_childStatus = status;
        s_childWaited = true;
    }
    return s_childWaited;
}

// Sends the signal to the program and to the process group it was started
// in. A program may leave that group for another, even the tool's own: the
// group alone would miss it, and its new group is never signalled. The group
// is skipped should it be the tool's own.
void SignalChild(int signal) {
    if (s_childPid != getpgrp()) kill(-s_childPid, signal);
    kill(s_childPid, signal);
}

bool ParsePid(const char* text, int& pid) {
    const char* end = text + std::char_traits<char>::length(text);
    auto [last, ec] = std::from_chars(text, end, pid);
    return ec == std::errc() && last == end && pid > 0;
}

}  // namespace

std::vector<std::string> QvKestrin::SplitProgramArgs(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

int QvKestrin::StartChildProgram(const std::string& program) {
    // Everything that allocates or logs happens before the fork: the child of
    // a process with running threads may only make plain system calls.
    std::vector<std::string> words = SplitProgramArgs(program);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    spdlog::info("QvKestrin run {}", program);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        spdlog::error("QvKestrin fork failed");
        return 1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        spdlog::error("QvKestrin fork failed");
        return 1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        // Standard input too: a child reading the terminal from its own
        // process group would be stopped by the terminal.
        int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0) {
            (void)!write(report[1], &c_devNullFailed, 1);
            _exit(1);
        }
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (argv[0]) execvp(argv[0], argv.data());
        (void)!write(report[1], &c_execFailed, 1);
        _exit(255);
    }
    // Also from this side, so the group exists before any signal is sent to it.
    setpgid(pid, pid);
    s_childPid = pid;
    close(report[1]);
    char failure = 0;
    ssize_t n;
    while ((n = read(report[0], &failure, 1)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == 1 && failure == c_devNullFailed) spdlog::error("QvKestrin open /dev/null failed");
    if (n == 1 && failure == c_execFailed) spdlog::error("QvKestrin execvp failed");
    return 0;
}

std::vector<int> GetDirectChildren(int pid) {
    std::vector<int> children;
    // The child program runs on this machine: its /proc, not the inspected host's.
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) {
        std::perror("opendir /proc failed");
        return children;
    }
    while (dirent* entry = readdir(proc.get())) {
        int candidate = 0;
        if (!ParsePid(entry->d_name, candidate)) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!stat || !std::getline(stat, line)) continue;
        // "pid (command) state ppid ...": the command may hold blanks and
        // parentheses, so the fields after it start after its last ')'.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent && parent == pid) children.push_back(candidate);
    }
    return children;
}

void TerminateChildProcess() {
    if (s_childPid <= 0 || s_childWaited) return;
    for (int child : GetDirectChildren(s_childPid)) {
        spdlog::info("Grand child process {}", child);
        kill(child, SIGINT);
    }
    SignalChild(SIGTERM);
    // A program that ignores SIGTERM must not hold the tool: after a grace
    // period it and its whole group are killed.
    const auto deadline = std::chrono::steady_clock::now() + c_childTermGrace;
    while (!ReapChild(WNOHANG) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (s_childWaited) return;
    spdlog::warn("QvKestrin child process {} still running {} s after SIGTERM, killed", s_childPid,
                 c_childTermGrace.count());
    SignalChild(SIGKILL);
    s_childKilled = true;
    ReapChild(0);
}

void QvKestrin::PrintChildLine() {
    if (s_childPid <= 0) return;
    // A run ended by its runtime leaves the program running; one that ended
    // by itself meanwhile is reaped here so its real status shows.
    if (!s_childWaited) ReapChild(WNOHANG);
    std::string line = "child process id: " + std::to_string(s_childPid);
    if (s_childKilled)
        line += ", killed: still running " + std::to_string(c_childTermGrace.count()) + " s after SIGTERM";
    else if (s_childWaited)
        line += ", exit code: " + std::to_string((s_childStatus >> 8) & 0xFF);
    else
        line += ", still running";
    m_output->PrintInfo(line);
}

}  // namespace qvdiag
