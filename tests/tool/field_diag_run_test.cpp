// The field diagnostics and the PCIe atomic check end to end: the built
// qv-kestrin on a simulated host, through the library and the compute-runtime
// and BLAS stand-ins. The host is the full host cut down to three single-die
// devices (0 and 1 joined by the interconnect, 2 on the other NUMA node and
// reached through PCIe) with small work scales and 600 MiB reported free per
// die (one chunk of the memory test, one product per batch of the burn), so
// each run stays short; the stress runs its least time, 120 seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/support/sim_host.h"
#include "tests/tool/run_tool.h"
#include "tool/cli/json.h"
// After json.h, which declares what rapidjson's assertions call.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include "tool/run/kestrin.h"

namespace {

using qvtest::QvScopedEnv;
using qvtest::QvTempDir;
using qvtest::QvToolFakes;
using qvtest::QvToolRun;
using qvtest::RunTool;

// Bandwidth targets that every stand-in copy meets (a failed copy, -1, does
// not), the memory tests but the bit-fade test (which waits four minutes by
// design), a single round of the memory-controller load, and a half-precision
// stress of the least runtime without the CPU load and without copies between
// dies (each pair copies 2 GiB of host memory); the stress's own test turns
// both on, the CPU load on one thread.
constexpr const char* c_config = R"({
  "pcie": {"speed": 32, "width": 16, "bw_h2d": 1, "bw_d2h": 1, "bw_h2d_d2h": 1, "bw_uni_p2p": 1, "bw_bi_p2p": 1},
  "selvolink": {"bw_uni_p2p": 1, "bw_bi_p2p": 1},
  "memorytest": {"test_indexes": [0, 1, 2, 3, 4, 5, 6, 7, 8, 10], "mc_stress_cycles": 1},
  "stress": {"runtime": 120, "burn_type": 0, "cpu_stress_enable": 0, "cpu_stress_threads": 1, "d2d_stress_enable": 0,
             "gpu_max_async_delay": 0}
})";

const std::string c_line = "+------+--------+--------+--------+--------+--------+--------+\n";
const std::string c_title = "| Dev  | hbm    | MC     | pcie   | stress | qvlk   | power  |\n";

// The runtime knobs of the cut-down host: the memory-controller load's kernel
// runs two blocks per launch (its thousand launches per die are what it
// checks), the memory test's kernels their two leading MiB per chunk (a stuck
// bit at 1 MiB + 4 is seen).
constexpr const char* c_runtime =
    R"("work_scale_kernels": {"QvMemoryTest": 0.001, "test10_readwrite": 0.00005, "bwt_kernel_ro": 0.00002})";

