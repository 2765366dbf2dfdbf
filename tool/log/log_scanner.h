#pragma once
// Reads a log file in large blocks and hands over the lines that hold at least
// one of a few literals (the triggers), so that the expressions run only on
// lines that can match: every match of the log expressions holds one of them.
// The other lines are passed over a block at a time, without being copied or
// looked at one by one.
//
// Each trigger is found through one of its bytes (its key), chosen so that few
// keys serve all triggers and ordinary text rarely holds them; memchr finds the
// keys, and each hit is checked against the triggers of that key.
//
// A run of NUL bytes at the start of a line, which a crash can leave in a system
// log (up to gigabytes of it, with the next message right behind), is dropped as
// it is read and never part of a line. Memory stays at one block unless a single
// line is longer, which the block then grows to hold.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvdiag {

class QvLogScanner {
public:
    // No triggers: every line is handed over. Throws std::runtime_error
    // "Failed to open log file: " + path when the file cannot be opened.
    QvLogScanner(const std::string& path, const std::vector<std::string>& triggers,
                 size_t blockSize = size_t{1} << 20);
    ~QvLogScanner();
    QvLogScanner(const QvLogScanner&) = delete;
    QvLogScanner& operator=(const QvLogScanner&) = delete;

    // The next line holding a trigger, without its line end and leading NUL
    // bytes; valid until the next call. False once the file is exhausted.
    // Throws std::runtime_error (same text) when a read fails.
    bool Next(std::string_view& line);

private:
    struct Key {
        char byte;
        std::vector<std::pair<std::string, size_t>> triggers;  // trigger, offset of the key in it
        size_t next = 0;                                       // next key at or after the scan position
        bool known = false;                                    // whether next is up to date
    };

    // Position of the first trigger key at or after m_scan whose trigger is
    // complete in the block, or npos.
    size_t FindTrigger();
    // Keeps the unfinished last line, reads the next block behind it.
    void Refill();

    int m_fd = -1;
    std::string m_path;
    std::vector<Key> m_keys;
    std::vector<char> m_buffer;
    size_t m_begin = 0;  // start of the first line not handed over yet
    size_t m_scan = 0;   // where the search for triggers goes on
    size_t m_end = 0;    // end of the data read
    bool m_eof = false;
};

}  // namespace qvdiag
