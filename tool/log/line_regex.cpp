/*
 * Turns a pattern into a small program and runs it over one line as a Pike VM. Parser reads the
 * pattern by recursive descent into a tree of Node, and throws std::invalid_argument, with the
 * pattern in the message, on anything it refuses. The constructor compiles that tree into Char,
 * Split, Jump, Save, anchor and Match instructions framed by Save 0 and Save 1. It then derives
 * the fast-rejection filters from the tree and the program, and flattens the character sets into a
 * byte table. Search only reads this state and keeps its thread lists, captures and work stack in
 * buffers local to each call.
 */
#include "tool/log/line_regex.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qvdiag {

// A node of the parsed pattern. A Concat with no children comes from an empty pattern or an empty
// branch, as on the right of "a|". It compiles to no instructions, so it matches the empty string.
struct QvLineRegex::Node {
    enum class Kind { Empty, Set, Concat, Alt, Group, Repeat, LineStart, LineEnd };
    Kind kind = Kind::Empty;
    CharSet set;                 // Set
    std::vector<Node> children;  // Concat, Alt; Group and Repeat hold one
    int group = -1;              // Group: capture number, -1 for "(?:"
    int min = 0;                 // Repeat
    int max = 0;                 // Repeat: -1 for no upper bound
    bool greedy = true;          // Repeat
};

namespace {

// Marks a capture slot that was never set, and in Search tags a work-stack step as a restore
// rather than a visit; no text position can reach this value.
constexpr size_t c_noPos = SIZE_MAX;
// Counted repetitions are written out; this keeps a pattern's program small.
constexpr int c_maxRepeat = 1000;

using CharSet = std::bitset<256>;

// Copies one thread's capture slots: slots is 2 * (groups + 1), the begin and end of every group
// including group 0.
inline void CopyCaps(size_t* to, const size_t* from, size_t slots) {
    std::memcpy(to, from, slots * sizeof(size_t));
}

// The counter is unsigned and wider than a char, so a range ending at 255 still stops: c reaches
// 256 and fails the test instead of wrapping back to 0.
CharSet Range(unsigned char from, unsigned char to) {
    CharSet set;
    for (unsigned c = from; c <= to; ++c) set.set(c);
    return set;
}

// ASCII only: a byte of 128 or more is never a word character, digit or space, so \W, \D and \S
// take every such byte.
CharSet WordChars() { return Range('a', 'z') | Range('A', 'Z') | Range('0', '9') | Range('_', '_'); }
CharSet DigitChars() { return Range('0', '9'); }
// '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
CharSet SpaceChars() { return Range('\t', '\r') | Range(' ', ' '); }

// Recursive descent over the pattern; its depth follows the nesting of the
// pattern, never the text.
class Parser {
public:
    using Node = QvLineRegex::Node;
    using Kind = Node::Kind;

    explicit Parser(std::string_view pattern) : m_pattern(pattern) {}

    // ParseAlternation returns only at the end or at a ')' it does not own, so any input left over
    // starts with a stray ')', as in "a)b".
    Node ParseAll(size_t& groupCount) {
        Node node = ParseAlternation();
        if (m_pos != m_pattern.size()) Fail("unmatched ')'");
        groupCount = m_groupCount;
        return node;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::invalid_argument("regular expression \"" + std::string(m_pattern) + "\": " + what);
    }
    bool AtEnd() const { return m_pos >= m_pattern.size(); }
    char Peek() const { return m_pattern[m_pos]; }

    // A single branch comes back unwrapped. With '|', every branch becomes a child in order,
    // including an empty one as in "|b", and that order is the priority the compiled Splits keep.
    Node ParseAlternation() {
        Node first = ParseConcatenation();
        if (AtEnd() || Peek() != '|') return first;
        Node alt;
        alt.kind = Kind::Alt;
        alt.children.push_back(std::move(first));
        while (!AtEnd() && Peek() == '|') {
            ++m_pos;
            alt.children.push_back(ParseConcatenation());
        }
        return alt;
    }

    // Stops before '|' and ')' and leaves them to the caller, so ParseAtom is never called on
    // either of them.
    Node ParseConcatenation() {
        Node concat;
        concat.kind = Kind::Concat;
        while (!AtEnd() && Peek() != '|' && Peek() != ')') concat.children.push_back(ParseQuantified());
        return concat;
    }

