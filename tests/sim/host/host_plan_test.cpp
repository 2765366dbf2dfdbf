// Descriptions and the layout they produce, read as plans (no mount).

#include "sim/host/host_plan.h"

#include <gtest/gtest.h>

#include "tests/support/sim_host.h"

namespace {

using qvsim::QvSimBuildPlan;
using qvsim::QvSimEntry;
using qvsim::QvSimPlan;

const QvSimEntry& At(const QvSimPlan& plan, const std::string& path) {
    static const QvSimEntry none;
    auto it = plan.entries.find(path);
    return it == plan.entries.end() ? none : it->second;
}

TEST(SimHostPlan, RelativeLinksLeadFromTheLinkToItsTarget) {
    struct Case {
        const char* link;
        const char* target;
        const char* want;
    };
    const Case cases[] = {
        {"/sys/bus/pci/devices/0000:03:00.0", "/sys/devices/pci0000:00/0000:00:01.1/0000:03:00.0",
         "../../../devices/pci0000:00/0000:00:01.1/0000:03:00.0"},
        {"/sys/class/selvo/qvcd", "/sys/devices/virtual/selvo/qvcd", "../../devices/virtual/selvo/qvcd"},
        {"/dev/dri/by-path/pci-0000:03:00.0-card", "/dev/dri/card0", "../card0"},
        {"/proc/4242/fd/3", "/dev/qvcd", "../../../dev/qvcd"},
        {"/a/b", "relative/stays", "relative/stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvsim::QvSimRelativeLink(c.link, c.target), c.want) << c.link;
}

TEST(SimHostPlan, BadDescriptionsAreRefusedWithTheKey) {
    struct Case {
        const char* json;
        const char* mentions;
    };
    const Case cases[] = {
        {"[1]", "JSON object"},
        {"{\"devices\": [{\"pci\": \"0000:03:00\"}]}", "devices[0].pci"},
        {"{\"devices\": [{\"pci\": \"0000:0A:00.0\"}]}", "lower case"},
        {"{\"devices\": [{\"pci\": \"0000:03:00.0\", \"dies\": 3}]}", "dies"},
        {"{\"devices\": [{\"pci\": \"0000:03:00.0\", \"driver\": \"nouveau\"}]}", "driver"},
        {"{\"devices\": [{\"pci\": \"0000:03:00.0\"}, {\"pci\": \"0000:03:00.0\"}]}", "used twice"},
        {"{\"templates\": {\"t\": {\"dies\": 2}}, \"devices\": [{\"pci\": \"0000:03:00.0\", \"template\": \"t\"}]}",
         "'dies' must be written on each device"},
        {"{\"templates\": {}, \"devices\": [{\"pci\": \"0000:03:00.0\", \"template\": \"nope\"}]}", "no template 'nope'"},
        {"{\"devices\": [{\"pci\": \"0000:03:00.0\", \"template\": \"nope\"}]}", "has no templates"},
        {"{\"files\": {\"/x\": {\"fault\": \"sometimes\"}}}", "files./x.fault"},
        {"{\"files\": {\"/x\": {\"values\": {\"v\": {\"kind\": \"wobble\"}}}}}", "kind"},
        {"{\"devices\": [{\"pci\": \"0000:03:00.0\", \"links\": [{\"peer\": \"0000:09:00.0\"}]}]}", "link peer"},
        {"{\"files\": {\"/x\": 1, }", "not valid JSON"},
    };
    for (const auto& c : cases) {
        try {
            QvSimBuildPlan(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const qvsim::QvSimDescriptionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(SimHostPlan, UnknownKeysAreIgnoredAndSharedKeysRead) {
    // Other readers (the compute-runtime stand-in) add their own sections.
    QvSimPlan plan = QvSimBuildPlan(R"({
        "runtime": {"anything": [1, 2]},
        "future_section": {"x": 1},
        "devices": [{"pci": "0000:03:00.0", "dies": 2, "driver": "qvcd", "limited": false, "numa_node": 0,
                     "runtime": {"memory": "16G"}, "some_new_key": true}]})");
    EXPECT_EQ(At(plan, "/sys/bus/pci/devices/0000:03:00.0").type, QvSimEntry::Type::Link);
    EXPECT_TRUE(plan.Has("/sys/devices/pci0000:03/0000:03:00.0/smi1/showtopology"));
}

TEST(SimHostPlan, TemplatesMergeAndDeviceKeysWin) {
    QvSimPlan plan = QvSimBuildPlan(R"({
        "templates": {
            "base": {"device": "0x4100", "card_name": "BASE", "smi": {"a": "1\n", "b": "2\n"}},
            "named": {"template": "base", "card_name": "NAMED"}},
        "devices": [{"pci": "0000:03:00.0", "template": "named", "smi": {"b": "3\n"}, "gpu_id": 17}]})");
    const std::string dir = "/sys/devices/pci0000:03/0000:03:00.0";
    EXPECT_EQ(At(plan, dir + "/device").content, "0x4100\n");
    EXPECT_EQ(At(plan, dir + "/smi/showcardname").content, "NAMED\n");
    EXPECT_EQ(At(plan, dir + "/smi/a").content, "1\n");
    EXPECT_EQ(At(plan, dir + "/smi/b").content, "3\n") << "objects merge key by key";
}

TEST(SimHostPlan, DeviceTextsExpandPlaceholdersAndNullRemovesAFile) {
    QvSimPlan plan = QvSimBuildPlan(R"({
        "devices": [{"pci": "0000:83:00.0", "dies": 2, "gpu_id": 4660, "numa_node": 0,
                     "smi": {"who": "${pci} die ${die} gid ${die_gpu_id} ${gpu_id_hex} ${unknown}\n",
                             "showvendorid": null}}]})");
    const std::string dir = "/sys/devices/pci0000:83/0000:83:00.0";
    EXPECT_EQ(At(plan, dir + "/smi/who").content, "0000:83:00.0 die 0 gid 4660 0x1234 ${unknown}\n");
    EXPECT_EQ(At(plan, dir + "/smi1/who").content, "0000:83:00.0 die 1 gid 70196 0x1234 ${unknown}\n");
    EXPECT_FALSE(plan.Has(dir + "/smi/showvendorid"));
    EXPECT_TRUE(plan.Has(dir + "/smi/pcipowerstate"));
}

TEST(SimHostPlan, LimitedDeviceRefusesItsInterfaceFiles) {
    QvSimPlan plan = QvSimBuildPlan(R"({"devices": [{"pci": "0000:03:00.0", "limited": true}]})");
    const auto& power = At(plan, "/sys/devices/pci0000:03/0000:03:00.0/smi/pcipowerstate");
    EXPECT_TRUE(power.dynamic);
    EXPECT_EQ(power.spec.fault, qvsim::QvSimFault::Unreadable);
    EXPECT_EQ(At(plan, "/sys/devices/virtual/selvo/qvcd/layout/nodes/0/active").content, "0\n");
}

// The bundled hosts: every one parses, and lays out the devices the tests and
// the other stand-ins expect.
TEST(SimHostPlan, BundledHostsLayOutTheirDevices) {
    struct Case {
        const char* name;
        std::vector<const char*> functions;   // PCI functions of GPUs under /sys/bus/pci/devices
        unsigned twoDie;                       // devices with an smi1 folder
    };
    const Case cases[] = {
        {"small", {"0000:03:00.0"}, 0},
        {"full",
         {"0000:03:00.0", "0000:04:00.0", "0000:13:00.0", "0000:14:00.0", "0000:83:00.0", "0000:84:00.0",
          "0000:93:00.0", "0000:94:00.0"},
         8},
        {"awkward", {"0000:03:00.0", "0000:0a:00.0", "0000:13:00.0", "0000:23:00.0", "0000:43:00.0"}, 1},
    };
    for (const auto& c : cases) {
        QvSimPlan plan = qvsim::QvSimLoadPlan(qvtest::QvSimHost::BundledDescription(c.name));
        unsigned twoDie = 0;
        for (const char* bdf : c.functions) {
            const auto& link = At(plan, std::string("/sys/bus/pci/devices/") + bdf);
            ASSERT_EQ(link.type, QvSimEntry::Type::Link) << c.name << " " << bdf;
            EXPECT_TRUE(plan.Has(link.target + "/smi/showvendorid")) << c.name << " " << bdf;
            if (plan.Has(link.target + "/smi1/showtopology")) ++twoDie;
        }
        EXPECT_EQ(twoDie, c.twoDie) << c.name;
    }
}

}  // namespace
