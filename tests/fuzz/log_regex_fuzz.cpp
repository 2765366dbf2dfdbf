// The log sub-command's expressions against std::regex on short lines: the same
// match, the same groups at the same places. The input is one log line (a line
// holds no line feed); it is searched with each of the sub-command's
// expressions. Lines stay short, since std::regex backtracks and recurses per
// character.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tool/log/log_expression.h"
#include "tool/log/log_parser.h"

namespace {

using qvdiag::QvLogExpression;
using qvdiag::c_logExpressions;

constexpr size_t c_maxLine = 48;

void Compare(const QvLogExpression& ours, const std::regex& reference, const std::string& pattern,
             const std::string& line) {
    std::vector<QvLogExpression::Group> groups;
    std::smatch want;
    const bool found = ours.Search(line, groups);
    bool same = found == std::regex_search(line, want, reference);
    if (same && found) {
        same = groups.size() == want.size();
        for (size_t g = 0; same && g < want.size(); ++g) {
            same = groups[g].matched == want[g].matched && std::string(groups[g].text) == want[g].str() &&
                   (!want[g].matched || groups[g].text.data() - line.data() == want.position(g));
        }
    }
    if (same) return;
    std::fprintf(stderr, "log expression and std::regex differ: pattern \"%s\" line \"%s\"\n", pattern.c_str(),
                 line.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    if (line.size() > c_maxLine || line.find('\n') != std::string::npos) return 0;
    static const auto expressions = [] {
        std::vector<std::pair<QvLogExpression, std::regex>> compiled;
        for (const std::string& e : c_logExpressions) compiled.emplace_back(QvLogExpression(e), std::regex(e));
        return compiled;
    }();
    for (size_t e = 0; e < expressions.size(); ++e)
        Compare(expressions[e].first, expressions[e].second, c_logExpressions[e], line);
    return 0;
}
