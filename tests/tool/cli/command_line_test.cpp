// The command line of qv-kestrin: end to end against the built executable, and
// in process where the selected device set itself is checked.

#include "tool/cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <spdlog/spdlog.h>
#include <tclap/ArgException.h>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/tool/run_tool.h"
#include "tool/constants.h"

namespace {

using namespace qvdiag;
using qvtest::QvFakeGpuHost;
using qvtest::QvTempDir;
using qvtest::RunTool;

// The exact stderr text of a run whose library initialisation failed; the tests compare against it
// byte for byte.
const std::string c_initFailed = "error: QvKestrin init failed.\n";

// Four usable GPUs of 2, 1, 1 and 2 dies (ids 0 to 3) and one bound to the
// virtualization driver (id 100).
void BuildFourGpuHost(QvFakeGpuHost& host) {
    // Node ids run 1 to 4 and GPU ids 0x11 to 0x14, so each fake GPU differs from the others.
    const unsigned dies[] = {2, 1, 1, 2};
    const char* bdfs[] = {"0000:03:00.0", "0000:13:00.0", "0000:23:00.0", "0000:33:00.0"};
    for (int i = 0; i < 4; ++i) {
        qvtest::QvFakeGpuSpec spec;
        spec.bdf = bdfs[i];
        spec.dies = dies[i];
        spec.nodeId = i + 1;
        spec.gpuId = 0x11 + i;
        host.AddGpu(spec);
    }
    // The last device is added with qvgvm set; DeviceSelection shows it as id 100, selected by
    // "all" or by its own id but not by ranges such as "0-2".
    qvtest::QvFakeGpuSpec pf;
    pf.bdf = "0000:43:00.0";
    pf.deviceId = 0x4140;
    pf.isaMajor = 15;
    pf.isaMinor = 0;
    pf.qvgvm = true;
    host.AddGpu(pf);
}

// The argv of an in-process run: "qv-kestrin" put in front of args, pointing
// into args.
std::vector<char*> Argv(std::vector<std::string>& args) {
    // Inserting the program name changes the caller's vector. The pointers lead into its strings,
    // so args must outlive the returned argv and must not change while argv is in use.
    args.insert(args.begin(), "qv-kestrin");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return argv;
}

// The relative path of today's log file, in the form qvdiag-log/qvdiag_%Y-%m-%d.log, taken from
// the local date.
std::string LogFileName() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "qvdiag-log/qvdiag_%Y-%m-%d.log", &local);
    return name;
}

// ---------------------------------------------------------------------------
// Help, version and parse errors

TEST(QvDiagCommandLineTest, HelpShowsEveryOption) {
    // A host with no GPUs is enough, because help output needs no device.
    QvFakeGpuHost host;
    for (const char* flag : {"-h", "--help"}) {
        auto run = RunTool({flag});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        const char* texts[] = {
            "Selvo Diagnostic Tool",
            "-i <deviceId>,  --index <deviceId>",
            "--set-loglevel <[0, 4]>",
            "Set loglevel: <0:none|1:error|2:warn|3:info|4:debug>",
            "-m,  --monitor",
            "Monitor HW state continously",
            "-g,  --generate-template",
            "Generate config template file.",
            "-q,  --quiet",
            "No gpu-diag output when -m is not set",
            "-c <PATH>,  --configfile <PATH>",
            "Path to the configuration file in json format.",
            "-t <time>,  --time <time>",
            "Set monitor runtime when -m is set",
            "format: [seconds] or [hh:mm:ss]",
            "sudo qv-kestrin -m -t 100",
            "sudo qv-kestrin -m -t 06:01:05",
            "-L,  --list",
            "List all devices.",
            "--check <bdfid>",
            "Check Pcie&SelvoLink speed and width, and smp status",
            "Specify device by BDF id",
            "sudo qv-kestrin --check 0000:01:00.0",
            "--module <pcie|qvlk|stress|hbm|mc|pcie_atomic|vswitch>",
            "Run single module diag",
            "Module: pcie|qvlk|stress|hbm|mc|pcie_atomic|vswitch",
            "-r <program>,  --run <program>",
            "Run a program in parallel with -m,",
            "Only valid when -m/--monitor is set",
            "sudo qv-kestrin -m -r \"/opt/zelu/bin/qvvs stress --xcore\"",
            "-y,  --yes",
            "Automatic yes to prompts for pcie_atomic test and run",
            "<log>",
            "The desired subsystem to be accessed.",
            "Subsystems available:",
            "log     Kestrin LOG sub-cmd [qv-kestrin log -h for more info]",
            "-h,  --help",
            "--version",
            "Target specific devices.",
        };
        // Each text is looked up on its own, so only presence is checked, not order or layout.
        for (const char* text : texts) EXPECT_NE(run.out.find(text), std::string::npos) << flag << ": " << text;
    }
}

