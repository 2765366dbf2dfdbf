#pragma once
// External programs of the tool (lspci, busybox): found through PATH and run
// with an argument vector, never through a shell, their output parsed by us.

#include <string>
#include <vector>

namespace qvdiag {

struct QvProgramResult {
    bool started = false;  // false: not found on PATH or could not be run
    int exitCode = -1;     // exit status, -1 when it did not exit normally
    std::string out;       // everything it wrote on its standard output
};

// The full path of an executable file named `name` in a PATH folder, "" when
// there is none.
std::string FindProgram(const std::string& name);

// Runs argv[0] (looked up on PATH) with the arguments, standard input from
// /dev/null, and collects its standard output; its error stream is the tool's.
QvProgramResult RunProgram(const std::vector<std::string>& argv);

}  // namespace qvdiag
