/*
 * Holds one RE2 program built from a rewritten pattern and runs it over lines. The constructor
 * rewrites the pattern with ToRe2Syntax, compiles it in Latin-1 mode with error logging off, and
 * throws std::invalid_argument when RE2 reports it not ok. Search runs an unanchored match over
 * the whole line and turns RE2's pieces into Group entries that view into the line.
 */
#include "tool/log/log_expression.h"

#include <stdexcept>

#include <re2/re2.h>

namespace qvdiag {

QvLogExpression::QvLogExpression(const std::string& pattern) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    m_re2 = std::make_unique<re2::RE2>(ToRe2Syntax(pattern), options);
    if (!m_re2->ok()) throw std::invalid_argument("invalid expression " + pattern + ": " + m_re2->error());
}

QvLogExpression::~QvLogExpression() = default;
QvLogExpression::QvLogExpression(QvLogExpression&&) noexcept = default;
QvLogExpression& QvLogExpression::operator=(QvLogExpression&&) noexcept = default;

size_t QvLogExpression::GroupCount() const { return static_cast<size_t>(m_re2->NumberOfCapturingGroups()); }

bool QvLogExpression::Search(std::string_view line, std::vector<Group>& groups) const {
    const size_t count = GroupCount() + 1;
    // One vector per thread, reused from line to line: only candidate lines get
    // here, but there can be many of them.
    thread_local std::vector<re2::StringPiece> pieces;
    // Slot 0 receives the whole match, so count is one more than the number of capturing groups.
    pieces.assign(count, re2::StringPiece());
    if (!m_re2->Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, pieces.data(),
                      static_cast<int>(count)))
        return false;
    groups.resize(count);
    for (size_t g = 0; g < count; ++g) {
        // RE2 marks a group that took no part in the match by a null data pointer.
        groups[g].matched = pieces[g].data() != nullptr;
        groups[g].text = groups[g].matched ? std::string_view(pieces[g].data(), pieces[g].size()) : std::string_view();
    }
    return true;
}

std::string QvLogExpression::ToRe2Syntax(const std::string& pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    bool inBracket = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // An escape pair is copied as it stands, so "\." stays a literal dot and is never turned
        // into the class: "a.\.b" becomes "a[^\n\r]\.b".
        if (c == '\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
            continue;
        }
        if (inBracket) {
            if (c == ']') inBracket = false;
        } else if (c == '[') {
            inBracket = true;
        } else if (c == '.') {
            out += "[^\\n\\r]";
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace qvdiag
