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
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/api_frame_test_support.h"
#include "tests/support/fake_host.h"

namespace {

namespace stdhost = qvtest::stdhost;
using qvsml::QvDeviceChangeLock;

constexpr const char* c_lockDir = "/run/qvsml";

// The lock directory as the library makes it: only its owner may write it
// (whatever the umask the test runs with).
void LayOutLockDir(qvtest::QvFakeHost& host) {
    host.Dir(c_lockDir);
    ::chmod(host.Real(c_lockDir).c_str(), 0700);
}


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
    LayOutLockDir(host);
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

// A host with /run but no lock directory: the first lock makes it, a
// directory that only its owner may write, and other processes see the lock.
TEST(DeviceLockTest, AMissingLockDirectoryIsMadeForItsOwnerOnly) {
    qvtest::QvFakeHost host;
    host.Dir("/run");
    QvOtherProcessLock other(stdhost::c_oneDie);
    ASSERT_TRUE(other.Held());
    EXPECT_FALSE(QvDeviceChangeLock(stdhost::c_oneDie).Held()) << "held by the other process";
    struct stat st {};
    ASSERT_EQ(::lstat(host.Real(c_lockDir).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// Where no usable lock directory or file can be had, the lock holds within
// each process only, as it did before other processes could see it: nothing
// is followed or made, nothing is written in a directory that others could
// write, and nothing is left held.
TEST(DeviceLockTest, WithoutAUsableLockFileTheLockHoldsInThisProcess) {
    const std::string name = std::string(c_lockDir) + "/qvsml-" + stdhost::c_oneDie + ".lock";
    struct Case {
        const char* name;
        std::function<void(qvtest::QvFakeHost&)> arrange;
        std::function<void(qvtest::QvFakeHost&)> check;  // after the lock was taken and released
    };
    // A lock directory of that mode, which must stay empty and keep its mode.
    auto refusedDir = [](const char* name, mode_t mode) {
        return Case{name, [mode](qvtest::QvFakeHost& h) {
                        h.Dir(c_lockDir);
                        ::chmod(h.Real(c_lockDir).c_str(), mode);
                    },
                    [mode](qvtest::QvFakeHost& h) {
                        EXPECT_TRUE(h.Names(c_lockDir).empty());
                        struct stat st {};
                        EXPECT_EQ(::lstat(h.Real(c_lockDir).c_str(), &st), 0);
                        EXPECT_EQ(st.st_mode & 07777, mode);
                    }};
    };
    std::vector<Case> cases = {
        {"no /run", [](qvtest::QvFakeHost&) {},
         [](qvtest::QvFakeHost& h) { EXPECT_FALSE(h.Exists("/run")) << "not made"; }},
        {"a link in place of the lock directory",
         [](qvtest::QvFakeHost& h) {
             h.Dir("/elsewhere");
             ::chmod(h.Real("/elsewhere").c_str(), 0700);
             h.Link(c_lockDir, "/elsewhere");
         },
         [](qvtest::QvFakeHost& h) {
             struct stat st {};
             EXPECT_EQ(::lstat(h.Real(c_lockDir).c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_TRUE(h.Names("/elsewhere").empty()) << "nothing written through the link";
         }},
        {"a file in place of the lock directory", [](qvtest::QvFakeHost& h) { h.File(c_lockDir, "keep\n"); },
         [](qvtest::QvFakeHost& h) { EXPECT_EQ(h.Read(c_lockDir), "keep\n"); }},
        {"a link at the lock file's name",
         [&](qvtest::QvFakeHost& h) {
             LayOutLockDir(h);
             h.File("/etc/victim", "keep\n").Link(name, "/etc/victim");
         },
         [&](qvtest::QvFakeHost& h) {
             struct stat st {};
             EXPECT_EQ(::lstat(h.Real(name).c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(h.Read("/etc/victim"), "keep\n");
         }},
        {"a directory at the lock file's name",
         [&](qvtest::QvFakeHost& h) {
             LayOutLockDir(h);
             h.Dir(name);
         },
         [](qvtest::QvFakeHost&) {}},
    };
    cases.push_back(refusedDir("a lock directory anyone may write", 0777));
    cases.push_back(refusedDir("a lock directory its group may write", 0770));
    cases.push_back(refusedDir("a lock directory others may write", 0702));
    // Only root can give a directory to another user.
    if (::geteuid() == 0) {
        cases.push_back({"another user's lock directory",
                         [](qvtest::QvFakeHost& h) {
                             LayOutLockDir(h);
                             ASSERT_EQ(::chown(h.Real(c_lockDir).c_str(), 4321, 4321), 0);
                         },
                         [](qvtest::QvFakeHost& h) { EXPECT_TRUE(h.Names(c_lockDir).empty()); }});
    }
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
        LayOutLockDir(host.Host());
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
