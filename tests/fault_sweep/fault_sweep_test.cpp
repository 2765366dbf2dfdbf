// The fault sweep: every driver file a bundled simulated host serves, in turn
// missing, empty, garbage, huge or failing its reads, with every C API reading
// called over the devices (see Sample) and every die of each, and the tool's
// commands run where the fault touches what they read. Nothing may crash or trip
// a sanitizer, every code is a known one, a reading of a file whose reads fail
// never answers 0, and the tool (-g, log -p, -L and a two-second monitor run)
// ends with one of its exit codes.
//
// The files are found by laying the host out: the files below each GPU
// function's directory and the driver's class directory, and the host files of
// c_hostFiles. The same file of every device (or layout node, or process) is one
// family, faulted everywhere at once, so one round covers every device and die.
// Missing, empty, garbage and huge are made in a plain laid-out tree; read
// errors need the FUSE host (a "read_error" fault on each file of the family).
//
// Extending: a new driver file is swept as soon as a bundled host serves it. Name
// the readings that read it in c_readersOf, so that its read errors are checked
// too; add a host file outside those folders to c_hostFiles.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qvsml.h"
#include "tests/fault_sweep/api_readings.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_host.h"
#include "tests/tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

// Bundled hosts swept. A family is swept on the first host that serves it, so
// the one-device host comes first (its rounds are the quickest) and the larger
// hosts add the files only they serve (other chips, slicing, a second die's
// own files).
const char* const c_hosts[] = {"small", "awkward", "full"};

// Host files outside the device and driver folders that the library or the tool
// reads; those a host does not serve are left out.
const char* const c_hostFiles[] = {
    "/proc/modules",
    "/proc/iomem",
    "/sys/module/qvgvm/parameters/process_mgr",
    "/sys/module/qvcd/version",
    "/sys/kernel/debug/qvcd/reg_dump",
    "/sys/firmware/dmi/tables/DMI",
    "/etc/os-release",
    "/var/log/messages",
    "/var/log/kern.log",
};

