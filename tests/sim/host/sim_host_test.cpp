// The served tree as the library and the shell see it: paths, links, the
// answers of dynamic files, faults, and no mount left behind.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "qvsml/host_root.h"
#include "sml/core/device.h"
#include "sml/core/driver_interface_manager.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/system_manager.h"
#include "tests/support/fake_host.h"
#include "tests/support/sim_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qvtest::QvSimHost;
using qvtest::QvSimHostMountedAt;

// Runs a command (argument vector, no shell); returns its exit status and output.
int RunCommand(const std::vector<std::string>& args, std::string* output = nullptr) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RealHostPath(const std::string& hostPath) {
    char resolved[PATH_MAX];
    if (!realpath(qvsml::HostPath(hostPath).c_str(), resolved)) return "(unresolved)";
    return qvsml::FromHostPath(resolved);
}

std::string ReadLink(const std::string& hostPath) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(qvsml::HostPath(hostPath).c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string("(no link)") : std::string(buffer, static_cast<std::size_t>(n));
}

std::string ReadAll(const std::string& hostPath) {
    std::ifstream in(qvsml::HostPath(hostPath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SimHostTest : public qvtest::QvSimHostTest {};

TEST_F(SimHostTest, UpServesTheTreeAndStopLeavesNoMount) {
    const char* before = std::getenv("QV_HOST_ROOT");
    std::string saved = before ? before : "";
    QvSimHost host;
    ASSERT_TRUE(host.Start("small")) << host.Error();
    std::string root = host.Root();
    EXPECT_TRUE(QvSimHostMountedAt(root));
    EXPECT_EQ(std::string(std::getenv("QV_HOST_ROOT")), root);
    EXPECT_EQ(host.Read("/sys/bus/pci/devices/0000:03:00.0/vendor"), "0x9999\n");
    std::string workDir = fs::path(root).parent_path();
    host.Stop();
    EXPECT_FALSE(QvSimHostMountedAt(root));
    EXPECT_FALSE(fs::exists(workDir)) << "the tree is removed";
    const char* after = std::getenv("QV_HOST_ROOT");
    EXPECT_EQ(after ? std::string(after) : std::string(), saved);
    host.Stop();   // twice is harmless
}

// What discovery and the topology read: the PCI device list, device links
// into the PCI tree, the driver links, the class directory, DRM names.
TEST_F(SimHostTest, LibraryFacingLayoutOfTheFullHost) {
    ASSERT_NO_FATAL_FAILURE(StartHost("full"));
    struct LinkCase {
        const char* path;
        const char* realPath;
    };
    const LinkCase links[] = {
        {"/sys/bus/pci/devices/0000:03:00.0", "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:00.0/0000:03:00.0"},
        {"/sys/bus/pci/devices/0000:94:00.0", "/sys/devices/pci0000:80/0000:80:03.0/0000:91:00.0/0000:92:01.0/0000:94:00.0"},
        {"/sys/bus/pci/devices/0000:05:00.0", "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:02.0/0000:05:00.0"},
        {"/sys/bus/pci/devices/0000:02:00.0", "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:00.0"},
        {"/sys/bus/pci/devices/0000:13:00.0/driver", "/sys/bus/pci/drivers/qvcd"},
        {"/sys/bus/pci/devices/0000:05:00.0/driver", "/sys/bus/pci/drivers/mlx5_core"},
        {"/sys/bus/pci/drivers/qvcd/0000:84:00.0", "/sys/devices/pci0000:80/0000:80:01.0/0000:81:00.0/0000:82:01.0/0000:84:00.0"},
        {"/sys/class/selvo/qvcd", "/sys/devices/virtual/selvo/qvcd"},
        {"/dev/dri/by-path/pci-0000:04:00.0-render", "/dev/dri/renderD129"},
        {"/dev/dri/by-path/pci-0000:04:00.0-card", "/dev/dri/card1"},
        {"/proc/4242/fd/3", "/dev/qvcd"},
    };
    for (const auto& c : links) EXPECT_EQ(RealHostPath(c.path), c.realPath) << c.path;
    // Links are relative, as sysfs makes them, so they resolve under any root.
    EXPECT_EQ(ReadLink("/sys/bus/pci/devices/0000:03:00.0"),
              "../../../devices/pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:00.0/0000:03:00.0");
    EXPECT_EQ(ReadLink("/sys/bus/pci/devices/0000:03:00.0/driver"), "../../../../../../bus/pci/drivers/qvcd");

    // The PCI device list in alphabetical order: bridges, the GPUs and the NIC.
    std::vector<std::string> gpus;
    struct dirent** names = nullptr;
    int n = scandir(qvsml::HostPath("/sys/bus/pci/devices").c_str(), &names, nullptr, alphasort);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
        std::string name = names[i]->d_name;
        free(names[i]);
        if (name == "." || name == "..") continue;
        if (ReadAll("/sys/bus/pci/devices/" + name + "/vendor") == "0x9999\n") gpus.push_back(name);
    }
    free(names);
    EXPECT_EQ(gpus, (std::vector<std::string>{"0000:03:00.0", "0000:04:00.0", "0000:13:00.0", "0000:14:00.0",
                                              "0000:83:00.0", "0000:84:00.0", "0000:93:00.0", "0000:94:00.0"}));

    // Files as the driver writes them.
    const std::string dev = "/sys/bus/pci/devices/0000:83:00.0";
    EXPECT_EQ(ReadAll(dev + "/numa_node"), "1\n");
    EXPECT_EQ(ReadAll(dev + "/local_cpulist"), "32-63\n");
    EXPECT_EQ(ReadAll(dev + "/smi/showisaversion"), "isa major: 15\nisa minor: 22\n");
    EXPECT_EQ(ReadAll(dev + "/smi1/showtopology"), "topology kind: 4\nposition: 0\ndie_id: 1\n");
    EXPECT_EQ(ReadAll(dev + "/smi/showcardname"), "QVP190-A\n");
    const std::string node = "/sys/class/selvo/qvcd/layout/nodes/4";
    EXPECT_EQ(ReadAll(node + "/location"), "0000:83:00.0\n");
    EXPECT_EQ(ReadAll(node + "/gid"), std::to_string(0x5a10 + 4 * 0x10) + "\n");
    EXPECT_NE(ReadAll(node + "/properties").find("topology_id 4\n"), std::string::npos);
    // The bridge above a GPU carries the switch's serial number.
    std::string config = ReadAll("/sys/bus/pci/devices/0000:82:00.0/config");
    ASSERT_EQ(config.size(), 4096u);
    EXPECT_EQ(static_cast<unsigned char>(config[0x100]), 0x03) << "Device Serial Number capability";
    EXPECT_EQ(static_cast<unsigned char>(config[0x104]), 0x03) << "low byte of ...f603";
}

TEST_F(SimHostTest, FindCatReadlinkAndRealpathWork) {
    ASSERT_NO_FATAL_FAILURE(StartHost("small"));
    const std::string root = Host().Root();
    std::string out;
    ASSERT_EQ(RunCommand({"find", root + "/sys", "-name", "showtopology"}, &out), 0);
    EXPECT_EQ(out, root + "/sys/devices/pci0000:00/0000:00:01.1/0000:03:00.0/smi/showtopology\n");
    // As on sysfs, `find -L` would meet the loops of driver and subsystem links;
    // a device link with a trailing slash is followed.
    ASSERT_EQ(RunCommand({"find", root + "/sys/bus/pci/devices/0000:03:00.0/", "-name", "showvendorid"}, &out), 0);
    EXPECT_EQ(out, root + "/sys/bus/pci/devices/0000:03:00.0/smi/showvendorid\n");
    ASSERT_EQ(RunCommand({"cat", root + "/sys/bus/pci/devices/0000:03:00.0/smi/showvendorid"}, &out), 0);
    EXPECT_EQ(out, "vendor id: 0x9999\n");
    ASSERT_EQ(RunCommand({"readlink", root + "/sys/class/selvo/qvcd"}, &out), 0);
    EXPECT_EQ(out, "../../devices/virtual/selvo/qvcd\n");
    ASSERT_EQ(RunCommand({"realpath", root + "/sys/bus/pci/devices/0000:03:00.0/driver"}, &out), 0);
    EXPECT_EQ(out, root + "/sys/bus/pci/drivers/qvcd\n");
    // A dynamic file is an ordinary file to the shell, of a page's size like sysfs.
    struct stat st {};
    ASSERT_EQ(stat((root + "/sys/kernel/debug/qvcd/reg_dump").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 4096);
}

constexpr const char* c_behaviourHost = R"({
  "name": "behaviours",
  "journal": "/var/lib/qv-simhost/writes.log",
  "devices": [{
    "pci": "0000:03:00.0", "dies": 1, "gpu_id": 4660,
    "registers": {"0x1000": "0xc0ffee"},
    "smi": {
      "counterctl": {"answers": {"table": {"get pcc": "pcc count: 7\n", "get didt": "didt count: {{n}}\n"},
                                 "default": "unknown request\n", "initial": "no request\n"},
                     "values": {"n": {"kind": "counter", "start": 40, "step": 2}}},
      "showtemp": {"text": "hotspot: {{t}}\nmemory: 4100\n",
                   "values": {"t": {"kind": "drift", "min": 4000, "max": 9000, "step": 300, "start": 6000}}},
      "showuse": {"text": "xcore: {{u}}\n", "values": {"u": {"kind": "counter", "start": 1, "step": 1}}},
      "showvbios": {"text": "version: 1.0\n", "fault": "unreadable"},
      "showmeminfo": {"text": "total: 64\n", "fault": "read_error"},
      "didtctl": {"text": "0\n", "fault": "write_error"},
      "dpmctl": {"text": "0\n", "fault": "unwritable"},
      "showboardtype": {"text": "0x17\n", "fault": "garbage", "garbage": "\u0001#?\n"},
      "showdriverversion": null,
      "showclocks": {"text": "xcore: 1500 MHz\n", "fault": "unreadable", "fault_after": 1}
    }
  }]
})";

TEST_F(SimHostTest, RequestThenAnswerThroughTheMount) {
    ASSERT_NO_FATAL_FAILURE(StartHostJson(c_behaviourHost));
    auto device = qvsml::QvSystemManager::GetInstance()->MockDevice("/sys/bus/pci/devices/0000:03:00.0");
    std::string text;
    ASSERT_EQ(device->FetchDriverData(0, qvsml::SELVO_SMI_COUNTERCTL, text), QV_SML_SUCCESS);
    EXPECT_EQ(text, "no request\n");
    struct Case {
        const char* request;
        const char* answer;
    };
    const Case cases[] = {
        {"get pcc", "pcc count: 7\n"},
        // The counter moves with every read of the file: two reads came before.
        {"get didt", "didt count: 44\n"},
        {"get didt", "didt count: 46\n"},
        {"reset all", "unknown request\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(device->SetDriverData(0, qvsml::SELVO_SMI_COUNTERCTL, c.request), QV_SML_SUCCESS) << c.request;
        ASSERT_EQ(device->FetchDriverData(0, qvsml::SELVO_SMI_COUNTERCTL, text), QV_SML_SUCCESS);
        EXPECT_EQ(text, c.answer) << c.request;
    }
    // Every write is in the journal, in order.
    std::string journal = Host().Read("/var/lib/qv-simhost/writes.log");
    EXPECT_NE(journal.find("/smi/counterctl\tget pcc\\n\n"), std::string::npos) << journal;
    EXPECT_LT(journal.find("get pcc"), journal.find("reset all"));
    // A journal read once already still shows later writes (nothing cached).
    ASSERT_EQ(device->SetDriverData(0, qvsml::SELVO_SMI_COUNTERCTL, "get pcc again"), QV_SML_SUCCESS);
    const std::string later = Host().Read("/var/lib/qv-simhost/writes.log");
    EXPECT_NE(later.find("get pcc again"), std::string::npos) << later;
    EXPECT_GT(later.size(), journal.size());
}

TEST_F(SimHostTest, RegisterReadGoesThroughSelectGpuIdAndRegDump) {
    ASSERT_NO_FATAL_FAILURE(StartHostJson(c_behaviourHost));
    auto device = qvsml::QvSystemManager::GetInstance()->MockDevice("/sys/bus/pci/devices/0000:03:00.0");
    ASSERT_EQ(Host().Write("/sys/kernel/debug/qvcd/select_gpu_id", "4660\n"), 0);
    unsigned value = 0;
    ASSERT_EQ(device->GetRegisterData(0, 0x1000, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 0xc0ffeeu);
    ASSERT_EQ(device->SetRegisterData(0, 0x1000, 0x1234), QV_SML_SUCCESS);
    ASSERT_EQ(device->GetRegisterData(0, 0x1000, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 0x1234u);
    ASSERT_EQ(Host().Write("/sys/kernel/debug/qvcd/select_gpu_id", "65536\n"), 0);
    ASSERT_EQ(device->GetRegisterData(0, 0x1000, &value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 0u) << "another GPU and die: its own registers";
}

TEST_F(SimHostTest, ValuesMoveBetweenReads) {
    ASSERT_NO_FATAL_FAILURE(StartHostJson(c_behaviourHost));
    const std::string smi = "/sys/bus/pci/devices/0000:03:00.0/smi/";
    EXPECT_EQ(ReadAll(smi + "showuse"), "xcore: 1\n");
    EXPECT_EQ(ReadAll(smi + "showuse"), "xcore: 2\n");
    std::set<int> temps;
    for (int i = 0; i < 20; ++i) {
        int t = 0;
        ASSERT_EQ(qvsml::ReadSysfs(smi + "showtemp", qvsml::ExtractValueStrByColon, t), QV_SML_SUCCESS);
        EXPECT_GE(t, 4000);
        EXPECT_LE(t, 9000);
        temps.insert(t);
    }
    EXPECT_GT(temps.size(), 5u);
}

// The full host's event counters through the mount, as the library reads and
// clears them: a clear restarts the counter of that die alone, and PCC and
// DIDT move with time, not with reads.
TEST_F(SimHostTest, BundledCountersRestartPerDieAndCountTime) {
    ASSERT_NO_FATAL_FAILURE(StartHost("full"));
    auto device = qvsml::QvSystemManager::GetInstance()->MockDevice("/sys/bus/pci/devices/0000:03:00.0");
    auto counter = [&](unsigned die, const char* request) {
        std::string text;
        EXPECT_EQ(device->SetDriverData(die, qvsml::SELVO_SMI_COUNTERCTL, request), QV_SML_SUCCESS);
        EXPECT_EQ(device->FetchDriverData(die, qvsml::SELVO_SMI_COUNTERCTL, text), QV_SML_SUCCESS);
        return std::stoul(text.substr(text.find(':') + 1));
    };
    // Before any clear PCC counts from 40; die 0's restarts, after die 1's began.
    ASSERT_EQ(device->SetDriverData(0, qvsml::SELVO_SMI_COUNTERCTL, "3 1"), QV_SML_SUCCESS);
    const unsigned long cleared = counter(0, "3 0");
    EXPECT_GE(counter(1, "3 0"), cleared + 40);
    // Twenty reads move a counter by no more than the time they took.
    for (const char* read : {"3 0", "2 0"}) {
        const auto start = std::chrono::steady_clock::now();
        const unsigned long first = counter(0, read);
        unsigned long last = first;
        for (int i = 0; i < 20; ++i) last = counter(0, read);
        const double ticks = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 0.1;
        EXPECT_LE(double(last - first), ticks + 1) << read;
        // Time does move it: a tick a tenth of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_GE(counter(0, read), last + 2) << read;
    }
}

// Faults give the codes the library's channel and helpers return on a real host.
TEST_F(SimHostTest, FaultsGiveTheErrorsTheLibraryExpects) {
    ASSERT_NO_FATAL_FAILURE(StartHostJson(c_behaviourHost));
    auto device = qvsml::QvSystemManager::GetInstance()->MockDevice("/sys/bus/pci/devices/0000:03:00.0");
    struct Case {
        const char* what;
        qvsml::selvo_smi_opcode opcode;
        bool write;
        QvSmlReturn want;
    };
    const Case cases[] = {
        {"missing file", qvsml::SELVO_SMI_SHOWDRIVERVERSION, false, QV_SML_NOT_SUPPORTED},
        {"missing file, write", qvsml::SELVO_SMI_SHOWDRIVERVERSION, true, QV_SML_NOT_SUPPORTED},
        {"unreadable", qvsml::SELVO_SMI_SHOWVBIOS, false, QV_SML_SYSFS_ERROR},
        {"write refused by the driver", qvsml::SELVO_SMI_DIDTCTL, true, QV_SML_SYSFS_WRITE_ERROR},
        {"not writable", qvsml::SELVO_SMI_DPMCTL, true, QV_SML_SYSFS_ERROR},
        {"garbage still reads", qvsml::SELVO_SMI_SHOWBOARDTYPE, false, QV_SML_SUCCESS},
    };
    for (const auto& c : cases) {
        std::string text = "kept";
        QvSmlReturn got = c.write ? device->SetDriverData(0, c.opcode, "1") : device->FetchDriverData(0, c.opcode, text);
        EXPECT_EQ(got, c.want) << c.what;
    }
    const std::string smi = "/sys/bus/pci/devices/0000:03:00.0/smi/";
    std::string garbage;
    ASSERT_EQ(device->FetchDriverData(0, qvsml::SELVO_SMI_SHOWBOARDTYPE, garbage), QV_SML_SUCCESS);
    EXPECT_EQ(garbage, "\x01#?\n");
    int number = 0;
    EXPECT_EQ(qvsml::ReadSysfs(smi + "showboardtype", qvsml::ExtractRawValueStr, number), QV_SML_SYSFS_ERROR)
        << "garbage does not parse";
    EXPECT_EQ(qvsml::ReadSysfs(smi + "showmeminfo", qvsml::ExtractValueStrByColon, number), QV_SML_SYSFS_ERROR)
        << "a read that fails gives no line";
    // A fault that starts after the first open: the first read works, the next is refused.
    EXPECT_EQ(qvsml::ReadSysfs(smi + "showclocks", qvsml::ExtractValueStrByColon, number), QV_SML_SUCCESS);
    EXPECT_EQ(number, 1500);
    EXPECT_EQ(qvsml::ReadSysfs(smi + "showclocks", qvsml::ExtractValueStrByColon, number), QV_SML_SYSFS_ERROR);
    EXPECT_FALSE(qvsml::CheckIfFileReadable(smi + "showvbios"));
    EXPECT_TRUE(qvsml::CheckIfFileExist(smi + "showvbios"));
}

TEST(SimHostLifecycleTest, BadDescriptionIsRefusedWithoutAMount) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"devices": [{"pci": "03:00.0"}]})", "devices[0].pci"},
        // Nothing is laid out outside the host tree.
        {R"({"dirs": ["/etc/../../outside"]})", "'/etc/../../outside' is not a plain host path"},
        {R"({"links": {"/sys/../../outside": "/etc"}})", "'/sys/../../outside' is not a plain host path"},
        {R"({"devices": [{"pci": "0000:03:00.0", "infiniband": "../../../../../x"}]})",
         "infiniband/../../../../../x' is not a plain host path"},
    };
    for (const auto& c : cases) {
        QvSimHost host;
        EXPECT_FALSE(host.StartJson(c.json)) << c.json;
        EXPECT_NE(host.Error().find(c.error), std::string::npos) << host.Error();
        EXPECT_FALSE(host.Running());
    }
}

// Lazy unmount: a file left open (a leaked descriptor, a hung reader) cannot
// keep the mount in place.
TEST(SimHostLifecycleTest, StopWithAFileStillOpenLeavesNoMount) {
    QvSimHost host;
    ASSERT_TRUE(host.Start("small")) << host.Error();
    std::string root = host.Root();
    int fd = open(host.Real("/sys/bus/pci/devices/0000:03:00.0/smi/showtopology").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    host.Stop();
    EXPECT_FALSE(QvSimHostMountedAt(root));
    close(fd);
}

TEST(SimHostLifecycleTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    const std::string bin = qvtest::QvSimHostBinary();
    const std::string small = QvSimHost::BundledDescription("small");
    const std::string noOwnerDir =
        (fs::temp_directory_path() / ("qv-simhost-no-owner-" + std::to_string(getpid()))).string();
    const Case cases[] = {
        {{bin, "check", small}, 0, "small: "},
        {{bin, "check", "/nonexistent.json"}, 2, ""},
        {{bin, "check", "/dev/zero"}, 2, ""},   // refused at the size bound, not read without end
        {{bin, "down", "/nonexistent-dir"}, 0, ""},   // nothing mounted: nothing to do
        {{bin, "sweep"}, 0, ""},
        {{bin, "up", small}, 2, ""},
        {{bin, "frobnicate"}, 2, ""},
        // An owner that is gone would end the mount at once: refused before anything is laid out.
        {{bin, "up", small, noOwnerDir + "/root", "--owner", "999999999"}, 2, ""},
        {{bin, "up", small, noOwnerDir + "/root", "--owner", "9999999999999"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunCommand(c.args, &out), c.status) << c.args[1];
        EXPECT_EQ(out.rfind(c.output, 0), 0u) << c.args[1] << ": " << out;
    }
    EXPECT_FALSE(fs::exists(noOwnerDir));
    EXPECT_FALSE(QvSimHostMountedAt(noOwnerDir));
}

// A test process that dies without its teardown: the server sees its owner
// gone and unmounts by itself.
// Servers this test started outside the fixture end as zombies of this
// process (its subreaper); reap them.
void ReapServers() {
    for (int i = 0; i < 100; ++i) {
        pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid < 0) return;   // no children left
        if (pid == 0) usleep(20000);
    }
}

TEST(SimHostLifecycleTest, MountEndsWithItsOwner) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        pause();
        _exit(0);
    }
    std::string work = (fs::temp_directory_path() / ("qv-simhost-owner-" + std::to_string(getpid()))).string();
    std::string root = work + "/root";
    std::string out;
    int rc = RunCommand({qvtest::QvSimHostBinary(), "up", QvSimHost::BundledDescription("small"), root, "--owner",
                  std::to_string(owner)},
                 &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, fs::canonical(root).string() + "\n") << "up prints the mount point";
    EXPECT_TRUE(QvSimHostMountedAt(root));
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    EXPECT_TRUE(WaitUntil([&] { return !QvSimHostMountedAt(root); }, 5.0)) << "mount left behind";
    std::error_code ec;
    if (!QvSimHostMountedAt(root)) fs::remove_all(work, ec);
    ReapServers();
}

