// The fault sweep: every driver file a bundled simulated host serves, in turn
// missing, empty, garbage, huge or failing its reads, with the C API readings of
// the reading catalogue (tests/support/reading_catalogue.h) that read the file
// called over the devices (see Sample) and every die of each (every reading when
// the fault changed what discovery finds), and the tool's commands run where the
// fault touches what they read. Nothing may crash or trip a sanitizer, every
// code is a known one, a reading of a file whose reads fail never answers 0 when
// its row says it must fail, and the tool (-g, log -p, -L and a two-second
// monitor run) ends with one of its exit codes.
//
// The files are found by laying the host out: the files below each GPU
// function's directory and the driver's class directory, and the host files of
// c_hostFiles. The same file of every device (or layout node, or process) is one
// family, faulted everywhere at once, so one round covers every device and die.
// Missing, empty, garbage and huge are made in a plain laid-out tree; read
// errors need the FUSE host (a "read_error" fault on each file of the family).
//
// Extending: a new driver file is swept as soon as a bundled host serves it; the
// catalogue's rows that name it run in its rounds. Add a host file outside those
// folders to c_hostFiles.

#include <fcntl.h>
#include <sys/inotify.h>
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
#include <functional>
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
#include "tests/support/reading_catalogue.h"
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

// A catalogue file as a family key ("smi*/showtemp" -> "device/smi*/showtemp").
std::string FamilyOfFile(const std::string& file) {
    if (file[0] == '/' || file.rfind("driver/", 0) == 0) return file;
    return "device/" + file;
}

bool Names(const std::vector<std::string>& files, const std::string& family) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return FamilyOfFile(f) == family; });
}

// Whether a reading reads a family's files (its row names them).
bool Reads(const std::string& family, const qvtest::QvReading& reading) {
    return Names(reading.reads, family) || Names(reading.alsoReads, family);
}

// Whether a failed read of a family's files must fail the reading.
bool MustFail(const std::string& family, const qvtest::QvReading& reading) { return Names(reading.reads, family); }

