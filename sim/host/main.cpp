// qv-simhost: lays out a simulated host from its description and serves its
// driver files through FUSE. See sim/README.md.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim/host/host_plan.h"
#include "sim/host/layout.h"
#include "sim/host/mounts.h"
#include "sim/host/sim_fs.h"

namespace {

// Usage prints this for any unknown command or wrong argument count.
const char* const c_usage =
    "usage:\n"
    "  qv-simhost up DESCRIPTION DIR [--owner PID] [--foreground]\n"
    "      lay the host out under DIR and serve it (in the background); prints DIR.\n"
    "      The mount ends with PID (default: the calling process); --owner 0 keeps it.\n"
    "  qv-simhost down DIR [--remove]   unmount (lazily); --remove also deletes the tree\n"
    "  qv-simhost sweep                 unmount every stale simulated host\n"
    "  qv-simhost check DESCRIPTION     read a description and report what it lays out\n"
    "  qv-simhost layout DESCRIPTION DIR  lay the static part out, without mounting\n";

// Exit status 2 marks a usage error, as it also does for an unreadable description.
int Usage() {
    std::cerr << c_usage;
    return 2;
}

// The path as the mount table names it. A mount whose server died cannot be
// resolved itself (ENOTCONN): resolve its folder and add the last name.
std::string Absolute(const std::string& dir) {
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved)) return resolved;
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    // With no slash the folder is "."; with the slash first, as in "/x", it is "/".
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The names ".", ".." and empty, or a folder that cannot be resolved either, leave the path as
    // given.
    if (name.empty() || name == "." || name == ".." || !realpath(parent.c_str(), resolved)) return dir;
    std::string base = resolved;
    // Avoids a double slash when the folder is the root.
    return (base == "/" ? "" : base) + "/" + name;
}

// Only description errors are reported here and turned into false; other exceptions reach the
// caller.
bool LoadPlan(const std::string& path, qvsim::QvSimPlan* plan) {
    try {
        *plan = qvsim::QvSimLoadPlan(path);
        return true;
    } catch (const qvsim::QvSimDescriptionError& e) {
        std::cerr << "qv-simhost: " << e.what() << "\n";
        return false;
    }
}

int Up(const std::string& description, const std::string& dirArg, pid_t owner, bool foreground) {
    qvsim::QvSimPlan plan;
    if (!LoadPlan(description, &plan)) return 2;
    std::vector<std::string> swept;
    // Stale mounts are cleared first, so a dead server left at DIR does not trip the mount check
    // below.
    qvsim::QvSimSweepStale(&swept);
    for (const auto& s : swept) std::cerr << "qv-simhost: unmounted stale host " << s << "\n";

    // The result is not checked, because DIR may already exist.
    mkdir(dirArg.c_str(), 0755);
    std::string dir = Absolute(dirArg);
    qvsim::QvSimMount existing;
    // The lookup uses the resolved path, since the mount table names mount points absolutely.
    if (qvsim::QvSimFindMount(dir, &existing)) {
        std::cerr << "qv-simhost: " << dir << " is already served (pid " << existing.daemon
                  << "); run qv-simhost down first\n";
        return 1;
    }
    std::string error;
    if (!qvsim::QvSimLayOut(plan, dir, &error)) {
        std::cerr << "qv-simhost: " << error << "\n";
        return 1;
    }
    if (foreground) {
        std::cout << dir << std::endl;
        // The foreground server runs in this process and gets -1 where the background one gets the
        // pipe's write end.
        qvsim::QvSimServeOptions options{dir, owner, -1};
        return qvsim::QvSimServe(plan, options);
    }

    // The child reports its mount result to the parent as one line through this pipe; O_CLOEXEC
    // keeps both ends out of any program it execs.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::cerr << "qv-simhost: pipe: " << std::strerror(errno) << "\n";
        return 1;
    }
    // Flushed before fork, so the child does not write buffered text a second time.
    std::cout.flush();
    std::cerr.flush();
    pid_t pid = fork();
    if (pid < 0) {
        std::cerr << "qv-simhost: fork: " << std::strerror(errno) << "\n";
        return 1;
    }
    if (pid == 0) {
        close(fds[0]);
        // A new session and /dev/null for the standard streams detach the server from the caller's
        // terminal.
        setsid();
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        qvsim::QvSimServeOptions options{dir, owner, fds[1]};
        std::exit(qvsim::QvSimServe(plan, options));
    }
    // Closing the write end here lets read return end-of-file once the child exits or closes its
    // end without writing a line.
    close(fds[1]);
    std::string reply;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') reply += c;
    close(fds[0]);
    if (reply != "ok") {
        std::cerr << "qv-simhost: " << (reply.empty() ? "the server ended before mounting" : reply) << "\n";
        return 1;
    }
    std::cout << dir << std::endl;
    return 0;
}

