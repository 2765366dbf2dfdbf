// Descriptions and the layout they produce, read as plans (no mount).

#include "sim/host/host_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/support/sim_host.h"

namespace {

using qvsim::QvSimBuildPlan;
using qvsim::QvSimEntry;
using qvsim::QvSimPlan;

// Returns the plan's entry for a path, or a shared default-constructed entry when the path is
// absent, so a test that looks up a missing file fails on its expected content or type instead of
// dereferencing an end iterator.
const QvSimEntry& At(const QvSimPlan& plan, const std::string& path) {
    // Function-local static, so the returned reference stays valid for the whole run; being
    // default-constructed, it has empty content, no target and a spec that neither answers nor has
    // values.
    static const QvSimEntry none;
    auto it = plan.entries.find(path);
    return it == plan.entries.end() ? none : it->second;
}

// A link's text is made relative to the link's own folder: for
// "/dev/dri/by-path/pci-0000:03:00.0-card" the folder is /dev/dri/by-path, which shares /dev/dri
// with the target, so one ".." then "card0" gives "../card0".
TEST(SimHostPlan, RelativeLinksLeadFromTheLinkToItsTarget) {
    struct Case {
        const char* link;
        const char* target;
        const char* want;
    };
    // The last case shows that a target not starting with "/" is returned unchanged rather than
    // rebased.
    const Case cases[] = {
        {"/sys/bus/pci/devices/0000:03:00.0", "/sys/devices/pci0000:00/0000:00:01.1/0000:03:00.0",
         "../../../devices/pci0000:00/0000:00:01.1/0000:03:00.0"},
        {"/sys/class/selvo/qvcd", "/sys/devices/virtual/selvo/qvcd", "../../devices/virtual/selvo/qvcd"},
        {"/dev/dri/by-path/pci-0000:03:00.0-card", "/dev/dri/card0", "../card0"},
        {"/proc/4242/fd/3", "/dev/qvcd", "../../../dev/qvcd"},
        {"/a/b", "relative/stays", "relative/stays"},
    };
    // The link path is streamed on failure so the failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(qvsim::QvSimRelativeLink(c.link, c.target), c.want) << c.link;
}

// Each fragment is only part of the message; the check is a substring search, so the error may
// carry more path context around the key it names.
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
        // Wrong kinds and missing keys are named, never a crash of the reader.
        {"{\"processes\": [{\"pid\": 1, \"vram\": [{\"bytes\": 1}]}]}", "processes[0].vram.gpu: required"},
        {"{\"processes\": [{\"pid\": 1, \"ringbuf\": [{\"type\": 0}]}]}", "processes[0].ringbuf.gpu: required"},
        {"{\"processes\": [{\"pid\": 1, \"vram\": 5}]}", "processes[0].vram: a list"},
        {"{\"host_processes\": [{\"pid\": 1, \"fds\": \"/dev/qvcd\"}]}", "fds: a list"},
        {"{\"dirs\": \"/x\"}", "dirs: a list"},
        {"{\"layout\": {\"remote_uuids\": \"u\"}}", "layout.remote_uuids: a list"},
        {"{\"registers\": {\"values\": [1]}}", "registers.values: an object"},
        {"{\"files\": {\"/x\": {\"registers\": {\"values\": [1]}}}}", "files./x.registers.values: an object"},
        // Sizes that would hang the layout or a reader.
        {"{\"numa_nodes\": [{\"id\": 0, \"cpus\": \"4000000000\"}]}", "CPU numbers below 4096"},
        {"{\"numa_nodes\": [{\"id\": 0, \"cpus\": \"0-3,x\"}]}", "not a CPU list"},
        {"{\"files\": {\"/x\": {\"text\": \"{{v}}\", \"values\": {\"v\": {\"per\": \"second\", \"period\": 1e-300}}}}}",
         "period: at least 0.001"},
        {"{\"files\": {\"/x\": {\"values\": {\"v\": {\"kind\": \"drift\", \"cleared_by\": \"1\"}}}}}",
         "v.cleared_by: only a counter is cleared"},
        {"{\"files\": {\"/x\": {\"values\": {\"v\": {\"cleared_by\": [1]}}}}}", "v.cleared_by: a request or a list"},
        {"{\"files\": {\"/x\": {\"text\": \"a\", \"mode\": \"rw\"}}}", "files./x.mode"},
        {"{\"files\": {\"/x\": {\"text\": \"a\", \"mode\": \"17777\"}}}", "files./x.mode"},
        // Every entry has one plain host path: a file at "/a/./b" or "/a//b" would
        // be a second entry that no lookup of "/a/b" reaches.
        {"{\"files\": {\"/etc/./passwd\": \"x\"}}", "'/etc/./passwd' is not a plain host path"},
        {"{\"files\": {\"/etc//passwd\": \"x\"}}", "'/etc//passwd' is not a plain host path"},
        {"{\"files\": {\"/etc/\": \"x\"}}", "'/etc/' is not a plain host path"},
        {"{\"links\": {\"/sys/./x\": \"/etc\"}}", "'/sys/./x' is not a plain host path"},
        {"{\"dirs\": [\"/\"]}", "'/' is not a plain host path"},
        {"{\"devices\": [{\"pci\": \"0000:03:00.0\", \"files\": {\"hwmon/./temp\": \"1\"}}]}",
         "/hwmon/./temp' is not a plain host path"},
    };
    // An exception other than QvSimDescriptionError is not caught here and fails the test from
    // outside the loop.
    for (const auto& c : cases) {
        try {
            QvSimBuildPlan(c.json);
            // Reached only when QvSimBuildPlan returned normally, which means the bad description
            // was accepted.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const qvsim::QvSimDescriptionError& e) {
            // The full message is printed on a mismatch so the actual key path is visible.
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

// Keys the plan reader does not know, at the top level and inside a device, must not make it
// throw.
TEST(SimHostPlan, UnknownKeysAreIgnoredAndSharedKeysRead) {
    // Other readers (the compute-runtime stand-in) add their own sections.
    QvSimPlan plan = QvSimBuildPlan(R"({
        "runtime": {"anything": [1, 2]},
        "future_section": {"x": 1},
        "devices": [{"pci": "0000:03:00.0", "dies": 2, "driver": "qvcd", "limited": false, "numa_node": 0,
                     "runtime": {"memory": "16G"}, "some_new_key": true}]})");
    // The device still gets its PCI bus link, so the known keys beside the unknown ones were read.
    EXPECT_EQ(At(plan, "/sys/bus/pci/devices/0000:03:00.0").type, QvSimEntry::Type::Link);
    // "dies": 2 was honoured: a second smi1 folder exists under the device's folder.
    EXPECT_TRUE(plan.Has("/sys/devices/pci0000:03/0000:03:00.0/smi1/showtopology"));
}

// "named" names "base" as its own template, so templates chain; the device's keys are applied
// last.
TEST(SimHostPlan, TemplatesMergeAndDeviceKeysWin) {
    QvSimPlan plan = QvSimBuildPlan(R"({
        "templates": {
            "base": {"device": "0x4100", "card_name": "BASE", "smi": {"a": "1\n", "b": "2\n"}},
            "named": {"template": "base", "card_name": "NAMED"}},
        "devices": [{"pci": "0000:03:00.0", "template": "named", "smi": {"b": "3\n"}, "gpu_id": 17}]})");
    const std::string dir = "/sys/devices/pci0000:03/0000:03:00.0";
    // The device id comes from "base" through "named", and the plan writes it with a trailing
    // newline.
    EXPECT_EQ(At(plan, dir + "/device").content, "0x4100\n");
    // The nearer template wins: "named" replaces the card name that "base" gave.
    EXPECT_EQ(At(plan, dir + "/smi/showcardname").content, "NAMED\n");
    EXPECT_EQ(At(plan, dir + "/smi/a").content, "1\n");
    // Only "b" is replaced by the device; "a" from the template survives, so smi objects are
    // merged, not swapped wholesale.
    EXPECT_EQ(At(plan, dir + "/smi/b").content, "3\n") << "objects merge key by key";
}

