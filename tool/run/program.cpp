/*
 * Finds executables by walking PATH and runs them directly with posix_spawn, capturing their
 * standard output through a pipe. RunProgram looks the program up with FindProgram first, so a
 * name containing a slash is never run; it then spawns with standard input from /dev/null, reads
 * the pipe to its end and only then reaps the child.
 */
#include "tool/run/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "tool/file_access.h"

extern char** environ;

namespace qvdiag {

namespace {

// Output beyond this is dropped: no program we run prints that much.
constexpr size_t c_maxOutput = 64u << 20;

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return "";
    std::string_view folders(path);
    while (true) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // An empty entry is the current directory, as for execvp.
        std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
        struct stat st {};
        // Only a regular file the process may execute counts, so a directory is skipped; for
        // example PATH "/usr/bin::/bin" tries /usr/bin/x, then ./x, then /bin/x.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return "";
        folders.remove_prefix(colon + 1);
    }
}

QvProgramResult RunProgram(const std::vector<std::string>& argv) {
    QvProgramResult result;
    if (argv.empty()) return result;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return result;

    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; only the dup2 copy on its standard output
    // survives exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    QvFd readEnd(fds[0]), writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    result.started = true;
    // Closing the parent's write end lets read report end of file once the child side has closed
    // its standard output.
    writeEnd.Reset();

    char buffer[4096];
    while (true) {
        ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading goes on past the cap, draining the pipe so the child never blocks on it; the cap
        // is tested before each append, so the output can pass it by less than one 4096-byte
        // buffer.
        if (result.out.size() < c_maxOutput) result.out.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace qvdiag
