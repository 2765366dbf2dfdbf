#pragma once
// One expression of the log sub-command, written in ECMAScript syntax, searched
// in a line with RE2: time linear in the line, constant stack, and the same
// leftmost-first match and groups that std::regex_search gives for the
// expressions the sub-command uses.
//
// ECMAScript's "." stops at a carriage return as well as a line feed, RE2's only
// at a line feed: every "." outside a bracket is given to RE2 as "[^\n\r]". The
// text is matched byte by byte (Latin-1), so a log line that is not valid UTF-8
// is matched like any other.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace qvdiag {

class QvLogExpression {
public:
    struct Group {
        bool matched = false;
        std::string_view text;  // empty when the group took no part in the match
    };

    // Throws std::invalid_argument for a pattern RE2 refuses.
    explicit QvLogExpression(const std::string& pattern);
    ~QvLogExpression();
    QvLogExpression(QvLogExpression&&) noexcept;
    QvLogExpression& operator=(QvLogExpression&&) noexcept;

    // Capturing groups of the pattern, group 0 not counted.
    size_t GroupCount() const;

    // The leftmost match in line; on success groups holds GroupCount() + 1
    // entries (group 0 the whole match) viewing into line.
    bool Search(std::string_view line, std::vector<Group>& groups) const;

    // The pattern as RE2 reads it.
    static std::string ToRe2Syntax(const std::string& pattern);

private:
    std::unique_ptr<re2::RE2> m_re2;
};

}  // namespace qvdiag
