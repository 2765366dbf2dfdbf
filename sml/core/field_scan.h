#pragma once
// Reading blank-separated fields of driver text without streams: a cursor over
// one line, each read skipping the blanks before its field as formatted stream
// input does, and a walk over the lines of a text.
//
//     QvTextScanner fields(line);
//     unsigned state = 0;
//     std::string_view word;
//     if (!fields.Unsigned(state) || !fields.Word(word)) return QV_SML_SYSFS_ERROR;
//
// A number is read from the start of its field up to the first character that
// does not belong to it (as `stream >> number`); a failed read leaves the
// output untouched.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace qvsml {

class QvTextScanner {
public:
    explicit QvTextScanner(std::string_view text) : m_text(text) {}
    // The scanner keeps a view: a temporary text would be gone before the reads.
    explicit QvTextScanner(std::string&&) = delete;

    // Unsigned decimal number (no sign) that fits in 32 bits.
    bool Unsigned(unsigned& out) {
        SkipBlanks();
        return Number(out, 10, 0);
    }
    // Signed decimal number with an optional sign that fits in 32 bits.
    bool Signed(int& out) {
        SkipBlanks();
        const bool plus = m_text.size() > 1 && m_text[0] == '+' && m_text[1] != '-';
        return Number(out, 10, plus ? 1 : 0);
    }
    // Hexadecimal number of at most 32 bits, "0x" or "0X" optional.
    bool Hex(unsigned& out) {
        SkipBlanks();
        const bool prefix = m_text.size() > 2 && m_text[0] == '0' && (m_text[1] == 'x' || m_text[1] == 'X');
        return Number(out, 16, prefix ? 2 : 0) || (prefix && Number(out, 16, 0));
    }
    // The next run of non-blank characters; false when there is none.
    bool Word(std::string_view& out) {
        SkipBlanks();
        std::size_t n = 0;
        while (n < m_text.size() && !IsBlank(m_text[n])) ++n;
        if (n == 0) return false;
        out = m_text.substr(0, n);
        m_text.remove_prefix(n);
        return true;
    }
    // What is left after the blanks at its start.
    std::string_view Rest() {
        SkipBlanks();
        return m_text;
    }

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

private:
    void SkipBlanks() {
        std::size_t n = 0;
        while (n < m_text.size() && IsBlank(m_text[n])) ++n;
        m_text.remove_prefix(n);
    }
    // The number after `skip` characters (a sign or prefix already checked).
    template <typename T>
    bool Number(T& out, int base, std::size_t skip) {
        const char* first = m_text.data() + skip;
        T value{};
        const auto [end, ec] = std::from_chars(first, m_text.data() + m_text.size(), value, base);
        if (ec != std::errc()) return false;
        out = value;
        m_text.remove_prefix(static_cast<std::size_t>(end - m_text.data()));
        return true;
    }

    std::string_view m_text;
};

// The lines of a text as getline gives them: split at '\n', a final newline
// ends the last line rather than starting an empty one.
//
//     QvTextLines lines(text);
//     for (std::string_view line; lines.Next(line);) ...
class QvTextLines {
public:
    explicit QvTextLines(std::string_view text) : m_text(text) {}

    bool Next(std::string_view& line) {
        if (m_text.empty()) return false;
        const std::size_t end = m_text.find('\n');
        if (end == std::string_view::npos) {
            line = m_text;
            m_text = {};
        } else {
            line = m_text.substr(0, end);
            m_text.remove_prefix(end + 1);
        }
        return true;
    }

private:
    std::string_view m_text;
};

}  // namespace qvsml
