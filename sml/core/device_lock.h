#pragma once
// One lock per GPU (by PCI address) for the operations that rewrite its
// firmware or reset it: a VBIOS or firmware update, a force flash, a warm or
// function-level reset. Two callers of this process never run them on the
// same device at once; the second is told the device is busy rather than
// queued behind a flash that may take minutes.

#include <memory>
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

private:
    std::string m_bdf;
    bool m_held = false;
};

}  // namespace qvsml
