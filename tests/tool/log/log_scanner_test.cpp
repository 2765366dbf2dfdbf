#include "tool/log/log_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "tests/tool/run_tool.h"
#include "tool/log/log_parser.h"

namespace {

using namespace qvdiag;
using qvtest::QvTempDir;

std::vector<std::string> Scan(const std::string& path, const std::vector<std::string>& triggers, size_t block) {
    QvLogScanner scanner(path, triggers, block);
    std::vector<std::string> lines;
    std::string_view line;
    while (scanner.Next(line)) lines.emplace_back(line);
    return lines;
}

// What the scanner must hand over, written the plain way: every line (the text
// between line ends, the last one without an end included when not empty) that
// holds a trigger, or every line without triggers, leading NUL bytes removed;
// NUL bytes at the very end of the file are no line.
std::vector<std::string> Expected(const std::string& text, const std::vector<std::string>& triggers) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        bool wanted = triggers.empty();
        for (const std::string& trigger : triggers) wanted = wanted || line.find(trigger) != std::string::npos;
        line.erase(0, std::min(line.find_first_not_of('\0'), line.size()));
        if (wanted && !(line.empty() && end == text.size())) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Texts assembled at random from triggers, their pieces, line ends and NUL runs,
// read in blocks of many sizes: the block edges fall everywhere, through
// triggers, line ends and NUL runs.
TEST(QvLogScannerTest, HandsOverTheLinesHoldingATrigger) {
    const std::vector<std::vector<std::string>> triggerSets = {
        c_logTriggers, {"ab"}, {"a", "aab"}, {}, {"(", "V"}};
    const std::vector<std::string> pieces = {" EID (", "SELVO.B", "QVGVM.B", "QVCD.B", "QV", "EID", " ", "(", "V",
                                             "ab", "a", "b", "x", "\n", "\n", "\n\n", std::string(3, '\0'),
                                             std::string(4100, '\0'), "\r"};
    std::mt19937 random(2026);
    QvTempDir dir;
    for (int round = 0; round < 150; ++round) {
        std::string text;
        int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
        std::string path = dir.Write("log", text);
        for (const auto& triggers : triggerSets) {
            std::vector<std::string> want = Expected(text, triggers);
            for (size_t block : {3, 7, 64, 4096}) {
                ASSERT_EQ(Scan(path, triggers, block), want) << "round " << round << " block " << block;
            }
        }
    }
}

TEST(QvLogScannerTest, UnreadableFilesThrow) {
    QvTempDir dir;
    EXPECT_THROW(QvLogScanner(dir.Path() + "/missing", c_logTriggers), std::runtime_error);
    // Only a regular file is read: a directory is refused when it is opened.
    try {
        QvLogScanner directory(dir.Path(), c_logTriggers);
        std::string_view line;
        directory.Next(line);
        ADD_FAILURE() << "a directory read as a log";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open log file: " + dir.Path());
    }
}

}  // namespace
