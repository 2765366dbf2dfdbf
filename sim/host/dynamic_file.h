#pragma once
// Behaviour of one simulated driver file whose content is not a plain stored
// text: values that move, answers selected by a written request, a register
// window, or a fault. The FUSE layer asks it for a snapshot when a reader
// opens the file (the kernel's sysfs also renders an attribute once per open
// file) and hands it every write() as one request, as sysfs "store" does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/host/mailbox.h"

namespace qvsim {

// A value that moves: a counter that grows, a reading that drifts within a
// range, or a cycle through fixed texts; it advances per read of its file or
// per period of wall time. A counter may be cleared by a request written to
// its file, as a driver's event counter is.
struct QvSimValueSpec {
    enum class Kind { Counter, Drift, Cycle };
    Kind kind = Kind::Counter;
    double start = 0;
    double step = 1;
    double min = 0;
    double max = 100;
    bool perSecond = false;
    double period = 1.0;   // seconds per tick when perSecond
    int decimals = 0;
    bool hex = false;
    uint64_t seed = 0;     // 0: derived from the file's path and the value's name
    std::vector<std::string> cycle;
    std::vector<std::string> clearedBy;   // requests that restart a counter from 0
};

enum class QvSimFault { None, Unreadable, Unwritable, Garbage, ReadError, WriteError };

struct QvSimFileSpec {
    std::string text;   // content, or the template of the content
    std::map<std::string, QvSimValueSpec> values;

    // Request-then-answer: a write selects, the next reads answer.
    bool answers = false;
    std::vector<std::pair<std::string, std::string>> table;   // request -> answer
    std::string defaultAnswer;
    bool hasInitial = false;
    std::string initial;
    std::string selectedBy;   // host path whose current text prefixes the request key
    bool rejectUnknown = false;

    // Register window: "0xADDR" selects a register, "0xVVVVVVVVADDR" writes one.
    bool registers = false;
    std::map<std::string, uint32_t> registerValues;   // "[select/]0xaddr" -> value
    uint32_t registerDefault = 0;

    // One of the two files of a register mailbox (mailbox.h): "requests" takes
    // register writes, "registers" reads a register; both of a folder share one.
    std::string mailbox;
    QvSimMailboxAnswers mailboxAnswers;

    QvSimFault fault = QvSimFault::None;
    unsigned faultAfter = 0;   // opens that work before the fault starts
    int writeErrno = 22;       // EINVAL, what a driver's store returns for a refused value
    std::string garbage = "\x7f?#qv-garbage%!\n";

    bool Dynamic() const {
        return !values.empty() || answers || registers || !mailbox.empty() || fault != QvSimFault::None;
    }
};

class QvSimDynamicFile {
public:
    using TextSource = std::function<std::string(const std::string& hostPath)>;

    QvSimDynamicFile(std::string hostPath, QvSimFileSpec spec,
                     std::chrono::steady_clock::time_point epoch);

    const std::string& Path() const { return m_path; }
    const QvSimFileSpec& Spec() const { return m_spec; }

    // 0 or a negative errno for an open with the given access; counts the open.
    int Open(bool read, bool write);
    // The content a reader sees for one open file.
    std::string Snapshot(const TextSource& source);
    // One write() of the text; 0 or a negative errno.
    int Write(const std::string& text, const TextSource& source);
    // 0 or a negative errno for access(2) with the mask.
    int Access(int mask) const;
    // True when reads of a file opened now fail with EIO.
    bool ReadFails() const;
    // What was last written (trimmed), "" when nothing was.
    std::string LastRequest() const;
    // The mailbox this file is one side of (spec.mailbox); its answers are added.
    void AttachMailbox(std::shared_ptr<QvSimMailbox> mailbox);

private:
    bool FaultActive() const { return m_opens > m_spec.faultAfter; }
    std::string Answer() const;
    std::string RegisterAnswer() const;
    std::string Expand(const std::string& text);
    std::string ValueText(const std::string& name, const QvSimValueSpec& spec);
    uint64_t Ticks(const std::string& name, const QvSimValueSpec& spec) const;
    void ClearCounters(const std::string& request);

    struct DriftState {
        uint64_t tick = 0;
        double value = 0;
        uint64_t rng = 0;
        bool started = false;
    };

    std::string m_path;
    QvSimFileSpec m_spec;
    std::chrono::steady_clock::time_point m_epoch;
    mutable std::mutex m_mutex;
    unsigned m_opens = 0;
    uint64_t m_reads = 0;
    bool m_hasRequest = false;
    std::string m_request;
    std::string m_selectorAtRequest;
    std::string m_registerSelect;   // selector text when the register was chosen
    uint64_t m_registerAddress = 0;
    bool m_registerSelected = false;
    std::map<std::string, uint32_t> m_registerWrites;
    std::map<std::string, DriftState> m_drift;

    // Where a cleared counter starts again: the reads of the file then, the time then.
    struct ClearMark {
        uint64_t reads = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, ClearMark> m_cleared;
    std::shared_ptr<QvSimMailbox> m_mailbox;
};

// Trims blanks, tabs, carriage returns and newlines from both ends.
std::string QvSimTrim(const std::string& text);

}  // namespace qvsim
