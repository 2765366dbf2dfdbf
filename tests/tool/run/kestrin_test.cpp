// The orchestrator: its pure helpers and the host advice in process (fake
// host trees), the switch detection and the default run end to end against
// simulated hosts.

#include "tool/run/kestrin.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>

#include "tests/support/fake_host.h"
#include "tests/support/sim_host.h"
#include "tests/tool/run_tool.h"
#include "tool/run/host_advice.h"
#include "tool/run/switch_map.h"

namespace {

using namespace qvdiag;
using qvtest::QvToolFakes;
using qvtest::RunTool;

// The expectations agree with taking the selection modulo the three dies in all (two on device 0,
// one on device 1) and counting dies across devices in order: 3 and 4294967295 are multiples of 3
// and give device 0 die 0, and 4294967294 leaves 2 and gives device 1 die 0.
TEST(QvKestrinTest, KeyboardSelectionMapsOntoTheDies) {
    // Devices 0 and 1 with 2 and 1 dies.
    const std::set<QvDiagDeviceInfo> devices = {{0, 2, 0}, {1, 1, 2}};
    struct Case {
        unsigned selection;
        int id, die;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 0, 0}, {4294967295u, 0, 0}, {4294967294u, 1, 0}};
    for (const Case& c : cases) {
        // Both outputs start at -1, so a call that leaves them untouched fails the comparison
        // instead of matching a (0, 0) case by chance.
        int id = -1, die = -1;
        QvKestrin::GetSelectedDieIndexInfo(devices, c.selection, id, die);
        EXPECT_EQ(std::make_pair(id, die), std::make_pair(c.id, c.die)) << c.selection;
    }
}

// Tabs and spaces both separate words, runs of them and leading or trailing blanks produce no
// empty words, and double quotes are kept inside the words rather than grouping them.
TEST(QvKestrinTest, ProgramTextSplitsAtBlanksOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"sleep 100", {"sleep", "100"}},
        {"  a\tb  c ", {"a", "b", "c"}},
        {"echo \"x y\"", {"echo", "\"x", "y\""}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(QvKestrin::SplitProgramArgs(c.text), c.words) << c.text;
}

// Forks two children and checks that the list read for this process's pid contains both children
// but not the process itself.
TEST(QvKestrinTest, DirectChildrenFromProc) {
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child sleeps until a signal ends it, and _exit leaves without running the
            // parent's exit handlers or the test framework's teardown in the child.
            pause();
            _exit(0);
        }
    }
    // The list is read while both children are still alive, before any of them is killed.
    std::vector<int> got = GetDirectChildren(getpid());
    for (pid_t child : children) {
        EXPECT_NE(std::find(got.begin(), got.end(), child), got.end()) << child;
        // Each child is killed and then reaped, so no zombie outlives the test.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(std::find(got.begin(), got.end(), getpid()), got.end());
}

