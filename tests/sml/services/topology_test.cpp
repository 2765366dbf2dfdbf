// QvTopology: the level, distance and NIC tables built from layout nodes and
// the PCI tree, NUMA nodes and CPU affinity (built from given layout maps), and
// the interconnect peer lookups, which need registered devices (built by
// discovery of fake GPU hosts).

#include "sml/services/topology.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <cstdio>

#include "sml/core/layout_node.h"
#include "sml/core/sys_utils.h"
#include "sml/core/system_manager.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/fake_host.h"

namespace {

using qvsml::QvGpuNodeInfo;
using qvsml::QvLinkAttr;
using qvsml::QvNiNodeInfo;
using qvsml::QvTopology;

// Records the CPU sets handed to the system instead of binding the thread.
class RecordingSysUtils : public qvsml::QvSysUtils {
public:
    // The log outlives the fake, which the topology owns. Tests read what was bound and change
    // nprocs and result between calls.
    struct Log {
        std::vector<std::set<unsigned>> sets;
        std::vector<size_t> sizes;
        // nprocs is what GetNprocs reports; result is what a bind of a non-empty set returns, 0
        // meaning success.
        int nprocs = 8;
        int result = 0;
    };
    explicit RecordingSysUtils(Log& log) : m_log(log) {}
    // Decodes the set bit by bit over size * 8 CPUs, since size is in bytes: a 128-byte set covers
    // CPUs 0 to 1023.
    int PthreadSetaffinityNp(pthread_t, size_t size, const cpu_set_t* set) override {
        std::set<unsigned> cpus;
        for (unsigned c = 0; c < size * 8; ++c) {
            if (CPU_ISSET_S(c, size, set)) cpus.insert(c);
        }
        m_log.sets.push_back(cpus);
        m_log.sizes.push_back(size);
        // An empty set fails with EINVAL whatever result holds, which is how a GPU without a NUMA
        // node makes SetCpuAffinity fail.
        if (cpus.empty()) return EINVAL;  // as the system answers an empty set
        return m_log.result;
    }
    int GetNprocs() override { return m_log.nprocs; }

private:
    Log& m_log;
};

// Builds a layout node. The cases below read each link triple as peer node id, driver link type
// and distance: {2, 4, 15} reaches node 2 over type 4 at distance 15.
QvGpuNodeInfo Node(unsigned deviceId, unsigned nodeId, const std::string& bdf, std::vector<QvLinkAttr> direct = {},
                   std::vector<QvLinkAttr> indirect = {}) {
    QvGpuNodeInfo node;
    node.assignedDeviceId = deviceId;
    node.nodeId = nodeId;
    node.bdf = bdf;
    node.directLinks = std::move(direct);
    node.indirectLinks = std::move(indirect);
    return node;
}

using Layout = std::map<std::string, QvGpuNodeInfo>;

// Keys the nodes by bdf; if two nodes share a bdf, emplace keeps the first.
Layout MakeLayout(std::vector<QvGpuNodeInfo> nodes) {
    Layout layout;
    for (auto& n : nodes) layout.emplace(n.bdf, n);
    return layout;
}

// Without a log, every such topology records into one function-static Log that no test reads;
// tests that check bindings pass their own.
std::unique_ptr<QvTopology> MakeTopology(RecordingSysUtils::Log* log = nullptr) {
    static RecordingSysUtils::Log unused;
    return std::make_unique<QvTopology>(std::make_unique<RecordingSysUtils>(log ? *log : unused), false);
}

const char* c_gpuA = "0000:03:00.0";
const char* c_gpuB = "0000:83:00.0";
const char* c_gpuC = "0000:43:00.0";

// ---- Levels and distances ----

TEST(TopologyLinkType, DriverLinkTypesMapToLevels) {
    // Driver link types 4, 5 and 101 to 105 each map to a level; any other type, here 0, 3 and
    // 106, gives UNKNOWN.
    struct Case {
        int linkType;
        QvSmlGpuTopologyLevel want;
    } cases[] = {{4, QV_SML_TOPOLOGY_SELVOLINK},          {5, QV_SML_TOPOLOGY_DRIVER_LINK5},
                 {101, QV_SML_TOPOLOGY_SAME_SWITCH},       {102, QV_SML_TOPOLOGY_SAME_ROOT_PORT},
                 {103, QV_SML_TOPOLOGY_SAME_HOST_BRIDGE},  {104, QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE},
                 {105, QV_SML_TOPOLOGY_CROSS_NUMA},        {3, QV_SML_TOPOLOGY_UNKNOWN},
                 {0, QV_SML_TOPOLOGY_UNKNOWN},             {106, QV_SML_TOPOLOGY_UNKNOWN}};
    for (const auto& c : cases) EXPECT_EQ(qvsml::ConvertLinkType(c.linkType), c.want) << c.linkType;
}

struct PairCase {
    const char* name;
    std::vector<QvGpuNodeInfo> nodes;
    unsigned a, b;
    QvSmlGpuTopologyLevel wantLevel;
    unsigned wantDistance;
    QvSmlReturn wantDistanceCode;
};

// Rows and columns are indexed by assignedDeviceId, while links name peers by nodeId. Each node's
// links fill only its own row, so "matrix not symmetric" leaves (1, 0) unknown. A direct link wins
// over an indirect one, and a later link to the same peer overwrites. With no link the level is
// UNKNOWN and the distance 9999 with UNEXPECTED_FAILURE. The diagonal is SAME_DEVICE at distance
// 0.
TEST(TopologyLevels, PairsFromLayoutLinks) {
    const PairCase cases[] = {
        {"interconnect link both ways",
         {Node(0, 1, c_gpuA, {{2, 4, 15}}), Node(1, 2, c_gpuB, {{1, 4, 15}})},
         1, 0, QV_SML_TOPOLOGY_SELVOLINK, 15, QV_SML_SUCCESS},
        {"diagonal", {Node(0, 1, c_gpuA, {{2, 4, 15}}), Node(1, 2, c_gpuB)}, 1, 1,
         QV_SML_TOPOLOGY_SAME_DEVICE, 0, QV_SML_SUCCESS},
        {"no links: unknown, no path",
         {Node(0, 1, c_gpuA), Node(1, 2, c_gpuB)}, 0, 1, QV_SML_TOPOLOGY_UNKNOWN, 9999,
         QV_SML_UNEXPECTED_FAILURE},
        {"direct link wins over indirect",
         {Node(0, 1, c_gpuA, {{2, 4, 10}}, {{2, 104, 40}}), Node(1, 2, c_gpuB)}, 0, 1,
         QV_SML_TOPOLOGY_SELVOLINK, 10, QV_SML_SUCCESS},
        {"indirect link alone",
         {Node(0, 1, c_gpuA, {}, {{2, 104, 40}}), Node(1, 2, c_gpuB)}, 0, 1,
         QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE, 40, QV_SML_SUCCESS},
        {"later link to the same peer overwrites",
         {Node(0, 1, c_gpuA, {{2, 101, 5}, {2, 102, 6}}), Node(1, 2, c_gpuB)}, 0, 1,
         QV_SML_TOPOLOGY_SAME_ROOT_PORT, 6, QV_SML_SUCCESS},
        {"peer that is no layout node changes nothing",
         {Node(0, 1, c_gpuA, {{7, 4, 10}}), Node(1, 2, c_gpuB)}, 0, 1, QV_SML_TOPOLOGY_UNKNOWN, 9999,
         QV_SML_UNEXPECTED_FAILURE},
        {"type-3 link to a node id without NUMA entry is an ordinary link",
         {Node(0, 1, c_gpuA, {{2, 3, 12}}), Node(1, 2, c_gpuB)}, 0, 1, QV_SML_TOPOLOGY_UNKNOWN, 12,
         QV_SML_SUCCESS},
        {"matrix not symmetric",
         {Node(0, 1, c_gpuA, {{2, 103, 20}}), Node(1, 2, c_gpuB)}, 1, 0, QV_SML_TOPOLOGY_UNKNOWN, 9999,
         QV_SML_UNEXPECTED_FAILURE},
    };
    // The fake host holds no files, so no device gets a NUMA node and a type-3 link stays an
    // ordinary link.
    qvtest::QvFakeHost host;  // no PCI tree: no NUMA nodes
    for (const auto& c : cases) {
        // A fresh topology per case, so no table survives from the previous one.
        auto topo = MakeTopology();
        topo->GenerateTopoTable(MakeLayout(c.nodes), {});
        // Both outputs are preset to values no case expects (CROSS_NUMA and 1), so a call that
        // leaves them shows up.
        QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_CROSS_NUMA;
        EXPECT_EQ(topo->GetDeviceTopology(c.a, c.b, &level), QV_SML_SUCCESS) << c.name;
        EXPECT_EQ(level, c.wantLevel) << c.name;
        unsigned distance = 1;
        EXPECT_EQ(topo->GetDeviceDistance(c.a, c.b, &distance), c.wantDistanceCode) << c.name;
        EXPECT_EQ(distance, c.wantDistance) << c.name;
    }
}

// With two nodes the valid indices are 0 and 1. Index 2 on either side is DEVICE_NOT_AVAILABLE and
// leaves both outputs as they were.
TEST(TopologyLevels, IndexAtMatrixSizeIsUnknownDeviceAndLeavesOutput) {
    qvtest::QvFakeHost host;
    auto topo = MakeTopology();
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA), Node(1, 2, c_gpuB)}), {});
    QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_CROSS_NUMA;
    EXPECT_EQ(topo->GetDeviceTopology(0, 2, &level), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(topo->GetDeviceTopology(2, 0, &level), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(level, QV_SML_TOPOLOGY_CROSS_NUMA);
    unsigned distance = 7;
    EXPECT_EQ(topo->GetDeviceDistance(0, 2, &distance), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(distance, 7u);
}

TEST(TopologyLevels, UnclaimedRowAnswersUnknownWithoutReadingOutside) {
    // Node of a device bound to the virtualization driver: no device id (9999).
    qvtest::QvFakeHost host;
    auto topo = MakeTopology();
    // The matrix is still 2x2, but row 1 belongs to no device and stays unfilled.
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA, {{2, 4, 3}}), Node(9999, 2, c_gpuB, {{1, 4, 3}})}), {});
    QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_SAME_DEVICE;
    // Row 1 exists but was never filled: level UNKNOWN, and distance 9999 with UNEXPECTED_FAILURE.
    EXPECT_EQ(topo->GetDeviceTopology(1, 0, &level), QV_SML_SUCCESS);
    EXPECT_EQ(level, QV_SML_TOPOLOGY_UNKNOWN);
    unsigned distance = 0;
    EXPECT_EQ(topo->GetDeviceDistance(1, 0, &distance), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(distance, 9999u);
    // Device 0's link to the unclaimed node is dropped: that node has no column.
    EXPECT_EQ(topo->GetDeviceTopology(0, 1, &level), QV_SML_SUCCESS);
    EXPECT_EQ(level, QV_SML_TOPOLOGY_UNKNOWN);
}

