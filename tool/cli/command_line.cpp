/*
 * Turns the diagnostic tool's command line into a device set, a target list and run settings,
 * which Execute then hands to the kestrin object. Parse diverts a leading "log" word to the log
 * parser and otherwise declares every option on one TCLAP parser held by QvDiagOptions. It checks
 * option exclusivity and runs the early-exit actions (template, register check, device list)
 * before the library starts. Device ids are enumerated only after qvSmlInit succeeds, because
 * their counts come from the library. Errors after parsing travel as TCLAP::ArgException thrown by
 * Fail, and any path that sets m_runFlag to 0 makes Execute return without running diagnostics.
 */
#include "tool/cli/command_line.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include <spdlog/spdlog.h>
#include <tclap/CmdLine.h>

#include "qvsml.h"
#include "tool/cli/config_reader.h"
#include "tool/cli/values_constraint.h"
#include "tool/constants.h"
#include "tool/file_access.h"
#include "tool/log/log_parser.h"
#include "tool/run/register.h"
#include "tool/view/output.h"

namespace qvdiag {
namespace {

// Written into the working directory by GenerateJsonFile.
constexpr const char* c_configTemplateName = "kestrin-config.json";

const char* const c_subsystemHelp =
    "The desired subsystem to be accessed.\n"
    "\n"
    "Subsystems available:\n"
    "  log     Kestrin LOG sub-cmd [qv-kestrin log -h for more info]\n";
// The five levels match the 0 to 4 range that logLevelRange enforces.
const char* const c_logLevelHelp = "Set loglevel: <0:none|1:error|2:warn|3:info|4:debug>";
const char* const c_monitorHelp = "Monitor HW state continously";
const char* const c_generateHelp = "Generate config template file.";
const char* const c_quietHelp = "No gpu-diag output when -m is not set";
const char* const c_configHelp = "Path to the configuration file in json format.";
const char* const c_timeHelp =
    "Set monitor runtime when -m is set\n"
    "   format: [seconds] or [hh:mm:ss]\n"
    "   usage:                         \n"
    "     sudo qv-kestrin -m -t 100   \n"
    "     sudo qv-kestrin -m -t 06:01:05";
const char* const c_listHelp = "List all devices.";
const char* const c_checkHelp =
    "Check Pcie&SelvoLink speed and width, and smp status\n"
    "Specify device by BDF id\n"
    "   usage:               \n"
    "     sudo qv-kestrin --check 0000:01:00.0";
const char* const c_moduleHelp =
    "Run single module diag\n"
    "   Module: pcie|qvlk|stress|hbm|mc|pcie_atomic|vswitch";
const char* const c_runHelp =
    "Run a program in parallel with -m, \n"
    "Only valid when -m/--monitor is set\n"
    "Usage:                             \n"
    "   sudo qv-kestrin -m -r \"/opt/zelu/bin/qvvs stress --xcore\"";
const char* const c_yesHelp = "Automatic yes to prompts for pcie_atomic test and run non-interactively";

// Errors found after parsing, printed as "error: " and the text.
[[noreturn]] void Fail(const std::string& text) { throw TCLAP::ArgException(text); }

// The value of an id text of decimal digits; one beyond an int is refused by name.
int DeviceId(const std::string& digits) {
    // Callers pass only strings that IsNumber accepted, so the only failure left is
    // result_out_of_range; for example "3000000000" is refused here instead of wrapping.
    int id = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), id).ec != std::errc())
        Fail("device id " + digits + " is out of range");
    return id;
}

}  // namespace

QvDiagCommandLine::QvDiagCommandLine(std::shared_ptr<QvKestrin> kestrin) : m_kestrin(std::move(kestrin)) {}

// Any nonzero result of Parse becomes 1; for example, a failed template write returns 2 from Parse
// but 1 here.
int QvDiagCommandLine::Execute(int argc, char** argv) {
    if (Parse(argc, argv) != 0) return 1;
    if (m_runFlag == 0) return 0;
    return m_kestrin->Execute(m_targetDevices, m_targets, m_runtime, m_program, m_output, m_interactive);
}