// The parent node is the path component before the last one; a path with a single component or no
// slash gives an empty string.
TEST(QvKestrinTest, ParentNodeOfADevicePath) {
    struct Case {
        const char* path;
        const char* parent;
    };
    const Case cases[] = {
        {"/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:00.0", "0000:01:00.0"},
        {"/sys/devices/pci0000:00/0000:00:01.0", "pci0000:00"},
        {"/0000:02:00.0", ""},
        {"/a/b", ""},  // the component before the last begins the path
        {"nothing", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QvSwitchMap::ExtractParentNode(c.path), c.parent) << c.path;
}

// A 4096-byte configuration space with extended capabilities at the given
// offsets: (offset, id, next offset, the two serial words when the id is 3).
struct Capability {
    // low and high default to 0, so the capabilities that are not serial numbers leave those words
    // zero.
    uint32_t offset, id, next, low = 0, high = 0;
};

// Builds a zeroed 4096-byte space and writes each capability's header at its offset, with its two
// serial words in the next two dwords.
std::vector<unsigned char> Config(const std::vector<Capability>& capabilities) {
    std::vector<unsigned char> config(4096, 0);
    // Stores a word little-endian and drops any byte past the end, so a capability at 0xffc keeps
    // its header but loses both serial words.
    auto put = [&config](uint32_t offset, uint32_t word) {
        for (int b = 0; b < 4 && offset + b < config.size(); ++b)
            config[offset + b] = static_cast<unsigned char>(word >> (8 * b));
    };
    for (const Capability& c : capabilities) {
        // The header follows the PCIe extended capability layout: the id in bits 0-15, version 1
        // in bits 16-19, the next offset in bits 20-31. For example, id 3 with next 0x148 gives
        // 0x14810003.
        put(c.offset, c.id | 0x10000 | c.next << 20);
        put(c.offset + 4, c.low);
        put(c.offset + 8, c.high);
    }
    return config;
}

TEST(QvKestrinTest, SerialNumberFromTheExtendedCapabilities) {
    struct Case {
        const char* name;
        std::vector<Capability> capabilities;
        const char* serial;
    };
    // The serial is the high word then the low word, each as eight hex digits, so {0x89abcdef,
    // 0x01234567} reads 0123456789abcdef. A next pointer below 0x100, one at 0x1000 past the
    // space, or one pointing back to itself ends the walk with no serial instead of looping.
    const Case cases[] = {
        {"first capability", {{0x100, 3, 0, 0x89abcdef, 0x01234567}}, "0123456789abcdef"},
        {"after others", {{0x100, 1, 0x148, 0, 0}, {0x148, 0xb, 0x200, 0, 0}, {0x200, 3, 0, 0x42, 0xa}},
         "0000000a00000042"},
        {"none", {{0x100, 1, 0x148, 0, 0}, {0x148, 0xb, 0, 0, 0}}, ""},
        {"empty list", {}, ""},
        {"next below 0x100", {{0x100, 1, 0x40, 0, 0}}, ""},
        {"next beyond the space", {{0x100, 1, 0x1000 >> 0, 0, 0}}, ""},
        {"loop", {{0x100, 1, 0x100, 0, 0}}, ""},
        // A serial capability in the last word has no room for its serial.
        {"serial in the last word", {{0x100, 1, 0xffc, 0, 0}, {0xffc, 3, 0, 0, 0}}, ""},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> config = Config(c.capabilities);
        // The parser is given only a pointer, so the buffer must always hold the whole 4096 bytes.
        EXPECT_EQ(QvSwitchMap::ParseSerialNumber(config.data()), c.serial) << c.name;
    }
}

// Only a line holding ACSCtl:, at least one blank (a space or a tab), then SrcValid+ counts;
// SrcValid-, the ACSCap line, and a match split across two lines count nothing.
TEST(QvKestrinTest, AcsSourceValidationCount) {
    struct Case {
        const char* text;
        unsigned count;
    };
    const Case cases[] = {
        {"", 0},
        {"\t\tACSCtl:\tSrcValid+ TransBlk- ReqRedir+\n", 1},
        {"ACSCtl: SrcValid+\nACSCtl:   SrcValid+\n", 2},
        {"ACSCtl: SrcValid- TransBlk+\n", 0},
        {"ACSCtl:SrcValid+\n", 0},  // the blank is required
        {"ACSCap: SrcValid+\n", 0},
        {"ACSCtl:\n SrcValid+\n", 0},  // within one line
    };
    for (const Case& c : cases) EXPECT_EQ(QvHostAdvice::CountAcsSourceValid(c.text), c.count) << c.text;
}

// The host advice read from a fake host tree, with a stand-in lspci.
class QvKestrinHostAdvice : public testing::Test {
protected:
    // Every test starts with the cpu directory present, even one that writes no governor files.
    void SetUp() override { m_host.Dir("/sys/devices/system/cpu"); }
    // Each call runs the host advice anew on fresh streams, requires the error stream to stay
    // empty, and returns only standard output.
    std::string Advice() {
        std::ostringstream out, err;
        QvKestrin kestrin(out, err);
        kestrin.HostDiag();
        EXPECT_EQ(err.str(), "");
        return out.str();
    }
    // The fake tree that the advice reads in place of the real files.
    qvtest::QvFakeHost m_host;
    // Supplies the lspci the advice runs; its output comes from lspci-vvv.out, and it records each
    // call.
    QvToolFakes m_fakes;
};

// Printed after the command line or grub line that turned the IOMMU on.
const std::string c_iommuAdvice =
    "Iommu is enabled, *Suggest: disable iommu for performance test\n"
    "1. vi /etc/default/grub\n"
    "2. edit the file, iommu=off\n"
    "3. update-grub\n"
    "4. reboot\n";

TEST_F(QvKestrinHostAdvice, Governors) {
    m_host.File("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n");
    m_host.File("/sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "powersave\n");
    m_host.Dir("/sys/devices/system/cpu/cpufreq");
    m_host.File("/sys/devices/system/cpu/online", "0-1\n");
    // Only the CPU that is not on performance is listed, by its directory and governor, and the
    // suggestion follows it once.
    EXPECT_EQ(Advice(), "/sys/devices/system/cpu/cpu1 powersave\n*Suggest: sudo cpufreq-set -g performance\n");
    // Every CPU on powersave: one line, for the first listed.
    m_host.File("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n");
    const std::string advice = Advice();
    // The test accepts either CPU as the one listed.
    EXPECT_TRUE(advice == "/sys/devices/system/cpu/cpu0 powersave\n*Suggest: sudo cpufreq-set -g performance\n" ||
                advice == "/sys/devices/system/cpu/cpu1 powersave\n*Suggest: sudo cpufreq-set -g performance\n")
        << advice;
}

TEST_F(QvKestrinHostAdvice, Iommu) {
    struct Case {
        const char* name;
        const char* cmdline;
        const char* grub;
        std::string advice;
    };
    const char* const plainGrub = "GRUB_DEFAULT=0\nGRUB_CMDLINE_LINUX=\"quiet\"\n";
    // An iommu or intel_iommu or amd_iommu set to on or pt, on the kernel line or on an
    // uncommented GRUB_CMDLINE_LINUX or GRUB_CMDLINE_LINUX_DEFAULT line, gives the advice, and the
    // line is echoed first. iommu=off on the kernel line outweighs iommu=on in grub, and one
    // vendor's off does not cancel the other's on.
    const Case cases[] = {
        {"nothing", "ro quiet\n", plainGrub, ""},
        {"kernel line", "ro intel_iommu=on iommu=pt\n", plainGrub, "ro intel_iommu=on iommu=pt\n" + c_iommuAdvice},
        {"explicitly off", "ro iommu=off\n", "GRUB_CMDLINE_LINUX=\"iommu=on\"\n", ""},
        {"all off", "ro intel_iommu=off amd_iommu=off\n", plainGrub, ""},
        {"off and on", "ro amd_iommu=off intel_iommu=on\n", plainGrub,
         "ro amd_iommu=off intel_iommu=on\n" + c_iommuAdvice},
        {"grub", "ro quiet\n", "GRUB_DEFAULT=0\nGRUB_CMDLINE_LINUX=\"intel_iommu=on\"\n",
         "GRUB_CMDLINE_LINUX=\"intel_iommu=on\"\n" + c_iommuAdvice},
        {"grub commented", "ro quiet\n", " \t# GRUB_CMDLINE_LINUX=\"iommu=pt\"\n", ""},
        {"grub pass-through", "ro\n", "#x\nGRUB_CMDLINE_LINUX_DEFAULT=\"iommu=pt\"\n",
         "GRUB_CMDLINE_LINUX_DEFAULT=\"iommu=pt\"\n" + c_iommuAdvice},
    };
    // The same fixture serves every case; both files are overwritten before each run, so no case
    // depends on the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.File("/proc/cmdline", c.cmdline);
        m_host.File("/etc/default/grub", c.grub);
        EXPECT_EQ(Advice(), c.advice);
    }
    // Files that cannot be read give no advice.
    m_host.Remove("/proc/cmdline").Remove("/etc/default/grub");
    EXPECT_EQ(Advice(), "");
}

// The advice needs two or more ports with source validation on; a single port gives nothing.
TEST_F(QvKestrinHostAdvice, AccessControlServices) {
    const std::string port = "\t\tACSCtl:\tSrcValid+ TransBlk- ReqRedir+ CmpltRedir+ UpstreamFwd+\n";
    struct Case {
        int ports;
        std::string advice;
    };
    const Case cases[] = {
        {0, ""}, {1, ""}, {2, "PCIe ACS is enabled, suggest: use BMC/BIOS to disable PCIe ACS\n"}};
    for (const Case& c : cases) {
        // The bridge line has no ACSCtl, so the zero-port case counts nothing.
        std::string text = "00:01.0 PCI bridge: Intel Corporation Device 347a\n";
        for (int i = 0; i < c.ports; ++i) text += port;
        m_fakes.Write("lspci-vvv.out", text);
        EXPECT_EQ(Advice(), c.advice) << c.ports;
    }
    // Checks that the advice ran lspci with -vvv.
    EXPECT_NE(m_fakes.Calls().find("lspci -vvv\n"), std::string::npos);
    // Without lspci: no advice and nothing on the error stream.
    ASSERT_EQ(unlink((m_fakes.Path() + "/lspci").c_str()), 0);
    EXPECT_EQ(Advice(), "");
}

TEST(QvKestrinRootTest, NonRootRunStopsFirst) {
    std::ostringstream out, err;
    QvKestrin kestrin(out, err);
    // Drops the effective uid to an unprivileged one; the test must itself run as root, or
    // restoring uid 0 below fails.
    ASSERT_EQ(seteuid(65534), 0);
    const int exitCode = kestrin.Execute({{0, 1, 0}}, QvDiagTarget{}, 0, "", true, true);
    // Root is restored before the output is checked, so a failed expectation leaves later tests
    // running with root.
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Error: run with root privilege\n");
}

// ---------------------------------------------------------------------------
// End to end

class QvKestrinEndToEnd : public qvtest::QvSimHostTest {};

// A host of QVR410 boards without the debugfs register window (so the event
// snapshots are quick), with the given bridges and GPUs.
std::string SwitchHost(const std::string& bridges, const std::vector<std::string>& devices) {
    // The debugfs flag is off and the bridges object is inserted verbatim, so each case decides
    // which ports exist and which carry a serial.
    std::string text = R"({"name": "switches", "driver": {"debugfs": false}, "bridges": )" + bridges +
                       R"(, "devices": [)";
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i) text += ", ";
        // Every device gets the same card name and library outputs, followed by the pci address
        // and bridge chain that the caller supplies.
        text += R"({"card_name": "QVR410-AL", "smi": {"showvbios": "VBIOS version: 1\n",)"
                R"( "showdriverversion": "driver version: 3\n"}, )" +
                devices[i] + "}";
    }
    return text + "]}";
}