// Building again discards the old tables: with one node left, index 1 lies outside the matrix.
TEST(TopologyLevels, RebuildReplacesTables) {
    qvtest::QvFakeHost host;
    auto topo = MakeTopology();
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA, {{2, 4, 15}}), Node(1, 2, c_gpuB)}), {});
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA)}), {});
    QvSmlGpuTopologyLevel level{};
    EXPECT_EQ(topo->GetDeviceTopology(0, 1, &level), QV_SML_DEVICE_NOT_AVAILABLE);
}

// ---- NUMA nodes and CPU affinity ----

TEST(TopologyCpuList, Parse) {
    // Items are comma-separated single CPUs or inclusive a-b ranges. An item that does not parse,
    // a reversed range ("10-9") or a half range ("-3", "4-") is skipped, and only an empty text
    // returns false. CPUs of 8192 and above are dropped, as "8190-2147483647" keeps only 8190 and
    // 8191.
    struct Case {
        const char* text;
        bool ok;
        std::set<uint32_t> want;
    } cases[] = {
        {"0-3,8,x,10-9", true, {0, 1, 2, 3, 8}},
        {"", false, {}},
        {"x", true, {}},
        {"5", true, {5}},
        {"0-15,32-33", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 32, 33}},
        {"-3,4-", true, {}},
        {"2147483646-2147483647", true, {}},  // past any kernel's CPU count
        {"8190-2147483647", true, {8190, 8191}},
    };
    // A fresh set per case, so what a call adds is all it holds.
    for (const auto& c : cases) {
        std::set<uint32_t> cpus;
        EXPECT_EQ(qvsml::ParseCpuList(c.text, cpus), c.ok) << c.text;
        EXPECT_EQ(cpus, c.want) << c.text;
    }
}