// The readings that read a family's files (by the family's key, see
// FamilyKey): with those files failing their reads, each must answer an error.
// A reader is a function name, or a name and the start of a row's fixed
// arguments ("qvSmlGetSgpuAlias slice 0").
const std::map<std::string, std::set<std::string>> c_readersOf = {
    {"device/smi*/showtemp", {"qvSmlGetDieTemperature", "qvSmlGetTemperature"}},
    {"device/smi*/showtstemp", {"qvSmlGetDieTemperatureSensor", "qvSmlGetTemperatureSensor"}},
    {"device/smi*/showclocks", {"qvSmlGetDieClocksFreq", "qvSmlGetClocksFreq", "qvSmlGetRealClocksFreq"}},
    {"device/smi*/showspreadspectrum", {"qvSmlGetDieClockSsMode", "qvSmlGetClockSsMode"}},
    {"device/smi*/showmeminfo", {"qvSmlGetDieMemoryInfo", "qvSmlGetMemoryInfo"}},
    {"device/smi*/dpminterval", {"qvSmlGetDieDpmInterval", "qvSmlGetDpmInterval"}},
    {"device/smi*/showupstreambandwidth", {"qvSmlGetPcieBandwidth", "qvSmlGetPcieThroughput"}},
    {"device/smi*/showboardpowerinfo", {"qvSmlGetBoardPowerInfo"}},
    {"device/smi*/config_tbp", {"qvSmlGetBoardPowerLimitInfo"}},
    {"device/sgpu/sgpu0/annotations", {"qvSmlGetSgpuAnnotationsId slice 0"}},
    {"device/sgpu/sgpu0/alias", {"qvSmlGetSgpuAlias slice 0"}},
    {"device/smi*/sgpu0/overrun", {"qvSmlGetSgpuSchedulingLatency slice 0"}},
    {"/sys/firmware/dmi/tables/DMI", {"qvSmlGetDeviceSlot"}},
    {"device/smi*/pci_mmio_inv", {"qvSmlGetPciMmioState", "qvSmlGetPciEventInfo type 4"}},
    {"device/smi*/pci_aer_ue", {"qvSmlGetPciEventInfo type 0"}},
    {"device/smi*/pci_aer_ce", {"qvSmlGetPciEventInfo type 1"}},
    {"device/smi*/pci_synfld", {"qvSmlGetPciEventInfo type 2"}},
    {"device/smi*/pci_dbe", {"qvSmlGetPciEventInfo type 3"}},
    {"device/smi*/rasshowcount", {"qvSmlGetRasErrorData", "qvSmlGetDieRasErrorData", "qvSmlGetDieRasErrorData_v3"}},
    {"device/aer_dev_correctable", {"qvSmlGetAer"}},
    {"device/smi*/cgcgcontrol", {"qvSmlGetCgcgPowerState", "qvSmlGetDieCgcgPowerState"}},
    {"device/smi*/ippowerstate", {"qvSmlGetPowerState", "qvSmlGetDiePowerState"}},
    {"device/smi*/readdrm", {"qvSmlGetDrm", "qvSmlGetDieDrm"}},
    {"device/smi*/dpmfeature", {"qvSmlGetDpmFeature", "qvSmlGetDieDpmFeature"}},
    {"device/smi*/eeprom_margin_ctrl", {"qvSmlGetVoltageMarginInfo", "qvSmlGetDieVoltageMarginInfo"}},
    {"device/smi*/pow_persist_ctrl", {"qvSmlGetPersistentMode", "qvSmlGetDiePersistentMode"}},
    {"device/smi*/fan_ctrl", {"qvSmlGetFanSpeedInfo"}},
    {"device/smi*/showvmread", {"qvSmlGetVmInfo", "qvSmlGetDieVmInfo"}},
    {"device/smi*/dumppptable", {"qvSmlDumpPptable", "qvSmlDumpDiePptable"}},
    {"device/smi*/readsmbus", {"qvSmlReadSmbus", "qvSmlReadDieSmbus"}},
    {"device/smi*/showuse", {"qvSmlGetCoreUsage", "qvSmlGetDieCoreUsage", "qvSmlGetDeviceUsage", "qvSmlGetDieUsage"}},
    {"device/smi*/usageswitch", {"qvSmlGetUsageToggle", "qvSmlGetDieUsageToggle"}},
    {"device/smi*/xpuusedebug", {"qvSmlGetXpuUse", "qvSmlGetDieXpuUse"}},
    {"device/smi*/xpuusedebugmax", {"qvSmlGetXpuUseMax", "qvSmlGetDieXpuUseMax"}},
    {"device/smi*/showethusage", {"qvSmlGetEthUsage"}},
    {"device/smi*/ethxpuusedebug", {"qvSmlGetEthXpuUse"}},
    {"device/smi*/ethxpuusedebugmax", {"qvSmlGetEthXpuUseMax"}},
    {"device/smi*/showvpustatus", {"qvSmlGetVpuStatus", "qvSmlGetCodecStatus", "qvSmlGetDieCodecStatus"}},
    {"device/smi*/showvpuebandwidth", {"qvSmlGetVpueBandwidth", "qvSmlGetDieVpueBandwidth"}},
    {"device/smi*/showvpudbandwidth", {"qvSmlGetVpudBandwidth", "qvSmlGetDieVpudBandwidth"}},
    {"device/smi*/showdmabandwidth", {"qvSmlGetDmaBandwidth", "qvSmlGetDieDmaBandwidth"}},
    {"device/smi*/showmcbandwidth", {"qvSmlGetHbmBandWidth", "qvSmlGetDieHbmBandWidth"}},
    {"device/smi*/showhbmtrainstatus", {"qvSmlGetHbmTrainStatus", "qvSmlGetDieHbmTrainStatus"}},
    {"device/smi*/showhbmratio", {"qvSmlGetHbmMonitorRatio"}},
    {"device/smi*/hbm_ac_timing", {"qvSmlDumpHbmAcTiming", "qvSmlDumpDieHbmAcTiming"}},
    {"device/smi*/showhbmtemp", {"qvSmlGetHbmTemp"}},
    {"device/smi*/hbm_ctrl",
     {"qvSmlGetHbmCtrlInfo", "qvSmlGetHbmCtrlEcsLog", "qvSmlGetHbmCtrlRwCounter", "qvSmlGetHbmCtrlSeflRepairStatus"}},
    {"device/smi*/showe2prominfo",
     {"qvSmlGetEepromInfo", "qvSmlGetDieEepromInfo", "qvSmlGetBoardSerial", "qvSmlGetRecordEventInfo",
      "qvSmlGetDieRecordEventInfo"}},
    {"device/smi*/reade2prom",
     {"qvSmlGetBadPageAddress", "qvSmlGetDieBadPageAddress", "qvSmlGetEccInfo", "qvSmlGetDieEccInfo"}},
    {"device/smi*/showfuseinfo",
     {"qvSmlGetFuseInfo", "qvSmlGetDieFuseInfo", "qvSmlGetChipSerial", "qvSmlGetDieChipSerial"}},
    {"device/smi*/fusedump", {"qvSmlDumpFuse", "qvSmlDumpDieFuse", "qvSmlGetCoef", "qvSmlGetDieCoef"}},
    {"device/smi*/loglevel",
     {"qvSmlGetFwLoglevel", "qvSmlGetDieFwLoglevel", "qvSmlGetFwIpLoglevel", "qvSmlGetDieFwIpLoglevel"}},
    {"device/smi*/logmodule", {"qvSmlGetLogModuleState", "qvSmlGetDieLogModuleState"}},
    {"device/smi*/showharvest", {"qvSmlGetHarvestInfo"}},
    {"device/smi*/showselvolkibandwidth",
     {"qvSmlGetSelvoLinkBandwidth type 0", "qvSmlGetDieSelvoLinkBandwidth type 0"}},
    {"device/smi*/showselvolktbandwidth",
     {"qvSmlGetSelvoLinkBandwidth type 1", "qvSmlGetDieSelvoLinkBandwidth type 1"}},
    {"device/smi*/selvolki_traffic_stat",
     {"qvSmlGetSelvoLinkTrafficStat type 0", "qvSmlGetDieSelvoLinkTrafficStat type 0"}},
    {"device/smi*/selvolkt_traffic_stat",
     {"qvSmlGetSelvoLinkTrafficStat type 1", "qvSmlGetDieSelvoLinkTrafficStat type 1"}},
    {"device/smi*/showselvolkaer", {"qvSmlGetSelvoLinkAer", "qvSmlGetDieSelvoLinkAer"}},
    {"device/smi*/showselvolkspeed",
     {"qvSmlGetSelvoLinkInfo", "qvSmlGetSelvoLinkInfo_v2", "qvSmlGetDieSelvoLinkInfo"}},
    {"device/smi*/showselvolkwidth",
     {"qvSmlGetSelvoLinkInfo", "qvSmlGetSelvoLinkInfo_v2", "qvSmlGetDieSelvoLinkInfo"}},
    {"device/smi*/showselvolkstatus", {"qvSmlGetSelvoLinkPortState", "qvSmlGetDieSelvoLinkPortState"}},
    {"device/smi*/selvolink_ctrl", {"qvSmlGetSelvoLinkState", "qvSmlGetDieSelvoLinkState"}},
    {"device/smi*/showethitbandwidth", {"qvSmlGetEthBandwidth", "qvSmlGetEthThroughput"}},
    {"device/smi*/eth_config_link_param", {"qvSmlShowEthTrainConfig"}},
    {"device/smi*/showetheyepattern", {"qvSmlGetEthSerdesSnrInfo"}},
    {"device/smi*/qsfpstatus", {"qvSmlGetOpticalModuleStatus"}},
    {"device/smi*/qsfpinfo", {"qvSmlGetOpticalModuleInfo"}},
    {"device/smi*/qsfpctl", {"qvSmlGetOpticalModulePower"}},
    {"device/smi*/update_flash_lock", {"qvSmlGetVbiosUpdateToggle"}},
    {"device/sriov_totalvfs", {"qvSmlGetSriovTotalVfNumber"}},
};

