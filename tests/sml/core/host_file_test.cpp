// Whole-file reads; and files a caller names: opened once without blocking,
// regular files of a bounded size only, read in bounded pieces, copied into a
// host file.

#include "sml/core/host_file.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/sml/caller_file_test_support.h"
#include "tests/support/fake_host.h"

namespace {

using qvsml::QvCallerFile;
using qvsml::QvCallerFileFailure;
using qvsml::QvReadFailure;

// A text of `size` bytes that shows a piece out of place.
std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 31 + i / 4096);
    return text;
}

// Every byte, whether the file fits in one read or takes several, in place of
// what the text held.
TEST(WholeFileTest, GivesEveryByteOnEitherSideOfOneRead) {
    qvtest::QvCallerFiles files;
    for (std::size_t size : {0ul, 1ul, 4095ul, 4096ul, 4097ul, 3 * 4096ul + 17}) {
        SCOPED_TRACE(size);
        const std::string want = Pattern(size);
        std::string text = "held before the read";
        ASSERT_EQ(qvsml::ReadWholeFile(files.File("f" + std::to_string(size), want), text), QvReadFailure::None);
        EXPECT_EQ(text, want);
    }
}

// A file that does not open, or a read that fails, leaves the text as it was.
TEST(WholeFileTest, AFailureLeavesTheTextAsItWas) {
    qvtest::QvCallerFiles files;
    files.File("a", "content");
    struct Case {
        const char* name;
        std::string path;
        bool directoryReadsEmpty;
        QvReadFailure want;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"missing", files.Path("none"), false, QvReadFailure::Open, ENOENT, "held"},
        {"below a file", files.Path("a/x"), false, QvReadFailure::Open, ENOTDIR, "held"},
        {"directory", files.Path(""), false, QvReadFailure::Read, EISDIR, "held"},
        {"directory read as empty", files.Path(""), true, QvReadFailure::None, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "held";
        int error = 0;
        EXPECT_EQ(qvsml::ReadWholeFile(c.path, text, c.directoryReadsEmpty, &error), c.want);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(text, c.text);
    }
}

TEST(CallerFileTest, OnlyARegularFileWithinTheBoundOpens) {
    qvtest::QvCallerFiles files;
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t bound;
        QvCallerFileFailure want;
    };
    const Case cases[] = {
        {"regular file", files.File("a", "12345"), 5, QvCallerFileFailure::None},
        {"one byte over the bound", files.File("b", "123456"), 5, QvCallerFileFailure::TooLarge},
        {"empty file", files.File("c", ""), 0, QvCallerFileFailure::None},
        {"missing", files.Path("none"), 5, QvCallerFileFailure::Missing},
        {"below a file", files.Path("a/x"), 5, QvCallerFileFailure::Missing},
        {"empty path", "", 5, QvCallerFileFailure::Missing},
        {"directory", files.Path(""), 5, QvCallerFileFailure::NotRegular},
        {"device node", "/dev/zero", QvCallerFile::c_unbounded, QvCallerFileFailure::NotRegular},
        {"FIFO", files.Fifo("fifo"), QvCallerFile::c_unbounded, QvCallerFileFailure::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvCallerFile file;
        QvCallerFileFailure got = QvCallerFileFailure::None;
        EXPECT_TRUE(qvtest::ReturnsWithoutBlocking(files.Path("fifo"), [&] { got = file.Open(c.path, c.bound); }));
        EXPECT_EQ(got, c.want);
        std::string bytes = "before";
        EXPECT_EQ(file.ReadFront(10, bytes),
                  c.want == QvCallerFileFailure::None ? QvCallerFileFailure::None : QvCallerFileFailure::Unreadable);
    }
}

// Opening some device nodes acts on the device, so what is no regular file by
// its name is refused without an open (inotify sees every open of the FIFO).
TEST(CallerFileTest, WhatIsNoRegularFileIsNeverOpened) {
    qvtest::QvCallerFiles files;
    const std::string fifo = files.Fifo("fifo");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    QvCallerFile file;
    EXPECT_EQ(file.Open(fifo), QvCallerFileFailure::NotRegular);
    alignas(inotify_event) char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the FIFO was opened";
    close(watch);
}

TEST(CallerFileTest, UnreadableFileIsToldFromAMissingOne) {
    qvtest::QvFakeHost host;
    host.Unreadable("/src/secret.bin", "x");
    QvCallerFile file;
    EXPECT_EQ(file.Open(host.Real("/src/secret.bin")), QvCallerFileFailure::Unreadable);
}

TEST(CallerFileTest, FrontIsReadUpToItsLimit) {
    qvtest::QvCallerFiles files;
    const std::string text = Pattern(10000);
    QvCallerFile file;
    ASSERT_EQ(file.Open(files.File("image", text)), QvCallerFileFailure::None);
    EXPECT_EQ(file.Size(), 10000u);
    std::string bytes;
    ASSERT_EQ(file.ReadFront(4097, bytes), QvCallerFileFailure::None);
    EXPECT_EQ(bytes, text.substr(0, 4097));
    ASSERT_EQ(file.ReadFront(20000, bytes), QvCallerFileFailure::None);
    EXPECT_EQ(bytes, text) << "each read starts at the front";
}

TEST(CallerFileTest, CopyGoesPieceByPieceIntoTheHostFile) {
    qvtest::QvFakeHost host;
    host.Dir("/lib/firmware").File("/lib/firmware/old.bin", "old content, longer than the new one");
    qvtest::QvCallerFiles files;
    const std::string text = Pattern(3 * 4096 + 17);
    QvCallerFile file;
    ASSERT_EQ(file.Open(files.File("table", text), text.size()), QvCallerFileFailure::None);
    ASSERT_EQ(file.CopyToHostFile("/lib/firmware/old.bin"), QV_SML_SUCCESS);
    EXPECT_EQ(host.Read("/lib/firmware/old.bin"), text);
    EXPECT_EQ(file.CopyToHostFile("/lib/none/new.bin"), QV_SML_SYSFS_ERROR) << "destination does not open";

    // The file grew past the bound after it was opened: no complete copy, and
    // the host file is left as it was.
    host.File("/lib/firmware/old.bin", "kept");
    std::ofstream(files.Path("table"), std::ios::binary | std::ios::app) << "more";
    EXPECT_EQ(file.CopyToHostFile("/lib/firmware/old.bin"), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read("/lib/firmware/old.bin"), "kept");
    EXPECT_FALSE(host.Exists("/lib/none")) << "nothing made for a destination that does not open";
}

}  // namespace