// Joins argv[0] and argv[1] so the sub-parser sees "prog log" as its program name; "qv-kestrin log
// -h" becomes {"qv-kestrin log", "-h"}. This needs argc of at least 2, which Parse checks before
// calling RunLogCommand.
int QvDiagCommandLine::ConstructSubCmdArgs(int argc, char** argv, std::vector<std::string>& args) {
    args.clear();
    args.push_back(std::string(argv[0]) + " " + argv[1]);
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    return 0;
}

// The options of the command line, declared on one TCLAP parser in the order
// of the usage text.
struct QvDiagOptions {
    // Members are initialised in declaration order, so cmd comes first and each constraint
    // precedes the argument that points to it; every argument registers itself on cmd as it is
    // built.
    QvDiagOptions();

    TCLAP::CmdLine cmd;
    QvDiagValuesConstraint<std::string> subsystemValues{std::vector<std::string>{"log"}};
    TCLAP::UnlabeledValueArg<std::string> subsystemArg{"subsystem", c_subsystemHelp, false, "", &subsystemValues,
                                                       cmd};
    TCLAP::ValueArg<std::string> indexArg{"i", "index", c_indexDescribe, false, "", "deviceId", cmd};
    QvDiagValuesConstraint<unsigned> logLevelRange{0u, 4u};
    // The default of 1 is never read, because StartLibrary applies the level only when the option
    // is set.
    TCLAP::ValueArg<unsigned> logLevelArg{"", "set-loglevel", c_logLevelHelp, false, 1, &logLevelRange, cmd};
    TCLAP::SwitchArg monitorArg{"m", "monitor", c_monitorHelp, cmd, false};
    TCLAP::SwitchArg generateArg{"g", "generate-template", c_generateHelp, cmd, false};
    TCLAP::SwitchArg quietArg{"q", "quiet", c_quietHelp, cmd, false};
    TCLAP::ValueArg<std::string> configArg{"c", "configfile", c_configHelp, false, "", "PATH", cmd};
    TCLAP::ValueArg<std::string> timeArg{"t", "time", c_timeHelp, false, "", "time", cmd};
    TCLAP::SwitchArg listArg{"L", "list", c_listHelp, cmd, false};
    TCLAP::ValueArg<std::string> checkArg{"", "check", c_checkHelp, false, "", "bdfid", cmd};
    QvDiagValuesConstraint<std::string> moduleValues{
        std::vector<std::string>{"pcie", "qvlk", "stress", "hbm", "mc", "pcie_atomic", "vswitch"}};
    // The value is read only when the option is set, so the default text never reaches SetModule.
    TCLAP::ValueArg<std::string> moduleArg{"", "module", c_moduleHelp, false, "mod", &moduleValues, cmd};
    TCLAP::ValueArg<std::string> runArg{"r", "run", c_runHelp, false, "", "program", cmd};
    TCLAP::SwitchArg yesArg{"y", "yes", c_yesHelp, cmd, false};
};

namespace {

// TCLAP remembers process-wide that an optional unlabeled argument was declared
// and refuses a second one; this parser's is its only one, so a parser built
// again (a second Parse) starts afresh.
TCLAP::CmdLine FreshCmdLine() {
    TCLAP::OptionalUnlabeledTracker::alreadyOptional() = false;
    return TCLAP::CmdLine(c_formalName, ' ', c_cliVersion);
}

}  // namespace

// cmd is the first member, so the tracker is reset before any argument, including the unlabeled
// one, is constructed.
QvDiagOptions::QvDiagOptions() : cmd(FreshCmdLine()) {
    // Help, version and parse errors come back as exceptions, so that the
    // process ends through main with every object destroyed.
    cmd.setExceptionHandling(false);
}

