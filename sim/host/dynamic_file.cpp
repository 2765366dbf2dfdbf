/*
 * Gives one simulated driver file its behaviour at each open, write and read. Open and Access
 * count opens against faultAfter to decide when a configured fault starts. Write turns each write
 * into one of three things: a mailbox message, a register select or write, or a stored request; a
 * stored request picks later answers and may clear counters. Snapshot picks a body (mailbox,
 * register window, answer table or plain text), substitutes moving values and {{request}}, then
 * counts the read. Every public method locks the one mutex, and moving values advance by that read
 * count or by time since the epoch or last clear.
 */
#include "sim/host/dynamic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qvsim {
namespace {

// Hex rounds to the nearest integer and shows negatives as 0x0; zero or negative decimals round to
// an integer, so 2.5 gives "3"; otherwise at most nine decimals are printed, so 3.14159 with
// decimals 2 gives "3.14".
std::string FormatNumber(double value, const QvSimValueSpec& spec) {
    char buffer[64];
    if (spec.hex) {
        std::snprintf(buffer, sizeof buffer, "0x%llx",
                      static_cast<unsigned long long>(std::llround(value < 0 ? 0 : value)));
    } else if (spec.decimals <= 0) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(std::llround(value)));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.*f", spec.decimals > 9 ? 9 : spec.decimals, value);
    }
    return buffer;
}

// A state of 0 stays 0 on every step, which is why the drift setup never seeds with 0.
uint64_t NextRandom(uint64_t& state) {
    // xorshift64*: small, deterministic for a given seed.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
}

// A key ending in '*' matches any request that starts with the rest: "temp*" matches "temp2" but
// not "tem", and a lone "*" matches every request; any other key must equal the request.
bool MatchKey(const std::string& key, const std::string& request) {
    if (!key.empty() && key.back() == '*') {
        return request.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0;
    }
    return key == request;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the token itself
    // is not replaced again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "0x..." or plain hexadecimal digits; false when anything else is in the token.
bool ParseHexToken(const std::string& token, std::string& digits) {
    // The prefix is stripped only when something follows it, so "0x" alone stays whole and is
    // rejected at the 'x'; more than 24 digits are refused.
    std::size_t start = (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) ? 2 : 0;
    digits = token.substr(start);
    if (digits.empty() || digits.size() > 24) return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Lowercase hex without padding: address 16 becomes "0x10", so a described register key must read
// "0x10", not "0x0010", to match.
std::string AddressKey(uint64_t address) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(address));
    return buffer;
}

}  // namespace

std::string QvSimTrim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

QvSimDynamicFile::QvSimDynamicFile(std::string hostPath, QvSimFileSpec spec,
                                   std::chrono::steady_clock::time_point epoch)
    : m_path(std::move(hostPath)), m_spec(std::move(spec)), m_epoch(epoch) {}

int QvSimDynamicFile::Open(bool read, bool write) {
    std::lock_guard lock(m_mutex);
    // The open is counted before the check, so with faultAfter 2 the first two opens succeed and
    // the third and later ones fail; other fault kinds never refuse an open.
    ++m_opens;
    if (!FaultActive()) return 0;
    if (read && m_spec.fault == QvSimFault::Unreadable) return -EACCES;
    if (write && m_spec.fault == QvSimFault::Unwritable) return -EACCES;
    return 0;
}

int QvSimDynamicFile::Access(int mask) const {
    std::lock_guard lock(m_mutex);
    // access(2) does not open the file: the fault shows once it would on the next open.
    bool active = m_opens + 1 > m_spec.faultAfter;
    if (!active) return 0;
    if ((mask & R_OK) && m_spec.fault == QvSimFault::Unreadable) return -EACCES;
    if ((mask & W_OK) && m_spec.fault == QvSimFault::Unwritable) return -EACCES;
    return 0;
}

bool QvSimDynamicFile::ReadFails() const {
    std::lock_guard lock(m_mutex);
    // A ReadError fault lets the open succeed; callers learn here that the reads of that open must
    // fail.
    return FaultActive() && m_spec.fault == QvSimFault::ReadError;
}

std::string QvSimDynamicFile::LastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_hasRequest ? QvSimTrim(m_request) : std::string();
}

void QvSimDynamicFile::AttachMailbox(std::shared_ptr<QvSimMailbox> mailbox) {
    std::lock_guard lock(m_mutex);
    mailbox->AddAnswers(m_spec.mailboxAnswers);
    m_mailbox = std::move(mailbox);
}

