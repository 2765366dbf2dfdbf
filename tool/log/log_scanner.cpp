#include "tool/log/log_scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tool/file_access.h"

namespace qvdiag {
namespace {

constexpr size_t c_npos = std::string_view::npos;

// How seldom a byte stands in ordinary log text: lower-case letters, digits and
// blanks are everywhere, the common separators nearly so, capitals less, other
// punctuation least.
int Rarity(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '\t') return 0;
    if (c != 0 && std::string_view(".,:;-/_=[]").find(static_cast<char>(c)) != c_npos) return 1;
    if (c >= 'A' && c <= 'Z') return 2;
    return 3;
}

// First position at or after from that is not a NUL byte (end when none).
size_t SkipNuls(const char* data, size_t from, size_t end) {
    // Block by block first: a crash leaves runs of many megabytes.
    static const char c_zeros[4096] = {};
    while (end - from >= sizeof c_zeros && std::memcmp(data + from, c_zeros, sizeof c_zeros) == 0)
        from += sizeof c_zeros;
    while (from < end && data[from] == '\0') ++from;
    return from;
}

}  // namespace

QvLogScanner::QvLogScanner(const std::string& path, const std::vector<std::string>& triggers, size_t blockSize)
    : m_path(path), m_buffer(blockSize > 0 ? blockSize : 1) {
    // Keys, greedily: the rarest byte first, among equals the one that serves
    // the most triggers still without a key.
    std::vector<std::string> left;
    for (const std::string& trigger : triggers)
        if (!trigger.empty()) left.push_back(trigger);
    while (!left.empty()) {
        int best = -1, bestRarity = -1, bestCount = 0;
        for (int b = 0; b < 256; ++b) {
            int count = 0;
            for (const std::string& trigger : left) count += trigger.find(static_cast<char>(b)) != c_npos;
            int rarity = Rarity(static_cast<unsigned char>(b));
            if (count > 0 && (rarity > bestRarity || (rarity == bestRarity && count > bestCount))) {
                best = b;
                bestRarity = rarity;
                bestCount = count;
            }
        }
        Key key{static_cast<char>(best), {}};
        std::vector<std::string> rest;
        for (std::string& trigger : left) {
            size_t offset = trigger.find(key.byte);
            if (offset == c_npos)
                rest.push_back(std::move(trigger));
            else
                key.triggers.emplace_back(std::move(trigger), offset);
        }
        m_keys.push_back(std::move(key));
        left = std::move(rest);
    }

    // A FIFO would hold the open or a read for good and a device such as
    // /dev/zero never end: only a regular file is read.
    std::string why;
    m_fd = OpenRegularFile(path, why).Release();
    if (m_fd < 0) throw std::runtime_error("Failed to open log file: " + path);
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

QvLogScanner::~QvLogScanner() {
    if (m_fd >= 0) ::close(m_fd);
}

bool QvLogScanner::Next(std::string_view& line) {
    while (true) {
        size_t hit = m_keys.empty() ? (m_scan < m_end ? m_scan : c_npos) : FindTrigger();
        if (hit == c_npos) {
            if (m_eof) {
                m_begin = m_scan = m_end;
                return false;
            }
            // Nothing to hand over in the complete lines: drop them, keep the
            // unfinished last one (a trigger may continue in the next block).
            const void* newline = ::memrchr(m_buffer.data() + m_begin, '\n', m_end - m_begin);
            if (newline) m_begin = static_cast<size_t>(static_cast<const char*>(newline) - m_buffer.data()) + 1;
            Refill();
            continue;
        }
        const char* data = m_buffer.data();
        const void* before = ::memrchr(data + m_begin, '\n', hit - m_begin);
        size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - data) + 1 : m_begin;
        const void* after = std::memchr(data + hit, '\n', m_end - hit);
        if (!after && !m_eof) {
            // The line goes on in the next block: read on and look at it again.
            m_begin = start;
            Refill();
            continue;
        }
        size_t stop = after ? static_cast<size_t>(static_cast<const char*>(after) - data) : m_end;
        m_begin = m_scan = after ? stop + 1 : m_end;
        start = SkipNuls(data, start, stop);
        line = std::string_view(data + start, stop - start);
        return true;
    }
}

size_t QvLogScanner::FindTrigger() {
    const char* data = m_buffer.data();
    while (true) {
        Key* first = nullptr;
        for (Key& key : m_keys) {
            if (!key.known || key.next < m_scan) {
                const void* found = std::memchr(data + m_scan, key.byte, m_end - m_scan);
                key.next = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : c_npos;
                key.known = true;
            }
            if (key.next != c_npos && (!first || key.next < first->next)) first = &key;
        }
        if (!first) return c_npos;
        size_t position = first->next;
        for (const auto& [trigger, offset] : first->triggers) {
            // A trigger cut by the end of the block is found again once the
            // line is read whole.
            if (position - m_begin < offset || m_end - (position - offset) < trigger.size()) continue;
            if (std::memcmp(data + position - offset, trigger.data(), trigger.size()) == 0) return position;
        }
        m_scan = position + 1;
    }
}

void QvLogScanner::Refill() {
    m_begin = SkipNuls(m_buffer.data(), m_begin, m_end);
    std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = m_scan = 0;
    for (Key& key : m_keys) key.known = false;
    // A line longer than a block: the block grows to hold it.
    if (m_end == m_buffer.size()) m_buffer.resize(m_buffer.size() * 2);
    ssize_t count;
    do {
        count = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
    } while (count < 0 && errno == EINTR);
    // A read error (a directory opens but cannot be read) is not the end of a
    // log: counting on would report a partial or empty log as complete.
    if (count < 0) throw std::runtime_error("Failed to open log file: " + m_path);
    m_end += static_cast<size_t>(count);
    m_eof = count == 0;
}

}  // namespace qvdiag