// The served daemon of the mount at `root`, from the mount's source name
// "qvsim:<daemon>:<owner>"; 0 when there is no such mount.
pid_t DaemonOf(const std::string& root) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    std::string field = " " + fs::canonical(root).string() + " ";
    while (std::getline(mounts, line)) {
        if (line.find(field) == std::string::npos) continue;
        auto at = line.find("qvsim:");
        if (at != std::string::npos) return static_cast<pid_t>(std::atol(line.c_str() + at + 6));
    }
    return 0;
}

// A server that was killed leaves a dead mount; the next `up` sweeps it.
TEST(SimHostLifecycleTest, NextUpSweepsAStaleMount) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string work = (fs::temp_directory_path() / ("qv-simhost-stale-" + std::to_string(getpid()))).string();
    std::string root = work + "/root";
    std::string out;
    ASSERT_EQ(RunCommand({qvtest::QvSimHostBinary(), "up", QvSimHost::BundledDescription("small"), root, "--owner", "0"}, &out),
              0)
        << out;
    ASSERT_TRUE(QvSimHostMountedAt(root));
    pid_t daemon = DaemonOf(root);
    ASSERT_GT(daemon, 0);
    kill(daemon, SIGKILL);
    struct stat st {};
    EXPECT_TRUE(WaitUntil([&] { return stat((root + "/sys").c_str(), &st) != 0; }, 5.0)) << "the mount is dead";

    QvSimHost next;
    ASSERT_TRUE(next.Start("small")) << next.Error();
    EXPECT_FALSE(QvSimHostMountedAt(root)) << "stale mount swept by up";
    next.Stop();
    std::error_code ec;
    if (!QvSimHostMountedAt(root)) fs::remove_all(work, ec);
    ReapServers();
}

