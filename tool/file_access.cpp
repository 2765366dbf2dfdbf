#include "tool/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace qvdiag {

namespace {

// Names tried for the file written beside the one it replaces; each is created
// exclusively, so a name already taken (even by a link) is passed over.
constexpr int c_tempNameTries = 64;

// Why a file of this status is not read or appended to, as an errno (0: none).
// A file appended to must also be the caller's own, with no other name: a hard
// link or another user's file planted in a directory others can write sends
// the lines elsewhere just as a symbolic link would, and is refused as one.
int Refusal(const struct stat& status, bool appended) {
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    if (appended && (status.st_nlink != 1 || status.st_uid != ::geteuid())) return ELOOP;
    return 0;
}

// Not valid, errno and why set to the refusal.
QvFd Refused(int error, std::string* why) {
    if (why) *why = error == EINVAL ? "not a regular file" : std::strerror(error);
    errno = error;
    return QvFd();
}

// The descriptor when its file is one to read or append to; else not valid,
// errno and why set.
QvFd KeepRegularFile(QvFd fd, std::string* why, bool appended) {
    struct stat status {};
    const int error = ::fstat(fd.Get(), &status) != 0 ? errno : Refusal(status, appended);
    if (error == 0) return fd;
    return Refused(error, why);
}

}  // namespace

QvFd& QvFd::operator=(QvFd&& other) noexcept {
    if (this != &other) {
        Reset();
        m_fd = other.Release();
    }
    return *this;
}

int QvFd::Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void QvFd::Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

QvFd OpenRegularFile(const std::string& path, std::string& why) {
    // What is no regular file by its name is never opened: opening some device
    // nodes acts on the device (a watchdog starts counting). A name that cannot
    // be looked up is left to the open, which says why. The descriptor is
    // checked again, since the name may change between the two.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0) {
        if (const int error = Refusal(named, false); error != 0) return Refused(error, &why);
    }
    // Not blocking: a FIFO without a writer must not hold the open.
    QvFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) {
        why = std::strerror(errno);
        return fd;
    }
    return KeepRegularFile(std::move(fd), &why, false);
}

QvFd OpenFileToAppend(const std::string& path) {
    // O_NONBLOCK: a FIFO without a reader fails the open instead of holding it.
    QvFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.Get() < 0) return fd;
    fd = KeepRegularFile(std::move(fd), nullptr, true);
    if (fd.Get() >= 0) ::fcntl(fd.Get(), F_SETFL, O_APPEND);
    return fd;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        text.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

int ReplaceFile(const std::string& path, std::string_view text) {
    std::random_device random;
    std::string temp;
    QvFd fd;
    for (int i = 0; i < c_tempNameTries && fd.Get() < 0; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temp = path + suffix;
        // The mode as an ordinary create gives it: 0666 less the umask.
        fd = QvFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.Get() < 0 && errno != EEXIST) return 1;
    }
    if (fd.Get() < 0) return 1;
    int step = 0;
    if (!WriteAll(fd.Get(), text) || ::close(fd.Release()) != 0)
        step = 2;
    else if (::rename(temp.c_str(), path.c_str()) != 0)
        step = 1;
    if (step != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
    }
    return step;
}

}  // namespace qvdiag