// Two GPUs on NUMA nodes 0 (CPUs 0-15) and 1 (CPUs 32-47); GPU 0 links to
// both nodes (type 3, peers are NUMA ids), GPU 1 to node 1 only, GPU 2 to none.
class TopologyNumaTest : public ::testing::Test {
protected:
    // Each GPU's numa_node and local_cpulist sit under its bus path; gpuC's -1 and missing list
    // leave it without a node. The type-3 links name NUMA ids here, and they decide each GPU's
    // node mask. The topology records its bindings into log.
    void SetUp() override {
        host.File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/numa_node", "0\n")
            .File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/local_cpulist", "0-15\n")
            .File(std::string("/sys/bus/pci/devices/") + c_gpuB + "/numa_node", "1\n")
            .File(std::string("/sys/bus/pci/devices/") + c_gpuB + "/local_cpulist", "32-47\n")
            .File(std::string("/sys/bus/pci/devices/") + c_gpuC + "/numa_node", "-1\n");
        topo = MakeTopology(&log);
        topo->GenerateTopoTable(MakeLayout({Node(0, 10, c_gpuA, {{1, 3, 0}, {0, 3, 0}}),
                                            Node(1, 11, c_gpuB, {{1, 3, 0}}), Node(2, 12, c_gpuC)}),
                                {});
    }
    qvtest::QvFakeHost host;
    RecordingSysUtils::Log log;
    std::unique_ptr<QvTopology> topo;
};

// GPU 0 links to nodes 0 and 1: bits 0 and 1 give 0x3, and the second word is zeroed. Its CPU mask
// joins both nodes' lists: 0-15 fill word 0, and 32-47 become bits 0-15 of word 1, each word
// 0x0000FFFF. Node 1's list comes from gpuB, the GPU placed on it.
TEST_F(TopologyNumaTest, NodeAndCpuMasks) {
    uint32_t nodes[2] = {0xdead, 0xbeef};
    ASSERT_EQ(topo->GetNodeAffinity(0, 2, nodes), QV_SML_SUCCESS);
    EXPECT_EQ(nodes[0], 0x3u);
    EXPECT_EQ(nodes[1], 0u);

    uint32_t cpus[2] = {0xdead, 0xbeef};
    ASSERT_EQ(topo->GetCpuAffinity(0, 2, cpus), QV_SML_SUCCESS);
    EXPECT_EQ(cpus[0], 0x0000FFFFu);
    EXPECT_EQ(cpus[1], 0x0000FFFFu);  // CPUs 32-47

    // With one word only CPUs 0 to 31 fit, so GPU 1's CPUs 32-47 leave it 0.
    uint32_t one[1] = {0};
    ASSERT_EQ(topo->GetCpuAffinity(1, 1, one), QV_SML_SUCCESS);
    EXPECT_EQ(one[0], 0u);  // CPUs 32-47 do not fit one word

    // A GPU without a node still gets its words cleared.
    uint32_t none[1] = {0xffffffff};
    ASSERT_EQ(topo->GetCpuAffinity(2, 1, none), QV_SML_SUCCESS);
    EXPECT_EQ(none[0], 0u);
}

