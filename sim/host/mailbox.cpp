/*
 * Parses the text written to the two driver files into a register map guarded by one mutex, and
 * answers a request when the trigger register gets its trigger value. Store and Select split their
 * text with Words and check each word with ParseWord before taking the lock. Read formats
 * whichever register Select chose. Run is called only from Store, with the lock already held, and
 * looks up the answers registered through AddAnswers by a key built from the request's command
 * bytes.
 */
#include "sim/host/mailbox.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>

namespace qvsim {
namespace {

// "0x..." or plain hexadecimal digits, at most 8 of them.
bool ParseWord(const std::string& token, uint32_t& value) {
    // The prefix is skipped only when digits can follow it, so a lone "0x" keeps start at 0 and
    // fails on the 'x'; for "0x1F" start is 2 and the value is 31.
    std::size_t start = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') ? 2 : 0;
    // At most eight hex digits keep the value within 32 bits.
    if (token.size() == start || token.size() - start > 8) return false;
    for (std::size_t i = start; i < token.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(token[i]))) return false;
    value = static_cast<uint32_t>(std::stoul(token.substr(start), nullptr, 16));
    return true;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

void QvSimMailbox::AddAnswers(const QvSimMailboxAnswers& answers) {
    std::lock_guard lock(m_mutex);
    // An answer with the same key as an earlier one replaces it.
    for (const auto& [key, answer] : answers) m_answers[key] = answer;
}

int QvSimMailbox::Store(const std::string& request) {
    const auto words = Words(request);
    uint32_t address = 0, value = 0;
    if (words.size() != 2 || !ParseWord(words[0], address) || !ParseWord(words[1], value)) return -EINVAL;
    std::lock_guard lock(m_mutex);
    // The trigger write itself is not stored as a register.
    if (address == c_trigger && value == c_triggerValue) {
        Run();
        return 0;
    }
    m_registers[address] = value;
    return 0;
}

int QvSimMailbox::Select(const std::string& request) {
    const auto words = Words(request);
    uint32_t address = 0;
    if (words.size() != 1 || !ParseWord(words[0], address)) return -EINVAL;
    std::lock_guard lock(m_mutex);
    m_selected = address;
    return 0;
}

std::string QvSimMailbox::Read() const {
    std::lock_guard lock(m_mutex);
    const auto it = m_registers.find(m_selected);
    char text[16];
    // An unknown address reads as zero; "0x%08x\n" needs 12 bytes, which fits the buffer.
    std::snprintf(text, sizeof text, "0x%08x\n", it == m_registers.end() ? 0u : it->second);
    return text;
}

void QvSimMailbox::Run() {
    // operator[] creates absent registers as zero, so an unset request yields tag 0 and command 0.
    const uint32_t tag = m_registers[c_request] & 0xFFFF;
    const uint32_t command = m_registers[c_request + 8] & 0xFF;
    const uint32_t subCommand = (m_registers[c_request + 8] >> 8) & 0xFF;
    uint32_t& status = m_registers[c_status];
    // Both bits are cleared first so that a previous result never shows through.
    status &= ~(c_ready | c_error);
    // The key is decimal: command 0x12 with sub-command 0x03 looks up "18 3".
    const auto answer = m_answers.find(std::to_string(command) + " " + std::to_string(subCommand));
    if (answer == m_answers.end()) {
        status |= c_error;
        return;
    }
    std::vector<uint8_t> response(12, 0);
    response.insert(response.end(), answer->second.payload.begin(), answer->second.payload.end());
    while (response.size() % 4) response.push_back(0);
    const uint32_t words = static_cast<uint32_t>(response.size() / 4);
    response[0] = tag & 0xFF;
    response[1] = (tag >> 8) & 0xFF;
    response[4] = words & 0xFF;
    response[5] = (words >> 8) & 0xFF;
    response[8] = static_cast<uint8_t>(command);
    response[9] = static_cast<uint8_t>(subCommand);
    response[11] = answer->second.status;
    for (uint32_t k = 0; k < words; ++k) {
        uint32_t word = 0;
        // Bytes are packed little-endian, with byte 4k in the low end of word k.
        for (unsigned b = 0; b < 4; ++b) word |= static_cast<uint32_t>(response[4 * k + b]) << (8 * b);
        m_registers[c_response + 4 * k] = word;
    }
    status |= c_ready;
}

}  // namespace qvsim