bool Reads(const std::string& family, const qvtest::QvApiReading& reading) {
    const auto readers = c_readersOf.find(family);
    if (readers == c_readersOf.end()) return false;
    // A reader is the start of the row, whole words.
    const std::string row = reading.api + " " + reading.detail + " ";
    return std::any_of(readers->second.begin(), readers->second.end(),
                       [&](const std::string& reader) { return row.rfind(reader + " ", 0) == 0; });
}

// Open faults the sweep finds: (fault kind, family key, reading). Each is left
// out (the reading is not called in that round) until its mend is on main;
// remove the entry then. None is open today.
struct OpenFault {
    const char* kind;
    const char* family;
    const char* api;
    const char* why;
};
const std::vector<OpenFault> c_openFaults = {};

bool OpenFaultSkips(const std::string& kind, const std::string& family, const std::string& api) {
    return std::any_of(c_openFaults.begin(), c_openFaults.end(), [&](const OpenFault& f) {
        return kind == f.kind && family == f.family && api == f.api;
    });
}

enum class Fault { Missing, Empty, Garbage, Huge, ReadError };
const char* Name(Fault fault) {
    switch (fault) {
        case Fault::Missing: return "missing";
        case Fault::Empty: return "empty";
        case Fault::Garbage: return "garbage";
        case Fault::Huge: return "huge";
        case Fault::ReadError: return "read_error";
    }
    return "?";
}

