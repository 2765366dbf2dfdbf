#pragma once
// Runs the built qv-kestrin as a process, in a directory of the test's choice,
// and collects its exit code, standard output and standard error.

#include <string>
#include <vector>

namespace qvtest {

struct QvToolRun {
    int exitCode = -1;  // the exit status, or 128 + signal when it was killed
    std::string out;
    std::string err;
};

// args exclude the program name. cwd: the working directory ("" keeps the
// test's). stdinText: what the tool reads on its standard input.
QvToolRun RunTool(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::string& stdinText = "");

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

}  // namespace qvtest
