#pragma once
// One lock per GPU (by PCI address) for the operations that rewrite its
// firmware or reset it: a VBIOS or firmware update, a force flash, a warm or
// function-level reset. Two callers never run them on the same device at
// once, whether they are threads of this process or other processes using
// the library (another tool run, another program); the second is told the
// device is busy rather than queued behind a flash that may take minutes.
//
// Other processes see the lock as an advisory flock on the file
// "qvsml-<PCI address>.lock" in the inspected host's /run/qvsml, a directory
// that only its owner, the effective user, can write (made with mode 0700
// when missing). The file is left in place when the lock is released
// (removing it would let two callers lock two different files of the same
// name). When that directory or file cannot be used (no /run, a read-only
// file system, a lock directory that is a link, no directory, another user's
// or writable by others, a file of the name that is not a plain file of this
// user, a file system without locks), the lock holds within this process
// only, as it would without the file.

#include <string>

namespace qvsml {

class QvDeviceChangeLock {
public:
    // Takes the device's lock when it is free; Held() says whether it did.
    explicit QvDeviceChangeLock(const std::string& bdf);
    ~QvDeviceChangeLock();
    QvDeviceChangeLock(const QvDeviceChangeLock&) = delete;
    QvDeviceChangeLock& operator=(const QvDeviceChangeLock&) = delete;

    bool Held() const { return m_held; }

    // The host path of the lock file that other processes see ("" for a
    // text that is no PCI address, which never names a file).
    static std::string LockFilePath(const std::string& bdf);

private:
    std::string m_bdf;
    bool m_held = false;
    int m_fd = -1;  // the locked file, or -1
};

}  // namespace qvsml