// With three GPUs, 3 is the first index out of range. Every call refuses it before touching its
// output or binding a thread.
TEST_F(TopologyNumaTest, UnknownGpuIndexGivesSix) {
    uint32_t mask[1] = {0x55};
    char text[8] = "keep";
    EXPECT_EQ(topo->GetNodeAffinity(3, 1, mask), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(topo->GetCpuAffinity(3, 1, mask), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(mask[0], 0x55u);
    EXPECT_EQ(topo->GetCpuAffinityStr(3, sizeof text, text), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(topo->SetCpuAffinity(3), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(topo->ClearCpuAffinity(3), QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_TRUE(log.sets.empty());
}

// The lists of the GPU's nodes are joined with commas, and size must include the terminating NUL.
// "0-15,32-47" is 10 characters, so 11 fits, while 10 gives INPUT_TOO_SMALL with the buffer
// untouched. A GPU without a node gets an empty string.
TEST_F(TopologyNumaTest, CpuListTextJoinsNodesAndRespectsRoom) {
    struct Case {
        unsigned gpu;
        unsigned size;
        QvSmlReturn want;
        const char* text;
    } cases[] = {
        {0, 11, QV_SML_SUCCESS, "0-15,32-47"},
        {0, 10, QV_SML_INPUT_TOO_SMALL, "untouched"},
        {1, 6, QV_SML_SUCCESS, "32-47"},
        {2, 4, QV_SML_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        char text[32] = "untouched";
        EXPECT_EQ(topo->GetCpuAffinityStr(c.gpu, c.size, text), c.want) << c.gpu << "/" << c.size;
        EXPECT_STREQ(text, c.text) << c.gpu << "/" << c.size;
    }
}

// Set binds to the CPUs of the GPU's nodes through a 128-byte set (1024 CPUs); GPU 1 is on node 1
// only, which gives 32-47.
TEST_F(TopologyNumaTest, SetBindsToNodeCpusClearToAllProcessors) {
    ASSERT_EQ(topo->SetCpuAffinity(1), QV_SML_SUCCESS);
    ASSERT_EQ(log.sets.size(), 1u);
    EXPECT_EQ(log.sizes[0], 128u);
    std::set<unsigned> want;
    for (unsigned c = 32; c <= 47; ++c) want.insert(c);
    EXPECT_EQ(log.sets[0], want);

    // Clear binds to CPUs 0 to nprocs - 1, here 0-3.
    log.nprocs = 4;
    ASSERT_EQ(topo->ClearCpuAffinity(1), QV_SML_SUCCESS);
    EXPECT_EQ(log.sets.back(), (std::set<unsigned>{0, 1, 2, 3}));
}

// GPU 2 has no node, so Set passes an empty set and the fake's EINVAL becomes UNEXPECTED_FAILURE.
// Once the bind itself fails (EPERM), Set and Clear both return that code.
TEST_F(TopologyNumaTest, BindingFailuresGiveOne) {
    EXPECT_EQ(topo->SetCpuAffinity(2), QV_SML_UNEXPECTED_FAILURE);  // no NUMA node: empty set
    log.result = EPERM;
    EXPECT_EQ(topo->SetCpuAffinity(0), QV_SML_UNEXPECTED_FAILURE);
    EXPECT_EQ(topo->ClearCpuAffinity(0), QV_SML_UNEXPECTED_FAILURE);
}

// The set stops at CPU 1023: 1020-1030 binds only 1020-1023, and Clear with 2048 processors binds
// 0-1023, which is 1024 CPUs.
TEST(TopologyAffinityLimits, LargeHostsAreCutTo1024Cpus) {
    qvtest::QvFakeHost host;
    host.File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/numa_node", "3\n")
        .File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/local_cpulist", "1020-1030\n");
    RecordingSysUtils::Log log;
    log.nprocs = 2048;
    auto topo = MakeTopology(&log);
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA, {{3, 3, 0}})}), {});
    ASSERT_EQ(topo->SetCpuAffinity(0), QV_SML_SUCCESS);
    EXPECT_EQ(log.sets.back(), (std::set<unsigned>{1020, 1021, 1022, 1023}));
    ASSERT_EQ(topo->ClearCpuAffinity(0), QV_SML_SUCCESS);
    EXPECT_EQ(log.sets.back().size(), 1024u);
    EXPECT_EQ(*log.sets.back().rbegin(), 1023u);
}

// The single word holds CPUs 0-31 of 0-63, so every bit is set; the rest is dropped without an
// error.
TEST(TopologyAffinityLimits, OneWordKeepsCpusBelow32) {
    qvtest::QvFakeHost host;
    host.File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/numa_node", "0\n")
        .File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/local_cpulist", "0-63\n");
    auto topo = MakeTopology();
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA, {{0, 3, 0}})}), {});
    uint32_t mask[1] = {0};
    ASSERT_EQ(topo->GetCpuAffinity(0, 1, mask), QV_SML_SUCCESS);
    EXPECT_EQ(mask[0], 0xFFFFFFFFu);
}

// Both GPUs sit on node 0 with different lists. GPU 1 links to node 0 and gets "0-7", gpuA's list,
// not its own "8-15". The node takes the list of its first GPU, which here is gpuA, first both by
// bdf and by device id.
TEST(TopologyAffinityLimits, FirstGpuOfANodeGivesItsCpuList) {
    qvtest::QvFakeHost host;
    host.File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/numa_node", "0\n")
        .File(std::string("/sys/bus/pci/devices/") + c_gpuA + "/local_cpulist", "0-7\n")
        .File(std::string("/sys/bus/pci/devices/") + c_gpuB + "/numa_node", "0\n")
        .File(std::string("/sys/bus/pci/devices/") + c_gpuB + "/local_cpulist", "8-15\n");
    auto topo = MakeTopology();
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA), Node(1, 2, c_gpuB, {{0, 3, 0}})}), {});
    char text[16] = {};
    ASSERT_EQ(topo->GetCpuAffinityStr(1, sizeof text, text), QV_SML_SUCCESS);
    EXPECT_STREQ(text, "0-7");
}

// ---- NIC rows ----

TEST(TopologyPathHelpers, ParentNodeAndPciTree) {
    // The parent component is named by its bus: "0000:02:08.0" becomes "0000:02:00.0", so two
    // devices under different ports of one switch share a parent. A component that is no BDF
    // ("bc") comes back unchanged.
    EXPECT_EQ(qvsml::ExtractParentNode("/sys/devices/pci0000:00/0000:00:01.0/0000:02:08.0/0000:03:00.0"),
              "0000:02:00.0");
    EXPECT_EQ(qvsml::ExtractParentNode("/sys/x"), "");
    EXPECT_EQ(qvsml::ExtractParentNode("noslash"), "");
    EXPECT_EQ(qvsml::ExtractParentNode("/a/bc/d"), "bc");

    // The host bridge is the "pci" component and the root port is the one after it. A missing part
    // comes back empty, and both outputs are overwritten on each call, as the third call shows.
    std::string hb, rp;
    qvsml::ExtractPciTree("/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0", hb, rp);
    EXPECT_EQ(hb, "pci0000:00");
    EXPECT_EQ(rp, "0000:00:01.0");
    qvsml::ExtractPciTree("/sys/devices/pci0000:00/0000:00:01.0", hb, rp);
    EXPECT_EQ(hb, "pci0000:00");
    EXPECT_EQ(rp, "");
    qvsml::ExtractPciTree("/sys/devices", hb, rp);
    EXPECT_EQ(hb, "");
    EXPECT_EQ(rp, "");

    // The nodes are the components after the host bridge; a path with no host bridge gives none.
    EXPECT_EQ(qvsml::ExtractPciNodes("/sys/devices/pci0000:80/0000:80:01.0/0000:81:00.0"),
              (std::vector<std::string>{"0000:80:01.0", "0000:81:00.0"}));
    EXPECT_TRUE(qvsml::ExtractPciNodes("/sys/devices/platform").empty());
}