// Driver-like text gone wrong: bytes that are not text, a NUL, numbers too big
// for any field, separators without values.
constexpr char c_garbageText[] = "\xff\xfe garbage\0: -1 0x 99999999999999999999 ::: [\n\t\r\n";
const std::string c_garbage(c_garbageText, sizeof c_garbageText - 1);
constexpr size_t c_hugeSize = 10 << 20;

struct Family {
    std::string key;                 // e.g. "device/smi*/showtemp"
    std::vector<std::string> paths;  // host paths (real, no link on the way)
};

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs a program with an argument vector; its exit status, or -1.
int Spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "smi1" and "smi" are the same files of another die; numbers (node, link,
// process, DPM instance) vary per instance.
std::string FamilyKey(const std::string& area, const std::string& relative) {
    static const std::regex smi("^smi1?/");
    static const std::regex digits("[0-9]+");
    std::string key = std::regex_replace(relative, smi, "smi*/");
    if (area != "device") key = std::regex_replace(key, digits, "*");
    return area + "/" + key;
}

// The files of one folder, not following links nor entering PCI functions below it.
void CollectFiles(const fs::path& root, const fs::path& dir, const std::string& area,
                  std::map<std::string, Family>& families) {
    static const std::regex pciFunction("[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]");
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_symlink()) continue;
        if (entry.is_directory()) {
            if (!std::regex_match(entry.path().filename().string(), pciFunction))
                CollectFiles(root, entry.path(), area, families);
        } else if (entry.is_regular_file()) {
            const std::string key = FamilyKey(area, fs::relative(entry.path(), root).string());
            Family& family = families[key];
            family.key = key;
            family.paths.push_back(entry.path().string());
        }
    }
}

// The families of a laid-out host (paths as host paths below `tree`).
std::vector<Family> FindFamilies(const std::string& tree) {
    std::map<std::string, Family> families;
    for (const auto& link : fs::directory_iterator(tree + "/sys/bus/pci/devices")) {
        const fs::path dir = fs::canonical(link.path());
        if (Slurp((dir / "vendor").string()).rfind("0x9999", 0) != 0) continue;  // GPU functions only
        CollectFiles(dir, dir, "device", families);
    }
    for (const char* classDir : {"/sys/class/selvo/qvcd", "/sys/class/qvcd/qvcd"}) {
        if (!fs::exists(tree + classDir)) continue;
        const fs::path dir = fs::canonical(tree + classDir);
        CollectFiles(dir, dir, "driver", families);
    }
    for (const char* file : c_hostFiles) {
        if (fs::is_regular_file(tree + file)) families[file] = Family{file, {tree + file}};
    }
    std::vector<Family> out;
    for (auto& [key, family] : families) {
        for (std::string& path : family.paths) path = path.substr(tree.size());  // host path
        out.push_back(std::move(family));
    }
    return out;
}

