#pragma once
// The "log" sub-command: counts the GPU drivers' error messages in the system
// log per device (PCI address) and per error type, optionally with the first and
// the last message of each. The count is gathered here and printed by the view
// (tool/view/log_output.h).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tool/records/log_report.h"

namespace qvdiag {

class QvDiagLogParser {
public:
    QvDiagLogParser() = default;

    // args[0] is the program name shown in usage texts. Returns 0, or 1 for a
    // command-line error, or -1 when the log cannot be read.
    int Execute(std::vector<std::string> args);

    // "/var/log/kern.log" on Ubuntu, "/var/log/messages" elsewhere (a host path).
    std::string GetLogFilePath();
    void SetDefaultLogFile();
    // The whole log file, counted.
    QvDiagLogReport ParseLogFile();
    // Returns the number of lines recorded. Each pair names the device group and
    // the type group of the expression of the same index; a type group below 1
    // counts from the end of the match and marks a "SYSTEM " type. Only lines
    // holding one of the triggers are searched (all lines when there are none).
    uint64_t MatchRegexInFile(const std::string& path, const std::vector<std::string>& expressions,
                              const std::vector<std::pair<int, int>>& groupPairs,
                              const std::vector<std::string>& triggers = {});
    static std::string ParseBdfId(const std::string& text);
    void InsertLog(const std::string& address, const std::string& type, const std::string& line);

    const QvDiagLogMap& LogMap() const { return m_logMap; }

private:
    std::string m_logFile;
    QvDiagLogMap m_logMap;
    bool m_detail = false;
};

// The three expressions of the driver messages (ECMAScript syntax), their
// (device, type) groups, and literals of which every match holds one.
extern const std::vector<std::string> c_logExpressions;
extern const std::vector<std::pair<int, int>> c_logGroupPairs;
extern const std::vector<std::string> c_logTriggers;

}  // namespace qvdiag