// A NIC and GPUs placed in the PCI tree by links from /sys/bus/pci/devices.
class TopologyNicTest : public ::testing::Test {
protected:
    // Makes the tree directory with its numa_node and links the bus path to it, which is how the
    // topology finds a device's place in the PCI tree.
    void Place(const std::string& bdf, const std::string& treePath, const char* numa = "0\n") {
        host.Dir("/sys/devices/" + treePath)
            .File("/sys/devices/" + treePath + "/numa_node", numa)
            .Link("/sys/bus/pci/devices/" + bdf, "/sys/devices/" + treePath);
    }
    // Builds a one-GPU layout with the current NIC list and returns NIC 0's level against the
    // given column.
    QvSmlGpuTopologyLevel NicToGpu(unsigned column = 0) {
        auto topo = MakeTopology();
        topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA)}), nics);
        QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_SAME_DEVICE;
        EXPECT_EQ(topo->GetNiTopology(0, column, &level), QV_SML_SUCCESS);
        return level;
    }
    qvtest::QvFakeHost host;
    std::vector<QvNiNodeInfo> nics{{0, 0, "0000:05:00.0", "mlx5_0"}};
};

// Both parents, 02:08.0 and 02:10.0, become "0000:02:00.0", so the NIC and the GPU share a switch.
TEST_F(TopologyNicTest, BehindOneSwitch) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:08.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:10.0/0000:03:00.0");
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_SAME_SWITCH);
}

// The GPU's parent becomes 0000:07:00.0, another switch, but both paths pass root port
// 0000:00:01.0.
TEST_F(TopologyNicTest, SameRootPortDifferentSwitches) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:08.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:00/0000:00:01.0/0000:01:00.0/0000:07:10.0/0000:03:00.0");
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_SAME_ROOT_PORT);
}

// Root ports 00:01.0 and 00:03.0 differ under one host bridge, pci0000:00.
TEST_F(TopologyNicTest, DifferentRootPortsOfOneHostBridge) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:08.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:00/0000:00:03.0/0000:09:00.0/0000:0a:10.0/0000:03:00.0");
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_SAME_HOST_BRIDGE);
}

// Host bridges pci0000:00 and pci0000:80 differ, and nothing joins them.
TEST_F(TopologyNicTest, DifferentHostBridgesWithoutVirtualSwitch) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:80/0000:80:01.0/0000:03:00.0");
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE);
}

// A file named by one root port under a directory named by the other joins the two host bridges,
// which then count as one.
TEST_F(TopologyNicTest, DifferentHostBridgesJoinedByVirtualSwitch) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:80/0000:80:01.0/0000:03:00.0");
    host.File("/sys/kernel/pci_switch_link/virtual_switch_links/0000:00:01.0/0000:80:01.0");
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_SAME_HOST_BRIDGE);
}

// The second directory is searched too, and an entry nested in a subdirectory still counts.
TEST_F(TopologyNicTest, LocalVirtualSwitchDirectoryIsTheFallback) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:80/0000:80:01.0/0000:03:00.0");
    host.File("/opt/pci_switch_link/virtual_switch_links/0000:00:01.0/sub/0000:80:01.0");
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_SAME_HOST_BRIDGE);
}

TEST_F(TopologyNicTest, VirtualSwitchLinkLoopEnds) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:80/0000:80:01.0/0000:03:00.0");
    host.File("/sys/kernel/pci_switch_link/virtual_switch_links/0000:00:01.0/0000:80:01.0")
        .Link("/sys/kernel/pci_switch_link/virtual_switch_links/0000:00:01.0/loop",
              "/sys/kernel/pci_switch_link/virtual_switch_links/0000:00:01.0");
    // The walk stops where the link no longer resolves; the key is loaded.
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_SAME_HOST_BRIDGE);
}

// Same switch but different NUMA nodes gives CROSS_NUMA, so the NUMA check comes before the path
// checks.
TEST_F(TopologyNicTest, DifferentNumaNodesWhateverThePaths) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:08.0/0000:05:00.0");
    Place(c_gpuA, "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:10.0/0000:03:00.0", "1\n");
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_CROSS_NUMA);
}