int Down(const std::string& dirArg, bool remove) {
    std::string dir = Absolute(dirArg);
    qvsim::QvSimMount mount;
    // No mount at DIR is not an error: there is nothing to unmount, and --remove still applies.
    if (qvsim::QvSimFindMount(dir, &mount)) {
        std::string error;
        if (!qvsim::QvSimUnmount(mount, 2.0, &error)) {
            std::cerr << "qv-simhost: " << error << "\n";
            return 1;
        }
    }
    if (remove) {
        std::string error;
        if (!qvsim::QvSimRemoveTree(dir, &error)) {
            std::cerr << "qv-simhost: " << error << "\n";
            return 1;
        }
    }
    return 0;
}

int Check(const std::string& description) {
    qvsim::QvSimPlan plan;
    if (!LoadPlan(description, &plan)) return 2;
    unsigned dirs = 0, files = 0, links = 0, dynamic = 0;
    // Entries that are neither folders nor links are files, counted as dynamic or static by their
    // flag.
    for (const auto& [path, entry] : plan.entries) {
        if (entry.type == qvsim::QvSimEntry::Type::Dir) ++dirs;
        else if (entry.type == qvsim::QvSimEntry::Type::Link) ++links;
        else if (entry.dynamic) ++dynamic;
        else ++files;
    }
    std::cout << (plan.name.empty() ? description : plan.name) << ": " << files << " files, " << dynamic
              << " dynamic files, " << links << " links, " << dirs << " folders\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string& command = args[0];
    if (command == "up" && args.size() >= 3) {
        // By default the mount lives as long as the process that ran this command.
        pid_t owner = getppid();
        bool foreground = false;
        for (std::size_t i = 3; i < args.size(); ++i) {
            if (args[i] == "--owner" && i + 1 < args.size()) {
                char* end = nullptr;
                long value = std::strtol(args[++i].c_str(), &end, 10);
                // Rejects an empty value, trailing characters, negatives and values beyond
                // INT_MAX; "0" passes and gives the mount no owner.
                if (args[i].empty() || !end || *end || value < 0 || value > INT_MAX) return Usage();
                owner = static_cast<pid_t>(value);
            } else if (args[i] == "--foreground") {
                foreground = true;
            } else {
                return Usage();
            }
        }
        // An owner that is gone would take the mount down at once.
        if (owner > 0 && !qvsim::QvSimProcessAlive(owner)) {
            std::cerr << "qv-simhost: the owner process " << owner << " does not exist\n";
            return 2;
        }
        return Up(args[1], args[2], owner, foreground);
    }
    if (command == "down" && (args.size() == 2 || (args.size() == 3 && args[2] == "--remove"))) {
        // Only "down DIR" or "down DIR --remove" is accepted, so a third argument always means
        // removal.
        return Down(args[1], args.size() == 3);
    }
    if (command == "sweep" && args.size() == 1) {
        std::vector<std::string> swept;
        qvsim::QvSimSweepStale(&swept);
        for (const auto& s : swept) std::cout << s << "\n";
        return 0;
    }
    if (command == "check" && args.size() == 2) return Check(args[1]);
    if (command == "layout" && args.size() == 3) {
        qvsim::QvSimPlan plan;
        if (!LoadPlan(args[1], &plan)) return 2;
        std::string error;
        if (!qvsim::QvSimLayOut(plan, args[2], &error)) {
            std::cerr << "qv-simhost: " << error << "\n";
            return 1;
        }
        // Printed after laying out, when DIR exists and realpath can resolve it.
        std::cout << Absolute(args[2]) << "\n";
        return 0;
    }
    return Usage();
}
