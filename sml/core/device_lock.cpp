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

constexpr const char* c_lockDir = "/run/lock/";

std::mutex s_lockedMutex;
std::set<std::string> s_locked;  // the devices being changed by this process now

// The result of trying the lock file of other processes.
enum class QvHostLock { Taken, Busy, Unusable };

// Opens the lock file without following a link or waiting on a FIFO, and
// accepts only a plain file of this user with no other name: a file that
// someone else left there is not a lock of ours, and never something to hold.
int OpenLockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QvHostLock LockForOtherProcesses(const std::string& path, int& fd) {
    if (path.empty()) return QvHostLock::Unusable;
    fd = OpenLockFile(path);
    if (fd < 0) return QvHostLock::Unusable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return QvHostLock::Taken;
    const int error = errno;
    ::close(fd);
    fd = -1;
    return error == EWOULDBLOCK ? QvHostLock::Busy : QvHostLock::Unusable;
}

}  // namespace

std::string QvDeviceChangeLock::LockFilePath(const std::string& bdf) {
    if (!IsPciAddress(bdf)) return {};
    return HostPath(std::string(c_lockDir) + "qvsml-" + bdf + ".lock");
}

QvDeviceChangeLock::QvDeviceChangeLock(const std::string& bdf) : m_bdf(bdf) {
    const std::string path = LockFilePath(m_bdf);  // before the set: nothing below throws
    {
        std::lock_guard<std::mutex> lock(s_lockedMutex);
        if (!s_locked.insert(m_bdf).second) return;
    }
    if (LockForOtherProcesses(path, m_fd) != QvHostLock::Busy) {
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
