/*
 * Checks QvFakeHost against the real file system: that it points QV_HOST_ROOT and qvsml::HostPath
 * at its temporary root and restores the variable afterwards, that absolute and relative links
 * resolve and outlive their targets, that destruction removes the tree, and that its special
 * entries fail at open or at read as a host's would.
 */
#include "tests/support/fake_host.h"
#include "tests/support/scoped_env.h"

#include "qvsml/host_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>

namespace qvtest {
namespace {

bool CanOpen(const std::string& path, std::ios::openmode mode) {
    std::fstream f(path, mode);
    return f.is_open();
}

TEST(FakeHostTest, SetsAndRestoresTheHostRoot) {
    // A known earlier value shows that the fake host puts the variable back rather than just
    // unsetting it.
    QvScopedEnv before("QV_HOST_ROOT", "/before");
    std::string root;
    {
        QvFakeHost host;
        root = host.Root();
        EXPECT_EQ(std::string(std::getenv("QV_HOST_ROOT")), root);
        EXPECT_EQ(qvsml::HostPath("/sys"), root + "/sys");
    }
    EXPECT_EQ(std::string(std::getenv("QV_HOST_ROOT")), "/before");
}

TEST(FakeHostTest, FilesLinksAndRemoval) {
    std::string root;
    {
        QvFakeHost host;
        root = host.Root();
        host.File("/sys/a/b/value", "42\n").Link("/sys/link", "/sys/a").Link("/sys/rel", "a/b");
        EXPECT_EQ(host.Read("/sys/link/b/value"), "42\n");
        EXPECT_EQ(host.Read("/sys/rel/value"), "42\n");
        host.Remove("/sys/a");
        EXPECT_FALSE(host.Exists("/sys/a/b/value"));
        EXPECT_TRUE(host.Exists("/sys/link"));  // dangling, still there
    }
    // root was copied out of the inner scope so this check can run after the destructor has
    // removed the tree.
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(FakeHostTest, UnreadableAndUnwritableEntriesAreRefused) {
    QvFakeHost host;
    host.Unreadable("/sys/secret", "x").Unwritable("/sys/ro", "y").File("/sys/plain", "z");
    EXPECT_FALSE(CanOpen(host.Real("/sys/secret"), std::ios::in));
    EXPECT_TRUE(CanOpen(host.Real("/sys/secret"), std::ios::out));
    EXPECT_TRUE(CanOpen(host.Real("/sys/ro"), std::ios::in));
    EXPECT_FALSE(CanOpen(host.Real("/sys/ro"), std::ios::out));
    EXPECT_TRUE(CanOpen(host.Real("/sys/plain"), std::ios::in | std::ios::out));
}

TEST(FakeHostTest, ReadErrorEntryOpensAndFailsItsReadsWithEio) {
    QvFakeHost host;
    host.ReadError("/sys/dev/smi/showtemp");
    const int fd = open(host.Real("/sys/dev/smi/showtemp").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[16];
    // Cleared first so that only the read below can leave EIO in errno.
    errno = 0;
    EXPECT_EQ(read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
    close(fd);
}

}  // namespace
}  // namespace qvtest
