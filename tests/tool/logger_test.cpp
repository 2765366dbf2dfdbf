// The day's log file, end to end: the tool appends only to a file that is its
// own and has no other name. A symbolic link, a hard link or another user's
// file at that name ends the run with the same message and is left as it was;
// the folder may be a link.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/fake_gpu.h"
#include "tests/tool/run_tool.h"

namespace {

using qvtest::QvTempDir;
using qvtest::RunTool;

constexpr unsigned c_nobody = 65534;

// The name of the day's log file below `cwd`, as a first run made it.
std::string DaysLogFile(const QvTempDir& cwd) {
    std::string name;
    for (const auto& entry : std::filesystem::directory_iterator(cwd.Path() + "/qvdiag-log"))
        name = "qvdiag-log/" + entry.path().filename().string();
    return name;
}

TEST(QvDiagLoggerTest, LogFileNotTheToolsOwnIsRefusedLikeALink) {
    struct Case {
        const char* name;
        // Makes what stands at `path` no longer the tool's own file; `elsewhere`
        // is a folder of the same file system.
        std::function<void(const std::string& path, const std::string& elsewhere)> plant;
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const std::string& path, const std::string& elsewhere) {
             ASSERT_EQ(rename(path.c_str(), (elsewhere + "/victim").c_str()), 0);
             ASSERT_EQ(symlink((elsewhere + "/victim").c_str(), path.c_str()), 0);
         }},
        {"a second name of the file",
         [](const std::string& path, const std::string& elsewhere) {
             ASSERT_EQ(link(path.c_str(), (elsewhere + "/victim").c_str()), 0);
         }},
        {"another user's file",
         [](const std::string& path, const std::string&) { ASSERT_EQ(chown(path.c_str(), c_nobody, c_nobody), 0); }},
    };
    qvtest::QvFakeGpuHost host;  // no device: the run ends after the logger starts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvTempDir cwd, elsewhere;
        RunTool({}, cwd.Path());
        const std::string name = DaysLogFile(cwd);
        ASSERT_NE(name, "");
        const std::string before = cwd.Read(name);
        ASSERT_NE(before, "");
        c.plant(cwd.Path() + "/" + name, elsewhere.Path());
        auto run = RunTool({}, cwd.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "Failed opening file " + name + " for writing: Too many levels of symbolic links\n");
        EXPECT_EQ(cwd.Read(name), before);
    }
}

TEST(QvDiagLoggerTest, LogFolderMayBeALink) {
    qvtest::QvFakeGpuHost host;
    QvTempDir cwd, elsewhere;
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), (cwd.Path() + "/qvdiag-log").c_str()), 0);
    RunTool({}, cwd.Path());
    auto run = RunTool({}, cwd.Path());
    EXPECT_EQ(run.err.find("Failed opening file"), std::string::npos) << run.err;
    const std::string log = cwd.Read(DaysLogFile(cwd));
    const size_t first = log.find("Logger Init");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("Logger Init", first + 1), std::string::npos) << log;
}

}  // namespace
