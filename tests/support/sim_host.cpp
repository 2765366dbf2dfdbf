/*
 * Starts and stops the qv-simhost FUSE server for tests by running its binary as a child process
 * and reading this process's mount table. Up runs `qv-simhost up` with the description, a root
 * folder inside a fresh temporary work folder and this process's pid, then records the canonical
 * root and sets QV_HOST_ROOT through a scoped environment object. Stop runs `down`, reaps the
 * server processes listed for that root in /proc/self/mountinfo, detaches any mount still there,
 * and deletes the work folder only when nothing is mounted under it. Real, Read and Write map host
 * paths onto the served root, and QvSimHostTest turns a failed start into a fatal test failure and
 * stops the host in TearDown.
 */
#include "tests/support/sim_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

// posix_spawn is handed this array, so each child sees the environment as it is at spawn time,
// including QV_HOST_ROOT while a host is up.
extern char** environ;

namespace fs = std::filesystem;

namespace qvtest {
namespace {

// One simulated-host mount: its mount point with escapes undone, and the server pid taken from the
// mount source, or 0 when the source lacks the "qvsim:" prefix.
struct SimMount {
    std::string point;
    pid_t daemon = 0;
};

// Simulated hosts mounted in this mount namespace.
std::vector<SimMount> SimMounts() {
    std::vector<SimMount> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, word, type;
        // mountinfo lines start with mount id, parent id, major:minor, root and mount point, in
        // that order.
        fields >> id >> parent >> dev >> root >> point;
        // Skips the mount options and optional fields up to the lone "-" separator; the filesystem
        // type and source follow it.
        while (fields >> word && word != "-") {
        }
        std::string source;
        fields >> type >> source;
        // Only mounts served by qv-simhost count; every other mount in the namespace is ignored.
        if (type != "fuse.qv-simhost") continue;
        // Undo the mount table's octal escapes (blanks in paths).
        std::string decoded;
        for (std::size_t i = 0; i < point.size(); ++i) {
            auto octal = [&](std::size_t at) { return point[at] >= '0' && point[at] <= '7'; };
            // An escape is a backslash and three octal digits that lie wholly inside the string;
            // for example "\040" gives 4*8+0 = 32, a blank. A backslash without three octal digits
            // after it is kept as it is.
            if (point[i] == '\\' && i + 3 < point.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
                decoded += static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0'));
                i += 3;
            } else {
                decoded += point[i];
            }
        }
        // The source names the server: "qvsim:<daemon pid>:<owner pid>".
        pid_t daemon = source.rfind("qvsim:", 0) == 0 ? static_cast<pid_t>(std::atol(source.c_str() + 6)) : 0;
        // The daemon pid is read with atol, which stops at the next ':'. For example
        // "qvsim:1234:99" gives 1234, and a source without the prefix gives 0.
        out.push_back({decoded, daemon});
    }
    return out;
}

// Runs the binary with the arguments; returns the exit status (-1 when it
// could not run) and what it printed on both streams.
int Run(const std::vector<std::string>& args, std::string* output) {
    int fds[2];
    // O_CLOEXEC keeps the read end out of the child. The dup2 copies made on descriptors 1 and 2
    // do not carry the flag, so the child still writes into the pipe.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a path to the binary; QvSimHostBinary
    // supplies one.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or the read loop below would never see
    // end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        // posix_spawn returns an error number instead of setting errno, so rc itself goes to
        // strerror.
        if (output) *output = std::string("cannot run ") + args[0] + ": " + std::strerror(rc);
        return -1;
    }
    std::string text;
    char buffer[512];
    ssize_t n;
    // The server closes its copy of the pipe once mounted, so this ends with `up`.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is always reaped before its status
    // is read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = text;
    // A child killed by a signal also gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string QvSimHostBinary() {
    // The QV_SIMHOST environment variable wins over the built-in path. With neither set the result
    // is empty, and Up reports that the binary was not found.
    if (const char* env = std::getenv("QV_SIMHOST")) return env;
#ifdef QV_SIMHOST_BINARY
    return QV_SIMHOST_BINARY;
#else
    return {};
#endif
}

bool QvSimHostMountedAt(const std::string& dir) {
    std::string prefix = dir;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    for (const auto& [point, daemon] : SimMounts()) {
        if (point == prefix || point.compare(0, prefix.size() + 1, prefix + "/") == 0) return true;
    }
    return false;
}

std::string QvSimHost::BundledDescription(std::string_view name) {
#ifdef QV_SIM_HOSTS_DIR
    // Without the compiled-in folder the path is relative, so it resolves against the current
    // working directory.
    return std::string(QV_SIM_HOSTS_DIR) + "/" + std::string(name) + ".json";
#else
    return std::string("sim/hosts/") + std::string(name) + ".json";
#endif
}

QvSimHost::~QvSimHost() { Stop(); }

bool QvSimHost::Start(std::string_view nameOrPath) {
    std::string text(nameOrPath);
    // Text with a '/' or ".json" is taken as a path: "small" names a bundled description, while
    // "x.json" and "dir/x" are used as given.
    bool isPath = text.find('/') != std::string::npos || text.find(".json") != std::string::npos;
    return Up(isPath ? text : BundledDescription(text));
}