// Whether some reading must fail when the family's reads fail.
bool HasReaders(const std::string& family) {
    const auto& rows = qvtest::QvReadings();
    return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return MustFail(family, r); });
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
    for (unsigned id : qvtest::QvReadingDeviceIds()) {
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

// Calls a row over the sampled devices and every die of each.
void CallRow(const qvtest::QvReading& reading, const Discovery& found,
             const std::function<void(unsigned id, unsigned die, QvSmlReturn)>& check) {
    if (reading.scope == qvtest::QvReading::Scope::System) return check(0, 0, reading.call(0, 0));
    for (const auto& [id, dies] : Sample(found)) {
        const unsigned last = reading.scope == qvtest::QvReading::Scope::Die ? dies : 1;
        for (unsigned die = 0; die < last; ++die) check(id, die, reading.call(id, die));
    }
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
// The tool's commands a round runs, and the families each opens on the clean
// host (see ProbeTool).
const std::vector<std::string> c_toolCommands[] = {{"-g"}, {"log", "-p"}, {"-L"}, {"-m", "-t", "2"}};
using ToolReads = std::vector<std::set<std::string>>;

void SweepRound(const std::string& kind, const Group& group, const Discovery& clean, const ToolReads& toolReads) {
    const std::string keys = Keys(group);
    SCOPED_TRACE(kind + " " + keys);
    const auto start = std::chrono::steady_clock::now();
    const Discovery found = Discover();
    const auto anyFamily = [&](auto&& test) {
        return std::any_of(group.begin(), group.end(), [&](const Family* family) { return test(*family); });
    };
    // A reading that reads none of the faulted files reads as on the clean host,
    // unless the fault changed what discovery finds.
    const bool rediscovered = found != clean;
    for (const auto& reading : qvtest::QvReadings()) {
        if (reading.setting) continue;
        if (!rediscovered && !anyFamily([&](const Family& f) { return Reads(f.key, reading); })) continue;
        if (anyFamily([&](const Family& f) { return OpenFaultSkips(kind, f.key, reading.api); })) continue;
        const bool mustFail =
            kind == "read_error" && anyFamily([&](const Family& f) { return MustFail(f.key, reading); });
        CallRow(reading, found, [&](unsigned id, unsigned die, QvSmlReturn ret) {
            EXPECT_TRUE(ret >= QV_SML_SUCCESS && ret <= QV_SML_LOAD_LIBRARY_FAILED)
                << reading.Key() << " device " << id << " die " << die << ": " << ret;
            if (mustFail) {
                EXPECT_NE(ret, QV_SML_SUCCESS)
                    << reading.Key() << " device " << id << " die " << die << " read a failing file as success";
            }
        });
    }
    // One line per round, so that a slow round shows in the test's output.
    const auto report = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s %s: %lld ms\n", kind.c_str(), keys.c_str(), static_cast<long long>(ms.count()));
        std::fflush(stdout);
    };
    if (!anyFamily([](const Family& f) { return f.key[0] == '/'; }) && !rediscovered) return report();
    const qvtest::QvTempDir cwd;
    // The monitor draws for a terminal that terminfo knows, into the pipe.
    const qvtest::QvScopedEnv term("TERM", "xterm");
    for (std::size_t i = 0; i < std::size(c_toolCommands); ++i) {
        // A command that opens none of the faulted files runs as on the clean host.
        if (!rediscovered && !anyFamily([&](const Family& f) { return toolReads[i].count(f.key) > 0; })) continue;
        const qvtest::QvToolRun run = qvtest::RunTool(c_toolCommands[i], cwd.Path());
        EXPECT_TRUE(run.exitCode >= 0 && run.exitCode <= 2)
            << "qv-kestrin " << c_toolCommands[i][0] << " ended with " << run.exitCode << "\n" << run.err;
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
// families no row must fail on are faulted a few at a time.
// A family with named readings has a round of its own, so that each of its
// readings must fail on that family's read errors alone.
constexpr unsigned c_readErrorShards = 3;
constexpr size_t c_readErrorGroup = 6;

std::vector<Group> ReadErrorGroups(const std::vector<Family>& families) {
    std::vector<Group> groups;
    Group unnamed;
    for (const Family& family : families) {
        if (HasReaders(family.key)) {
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


// The files opened below a tree, seen through inotify (every process's opens,
// the tool's too): which files a call read and which it wrote.
class QvOpenWatch {
public:
    explicit QvOpenWatch(const std::string& root) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) Watch(root);
    }
    ~QvOpenWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    QvOpenWatch(const QvOpenWatch&) = delete;
    QvOpenWatch& operator=(const QvOpenWatch&) = delete;
    bool Ok() const { return m_fd >= 0 && !m_dirs.empty(); }

    // The files closed since the last call (real paths), with whether one was
    // opened for writing.
    std::map<std::string, bool> Take() {
        std::map<std::string, bool> opened;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n = 0;
        while ((n = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                const auto dir = m_dirs.find(event->wd);
                if (event->len == 0 || (event->mask & IN_ISDIR) || dir == m_dirs.end()) continue;
                opened[dir->second + "/" + event->name] |= (event->mask & IN_CLOSE_WRITE) != 0;
            }
        }
        return opened;
    }

private:
    void Watch(const fs::path& dir) {
        const int wd = inotify_add_watch(m_fd, dir.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_ONLYDIR);
        if (wd >= 0) m_dirs[wd] = dir.string();
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_directory() && !entry.is_symlink()) Watch(entry.path());
    }

    int m_fd;
    std::map<int, std::string> m_dirs;
};

// The family key of each file of a laid-out host, by real path.
std::map<std::string, std::string> FamilyOfPath(const std::string& tree) {
    std::map<std::string, std::string> keys;
    for (const Family& family : FindFamilies(tree))
        for (const std::string& path : family.paths) keys[tree + path] = family.key;
    return keys;
}

class ReadingCatalogueTest : public ::testing::TestWithParam<const char*> {
protected:
    qvtest::QvRegistryReset m_reset;
};

// Every file a row's reading opens on a bundled host is named on its row: the
// sweep calls a row only in the rounds of the files it names.
TEST_P(ReadingCatalogueTest, EveryRowNamesTheFilesItOpens) {
    QvPlainTree tree(GetParam());
    ASSERT_FALSE(tree.Root().empty());
    const qvtest::QvScopedEnv root("QV_HOST_ROOT", tree.Root().c_str());
    const Discovery found = Discover();
    ASSERT_FALSE(found.empty());
    const auto keys = FamilyOfPath(tree.Root());
    QvOpenWatch watch(tree.Root());
    ASSERT_TRUE(watch.Ok());
    for (const auto& reading : qvtest::QvReadings()) {
        if (reading.setting) continue;
        watch.Take();
        CallRow(reading, found, [](unsigned, unsigned, QvSmlReturn) {});
        std::set<std::string> named;
        for (const std::string& file : reading.Files()) named.insert(FamilyOfFile(file));
        std::string opened;
        for (const auto& [path, written] : watch.Take()) {
            const auto key = keys.find(path);
            if (key == keys.end()) continue;  // not a file of the laid-out host
            if (!named.count(key->second)) opened += " " + key->second + (written ? "(w)" : "");
        }
        if (getenv("QV_CATALOGUE_DUMP")) std::printf("ROW\t%s\t%s\n", reading.Key().c_str(), opened.c_str());
        EXPECT_EQ(opened, "") << reading.Key() << " opens files its row does not name";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ReadingCatalogueTest, ::testing::ValuesIn(c_hosts));

// The families each of the tool's commands opens on the clean laid-out host
// (QV_HOST_ROOT set to it): a round runs a command only when the fault touches
// them or changes what discovery finds. Empty sets when no family of the case
// is a host file (no round then runs the tool without a changed discovery).
ToolReads ProbeTool(const std::string& tree, const std::vector<Family>& families) {
    ToolReads reads(std::size(c_toolCommands));
    if (std::none_of(families.begin(), families.end(), [](const Family& f) { return f.key[0] == '/'; })) return reads;
    const auto keys = FamilyOfPath(tree);
    QvOpenWatch watch(tree);
    if (!watch.Ok()) {  // no watch: every command runs in every round of a host file
        for (auto& opened : reads)
            for (const Family& family : families) opened.insert(family.key);
        return reads;
    }
    const qvtest::QvTempDir cwd;
    const qvtest::QvScopedEnv term("TERM", "xterm");
    for (std::size_t i = 0; i < reads.size(); ++i) {
        watch.Take();
        qvtest::RunTool(c_toolCommands[i], cwd.Path());
        for (const auto& [path, written] : watch.Take())
            if (const auto key = keys.find(path); key != keys.end()) reads[i].insert(key->second);
    }
    return reads;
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
    ToolReads toolReads;
    {
        const qvtest::QvScopedEnv root("QV_HOST_ROOT", tree.Root().c_str());
        toolReads = ProbeTool(tree.Root(), families);
    }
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
            SweepRound(Name(c.fault), group, clean, toolReads);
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
        SweepRound(Name(c.fault), {&family}, clean, toolReads);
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