// Placeholders are expanded once per die; an unknown one is left verbatim, and null removes a file
// the layout would otherwise create.
TEST(SimHostPlan, DeviceTextsExpandPlaceholdersAndNullRemovesAFile) {
    QvSimPlan plan = QvSimBuildPlan(R"({
        "devices": [{"pci": "0000:83:00.0", "dies": 2, "gpu_id": 4660, "numa_node": 0,
                     "smi": {"who": "${pci} die ${die} gid ${die_gpu_id} ${gpu_id_hex} ${unknown}\n",
                             "showvendorid": null}}]})");
    const std::string dir = "/sys/devices/pci0000:83/0000:83:00.0";
    // For die 0, ${die_gpu_id} equals gpu_id, 4660, and ${gpu_id_hex} is 4660 written as 0x1234.
    EXPECT_EQ(At(plan, dir + "/smi/who").content, "0000:83:00.0 die 0 gid 4660 0x1234 ${unknown}\n");
    // For die 1 the die GPU id is 70196, which is 4660 + 65536, while ${gpu_id_hex} stays the
    // device-wide value.
    EXPECT_EQ(At(plan, dir + "/smi1/who").content, "0000:83:00.0 die 1 gid 70196 0x1234 ${unknown}\n");
    EXPECT_FALSE(plan.Has(dir + "/smi/showvendorid"));
    // Removing one smi file leaves the other default smi files in place.
    EXPECT_TRUE(plan.Has(dir + "/smi/pcipowerstate"));
}