// Columns below 10000 are GPU indices, and 10000 + n is NIC n. Traced: NIC 0 and NIC 1 share
// parent 0000:02:00.0, so SAME_SWITCH. NIC 2 on node 1 is CROSS_NUMA against NIC 0 and GPU 0. GPU
// 1 has no tree path and lands at CROSS_HOST_BRIDGE. NIC 3 and columns 2, 9999 and 10003 are
// outside and leave the level as it was.
TEST_F(TopologyNicTest, NicRowsColumnsAndIndexes) {
    Place("0000:05:00.0", "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:08.0/0000:05:00.0");
    Place("0000:06:00.0", "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:10.0/0000:06:00.0");
    Place("0000:07:00.0", "pci0000:00/0000:00:02.0/0000:07:00.0", "1\n");
    Place(c_gpuA, "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:10.0/0000:03:00.0");
    nics = {{0, 0, "0000:05:00.0", "a"}, {1, 0, "0000:06:00.0", "b"}, {2, 1, "0000:07:00.0", "c"}};
    auto topo = MakeTopology();
    topo->GenerateTopoTable(MakeLayout({Node(0, 1, c_gpuA), Node(1, 2, c_gpuB)}), nics);
    struct Case {
        unsigned nic, column;
        QvSmlReturn code;
        QvSmlGpuTopologyLevel level;
    } cases[] = {
        {0, 10000, QV_SML_SUCCESS, QV_SML_TOPOLOGY_SAME_DEVICE},
        {1, 10001, QV_SML_SUCCESS, QV_SML_TOPOLOGY_SAME_DEVICE},
        {0, 10001, QV_SML_SUCCESS, QV_SML_TOPOLOGY_SAME_SWITCH},
        {0, 10002, QV_SML_SUCCESS, QV_SML_TOPOLOGY_CROSS_NUMA},
        {1, 0, QV_SML_SUCCESS, QV_SML_TOPOLOGY_SAME_SWITCH},
        {2, 0, QV_SML_SUCCESS, QV_SML_TOPOLOGY_CROSS_NUMA},
        {0, 1, QV_SML_SUCCESS, QV_SML_TOPOLOGY_CROSS_HOST_BRIDGE},  // GPU 1 not in the tree: unresolved path
        {3, 0, QV_SML_DEVICE_NOT_AVAILABLE, QV_SML_TOPOLOGY_LINK_TYPE5},
        {0, 2, QV_SML_DEVICE_NOT_AVAILABLE, QV_SML_TOPOLOGY_LINK_TYPE5},
        {0, 9999, QV_SML_DEVICE_NOT_AVAILABLE, QV_SML_TOPOLOGY_LINK_TYPE5},
        {0, 10003, QV_SML_DEVICE_NOT_AVAILABLE, QV_SML_TOPOLOGY_LINK_TYPE5},
    };
    for (const auto& c : cases) {
        // No success case yields LINK_TYPE5, so an untouched output shows.
        QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_LINK_TYPE5;
        EXPECT_EQ(topo->GetNiTopology(c.nic, c.column, &level), c.code) << c.nic << "/" << c.column;
        EXPECT_EQ(level, c.level) << c.nic << "/" << c.column;
    }
}

// A NIC at the GPU's own bdf is the same device, level SAME_DEVICE.
TEST_F(TopologyNicTest, GpuThatIsTheNicItselfIsLevelZero) {
    Place(c_gpuA, "pci0000:00/0000:00:01.0/0000:03:00.0");
    nics = {{0, 0, c_gpuA, "mlx5_0"}};
    EXPECT_EQ(NicToGpu(), QV_SML_TOPOLOGY_SAME_DEVICE);
}

// ---- Interconnect peers (discovered hosts) ----

std::string Bdf(unsigned bus) {
    // "0000:xx:00.0" is 12 characters, so 16 bytes hold it with its NUL for buses up to 0xff.
    char text[16];
    std::snprintf(text, sizeof text, "0000:%02x:00.0", bus);
    return text;
}

// GPUs on one board: GPU i at bus i + 1, layout node i + 1, board kind and
// position from its "showtopology" file; interconnect links as given.
class TopologyPeerTest : public ::testing::Test {
protected:
    // One GPU of the board; ISA 10.88 by default.
    struct Gpu {
        unsigned dies = 1;
        int position = -1;  // -1: no "showtopology" file
        int isaMajor = 10;
        int isaMinor = 88;
        bool vf = false;
    };
    // Adds GPU i at bus i + 1 as layout node i + 1 and writes or removes its board file. It then
    // links the given pairs of board indices as type 4 at distance 10 and initializes the system
    // manager, which discovers them. Device ids follow board order, which DevicePeer's bdf check
    // relies on.
    void Build(unsigned kind, const std::vector<Gpu>& board, const std::vector<std::pair<int, int>>& links) {
        for (unsigned i = 0; i < board.size(); ++i) {
            const Gpu& g = board[i];
            gpus.AddGpu({.bdf = Bdf(i + 1), .dies = g.dies, .isaMajor = g.isaMajor, .isaMinor = g.isaMinor,
                         .nodeId = static_cast<int>(i + 1), .gpuId = 0x20 + i, .nodeIsVf = g.vf});
            const std::string file = gpus.SmiDir(Bdf(i + 1), 0) + "showtopology";
            // Position -1 means no board file, so the device has no position.
            if (g.position < 0) {
                gpus.Host().Remove(file);
            } else {
                gpus.Host().File(file, "topology_type: " + std::to_string(kind) +
                                           "\nposition: " + std::to_string(g.position) + "\ndie_id: 0\n");
            }
        }
        for (const auto& [from, to] : links) gpus.AddLink(from + 1, to + 1, 4, 10);
        // Discovery runs after every GPU and link is in place.
        ASSERT_EQ(qvsml::QvSystemManager::GetInstance()->Initialize(qvsml::g_qvDeviceSearchPath, nullptr, 1),
                  QV_SML_SUCCESS);
        topo = qvsml::QvSystemManager::GetInstance()->GetTopology();
        ASSERT_TRUE(topo);
    }
    // Every ordered pair of the devices directly linked.
    static std::vector<std::pair<int, int>> AllPairs(int n) {
        std::vector<std::pair<int, int>> links;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                if (a != b) links.emplace_back(a, b);
        return links;
    }
    struct Peer {
        QvSmlReturn code;
        unsigned id;
        unsigned die;
    };
    // The output is zero-initialized: an invalid port leaves peerDeviceId at 0, while an unknown
    // device sets it to c_none.
    Peer DevicePeer(unsigned id, unsigned port) {
        QvSmlSelvoLinkRemoteInfo info{};
        const QvSmlReturn code = topo->GetSelvoLinkRemoteInfo(id, port, &info);
        if (code == QV_SML_SUCCESS) {
            // Ids follow bus order, so a successful peer's bdf must be the one at bus id + 1.
            EXPECT_EQ(std::string(info.peerBdfId), Bdf(info.peerDeviceId + 1));
        }
        return {code, info.peerDeviceId, 0};
    }
    Peer DiePeer(unsigned id, unsigned die, unsigned port) {
        QvSmlMcmSelvoLinkRemoteInfo info{};
        // 99 is no die id, so a die the call did not write shows as 99.
        info.peerDieId = 99;
        const QvSmlReturn code = topo->GetDieSelvoLinkRemoteInfo(id, die, port, &info);
        if (code == QV_SML_SUCCESS) {
            EXPECT_EQ(std::string(info.peerBdfId), Bdf(info.peerDeviceId + 1));
        }
        return {code, info.peerDeviceId, info.peerDieId};
    }

