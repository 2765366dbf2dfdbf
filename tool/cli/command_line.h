#pragma once
// The front door of qv-kestrin: declares and parses the options, handles the
// early exits (help, version, -g, --check, -L, the "log" sub-command), reads the
// configuration, starts the logger and the library, builds the set of target
// devices and hands over to the orchestrator.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tool/logger.h"
#include "tool/run/kestrin.h"
#include "validation/records/device_info.h"
#include "validation/records/diag_target.h"

namespace qvdiag {

struct QvDiagOptions;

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
    // The steps of Parse. An empty result goes on to the next step; a value is
    // the result of an early exit (the log sub-command, help, version, a parse
    // error, -g, --check, -L, a configuration that cannot be read).
    int RunLogCommand(int argc, char** argv);
    std::optional<int> ParseOptions(QvDiagOptions& options, int argc, char** argv);
    std::optional<int> RunEarlyExit(const QvDiagOptions& options);
    // The logger at the chosen level, then the library; throws when the library fails.
    void StartLibrary(const QvDiagOptions& options);
    // The devices of -i (all when it is not given); throws for an unknown id.
    void BuildDeviceSet(const QvDiagOptions& options);
    // -y and the options that only the monitor (-m) or only the field run uses.
    void ApplyRunOptions(const QvDiagOptions& options);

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
