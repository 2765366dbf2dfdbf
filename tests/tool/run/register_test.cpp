// The register checker: the device list (-L) and the link and boot check of
// one device (--check) end to end against simulated hosts, with stand-ins for
// lspci and busybox devmem on PATH; the pure helpers in process.

#include "tool/run/register.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "qvsml/pci_address.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"
#include "tests/tool/run_tool.h"

namespace {

using namespace qvdiag;
using qvtest::QvToolFakes;
using qvtest::RunTool;

constexpr int c_nobody = 65534;

TEST(QvDiagRegisterTest, EventSelectorWord) {
    struct Case {
        unsigned v, offset;
    };
    const Case cases[] = {{0, 0}, {0x1C, 8}, {0x203051C, 28}, {0xF, 4}, {0x10, 8}, {0xFFFFFFFF, 32}};
    for (const Case& c : cases) EXPECT_EQ(QvDiagRegister::GetOffset(c.v), c.offset) << std::hex << c.v;
    // Group 2, event 3, lane 5: the digits 8, 2, 0, 3, 0, 5, 1, C.
    const unsigned f = 0x203051C;
    EXPECT_EQ(f | (8u << QvDiagRegister::GetOffset(f)), 0x8203051Cu);
}

TEST(QvDiagRegisterTest, Bar5FromLspci) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<uint64_t> bar5;
    };
    const Case cases[] = {
        {"the 1M region", "\tMemory at 38000000000 (64-bit, prefetchable) [size=256M]\n"
                          "\tMemory at f0000000 (64-bit, non-prefetchable) [size=1M]\n",
         0xf0000000},
        {"the first of two", "\tMemory at d0100000 (32-bit) [size=1M]\n\tMemory at d0200000 (32-bit) [size=1M]\n",
         0xd0100000},
        {"no 1M region", "\tMemory at f0000000 (64-bit) [size=2M]\n", std::nullopt},
        {"not an address", "\tMemory at <unassigned> (64-bit) [size=1M]\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(QvDiagRegister::ParseBar5Addr(c.text), c.bar5) << c.name;
}

// The address of --check passes the library's check: a function 8 to f is no
// PCI function and is refused.
TEST(QvDiagRegisterTest, PciAddressShape) {
    for (const char* good : {"0000:03:00.0", "abcd:ef:1f.7"}) EXPECT_TRUE(qvsml::IsPciAddress(good));
    for (const char* bad : {"", "0000:03:00.0 ", "0000:03:00.0;reboot", "-s 0000:03:00", "0000:03:00:0",
                            "000g:03:00.0", "0000.03:00.0", "0000:03:00.8", "0000:03:00.f"})
        EXPECT_FALSE(qvsml::IsPciAddress(bad)) << bad;
}

class QvDiagRegisterEndToEnd : public qvtest::QvSimHostTest {};

TEST_F(QvDiagRegisterEndToEnd, ListShowsEveryDevice) {
    StartHost("awkward");
    auto run = RunTool({"-L"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    // Device 1's name carries the driver's odd blanks: only its start is pinned.
    const std::string second = "GPU#1        QVR410-AL";
    const size_t at = run.out.find(second);
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t end = run.out.find('\n', at);
    const std::string rest = run.out.substr(0, at) + run.out.substr(end + 1);
    EXPECT_EQ(rest,
              "GPU#0        QVR410-AL   0000:03:00.0   Available (UUID: GPU-51a7000200100300)\n"
              "GPU#100      QVR410-AL PF0000:43:00.0   Available\n"
              "GPU#2        QVR410-AL   0000:13:00.0   Not Available\n"
              "GPU#3        QVR410-AL   0000:23:00.0   Not Available\n"
              "GPU#4        QVR410-AL VF0000:43:00.1   Not Available\n"
              "GPU#5        QVR410-AL VF0000:43:00.2   Not Available\n");
}

TEST(QvDiagRegisterListTest, NoDeviceSaysWhereNoneWasFound) {
    qvtest::QvFakeGpuHost host;  // the driver is loaded, but there is no device
    auto run = RunTool({"-L"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "No device found under the host root " + host.Host().Root() + "\n");
}

// The register file of the stand-in devmem for a healthy QVR310 at BAR5
// 0xf0000000; `changes` replace lines by their first word.
std::string Registers(const std::map<std::string, std::string>& changes = {}) {
    std::map<std::string, std::string> lines = {
        {"0xf0078904", "0x30000000"},           // boot state 0x3000
        {"0xf0078b50", "0x01080000"},           // newer firmware: the second table
        {"window 0x10c0080", "0x01050000"},     // PCIe Gen5 x16
        {"window 0x12c0080", "0x00840000"},     // link 1 Gen4 x8
        {"window 0x14c0080", "0x00110000"},     // link 2 Gen1 x1: not shown
        {"window 0x4000078", "0x00000100"},     // VBIOS header pointer
        {"window 0x4000100", "0x01020304"},     // version
        {"window 0x4000114", "0x00000007"},     // build
        {"window 0x40001e0", "0x41424344"},     // name "DCBA"
        {"window 0x40001e4", "0x00000045"},     // "E"
    };
    for (const auto& [key, value] : changes) lines[key] = value;
    std::string text;
    for (const auto& [key, value] : lines) text += key + " " + value + "\n";
    return text;
}

const char* const c_lspci =
    "03:00.0 Processing accelerators: Device 9999:4180 (rev 01)\n"
    "\tMemory at 38000000000 (64-bit, prefetchable) [size=256M]\n"
    "\tMemory at f0000000 (64-bit, non-prefetchable) [size=1M]\n";

const std::string c_healthy =
    "Smp0 Init.All.Finish\n"
    "PCIe link speed: Gen5\n"
    "PCIe link width: x16\n"
    "Selvo link1 speed: Gen4\n"
    "Selvo link1 width: x8\n"
    "Vbios Version: 1.2.3.4-7\n"
    "Vbios Binary Name: DCBAE\n";

TEST_F(QvDiagRegisterEndToEnd, CheckDecodesTheRegisters) {
    StartHost("small");
    struct Case {
        const char* name;
        std::map<std::string, std::string> changes;
        std::string out;
    };
    const Case cases[] = {
        {"healthy", {}, c_healthy},
        {"degraded link", {{"window 0x10c0080", "0x00830000"}},
         "Smp0 Init.All.Finish\nPCIe link speed: Gen3\nPCIe link width: x8\nSelvo link1 speed: Gen4\n"
         "Selvo link1 width: x8\nVbios Version: 1.2.3.4-7\nVbios Binary Name: DCBAE\n"},
        // 0x2002 names a different step in each table; the switch lies above 0x107ffff.
        {"second table", {{"0xf0078904", "0x20020000"}}, "Smp0 Init.mGPU.Configs\n"},
        {"first table", {{"0xf0078904", "0x20020000"}, {"0xf0078b50", "0x0107ffff"}}, "Smp0 Init.QSFP.Config\n"},
        {"unknown state", {{"0xf0078904", "0x4444ffff"}}, "Smp0 Unknown.State\n"},
        {"no build number", {{"window 0x4000114", "0xffffffff"}}, "Vbios Version: 1.2.3.4\n"},
        {"build number above int", {{"window 0x4000114", "0x80000000"}}, "Vbios Version: 1.2.3.4-2147483648\n"},
        {"erased name",
         {{"window 0x40001e0", "0xffffffff"}, {"window 0x40001e4", "0xffffffff"},
          {"window 0x40001e8", "0xffffffff"}, {"window 0x40001ec", "0xffffffff"}},
         "Vbios Binary Name: Unknown\n"},
        {"name of 16 letters",
         {{"window 0x40001e0", "0x64636261"}, {"window 0x40001e4", "0x68676665"},
          {"window 0x40001e8", "0x6c6b6a69"}, {"window 0x40001ec", "0x706f6e6d"}},
         "Vbios Binary Name: abcdefghijklmnop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvToolFakes fakes;
        fakes.Write("lspci-s.out", c_lspci);
        fakes.Write("devmem.regs", Registers(c.changes));
        auto run = RunTool({"--check", "0000:03:00.0"});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0);
        if (c.out.size() < c_healthy.size() / 2) {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, c.out);
        }
        // Commands carry the listed address or a register address (0xf0078904
        // first), each word an argument of its own.
        EXPECT_EQ(fakes.Calls().rfind("lspci -s 0000:03:00.0 -v\nbusybox devmem 4027025668 32\n", 0), 0u)
            << fakes.Calls();
    }
}

TEST_F(QvDiagRegisterEndToEnd, CheckErrorsExitWithOne) {
    StartHost("small");
    struct Case {
        const char* name;
        std::string bdf;
        const char* lspci;  // nullptr: lspci prints nothing and fails
        std::map<std::string, std::string> changes;
        int uid;
        std::string out, err;
        bool registersTouched;
    };
    const Case cases[] = {
        {"not root", "0000:03:00.0", c_lspci, {}, c_nobody, "", "Error: need root privilege\n", false},
        {"unlisted device", "0000:99:00.0", c_lspci, {}, -1, "", "Error: device 0000:99:00.0 not found\n", false},
        {"not an address", "0000:03:00.0 -v", c_lspci, {}, -1, "", "Error: device 0000:03:00.0 -v not found\n",
         false},
        {"no BAR5", "0000:03:00.0", "\tMemory at f0000000 [size=2M]\n", {}, -1, "",
         "Error: Get bar5 address failed.\n", false},
        {"lspci fails", "0000:03:00.0", nullptr, {}, -1, "", "Error: Get bar5 address failed.\n", false},
        {"failed register read", "0000:03:00.0", c_lspci, {{"window 0x10c0080", "fail"}}, -1,
         "Smp0 Init.All.Finish\nPCIe link speed: Gen0\nPCIe link width: x0\nSelvo link1 speed: Gen4\n"
         "Selvo link1 width: x8\nVbios Version: 1.2.3.4-7\nVbios Binary Name: DCBAE\n",
         "Error: busybox devmem read of 0xf0003fe0 failed\n", true},
        {"failed VBIOS read", "0000:03:00.0", c_lspci, {{"window 0x4000100", "fail"}}, -1,
         "Smp0 Init.All.Finish\nPCIe link speed: Gen5\nPCIe link width: x16\nSelvo link1 speed: Gen4\n"
         "Selvo link1 width: x8\n",
         "Error: busybox devmem read of 0xf0003fe0 failed\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvToolFakes fakes;
        if (c.lspci) fakes.Write("lspci-s.out", c.lspci);
        fakes.Write("devmem.regs", Registers(c.changes));
        auto run = RunTool({"--check", c.bdf}, "", "", c.uid);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(fakes.Calls().find("busybox") != std::string::npos, c.registersTouched) << fakes.Calls();
        // The address reaches lspci only when the library listed it.
        if (c.bdf != "0000:03:00.0") {
            EXPECT_EQ(fakes.Calls(), "");
        }
    }
}

TEST_F(QvDiagRegisterEndToEnd, CheckWithoutBusyboxUsesTheHostsDevMem) {
    StartHost("small");
    QvToolFakes fakes;
    fakes.Write("lspci-s.out", c_lspci);
    ASSERT_EQ(unlink((fakes.Path() + "/busybox").c_str()), 0);
    auto run = RunTool({"--check", "0000:03:00.0"});
    // The simulated host has no /dev/mem: every reading fails and says so.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("Smp0 Unknown.State\nPCIe link speed: Gen0\nPCIe link width: x0\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err.rfind("open /dev/mem failed\n", 0), 0u) << run.err;
}

// /dev/mem of the host is mapped only when it is a character device: past the
// end of a regular file the mapping ends the tool in SIGBUS, and a FIFO would
// hold the open for good. Each run is bounded, so a hang fails.
TEST(QvDiagRegisterDevMemTest, OnlyACharacterDeviceIsMapped) {
    struct Case {
        const char* name;
        std::function<void(qvtest::QvFakeHost&)> make;
        const char* errorLine;  // of every reading
    };
    const Case cases[] = {
        {"an empty file", [](qvtest::QvFakeHost& host) { host.File("/dev/mem"); }, "open /dev/mem failed"},
        {"a FIFO", [](qvtest::QvFakeHost& host) { mkfifo(host.Dir("/dev").Real("/dev/mem").c_str(), 0600); },
         "open /dev/mem failed"},
        {"a directory", [](qvtest::QvFakeHost& host) { host.Dir("/dev/mem"); }, "open /dev/mem failed"},
        // A character device is taken; this one cannot be mapped.
        {"this machine's /dev/null",
         [](qvtest::QvFakeHost& host) { symlink("/dev/null", host.Dir("/dev").Real("/dev/mem").c_str()); },
         "mmap failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::QvFakeGpuHost gpus;
        qvtest::BuildStandardHost(gpus);
        c.make(gpus.Host());
        QvToolFakes fakes;
        fakes.Write("lspci-s.out", c_lspci);
        ASSERT_EQ(unlink((fakes.Path() + "/busybox").c_str()), 0);
        auto run = qvtest::RunToolAtMost(60, {"--check", qvtest::stdhost::c_twoDie});
        if (!run) {
            ADD_FAILURE() << "still running after 60 s";
            continue;
        }
        EXPECT_EQ(run->exitCode, 1);
        EXPECT_EQ(run->out.rfind("Smp0 Unknown.State\nPCIe link speed: Gen0\nPCIe link width: x0\n", 0), 0u)
            << run->out;
        // Every reading fails the same way, and nothing else is said.
        ASSERT_FALSE(run->err.empty());
        std::string each;
        while (each.size() < run->err.size()) each += std::string(c.errorLine) + "\n";
        EXPECT_EQ(run->err, each);
    }
}

}  // namespace