// The CPU list "0-1,6" names CPUs 0, 1 and 6; file modes may be an octal string or a plain number.
TEST(SimHostPlan, CpuListsAndModesAreRead) {
    QvSimPlan plan = QvSimBuildPlan(R"({
        "numa_nodes": [{"id": 0, "cpus": "0-1,6"}],
        "cpus": {"governors": {"6": "powersave"}},
        "files": {"/x": {"text": "a", "mode": "0200"}, "/y": {"text": "b", "mode": 420}}})");
    // Online is reported as one range from 0 to the highest CPU named, 6, not as the sparse list
    // given.
    EXPECT_EQ(At(plan, "/sys/devices/system/cpu/online").content, "0-6\n");
    EXPECT_EQ(At(plan, "/sys/devices/system/cpu/cpu6/cpufreq/scaling_governor").content, "powersave\n");
    // CPU 5 is in no NUMA node's list yet still gets a governor file, with "performance" when no
    // governor is given.
    EXPECT_EQ(At(plan, "/sys/devices/system/cpu/cpu5/cpufreq/scaling_governor").content, "performance\n");
    // The string "0200" is read as octal, giving a write-only file.
    EXPECT_EQ(At(plan, "/x").mode, 0200u);
    // A numeric mode is taken as is: 420 decimal is 0644 octal.
    EXPECT_EQ(At(plan, "/y").mode, 0644u);
}

// Layout node numbers follow device order: node 0 is the first device, node 2 the third.
TEST(SimHostPlan, InactiveReasonIsWrittenWhenGivenOrLimited) {
    QvSimPlan plan = QvSimBuildPlan(R"({"devices": [
        {"pci": "0000:03:00.0", "dies": 2, "inactive_reason1": "9\ndie 1 fused off"},
        {"pci": "0000:04:00.0", "dies": 2, "limited": true},
        {"pci": "0000:05:00.0"}]})");
    const std::string nodes = "/sys/devices/virtual/selvo/qvcd/layout/nodes/";
    // Giving only inactive_reason1 creates only that file, not the die-0 one.
    EXPECT_FALSE(plan.Has(nodes + "0/inactive_reason"));
    // The given text gets a trailing newline added.
    EXPECT_EQ(At(plan, nodes + "0/inactive_reason1").content, "9\ndie 1 fused off\n");
    // A limited device with no reason given gets the default reason, written for both dies.
    EXPECT_EQ(At(plan, nodes + "1/inactive_reason").content, "5\nGPU initialization failed\n");
    EXPECT_EQ(At(plan, nodes + "1/inactive_reason1").content, "5\nGPU initialization failed\n");
    // A device neither limited nor given a reason has no reason file.
    EXPECT_FALSE(plan.Has(nodes + "2/inactive_reason"));
}