    // Quantifiers wrap the atom one after another: "a+*" makes a star of a plus. A '?' right after
    // a quantifier always marks it lazy instead of starting a new one. A '{' that ParseBraces
    // refuses ends the loop and is read as a literal by the next ParseAtom.
    Node ParseQuantified() {
        Node atom = ParseAtom();
        while (!AtEnd()) {
            int min = 0, max = 0;
            size_t start = m_pos;
            char c = Peek();
            if (c == '*') {
                min = 0, max = -1, ++m_pos;
            } else if (c == '+') {
                min = 1, max = -1, ++m_pos;
            } else if (c == '?') {
                min = 0, max = 1, ++m_pos;
            } else if (c == '{' && ParseBraces(min, max)) {
            } else {
                break;
            }
            // The quantifier has already been read by this point, so "^*" and "$+" are refused
            // here rather than in ParseAtom.
            if (atom.kind == Kind::LineStart || atom.kind == Kind::LineEnd) {
                m_pos = start;
                Fail("quantifier after an anchor");
            }
            Node repeat;
            repeat.kind = Kind::Repeat;
            repeat.min = min;
            repeat.max = max;
            if (!AtEnd() && Peek() == '?') {
                repeat.greedy = false;
                ++m_pos;
            }
            repeat.children.push_back(std::move(atom));
            atom = std::move(repeat);
        }
        return atom;
    }

    // "{n}", "{n,}" or "{n,m}"; anything else leaves "{" to be read as a literal.
    bool ParseBraces(int& min, int& max) {
        // pos moves on a local copy, and m_pos advances only once a full brace form is confirmed.
        // Examples: "{3}" gives 3 and 3, "{2,}" gives 2 and -1, "{2,5}" gives 2 and 5, and "{,5}"
        // or "{2" give false.
        size_t pos = m_pos + 1;
        auto number = [&](int& value) {
            size_t start = pos;
            long long v = 0;
            while (pos < m_pattern.size() && Peek(pos) >= '0' && Peek(pos) <= '9') {
                v = v * 10 + (Peek(pos) - '0');
                // Checked after each digit, so v stays small. A count above 1000 throws even where
                // the braces would not have formed a quantifier, such as an unclosed "{1500".
                if (v > c_maxRepeat) Fail("repetition count too large");
                ++pos;
            }
            value = static_cast<int>(v);
            return pos > start;
        };
        if (!number(min)) return false;
        max = min;
        if (pos < m_pattern.size() && Peek(pos) == ',') {
            ++pos;
            if (!number(max)) max = -1;
        }
        if (pos >= m_pattern.size() || Peek(pos) != '}') return false;
        // "{5,2}" is refused; "{0,0}" passes and compiles to nothing.
        if (max != -1 && max < min) Fail("repetition range out of order");
        m_pos = pos + 1;
        return true;
    }
    char Peek(size_t pos) const { return m_pattern[pos]; }

    static Node KindNode(Kind kind) {
        Node node;
        node.kind = kind;
        return node;
    }

    Node SetNode(const CharSet& set) {
        Node node;
        node.kind = Kind::Set;
        node.set = set;
        return node;
    }

    // The "." case leaves out both line feed and carriage return. A '{', '}' or ']' met here is a
    // literal, as is any other plain byte. '*', '+' or '?' reach this switch only at the start of
    // a branch, or after '(' or '|', where there is nothing to repeat.
    Node ParseAtom() {
        char c = Peek();
        switch (c) {
            case '(': return ParseGroup();
            case '[': return SetNode(ParseClass());
            case '.': {
                ++m_pos;
                CharSet any;
                any.set();
                any.reset('\n');
                any.reset('\r');
                return SetNode(any);
            }
            case '\\': {
                ++m_pos;
                return SetNode(ParseEscape(false));
            }
            case '^': ++m_pos; return KindNode(Kind::LineStart);
            case '$': ++m_pos; return KindNode(Kind::LineEnd);
            case '*':
            case '+':
            case '?': Fail("nothing to repeat");
            default: {
                ++m_pos;
                CharSet one;
                one.set(static_cast<unsigned char>(c));
                return SetNode(one);
            }
        }
    }

    // Capture numbers follow the order of the '(' characters, so in "((a)b)" the outer group is 1
    // and the inner one 2. "(?:" takes no number, and "(?" followed by anything else is refused.
    Node ParseGroup() {
        ++m_pos;  // '('
        Node group;
        group.kind = Kind::Group;
        if (m_pattern.substr(m_pos, 2) == "?:") {
            m_pos += 2;
        } else if (!AtEnd() && Peek() == '?') {
            Fail("look-arounds are not supported");
        } else {
            group.group = static_cast<int>(++m_groupCount);
        }
        group.children.push_back(ParseAlternation());
        if (AtEnd() || Peek() != ')') Fail("missing ')'");
        ++m_pos;
        return group;
    }

