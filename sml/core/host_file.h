#pragma once
// Whole-file reads and one-piece writes of host files with plain
// open/read/write/close: the driver answers a reading in one show call and
// takes a setting in one store call, and an I/O error is never taken for the
// end of the text.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "qvsml/return.h"

namespace qvsml {

// Why a whole-file read failed.
enum class QvReadFailure {
    None,  // read to its end
    Open,  // open() failed (errno tells why)
    Read,  // opened, then a read() failed
};

// The whole content of a file (a path on this machine: HostPath already
// applied) into text; text is unchanged on a failure. A directory is a read
// failure unless directoryReadsEmpty, when it reads as "". error, when given,
// receives the errno of the failure.
QvReadFailure ReadWholeFile(const std::string& path, std::string& text, bool directoryReadsEmpty = false,
                            int* error = nullptr);

// The whole content of a host file: 4 when it does not open or a read fails.
QvSmlReturn ReadHostFile(std::string_view hostPath, std::string& text);

// Whether a write may create its file.
enum class QvWriteOpen {
    CreateOrTruncate,  // a missing file in an existing directory is created, as the standard file streams do
    ExistingOnly,      // a driver attribute: one that is not there is never made
};

// Writes text in one piece to a file (a path on this machine), truncating it.
// 4 when it does not open (error, when given, receives the errno), 5 when the
// write or the close fails (the driver refuses a value when the line is written).
QvSmlReturn WriteWholeFile(const std::string& path, std::string_view text,
                           QvWriteOpen how = QvWriteOpen::CreateOrTruncate, int* error = nullptr);
// The same for a host path.
QvSmlReturn WriteHostFile(std::string_view hostPath, std::string_view text);

// Why a file that a caller named was refused.
enum class QvCallerFileFailure {
    None,
    Missing,     // no such file
    Unreadable,  // its open was refused (permissions), or a read failed
    NotRegular,  // a directory, FIFO, socket or device node
    TooLarge,    // more bytes than the bound given to Open
};

// A file that a caller of the library names (a firmware image, a table to
// install): the caller's own path, taken as given and never below the host
// root. It is opened once, read-only, close-on-exec and non-blocking, so that
// a FIFO or a device node cannot hold the open, and every check is made on the
// opened descriptor: a name swapped for something else after the check changes
// nothing. Reads are bounded; nothing holds the whole of a large file.
class QvCallerFile {
public:
    static constexpr std::uint64_t c_unbounded = std::numeric_limits<std::uint64_t>::max();

    QvCallerFile() = default;
    ~QvCallerFile();
    QvCallerFile(const QvCallerFile&) = delete;
    QvCallerFile& operator=(const QvCallerFile&) = delete;

    // A regular file of at most maxSize bytes, or why not.
    QvCallerFileFailure Open(const std::string& path, std::uint64_t maxSize = c_unbounded);
    // Its size when it was opened.
    std::uint64_t Size() const { return m_size; }
    // At most its first `limit` bytes (all of it when shorter) into bytes;
    // bytes is unchanged on a failure.
    QvCallerFileFailure ReadFront(std::size_t limit, std::string& bytes) const;
    // Copies it piece by piece into a new file beside a host file, which then
    // takes the host file's name (a link at that name is replaced, never
    // followed): 4 when the new file cannot be made or a read fails or passes
    // the bound (a file that grew after Open), 5 when a write, the close or
    // the rename fails. A failed copy leaves the host file as it was.
    QvSmlReturn CopyToHostFile(std::string_view hostPath) const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_maxSize = 0;
};

}  // namespace qvsml