// The PF's VF list as the driver prints it (no blank after the colons), the
// SR-IOV attributes, and the driver folders a VF is unbound through.
TEST(SimHostPlan, VirtualFunctionsOfAPhysicalFunction) {
    // The PF lists two VFs by index; the second sets its state, the first takes the default.
    QvSimPlan plan = QvSimBuildPlan(R"({"devices": [{"pci": "0000:43:00.0", "driver": "qvgvm", "vfs": [
        {"pci": "0000:43:00.1", "index": 0}, {"pci": "0000:43:00.2", "index": 1, "state": "Inactive"}]}]})");
    const std::string pf = "/sys/devices/pci0000:43/0000:43:00.0";
    EXPECT_EQ(At(plan, pf + "/gpuvf").content,
              "VF #0\nBusId:0000:43:00.1\nVF State:Active\nVF #1\nBusId:0000:43:00.2\nVF State:Inactive\n");
    EXPECT_EQ(At(plan, pf + "/sriov_numvfs").content, "2\n");
    // The total is reported separately from the count listed: 8 while only 2 VFs exist.
    EXPECT_EQ(At(plan, pf + "/sriov_totalvfs").content, "8\n");
    // The driver link names the driver's folder in upper case, though the description wrote it in
    // lower case.
    EXPECT_EQ(At(plan, pf + "/driver").target, "/sys/bus/pci/drivers/QVGVM");
    EXPECT_EQ(At(plan, pf + "/virtfn1").target, "/sys/devices/pci0000:43/0000:43:00.2");
    EXPECT_EQ(At(plan, "/sys/devices/pci0000:43/0000:43:00.1/physfn").target, pf);
    EXPECT_EQ(At(plan, "/sys/devices/pci0000:43/0000:43:00.1/device").content, "0x4198\n");
    // VFs are bound to vfio-pci, whose folder is created so that unbind can be written.
    EXPECT_EQ(At(plan, "/sys/devices/pci0000:43/0000:43:00.1/driver").target, "/sys/bus/pci/drivers/vfio-pci");
    EXPECT_EQ(At(plan, "/sys/bus/pci/drivers/vfio-pci/unbind").type, QvSimEntry::Type::File);
    // Unbind is write-only, mode 0200.
    EXPECT_EQ(At(plan, "/sys/bus/pci/drivers/vfio-pci/unbind").mode, 0200u);
    EXPECT_TRUE(plan.Has("/dev/qvgvm"));
    EXPECT_FALSE(plan.Has("/dev/dri/by-path/pci-0000:43:00.0-card")) << "no DRM nodes under the virtualization driver";
    EXPECT_FALSE(plan.Has("/sys/devices/virtual/selvo/qvcd/layout/nodes/0/gid")) << "no layout node";
}

// The serial number as a reader of the bridge's extended configuration space
// finds it: the Device Serial Number capability (id 3) at 0x100, the lower
// half at +4 and the upper half at +8.
std::string SerialOf(const std::string& config) {
    // Reads four bytes as a little-endian word: the loop runs from the highest byte down, so byte
    // at+3 lands in the top eight bits; config.at throws if the space is shorter than at+4.
    auto word = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(config.at(at + i));
        return v;
    };
    // The capability id sits in the low 16 bits of the header word at 0x100; any other id means no
    // serial capability there.
    if ((word(0x100) & 0xffff) != 3) return "none";
    // Sixteen hex digits plus the terminating zero fit in 20 bytes.
    char text[20];
    // The upper half is printed first, so the text reads as the 64-bit serial; each half is
    // zero-padded to eight digits.
    std::snprintf(text, sizeof text, "%08x%08x", word(0x108), word(0x104));
    return text;
}

