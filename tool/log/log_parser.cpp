#include "tool/log/log_parser.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <tclap/CmdLine.h>

#include "qvsml/host_root.h"
#include "tool/constants.h"
#include "tool/log/line_regex.h"

namespace qvdiag {

const std::vector<std::string> c_logExpressions = {
    R"((?:\w+\.B\w+)(?:\.D([0-9]))?\.(?:.+) EID \((.+)\): ([^\W]+), (.+))",
    R"(SDK\.([0-9]+)\.([^\.\n]+)\.(?:.+) EID \((.+)\): ([^\W]+), (.+))",
    R"((SELVO|QVGVM|QVCD)\.B([0-9A-F]{3,8})\.(?:D([0-9])\.)?(?:V[0-9]+\.)?([A-Z]{1,20})\.(ERROR|ALERT) (.+))",
};
// The first two expressions end alike (" EID (device): TYPE, message"): the
// device is the text in the parentheses and the type the word after them. The
// second has one leading group more than the first, so its pair is one higher.
const std::vector<std::pair<int, int>> c_logGroupPairs = {{2, 3}, {3, 4}, {2, -2}};

namespace {

// Reads a file line by line in large blocks. A run of NUL bytes at the start of
// a line, which a crash can leave in a system log (up to gigabytes of it, with
// the next message right behind), is passed over without being stored: none of
// the expressions can start a match on a NUL byte.
class QvLogLineReader {
public:
    QvLogLineReader(std::ifstream& file, const std::string& path)
        : m_file(file), m_path(path), m_buffer(1 << 20) {}

    // Like std::getline: false once the file is exhausted.
    bool Next(std::string& line) {
        line.clear();
        bool atStart = true;
        bool any = false;
        while (true) {
            if (m_pos == m_end && !Fill()) return any;
            any = true;
            if (atStart) {
                SkipNuls();
                if (m_pos == m_end) continue;
                atStart = false;
            }
            const char* begin = m_buffer.data() + m_pos;
            const char* newline = static_cast<const char*>(std::memchr(begin, '\n', m_end - m_pos));
            if (newline) {
                line.append(begin, newline);
                m_pos += static_cast<size_t>(newline - begin) + 1;
                return true;
            }
            line.append(begin, m_end - m_pos);
            m_pos = m_end;
        }
    }

private:
    // Block by block first: a crash leaves runs of many megabytes.
    void SkipNuls() {
        static const char c_zeros[4096] = {};
        const char* data = m_buffer.data();
        while (m_end - m_pos >= sizeof c_zeros && std::memcmp(data + m_pos, c_zeros, sizeof c_zeros) == 0)
            m_pos += sizeof c_zeros;
        while (m_pos < m_end && data[m_pos] == '\0') ++m_pos;
    }

    bool Fill() {
        m_file.read(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        // A read error (a directory opens but cannot be read) is not the end of
        // a log: counting on would report a partial or empty log as complete.
        if (m_file.bad()) throw std::runtime_error("Failed to open log file: " + m_path);
        m_pos = 0;
        m_end = static_cast<size_t>(m_file.gcount());
        return m_end > 0;
    }

    std::ifstream& m_file;
    std::string m_path;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
};

}  // namespace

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
            ParseLogFile();
            PrintLogMap();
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

void QvDiagLogParser::ParseLogFile() {
    uint64_t count = MatchRegexInFile(m_logFile, c_logExpressions, c_logGroupPairs);
    std::cout << "Total log number: " << count << "\n" << std::endl;
}

uint64_t QvDiagLogParser::MatchRegexInFile(const std::string& path, const std::vector<std::string>& expressions,
                                           const std::vector<std::pair<int, int>>& groupPairs) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) throw std::runtime_error("Failed to open log file: " + path);

    // System logs can be large and hold very long lines: the matcher runs in
    // time linear in the line and never recurses on it.
    std::vector<QvLineRegex> regexes;
    for (const std::string& expression : expressions) regexes.emplace_back(expression);

    uint64_t count = 0;
    std::string line;
    std::vector<QvLineRegex::Group> groups;
    QvLogLineReader reader(file, path);
    while (reader.Next(line)) {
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
                    InsertLog(device, prefix + std::string(groups[j].text), line);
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

void QvDiagLogParser::PrintLogMap() {
    for (const auto& [address, types] : m_logMap) {
        std::cout << "BDF ID: " << address << "\n\n";
        for (const auto& [type, detail] : types) {
            std::cout << "Type: " << type << ", log count: " << detail.count << "\n";
            if (m_detail) std::cout << detail.first << "\n" << detail.last << "\n\n";
        }
        std::cout << "\n";
    }
    std::cout << std::flush;
}

}  // namespace qvdiag
