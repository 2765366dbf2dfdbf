#pragma once
// The front door of qv-kestrin: declares and parses the options, handles the
// early exits (help, version, -g, --check, -L, the "log" sub-command), reads the
// configuration, starts the logger and the library, builds the set of target
// devices and hands over to the orchestrator.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tool/logger.h"
#include "tool/run/device_info.h"
#include "tool/run/diag_target.h"
#include "tool/run/kestrin.h"

namespace qvdiag {

class QvDiagCommandLine {
public:
    explicit QvDiagCommandLine(std::shared_ptr<QvKestrin> kestrin);

    // The process exit code.
    int Execute(int argc, char** argv);
    // 0 to go on (or after an early exit), non-zero for failure.
    int Parse(int argc, char** argv);
    int ConstructSubCmdArgs(int argc, char** argv, std::vector<std::string>& args);

    void ConstructIdSet();
    int GetTargetDeviceIdSet(const std::string& text);
    void GetTargetDeviceSet();
    static bool IsNumber(const std::string& text);

    // Throws TCLAP::ArgException for a text that is not a run time.
    void SetDiagRuntime(const std::string& text);
    void SetModule(const std::string& name);
    void SetLogLevel(QvDiagLogLevel level) { m_logLevel = level; }

    // Writes kestrin-config.json in the current directory: 0 written, 2 not.
    static int GenerateJsonFile();

    const std::set<QvDiagDeviceInfo>& TargetDevices() const { return m_targetDevices; }
    const std::set<int>& TargetDeviceIds() const { return m_targetDeviceIds; }
    const QvDiagTarget& Targets() const { return m_targets; }
    int Runtime() const { return m_runtime; }

private:
    std::shared_ptr<QvKestrin> m_kestrin;
    std::set<int> m_allDeviceIds;
    std::set<int> m_targetDeviceIds;
    std::map<int, QvDiagDeviceInfo> m_deviceTable;
    std::set<QvDiagDeviceInfo> m_targetDevices;
    QvDiagLogLevel m_logLevel = 3;
    int m_runFlag = 1;
    QvDiagTarget m_targets;
    int m_runtime = 0;
    std::string m_program;
    bool m_output = true;
    bool m_interactive = true;
};

// Installs QvKestrin::Stop for SIGINT and SIGTERM.
void RegisterSignalHandler();

}  // namespace qvdiag