// `down` finds a mount whose server died even when the folder is named
// through a link: the dead mount point itself cannot be resolved.
TEST(SimHostLifecycleTest, DownUnmountsADeadMountNamedThroughALink) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    qvtest::QvFakeHost place;
    place.Dir("/real").Link("/via", "real");
    const std::string root = place.Real("/via") + "/root";
    std::string out;
    ASSERT_EQ(RunCommand({qvtest::QvSimHostBinary(), "up", QvSimHost::BundledDescription("small"), root, "--owner", "0"},
                         &out),
              0)
        << out;
    pid_t daemon = DaemonOf(root);
    ASSERT_GT(daemon, 0);
    kill(daemon, SIGKILL);
    struct stat st {};
    ASSERT_TRUE(WaitUntil([&] { return stat((root + "/sys").c_str(), &st) != 0; }, 5.0)) << "the mount is dead";
    EXPECT_EQ(RunCommand({qvtest::QvSimHostBinary(), "down", root, "--remove"}, &out), 0) << out;
    EXPECT_FALSE(QvSimHostMountedAt(place.Real("/real"))) << "dead mount left behind";
    EXPECT_FALSE(fs::exists(place.Real("/real/root/sys")));
    if (QvSimHostMountedAt(place.Real("/real"))) umount2(place.Real("/real/root").c_str(), MNT_DETACH);
    ReapServers();
}

