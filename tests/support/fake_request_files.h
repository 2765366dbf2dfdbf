#pragma once
// The fake of the driver's request-then-answer files (sml/services/request_file.h)
// for unit tests of the services that use them: it records every request and
// answers a read from a table or a function, by the file's last two path parts
// ("smi/reade2prom", "smi1/fusedump", "qvcd/reg_dump").
//
//   auto files = std::make_shared<qvtest::QvFakeRequestFiles>();
//   files->answers["smi/reade2prom"]["1ffc 1"] = "0x1ffc: 01";
//   qvsml::QvEeprom service(files);

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sml/services/request_file.h"

namespace qvtest {

class QvFakeRequestFiles : public qvsml::QvRequestFiles {
public:
    // Every line written, in order: (file, line without its newline).
    std::vector<std::pair<std::string, std::string>> requests;
    // file -> request -> answer. A request without an answer reads as "".
    std::map<std::string, std::map<std::string, std::string>> answers;
    // When set, answers every read instead of the table.
    std::function<std::string(const std::string& file, const std::string& request)> answer;
    // Forced codes of a file's writes or reads.
    std::map<std::string, QvSmlReturn> writeResults;
    std::map<std::string, QvSmlReturn> readResults;

    // The last two parts of a path.
    static std::string FileOf(const std::string& path) {
        const auto last = path.rfind('/');
        const auto before = last == std::string::npos || last == 0 ? std::string::npos : path.rfind('/', last - 1);
        return before == std::string::npos ? path : path.substr(before + 1);
    }

    // The lines written to one file, in order.
    std::vector<std::string> Requests(const std::string& file) const {
        std::vector<std::string> lines;
        for (const auto& [f, line] : requests)
            if (f == file) lines.push_back(line);
        return lines;
    }

    QvSmlReturn Write(const std::string& path, const std::string& line) override {
        const std::string file = FileOf(path);
        std::string request = line;
        if (!request.empty() && request.back() == '\n') request.pop_back();
        requests.emplace_back(file, request);
        if (auto forced = writeResults.find(file); forced != writeResults.end()) return forced->second;
        m_last[file] = request;
        return QV_SML_SUCCESS;
    }

    QvSmlReturn Read(const std::string& path, std::string& text) override {
        const std::string file = FileOf(path);
        if (auto forced = readResults.find(file); forced != readResults.end()) return forced->second;
        const std::string& request = m_last[file];
        if (answer) {
            text = answer(file, request);
            return QV_SML_SUCCESS;
        }
        text.clear();
        if (const auto table = answers.find(file); table != answers.end())
            if (const auto found = table->second.find(request); found != table->second.end()) text = found->second;
        return QV_SML_SUCCESS;
    }

private:
    std::map<std::string, std::string> m_last;  // the last request per file
};

}  // namespace qvtest
