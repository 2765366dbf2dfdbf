#include "sml/core/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "qvsml/host_root.h"
#include "qvsml/pci_address.h"

namespace qvsml {

namespace {

// The lock files' directory, which only the effective user (root) may write:
// in a directory that others can write, such as /run/lock, any user could
// plant a file at a lock's name and so switch the lock off.
constexpr const char* c_lockDir = "/run/qvsml";

std::mutex s_lockedMutex;
std::set<std::string> s_locked;  // the devices being changed by this process now

// The result of trying the lock file of other processes.
enum class QvHostLock { Taken, Busy, Unusable };

std::string LockFileName(const std::string& bdf) {
    if (!IsPciAddress(bdf)) return {};
    return "qvsml-" + bdf + ".lock";
}

// Opens the lock directory, making it when /run has none; -1 unless it is a
// directory (not a link to one) of this user that no one else may write.
// Names below it are then opened from the descriptor, so a link swapped in for
// the directory after the checks is not followed.
int OpenLockDir(const std::string& path) {
    ::mkdir(path.c_str(), 0700);  // fails harmlessly when the name is taken
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the lock file without following a link or waiting on a FIFO, and
// accepts only a plain file of this user with no other name: a file that
// someone else left there is not a lock of ours, and never something to hold.
int OpenLockFile(int dirFd, const std::string& name) {
    const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QvHostLock LockForOtherProcesses(const std::string& dir, const std::string& name, int& fd) {
    if (name.empty()) return QvHostLock::Unusable;
    const int dirFd = OpenLockDir(dir);
    if (dirFd < 0) return QvHostLock::Unusable;
    fd = OpenLockFile(dirFd, name);
    ::close(dirFd);
    if (fd < 0) return QvHostLock::Unusable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return QvHostLock::Taken;
    const int error = errno;
    ::close(fd);
    fd = -1;
    return error == EWOULDBLOCK ? QvHostLock::Busy : QvHostLock::Unusable;
}

}  // namespace

std::string QvDeviceChangeLock::LockFilePath(const std::string& bdf) {
    const std::string name = LockFileName(bdf);
    if (name.empty()) return {};
    return HostPath(std::string(c_lockDir) + "/" + name);
}

QvDeviceChangeLock::QvDeviceChangeLock(const std::string& bdf) : m_bdf(bdf) {
    // Before the set: nothing below throws.
    const std::string dir = HostPath(c_lockDir);
    const std::string name = LockFileName(m_bdf);
    {
        std::lock_guard<std::mutex> lock(s_lockedMutex);
        if (!s_locked.insert(m_bdf).second) return;
    }
    if (LockForOtherProcesses(dir, name, m_fd) != QvHostLock::Busy) {
        m_held = true;
        return;
    }
    std::lock_guard<std::mutex> lock(s_lockedMutex);
    s_locked.erase(m_bdf);
}

QvDeviceChangeLock::~QvDeviceChangeLock() {
    if (!m_held) return;
    if (m_fd >= 0) ::close(m_fd);  // releases the other processes' lock
    std::lock_guard<std::mutex> lock(s_lockedMutex);
    s_locked.erase(m_bdf);
}

}  // namespace qvsml