int QvDiagCommandLine::Parse(int argc, char** argv) {
    // The sub-command is recognised before any option parsing.
    if (argc > 1 && std::string(argv[1]) == "log") return RunLogCommand(argc, argv);
    // The options object lives for the whole of Parse, so the argument values stay valid through
    // every step below.
    QvDiagOptions options;
    if (std::optional<int> done = ParseOptions(options, argc, argv)) return *done;
    try {
        // The steps run in this order: early exits need no library; StartLibrary must succeed
        // before device ids can be counted; run options come last.
        if (std::optional<int> done = RunEarlyExit(options)) return *done;
        StartLibrary(options);
        BuildDeviceSet(options);
        ApplyRunOptions(options);
        return 0;
    } catch (TCLAP::ArgException& e) {
        std::cerr << "error: " << e.error();
        if (e.argId() != " ") std::cerr << " for " << e.argId();
        std::cerr << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

int QvDiagCommandLine::RunLogCommand(int argc, char** argv) {
    // Execute stops after the log command; the log parser's result becomes Parse's result.
    m_runFlag = 0;
    std::vector<std::string> args;
    ConstructSubCmdArgs(argc, argv, args);
    QvDiagLogParser parser;
    return parser.Execute(args);
}

// Returns a status when the process should stop, or nullopt to go on. The inner catch handles
// parse errors and the exclusivity check, and the outer one catches the ExitException that failure
// and help/version throw.
std::optional<int> QvDiagCommandLine::ParseOptions(QvDiagOptions& options, int argc, char** argv) {
    try {
        try {
            options.cmd.parse(argc, argv);
            // At most one of -g, -c, --check and -L. This TCLAP's own exclusive
            // group demands exactly one, so the rule is checked here and reported
            // the way TCLAP reports its own violation of it.
            TCLAP::Arg* const group[] = {&options.generateArg, &options.configArg, &options.checkArg, &options.listArg};
            // The second set member in group order throws and is the one named; "-L -g" reports
            // -L, since -g comes first in the array.
            bool seen = false;
            for (TCLAP::Arg* arg : group) {
                if (!arg->isSet()) continue;
                if (seen) throw TCLAP::CmdLineParseException("Mutually exclusive argument already set!",
                                                             arg->toString());
                seen = true;
            }
        } catch (TCLAP::ArgException& e) {
            // Prints the error and the usage and throws ExitException(1).
            options.cmd.getOutput()->failure(options.cmd, e);
            // This is reached only if failure returns without throwing.
            return 1;
        }
    } catch (TCLAP::ExitException& e) {  // help, version or a parse error
        // Help and version give 0; a parse error gives the status passed by failure.
        m_runFlag = 0;
        return e.getExitStatus();
    }
    return std::nullopt;
}

std::optional<int> QvDiagCommandLine::RunEarlyExit(const QvDiagOptions& options) {
    // The module choice is applied before any other action.
    if (options.moduleArg.isSet()) SetModule(options.moduleArg.getValue());
    if (options.generateArg.isSet()) {
        m_runFlag = 0;
        // Parse returns the template status, and Execute maps a nonzero one to 1.
        return GenerateJsonFile();
    }
    if (options.configArg.isSet()) {
        // On success the run falls through to library start and diagnostics run with the parsed
        // targets; a nonzero result stops here.
        int result = QvDiagConfigReader::ParseTarget(options.configArg.getValue(), &m_targets);
        if (result != 0) return result;
    } else if (options.checkArg.isSet()) {
        // The register checker initialises the library itself. An error of
        // the check (not root, unlisted device, no register) exits 1.
        m_runFlag = 0;
        const QvDiagRegisterCheck check = QvDiagRegister(options.checkArg.getValue()).Check();
        QvDiagOutput().PrintRegisterCheck(check);
        return check.failed ? 1 : 0;
    } else if (options.listArg.isSet()) {
        m_runFlag = 0;
        QvDiagOutput().PrintDeviceList(QvDiagRegister("").List());
        return 0;
    }
    return std::nullopt;
}

void QvDiagCommandLine::StartLibrary(const QvDiagOptions& options) {
    if (options.logLevelArg.isSet()) SetLogLevel(options.logLevelArg.getValue());
    QvDiagLoggerInit(m_logLevel);
    if (qvSmlInit() != QV_SML_SUCCESS) {
        spdlog::error("QvKestrin init failed.");
        // Parse prints this as "error: QvKestrin init failed." and returns 1.
        Fail("QvKestrin init failed.");
    }
}

void QvDiagCommandLine::BuildDeviceSet(const QvDiagOptions& options) {
    // Must follow StartLibrary, because device and die counts are queried from the library.
    ConstructIdSet();
    if (options.indexArg.isSet()) {
        if (GetTargetDeviceIdSet(options.indexArg.getValue()) != 0)
            Fail("Get target device(s): '" + options.indexArg.getValue() + "' failed.");
    } else {
        // Without -i, every enumerated device, physical and virtual, is a target.
        m_targetDeviceIds = m_allDeviceIds;
    }
    GetTargetDeviceSet();
}

void QvDiagCommandLine::ApplyRunOptions(const QvDiagOptions& options) {
    // -y turns off prompts for whatever run follows.
    if (options.yesArg.isSet()) m_interactive = false;
    if (options.monitorArg.isSet()) {
        // -t and -r matter only in monitor mode and -q only outside it; each ignored option draws
        // a warning rather than an error.
        m_kestrin->SetFieldDiagToggle(false);
        if (options.timeArg.isSet()) SetDiagRuntime(options.timeArg.getValue());
        if (options.runArg.isSet()) m_program = options.runArg.getValue();
        if (options.quietArg.isSet()) std::cerr << "warning: -q/--quiet has no effect" << std::endl;
        // Installed only in monitor mode.
        RegisterSignalHandler();
    } else {
        if (options.quietArg.isSet()) m_output = false;
        if (options.timeArg.isSet()) std::cerr << "warning: -t/--time has no effect" << std::endl;
        if (options.runArg.isSet()) std::cerr << "warning: -r/--run has no effect" << std::endl;
    }
}

// Clears the hbm, mc, pcie, qvlk and stress flags, then sets the one named; pcie_atomic and
// vswitch are only ever set here.
void QvDiagCommandLine::SetModule(const std::string& name) {
    m_targets.memory.hbm = false;
    m_targets.memory.mc = false;
    m_targets.pcie.enabled = false;
    m_targets.qvlk.enabled = false;
    m_targets.stress.enabled = false;
    const std::map<std::string, bool*> modules = {
        {"hbm", &m_targets.memory.hbm},          {"mc", &m_targets.memory.mc},
        {"pcie", &m_targets.pcie.enabled},       {"qvlk", &m_targets.qvlk.enabled},
        {"stress", &m_targets.stress.enabled},   {"pcie_atomic", &m_targets.pcie_atomic},
        {"vswitch", &m_targets.vswitch},
    };
    auto it = modules.find(name);
    if (it != modules.end()) *it->second = true;
}

// Fills m_allDeviceIds and m_deviceTable, giving each physical device a runtime index that counts
// the dies before it.
void QvDiagCommandLine::ConstructIdSet() {
    m_allDeviceIds.clear();
    // Records one device and returns its die count.
    auto add = [this](int id, int runtimeIndex) {
        m_allDeviceIds.insert(id);
        unsigned dies = 1;
        // The status is ignored; if the query leaves dies untouched, the device counts as one die.
        qvSmlGetDeviceDieCount(static_cast<unsigned>(id), &dies);
        m_deviceTable[id] = {id, dies, runtimeIndex};
        return dies;
    };
    int count = qvSmlGetDeviceCount();
    int runtimeIndex = 0;
    // Runtime indexes advance by die count: dies 1, 2 and 1 give indexes 0, 1 and 3.
    for (int id = 0; id < count; ++id) runtimeIndex += static_cast<int>(add(id, runtimeIndex));
    int pfCount = qvSmlGetPfDeviceCount();
    // Virtual-function devices get ids from 100 and runtime index -1, so they own no runtime
    // index.
    for (int id = 100; id < 100 + pfCount; ++id) add(id, -1);
}

// Only digits pass, so signs, spaces and the empty string are refused.
bool QvDiagCommandLine::IsNumber(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Accepts "all" or a comma list of ids and "a-b" ranges; "0,2-3" gives {0,2,3}, and a reversed
// "3-2" is swapped. Any unknown id, empty token ("1,,2") or second dash ("1-2-3") returns 1, but
// ids inserted before that point stay in the set; BuildDeviceSet then fails the run.
int QvDiagCommandLine::GetTargetDeviceIdSet(const std::string& text) {
    if (text == "all") {
        m_targetDeviceIds = m_allDeviceIds;
        return 0;
    }
    auto refuse = [](const auto& id) {
        spdlog::error("QvKestrin get target devices failed, invalid deviceId {}.", id);
        return 1;
    };
    std::istringstream tokens(text);
    std::string token;
    while (std::getline(tokens, token, ',')) {
        size_t dash = token.find('-');
        if (dash == std::string::npos) {
            if (!IsNumber(token)) return refuse(token);
            int id = DeviceId(token);
            if (!m_allDeviceIds.count(id)) return refuse(token);
            m_targetDeviceIds.insert(id);
            continue;
        }
        std::string left = token.substr(0, dash), right = token.substr(dash + 1);
        if (!IsNumber(left) || !IsNumber(right)) return refuse(token);
        int from = DeviceId(left), to = DeviceId(right);
        if (from > to) std::swap(from, to);
        // The counter is long long so that incrementing past an upper bound of INT_MAX cannot
        // overflow.
        for (long long id = from; id <= to; ++id) {
            if (!m_allDeviceIds.count(static_cast<int>(id))) return refuse(id);
            m_targetDeviceIds.insert(static_cast<int>(id));
        }
    }
    return 0;
}

void QvDiagCommandLine::GetTargetDeviceSet() {
    // Every id came from ConstructIdSet, which also filled the table, so the lookup finds each
    // one.
    for (int id : m_targetDeviceIds) {
        auto it = m_deviceTable.find(id);
        if (it != m_deviceTable.end()) m_targetDevices.insert(it->second);
    }
}

// Text without a colon is seconds, read by std::stoi; text with no leading number, or a value
// beyond int, throws and is reported as an invalid time.
void QvDiagCommandLine::SetDiagRuntime(const std::string& text) {
    if (text.find(':') == std::string::npos) {
        try {
            m_runtime = std::stoi(text);
        } catch (const std::exception&) {
            Fail("invalid time " + text);
        }
        return;
    }
    std::istringstream in(text);
    int hours = 0, minutes = 0, seconds = 0;
    char first = 0, second = 0;
    // Both separators must be ':'; "06-01-05" fails here.
    if (!(in >> hours >> first >> minutes >> second >> seconds) || first != ':' || second != ':')
        Fail("invalid runtime format, uses hh:mm:ss");
    // Compared as unsigned, so that negative values fail as well.
    if (static_cast<unsigned>(hours) > 99) Fail("invalid hour value " + std::to_string(hours));
    if (static_cast<unsigned>(minutes) > 59) Fail("invalid minute value " + std::to_string(minutes));
    if (static_cast<unsigned>(seconds) > 59) Fail("invalid second value " + std::to_string(seconds));
    // For example, 06:01:05 gives 21600 + 60 + 5 = 21665 seconds; the maximum, 99:59:59, is 359999
    // and fits in an int.
    m_runtime = hours * 3600 + minutes * 60 + seconds;
}

// SIGINT and SIGTERM then call QvKestrin::Stop instead of taking their default action.
void RegisterSignalHandler() {
    std::signal(SIGINT, QvKestrin::Stop);
    std::signal(SIGTERM, QvKestrin::Stop);
}

int QvDiagCommandLine::GenerateJsonFile() {
    // The library may find no device; the first template serves then.
    qvSmlInit();
    int isa = 0;
    // The status is ignored and isa starts at 0, so without a readable device 0 the default
    // template is chosen; an ISA value of 15 selects the qvlk_x8 one.
    qvSmlGetDeviceIsaVersion(0, &isa);
    std::string_view text = c_defaultDiagConfig;
    if (isa == 15) {
        spdlog::info("QvDiagCommandLine::GenerateJsonFile generate 4xx config file.");
        text = c_defaultDiagConfig_qvlk_x8;
    }
    // Written beside the old file and renamed over it: a link of that name in
    // the working directory is replaced, never written through.
    int failed = ReplaceFile(c_configTemplateName, text);
    if (failed != 0) {
        // A result of 2 is reported as a write failure and any other nonzero result as an open
        // failure; errno is the one left by ReplaceFile.
        std::cerr << (failed == 2 ? "Write " : "Open ") << c_configTemplateName << " failed, "
                  << std::strerror(errno) << std::endl;
        return 2;
    }
    std::cout << "Generate config file: " << c_configTemplateName << " successfully" << std::endl;
    return 0;
}

}  // namespace qvdiag
