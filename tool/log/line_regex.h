#pragma once
// A regular-expression search over one line of text that takes time linear in
// the line and a constant amount of stack, whatever the line holds. std::regex
// recurses once per character on patterns such as "(.+)" and overflows the stack
// on long lines; this matcher runs the same expressions as a Pike VM instead: all
// alternatives advance together over the text, and the one that a backtracking
// ECMAScript engine would try first wins, so searches give the same match and
// the same groups as std::regex_search.
//
// Supported: literals, ".", classes ("[a-z]", "[^\W]"), the escapes \d \D \w \W
// \s \S \n \r \t \f \v \0 \xHH and escaped punctuation, capturing and "(?:)"
// groups, "|", the greedy and lazy quantifiers * + ? {n} {n,} {n,m}, and ^ $
// (start and end of the line). Anything else (back-references, look-arounds,
// word boundaries) is refused with std::invalid_argument.

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvdiag {

class QvLineRegex {
public:
    struct Group {
        bool matched = false;
        std::string_view text;  // empty when the group took no part in the match
    };

    explicit QvLineRegex(std::string_view pattern);

    struct Node;  // the parsed pattern; defined with the compiler

    // Marked groups of the pattern, group 0 not counted.
    size_t GroupCount() const { return m_groupCount; }

    // The leftmost match in text; on success groups holds GroupCount() + 1 entries
    // (group 0 the whole match), viewing into text.
    bool Search(std::string_view text, std::vector<Group>& groups) const;

private:
    using CharSet = std::bitset<256>;
    enum class Op { Char, Split, Jump, Save, LineStart, LineEnd, Match };
    struct Inst {
        Op op;
        size_t x = 0;  // Split: preferred target; Jump: target; Save: slot; Char: set index
        size_t y = 0;  // Split: other target
    };
    size_t Emit(Op op, size_t x = 0, size_t y = 0);
    void Compile(const Node& node);
    void ComputeFilters(const Node& root);

    std::vector<Inst> m_program;
    std::vector<CharSet> m_sets;
    std::vector<unsigned char> m_charTable;  // 256 entries per set: 1 when the character is in it
    size_t m_groupCount = 0;
    // Fast rejections: a text lacking this literal cannot match; and a match can
    // only start at a character of m_firstChars (when m_firstCharsKnown).
    std::string m_requiredLiteral;
    CharSet m_firstChars;
    bool m_firstCharsKnown = false;
};

}  // namespace qvdiag