TEST(SimHostPlan, BridgeConfigCarriesTheSwitchSerial) {
    QvSimPlan plan = QvSimBuildPlan(R"({
        "bridges": {"0000:01:00.0": {"serial": "0x00a1b2c3d4e5f601"}, "0000:02:00.0": {"serial": "7"}},
        "devices": [{"pci": "0000:03:00.0", "bridges": ["0000:00:01.0", "0000:01:00.0", "0000:02:00.0"]}]})");
    const std::string root = "/sys/devices/pci0000:00/0000:00:01.0";
    const std::string& up = At(plan, root + "/0000:01:00.0/config").content;
    // The config file spans the full 4096-byte extended configuration space, which SerialOf needs
    // to reach 0x108.
    ASSERT_EQ(up.size(), 4096u);
    EXPECT_EQ(SerialOf(up), "00a1b2c3d4e5f601");
    // The serial "7" comes back as 16 digits, with zeros padding both halves.
    EXPECT_EQ(SerialOf(At(plan, root + "/0000:01:00.0/0000:02:00.0/config").content), "0000000000000007")
        << "leading zeros of each half kept";
    // The root port at the top of the bridge chain has no serial in the description.
    const std::string& port = At(plan, root + "/config").content;
    ASSERT_EQ(port.size(), 4096u);
    EXPECT_EQ(SerialOf(port), "none");
    // A zero header at 0x100 ends the extended capability list at once.
    EXPECT_EQ(port.substr(0x100, 4), std::string(4, '\0')) << "an empty extended capability list";
    EXPECT_EQ(static_cast<unsigned char>(port[0x0e]), 1u) << "a bridge's header type";
    // A serial that is not hexadecimal must be refused, naming the key path down to the serial.
    try {
        QvSimBuildPlan(R"({"bridges": {"0000:01:00.0": {"serial": "QVB-1"}},
                          "devices": [{"pci": "0000:03:00.0", "bridges": ["0000:01:00.0"]}]})");
        ADD_FAILURE() << "a serial that is not hexadecimal was accepted";
    } catch (const qvsim::QvSimDescriptionError& e) {
        EXPECT_NE(std::string(e.what()).find("bridges.0000:01:00.0.serial"), std::string::npos) << e.what();
    }
}

// A limited device keeps its interface files but makes them dynamic with an Unreadable fault, and
// its layout node is marked inactive.
TEST(SimHostPlan, LimitedDeviceRefusesItsInterfaceFiles) {
    QvSimPlan plan = QvSimBuildPlan(R"({"devices": [{"pci": "0000:03:00.0", "limited": true}]})");
    const auto& power = At(plan, "/sys/devices/pci0000:03/0000:03:00.0/smi/pcipowerstate");
    EXPECT_TRUE(power.dynamic);
    EXPECT_EQ(power.spec.fault, qvsim::QvSimFault::Unreadable);
    EXPECT_EQ(At(plan, "/sys/devices/virtual/selvo/qvcd/layout/nodes/0/active").content, "0\n");
}

