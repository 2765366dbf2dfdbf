#pragma once
// A register mailbox behind two driver files, as the CXL component's software
// mailbox is exposed: one file takes register writes ("0x<addr> 0x<value>"),
// the other is read after an address is written to it ("0x<addr>") and then
// answers "0x<value>". Writing the trigger value to the trigger address runs
// the request: the request words (tag, length, command and sub-command) choose
// an answer; its response words (a header echoing the request, the status
// byte, the payload) are laid out and the status register's ready bit is set,
// or its error bit when no answer fits. Both files of a folder share one
// mailbox.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qvsim {

struct QvSimMailboxAnswer {
    uint8_t status = 0;            // the response's status byte
    std::vector<uint8_t> payload;  // the response from byte 12 on
};

// Answers by "<command> <sub-command>" (decimal).
using QvSimMailboxAnswers = std::map<std::string, QvSimMailboxAnswer>;

class QvSimMailbox {
public:
    static constexpr uint32_t c_status = 0x21000010;
    static constexpr uint32_t c_request = 0x21000014;
    static constexpr uint32_t c_response = 0x21002000;
    static constexpr uint32_t c_trigger = 0x2408008C;
    static constexpr uint32_t c_triggerValue = 0x101;
    static constexpr uint32_t c_ready = 1u << 31;
    static constexpr uint32_t c_error = 1u << 2;

    void AddAnswers(const QvSimMailboxAnswers& answers);
    // A write to the register file: "0x<addr> 0x<value>"; -EINVAL otherwise.
    int Store(const std::string& request);
    // A write to the reading file: "0x<addr>"; -EINVAL otherwise.
    int Select(const std::string& request);
    // What the reading file shows: the selected register, "0x%08x\n".
    std::string Read() const;

private:
    void Run();

    mutable std::mutex m_mutex;
    QvSimMailboxAnswers m_answers;
    std::map<uint32_t, uint32_t> m_registers;
    uint32_t m_selected = c_status;
};

}  // namespace qvsim