int QvSimDynamicFile::Write(const std::string& text, const TextSource& source) {
    // The selector file's text is fetched before the lock is taken, so the callback runs without
    // this file's mutex held.
    std::string selector = m_spec.selectedBy.empty() ? std::string() : QvSimTrim(source(m_spec.selectedBy));
    std::lock_guard lock(m_mutex);
    // The refused write is not recorded: the request, the selector and the counters stay as they
    // were.
    if (FaultActive() && m_spec.fault == QvSimFault::WriteError) return -m_spec.writeErrno;
    std::string request = QvSimTrim(text);

    // A file with a mailbox skips registers and answers entirely; the "requests" side stores the
    // message, and the other side selects which answer its reads return.
    if (m_mailbox) return m_spec.mailbox == "requests" ? m_mailbox->Store(request) : m_mailbox->Select(request);

    if (m_spec.registers) {
        std::string digits;
        if (!ParseHexToken(request, digits)) return -EINVAL;
        // "0x0000002A00001000" has 16 digits, so it writes value 0x2A at address 0x1000; "0x1000"
        // has four digits and only selects address 0x1000 for the next reads.
        if (digits.size() >= 16) {
            // A write: eight digits of value, then the address.
            uint32_t value = static_cast<uint32_t>(std::stoul(digits.substr(0, 8), nullptr, 16));
            uint64_t address = std::stoull(digits.substr(8), nullptr, 16);
            // Writes are kept per selector text, so one address under another selector keeps its
            // own value; with no selector the key is "/0x...".
            m_registerWrites[selector + "/" + AddressKey(address)] = value;
            return 0;
        }
        m_registerAddress = std::stoull(digits, nullptr, 16);
        m_registerSelect = selector;
        m_registerSelected = true;
        return 0;
    }

    if (m_spec.answers && m_spec.rejectUnknown) {
        bool known = false;
        for (const auto& [key, answer] : m_spec.table) {
            // The same two key forms that Answer looks up, so any request accepted here finds an
            // answer.
            if (MatchKey(QvSimTrim(key), request) || (!selector.empty() && MatchKey(QvSimTrim(key), selector + " " + request))) {
                known = true;
                break;
            }
        }
        if (!known) return -EINVAL;
    }
    // The untrimmed text is kept and trimmed on use; the selector is frozen now, so a later change
    // to the selector file does not change this request's answer.
    m_request = text;
    m_selectorAtRequest = selector;
    m_hasRequest = true;
    // The trimmed request must equal a cleared_by entry exactly: no wildcard applies here.
    ClearCounters(request);
    return 0;
}

void QvSimDynamicFile::ClearCounters(const std::string& request) {
    for (const auto& [name, spec] : m_spec.values) {
        if (std::find(spec.clearedBy.begin(), spec.clearedBy.end(), request) != spec.clearedBy.end()) {
            m_cleared[name] = {m_reads, std::chrono::steady_clock::now()};
        }
    }
}

std::string QvSimDynamicFile::Answer() const {
    // Before any write, reads show the initial text or the default. After one, the
    // selector-prefixed key is tried first, then the plain request, then the default. The table
    // keeps description order, so with "a*" listed before "ab" a request "ab" gets the "a*"
    // answer.
    if (!m_hasRequest) return m_spec.hasInitial ? m_spec.initial : m_spec.defaultAnswer;
    std::string request = QvSimTrim(m_request);
    if (!m_selectorAtRequest.empty()) {
        std::string combined = m_selectorAtRequest + " " + request;
        for (const auto& [key, answer] : m_spec.table) {
            if (MatchKey(QvSimTrim(key), combined)) return answer;
        }
    }
    for (const auto& [key, answer] : m_spec.table) {
        if (MatchKey(QvSimTrim(key), request)) return answer;
    }
    return m_spec.defaultAnswer;
}

std::string QvSimDynamicFile::RegisterAnswer() const {
    // Until an address is selected, reads show the initial text or nothing.
    if (!m_registerSelected) return m_spec.hasInitial ? m_spec.initial : std::string();
    std::string address = AddressKey(m_registerAddress);
    std::string selected = m_registerSelect + "/" + address;
    // A value written under this selector and address comes first, then one described for
    // selector/address, then one for the bare address, then the default; address 0x1000 holding
    // 0x2A prints "addr 0x00001000 val 0x0000002a".
    uint32_t value = m_spec.registerDefault;
    if (auto it = m_registerWrites.find(selected); it != m_registerWrites.end()) {
        value = it->second;
    } else if (auto it2 = m_spec.registerValues.find(selected); it2 != m_spec.registerValues.end()) {
        value = it2->second;
    } else if (auto it3 = m_spec.registerValues.find(address); it3 != m_spec.registerValues.end()) {
        value = it3->second;
    }
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "addr 0x%08llx val 0x%08x\n",
                  static_cast<unsigned long long>(m_registerAddress), value);
    return buffer;
}