// Links of a description lead only into the tree, and nothing is laid out
// through a link: a description cannot reach files outside the tree.
TEST(SimHostLifecycleTest, NothingIsLaidOutOutsideTheTree) {
    qvtest::QvFakeHost outside;
    outside.File("/keep", "kept\n");
    const std::string climb = "../../../../../../../../../../../../.." + outside.Root();
    struct Case {
        std::string json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"links": {"/a": ")" + climb + R"(", "/a/made": "x"}})", "leaves the host tree"},
        {R"({"links": {"/a": ")" + climb + R"("}, "files": {"/a/keep": "overwritten"}})", "leaves the host tree"},
        {R"({"links": {"/sys/up": "../.."}})", "leaves the host tree"},
        {R"({"links": {"/sys/a": "b/../../../x"}})", "leaves the host tree"},
        {R"({"links": {"/sys/a": "/etc/../../x"}})", "leaves the host tree"},
        // Inside the tree, but what lies below a link would be written through it.
        {R"({"links": {"/sys/a": "/etc"}, "files": {"/sys/a/passwd": "x"}})", "lies below the link /sys/a"},
        {R"({"links": {"/var/log": "/tmp"}, "journal": "/var/log/j"})", "lies on a link"},
        {R"({"files": {"/x": {"answers": {"selected_by": "/../../etc/hostname"}}}})", "leaves the host tree"},
    };
    for (const auto& c : cases) {
        QvSimHost host;
        EXPECT_FALSE(host.StartJson(c.json)) << c.json;
        EXPECT_NE(host.Error().find(c.error), std::string::npos) << host.Error();
    }
    EXPECT_FALSE(outside.Exists("/made"));
    EXPECT_EQ(outside.Read("/keep"), "kept\n");
    // Links that climb only as far as the tree's root are fine.
    QvSimHost host;
    ASSERT_TRUE(host.StartJson(R"({"links": {"/sys/top": "..", "/sys/etc": "../etc"}, "files": {"/etc/hostname": "sim\n"}})")) << host.Error();
    EXPECT_EQ(RealHostPath("/sys/etc"), "/etc");
}

