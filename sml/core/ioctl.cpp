/*
 * Funnels every driver request through QvIoctl. QvIoctl checks the record size against the request
 * number, then calls the test replacement held in a function-local static, or the system call when
 * that is empty, and repeats while the call fails with EINTR or EAGAIN.
 */
#include "sml/core/ioctl.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

namespace qvsml {

namespace {

QvIoctlCall& Replacement() {
    static QvIoctlCall call;
    return call;
}

int SystemIoctl(int fd, unsigned long request, void* record) { return ::ioctl(fd, request, record); }

}  // namespace

int QvIoctl(int fd, unsigned long request, void* record, std::size_t size) {
    // _IOC_SIZE takes the size bits out of the request number; on a mismatch nothing reaches the
    // driver.
    if (_IOC_SIZE(request) != size) {
        errno = EINVAL;
        return -1;
    }
    const QvIoctlCall& replacement = Replacement();
    int ret = 0;
    do {
        ret = replacement ? replacement(fd, request, record, size) : SystemIoctl(fd, request, record);
    } while (ret == -1 && (errno == EINTR || errno == EAGAIN));
    return ret;
}

// std::exchange installs the new call and hands back the old one, so a test can put it back.
QvIoctlCall SetIoctlForTesting(QvIoctlCall call) { return std::exchange(Replacement(), std::move(call)); }

}  // namespace qvsml