    // An empty class "[]" closes at once and matches nothing, and "[^]" matches any byte, line
    // feeds included. Negation is applied to the whole union at the end, so "[^\W]" is the word
    // characters.
    CharSet ParseClass() {
        ++m_pos;  // '['
        bool negate = false;
        if (!AtEnd() && Peek() == '^') {
            negate = true;
            ++m_pos;
        }
        CharSet set;
        while (true) {
            if (AtEnd()) Fail("missing ']'");
            if (Peek() == ']') {
                ++m_pos;
                break;
            }
            CharSet item;
            int low = ClassAtom(item);
            // A range "a-z"; a '-' first, last or next to a class escape is literal.
            if (low >= 0 && m_pos + 1 < m_pattern.size() && Peek() == '-' && Peek(m_pos + 1) != ']') {
                ++m_pos;
                CharSet highItem;
                int high = ClassAtom(highItem);
                if (high < 0) Fail("class escape in a range");
                if (high < low) Fail("class range out of order");
                item = Range(static_cast<unsigned char>(low), static_cast<unsigned char>(high));
            }
            set |= item;
        }
        return negate ? ~set : set;
    }

    // One member of a class: returns its character, or -1 for a class escape
    // such as \w, whose characters go to item.
    int ClassAtom(CharSet& item) {
        char c = Peek();
        ++m_pos;
        if (c != '\\') {
            item.set(static_cast<unsigned char>(c));
            return static_cast<unsigned char>(c);
        }
        if (AtEnd()) Fail("trailing '\\'");
        if (Peek() == 'b') {  // backspace inside a class
            ++m_pos;
            item.set('\b');
            return '\b';
        }
        // Tested before ParseEscape consumes the letter. A single-character escape reports its
        // character through FirstOf, so "\x41" gives 65 and can bound a range such as "[\x41-Z]".
        bool classEscape = IsClassEscape(Peek());
        item = ParseEscape(true);
        return classEscape ? -1 : static_cast<int>(FirstOf(item));
    }

    static bool IsClassEscape(char c) { return std::string_view("dDwWsS").find(c) != std::string_view::npos; }
    static unsigned FirstOf(const CharSet& set) {
        for (unsigned c = 0; c < 256; ++c)
            if (set.test(c)) return c;
        return 0;
    }