    // The reset is declared first, so it is constructed before the fake hosts and destroyed after
    // them.
    qvtest::QvRegistryReset reset;
    qvtest::QvFakeGpuHost gpus;
    std::shared_ptr<QvTopology> topo;
};

// All bits set: the peer id written when no peer is found.
constexpr unsigned c_none = 0xFFFFFFFF;

// Eight GPUs at positions 0-7, all linked, so each port's peer is fixed by the kind's wiring
// alone: from position 0, port 2 reaches position 7 and port 1 reaches position 4. Valid ports run
// 1 to 7; 0 and 8 give INVALID_INPUT. Device 0 has 7 links.
TEST_F(TopologyPeerTest, EightGpuBoardOfKindThree) {
    std::vector<Gpu> board;
    for (int p = 0; p < 8; ++p) board.push_back({.position = p});
    Build(3, board, AllPairs(8));
    struct Case {
        unsigned id, port;
        QvSmlReturn code;
        unsigned peer;
    } cases[] = {
        {0, 2, QV_SML_SUCCESS, 7}, {1, 6, QV_SML_SUCCESS, 0}, {0, 1, QV_SML_SUCCESS, 4},
        {7, 7, QV_SML_SUCCESS, 2}, {0, 0, QV_SML_INVALID_INPUT, 0}, {0, 8, QV_SML_INVALID_INPUT, 0},
        {20, 1, QV_SML_DEVICE_NOT_AVAILABLE, c_none},
    };
    for (const auto& c : cases) {
        const Peer p = DevicePeer(c.id, c.port);
        EXPECT_EQ(p.code, c.code) << c.id << "/" << c.port;
        EXPECT_EQ(p.id, c.peer) << c.id << "/" << c.port;
    }
    EXPECT_EQ(topo->GetDeviceSelvoLinkNumber(0), 7u);
    // Kinds 3 and 12 differ in port 6 of position 0.
    topo->SetTopologyIdForTest(0, 12);
    EXPECT_EQ(DevicePeer(0, 6).id, 5u);
}

TEST_F(TopologyPeerTest, TwoDieDeviceInPackageAndRemappedPorts) {
    // Kind 3: device 0 (two dies) at position 0, device 1 at 5, device 2 at 7.
    Build(3, {{.dies = 2, .position = 0}, {.position = 5}, {.position = 7}}, {{0, 1}, {1, 0}, {0, 2}, {2, 0}});
    // On die 0, port 5 reaches die 1 of the same device, and on die 1 port 4 reaches die 0. Die
    // 1's ports are remapped before the lookup (8 to 7, 1 to 4). Die 0 refuses port 8, and die 1
    // refuses 0 and 9. Failures leave peerDieId at 99, and a failed lookup writes c_none. A
    // one-die device answers through the device lookup with peer die 0.
    struct Case {
        const char* name;
        unsigned id, die, port;
        QvSmlReturn code;
        unsigned peer, peerDie;
    } cases[] = {
        {"die 0, in-package port 5", 0, 0, 5, QV_SML_SUCCESS, 0, 1},
        {"die 1, in-package port 4", 0, 1, 4, QV_SML_SUCCESS, 0, 0},
        {"die 1, port 8 is port 7", 0, 1, 8, QV_SML_SUCCESS, 1, 1},
        {"die 0, port 2 to position 7", 0, 0, 2, QV_SML_SUCCESS, 2, 0},
        {"die 1, port 1 is port 4: nobody at position 1", 0, 1, 1, QV_SML_UNEXPECTED_FAILURE, c_none, 99},
        {"die 0, port 8", 0, 0, 8, QV_SML_INVALID_INPUT, 0, 99},
        {"die 1, port 0", 0, 1, 0, QV_SML_INVALID_INPUT, 0, 99},
        {"die 1, port 9", 0, 1, 9, QV_SML_INVALID_INPUT, 0, 99},
        {"one-die device takes the device lookup", 2, 0, 2, QV_SML_SUCCESS, 0, 0},
        {"unknown device", 30, 0, 2, QV_SML_DEVICE_NOT_AVAILABLE, c_none, 99},
    };
    for (const auto& c : cases) {
        const Peer p = DiePeer(c.id, c.die, c.port);
        EXPECT_EQ(p.code, c.code) << c.name;
        EXPECT_EQ(p.id, c.peer) << c.name;
        EXPECT_EQ(p.die, c.peerDie) << c.name;
    }
}