// The bundled hosts: every one parses, and lays out the devices the tests and
// the other stand-ins expect, with the shared templates they include.
TEST(SimHostPlan, BundledHostsLayOutTheirDevices) {
    // Counts per bundled host: which GPU functions appear, how many have a second die, and how
    // many dies carry the telemetry template.
    struct Case {
        const char* name;
        std::vector<const char*> functions;   // PCI functions of GPUs under /sys/bus/pci/devices
        unsigned twoDie;                       // devices with an smi1 folder
        unsigned telemetry;                    // dies with the included telemetry template's files
    };
    const Case cases[] = {
        {"small", {"0000:03:00.0"}, 0, 1},
        {"full",
         {"0000:03:00.0", "0000:04:00.0", "0000:13:00.0", "0000:14:00.0", "0000:83:00.0", "0000:84:00.0",
          "0000:93:00.0", "0000:94:00.0"},
         8, 16},
        {"awkward", {"0000:03:00.0", "0000:0a:00.0", "0000:13:00.0", "0000:23:00.0", "0000:43:00.0"}, 1, 4},
    };
    for (const auto& c : cases) {
        // Loaded from the bundled file rather than built from text, so its includes can be
        // resolved.
        QvSimPlan plan = qvsim::QvSimLoadPlan(qvtest::QvSimHost::BundledDescription(c.name));
        unsigned twoDie = 0, telemetry = 0;
        for (const char* bdf : c.functions) {
            // Each function must be a link; its target is the device folder that the later checks
            // read under.
            const auto& link = At(plan, std::string("/sys/bus/pci/devices/") + bdf);
            ASSERT_EQ(link.type, QvSimEntry::Type::Link) << c.name << " " << bdf;
            EXPECT_TRUE(plan.Has(link.target + "/smi/showvendorid")) << c.name << " " << bdf;
            // A device counts as two-die when its smi1 folder holds showtopology.
            if (plan.Has(link.target + "/smi1/showtopology")) ++twoDie;
            // Both die folders are checked; for a missing smi1, At returns the default entry whose
            // spec does not answer, so nothing is counted.
            for (const char* smi : {"/smi/", "/smi1/"}) {
                if (At(plan, link.target + smi + "counterctl").spec.answers) ++telemetry;
            }
        }
        EXPECT_EQ(twoDie, c.twoDie) << c.name;
        EXPECT_EQ(telemetry, c.telemetry) << c.name;
    }
}

