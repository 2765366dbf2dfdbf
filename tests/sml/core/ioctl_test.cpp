// The ioctl seam: the one place the library calls ioctl(2), repeating a
// request the driver interrupted or found busy, refusing a record whose size
// the request number does not encode.

#include "sml/core/ioctl.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "tests/support/ioctl_recorder.h"

namespace {

using qvsml::QvIoctl;

// An eight-byte record, the type whose size the request number below encodes.
struct QvEightBytes {
    std::uint32_t words[2];
};
// _IOWR encodes sizeof(QvEightBytes), 8, into the request number; QvIoctl compares the size it is
// given against that.
constexpr unsigned long c_request = _IOWR('K', 0x30, QvEightBytes);

// Each case scripts errno for each call. EINTR and EAGAIN make QvIoctl call again, any other error
// returns -1 at once, and the first success returns 0.
TEST(Ioctl, RepeatsOnlyWhileTheDriverIsInterruptedOrBusy) {
    struct Case {
        const char* name;
        std::vector<int> errnos;  // one per call; 0 succeeds
        int want;
        unsigned wantCalls;
    };
    const Case cases[] = {
        {"success at once", {0}, 0, 1},
        {"interrupted, then done", {EINTR, 0}, 0, 2},
        {"busy twice, then done", {EAGAIN, EAGAIN, 0}, 0, 3},
        {"interrupted, then refused", {EINTR, ENOTTY}, -1, 2},
        {"refused at once", {EINVAL, 0}, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::QvIoctlRecorder driver;
        unsigned calls = 0;
        driver.answer = [&](unsigned long, unsigned char*, std::size_t) {
            // at() throws when QvIoctl calls more often than the case scripted, so an extra retry
            // fails the test instead of reading past the list.
            const int error = c.errnos.at(calls++);
            errno = error;
            return error == 0 ? 0 : -1;
        };
        QvEightBytes record{{1, 2}};
        EXPECT_EQ(QvIoctl(5, c_request, &record, sizeof record), c.want);
        EXPECT_EQ(calls, c.wantCalls);
        // The recorder holds every call, so its count must match the scripted calls made.
        ASSERT_EQ(driver.requests.size(), c.wantCalls);
        EXPECT_EQ(driver.requests[0].fd, 5);
        EXPECT_EQ(driver.requests[0].number, c_request);
        EXPECT_EQ(driver.requests[0].record, qvtest::QvIoctlRecorder::Record(8, {{0, 1}, {4, 2}}));
    }
}

// A four-byte record against a request that encodes eight fails with EINVAL, and no call reaches
// the driver at all.
TEST(Ioctl, ARecordOfAnotherSizeThanTheRequestsIsNeverSent) {
    qvtest::QvIoctlRecorder driver;
    std::uint32_t small = 0;
    errno = 0;
    EXPECT_EQ(QvIoctl(5, c_request, &small, sizeof small), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(driver.requests.empty());
}

// With no recorder in scope the real ioctl(2) runs: /dev/null answers ENOTTY, and descriptor -1
// gives EBADF.
TEST(Ioctl, WithoutAReplacementTheSystemCallAnswers) {
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    QvEightBytes record{};
    errno = 0;
    EXPECT_EQ(QvIoctl(fd, c_request, &record, sizeof record), -1);  // /dev/null knows no driver request
    EXPECT_EQ(errno, ENOTTY);
    ::close(fd);
    EXPECT_EQ(QvIoctl(-1, c_request, &record, sizeof record), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
