/*
 * Finds the simulated hosts' mounts in /proc/self/mountinfo by their file system type and reads
 * the daemon and owner pids from the encoded mount source. A process counts as alive by kill and
 * /proc/<pid>/stat. Unmounting first detaches lazily with umount2 and falls back to fusermount3.
 * It then waits for the daemon and sends it SIGTERM only while it is still a qv-simhost process.
 * QvSimSweepStale chains the listing, the liveness test and unmounting for each mount whose daemon
 * or owner has ended.
 */
#include "sim/host/mounts.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qvsim {
namespace {

// Mount table fields escape blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Three characters must follow the backslash, so a backslash near the end is copied as is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char* p = text.c_str() + i + 1;
            if (p[0] >= '0' && p[0] <= '7' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7') {
                // The digits are octal: "\040" becomes 32, a blank.
                out += static_cast<char>((p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool ParseSource(const std::string& source, QvSimMount* mount) {
    std::size_t prefix = std::strlen(c_simFsNamePrefix);
    if (source.compare(0, prefix, c_simFsNamePrefix) != 0) return false;
    long daemon = 0, owner = 0;
    // The text after the prefix is "<daemon>:<owner>"; for example, "1234:987" gives daemon 1234
    // and owner 987.
    if (std::sscanf(source.c_str() + prefix, "%ld:%ld", &daemon, &owner) != 2) return false;
    mount->daemon = static_cast<pid_t>(daemon);
    mount->owner = static_cast<pid_t>(owner);
    return true;
}

// fusermount3 as a fallback when umount2 is refused (not root).
bool FuserUnmount(const std::string& mountPoint) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const char* argv[] = {"fusermount3", "-u", "-z", "--", mountPoint.c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
        // Exit status 127 reports an exec failure, which the parent treats as a failed unmount.
        _exit(127);
    }
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The pid named by a mount is only signalled while it is still a server of
// ours: a server that died long ago may have left its pid to another process.
bool IsSimServer(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // An unreadable comm file leaves the name empty, so the pid is not taken for a server.
    std::getline(comm, name);
    return name == "qv-simhost";
}

}  // namespace

std::vector<QvSimMount> QvSimListMounts() {
    std::vector<QvSimMount> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, word;
        fields >> id >> parent >> dev >> root >> point;
        // The number of optional fields varies, so everything up to the "-" separator is skipped.
        while (fields >> word && word != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        if (type != c_simFsType) continue;
        QvSimMount mount;
        // The source may contain escaped characters, so it is unescaped before parsing.
        if (!ParseSource(Unescape(source), &mount)) continue;
        mount.mountPoint = Unescape(point);
        out.push_back(mount);
    }
    return out;
}

bool QvSimFindMount(const std::string& mountPoint, QvSimMount* mount) {
    std::string wanted = mountPoint;
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    for (const auto& m : QvSimListMounts()) {
        if (m.mountPoint == wanted) {
            if (mount) *mount = m;
            return true;
        }
    }
    return false;
}

bool QvSimProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    // Only ESRCH means the process is gone; a refused signal such as EPERM still shows that it
    // exists.
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The name in parentheses may contain blanks or ')', so the state is read after the last ')'.
    std::size_t close = text.rfind(')');
    // A line that cannot be split is taken as alive.
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

bool QvSimUnmount(const QvSimMount& mount, double waitSeconds, std::string* error) {
    if (umount2(mount.mountPoint.c_str(), MNT_DETACH) != 0) {
        int saved = errno;
        // EINVAL means the path is no longer a mount point, so it counts as done without trying
        // fusermount3.
        if (saved != EINVAL && !FuserUnmount(mount.mountPoint)) {
            if (error) *error = "cannot unmount " + mount.mountPoint + ": " + std::strerror(saved);
            return false;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    // Polls every 20 ms until the daemon ends or the wait runs out.
    while (QvSimProcessAlive(mount.daemon) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (QvSimProcessAlive(mount.daemon) && IsSimServer(mount.daemon)) {
        // Unmounted but still serving open files of a detached tree: stop it.
        kill(mount.daemon, SIGTERM);
    }
    // Success means unmounted, whether or not the daemon has ended yet.
    return true;
}

int QvSimSweepStale(std::vector<std::string>* swept) {
    int count = 0;
    for (const auto& m : QvSimListMounts()) {
        // An owner of 0 never makes a mount stale.
        bool stale = !QvSimProcessAlive(m.daemon) || (m.owner > 0 && !QvSimProcessAlive(m.owner));
        if (!stale) continue;
        // Mounts that fail to unmount are neither counted nor reported.
        if (QvSimUnmount(m, 1.0, nullptr)) {
            ++count;
            if (swept) swept->push_back(m.mountPoint);
        }
    }
    return count;
}

}  // namespace qvsim