// Many readers at once: each open renders one snapshot, a counter advances
// once per open and never twice, and readers of one shared descriptor see
// one text between them.
TEST_F(SimHostTest, ParallelReadersOfADynamicFile) {
    ASSERT_NO_FATAL_FAILURE(StartHostJson(R"({"files": {"/sys/counter": {
        "text": "count: {{n}}\n", "values": {"n": {"kind": "counter", "start": 0, "step": 1}}}}})"));
    const std::string path = qvsml::HostPath("/sys/counter");
    constexpr int c_threads = 8;
    constexpr int c_reads = 25;
    std::vector<std::vector<std::string>> seen(c_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < c_threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < c_reads; ++i) seen[t].push_back(ReadAll("/sys/counter"));
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> texts;
    for (const auto& list : seen) texts.insert(list.begin(), list.end());
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(c_threads * c_reads)) << "every open its own value";
    for (int n = 0; n < c_threads * c_reads; ++n) EXPECT_TRUE(texts.count("count: " + std::to_string(n) + "\n")) << n;

    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::string> shared(c_threads);
    threads.clear();
    for (int t = 0; t < c_threads; ++t) {
        threads.emplace_back([&, t] {
            char buffer[64] = {};
            ssize_t n = pread(fd, buffer, sizeof buffer, 0);
            if (n > 0) shared[t].assign(buffer, static_cast<std::size_t>(n));
        });
    }
    for (auto& t : threads) t.join();
    close(fd);
    for (const auto& text : shared) EXPECT_EQ(text, "count: 200\n");
}

}  // namespace