class QvFieldDiagRunTest : public qvtest::QvSimHostTest {
protected:
    // Serves the cut-down host; `edit` changes device i of the three (its
    // members merged over the device, "runtime" members into its runtime);
    // `topRuntime` members replace those of the host's runtime section.
    void StartThreeDevices(const std::vector<std::string>& edits = {"", "", ""}, const std::string& topRuntime = "") {
        const std::string bundled = qvtest::QvSimHost::BundledDescription("full");
        std::ifstream in(bundled);
        std::stringstream text;
        text << in.rdbuf();
        rapidjson::Document doc;
        doc.Parse(text.str().c_str());
        ASSERT_FALSE(doc.HasParseError());
        auto& a = doc.GetAllocator();
        // The register window makes each event snapshot thousands of file operations.
        doc["driver"].AddMember("debugfs", false, a);
        rapidjson::Value devices(rapidjson::kArrayType);
        const char* peers[3][1] = {{"0000:04:00.0"}, {"0000:03:00.0"}, {nullptr}};
        for (int i : {0, 1, 4}) {
            const int k = int(devices.Size());
            rapidjson::Value device(doc["devices"][unsigned(i)], a);
            device["dies"] = 1;
            rapidjson::Value links(rapidjson::kArrayType);
            if (peers[k][0]) links.PushBack(rapidjson::Value(peers[k][0], a), a);
            device["qvlink_peers"] = links;
            device["runtime"]["reported_free_mib"] = 600;
            rapidjson::Document edit;
            edit.Parse(("{" + (k < int(edits.size()) ? edits[size_t(k)] : std::string()) + "}").c_str());
            ASSERT_FALSE(edit.HasParseError()) << edits[size_t(k)];
            for (auto& m : edit.GetObject()) {
                rapidjson::Value& target = std::string(m.name.GetString()) == "runtime" ? device["runtime"] : device;
                if (&target == &device || !m.value.IsObject()) {
                    device.RemoveMember(m.name.GetString());
                    device.AddMember(rapidjson::Value(m.name, a), rapidjson::Value(m.value, a), a);
                    continue;
                }
                for (auto& r : m.value.GetObject()) {
                    target.RemoveMember(r.name.GetString());
                    target.AddMember(rapidjson::Value(r.name, a), rapidjson::Value(r.value, a), a);
                }
            }
            devices.PushBack(device, a);
        }
        doc["devices"] = devices;
        for (const std::string& members : {std::string(c_runtime), topRuntime}) {
            rapidjson::Document top;
            top.Parse(("{" + members + "}").c_str());
            ASSERT_FALSE(top.HasParseError()) << members;
            for (auto& m : top.GetObject()) {
                doc["runtime"].RemoveMember(m.name.GetString());
                doc["runtime"].AddMember(rapidjson::Value(m.name, a), rapidjson::Value(m.value, a), a);
            }
        }
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        doc.Accept(writer);
        std::filesystem::copy(std::filesystem::path(bundled).parent_path() / "templates", m_dir.Path() + "/templates",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        const std::string description = m_dir.Write("host.json", out.GetString());
        StartHost(description);
        // The runtime stand-in reads the same description; the burns' products
        // run on one thread each; the PCIe and interconnect tests move 4 MiB.
        m_description.emplace("QV_SIM_DESCRIPTION", description.c_str());
        m_threads.emplace("OPENBLAS_NUM_THREADS", "1");
        m_transfer.emplace("QV_BWT_TRANSFER_KIB", "4096");
    }

    // Runs the tool with the configuration in `cwd` (its log goes there).
    QvToolRun Run(std::vector<std::string> args, const QvTempDir& cwd = QvTempDir(),
                  const std::string& config = c_config) {
        args.push_back("-c");
        args.push_back(m_dir.Write("config.json", config));
        return RunTool(args, cwd.Path());
    }

    // The run's log in `cwd`.
    static std::string Log(const QvTempDir& cwd) {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(cwd.Path() + "/qvdiag-log")) {
            std::ifstream in(entry.path());
            text += std::string((std::istreambuf_iterator<char>(in)), {});
        }
        return text;
    }

    // The run's configuration with one text of it replaced.
    static std::string ConfigWith(const std::string& from, const std::string& to) {
        std::string config = c_config;
        return config.replace(config.find(from), from.size(), to);
    }

    // The result table of a run: from its first line to the last row.
    static std::string Table(const std::string& out) {
        const size_t start = out.find("+------+");
        const size_t end = out.find("#####");
        if (start == std::string::npos || end == std::string::npos) return "";
        return out.substr(start, end - start);
    }

private:
    QvTempDir m_dir;
    std::optional<QvScopedEnv> m_description;
    std::optional<QvScopedEnv> m_threads;
    std::optional<QvScopedEnv> m_transfer;
    QvToolFakes m_fakes;
};