// What discovery found: each device id with its die count.
using Discovery = std::vector<std::pair<unsigned, unsigned>>;
Discovery Discover() {
    qvSmlInitWithFlags(1);
    Discovery found;
    for (unsigned id : qvtest::QvApiDeviceIds()) {
        unsigned dies = 1;
        if (qvSmlGetDeviceDieCount(id, &dies) != QV_SML_SUCCESS) dies = 1;
        found.emplace_back(id, dies);
    }
    return found;
}

// The devices a round calls the readings on. The bundled hosts repeat one kind
// of device, and a family is faulted on every device at once: the first and the
// last usable device stand for the others; every device of another kind
// (virtualization driver, limited) is called.
Discovery Sample(const Discovery& found) {
    const auto usable = [](const std::pair<unsigned, unsigned>& device) { return device.first < 100; };
    const auto first = std::find_if(found.begin(), found.end(), usable);
    const auto last = std::find_if(found.rbegin(), found.rend(), usable);
    Discovery sample;
    for (const auto& device : found)
        if (!usable(device) || device == *first || device == *last) sample.push_back(device);
    return sample;
}

// Families faulted together in one round.
using Group = std::vector<const Family*>;

std::string Keys(const Group& group) {
    std::string keys;
    for (const Family* family : group) keys += (keys.empty() ? "" : " + ") + family->key;
    return keys;
}

// One round: the library discovers the faulty host again and every reading
// runs over the sampled devices and every die of each. The tool's commands run
// when the fault touches what they read: a host file, or a file that changes
// what discovery finds (`clean` is the discovery of the host without faults).
void SweepRound(const std::string& kind, const Group& group, const Discovery& clean) {
    const std::string keys = Keys(group);
    SCOPED_TRACE(kind + " " + keys);
    const auto start = std::chrono::steady_clock::now();
    const Discovery found = Discover();
    const auto anyFamily = [&](auto&& test) {
        return std::any_of(group.begin(), group.end(), [&](const Family* family) { return test(*family); });
    };
    for (const auto& reading : qvtest::QvApiReadings()) {
        if (anyFamily([&](const Family& f) { return OpenFaultSkips(kind, f.key, reading.api); })) continue;
        const bool mustFail =
            kind == "read_error" && anyFamily([&](const Family& f) { return Reads(f.key, reading); });
        auto check = [&](unsigned id, unsigned die) {
            const QvSmlReturn ret = reading.call(id, die);
            EXPECT_TRUE(ret >= QV_SML_SUCCESS && ret <= QV_SML_LOAD_LIBRARY_FAILED)
                << reading.api << " " << reading.detail << " device " << id << " die " << die << ": " << ret;
            if (mustFail) {
                EXPECT_NE(ret, QV_SML_SUCCESS) << reading.api << " " << reading.detail << " device " << id
                                               << " die " << die << " read a failing file as success";
            }
        };
        if (reading.scope == qvtest::QvApiReading::Scope::System) {
            check(0, 0);
            continue;
        }
        for (const auto& [id, dies] : Sample(found)) {
            const unsigned last = reading.scope == qvtest::QvApiReading::Scope::Die ? dies : 1;
            for (unsigned die = 0; die < last; ++die) check(id, die);
        }
    }
    // One line per round, so that a slow round shows in the test's output.
    const auto report = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s %s: %lld ms\n", kind.c_str(), keys.c_str(), static_cast<long long>(ms.count()));
        std::fflush(stdout);
    };
    if (!anyFamily([](const Family& f) { return f.key[0] == '/'; }) && found == clean) return report();
    const qvtest::QvTempDir cwd;
    // The monitor draws for a terminal that terminfo knows, into the pipe.
    const qvtest::QvScopedEnv term("TERM", "xterm");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-g"}, {"log", "-p"}, {"-L"}, {"-m", "-t", "2"}}) {
        const qvtest::QvToolRun run = qvtest::RunTool(args, cwd.Path());
        EXPECT_TRUE(run.exitCode >= 0 && run.exitCode <= 2)
            << "qv-kestrin " << args[0] << " ended with " << run.exitCode << "\n" << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    }
    std::printf("(tool) ");
    report();
}

