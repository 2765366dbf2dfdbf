/*
 * Starts the built tool as a child process whose standard input, output and error are files in a
 * private temporary folder, and turns its end into an exit code plus the text of both output
 * files. QvToolProcess owns that child from fork until Wait or WaitAtMost reaps it or its
 * destructor kills it. m_pid drops to -1 once the child is reaped, so no later call signals that
 * pid again. QvTempDir gives tests a scratch folder, WithoutRegisterWindow writes an altered host
 * description into one, and QvToolFakes makes a folder of links the whole PATH.
 */
#include "tests/tool/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/sim_host.h"

namespace qvtest {

namespace {

// Reads a whole file as bytes; a file that cannot be opened gives an empty string, so OutSoFar can
// be called before the child has created its output file.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

QvToolProcess::QvToolProcess(const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& stdinText, int uid) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtool-io-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_io = pattern;
    std::string inPath = m_io + "/stdin";
    // Written before fork, so the child only has to open it.
    std::ofstream(inPath, std::ios::binary) << stdinText;
    std::string outPath = m_io + "/stdout";
    std::string errPath = m_io + "/stderr";

    std::vector<std::string> argvText{QV_KESTRIN_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argvText, which must outlive execv; the whole array is built before
    // fork so the child only opens, duplicates, changes directory and execs.
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Any failure while wiring the streams ends the child with 126 before exec, and 127 below
        // means execv itself returned; Wait reports both as ordinary exit codes.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // The group is changed first because a process that has given up root through setuid can
        // no longer call setgid; the group id is taken equal to uid.
        if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

QvToolProcess::~QvToolProcess() {
    if (m_pid > 0) {
        // Reached only when no Wait call reaped the child; waitpid after SIGKILL leaves no zombie
        // behind.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // The error_code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    std::error_code ignored;
    std::filesystem::remove_all(m_io, ignored);
}

std::string QvToolProcess::OutSoFar() const { return Slurp(m_io + "/stdout"); }

QvToolRun QvToolProcess::Wait() {
    QvToolRun run;
    if (m_pid <= 0) return run;
    int status = 0;
    // Retries until waitpid succeeds, for example after a signal interrupted it.
    while (waitpid(m_pid, &status, 0) < 0) {
    }
    m_pid = -1;
    // A normal exit keeps its status; a death by signal becomes 128 plus the signal, so SIGKILL
    // gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = Slurp(m_io + "/stdout");
    run.err = Slurp(m_io + "/stderr");
    return run;
}

std::optional<QvToolRun> QvToolProcess::WaitAtMost(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Whether it has ended, leaving it to Wait() to collect.
    const auto running = [this] {
        siginfo_t info{};
        // WNOWAIT leaves an ended child unreaped for Wait, and with WNOHANG si_pid stays 0 while
        // it still runs; a waitid error counts as ended and hands over to Wait.
        return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    // Polls every 100 ms, so WaitAtMost(120) checks about 1200 times before it kills the tool.
    while (m_pid > 0 && running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            // Marks the child reaped so the destructor does not signal that pid again.
            m_pid = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Wait();
}

std::optional<QvToolRun> RunToolAtMost(int seconds, const std::vector<std::string>& args, const std::string& cwd) {
    // The temporary process is destroyed right after WaitAtMost returns, and every return path has
    // set m_pid to -1 by then.
    return QvToolProcess(args, cwd).WaitAtMost(seconds);
}

QvToolRun RunTool(const std::vector<std::string>& args, const std::string& cwd, const std::string& stdinText,
                  int uid) {
    return QvToolProcess(args, cwd, stdinText, uid).Wait();
}

QvTempDir::QvTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtool-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

QvTempDir::~QvTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string QvTempDir::Write(const std::string& name, const std::string& text) const {
    std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string QvTempDir::Read(const std::string& name) const { return Slurp(m_path + "/" + name); }

std::string WithoutRegisterWindow(const QvTempDir& dir, const std::string& bundledName) {
    const std::string bundled = QvSimHost::BundledDescription(bundledName);
    std::string description = Slurp(bundled);
    const std::string key = "\"driver\": {";
    const size_t at = description.find(key);
    if (at == std::string::npos) throw std::runtime_error("no driver section in " + bundled);
    // Inserts right after the opening brace, turning "driver": { ... into "driver": { "debugfs":
    // false, ... and leaving the rest of the section as it was.
    description.insert(at + key.size(), " \"debugfs\": false,");
    // Copies the templates folder that sits beside the bundled file into dir, so the templates sit
    // beside the written copy as they did beside the original.
    std::filesystem::copy(bundled.substr(0, bundled.rfind('/')) + "/templates", dir.Path() + "/templates",
                          std::filesystem::copy_options::recursive);
    return dir.Write(bundledName + ".json", description);
}

QvToolFakes::QvToolFakes() {
    for (const char* name : {"lspci", "busybox", "qv-test-child"}) {
        const std::string link = m_dir.Path() + "/" + name;
        // All three names link to the same fakes program; a failure throws before any environment
        // variable is changed.
        if (symlink(QV_TOOL_FAKES_PATH, link.c_str()) != 0) throw std::runtime_error("symlink failed: " + link);
    }
    // PATH becomes only this folder; both variables are restored when the optionals are destroyed,
    // which happens before m_dir is removed because they are declared after it.
    m_path.emplace("PATH", m_dir.Path().c_str());
    m_fakesDir.emplace("QV_FAKES_DIR", m_dir.Path().c_str());
}

}  // namespace qvtest
