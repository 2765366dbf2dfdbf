/*
 * Tests HostPath and FromHostPath, which map host paths such as "/sys/class/drm" to and from a
 * location under the root named by QV_HOST_ROOT. HostPath adds the root only to absolute paths.
 * FromHostPath strips it only where it forms whole leading path components. Each case sets the
 * variable before it calls.
 */
#include "qvsml/host_root.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace qvsml {
namespace {

class HostRootTest : public ::testing::Test {
protected:
    // Every test starts with QV_HOST_ROOT unset; cases then change it through Set.
    qvtest::QvScopedEnv m_root{"QV_HOST_ROOT", nullptr};
};

// One mapping case, shared by the single-path tests: the root value, the input path and the
// expected result.
struct Case {
    const char* root;  // nullptr: unset
    const char* hostPath;
    const char* want;
};

TEST_F(HostRootTest, HostPathPrefixesAbsolutePathsOnly) {
    // An unset, empty or "/" root leaves the path unchanged. Trailing slashes on the root are
    // dropped, so "/tmp/fake///" with "/proc/1/fd" gives "/tmp/fake/proc/1/fd". Relative and empty
    // paths are never prefixed.
    const Case cases[] = {
        {nullptr, "/sys/class/drm", "/sys/class/drm"},
        {"", "/sys/class/drm", "/sys/class/drm"},
        {"/", "/sys/class/drm", "/sys/class/drm"},
        {"/tmp/fake", "/sys/class/drm", "/tmp/fake/sys/class/drm"},
        {"/tmp/fake///", "/proc/1/fd", "/tmp/fake/proc/1/fd"},
        {"/tmp/fake", "relative/file", "relative/file"},
        {"/tmp/fake", "", ""},
    };
    for (const auto& c : cases) {
        m_root.Set(c.root);
        EXPECT_EQ(HostPath(c.hostPath), c.want) << "root=" << (c.root ? c.root : "(unset)");
    }
}

// A directory and a file name give the path of their join, wherever the
// join's first character comes from.
TEST_F(HostRootTest, HostPathOfDirectoryAndNameIsThePathOfTheirJoin) {
    // Some joins get their leading "/" only from the name, and some have none at all. So the
    // two-argument form must decide on the joined text, not on the directory alone.
    const std::pair<const char*, const char*> joins[] = {
        {"/sys/bus/pci/devices/0000:03:00.0/smi/", "showtemp"},
        {"", "/sys/class/drm"},
        {"relative/", "file"},
        {"/sys/class/drm", ""},
        {"", ""},
    };
    for (const char* root : {static_cast<const char*>(nullptr), "/", "/tmp/fake//"}) {
        m_root.Set(root);
        for (const auto& [dir, name] : joins)
            EXPECT_EQ(HostPath(dir, name), HostPath(std::string(dir) + name)) << dir << " + " << name;
    }
    m_root.Set("/tmp/fake");
    EXPECT_EQ(HostPath("/sys/", "x"), "/tmp/fake/sys/x");
}

TEST_F(HostRootTest, FromHostPathUndoesThePrefix) {
    // The root is stripped only when "/" or the end follows it. So "/tmp/fakeother/sys" keeps its
    // text, and the root itself maps back to "/".
    const Case cases[] = {
        {nullptr, "/sys/devices/pci0000:00", "/sys/devices/pci0000:00"},
        {"/tmp/fake", "/tmp/fake/sys/devices/pci0000:00", "/sys/devices/pci0000:00"},
        {"/tmp/fake", "/tmp/fake", "/"},
        {"/tmp/fake", "/tmp/fakeother/sys", "/tmp/fakeother/sys"},
        {"/tmp/fake", "/elsewhere", "/elsewhere"},
    };
    for (const auto& c : cases) {
        m_root.Set(c.root);
        EXPECT_EQ(FromHostPath(c.hostPath), c.want) << c.hostPath;
    }
}

TEST_F(HostRootTest, RoundTrip) {
    m_root.Set("/var/tmp/host");
    EXPECT_EQ(FromHostPath(HostPath("/dev/dri/by-path")), "/dev/dri/by-path");
}

}  // namespace
}  // namespace qvsml
