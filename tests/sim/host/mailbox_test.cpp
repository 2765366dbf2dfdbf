// The register mailbox behind two driver files: register writes through one,
// reads through the other, and a trigger that answers the written request.

#include "sim/host/mailbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "sim/host/dynamic_file.h"

namespace {

using qvsim::QvSimDynamicFile;
using qvsim::QvSimFileSpec;
using qvsim::QvSimMailbox;

std::string NoFile(const std::string&) { return {}; }

// Reads a register through the reading file.
std::string ReadRegister(QvSimDynamicFile& file, const std::string& address) {
    // Writing the address alone selects the register; the snapshot that follows renders its value.
    EXPECT_EQ(file.Write(address + "\n", NoFile), 0);
    return file.Snapshot(NoFile);
}

TEST(SimMailbox, TriggerAnswersTheWrittenRequestThroughTheOtherFile) {
    QvSimFileSpec requests;
    requests.mailbox = "requests";
    QvSimFileSpec registers;
    registers.mailbox = "registers";
    // Answers are keyed by command and sub-command; this payload is what comes back at 0x2100200c.
    registers.mailboxAnswers["4 0"] = {.status = 0, .payload = {0x99, 0x19, 0x01, 0x00}};
    auto now = std::chrono::steady_clock::now();
    QvSimDynamicFile write("/sys/d/smi/writeqvmesmbus", requests, now);
    QvSimDynamicFile read("/sys/d/smi/readqvmesmbus", registers, now);
    // One mailbox shared by both files, so writes through one show up in reads through the other.
    auto mailbox = std::make_shared<QvSimMailbox>();
    write.AttachMailbox(mailbox);
    read.AttachMailbox(mailbox);

    // Before any trigger the status register reads zero.
    EXPECT_EQ(ReadRegister(read, "0x21000010"), "0x00000000\n");
    EXPECT_EQ(write.Write("0x21000014 0x1b00\n", NoFile), 0);
    EXPECT_EQ(write.Write("0x21000018 0x3\n", NoFile), 0);
    EXPECT_EQ(write.Write("0x2100001c 0x4\n", NoFile), 0);  // command 4, sub-command 0
    // Writing the trigger looks up the written command in the answers and fills the reply
    // registers.
    EXPECT_EQ(write.Write("0x2408008c 0x101\n", NoFile), 0);
    EXPECT_EQ(ReadRegister(read, "0x21000010"), "0x80000000\n") << "ready";
    EXPECT_EQ(ReadRegister(read, "0x21002000"), "0x00001b00\n") << "the request's tag";
    EXPECT_EQ(ReadRegister(read, "0x21002004"), "0x00000004\n") << "four words";
    EXPECT_EQ(ReadRegister(read, "0x21002008"), "0x00000004\n") << "command, sub-command, status";
    // The payload bytes are packed low byte first: 0x99, 0x19, 0x01, 0x00 give 0x00011999.
    EXPECT_EQ(ReadRegister(read, "0x2100200c"), "0x00011999\n");

    // A request without an answer sets the error bit instead.
    EXPECT_EQ(write.Write("0x2100001c 0x105\n", NoFile), 0);
    EXPECT_EQ(write.Write("0x2408008c 0x101\n", NoFile), 0);
    EXPECT_EQ(ReadRegister(read, "0x21000010"), "0x00000004\n");

    // A write with no value is refused with -EINVAL, and so is a value wider than 32 bits.
    EXPECT_EQ(write.Write("0x21000014\n", NoFile), -EINVAL);
    EXPECT_EQ(write.Write("0x21000014 0x123456789\n", NoFile), -EINVAL);
    // The reading file takes only an address, so other text is refused.
    EXPECT_EQ(read.Write("status\n", NoFile), -EINVAL);
}

}  // namespace