    // The escape after a backslash (m_pos is on the character after it).
    CharSet ParseEscape(bool inClass) {
        if (AtEnd()) Fail("trailing '\\'");
        char c = Peek();
        ++m_pos;
        CharSet set;
        switch (c) {
            case 'd': return DigitChars();
            case 'D': return ~DigitChars();
            case 'w': return WordChars();
            case 'W': return ~WordChars();
            case 's': return SpaceChars();
            case 'S': return ~SpaceChars();
            case 'n': set.set('\n'); return set;
            case 'r': set.set('\r'); return set;
            case 't': set.set('\t'); return set;
            case 'f': set.set('\f'); return set;
            case 'v': set.set('\v'); return set;
            case '0': set.set(0); return set;
            // Exactly two hex digits are read: "\x4" or "\x4G" is refused, and "\x7e" gives 126.
            case 'x': {
                auto hex = [&](char h) -> int {
                    if (h >= '0' && h <= '9') return h - '0';
                    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                    return -1;
                };
                if (m_pos + 2 > m_pattern.size() || hex(Peek()) < 0 || hex(Peek(m_pos + 1)) < 0)
                    Fail("bad \\x escape");
                set.set(static_cast<unsigned>(hex(Peek()) * 16 + hex(Peek(m_pos + 1))));
                m_pos += 2;
                return set;
            }
            // Digits 1 to 9, and \b or \B outside a class, are refused, as is every letter not
            // handled above. Any other byte stands for itself, as in "\." or "\-".
            default:
                if ((c >= '1' && c <= '9') || (!inClass && (c == 'b' || c == 'B')) ||
                    (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                    Fail(std::string("unsupported escape \\") + c);
                set.set(static_cast<unsigned char>(c));  // escaped punctuation
                return set;
        }
    }

    std::string_view m_pattern;
    size_t m_pos = 0;
    size_t m_groupCount = 0;
};

}  // namespace

// Save 0 and Save 1 frame the program, so slots 0 and 1 hold the whole match as group 0.
// ComputeFilters walks the finished program, so it must run after the final Match is emitted.
QvLineRegex::QvLineRegex(std::string_view pattern) {
    Node root = Parser(pattern).ParseAll(m_groupCount);
    Emit(Op::Save, 0);
    Compile(root);
    Emit(Op::Save, 1);
    Emit(Op::Match);
    ComputeFilters(root);
    // Flattened so that Search tests a byte with one index, set index * 256 + byte.
    m_charTable.resize(m_sets.size() * 256);
    for (size_t i = 0; i < m_sets.size(); ++i)
        for (unsigned c = 0; c < 256; ++c) m_charTable[i * 256 + c] = m_sets[i].test(c) ? 1 : 0;
}

// Returns the new instruction's index so that Split and Jump targets can be patched once the code
// after them exists.
size_t QvLineRegex::Emit(Op op, size_t x, size_t y) {
    m_program.push_back({op, x, y});
    return m_program.size() - 1;
}

void QvLineRegex::Compile(const Node& node) {
    using Kind = Node::Kind;
    switch (node.kind) {
        case Kind::Empty: break;
        case Kind::Set:
            m_sets.push_back(node.set);
            Emit(Op::Char, m_sets.size() - 1);
            break;
        case Kind::Concat:
            for (const Node& child : node.children) Compile(child);
            break;
        // For "a|b", after Save 0 at 0: 1 Split x=2 y=4, 2 Char a, 3 Jump 5, 4 Char b, 5 Save 1.
        // Each Split prefers the earlier branch, and the Jump after every branch but the last is
        // patched to the common end.
        case Kind::Alt: {
            std::vector<size_t> jumps;
            for (size_t i = 0; i + 1 < node.children.size(); ++i) {
                size_t split = Emit(Op::Split);
                m_program[split].x = m_program.size();
                Compile(node.children[i]);
                jumps.push_back(Emit(Op::Jump));
                m_program[split].y = m_program.size();
            }
            Compile(node.children.back());
            for (size_t jump : jumps) m_program[jump].x = m_program.size();
            break;
        }
        case Kind::Group:
            // Capture g writes slots 2g and 2g+1; a non-capturing group only compiles its child.
            if (node.group >= 0) Emit(Op::Save, 2 * static_cast<size_t>(node.group));
            Compile(node.children.front());
            if (node.group >= 0) Emit(Op::Save, 2 * static_cast<size_t>(node.group) + 1);
            break;
        // The required min copies come first, written out in full. For an unbounded greedy "a*"
        // starting at 1: 1 Split x=2 y=4, 2 Char a, 3 Jump 1. The lazy form swaps x and y, so
        // leaving the loop is preferred.
        case Kind::Repeat: {
            const Node& child = node.children.front();
            for (int i = 0; i < node.min; ++i) Compile(child);
            auto patch = [&](size_t split, size_t body, size_t out) {
                m_program[split].x = node.greedy ? body : out;
                m_program[split].y = node.greedy ? out : body;
            };
            if (node.max < 0) {
                size_t split = Emit(Op::Split);
                Compile(child);
                Emit(Op::Jump, split);
                patch(split, split + 1, m_program.size());
            } else {
                // x{n,m}: the optional copies nest, each taken only after the one before.
                std::vector<size_t> splits;
                for (int i = node.min; i < node.max; ++i) {
                    splits.push_back(Emit(Op::Split));
                    Compile(child);
                }
                // Every optional copy's Split leaves to the same end. For "a{1,3}": Char a, Split,
                // Char a, Split, Char a, end; the third a is only tried after the second was
                // taken.
                for (size_t split : splits) patch(split, split + 1, m_program.size());
            }
            break;
        }
        case Kind::LineStart: Emit(Op::LineStart); break;
        case Kind::LineEnd: Emit(Op::LineEnd); break;
    }
    // Checked after every node, so a nest such as "(a{1000}){1000}" throws partway through being
    // written out, once the program passes 100000 instructions.
    if (m_program.size() > 100000) throw std::invalid_argument("regular expression too large");
}

void QvLineRegex::ComputeFilters(const Node& root) {
    // The longest run of single characters that every match must contain.
    const std::vector<Node>* items = nullptr;
    std::vector<Node> single;
    // Only a top-level concatenation is scanned; a root alternation becomes one item that is not a
    // Set, so it yields no literal. Groups, repeats, anchors and sets of more than one character
    // break a run. For "ab.cd" the runs are "ab" and "cd", and "ab" is kept because only a
    // strictly longer run replaces it.
    if (root.kind == Node::Kind::Concat) {
        items = &root.children;
    } else {
        single.push_back(root);
        items = &single;
    }
    std::string run;
    for (const Node& item : *items) {
        if (item.kind == Node::Kind::Set && item.set.count() == 1) {
            for (unsigned c = 0; c < 256; ++c)
                if (item.set.test(c)) run += static_cast<char>(c);
        } else {
            run.clear();
        }
        if (run.size() > m_requiredLiteral.size()) m_requiredLiteral = run;
    }

    // The characters a match can start with, unless a match may be empty or
    // depends on an anchor.
    std::vector<bool> seen(m_program.size(), false);
    // A depth-first walk from pc 0 over the instructions that consume nothing; each Char reached
    // adds its set and ends that path. Reaching Match means an empty match is possible, and
    // reaching an anchor means the start depends on position; either turns the filter off, and
    // Search then starts an attempt at every position.
    std::vector<size_t> stack{0};
    m_firstCharsKnown = true;
    while (!stack.empty()) {
        size_t pc = stack.back();
        stack.pop_back();
        if (seen[pc]) continue;
        seen[pc] = true;
        const Inst& inst = m_program[pc];
        switch (inst.op) {
            case Op::Char: m_firstChars |= m_sets[inst.x]; break;
            case Op::Split:
                stack.push_back(inst.x);
                stack.push_back(inst.y);
                break;
            case Op::Jump: stack.push_back(inst.x); break;
            case Op::Save: stack.push_back(pc + 1); break;
            case Op::LineStart:
            case Op::LineEnd:
            case Op::Match: m_firstCharsKnown = false; break;
        }
    }
}

bool QvLineRegex::Search(std::string_view text, std::vector<Group>& groups) const {
    // Tried before any buffer is allocated, so a line lacking the literal costs one find and no
    // allocation.
    if (!m_requiredLiteral.empty() && text.find(m_requiredLiteral) == std::string_view::npos) return false;

    // Two slots per group plus group 0: a pattern with 2 capturing groups has 6.
    const size_t slots = 2 * (m_groupCount + 1);
    const size_t size = m_program.size();
    const size_t length = text.size();

    // One list of threads per text position, in priority order: the thread that
    // a backtracking engine would try first comes first. A list holds at most
    // one thread per instruction. Plain buffers, allocated once per search.
    struct ThreadList {
        std::vector<size_t> pcs;
        std::vector<size_t> caps;  // slots per thread, flat
        size_t count = 0;
    };
    // current holds the threads waiting at pos, and next those for pos + 1. The two are swapped
    // after each step, so the same buffers serve the whole search.
    ThreadList lists[2];
    for (ThreadList& list : lists) {
        list.pcs.resize(size);
        list.caps.resize(size * slots);
    }
    ThreadList* current = &lists[0];
    ThreadList* next = &lists[1];
    // visited[pc] == pos + 1: pc already has a thread at this position.
    std::vector<size_t> visited(size, 0);
    // The closure's work list: visit an instruction, or put back a capture slot
    // that a Save changed once the branch through it is done. Each instruction
    // is visited once per closure and pushes at most two visits and a restore.
    struct Step {
        size_t pc;      // c_noPos for a restore
        size_t slot;
        size_t value;
    };
    std::vector<Step> stack(3 * size + 2);
    std::vector<size_t> caps(slots);
    std::vector<size_t> best(slots, c_noPos);
    const std::vector<size_t> noCaps(slots, c_noPos);

    const Inst* program = m_program.data();
    const unsigned char* table = m_charTable.data();
    size_t* const visitedAt = visited.data();
    Step* const steps = stack.data();
    size_t* const cap = caps.data();

    // Follows the jumps, splits, saves and anchors from pc at position pos and
    // appends the threads that wait on a character or a match, in priority
    // order, each with its captures. An explicit stack instead of recursion.
    auto addThread = [&](ThreadList& list, size_t pc, const size_t* startCaps, size_t pos) {
        // All paths of one closure share the scratch copy cap, seeded from startCaps; each
        // recorded thread takes its own snapshot of it.
        CopyCaps(cap, startCaps, slots);
        size_t top = 0;
        steps[top++] = {pc, 0, 0};
        while (top > 0) {
            const Step step = steps[--top];
            if (step.pc == c_noPos) {
                cap[step.slot] = step.value;
                continue;
            }
            size_t at = step.pc;
            // A stamp of pos + 1 lets 0 mean never visited, and no clearing is needed between
            // positions. The first thread to reach an instruction keeps it, and that is the one of
            // highest priority.
            if (visitedAt[at] == pos + 1) continue;
            visitedAt[at] = pos + 1;
            const Inst& inst = program[at];
            switch (inst.op) {
                case Op::Jump: steps[top++] = {inst.x, 0, 0}; break;
                case Op::Split:
                    steps[top++] = {inst.y, 0, 0};  // pushed first, so the preferred branch runs first
                    steps[top++] = {inst.x, 0, 0};
                    break;
                case Op::Save:
                    // The restore is pushed beneath the continuation, so it runs only after
                    // everything reached from at + 1 has been handled.
                    steps[top++] = {c_noPos, inst.x, cap[inst.x]};
                    cap[inst.x] = pos;
                    steps[top++] = {at + 1, 0, 0};
                    break;
                case Op::LineStart:
                    // The anchors test the ends of the text given to Search, not line breaks
                    // inside it: ^ holds only at 0, and $ only at length.
                    if (pos == 0) steps[top++] = {at + 1, 0, 0};
                    break;
                case Op::LineEnd:
                    if (pos == length) steps[top++] = {at + 1, 0, 0};
                    break;
                case Op::Char:
                case Op::Match:
                    // Char and Match end a path: the thread is recorded with a snapshot of its
                    // captures and resumes in the step loop. list.count stays at or below size,
                    // because visited admits each pc once per position.
                    list.pcs[list.count] = at;
                    CopyCaps(list.caps.data() + list.count * slots, cap, slots);
                    ++list.count;
                    break;
            }
        }
    };

    bool matched = false;
    for (size_t pos = 0;; ++pos) {
        // Once a match is found no new attempt starts, since a later start cannot be leftmost. The
        // surviving threads run on only to see whether one of higher priority matches later, such
        // as a longer greedy match.
        if (!matched) {
            // With no live thread, the scan jumps to the next byte that can start a match; running
            // past the end stops the search.
            if (current->count == 0 && m_firstCharsKnown) {
                while (pos < length && !m_firstChars.test(static_cast<unsigned char>(text[pos]))) ++pos;
                if (pos >= length) break;
            }
            // A new attempt starting here ranks below every earlier-started one.
            addThread(*current, 0, noCaps.data(), pos);
        }
        // The new attempt's closure uses the same stamp as the threads carried over from the
        // previous step, so it only adds instructions they do not already hold and ranks last. An
        // empty list here means no match can follow.
        if (current->count == 0) break;
        next->count = 0;
        // At the end of the text c is 0 but unused, because the test below also checks pos.
        const unsigned char c = pos < length ? static_cast<unsigned char>(text[pos]) : 0;
        const size_t* pcs = current->pcs.data();
        for (size_t i = 0; i < current->count; ++i) {
            const Inst& inst = program[pcs[i]];
            const size_t* threadCaps = current->caps.data() + i * slots;
            // Threads are scanned in priority order. A Match overwrites any earlier result in
            // best, because every thread still alive ranked above the thread that gave the earlier
            // match. Threads before this one have already advanced into next.
            if (inst.op == Op::Match) {
                matched = true;
                CopyCaps(best.data(), threadCaps, slots);
                break;  // threads of lower priority lose to this match
            }
            // A Char's successor is always pc + 1, so a thread whose byte is in the set moves on
            // to the next instruction at pos + 1.
            if (pos < length && table[inst.x * 256 + c]) addThread(*next, pcs[i] + 1, threadCaps, pos + 1);
        }
        std::swap(current, next);
        // The step at pos == length runs only so that threads waiting there can reach Match;
        // nothing can follow it.
        if (pos >= length) break;
    }
    if (!matched) return false;

    // Every entry starts unmatched and empty. A group whose slots were never both set, or whose
    // end lies before its begin, stays that way.
    groups.assign(m_groupCount + 1, Group{});
    for (size_t g = 0; g <= m_groupCount; ++g) {
        size_t begin = best[2 * g], end = best[2 * g + 1];
        if (begin == c_noPos || end == c_noPos || end < begin) continue;
        groups[g].matched = true;
        groups[g].text = text.substr(begin, end - begin);
    }
    return true;
}

}  // namespace qvdiag