// The event counters of every die of the bundled hosts are cleared the way
// the library clears them; PCC and DIDT count the microseconds their event was
// active, so they move with time, not with reads. On the healthy hosts (small,
// full) a tick adds 1 us and the events stand for 0.1% of the time at most:
// the tool grades 3% as critical, even over a first interval of a millisecond.
TEST(SimHostPlan, BundledEventCountersAreClearedAndCountTime) {
    // For every die's counterctl file, the PCC, DIDT and power-break counters must be cleared by
    // the library's requests.
    struct Case {
        const char* name;
        bool healthy;
        unsigned dies;
    };
    const Case cases[] = {{"small", true, 1}, {"full", true, 16}, {"awkward", false, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvSimPlan plan = qvsim::QvSimLoadPlan(qvtest::QvSimHost::BundledDescription(c.name));
        unsigned dies = 0;
        // Entries are scanned by suffix, so one counterctl file is counted per die regardless of
        // where it sits.
        for (const auto& [path, entry] : plan.entries) {
            const std::string suffix = "/counterctl";
            // The size check comes first so compare never starts before the path's beginning.
            if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            SCOPED_TRACE(path);
            ++dies;
            const auto& values = entry.spec.values;
            ASSERT_TRUE(values.count("pcc") && values.count("didt") && values.count("pwrbrk"));
            EXPECT_EQ(values.at("pcc").clearedBy, std::vector<std::string>{"3 1"});
            EXPECT_EQ(values.at("didt").clearedBy, std::vector<std::string>{"2 1"});
            EXPECT_EQ(values.at("pwrbrk").clearedBy, std::vector<std::string>{"4 1"});
            const std::string dir = path.substr(0, path.size() - suffix.size());
            // The lp2 counter lives in a sibling file of the same die folder and is cleared by its
            // own request.
            EXPECT_EQ(At(plan, dir + "/lp2counter").spec.values.at("lp2").clearedBy, std::vector<std::string>{"0"});
            for (const char* name : {"pcc", "didt"}) {
                const qvsim::QvSimValueSpec& time = values.at(name);
                EXPECT_TRUE(time.perSecond) << name;
                // The awkward host is exempt from the timing limits; only perSecond is required
                // there.
                if (!c.healthy) continue;
                EXPECT_LE(time.step, 1) << name;
                // step/period is microseconds added per second: at most 1000 out of 1,000,000
                // means the event is active at most 0.1% of the time.
                EXPECT_LE(time.step / time.period, 1000) << name << ": microseconds a second";
            }
        }
        EXPECT_EQ(dies, c.dies);
    }
}

// The host files of the bundled hosts in the forms the tool reads: the
// distribution's ID line picks the system log, whose driver lines the log
// sub-command's expressions find; the governors and the IOMMU setting give
// the advice each host is meant to provoke.
TEST(SimHostPlan, BundledHostFilesAreInTheSystemsFormats) {
    // Each bundled host names its log file by distribution, and carries a set number of driver log
    // lines, powersave governors and IOMMU setting.
    struct Case {
        const char* name;
        const char* logFile;
        unsigned driverLines;
        unsigned powersave;
        bool iommu;
    };
    const Case cases[] = {
        {"small", "/var/log/messages", 1, 0, false},
        {"full", "/var/log/messages", 3, 0, false},
        {"awkward", "/var/log/kern.log", 4, 2, true},
    };
    const std::regex expressions[] = {
        std::regex(R"((?:\w+\.B\w+)(?:\.D([0-9]))?\.(?:.+) EID \((.+)\): ([^\W]+), (.+))"),
        std::regex(R"(SDK\.([0-9]+)\.([^\.\n]+)\.(?:.+) EID \((.+)\): ([^\W]+), (.+))"),
        std::regex(R"((SELVO|QVGVM|QVCD)\.B([0-9A-F]{3,8})\.(?:D([0-9])\.)?(?:V[0-9]+\.)?([A-Z]{1,20})\.(ERROR|ALERT) (.+))"),
    };
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::stringstream ss(text);
        for (std::string line; std::getline(ss, line);) out.push_back(line);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvSimPlan plan = qvsim::QvSimLoadPlan(qvtest::QvSimHost::BundledDescription(c.name));
        // Without a matching ID line the log defaults to /var/log/messages.
        std::string logFile = "/var/log/messages";
        for (const auto& line : lines(At(plan, "/etc/os-release").content)) {
            // Only a line starting "ID=" counts; ID_LIKE and others start differently and are
            // skipped.
            if (line.rfind("ID=", 0) != 0) continue;
            if (line.find("ubuntu") != std::string::npos) logFile = "/var/log/kern.log";
            // The first ID line decides; later ones are ignored.
            break;
        }
        EXPECT_EQ(logFile, c.logFile);
        unsigned driverLines = 0;
        for (const auto& line : lines(At(plan, logFile).content)) {
            // A line counts once even if several expressions match it.
            for (const auto& e : expressions) {
                if (std::regex_search(line, e)) {
                    ++driverLines;
                    break;
                }
            }
        }
        EXPECT_EQ(driverLines, c.driverLines);
        unsigned powersave = 0;
        for (const auto& [path, entry] : plan.entries) {
            // Only per-CPU governor files are counted, and only those whose content is exactly
            // "powersave" with its newline.
            if (path.rfind("/sys/devices/system/cpu/cpu", 0) == 0 && path.find("/cpufreq/scaling_governor") != std::string::npos &&
                entry.content == "powersave\n") {
                ++powersave;
            }
        }
        EXPECT_EQ(powersave, c.powersave);
        // Any mention of iommu on the kernel command line counts, with no check of its value.
        bool iommu = At(plan, "/proc/cmdline").content.find("iommu") != std::string::npos;
        for (const auto& line : lines(At(plan, "/etc/default/grub").content)) {
            std::size_t first = line.find_first_not_of(" \t");
            // Blank lines and lines whose first non-blank character is # are skipped, so a
            // commented-out setting does not count.
            if (first == std::string::npos || line[first] == '#') continue;
            // Only the forms iommu=on and iommu=pt enable it from the grub defaults.
            if (line.find("iommu=on") != std::string::npos || line.find("iommu=pt") != std::string::npos) iommu = true;
        }
        EXPECT_EQ(iommu, c.iommu);
        // Every bundled host lists the driver among the loaded modules.
        EXPECT_NE(At(plan, "/proc/modules").content.find("selvo"), std::string::npos) << "the driver is loaded";
    }
}

}  // namespace
