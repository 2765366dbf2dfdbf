#pragma once
// The one place the library issues ioctl(2) on a driver node.
//
// A request is a request number (the kernel's _IOC encoding: direction, type,
// number, size) and a pointer to the caller's argument record of that size.
// QvIoctl repeats the call while it fails with EINTR or EAGAIN (the driver
// answers EAGAIN while it is busy), and refuses a record whose size does not
// match the size the request number encodes, so no request ever lets the
// driver read or write past the record.
//
// Tests replace the system call through SetIoctlForTesting and see every
// request's number and record, byte for byte, and answer it by writing the
// record and returning a result (with errno set on failure).

#include <cstddef>
#include <functional>

namespace qvsml {

// ioctl(fd, request, record): 0 or a positive value on success, -1 with errno
// set on failure.
using QvIoctlCall = std::function<int(int fd, unsigned long request, void* record, std::size_t size)>;

// The request's result after the EINTR/EAGAIN repeats; -1 with errno EINVAL,
// without any call, when size differs from the size in the request number.
int QvIoctl(int fd, unsigned long request, void* record, std::size_t size);

// Replaces the system call behind QvIoctl (an empty call restores it) and
// returns the previous replacement. Only while no request is running.
QvIoctlCall SetIoctlForTesting(QvIoctlCall call);

}  // namespace qvsml
