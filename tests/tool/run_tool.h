#pragma once
// Runs the built qv-kestrin as a process, in a directory of the test's choice,
// and collects its exit code, standard output and standard error.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace qvtest {

struct QvToolRun {
    int exitCode = -1;  // the exit status, or 128 + signal when it was killed
    std::string out;
    std::string err;
};

// args exclude the program name. cwd: the working directory ("" keeps the
// test's). stdinText: what the tool reads on its standard input. uid: the
// user the tool runs as (-1: the test's).
QvToolRun RunTool(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::string& stdinText = "", int uid = -1);
// The same with a bound on the run (QvToolProcess::WaitAtMost).
std::optional<QvToolRun> RunToolAtMost(int seconds, const std::vector<std::string>& args,
                                       const std::string& cwd = "");

// qv-kestrin started as a process that the test can signal while it runs.
class QvToolProcess {
public:
    QvToolProcess(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::string& stdinText = "", int uid = -1);
    ~QvToolProcess();  // kills the tool when the test did not wait for it
    QvToolProcess(const QvToolProcess&) = delete;
    QvToolProcess& operator=(const QvToolProcess&) = delete;
    int Pid() const { return m_pid; }
    // What the tool has written on its standard output so far.
    std::string OutSoFar() const;
    QvToolRun Wait();
    // Waits at most `seconds` (generous: a test of a hang fails rather than
    // hangs); none, with the tool killed, when it had not ended by then.
    std::optional<QvToolRun> WaitAtMost(int seconds);

private:
    std::string m_io;  // temporary folder of its standard streams
    int m_pid = -1;
};

// A temporary directory removed with the object, e.g. as the tool's working
// directory (the tool writes its log and the template there).
class QvTempDir {
public:
    QvTempDir();
    ~QvTempDir();
    QvTempDir(const QvTempDir&) = delete;
    QvTempDir& operator=(const QvTempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const std::string& text) const;  // returns the path
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};

// A bundled host's description without its debugfs register window, so that
// a run's event snapshots are quick, written into `dir` with the templates it
// includes; returns its path for QvSimHostTest::StartHost.
std::string WithoutRegisterWindow(const QvTempDir& dir, const std::string& bundledName);

// Stand-ins for the programs the tool runs (tests/tool/fakes/tool_fakes.cpp):
// lspci, busybox and qv-test-child linked into a folder that is the whole
// PATH while the object lives, so no real lspci or busybox is ever reached.
// Their files (lspci output, devmem registers) are written with Write().
class QvToolFakes {
public:
    QvToolFakes();
    std::string Write(const std::string& name, const std::string& text) const { return m_dir.Write(name, text); }
    // The programs that ran, one line each: the name and the arguments.
    std::string Calls() const { return m_dir.Read("calls.log"); }
    const std::string& Path() const { return m_dir.Path(); }

private:
    QvTempDir m_dir;
    std::optional<QvScopedEnv> m_path;
    std::optional<QvScopedEnv> m_fakesDir;
};

}  // namespace qvtest