// A plain laid-out tree whose files the sweep changes and puts back.
class QvPlainTree {
public:
    explicit QvPlainTree(const std::string& host) {
        char dir[] = "/tmp/qv-sweep-XXXXXX";
        if (!mkdtemp(dir)) return;
        m_work = dir;
        m_root = m_work + "/host";
        const int rc = Spawn({qvtest::QvSimHostBinary(), "layout", qvtest::QvSimHost::BundledDescription(host), m_root});
        if (rc != 0) m_root.clear();
    }
    ~QvPlainTree() {
        std::error_code ignored;
        if (!m_work.empty()) fs::remove_all(m_work, ignored);
    }
    const std::string& Root() const { return m_root; }
    // A scratch folder beside the tree, removed with it.
    const std::string& Work() const { return m_work; }

    // Applies the fault to every file of the family; Restore() puts them back.
    void Apply(Fault fault, const Family& family) {
        if (fault == Fault::Huge) WriteHuge();
        for (const std::string& path : family.paths) {
            const std::string real = m_root + path;
            struct stat st {};
            stat(real.c_str(), &st);
            m_saved.push_back({real, Slurp(real), st.st_mode & 07777});
            unlink(real.c_str());
            if (fault == Fault::Missing) continue;
            if (fault == Fault::Huge) {
                link(Huge().c_str(), real.c_str());
                continue;
            }
            std::ofstream(real, std::ios::binary) << (fault == Fault::Garbage ? c_garbage : std::string());
        }
    }
    void Restore() {
        for (const auto& saved : m_saved) {
            unlink(saved.path.c_str());
            std::ofstream(saved.path, std::ios::binary) << saved.content;
            chmod(saved.path.c_str(), saved.mode);
        }
        m_saved.clear();
    }

private:
    struct Saved {
        std::string path;
        std::string content;
        mode_t mode;
    };
    std::string Huge() const { return m_work + "/huge"; }
    // Made again for every round, since a reading may have written into it.
    void WriteHuge() const {
        const std::string line = "value: 4294967296 0x7fffffffffffffff -1 99999999999999999999\n";
        std::string text;
        text.reserve(c_hugeSize + line.size());
        while (text.size() < c_hugeSize) text += line;
        unlink(Huge().c_str());
        std::ofstream(Huge(), std::ios::binary) << text;
    }

    std::string m_work;
    std::string m_root;
    std::vector<Saved> m_saved;
};

// The description of a bundled host with a read error on every file of the group.
std::string WithReadErrors(const std::string& description, const Group& group) {
    rapidjson::Document doc;
    doc.Parse(description.c_str());
    auto& a = doc.GetAllocator();
    if (!doc.HasMember("files")) doc.AddMember("files", rapidjson::Value(rapidjson::kObjectType), a);
    rapidjson::Value& files = doc["files"];
    for (const Family* family : group) {
        for (const std::string& path : family->paths) {
            rapidjson::Value fault(rapidjson::kObjectType);
            fault.AddMember("fault", "read_error", a);
            rapidjson::Value name(path.c_str(), a);
            files.RemoveMember(name);
            files.AddMember(name, fault, a);
        }
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    doc.Accept(writer);
    return out.GetString();
}

struct SweepCase {
    const char* host;
    Fault fault;
    unsigned shard;   // this case sweeps the families whose index % shards is shard
    unsigned shards;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.host << " " << Name(c.fault) << " " << c.shard << "/" << c.shards;
}

// Read errors need a simulated host mounted per round, which takes seconds:
// their families are split into shards that CTest runs side by side, and the
// families no reading is named for (c_readersOf) are faulted a few at a time.
// A family with named readings has a round of its own, so that each of its
// readings must fail on that family's read errors alone.
constexpr unsigned c_readErrorShards = 3;
constexpr size_t c_readErrorGroup = 6;

std::vector<Group> ReadErrorGroups(const std::vector<Family>& families) {
    std::vector<Group> groups;
    Group unnamed;
    for (const Family& family : families) {
        if (c_readersOf.count(family.key)) {
            groups.push_back({&family});
            continue;
        }
        unnamed.push_back(&family);
        if (unnamed.size() == c_readErrorGroup) groups.push_back(std::exchange(unnamed, {}));
    }
    if (!unnamed.empty()) groups.push_back(unnamed);
    return groups;
}

// The families of a host's layout that no host before it in c_hosts serves.
std::vector<Family> SweptFamilies(const std::string& host, const std::string& root, unsigned shard, unsigned shards) {
    std::set<std::string> earlier;
    for (const char* other : c_hosts) {
        if (host == other) break;
        const QvPlainTree tree(other);
        for (const Family& family : FindFamilies(tree.Root())) earlier.insert(family.key);
    }
    // QV_SWEEP_FAMILY=TEXT sweeps only the families whose key contains TEXT (to
    // look at one file by hand).
    const char* only = std::getenv("QV_SWEEP_FAMILY");
    std::vector<Family> families;
    unsigned index = 0;
    for (Family& family : FindFamilies(root)) {
        if (earlier.count(family.key)) continue;
        if (only && family.key.find(only) == std::string::npos) continue;
        if (index++ % shards == shard) families.push_back(std::move(family));
    }
    return families;
}

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
protected:
    qvtest::QvRegistryReset m_reset;
};