TEST_F(QvFieldDiagRunTest, DefaultRunFailsExactlyTheCellOfAStuckBit) {
    // A stuck bit on device 1 that only the memory test's kernels see.
    StartThreeDevices({"", R"("runtime": {"stuck_bits": [{"die": 0, "offset": "0x100004", "bit": 3, "value": 1,
                                                          "kernels": ["QvMemoryTest"]}]})",
                       ""});
    const QvToolRun run = Run({});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Table(run.out), c_line + c_title + c_line +
                                  "| 0    | PASS   | PASS   | PASS   | PASS   | PASS   | PASS   |\n" + c_line +
                                  "| 1    | FAIL   | PASS   | PASS   | PASS   | PASS   | PASS   |\n" + c_line +
                                  "| 2    | PASS   | PASS   | PASS   | PASS   | PASS   | PASS   |\n" + c_line)
        << run.out << run.err;
    EXPECT_NE(run.out.find("#  Final Result: FAIL  #"), std::string::npos);
    // The progress lines, in the order of the sub-tests.
    std::vector<size_t> at;
    for (const char* line : {"\n(Silence gpu-diag output with -q)\nstart hbm-diag...\n", "hbm-diag completed\n\n",
                             "start memory-controller-diag...\n", "start gpu-stress-diag...\n",
                             "gpu-stress-diag completed\n\n", "start pcie-diag...\n", "start p2p-pcie-diag...\n",
                             "p2p-pcie-diag completed\npcie-diag completed\n\n",
                             "start qvlk-diag...\nqvlk-diag completed\n\n"}) {
        at.push_back(run.out.find(line));
        EXPECT_NE(at.back(), std::string::npos) << line;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    for (const char* line : {"Device0 hbm-diag completed\n", "Device2 mc-stress completed\n",
                             "Device1 gpu-stress-diag completed\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

TEST_F(QvFieldDiagRunTest, EachModuleAloneOnASubsetOfTheDevices) {
    StartThreeDevices();
    struct Case {
        const char* module;
        const char* devices;
        const char* title;
        std::vector<std::string> lines;  // of this module; no other module's start line
        const char* logLine;             // what the module's device test logged
    };
    const Case cases[] = {
        {"hbm", "0,1,2", "hbm", {"start hbm-diag...\n", "Device2 hbm-diag completed\n"},
         "zeluDeviceId 2 RunTest10 passed"},
        {"mc", "2", "MC", {"start memory-controller-diag...\nDevice2 mc-stress..\nDevice2 mc-stress completed\n"},
         "QvFieldDiag::Run() try to exit."},
        {"pcie", "0,2", "pcie", {"start pcie-diag...\nstart p2p-pcie-diag...\np2p-pcie-diag completed\n"},
         "QvPcieDiag::RunP2pUniBandwidthTest src:GPU#2-D0, dst:GPU#0-D0, BW:"},
        {"qvlk", "0,1", "qvlk", {"start qvlk-diag...\nqvlk-diag completed\n"},
         "QvlkDiag::RunQvlkBiBandwidthTest d1:GPU#0-D0, d2:GPU#1-D0, BW:"},
    };
    const char* starts[] = {"start hbm-diag", "start memory-controller-diag", "start gpu-stress-diag",
                            "start pcie-diag", "start qvlk-diag"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        QvTempDir cwd;
        const QvToolRun run = Run({"--module", c.module, "-i", c.devices}, cwd);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string line = "+------+--------+--------+\n";
        std::string want = line + "| Dev  | " + c.title + std::string(7 - std::strlen(c.title), ' ') + "| power  |\n" +
                           line;
        for (const char* id = c.devices; *id; ++id)
            if (*id != ',') want += std::string("| ") + *id + "    | PASS   | PASS   |\n" + line;
        EXPECT_EQ(Table(run.out), want) << run.out << run.err;
        for (const std::string& text : c.lines) EXPECT_NE(run.out.find(text), std::string::npos) << text;
        unsigned started = 0;
        for (const char* start : starts) started += run.out.find(start) != std::string::npos;
        EXPECT_EQ(started, 1u) << run.out;
        EXPECT_NE(Log(cwd).find(c.logLine), std::string::npos) << c.logLine;
    }
}

TEST_F(QvFieldDiagRunTest, StressBurnsEveryDieAndCopiesBetweenThem) {
    // The copies between the dies at 200 MB/s: rounds of 1 GiB each way that
    // take seconds and leave the two cores of a small machine to the burns.
    StartThreeDevices({"", "", ""},
                      R"("links": [{"from": 0, "to": 1, "mbps": 200}, {"from": 1, "to": 0, "mbps": 200}])");
    std::string config = c_config;
    for (const std::string key : {"\"cpu_stress_enable\": ", "\"d2d_stress_enable\": "})
        config.replace(config.find(key + "0"), key.size() + 1, key + "1");
    QvTempDir cwd;
    const QvToolRun run = Run({"--module", "stress", "-i", "0,1"}, cwd, config);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string line = "+------+--------+--------+\n";
    EXPECT_EQ(Table(run.out), line + "| Dev  | stress | power  |\n" + line + "| 0    | PASS   | PASS   |\n" + line +
                                  "| 1    | PASS   | PASS   |\n" + line)
        << run.out << run.err;
    const std::string log = Log(cwd);
    for (const char* text : {"QvDeviceStress::QvRunGpuStress() zeluDeviceId 0, actual runtime 120s",
                             "QvDeviceStress::QvRunGpuStress() zeluDeviceId 1, actual runtime 120s"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
    EXPECT_EQ(log.find("peer can not access"), std::string::npos);
    EXPECT_EQ(log.find("QvFieldDiag::Run() stress error"), std::string::npos) << log;
}

TEST_F(QvFieldDiagRunTest, AVirtualFunctionLeftOutOfTheMonitoredSetShowsADash) {
    // Device 2 is a virtual function: the field diagnostics test it, the power
    // and temperature monitors do not watch it.
    StartThreeDevices({"", "", R"("is_vf": true)"});
    QvTempDir cwd;
    const QvToolRun run = Run({"--module", "hbm", "-q"}, cwd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string line = "+------+--------+--------+\n";
    EXPECT_EQ(Table(run.out), line + "| Dev  | hbm    | power  |\n" + line + "| 0    | PASS   | PASS   |\n" + line +
                                  "| 1    | PASS   | PASS   |\n" + line + "| 2    | PASS   | -      |\n" + line)
        << run.out << run.err;
    EXPECT_EQ(run.out.find("hbm-diag"), std::string::npos) << "-q silences the progress lines";
    EXPECT_NE(Log(cwd).find("zeluDeviceId 2 RunTest0 passed"), std::string::npos);
}

// A configuration whose memory-test section is misspelt leaves the test list
// empty: the memory test runs no test, the hbm cells show "-" and the key is
// named on the error stream.
TEST_F(QvFieldDiagRunTest, AMisspeltMemoryTestSectionTestsNothingAndSaysSo) {
    StartThreeDevices();
    QvTempDir cwd;
    const QvToolRun run = Run({"--module", "hbm", "-i", "0"}, cwd, ConfigWith("\"memorytest\"", "\"memorytst\""));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string line = "+------+--------+--------+\n";
    EXPECT_EQ(Table(run.out), line + "| Dev  | hbm    | power  |\n" + line + "| 0    | -      | PASS   |\n" + line)
        << run.out << run.err;
    EXPECT_NE(run.err.find("unknown key \"memorytst\" ignored\n"), std::string::npos) << run.err;
    EXPECT_EQ(Log(cwd).find("RunTest"), std::string::npos) << "no memory test ran";
}

TEST_F(QvFieldDiagRunTest, PcieAtomicCheckExitsWithTheFailedPlacements) {
    struct Case {
        const char* name;
        std::string device1;
        bool fails;
    };
    const Case cases[] = {
        {"healthy", "", false},
        {"device 1 loses atomic updates", R"("runtime": {"atomics": "nonatomic"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartThreeDevices({"", c.device1, ""});
        const QvToolRun run = Run({"--module", "pcie_atomic", "-y", "-i", "0,1"});
        std::smatch nodes;
        ASSERT_TRUE(std::regex_search(run.out, nodes, std::regex("system numa node number: (\\d+)\n"))) << run.out;
        const int count = std::stoi(nodes[1]);
        if (count == 0) GTEST_SKIP() << "hwloc sees no NUMA node on this machine";
        EXPECT_EQ(run.exitCode, c.fails ? std::min(count * count, 255) : 0) << run.err;
        const std::string pair = c.fails ? "Pcie atomic test failed, cpu node: 0, memory node: 0\n"
                                         : "Pcie atomic test pass, cpu node: 0, memory node: 0\n";
        EXPECT_NE((c.fails ? run.err : run.out).find(pair), std::string::npos) << run.out << run.err;
        const std::string verdict = c.fails ? "\nWarning: Pcie atomic test failed.\n" : "\nPcie atomic test passed\n";
        EXPECT_NE((c.fails ? run.err : run.out).find(verdict), std::string::npos) << run.out << run.err;
        EXPECT_EQ(Table(run.out), "") << "no modules run";
        Host().Stop();
    }
}

// The runtime's multi-hop mode is set for a first device of two dies with ISA
// version 10, and never over a value already set.
TEST_F(QvFieldDiagRunTest, MultiHopAccessModeForTwoDiesOfIsaTen) {
    struct Case {
        const char* name;
        const char* device;
        const char* before;  // nullptr: unset
        const char* want;
    };
    const Case cases[] = {
        {"two dies, ISA 10", R"("dies": 2, "isa": [10, 1])", nullptr, "0"},
        {"already set", R"("dies": 2, "isa": [10, 1])", "1", "1"},
        {"ISA 15", R"("dies": 2, "isa": [15, 2])", nullptr, nullptr},
        {"one die", R"("dies": 1, "isa": [10, 1])", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartHostJson(std::string(R"({"devices": [{"pci": "0000:03:00.0", )") + c.device + "}]}");
        ASSERT_EQ(qvSmlInitWithFlags(1), QV_SML_SUCCESS);
        QvScopedEnv mode("MULTI_HOPS_ACCESS_MODE", c.before);
        unsigned dies = 0;
        ASSERT_EQ(qvSmlGetDeviceDieCount(0, &dies), QV_SML_SUCCESS);
        qvdiag::QvKestrin().CheckForMultiHops({0, dies, 0});
        const char* got = std::getenv("MULTI_HOPS_ACCESS_MODE");
        EXPECT_EQ(got ? std::string(got) : "(unset)", c.want ? std::string(c.want) : "(unset)");
        Host().Stop();
    }
}

}  // namespace
