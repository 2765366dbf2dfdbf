// The lock of a device being changed (flashed or reset): a second caller is
// told the device is busy, whether it is another thread or another process,
// and the lock is free again once the operation has ended.

#include "sml/core/device_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/support/fake_host.h"

namespace {

namespace stdhost = qvtest::stdhost;
using qvsml::QvDeviceChangeLock;

constexpr const char* c_lockDir = "/run/lock";

// Another process that takes a device's lock and holds it until Release().
// It is forked before this process holds any lock of its own, so that only
// what other processes can see decides what it gets.
class QvOtherProcessLock {
public:
    explicit QvOtherProcessLock(const std::string& bdf) {
        if (::pipe2(m_ready, O_CLOEXEC) != 0 || ::pipe2(m_go, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            char c = 'n';
            {
                const QvDeviceChangeLock lock(bdf);
                if (lock.Held()) c = 'y';
                if (::write(m_ready[1], &c, 1) != 1 || ::read(m_go[0], &c, 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        // Only the child writes "ready" and reads "go": a child that dies
        // early ends the wait with end of file.
        CloseEnd(m_ready[1]);
        CloseEnd(m_go[0]);
        char c = 0;
        if (m_pid > 0 && ::read(m_ready[0], &c, 1) == 1) m_held = c == 'y';
    }
    ~QvOtherProcessLock() {
        Release();
        for (int* fd : {&m_ready[0], &m_go[1]}) CloseEnd(*fd);
    }
    QvOtherProcessLock(const QvOtherProcessLock&) = delete;
    QvOtherProcessLock& operator=(const QvOtherProcessLock&) = delete;

    bool Held() const { return m_held; }
    // Lets the lock go and waits until the process has ended.
    void Release() {
        if (m_pid <= 0) return;
        // Written only to a child still there (a pipe without a reader would
        // end this process).
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (::write(m_go[1], "g", 1) != 1) ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    static void CloseEnd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int m_ready[2] = {-1, -1};
    int m_go[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_held = false;
};

TEST(DeviceLockTest, AnotherProcessChangingTheDeviceMakesItBusy) {
    qvtest::QvFakeHost host;
    host.Dir(c_lockDir);
    QvOtherProcessLock other(stdhost::c_oneDie);
    ASSERT_TRUE(other.Held());
    {
        const QvDeviceChangeLock here(stdhost::c_oneDie);
        EXPECT_FALSE(here.Held()) << "held by the other process";
        const QvDeviceChangeLock another(stdhost::c_twoDie);
        EXPECT_TRUE(another.Held()) << "another device is free";
    }
    other.Release();
    const QvDeviceChangeLock here(stdhost::c_oneDie);
    EXPECT_TRUE(here.Held()) << "free once the other process let go";
    const QvDeviceChangeLock second(stdhost::c_oneDie);
    EXPECT_FALSE(second.Held()) << "a second caller of this process";
    struct stat st {};
    ASSERT_EQ(::lstat(QvDeviceChangeLock::LockFilePath(stdhost::c_oneDie).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(QvDeviceChangeLock::LockFilePath(stdhost::c_oneDie),
              host.Real(std::string(c_lockDir) + "/qvsml-" + stdhost::c_oneDie + ".lock"));
}

// Where no usable lock file can be had, the lock holds within each process
// only, as it did before other processes could see it: nothing is followed
// or made, and nothing is left held.
TEST(DeviceLockTest, WithoutAUsableLockFileTheLockHoldsInThisProcess) {
    const std::string name = std::string(c_lockDir) + "/qvsml-" + stdhost::c_oneDie + ".lock";
    struct Case {
        const char* name;
        std::function<void(qvtest::QvFakeHost&)> arrange;
        std::function<void(qvtest::QvFakeHost&)> check;  // after the lock was taken and released
    };
    const Case cases[] = {
        {"no lock directory", [](qvtest::QvFakeHost&) {},
         [](qvtest::QvFakeHost& h) { EXPECT_FALSE(h.Exists(c_lockDir)) << "not made"; }},
        {"a link at its name", [&](qvtest::QvFakeHost& h) { h.File("/etc/victim", "keep\n").Link(name, "/etc/victim"); },
         [&](qvtest::QvFakeHost& h) {
             struct stat st {};
             EXPECT_EQ(::lstat(h.Real(name).c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(h.Read("/etc/victim"), "keep\n");
         }},
        {"a directory at its name", [&](qvtest::QvFakeHost& h) { h.Dir(name); }, [](qvtest::QvFakeHost&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::QvFakeHost host;
        c.arrange(host);
        {
            QvOtherProcessLock other(stdhost::c_oneDie);
            EXPECT_TRUE(other.Held());
            const QvDeviceChangeLock first(stdhost::c_oneDie);
            EXPECT_TRUE(first.Held()) << "the other process's lock is not seen here";
            EXPECT_FALSE(QvDeviceChangeLock(stdhost::c_oneDie).Held()) << "a second caller of this process";
        }
        EXPECT_TRUE(QvDeviceChangeLock(stdhost::c_oneDie).Held()) << "released";
        c.check(host);
    }
    // A text that is no PCI address names no file.
    EXPECT_EQ(QvDeviceChangeLock::LockFilePath("0000:03:00.0/../../x"), "");
}

class DeviceLockApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& host) override {
        host.Host().Dir(c_lockDir);
        host.DieFile(stdhost::c_oneDie, 0, "flr", "0\n");
    }
};

// The resets and the force flash of a device that another process
// is changing give 23 at once and touch nothing; after this process's own
// operation the lock is free for the next process.
TEST_F(DeviceLockApiTest, OperationsOnADeviceAnotherProcessChangesGiveBusy) {
    const std::string smi = gpus.SmiDir(stdhost::c_oneDie, 0);
    {
        QvOtherProcessLock other(stdhost::c_oneDie);
        QvOtherProcessLock otherLimited(stdhost::c_limited);  // the force flash serves limited devices
        ASSERT_TRUE(other.Held() && otherLimited.Held());
        char image[] = "/tmp/vbios.bin";
        QvSmlVbiosForceFlashReturn flash{};
        struct Case {
            const char* name;
            unsigned id;
            std::function<QvSmlReturn(unsigned id)> call;
        };
        const Case cases[] = {
            {"warm reset", qvtest::c_apiOneDieDevice, [](unsigned id) { return qvSmlReset(id); }},
            {"function-level reset", qvtest::c_apiOneDieDevice, [](unsigned id) { return qvSmlFunctionLevelReset(id); }},
            {"force flash", qvtest::c_apiLimitedDevice,
             [&](unsigned id) { return qvSmlVbiosForceFlash(id, image, &flash); }},
        };
        for (const auto& c : cases) EXPECT_EQ(c.call(c.id), QV_SML_DEVICE_BUSY) << c.name;
        EXPECT_EQ(gpus.Host().Read(smi + "forcewarmreset"), "");
        EXPECT_EQ(gpus.Host().Read(smi + "flr"), "0\n");
    }
    EXPECT_EQ(qvSmlFunctionLevelReset(qvtest::c_apiOneDieDevice), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read(smi + "flr"), "1\n");
    QvOtherProcessLock next(stdhost::c_oneDie);
    EXPECT_TRUE(next.Held()) << "released after the operation";
}

}  // namespace
