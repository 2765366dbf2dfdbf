/*
 * Hands one shared run object to the command line and returns its exit code.
 */
#include <memory>

#include "tool/cli/command_line.h"
#include "tool/run/kestrin.h"

int main(int argc, char** argv) {
    auto kestrin = std::make_shared<qvdiag::QvKestrin>();
    qvdiag::QvDiagCommandLine commandLine(kestrin);
    return commandLine.Execute(argc, argv);
}
