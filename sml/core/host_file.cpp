#include "sml/core/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "qvsml/host_root.h"

namespace qvsml {
namespace {

// A file descriptor closed when it goes out of scope.
class QvFd {
public:
    explicit QvFd(int fd) : m_fd(fd) {}
    ~QvFd() {
        if (m_fd >= 0) close(m_fd);
    }
    QvFd(const QvFd&) = delete;
    QvFd& operator=(const QvFd&) = delete;
    int Get() const { return m_fd; }
    // Closes now; false when close() reports an error (a refused write).
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }
    // Hands the descriptor over; it is no longer closed here.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Most driver texts fit in one read of this size.
constexpr std::size_t c_readChunk = 4096;

// What ReadPieces answers when `take` refused a piece.
constexpr int c_pieceRefused = -1;

// Reads fd from its offset to its end, but no more than `limit` bytes, and
// hands each piece to take (false from it stops the read). 0, c_pieceRefused,
// or the errno of the read that failed.
template <typename Take>
int ReadPieces(int fd, std::uint64_t limit, Take&& take) {
    char buffer[c_readChunk];
    std::uint64_t done = 0;
    while (done < limit) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - done));
        const ssize_t n = read(fd, buffer, want);
        if (n > 0) {
            if (!take(buffer, static_cast<std::size_t>(n))) return c_pieceRefused;
            done += static_cast<std::uint64_t>(n);
        } else if (n == 0) {
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Writes all of size bytes; false when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Names tried for a file written beside the one it replaces; each is created
// exclusively and not through a link, so a name already taken is passed over.
constexpr int c_tempNameTries = 64;

// A new file for writing beside path (its name and a random suffix, in temp),
// or -1.
int CreateBeside(const std::string& path, std::string& temp) {
    std::random_device random;
    for (int i = 0; i < c_tempNameTries; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temp = path + suffix;
        // The mode an ordinary create gives: 0666 less the umask.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The first `limit` bytes of a file (all of it when shorter).
QvReadFailure ReadUpTo(const std::string& path, std::size_t limit, std::string& text, bool directoryReadsEmpty,
                       int* error) {
    const QvFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (error) *error = errno;
        return QvReadFailure::Open;
    }
    // A text that fits in one chunk, the usual driver text, is gathered on the
    // stack and assigned to text at the end: it costs no allocation when text
    // already has the room. A longer one spills to the heap (a piece is never
    // empty, so the spill is not either once it began).
    char room[c_readChunk];
    std::size_t held = 0;
    std::string spilled;
    const int failed = ReadPieces(fd.Get(), limit, [&](const char* piece, std::size_t n) {
        if (spilled.empty() && n <= sizeof room - held) {
            std::memcpy(room + held, piece, n);
            held += n;
            return true;
        }
        if (spilled.empty()) spilled.assign(room, held);
        spilled.append(piece, n);
        return true;
    });
    if (failed == EISDIR && directoryReadsEmpty) {
        text.clear();
    } else if (failed != 0) {
        if (error) *error = failed;
        return QvReadFailure::Read;
    } else if (!spilled.empty()) {
        text = std::move(spilled);
    } else {
        text.assign(room, held);
    }
    return QvReadFailure::None;
}

}  // namespace

QvReadFailure ReadWholeFile(const std::string& path, std::string& text, bool directoryReadsEmpty, int* error) {
    return ReadUpTo(path, std::numeric_limits<std::size_t>::max(), text, directoryReadsEmpty, error);
}

QvSmlReturn ReadHostFile(std::string_view hostPath, std::string& text) {
    return ReadWholeFile(HostPath(hostPath), text) == QvReadFailure::None ? QV_SML_SUCCESS : QV_SML_SYSFS_ERROR;
}

QvSmlReturn WriteWholeFile(const std::string& path, std::string_view text, QvWriteOpen how, int* error) {
    const int flags = how == QvWriteOpen::CreateOrTruncate ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC
                                                           : O_WRONLY | O_TRUNC | O_CLOEXEC;
    QvFd fd(open(path.c_str(), flags, 0666));
    if (fd.Get() < 0) {
        if (error) *error = errno;
        return QV_SML_SYSFS_ERROR;
    }
    if (!WriteAll(fd.Get(), text.data(), text.size())) return QV_SML_SYSFS_WRITE_ERROR;
    return fd.Close() ? QV_SML_SUCCESS : QV_SML_SYSFS_WRITE_ERROR;
}

QvSmlReturn WriteHostFile(std::string_view hostPath, std::string_view text) {
    return WriteWholeFile(HostPath(hostPath), text);
}

// ---- Files a caller names ----------------------------------------------------

QvCallerFile::~QvCallerFile() {
    if (m_fd >= 0) close(m_fd);
}

QvCallerFileFailure QvCallerFile::Open(const std::string& path, std::uint64_t maxSize) {
    if (m_fd >= 0) close(std::exchange(m_fd, -1));
    // What is no regular file by its name is never opened: opening some device
    // nodes acts on the device (a watchdog starts counting). The descriptor is
    // checked again below, since the name may change between the two.
    struct stat named {};
    if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return QvCallerFileFailure::NotRegular;
    // Non-blocking: the open of a FIFO would otherwise wait for a writer.
    QvFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG;
        return missing ? QvCallerFileFailure::Missing : QvCallerFileFailure::Unreadable;
    }
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0) return QvCallerFileFailure::Unreadable;
    if (!S_ISREG(status.st_mode)) return QvCallerFileFailure::NotRegular;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > maxSize) return QvCallerFileFailure::TooLarge;
    m_size = size;
    m_maxSize = maxSize;
    m_fd = fd.Release();
    return QvCallerFileFailure::None;
}

