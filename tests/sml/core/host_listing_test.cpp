/*
 * Tests the host-listing helpers against a fake host tree. It covers name checks for numbers and
 * the "." and ".." entries, existence and permission checks, first-line reads and sorted directory
 * listings. It also covers directory opens through links, resolving a path, environment defaults,
 * and the NUMA node read from a device directory. Each test builds its own QvFakeHost, then calls
 * the helpers with host paths such as "/sys/ok", not with the tree's real location.
 */
#include "sml/core/host_listing.h"

#include "qvsml.h"
#include "sml/core/number_text.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace qvsml {
namespace {

using ::testing::ElementsAre;

// IsNumber accepts plain decimal digits only: an empty text, a sign, a leading blank or a trailing
// letter all fail. IsParentOrOwnDir matches exactly "." and "..", so "..." is an ordinary name.
TEST(NameTests, NumbersAndDirectoryEntries) {
    struct Case {
        const char* text;
        bool number;
        bool parentOrOwn;
    };
    const Case cases[] = {
        {"0", true, false},  {"123", true, false}, {"", false, false}, {"-1", false, false},
        {" 1", false, false}, {"1a", false, false}, {".", false, true}, {"..", false, true},
        {"...", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumber(c.text), c.number) << c.text;
        EXPECT_EQ(IsParentOrOwnDir(c.text), c.parentOrOwn) << c.text;
    }
}

// A directory counts as existing. Read and write permission are checked apart, so an unreadable
// file can still be writable and an unwritable one readable. A missing file is neither existing
// nor readable.
TEST(FileTests, ExistReadableWritableUnderTheHostRoot) {
    qvtest::QvFakeHost host;
    host.File("/sys/ok", "1").Unreadable("/sys/noread", "1").Unwritable("/sys/nowrite", "1").Dir("/sys/dir");
    EXPECT_TRUE(CheckIfFileExist("/sys/ok"));
    EXPECT_TRUE(CheckIfFileExist("/sys/dir"));
    EXPECT_FALSE(CheckIfFileExist("/sys/none"));
    EXPECT_TRUE(CheckIfFileReadable("/sys/ok"));
    EXPECT_FALSE(CheckIfFileReadable("/sys/noread"));
    EXPECT_TRUE(CheckIfFileReadable("/sys/nowrite"));
    EXPECT_TRUE(CheckIfFileWritable("/sys/noread"));
    EXPECT_FALSE(CheckIfFileWritable("/sys/nowrite"));
    EXPECT_FALSE(CheckIfFileReadable("/sys/none"));
}

TEST(FileTests, FirstLineDirectoriesAndLinksUnderTheHostRoot) {
    qvtest::QvFakeHost host;
    host.File("/sys/two", "first\nsecond\n").File("/sys/blank", "\n").File("/sys/empty");
    host.Unreadable("/sys/noread", "x\n").File("/sys/d/10").File("/sys/d/9").Dir("/sys/d/a");
    host.Link("/sys/link", "/sys/d");

    struct Case {
        const char* path;
        bool ok;
        const char* want;
    };
    // ReadFirstLine gives the text before the first newline, so "\n" succeeds with an empty line.
    // A file with no bytes, a missing file and an unreadable file all return false.
    const Case cases[] = {
        {"/sys/two", true, "first"}, {"/sys/blank", true, ""}, {"/sys/empty", false, ""},
        {"/sys/none", false, ""},    {"/sys/noread", false, ""},
    };
    for (const auto& c : cases) {
        std::string line = "kept";
        EXPECT_EQ(ReadFirstLine(c.path, line), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(line, c.want) << c.path;
        }
    }

    std::vector<std::string> names = {"old"};
    ASSERT_TRUE(ListDirEntries("/sys/d", names, versionsort));
    EXPECT_THAT(names, ElementsAre("old", "9", "10", "a"));  // appended, numbers as numbers
    names.clear();
    // alphasort compares byte by byte, so "10" sorts before "9", unlike versionsort above. The
    // listing never contains "." or "..".
    ASSERT_TRUE(ListDirEntries("/sys/d", names, alphasort));
    EXPECT_THAT(names, ElementsAre("10", "9", "a"));
    // A directory that does not exist gives false.
    EXPECT_FALSE(ListDirEntries("/sys/none", names));

    EXPECT_TRUE(OpensAsDirectory("/sys/d"));
    // Opening follows the link, so a link to a directory opens as one.
    EXPECT_TRUE(OpensAsDirectory("/sys/link"));
    EXPECT_FALSE(OpensAsDirectory("/sys/two"));
    EXPECT_FALSE(OpensAsDirectory("/sys/none"));

    EXPECT_EQ(RealHostPath("/sys/link"), "/sys/d");  // a host path, not the tree's real one
    // A path that does not resolve gives an empty string.
    EXPECT_EQ(RealHostPath("/sys/none"), "");
}

TEST(EnvTest, GetEnvUsesTheDefaultWhenUnsetOrEmpty) {
    static constexpr const char* c_name = "QV_TEST_REG_ROOT";
    const qvtest::QvScopedEnv env(c_name, nullptr);
    struct Case {
        const char* value;  // nullptr: unset
        const char* want;
    };
    // The fallback directory is used both when the variable is unset and when it is set but empty.
    // Otherwise the suffix is appended to the variable's value, as "/tmp/x" gives
    // "/tmp/x/reg_dump".
    const Case cases[] = {
        {nullptr, "/sys/kernel/debug/qvcd/reg_dump"},
        {"/tmp/x", "/tmp/x/reg_dump"},
        {"", "/sys/kernel/debug/qvcd/reg_dump"},  // not "/reg_dump" at the filesystem root
    };
    for (const auto& c : cases) {
        env.Set(c.value);
        EXPECT_EQ(GetEnv(c_name, "/reg_dump", "/sys/kernel/debug/qvcd"), c.want) << (c.value ? c.value : "unset");
    }
}

// The node is read from numa_node in the given device directory. A negative node, a missing file,
// a non-number and an empty file all give 0, and "0x2" is read as hexadecimal 2.
TEST(GetNumaNodeId, NegativeMissingAndGarbageGive0) {
    struct Case {
        const char* text;  // nullptr: no file
        int want;
    };
    const Case cases[] = {{"1\n", 1}, {"-1\n", 0}, {nullptr, 0}, {"x\n", 0}, {"", 0}, {"0x2\n", 2}};
    for (const auto& c : cases) {
        // A fresh host per case, so a numa_node file written for one case is absent in the next.
        qvtest::QvFakeHost host;
        host.Dir("/sys/bus/pci/devices/0000:03:00.0");
        if (c.text) host.File("/sys/bus/pci/devices/0000:03:00.0/numa_node", c.text);
        EXPECT_EQ(GetNumaNodeId("/sys/bus/pci/devices/0000:03:00.0"), c.want) << (c.text ? c.text : "no file");
    }
}

}  // namespace
}  // namespace qvsml