TEST_P(FaultSweepTest, EveryReadingSurvivesEveryFaultyFile) {
    const SweepCase& c = GetParam();
    QvPlainTree tree(c.host);
    ASSERT_FALSE(tree.Root().empty()) << "could not lay out " << c.host;
    ASSERT_GT(FindFamilies(tree.Root()).size(), 20u) << "the layout of " << c.host << " was not read";
    const std::vector<Family> families = SweptFamilies(c.host, tree.Root(), c.shard, c.shards);
    if (c.fault == Fault::ReadError) {
        Discovery clean;
        {
            qvtest::QvSimHost host;
            ASSERT_TRUE(host.Start(c.host)) << host.Error();
            clean = Discover();
        }
        ASSERT_FALSE(clean.empty()) << "no device found on the clean host";
        // The faulty description sits beside a copy of the bundled templates, since
        // a description includes files of its own folder only.
        const std::string bundled = qvtest::QvSimHost::BundledDescription(c.host);
        const std::string description = Slurp(bundled);
        const fs::path folder = fs::path(tree.Work()) / "description";
        fs::create_directories(folder);
        const fs::path templates = fs::path(bundled).parent_path() / "templates";
        if (fs::exists(templates)) fs::copy(templates, folder / "templates", fs::copy_options::recursive);
        const std::string path = (folder / (std::string(c.host) + ".json")).string();
        for (const Group& group : ReadErrorGroups(families)) {
            std::ofstream(path, std::ios::trunc) << WithReadErrors(description, group);
            qvtest::QvSimHost host;
            ASSERT_TRUE(host.Start(path)) << host.Error();
            SweepRound(Name(c.fault), group, clean);
            host.Stop();
            if (HasFatalFailure()) return;
        }
        return;
    }
    const qvtest::QvScopedEnv root("QV_HOST_ROOT", tree.Root().c_str());
    const Discovery clean = Discover();
    ASSERT_FALSE(clean.empty()) << "no device found on the clean host";
    for (const Family& family : families) {
        tree.Apply(c.fault, family);
        SweepRound(Name(c.fault), {&family}, clean);
        tree.Restore();
        if (HasFatalFailure()) return;
    }
}

std::vector<SweepCase> Cases() {
    std::vector<SweepCase> cases;
    for (const char* host : c_hosts) {
        for (Fault f : {Fault::Missing, Fault::Empty, Fault::Garbage, Fault::Huge}) cases.push_back({host, f, 0, 1});
        for (unsigned shard = 0; shard < c_readErrorShards; ++shard)
            cases.push_back({host, Fault::ReadError, shard, c_readErrorShards});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Hosts, FaultSweepTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             std::string name = std::string(info.param.host) + "_" + Name(info.param.fault);
                             if (info.param.shards > 1) name += "_" + std::to_string(info.param.shard);
                             return name;
                         });

}  // namespace