QvCallerFileFailure QvCallerFile::ReadFront(std::size_t limit, std::string& bytes) const {
    if (m_fd < 0 || lseek(m_fd, 0, SEEK_SET) != 0) return QvCallerFileFailure::Unreadable;
    std::string content;
    const int failed = ReadPieces(m_fd, limit, [&content](const char* piece, std::size_t n) {
        content.append(piece, n);
        return true;
    });
    if (failed != 0) return QvCallerFileFailure::Unreadable;
    bytes = std::move(content);
    return QvCallerFileFailure::None;
}

QvSmlReturn QvCallerFile::CopyToHostFile(std::string_view hostPath) const {
    if (m_fd < 0 || lseek(m_fd, 0, SEEK_SET) != 0) return QV_SML_SYSFS_ERROR;
    // Written into a new file beside the destination, which then takes its
    // name: a link at that name is replaced, never followed (its target, even
    // one that does not exist yet, is left alone).
    const std::string path = HostPath(hostPath);
    std::string temp;
    QvFd out(CreateBeside(path, temp));
    if (out.Get() < 0) return QV_SML_SYSFS_ERROR;
    const int failed = ReadPieces(m_fd, m_maxSize, [&out](const char* piece, std::size_t n) {
        return WriteAll(out.Get(), piece, n);
    });
    QvSmlReturn rc = QV_SML_SUCCESS;
    if (failed != 0) {
        rc = failed == c_pieceRefused ? QV_SML_SYSFS_WRITE_ERROR : QV_SML_SYSFS_ERROR;
    } else if (m_maxSize != c_unbounded && ReadPieces(m_fd, 1, [](const char*, std::size_t) { return false; }) != 0) {
        rc = QV_SML_SYSFS_ERROR;  // a byte past the bound: the file grew after it was opened
    } else if (!out.Close() || rename(temp.c_str(), path.c_str()) != 0) {
        rc = QV_SML_SYSFS_WRITE_ERROR;
    }
    if (rc != QV_SML_SUCCESS) unlink(temp.c_str());
    return rc;
}

}  // namespace qvsml
