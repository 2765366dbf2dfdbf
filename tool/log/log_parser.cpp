#include "tool/log/log_parser.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include <tclap/CmdLine.h>

#include "qvsml/host_root.h"
#include "tool/constants.h"
#include "tool/log/log_expression.h"
#include "tool/log/log_scanner.h"
#include "tool/view/log_output.h"

namespace qvdiag {

const std::vector<std::string> c_logExpressions = {
    R"((?:\w+\.B\w+)(?:\.D([0-9]))?\.(?:.+) EID \((.+)\): ([^\W]+), (.+))",
    R"(SDK\.([0-9]+)\.([^\.\n]+)\.(?:.+) EID \((.+)\): ([^\W]+), (.+))",
    R"((SELVO|QVGVM|QVCD)\.B([0-9A-F]{3,8})\.(?:D([0-9])\.)?(?:V[0-9]+\.)?([A-Z]{1,20})\.(ERROR|ALERT) (.+))",
};
// The first expression takes the device from the parentheses after "EID" and
// the type from the word behind them. The second takes the device from that word
// and the type from the message after it: an SDK message may carry an error id
// in the parentheses and the bus in the word.
const std::vector<std::pair<int, int>> c_logGroupPairs = {{2, 3}, {4, 5}, {2, -2}};
// Every match of the expressions holds one of these: " EID (" the first two,
// the driver's name and ".B" the third.
const std::vector<std::string> c_logTriggers = {" EID (", "SELVO.B", "QVGVM.B", "QVCD.B"};

int QvDiagLogParser::Execute(std::vector<std::string> args) {
    try {
        TCLAP::CmdLine cmd(c_formalName, ' ', c_cliVersion);
        cmd.setExceptionHandling(false);
        TCLAP::SwitchArg parseArg("p", "parse", "Parse the log info", cmd, false);
        TCLAP::ValueArg<std::string> fileArg("f", "file", "the log file path", false, "", "file", cmd);
        TCLAP::SwitchArg detailArg("", "detail", "Print the first&last log", cmd, false);
        try {
            cmd.parse(args);
        } catch (TCLAP::ArgException& e) {
            try {
                cmd.getOutput()->failure(cmd, e);
            } catch (TCLAP::ExitException& exit) {
                return exit.getExitStatus();
            }
            return 1;
        } catch (TCLAP::ExitException& exit) {  // help or version
            return exit.getExitStatus();
        }

        if (fileArg.isSet()) m_logFile = fileArg.getValue();
        if (detailArg.isSet()) m_detail = true;
        if (parseArg.isSet()) {
            if (!fileArg.isSet()) SetDefaultLogFile();
            PrintLogReport(std::cout, ParseLogFile());
        }
        return 0;
    } catch (TCLAP::ArgException& e) {
        std::cerr << "error: " << e.error();
        if (e.argId() != " ") std::cerr << " for " << e.argId();
        std::cerr << std::endl;
        return -1;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << std::endl;
        return -1;
    }
}

std::string QvDiagLogParser::GetLogFilePath() {
    std::ifstream osRelease(qvsml::HostPath("/etc/os-release"));
    std::string line;
    while (std::getline(osRelease, line)) {
        if (line.rfind("ID=", 0) != 0) continue;
        if (line.find("ubuntu") != std::string::npos) return "/var/log/kern.log";
        for (const char* name : {"centos", "rhel", "fedora", "rocky", "almalinux"})
            if (line.find(name) != std::string::npos) return "/var/log/messages";
    }
    return "/var/log/messages";
}

void QvDiagLogParser::SetDefaultLogFile() { m_logFile = qvsml::HostPath(GetLogFilePath()); }

QvDiagLogReport QvDiagLogParser::ParseLogFile() {
    const uint64_t count = MatchRegexInFile(m_logFile, c_logExpressions, c_logGroupPairs, c_logTriggers);
    return {count, m_logMap, m_detail};
}

uint64_t QvDiagLogParser::MatchRegexInFile(const std::string& path, const std::vector<std::string>& expressions,
                                           const std::vector<std::pair<int, int>>& groupPairs,
                                           const std::vector<std::string>& triggers) {
    QvLogScanner scanner(path, triggers);
    // System logs can be large and hold very long lines: the expressions run in
    // time linear in the line and never recurse on it.
    std::vector<QvLogExpression> regexes;
    for (const std::string& expression : expressions) regexes.emplace_back(expression);

    uint64_t count = 0;
    std::string_view line;
    std::vector<QvLogExpression::Group> groups;
    while (scanner.Next(line)) {
        for (size_t r = 0; r < regexes.size() && r < groupPairs.size(); ++r) {
            if (!regexes[r].Search(line, groups)) continue;
            int deviceGroup = groupPairs[r].first;
            int typeGroup = groupPairs[r].second;
            std::string prefix = "EID ";
            if (typeGroup < 1) {
                prefix = "SYSTEM ";
                typeGroup += static_cast<int>(groups.size());
            }
            std::string device;
            for (int j = 0; j < static_cast<int>(groups.size()); ++j) {
                if (j == deviceGroup) {
                    device = ParseBdfId(std::string(groups[j].text));
                } else if (j == typeGroup) {
                    InsertLog(device, prefix + std::string(groups[j].text), std::string(line));
                    ++count;
                }
            }
            break;  // the first expression found in a line decides it
        }
    }
    return count;
}

std::string QvDiagLogParser::ParseBdfId(const std::string& text) {
    if (text.find('.') != std::string::npos) return text;
    std::string bus = text;
    std::transform(bus.begin(), bus.end(), bus.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (bus.size() < 8) bus.insert(0, 8 - bus.size(), '0');
    return bus.substr(0, 4) + ":" + bus.substr(4, 2) + ":" + bus.substr(6, 2) + ".0";
}

void QvDiagLogParser::InsertLog(const std::string& address, const std::string& type, const std::string& line) {
    auto& types = m_logMap[address];
    auto it = types.find(type);
    if (it == types.end()) {
        types.emplace(type, QvDiagLogDetail{line, line, 1});
        return;
    }
    it->second.last = line;
    ++it->second.count;
}

}  // namespace qvdiag