// GPUs are grouped by the serial of the ports above them. The serial is padded to 16 hex digits
// and printed as byte pairs: "a" becomes 00-00-00-00-00-00-00-0a, and "b00000001" becomes
// 00-00-00-0b-00-00-00-01. Ports without any serial give the warning.
TEST_F(QvKestrinEndToEnd, SwitchDetectionGroupsByTheBridgesSerial) {
    struct Case {
        const char* name;
        std::string bridges;
        std::vector<std::string> devices;
        std::string out, err;
    };
    const std::string rootPorts = R"("0000:00:01.0": {}, "0000:00:02.0": {})";
    const Case cases[] = {
        {"one switch, two ports of one serial",
         R"({"0000:01:00.0": {}, "0000:02:01.0": {"serial": "123456789abcdef"},)"
         R"( "0000:02:02.0": {"serial": "123456789abcdef"}})",
         {R"("pci": "0000:03:00.0", "bridges": ["0000:00:01.0", "0000:01:00.0", "0000:02:01.0"])",
          R"("pci": "0000:04:00.0", "bridges": ["0000:00:01.0", "0000:01:00.0", "0000:02:02.0"])"},
         "Switch 01-23-45-67-89-ab-cd-ef:\nDevice0  Device1  \n\n", ""},
        {"two switches",
         R"({"0000:02:01.0": {"serial": "a"}, "0000:12:01.0": {"serial": "b00000001"}})",
         {R"("pci": "0000:03:00.0", "bridges": ["0000:00:01.0", "0000:02:01.0"])",
          R"("pci": "0000:13:00.0", "bridges": ["0000:00:02.0", "0000:12:01.0"])"},
         "", ""},
        {"root port without serial", "{" + rootPorts + "}",
         {R"("pci": "0000:03:00.0", "bridges": ["0000:00:01.0"])"}, "", "Warning: no switch found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own host and stops it at the end of the loop body, so no
        // description carries over to the next case.
        StartHostJson(SwitchHost(c.bridges, c.devices));
        qvtest::QvTempDir cwd;
        auto run = RunTool({"--module", "vswitch", "-i", "0"}, cwd.Path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, c.err);
        // The basic information, then the switches only: no host advice.
        const size_t start = run.out.find("Zelu version");
        ASSERT_NE(start, std::string::npos) << run.out;
        // Skips the newline that ends the version line plus one more character, the blank line
        // that follows, so the text left is the switch groups alone.
        const std::string switches = run.out.substr(run.out.find('\n', start) + 2);
        // Only the two-switch case has neither expected output nor warning; its groups may come in
        // either order, so each one is searched for on its own.
        if (c.out.empty() && c.err.empty()) {
            // Two groups, in the map's own order.
            EXPECT_NE(switches.find("Switch 00-00-00-00-00-00-00-0a:\nDevice0  \n\n"), std::string::npos) << switches;
            EXPECT_NE(switches.find("Switch 00-00-00-0b-00-00-00-01:\nDevice1  \n\n"), std::string::npos) << switches;
            // Both group texts have the same length, so twice that length proves that nothing else
            // was printed.
            EXPECT_EQ(switches.size(), 2 * std::string("Switch 00-00-00-00-00-00-00-0a:\nDevice0  \n\n").size());
        } else {
            EXPECT_EQ(switches, c.out);
        }
        Host().Stop();
    }
}

TEST_F(QvKestrinEndToEnd, BrokenCapabilityListFindsNoSwitch) {
    // A self-looping capability at 0x100 in the bridge's config file; detection must finish and
    // report no switch.
    std::vector<unsigned char> config = Config({{0x100, 1, 0x100, 0, 0}});
    std::string hex;
    char byte[4];
    for (unsigned char b : config) {
        // Each byte becomes two hex digits and a space, which with the terminator fills the
        // four-byte buffer.
        std::snprintf(byte, sizeof byte, "%02x ", b);
        hex += byte;
    }
    StartHostJson(SwitchHost(R"({"0000:02:01.0": {"files": {"config": {"hex": ")" + hex + R"("}}}})",
                             {R"("pci": "0000:03:00.0", "bridges": ["0000:00:01.0", "0000:02:01.0"])"}));
    qvtest::QvTempDir cwd;
    auto run = RunTool({"--module", "vswitch"}, cwd.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "Warning: no switch found\n");
}

// ---------------------------------------------------------------------------
// Whole runs

// The run's log file in `cwd` (the day's file).
std::string ReadLog(const qvtest::QvTempDir& cwd) {
    std::string text;
    // directory_iterator throws when the log directory does not exist, so callers must check for
    // it first.
    for (const auto& entry : std::filesystem::directory_iterator(cwd.Path() + "/qvdiag-log")) {
        std::ifstream in(entry.path());
        text += std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return text;
}

// Waits until the log holds `text`.
bool WaitForLog(const qvtest::QvTempDir& cwd, const std::string& text, int seconds = 240) {
    // Polls every 100 ms, so the default of 240 seconds allows 2400 tries.
    for (int i = 0; i < seconds * 10; ++i) {
        // The error_code overload of exists does not throw while the directory is still missing.
        std::error_code missing;
        if (std::filesystem::exists(cwd.Path() + "/qvdiag-log", missing) &&
            ReadLog(cwd).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The hosts' description makes each -i value fail a different check; every run must exit with 1,
// print its error, and show no result table.
TEST_F(QvKestrinEndToEnd, RefusedRuns) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-i", "0"}, "Error: please disable device0 sgpu mode.\n"},
        {{"-i", "100"}, "Error: please disable virtualization.\n"},
        {{"-i", ""}, "Error: the device list is empty.\n"},
    };
    StartHost("awkward");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // Fresh fakes and a fresh working directory for each case, so no log or call record
        // carries over.
        QvToolFakes fakes;
        qvtest::QvTempDir cwd;
        auto run = RunTool(c.args, cwd.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("+------+"), std::string::npos) << run.out;
    }
}

TEST_F(QvKestrinEndToEnd, ModuleRunShowsTheMonitorsBesideIt) {
    qvtest::QvTempDir description;
    const std::string host = qvtest::WithoutRegisterWindow(description, "small");
    StartHost(host);
    // The compute-runtime stand-in reads the same description.
    qvtest::QvScopedEnv runtime("QV_SIM_DESCRIPTION", host.c_str());
    QvToolFakes fakes;
    qvtest::QvTempDir cwd;
    // One stress cycle keeps the memory-controller run short.
    const std::string config = cwd.Write("config.json", R"({"memorytest": {"mc_stress_cycles": 1}})");
    auto run = RunTool({"--module", "mc", "-c", config}, cwd.Path());
    EXPECT_EQ(run.exitCode, 0);
    // rfind at position 0 checks that the output starts with the version and product header.
    EXPECT_EQ(run.out.rfind("Selvo Diagnostic Tool Version: 2.2.12\n\nProduct                    : QVR410-AL\n", 0), 0u)
        << run.out;
    const std::string line = "+------+--------+--------+\n";
    // The expected text stops at the power cell, whose value the test does not fix.
    const std::string head = line + "| Dev  | MC     | power  |\n" + line + "| 0    | PASS   | ";
    EXPECT_NE(run.out.find(head), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    // The monitors made their checks before the run ended.
    const std::string log = ReadLog(cwd);
    EXPECT_NE(log.find("QvDiagPower::Run()"), std::string::npos) << log;
    EXPECT_NE(log.find("QvDiagTemperature::Run()"), std::string::npos) << log;
}

// Records the stop signals the test process gets while it lives.
class QvStopSignalWatch {
public:
    // Installs one handler for both SIGTERM and SIGINT that only sets the flag, and keeps the
    // previous actions so the destructor can restore them.
    QvStopSignalWatch() {
        struct sigaction action {};
        // A lambda that captures nothing converts to the plain function pointer that sa_handler
        // takes.
        action.sa_handler = [](int) { s_received = 1; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &m_term);
        sigaction(SIGINT, &action, &m_int);
    }
    ~QvStopSignalWatch() {
        sigaction(SIGTERM, &m_term, nullptr);
        sigaction(SIGINT, &m_int, nullptr);
    }
    bool Received() const { return s_received != 0; }

private:
    // volatile sig_atomic_t is the type a signal handler may write and the main flow may read.
    static inline volatile sig_atomic_t s_received = 0;
    struct sigaction m_term {}, m_int {};
};

// A -r program that leaves the group it was started in for the tool's own and
// ignores the stop is still killed after the grace, and the tool's group (the
// test's too) gets no signal on its behalf.
TEST_F(QvKestrinEndToEnd, ProgramThatLeavesItsGroupIsKilledAfterTheGrace) {
    qvtest::QvTempDir cwd;
    StartHost(qvtest::WithoutRegisterWindow(cwd, "small"));
    QvToolFakes fakes;
    qvtest::QvScopedEnv term("TERM", "xterm");
    // Set up before the tool starts, so any stop signal sent to the test's process group during
    // the run is recorded.
    const QvStopSignalWatch watch;
    // The -r program writes "escaped", its pid and its process group to the record file once it
    // has moved into the tool's group.
    qvtest::QvToolProcess tool({"-m", "-r", "qv-test-child " + cwd.Path() + "/record escaped"}, cwd.Path());
    std::string record;
    // Waits up to 240 s, in 100 ms steps, for the record's full line.
    for (int i = 0; i < 2400 && record.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        record = cwd.Read("record");
    }
    std::istringstream words(record);
    std::string word;
    pid_t program = 0, group = 0;
    ASSERT_TRUE(words >> word >> program >> group && word == "escaped") << record;
    // Never left behind, whatever the test finds.
    struct QvProgramKiller {
        pid_t pid;
        ~QvProgramKiller() { kill(pid, SIGKILL); }
    } killer{program};
    // The program now shares the tool's group, so a signal sent to that group would also reach the
    // tool and the test.
    ASSERT_EQ(group, getpgid(tool.Pid()));

    // The grace after SIGTERM is 5 s; the rest is the monitor loop's second
    // and the end of the run on a loaded machine.
    ASSERT_EQ(kill(tool.Pid(), SIGINT), 0);
    auto run = tool.WaitAtMost(5 + 10);
    ASSERT_TRUE(run.has_value()) << "still running 15 s after SIGINT";
    EXPECT_EQ(run->exitCode, 0);
    EXPECT_NE(run->out.find("child process id: " + std::to_string(program) +
                            ", killed: still running 5 s after SIGTERM\n"),
              std::string::npos)
        << run->out;
    // Signal 0 only probes: it fails once the process is gone and reaped, whereas an unreaped
    // zombie would still succeed.
    EXPECT_EQ(kill(program, 0), -1);  // ended, and waited for by the tool
    // The tool ended the program without signalling its own group, which the test process shares.
    EXPECT_FALSE(watch.Received());
}

TEST_F(QvKestrinEndToEnd, EventCountersThatChangedAreLogged) {
    // Unlike the hosts built without the register window, this one keeps it, so the counters can
    // be read and changed.
    StartHost("small");
    QvToolFakes fakes;
    qvtest::QvScopedEnv term("TERM", "xterm");
    qvtest::QvTempDir cwd;
    qvtest::QvToolProcess tool({"-m"}, cwd.Path());
    // The first snapshot is taken before the modules start.
    ASSERT_TRUE(WaitForLog(cwd, "QvDiagPower::Run()"));
    // PCIe controller 0 reads its counters at 0x10c02cc: 0x2a from now on, under
    // the selection the library left in place.
    ASSERT_EQ(Host().Write("/sys/kernel/debug/qvcd/reg_dump", "0000002a010c02cc"), 0);
    // Ends the run; its final snapshot is compared with the first one.
    kill(tool.Pid(), SIGINT);
    auto run = tool.Wait();
    EXPECT_EQ(run.exitCode, 0);
    const std::string log = ReadLog(cwd);
    EXPECT_NE(log.find("QvKestrin::CompareEvent device 0 [pcie lane0 EBUF Overflow] change form 0x00000000 to "
                       "0x0000002a"),
              std::string::npos);
    // A second counter of the same controller is also logged as changed.
    EXPECT_NE(log.find("[pcie lane0 Rx TLP with Prefix] change form"), std::string::npos);
    // Counters that did not change, such as those of qvlk1, are not logged at all.
    EXPECT_EQ(log.find("[qvlk1 "), std::string::npos);
}

}  // namespace