uint64_t QvSimDynamicFile::Ticks(const std::string& name, const QvSimValueSpec& spec) const {
    auto cleared = m_cleared.find(name);
    // Per read: the reads since the clear mark, so five reads with a clear at read 3 give 2 ticks.
    if (!spec.perSecond) return m_reads - (cleared == m_cleared.end() ? 0 : cleared->second.reads);
    auto since = cleared == m_cleared.end() ? m_epoch : cleared->second.at;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    // Per second: elapsed time since the clear or the epoch over the period, so 2.5 seconds with a
    // period of 0.5 give 5 ticks.
    double period = spec.period > 0 ? spec.period : 1.0;
    // Bounded, so that a tiny period cannot overflow the conversion.
    return static_cast<uint64_t>(std::min(seconds / period, 1e15));
}

std::string QvSimDynamicFile::ValueText(const std::string& name, const QvSimValueSpec& spec) {
    uint64_t ticks = Ticks(name, spec);
    switch (spec.kind) {
    case QvSimValueSpec::Kind::Counter: {
        // A cleared counter counts from 0, as the driver's does after a clear.
        double base = m_cleared.count(name) ? 0 : spec.start;
        // Start 100 and step 5 show 115 on the fourth read, when ticks is 3.
        return FormatNumber(base + spec.step * static_cast<double>(ticks), spec);
    }
    case QvSimValueSpec::Kind::Cycle:
        if (spec.cycle.empty()) return {};
        // With three texts, the fourth read (ticks 3) shows the first text again.
        return spec.cycle[ticks % spec.cycle.size()];
    case QvSimValueSpec::Kind::Drift: {
        DriftState& state = m_drift[name];
        // A min and max given in reverse order are swapped here.
        double low = std::min(spec.min, spec.max);
        double high = std::max(spec.min, spec.max);
        if (!state.started) {
            state.started = true;
            state.value = std::clamp(spec.start, low, high);
            // Without a seed each file walks its own way: devices of one template differ.
            uint64_t seed = spec.seed;
            if (seed == 0) {
                seed = 1469598103934665603ULL;   // FNV-1a
                for (char c : m_path + "/" + name) seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
            }
            // A hash of exactly 0 is replaced, since a zero xorshift state never changes.
            state.rng = seed ? seed : 0x9E3779B97F4A7C15ULL;
        }
        // A walk that fell far behind the clock resumes from where it stands:
        // one read must not take unbounded time.
        constexpr uint64_t c_maxSteps = 100000;
        // With ticks at 250000 and the walk at 0, the walk jumps to 150000 and takes the last
        // 100000 steps.
        if (ticks > state.tick + c_maxSteps) state.tick = ticks - c_maxSteps;
        for (; state.tick < ticks; ++state.tick) {
            // The top 53 bits over 2^53, so each step is uniform in [-step, step).
            double unit = static_cast<double>(NextRandom(state.rng) >> 11) / 9007199254740992.0;   // [0, 1)
            double next = state.value + (unit * 2.0 - 1.0) * spec.step;
            // Reflect at the bounds so the walk stays inside the range.
            if (next > high) next = high - (next - high);
            if (next < low) next = low + (low - next);
            state.value = std::clamp(next, low, high);
        }
        return FormatNumber(state.value, spec);
    }
    }
    return {};
}

std::string QvSimDynamicFile::Expand(const std::string& text) {
    if (text.find("{{") == std::string::npos) return text;
    std::string out = text;
    for (const auto& [name, spec] : m_spec.values) {
        std::string token = "{{" + name + "}}";
        // Only values named in the body are computed, so a drift advances only on reads that show
        // it.
        if (out.find(token) == std::string::npos) continue;
        ReplaceAll(out, token, ValueText(name, spec));
    }
    // Values are replaced first, so a value named "request" would take the {{request}} token.
    ReplaceAll(out, "{{request}}", m_hasRequest ? QvSimTrim(m_request) : std::string());
    return out;
}

std::string QvSimDynamicFile::Snapshot(const TextSource& /*source*/) {
    std::lock_guard lock(m_mutex);
    // Garbage returns before the read count advances, so moving values stand still while it shows.
    if (FaultActive() && m_spec.fault == QvSimFault::Garbage) return m_spec.garbage;
    std::string body;
    // The "requests" side of a mailbox reads like a file without one and falls through to
    // registers, answers or text.
    if (m_mailbox && m_spec.mailbox == "registers") {
        body = m_mailbox->Read();
    } else if (m_spec.registers) {
        body = RegisterAnswer();
    } else if (m_spec.answers) {
        body = Answer();
    } else {
        body = m_spec.text;
    }
    // Values advance once per read: ticks count the reads before this one.
    std::string out = Expand(body);
    ++m_reads;
    return out;
}

}  // namespace qvsim
