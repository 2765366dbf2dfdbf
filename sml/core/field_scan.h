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
// output untouched. Walk the lines of a text with QvLines (text_scan.h).

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "sml/core/text_scan.h"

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

private:
    void SkipBlanks() { m_text = qvsml::SkipBlanks(m_text); }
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

}  // namespace qvsml