// Devices 1 and 2 both sit at position 1, which ports 4 and 5 of position 0 reach in kind 1. Only
// device 2 is linked, so it is the peer. A port with no wiring, or a position holding no linked
// device, gives NO_DEVICES with c_none.
TEST_F(TopologyPeerTest, PeerIsTheDirectlyLinkedDeviceAtThePosition) {
    // Kind 1: device 0 at position 0, devices 1 and 2 both at position 1; only 2 linked.
    Build(1, {{.position = 0}, {.position = 1}, {.position = 1}}, {{0, 2}});
    EXPECT_EQ(DevicePeer(0, 4).id, 2u);
    EXPECT_EQ(DevicePeer(0, 5).id, 2u);
    const Peer unwired = DevicePeer(0, 1);
    EXPECT_EQ(unwired.code, QV_SML_NO_DEVICES);
    EXPECT_EQ(unwired.id, c_none);
    // Device 1 has no direct link back to position 0.
    EXPECT_EQ(DevicePeer(1, 4).code, QV_SML_NO_DEVICES);
}

// Kind 16 on ISA 15.0 GPUs: positions 2 and 3 reach each other over port 3, and device 0 has 3
// links.
TEST_F(TopologyPeerTest, R410BoardsUseTheirOwnWiring) {
    Build(16, {{.position = 2, .isaMajor = 15, .isaMinor = 0}, {.position = 3, .isaMajor = 15, .isaMinor = 0}},
          AllPairs(2));
    EXPECT_EQ(DevicePeer(0, 3).id, 1u);
    EXPECT_EQ(DevicePeer(1, 3).id, 0u);
    EXPECT_EQ(topo->GetDeviceSelvoLinkNumber(0), 3u);
}

// No board file, or a VF, gives NOT_SUPPORTED for both lookups and 0 links. Since the VF takes no
// position, position 1 is empty, and device 0's port 4 gives UNEXPECTED_FAILURE instead of the
// NO_DEVICES of an occupied but unlinked position.
TEST_F(TopologyPeerTest, DevicesWithoutPositionHaveNoPeers) {
    Build(1, {{.position = 0}, {.position = -1}, {.position = 1, .vf = true}}, AllPairs(3));
    EXPECT_EQ(DevicePeer(1, 4).code, QV_SML_NOT_SUPPORTED);  // no "showtopology"
    EXPECT_EQ(DiePeer(1, 0, 4).code, QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(DevicePeer(2, 4).code, QV_SML_NOT_SUPPORTED);  // a virtual function
    EXPECT_EQ(DiePeer(2, 0, 4).code, QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(topo->GetDeviceSelvoLinkNumber(1), 0u);
    // The VF's position is not taken: position 1 stays empty.
    EXPECT_EQ(DevicePeer(0, 4).code, QV_SML_UNEXPECTED_FAILURE);
}

// The board file: kind on line 1, position on line 2, each after a colon. The
// kind is kept before the position is read, 0 when its own line fails.
TEST_F(TopologyPeerTest, BoardFileReadsKindThenPosition) {
    // One GPU. Each case rewrites its board file and resets the stored kind to 1, so the port
    // count shows the kind GetTopologyInfo stored: 7 for kind 3, 3 for kind 2, and 0 when the kind
    // line failed. position is written only on success.
    Build(1, {{.position = 0}}, {});
    const std::string file = gpus.SmiDir(Bdf(1), 0) + "showtopology";
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        QvSmlReturn code;
        unsigned position;
        unsigned ports;  // ports of the kind's position-0 row: shows the kind kept
    } cases[] = {
        {"kind 3, position 5", "topology_type: 3\nposition: 5\n", QV_SML_SUCCESS, 5, 7},
        {"position not a number", "topology_type: 3\nposition: x\n", QV_SML_SYSFS_ERROR, 99, 7},
        {"position line missing", "topology_type: 2\n", QV_SML_SYSFS_ERROR, 99, 3},
        {"kind line without a colon", "topology_type 3\nposition: 1\n", QV_SML_SYSFS_ERROR, 99, 0},
        {"kind not supported", "topology_type: not support\nposition: 1\n", QV_SML_NOT_SUPPORTED, 99, 0},
        {"empty file", "", QV_SML_SYSFS_ERROR, 99, 0},
    };
    for (const auto& c : cases) {
        gpus.Host().File(file, c.text);
        topo->SetTopologyIdForTest(0, 1);
        unsigned position = 99;
        EXPECT_EQ(topo->GetTopologyInfo(0, position), c.code) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
        EXPECT_EQ(topo->GetDeviceSelvoLinkNumber(0), c.ports) << c.name;
    }
    // Without the file the read gives SYSFS_ERROR. A device id that does not exist gives
    // UNEXPECTED_FAILURE, and position keeps 99.
    gpus.Host().Remove(file);
    unsigned position = 99;
    EXPECT_EQ(topo->GetTopologyInfo(0, position), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(topo->GetTopologyInfo(42, position), QV_SML_UNEXPECTED_FAILURE);  // no such device
    EXPECT_EQ(position, 99u);
}

// GPU 0's layout record carries topology id 7. GPU 1's has no such line and reads -1, as do ids
// with no layout record or no device.
TEST_F(TopologyPeerTest, TopologyIdOfTheLayoutRecord) {
    gpus.AddGpu({.bdf = Bdf(1), .nodeId = 1, .gpuId = 0x21, .topologyId = 7});
    gpus.AddGpu({.bdf = Bdf(2), .nodeId = 2, .gpuId = 0x22});
    gpus.AddGpu({.bdf = Bdf(3), .qvgvm = true});
    ASSERT_EQ(qvsml::QvSystemManager::GetInstance()->Initialize(qvsml::g_qvDeviceSearchPath, nullptr, 1),
              QV_SML_SUCCESS);
    topo = qvsml::QvSystemManager::GetInstance()->GetTopology();
    EXPECT_EQ(topo->GetTopologyId(0), 7);
    EXPECT_EQ(topo->GetTopologyId(1), -1);    // no topology_id line
    EXPECT_EQ(topo->GetTopologyId(100), -1);  // no layout record
    EXPECT_EQ(topo->GetTopologyId(42), -1);   // no device
}

}  // namespace