bool QvSimHost::StartJson(std::string_view json) {
    // Stopping first clears the old work folder, so the JSON goes into a new one that Up reuses
    // instead of making another.
    Stop();
    if (!MakeWorkDir()) return false;
    std::ofstream(m_workDir + "/description.json") << json;
    return Up(m_workDir + "/description.json");
}

bool QvSimHost::MakeWorkDir() {
    // mkdtemp replaces the XXXXXX in place; std::string::data gives a writable buffer, so pattern
    // then holds the created folder.
    std::string pattern = (fs::temp_directory_path() / "qv-simhost-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        m_error = "mkdtemp failed";
        return false;
    }
    m_workDir = pattern;
    return true;
}

bool QvSimHost::Up(const std::string& description) {
    // A second start on a running host stops it first; Stop clears m_workDir, so a new work folder
    // is made below.
    if (Running()) Stop();
    std::string binary = QvSimHostBinary();
    if (binary.empty() || access(binary.c_str(), X_OK) != 0) {
        m_error = "qv-simhost binary not found (" + binary + ")";
        return false;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        m_error = "/dev/fuse is not usable: simulated hosts need FUSE";
        return false;
    }
    // StartJson has already made the folder and written the description into it, so only Start
    // gets here with an empty m_workDir.
    if (m_workDir.empty() && !MakeWorkDir()) return false;
    std::string root = m_workDir + "/root";
    // The server outlives `up`; as its subreaper this process can reap it once
    // it ends, where the system's init might not.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string output;
    // The owner pid lets the server watch this test process and unmount when it ends. Any nonzero
    // status, or -1 when the binary did not run or was killed, counts as failure.
    int rc = Run({binary, "up", description, root, "--owner", std::to_string(getpid())}, &output);
    if (rc != 0) {
        m_error = "qv-simhost up failed (" + std::to_string(rc) + "): " + output;
        std::error_code ec;
        fs::remove_all(m_workDir, ec);
        // m_root stays empty on failure, so Running() is false and a later Stop has no mount to
        // look for.
        m_workDir.clear();
        return false;
    }
    // As the mount table names it (the temporary folder may be reached through a link).
    std::error_code ec;
    m_root = fs::canonical(root, ec).string();
    if (ec) m_root = root;
    // The scoped object saves the old QV_HOST_ROOT, if any, and puts it back when m_rootEnv is
    // reset in Stop or destroyed.
    m_rootEnv.emplace("QV_HOST_ROOT", m_root.c_str());
    return true;
}

void QvSimHost::Stop() {
    if (!m_root.empty()) {
        // The server pids are collected before `down`, because once unmounted the mounts no longer
        // list them.
        std::vector<pid_t> servers;
        for (const auto& [point, daemon] : SimMounts()) {
            if (point == m_root) servers.push_back(daemon);
        }
        std::string output;
        // The status of `down` is not checked; the reaping and the detach below run in either
        // case.
        Run({QvSimHostBinary(), "down", m_root}, &output);
        for (pid_t daemon : servers) {
            // Reap the server when it is ours (it ends once unmounted).
            for (int i = 0; i < 100 && waitpid(daemon, nullptr, WNOHANG) == 0; ++i) usleep(20000);
        }
        // Whatever `down` managed, no mount may outlive the test.
        if (QvSimHostMountedAt(m_root)) umount2(m_root.c_str(), MNT_DETACH);
        // Restores the QV_HOST_ROOT value that was there before Up.
        m_rootEnv.reset();
    }
    // The work folder is kept while anything is still mounted under it, so remove_all never
    // descends into a served tree.
    if (!m_workDir.empty() && !QvSimHostMountedAt(m_workDir)) {
        std::error_code ec;
        fs::remove_all(m_workDir, ec);
    }
    m_root.clear();
    m_workDir.clear();
}

std::string QvSimHost::Real(std::string_view hostPath) const {
    std::string p(hostPath);
    // "dev/x" and "/dev/x" both give m_root + "/dev/x", and an empty path gives m_root + "/".
    if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
    return m_root + p;
}

std::string QvSimHost::Read(std::string_view hostPath) const {
    std::ifstream in(Real(hostPath), std::ios::binary);
    std::stringstream ss;
    // When the file cannot be opened, nothing is copied and the result is "".
    ss << in.rdbuf();
    return ss.str();
}

int QvSimHost::Write(std::string_view hostPath, std::string_view text) const {
    // There is no O_CREAT, so the host path must already exist. The text goes out in one write
    // call, and a short write is not retried.
    int fd = open(Real(hostPath).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = 0;
    if (write(fd, text.data(), text.size()) < 0) result = errno;
    // The error from write is kept; close's error is returned only when the write itself
    // succeeded.
    if (close(fd) != 0 && result == 0) result = errno;
    return result;
}

void QvSimHostTest::StartHost(std::string_view nameOrPath) {
    // A fatal gtest assertion inside a helper returns only from the helper; the calling test
    // continues unless it checks for a fatal failure.
    ASSERT_TRUE(m_host.Start(nameOrPath)) << m_host.Error();
}

void QvSimHostTest::StartHostJson(std::string_view json) {
    ASSERT_TRUE(m_host.StartJson(json)) << m_host.Error();
}

}  // namespace qvtest