TEST(QvDiagCommandLineTest, Version) {
    QvFakeGpuHost host;
    auto run = RunTool({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("version: 2.2.12"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

// Every case must end with exit code 1, a stderr that starts with "PARSE ERROR:", an empty stdout,
// and no template or log folder in the working directory.
TEST(QvDiagCommandLineTest, ParseErrorsEndWithOne) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // An unknown flag such as "-x", or a stray word, is reported against the constraint of the
    // positional "log" subcommand. "-gL" shows that grouped short flags are still held to the
    // group of -g, -c, --check and -L.
    const Case cases[] = {
        {{"-x"}, "Value '-x' does not meet constraint: log"},
        {{"-m", "log", "log"}, "Couldn't find match for argument"},
        {{"foo"}, "does not meet constraint: log"},
        {{"--set-loglevel", "5"}, "does not meet constraint: [0, 4]"},
        {{"--set-loglevel", "-1"}, "does not meet constraint: [0, 4]"},
        {{"--set-loglevel", "x"}, "Couldn't read argument value"},
        {{"--module", "bogus"}, "does not meet constraint: pcie|qvlk|stress|hbm|mc|pcie_atomic|vswitch"},
        {{"-i"}, "Missing a value for this argument!"},
        {{"-m", "-m"}, "Argument already set!"},
        // At most one of -g, -c, --check and -L.
        {{"-g", "-c", "x.json"}, "Mutually exclusive argument already set!"},
        {{"-c", "x.json", "-g"}, "Mutually exclusive argument already set!"},
        {{"-L", "--check", "0000:01:00.0"}, "Mutually exclusive argument already set!"},
        {{"-g", "-L"}, "Mutually exclusive argument already set!"},
        {{"--check", "a", "-c", "b"}, "Mutually exclusive argument already set!"},
        {{"-gL"}, "Mutually exclusive argument already set!"},
    };
    QvFakeGpuHost host;
    BuildStandardHost(host);
    for (const Case& c : cases) {
        // Each case gets its own working directory, so the file checks below see only what that
        // run left.
        QvTempDir cwd;
        auto run = RunTool(c.args, cwd.Path());
        std::string args;
        for (const std::string& a : c.args) args += a + " ";
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_EQ(run.err.rfind("PARSE ERROR:", 0), 0u) << args << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << args << run.err;
        EXPECT_EQ(run.out, "") << args;
        // Nothing ran: no template, no log.
        EXPECT_EQ(access((cwd.Path() + "/kestrin-config.json").c_str(), F_OK), -1) << args;
        EXPECT_EQ(access((cwd.Path() + "/qvdiag-log").c_str(), F_OK), -1) << args;
    }
}

TEST(QvDiagCommandLineTest, GroupViolationNamesTheSecondOption) {
    QvFakeGpuHost host;
    auto run = RunTool({"-L", "-g"});
    EXPECT_EQ(run.exitCode, 1);
    // The continuation line is indented by 13 blanks, the length of "PARSE ERROR: ", and the
    // message names -L (--list).
    EXPECT_NE(run.err.find("PARSE ERROR: Argument: -L (--list)\n             Mutually exclusive argument already set!"),
              std::string::npos)
        << run.err;
}

// Values the parser accepts go on to the library; on a host without devices
// that ends with its initialisation error.
TEST(QvDiagCommandLineTest, AcceptedValuesReachTheLibrary) {
    // Each case passes the parser and then fails in the library; "--" after the index checks that
    // an end-of-options marker is accepted. Every case has at least two words, which the failure
    // messages print.
    const std::vector<std::vector<std::string>> cases = {
        {"-m", "log"},
        {"--module", "pcie"},
        {"--module", "qvlk"},
        {"--module", "stress"},
        {"--module", "hbm"},
        {"--module", "mc"},
        {"--module", "pcie_atomic"},
        {"--module", "vswitch"},
        {"--set-loglevel", "0"},
        {"--set-loglevel", "4"},
        {"-y", "-q", "-i", "0"},
        {"--index", "0", "--"},
    };
    QvFakeGpuHost host;  // the driver is loaded, but there is no device
    for (const auto& args : cases) {
        QvTempDir cwd;
        auto run = RunTool(args, cwd.Path());
        // Exit code 1 with exactly c_initFailed shows the parse succeeded and only the library's
        // start failed.
        EXPECT_EQ(run.exitCode, 1) << args[0] << " " << args[1];
        EXPECT_EQ(run.err, c_initFailed) << args[0] << " " << args[1];
        EXPECT_EQ(run.out, "");
    }
}

// ---------------------------------------------------------------------------
// Hand-over, warnings and errors after parsing

TEST(QvDiagCommandLineTest, ErrorsAfterParsing) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        const char* logLine;  // in the day's log file, or nullptr
    };
    // The device id is the part that fails: "0,,1" logs an empty id, and "3-5" logs 4 because ids
    // 0 to 3 exist. Ids past the int range get their own message and write no log line.
    const Case cases[] = {
        {{"-i", "0,,1"}, "error: Get target device(s): '0,,1' failed.\n", "invalid deviceId ."},
        {{"-i", "5"}, "error: Get target device(s): '5' failed.\n", "invalid deviceId 5."},
        {{"-i", "3-5"}, "error: Get target device(s): '3-5' failed.\n", "invalid deviceId 4."},
        {{"-i", "1-x"}, "error: Get target device(s): '1-x' failed.\n", "invalid deviceId 1-x."},
        {{"-i", "99999999999"}, "error: device id 99999999999 is out of range\n", nullptr},
        {{"-i", "0,1-99999999999"}, "error: device id 99999999999 is out of range\n", nullptr},
        {{"-m", "-t", "abc"}, "error: invalid time abc\n", nullptr},
        {{"-m", "-t", "99999999999"}, "error: invalid time 99999999999\n", nullptr},
        {{"-m", "-t", "100:00:00"}, "error: invalid hour value 100\n", nullptr},
        {{"-m", "-t", "1:60:00"}, "error: invalid minute value 60\n", nullptr},
        {{"-m", "-t", "1:00:60"}, "error: invalid second value 60\n", nullptr},
        {{"-m", "-t", "-1:00:00"}, "error: invalid hour value -1\n", nullptr},
        {{"-m", "-t", "1:2"}, "error: invalid runtime format, uses hh:mm:ss\n", nullptr},
        {{"-m", "-t", "1:2-3"}, "error: invalid runtime format, uses hh:mm:ss\n", nullptr},
    };
    QvFakeGpuHost host;
    BuildFourGpuHost(host);
    for (const Case& c : cases) {
        QvTempDir cwd;
        auto run = RunTool(c.args, cwd.Path());
        // The last argument is the value under test, so it names the failing case.
        EXPECT_EQ(run.exitCode, 1) << c.args.back();
        EXPECT_EQ(run.err, c.err) << c.args.back();
        if (c.logLine) {
            // The log is read from the run's working directory under the name of the current day.
            std::string log = cwd.Read(LogFileName());
            EXPECT_NE(log.find(std::string("[qvdiag] [error] QvKestrin get target devices failed, ") + c.logLine),
                      std::string::npos)
                << log;
        }
    }
}

// ---------------------------------------------------------------------------
// Configuration file and template, end to end

TEST(QvDiagCommandLineTest, ConfigurationFileErrorsEndWithOne) {
    QvFakeGpuHost host;
    BuildStandardHost(host);
    QvTempDir dir;
    struct Case {
        std::string file;
        std::string err;
    };
    // "{}" plus 1<<20 blanks is 1048578 bytes, just over 1 MiB; the deep case has 65 nested
    // arrays, one beyond the limit of 64. A value of the wrong type prints an errno line before
    // the file message.
    const Case cases[] = {
        {dir.Path() + "/missing.json", "Open config file: " + dir.Path() + "/missing.json failed, No such file or directory\n"},
        {dir.Path(), "Open config file: " + dir.Path() + " failed, Is a directory\n"},
        {"/dev/zero", "Open config file: /dev/zero failed, not a regular file\n"},
        {dir.Write("huge.json", "{}" + std::string(1 << 20, ' ')), "Open config file: " + dir.Path() + "/huge.json failed, larger than 1 MiB\n"},
        {dir.Write("array.json", "[1]"), "Parse config file: " + dir.Path() + "/array.json failed, not a JSON object\n"},
        {dir.Write("open.json", "{"), "Parse config file: " + dir.Path() + "/open.json failed, not valid JSON: Missing a name for object member.\n"},
        {dir.Write("syntax.json", "{\"pcie\": }"), "Parse config file: " + dir.Path() + "/syntax.json failed, not valid JSON: Invalid value.\n"},
        {dir.Write("deep.json", std::string(65, '[') + std::string(65, ']')), "Parse config file: " + dir.Path() + "/deep.json failed, nested deeper than 64 levels\n"},
        // A value of the wrong type: the errno line, then the file, the key and what it must be.
        {dir.Write("shape.json", "{\"pcie\": 5}"), "Parse diag target failed, Invalid argument\nParse config file: " + dir.Path() + "/shape.json failed, key \"pcie\" must be an object\n"},
        {dir.Write("type.json", "{\"pcie\": {\"width\": 16.5}}"), "Parse diag target failed, Invalid argument\nParse config file: " + dir.Path() + "/type.json failed, key \"pcie.width\" must be an integer from -2147483648 to 2147483647\n"},
        {dir.Write("sign.json", "{\"stress\": {\"cpu_stress_threads\": -1}}"), "Parse diag target failed, Invalid argument\nParse config file: " + dir.Path() + "/sign.json failed, key \"stress.cpu_stress_threads\" must be an integer from 0 to 4294967295\n"},
    };
    for (const Case& c : cases) {
        QvTempDir cwd;
        // Each run uses a fresh working directory, and the stdout check shows nothing reached the
        // console.
        auto run = RunTool({"-c", c.file}, cwd.Path());
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_EQ(run.err, c.err) << c.file;
        EXPECT_EQ(run.out, "") << c.file;
        // Refused before the logger started.
        EXPECT_EQ(access((cwd.Path() + "/qvdiag-log").c_str(), F_OK), -1) << c.file;
    }
}

TEST(QvDiagCommandLineTest, ConfigurationWarningsGoToTheConsole) {
    QvFakeGpuHost host;
    BuildStandardHost(host);
    QvTempDir dir;
    // The runtime of 60 is raised to 120 and the thread count is capped at 1024. "memorytst" is
    // misspelt, and "temp_diff" draws no warning.
    std::string file = dir.Write("c.json", R"({"stress": {"runtime": 60, "cpu_stress_threads": 100000000},
                                               "memorytst": {}, "temp_diff": 5})");
    // The vswitch module lets the run finish with exit code 0 on the fake host.
    auto run = RunTool({"-c", file, "--module", "vswitch"}, dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    // A misspelt key is ignored with a word; the switch detection ran on the
    // host, which has no switch.
    EXPECT_EQ(run.err, "warning: config file " + file + ": unknown key \"memorytst\" ignored\n"
                       "Warning: no switch found\n");
    EXPECT_NE(run.out.find("[warning] Stress target runtime 60 is too small, change it to 120s\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[warning] Stress target cpu_stress_threads 100000000 is too large, change it to 1024\n"),
              std::string::npos)
        << run.out;
}

TEST(QvDiagCommandLineTest, TemplateDependsOnDeviceZerosIsa) {
    struct Case {
        const char* name;
        int isa;  // device 0's ISA version; 0: no device at all
        const std::string* text;
    };
    // Only ISA 15 on device 0 gives the x8 template; 10, 16 and a host without devices all get the
    // default one.
    const Case cases[] = {
        {"ISA 15", 15, &c_defaultDiagConfig_qvlk_x8},
        {"ISA 10", 10, &c_defaultDiagConfig},
        {"ISA 16", 16, &c_defaultDiagConfig},
        {"no device", 0, &c_defaultDiagConfig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvFakeGpuHost host;
        if (c.isa) {
            qvtest::QvFakeGpuSpec spec;
            spec.bdf = "0000:03:00.0";
            spec.isaMajor = c.isa;
            spec.nodeId = 1;
            spec.gpuId = 0x11;
            host.AddGpu(spec);
            spec.bdf = "0000:13:00.0";  // a second device of another ISA does not count
            // The second device always has a different ISA, so the choice can only follow device
            // 0.
            spec.isaMajor = c.isa == 15 ? 10 : 15;
            spec.nodeId = 2;
            spec.gpuId = 0x12;
            host.AddGpu(spec);
        }
        QvTempDir cwd;
        // A longer existing file checks that the template replaces it entirely instead of
        // overwriting it in place.
        cwd.Write("kestrin-config.json", "an older, longer file that must be replaced entirely\n\n\n\n\n\n\n\n\n\n"
                                         "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
        // The ISA 10 case uses the long spelling, so both spellings of the option are covered.
        auto run = RunTool({c.isa == 10 ? "--generate-template" : "-g"}, cwd.Path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(cwd.Read("kestrin-config.json"), *c.text);
        std::string done = "Generate config file: kestrin-config.json successfully\n";
        ASSERT_GE(run.out.size(), done.size());
        EXPECT_EQ(run.out.substr(run.out.size() - done.size()), done);
        // The extra stdout line appears only when the x8 template is chosen.
        bool x8Line = run.out.find("QvDiagCommandLine::GenerateJsonFile generate 4xx config file.") != std::string::npos;
        EXPECT_EQ(x8Line, c.isa == 15);
        EXPECT_EQ(access((cwd.Path() + "/qvdiag-log").c_str(), F_OK), -1);  // no logger for -g
    }
}

TEST(QvDiagCommandLineTest, TemplateNotWritable) {
    QvFakeGpuHost host;
    QvTempDir cwd;
    // A directory where the template goes makes opening fail; the run ends with 1 and the error
    // text of EISDIR.
    ASSERT_EQ(mkdir((cwd.Path() + "/kestrin-config.json").c_str(), 0755), 0);
    auto run = RunTool({"-g"}, cwd.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Open kestrin-config.json failed, Is a directory\n");
    EXPECT_EQ(run.out, "");
}

// A symbolic link of a name the tool writes (the template, the day's log),
// planted in the working directory: to a file that exists or to none yet.
struct QvPlantedLink {
    // name labels the case in traces; targetExists says whether the link's target is created
    // before the run.
    const char* name;
    bool targetExists;
};
const QvPlantedLink c_plantedLinks[] = {{"to a file", true}, {"to no file yet", false}};

// Plants `link` pointing into `elsewhere`; returns the target's path.
std::string PlantLink(const QvPlantedLink& planted, const QvTempDir& elsewhere, const std::string& link) {
    // The target lies in another temporary folder, so anything written through the link shows up
    // outside the run's working directory.
    const std::string target = elsewhere.Path() + "/victim";
    if (planted.targetExists) elsewhere.Write("victim", "the victim's own text\n");
    // symlink does not require the target to exist, so the second case plants a dangling link.
    EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
    return target;
}

void ExpectTargetUntouched(const QvPlantedLink& planted, const QvTempDir& elsewhere) {
    if (planted.targetExists)
        EXPECT_EQ(elsewhere.Read("victim"), "the victim's own text\n");
    else
        EXPECT_EQ(access((elsewhere.Path() + "/victim").c_str(), F_OK), -1);
}

TEST(QvDiagCommandLineTest, TemplateReplacesALinkNeverWritesThroughIt) {
    // umask can only be read by setting it, so it is set and then put back at once. The template's
    // mode must be 0666 with the mask's bits removed; with a mask of 022 that is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    for (const QvPlantedLink& planted : c_plantedLinks) {
        SCOPED_TRACE(planted.name);
        QvFakeGpuHost host;
        QvTempDir cwd, elsewhere;
        PlantLink(planted, elsewhere, cwd.Path() + "/kestrin-config.json");
        auto run = RunTool({"-g"}, cwd.Path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ExpectTargetUntouched(planted, elsewhere);
        struct stat status {};
        // lstat does not follow links, so a regular file here means the link itself was replaced.
        ASSERT_EQ(lstat((cwd.Path() + "/kestrin-config.json").c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(cwd.Read("kestrin-config.json"), c_defaultDiagConfig);
        // Nothing else is left beside it.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(cwd.Path())) ++entries;
        // One entry means no temporary file was left behind and no log folder was made for -g.
        EXPECT_EQ(entries, 1u);
    }
}

// ---------------------------------------------------------------------------
// Logger

TEST(QvDiagCommandLineTest, LogFileFollowsTheLevel) {
    struct Case {
        const char* level;  // nullptr: default
        bool initLine;
        bool errorLine;
    };
    // With no level the default is 3. The info line needs 3 or above, the error line needs 1 or
    // above, and at 0 neither is written.
    const Case cases[] = {{nullptr, true, true}, {"3", true, true}, {"4", true, true},
                          {"2", false, true},    {"1", false, true}, {"0", false, false}};
    QvFakeGpuHost host;  // no device: the library's initialisation fails and logs it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level ? c.level : "default");
        QvTempDir cwd;
        std::vector<std::string> args;
        if (c.level) args = {"--set-loglevel", c.level};
        auto run = RunTool(args, cwd.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");  // log lines no longer reach the console
        // The day's log file is created at every level, even when nothing is written to it.
        ASSERT_EQ(access((cwd.Path() + "/" + LogFileName()).c_str(), F_OK), 0);
        std::string log = cwd.Read(LogFileName());
        std::string init = std::string("[qvdiag] [info] Logger Init, log level: ") + (c.level ? c.level : "3") + "\n";
        EXPECT_EQ(log.find(init) != std::string::npos, c.initLine) << log;
        if (c.initLine) {
            // Only a time stamp of 26 characters comes before the init line, so it is the first
            // line of the file.
            EXPECT_EQ(log.find(init), 26u) << log;  // the first line, after the time stamp
        }
        EXPECT_EQ(log.find("[qvdiag] [error] QvKestrin init failed.\n") != std::string::npos, c.errorLine) << log;
        if (!c.initLine && !c.errorLine) {
            // At level 0 the file exists but stays empty.
            EXPECT_EQ(log, "");
        }
    }
}

// Both runs fail at library start but still log; two "Logger Init" lines show the second run
// appended to the file instead of truncating it.
TEST(QvDiagCommandLineTest, RunsOfADayAppendToOneFile) {
    QvFakeGpuHost host;
    QvTempDir cwd;
    RunTool({}, cwd.Path());
    RunTool({}, cwd.Path());
    std::string log = cwd.Read(LogFileName());
    size_t first = log.find("Logger Init");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Logger Init", first + 1), std::string::npos);
}

TEST(QvDiagCommandLineTest, LogFileThatCannotBeCreatedEndsTheRun) {
    QvFakeGpuHost host;
    BuildStandardHost(host);
    QvTempDir cwd;
    // A plain file named qvdiag-log stops the log folder from being created.
    cwd.Write("qvdiag-log", "a file where the directory should be");
    auto run = RunTool({}, cwd.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("qvdiag-log/qvdiag_"), std::string::npos) << run.err;
    // The message is printed bare, with no "error: " prefix, and it names the log path.
    EXPECT_EQ(run.err.find("error: "), std::string::npos) << run.err;  // the bare text
    EXPECT_EQ(run.err.find("not available"), std::string::npos) << run.err;
}

TEST(QvDiagCommandLineTest, LogFileIsNeverOpenedThroughALink) {
    for (const QvPlantedLink& planted : c_plantedLinks) {
        SCOPED_TRACE(planted.name);
        QvFakeGpuHost host;
        QvTempDir cwd, elsewhere;
        // The log folder itself is real, so only the day's file is a link.
        ASSERT_EQ(mkdir((cwd.Path() + "/qvdiag-log").c_str(), 0755), 0);
        PlantLink(planted, elsewhere, cwd.Path() + "/" + LogFileName());
        auto run = RunTool({}, cwd.Path());
        EXPECT_EQ(run.exitCode, 1);
        // The expected text is the strerror text of ELOOP, so the run refuses the link and never
        // writes through it, whether or not the target exists.
        EXPECT_EQ(run.err, "Failed opening file " + LogFileName() + " for writing: Too many levels of symbolic links\n");
        ExpectTargetUntouched(planted, elsewhere);
    }
}

// ---------------------------------------------------------------------------
// In process: the selected device set, run times, modules

class QvDiagCommandLineInProcess : public testing::Test {
protected:
    // Tests here run the command line inside the test process, so the default logger and the
    // working directory are saved before changing to a temporary folder, where logs and templates
    // then land.
    void SetUp() override {
        BuildFourGpuHost(m_host);
        m_savedLogger = spdlog::default_logger();
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        m_savedCwd = here;
        ASSERT_EQ(chdir(m_cwd.Path().c_str()), 0);
    }
    // Puts back everything SetUp or the run changed: the tool's logger, the default logger, the
    // default action of SIGINT and SIGTERM, and the working directory.
    void TearDown() override {
        QvDiagDropLogger();
        spdlog::set_default_logger(m_savedLogger);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        ASSERT_EQ(chdir(m_savedCwd.c_str()), 0);
    }
    int Parse(QvDiagCommandLine& commandLine, std::vector<std::string> args) {
        std::vector<char*> argv = Argv(args);
        // stderr is captured into m_err so a failed Parse can report what it printed.
        testing::internal::CaptureStderr();
        int result = commandLine.Parse(static_cast<int>(argv.size()), argv.data());
        m_err = testing::internal::GetCapturedStderr();
        return result;
    }

    QvFakeGpuHost m_host;
    qvtest::QvRegistryReset m_reset;
    QvTempDir m_cwd;
    std::string m_savedCwd;
    std::shared_ptr<spdlog::logger> m_savedLogger;
    std::string m_err;
};

TEST_F(QvDiagCommandLineInProcess, DeviceSelection) {
    struct Case {
        const char* text;
        int result;
        std::set<int> ids;
    };
    // Reversed ranges are accepted, a trailing comma is allowed, an empty text selects nothing,
    // and duplicates collapse into one id. A leading sign, a missing bound or a letter fails.
    const Case cases[] = {
        {"0-2", 0, {0, 1, 2}},
        {"2-0", 0, {0, 1, 2}},
        {"0,1,", 0, {0, 1}},
        {"3,1", 0, {1, 3}},
        {"", 0, {}},
        {"all", 0, {0, 1, 2, 3, 100}},
        {"100", 0, {100}},
        {"1-1,1", 0, {1}},
        {"0,,1", 1, {0}},
        {"5", 1, {}},
        {"3-5", 1, {3}},  // ids taken before the failure stay
        {"-1", 1, {}},
        {"1-", 1, {}},
        {"a", 1, {}},
        {"+1", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case uses a new command line; the library is initialised before ConstructIdSet
        // builds the set of known ids.
        QvDiagCommandLine commandLine(std::make_shared<QvKestrin>());
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
        commandLine.ConstructIdSet();
        // The result is 0 on success and 1 on failure; the set is checked either way.
        EXPECT_EQ(commandLine.GetTargetDeviceIdSet(c.text), c.result);
        EXPECT_EQ(commandLine.TargetDeviceIds(), c.ids);
    }
}

TEST_F(QvDiagCommandLineInProcess, DeviceSetCarriesDiesAndRuntimeIndexes) {
    QvDiagCommandLine commandLine(std::make_shared<QvKestrin>());
    ASSERT_EQ(Parse(commandLine, {}), 0) << m_err;
    std::vector<std::tuple<int, unsigned, int>> got;
    for (const QvDiagDeviceInfo& d : commandLine.TargetDevices()) got.emplace_back(d.deviceId, d.dieCount, d.runtimeIndex);
    // A runtime index is the number of dies before the device: 0, then 0+2 = 2, 2+1 = 3, 3+1 = 4.
    // Device 100 has one die and index -1.
    EXPECT_EQ(got, (std::vector<std::tuple<int, unsigned, int>>{
                       {0, 2, 0}, {1, 1, 2}, {2, 1, 3}, {3, 2, 4}, {100, 1, -1}}));

    QvDiagCommandLine selected(std::make_shared<QvKestrin>());
    // The logger is dropped before the second command line parses in the same test, as the other
    // in-process tests do before each parse.
    QvDiagDropLogger();
    ASSERT_EQ(Parse(selected, {"-i", "3,1"}), 0) << m_err;
    std::vector<int> ids;
    for (const QvDiagDeviceInfo& d : selected.TargetDevices()) ids.push_back(d.deviceId);
    // The set is ordered by device id, so "3,1" comes out as 1 and 3.
    EXPECT_EQ(ids, (std::vector<int>{1, 3}));
}

TEST_F(QvDiagCommandLineInProcess, ModuleSwitchesOneTest) {
    struct Case {
        const char* module;
        bool hbm, mc, pcie, qvlk, stress, atomic, vswitch;
    };
    // With no module, hbm, mc, pcie, qvlk and stress are on, while pcie_atomic and vswitch are
    // off; a module turns on only its own test and turns off the rest.
    const Case cases[] = {
        {nullptr, true, true, true, true, true, false, false},
        {"hbm", true, false, false, false, false, false, false},
        {"mc", false, true, false, false, false, false, false},
        {"pcie", false, false, true, false, false, false, false},
        {"qvlk", false, false, false, true, false, false, false},
        {"stress", false, false, false, false, true, false, false},
        {"pcie_atomic", false, false, false, false, false, true, false},
        {"vswitch", false, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module ? c.module : "none");
        QvDiagDropLogger();
        QvDiagCommandLine commandLine(std::make_shared<QvKestrin>());
        std::vector<std::string> args;
        if (c.module) args = {"--module", c.module};
        ASSERT_EQ(Parse(commandLine, args), 0) << m_err;
        const QvDiagTarget& t = commandLine.Targets();
        EXPECT_EQ(t.memory.hbm, c.hbm);
        EXPECT_EQ(t.memory.mc, c.mc);
        EXPECT_EQ(t.pcie.enabled, c.pcie);
        EXPECT_EQ(t.qvlk.enabled, c.qvlk);
        EXPECT_EQ(t.stress.enabled, c.stress);
        EXPECT_EQ(t.pcie_atomic, c.atomic);
        EXPECT_EQ(t.vswitch, c.vswitch);
    }
}

TEST_F(QvDiagCommandLineInProcess, ModuleWithConfigurationKeepsTheFilesThresholds) {
    QvTempDir dir;
    QvDiagCommandLine commandLine(std::make_shared<QvKestrin>());
    // The module turns pcie off, but the thresholds read from the file stay; 47000 is the
    // template's pcie bw_h2d.
    ASSERT_EQ(Parse(commandLine, {"--module", "vswitch", "-c", dir.Write("c.json", c_defaultDiagConfig)}), 0);
    EXPECT_TRUE(commandLine.Targets().vswitch);
    EXPECT_FALSE(commandLine.Targets().pcie.enabled);
    EXPECT_EQ(commandLine.Targets().pcie.bw_h2d, 47000);
}

// Records what the command line hands over.
class QvRecordingKestrin : public QvKestrin {
public:
    // Keeps every argument passed to it and returns 7, a value that shows the exit code came from
    // this handover.
    int Execute(const std::set<QvDiagDeviceInfo>& devices, const QvDiagTarget& target, int runtime,
                const std::string& program, bool output, bool interactive) override {
        ++calls;
        this->devices = devices;
        this->target = target;
        this->runtime = runtime;
        this->program = program;
        this->output = output;
        this->interactive = interactive;
        return 7;
    }
    int calls = 0;
    std::set<QvDiagDeviceInfo> devices;
    QvDiagTarget target;
    int runtime = -1;
    std::string program;
    bool output = false;
    bool interactive = false;
};

TEST_F(QvDiagCommandLineInProcess, HandsOverToTheOrchestrator) {
    struct Case {
        std::vector<std::string> args;
        int runtime;
        const char* program;
        bool output, interactive;
        size_t devices;
        bool fieldDiag;
        std::string err;  // the mode warnings
    };
    // By default output and interactive are on, all five devices are selected, and the field
    // diagnostic is on unless -m is given. -q turns output off, and -y turns interactive off.
    // "06:01:05" gives 6*3600+1*60+5 = 21665, and an empty -i still hands over with no devices.
    const Case cases[] = {
        {{}, 0, "", true, true, 5, true, ""},
        {{"-m"}, 0, "", true, true, 5, false, ""},
        {{"-q", "-y", "-i", "1-2"}, 0, "", false, false, 2, true, ""},
        {{"-t", "5", "-r", "sleep 1"}, 0, "", true, true, 5, true,
         "warning: -t/--time has no effect\nwarning: -r/--run has no effect\n"},  // no effect without -m
        // Without -m a malformed -t is not even examined.
        {{"-t", "abc"}, 0, "", true, true, 5, true, "warning: -t/--time has no effect\n"},
        {{"-m", "-t", "06:01:05", "-r", "sleep 100", "-q"}, 21665, "sleep 100", true, true, 5, false,
         "warning: -q/--quiet has no effect\n"},
        {{"-m", "-t", "-3"}, -3, "", true, true, 5, false, ""},
        {{"-i", ""}, 0, "", true, true, 0, true, ""},
        // The long forms.
        {{"--monitor", "--time", "100", "--run", "x y", "--quiet", "--yes", "--index", "0,3"}, 100, "x y", true,
         false, 2, false, "warning: -q/--quiet has no effect\n"},
        {{"--quiet", "--index", "all", "--set-loglevel", "2"}, 0, "", false, true, 5, true, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& a : c.args) text += a + " ";
        SCOPED_TRACE(text);
        QvDiagDropLogger();
        auto kestrin = std::make_shared<QvRecordingKestrin>();
        QvDiagCommandLine commandLine(kestrin);
        std::vector<std::string> args = c.args;
        std::vector<char*> argv = Argv(args);
        testing::internal::CaptureStderr();
        // Execute runs the whole path: parse, mode warnings, and then one call of the recording
        // Execute.
        int exitCode = commandLine.Execute(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(exitCode, 7);
        EXPECT_EQ(kestrin->calls, 1);
        EXPECT_EQ(kestrin->FieldDiagToggle(), c.fieldDiag);
        EXPECT_EQ(kestrin->runtime, c.runtime);
        EXPECT_EQ(kestrin->program, c.program);
        EXPECT_EQ(kestrin->output, c.output);
        EXPECT_EQ(kestrin->interactive, c.interactive);
        EXPECT_EQ(kestrin->devices.size(), c.devices);
    }
}

TEST_F(QvDiagCommandLineInProcess, EarlyExitsDoNotHandOver) {
    // --version and log end with 0, a parse error and an unknown device id end with 1, and none of
    // them reaches the orchestrator.
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"log"}, {"-x"}, {"-i", "9"}}) {
        QvDiagDropLogger();
        auto kestrin = std::make_shared<QvRecordingKestrin>();
        QvDiagCommandLine commandLine(kestrin);
        std::vector<char*> argv = Argv(args);
        // Both streams are captured and thrown away, so only the exit code and call count are
        // checked.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int exitCode = commandLine.Execute(static_cast<int>(argv.size()), argv.data());
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        // args[1] is the first user argument, because Argv put the program name in front.
        EXPECT_EQ(exitCode, args[1] == "--version" || args[1] == "log" ? 0 : 1) << args[1];
        EXPECT_EQ(kestrin->calls, 0) << args[1];
    }
}

TEST(QvDiagCommandLineRuntimeTest, RunTimeTexts) {
    struct Case {
        const char* text;
        int seconds;        // when error is empty
        const char* error;  // "" for success
    };
    // Leading blanks are skipped and trailing text is ignored: " 42abc" gives 42 and "1-2-3" gives
    // 1. "99:59:59" gives 99*3600+59*60+59 = 359999, while 3000000000 is beyond int and is
    // refused.
    const Case cases[] = {
        {"06:01:05", 21665, ""},
        {"100", 100, ""},
        {" 42abc", 42, ""},
        {"-7", -7, ""},
        {"1-2-3", 1, ""},
        {"0:0:0", 0, ""},
        {"99:59:59", 359999, ""},
        {" 1 : 2 : 3 trailing", 3723, ""},
        {"100:00:00", 0, "invalid hour value 100"},
        {"1:60:00", 0, "invalid minute value 60"},
        {"1:00:60", 0, "invalid second value 60"},
        {"1:-1:00", 0, "invalid minute value -1"},
        {"abc", 0, "invalid time abc"},
        {"", 0, "invalid time "},
        {"3000000000", 0, "invalid time 3000000000"},
        {"1:2", 0, "invalid runtime format, uses hh:mm:ss"},
        {"1:2:x", 0, "invalid runtime format, uses hh:mm:ss"},
        {"1;2:3", 0, "invalid runtime format, uses hh:mm:ss"},
        {":1:2", 0, "invalid runtime format, uses hh:mm:ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvDiagCommandLine commandLine(std::make_shared<QvKestrin>());
        // A non-empty expected error means the call must throw TCLAP::ArgException with exactly
        // that text.
        if (*c.error) {
            try {
                commandLine.SetDiagRuntime(c.text);
                ADD_FAILURE() << "accepted";
            } catch (TCLAP::ArgException& e) {
                EXPECT_EQ(e.error(), c.error);
                // The exception names no argument; its id is a single blank.
                EXPECT_EQ(e.argId(), " ");  // names no argument
            }
        } else {
            commandLine.SetDiagRuntime(c.text);
            EXPECT_EQ(commandLine.Runtime(), c.seconds);
        }
    }
}

TEST(QvDiagCommandLineRuntimeTest, IsNumber) {
    for (const char* yes : {"0", "123", "0007"}) EXPECT_TRUE(QvDiagCommandLine::IsNumber(yes)) << yes;
    // Only a non-empty string of digits counts: signs, blanks and decimal points are all refused,
    // while leading zeros are allowed.
    for (const char* no : {"", "-1", "+1", "1a", " 1", "1 ", "1.0"}) EXPECT_FALSE(QvDiagCommandLine::IsNumber(no)) << no;
}

TEST(QvDiagConstantsTest, Tables) {
    // Pins the size of the PCI event table and one row by index; the lane counts of all 78 rows
    // add up to 273.
    ASSERT_EQ(s_pciEvents.size(), 78u);
    EXPECT_EQ(s_pciEvents[11].group, 1u);
    EXPECT_EQ(s_pciEvents[11].event, 5u);
    EXPECT_EQ(s_pciEvents[11].name, "Detect EI Infer");
    EXPECT_EQ(s_pciEvents.back().name, "Rx CCIX TLP");
    unsigned values = 0;
    for (const QvPciEventCounter& row : s_pciEvents) values += row.lanes;
    EXPECT_EQ(values, 273u);
    EXPECT_EQ(s_smp0StatusMap1.at(0x2002), "Init.QSFP.Config");
    EXPECT_EQ(s_smp0StatusMap2.at(0x2002), "Init.mGPU.Configs");
    EXPECT_EQ(s_smp0StatusMap1.size(), 12u);
    EXPECT_EQ(s_smp0StatusMap2.size(), 12u);
    EXPECT_EQ(s_levelNameMap.at(3), "CRITICAL");
    // The templates differ only in the interconnect values.
    std::string x8 = c_defaultDiagConfig_qvlk_x8;
    // The replacements are searched from the "selvolink" key on, because the pcie block earlier in
    // the text also holds 36000.
    size_t selvolink = x8.find("\"selvolink\"");
    // 5 is the length of "18000" and of "36000", so each number is replaced whole.
    x8.replace(x8.find("18000", selvolink), 5, "49000");
    x8.replace(x8.find("36000", selvolink), 5, "90000");
    EXPECT_EQ(x8, c_defaultDiagConfig);
}

TEST(QvDiagConstantsTest, TemplateText) {
    // 4-blank indentation, no blank after the colons of "stress", no final line break.
    const char* const want = R"({
    "pcie": {
        "speed": 32,
        "width": 16,
        "bw_h2d": 47000,
        "bw_d2h": 52000,
        "bw_h2d_d2h": 77000,
        "bw_uni_p2p": 36000,
        "bw_bi_p2p": 73000
    },
    "selvolink": {
        "bw_uni_p2p": 49000,
        "bw_bi_p2p": 90000
    },
    "memorytest": {
        "test_indexes": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
        "mc_stress_cycles": 20
    },
    "stress": {
        "runtime":300,
        "cpu_stress_enable":1,
        "d2d_stress_enable":1
    }
})";
    // The default template must match exactly, including the missing blank after the colons in the
    // stress block and the absence of a final line break.
    EXPECT_EQ(c_defaultDiagConfig, want);
}

}  // namespace
