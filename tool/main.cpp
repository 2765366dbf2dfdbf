#include <memory>

#include "tool/command_line.h"
#include "tool/kestrin.h"

int main(int argc, char** argv) {
    auto kestrin = std::make_shared<QvKestrin>();
    QvDiagCommandLine commandLine(kestrin);
    return commandLine.Execute(argc, argv);
}
