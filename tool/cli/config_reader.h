#pragma once
// The configuration file of a run (-c): a JSON object whose members override the
// thresholds of QvDiagTarget. The on/off flags of the sub-tests are never
// touched by the file.

#include <string>

#include "tool/cli/json.h"
#include "validation/records/diag_target.h"

namespace qvdiag {

class QvDiagConfigReader {
public:
    // Appends the file's lines without their line ends: 0 read, 2 refused (not
    // readable, not a regular file, larger than 1 MiB) with the reason in problem.
    static int ReadDiagConfig(const std::string& path, std::string& text, std::string* problem = nullptr);
    // 0 read, 1 content refused, 2 file refused; prints one line naming the file
    // and the reason for each refusal (a value of the wrong type first prints
    // "Parse diag target failed, " and the errno text, then that line naming the
    // key and what it must be), and one warning per key that no reader knows.
    static int ParseTarget(const std::string& path, QvDiagTarget* target);
    static int ParseDiagPcieObject(const rapidjson::Value& value, QvDiagPcieTarget& target);
    static int ParseDiagQvlkObject(const rapidjson::Value& value, QvDiagQvlkTarget& target);
    static int ParseDiagMemoryTestObject(const rapidjson::Value& value, QvDiagMemoryTarget& target);
    static int ParseDiagStressObject(const rapidjson::Value& value, QvDiagStressTarget& target);
};

}  // namespace qvdiag
