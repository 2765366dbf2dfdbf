#include "sml/core/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>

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

private:
    int m_fd;
};

// Most driver texts fit in one read of this size.
constexpr std::size_t c_readChunk = 4096;

}  // namespace

namespace {

// The first `limit` bytes of a file (all of it when shorter).
QvReadFailure ReadUpTo(const std::string& path, std::size_t limit, std::string& text, bool directoryReadsEmpty,
                       int* error) {
    const QvFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (error) *error = errno;
        return QvReadFailure::Open;
    }
    std::string content;
    char buffer[c_readChunk];
    while (content.size() < limit) {
        const ssize_t n = read(fd.Get(), buffer, std::min(sizeof buffer, limit - content.size()));
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EISDIR && directoryReadsEmpty) {
            content.clear();
            break;
        } else {
            if (error) *error = errno;
            return QvReadFailure::Read;
        }
    }
    text = std::move(content);
    return QvReadFailure::None;
}

}  // namespace

QvReadFailure ReadWholeFile(const std::string& path, std::string& text, bool directoryReadsEmpty, int* error) {
    return ReadUpTo(path, std::numeric_limits<std::size_t>::max(), text, directoryReadsEmpty, error);
}

QvReadFailure ReadFileFront(const std::string& path, std::size_t limit, std::string& text) {
    return ReadUpTo(path, limit, text, false, nullptr);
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
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return QV_SML_SYSFS_WRITE_ERROR;
        done += static_cast<std::size_t>(n);
    }
    return fd.Close() ? QV_SML_SUCCESS : QV_SML_SYSFS_WRITE_ERROR;
}

QvSmlReturn WriteHostFile(std::string_view hostPath, std::string_view text) {
    return WriteWholeFile(HostPath(hostPath), text);
}

}  // namespace qvsml
