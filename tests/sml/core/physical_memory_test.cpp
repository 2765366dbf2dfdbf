// The real road of the physical-memory accesses (no model behind the seam):
// the host's "/dev/mem" is mapped only when it is a character device. Anything
// else at that name fails the access cleanly: a plain file is never mapped (an
// empty one would end the process with SIGBUS at the access), and a FIFO never
// holds the open.

#include "sml/core/physical_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/fake_host.h"

namespace {

using qvsml::ReadPhysical32;
using qvsml::WritePhysical32;

// In the first page: a shared writable mapping of the zero device is a new
// object of the mapping's length, so a word of a later page would fault.
constexpr std::uint64_t c_address = 0x8;

// A read and then a write of one word in a child process, bounded by an
// alarm: the two codes, or how the child ended without giving them (a SIGBUS
// the sanitizer turns into an exit, the alarm of an open that blocks).
std::string AccessesInAChild() {
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(answer[0]);
        ::alarm(5);
        std::uint32_t value = 0;
        const char codes[2] = {static_cast<char>(ReadPhysical32(c_address, value)),
                               static_cast<char>(WritePhysical32(c_address, 0xA1B2C3D4))};
        ::_exit(::write(answer[1], codes, sizeof codes) == sizeof codes ? 0 : 1);
    }
    ::close(answer[1]);
    char codes[2] = {};
    const bool answered = pid > 0 && ::read(answer[0], codes, sizeof codes) == sizeof codes;
    ::close(answer[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "no child";
    if (WIFSIGNALED(status)) return std::string("signal: ") + ::strsignal(WTERMSIG(status));
    if (!answered) return "exit " + std::to_string(WEXITSTATUS(status)) + " without an answer";
    return "read " + std::to_string(codes[0]) + ", write " + std::to_string(codes[1]);
}

TEST(PhysicalMemoryTest, CharacterDeviceIsMapped) {
    qvtest::QvFakeHost host;
    // This machine's zero device: a character device that maps, every word of
    // it reads 0 and a write to it is taken.
    host.Dir("/dev");
    host.Link("/dev/mem", std::filesystem::relative("/dev/zero", host.Real("/dev")).string());
    std::uint32_t value = 0xFFFFFFFF;
    ASSERT_EQ(ReadPhysical32(c_address, value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(WritePhysical32(c_address, 0xA1B2C3D4), QV_SML_SUCCESS);
    EXPECT_EQ(AccessesInAChild(), "read 0, write 0");

    host.Remove("/dev/mem");
    EXPECT_EQ(ReadPhysical32(c_address, value), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(WritePhysical32(c_address, 0), QV_SML_UNEXPECTED_FAILURE);
}

TEST(PhysicalMemoryTest, AnythingButACharacterDeviceFailsTheAccessCleanly) {
    struct Case {
        const char* name;
        std::function<void(qvtest::QvFakeHost&)> lay;
    };
    const Case cases[] = {
        {"empty file", [](qvtest::QvFakeHost& h) { h.File("/dev/mem"); }},
        {"file of three pages", [](qvtest::QvFakeHost& h) { h.File("/dev/mem", std::string(3 * 4096, '\0')); }},
        {"FIFO",
         [](qvtest::QvFakeHost& h) {
             h.Dir("/dev");
             ASSERT_EQ(::mkfifo(h.Real("/dev/mem").c_str(), 0600), 0);
         }},
        {"directory", [](qvtest::QvFakeHost& h) { h.Dir("/dev/mem"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::QvFakeHost host;
        c.lay(host);
        EXPECT_EQ(AccessesInAChild(), "read 1, write 1");
    }
    // Nothing was written into the file that stands in the device's place.
    qvtest::QvFakeHost host;
    host.File("/dev/mem", std::string(3 * 4096, '\0'));
    EXPECT_EQ(WritePhysical32(c_address, 0xA1B2C3D4), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_TRUE(host.Read("/dev/mem") == std::string(3 * 4096, '\0'));
}

}  // namespace
