/*
 * Tests QvDiagConfigReader, which reads a JSON configuration into a QvDiagTarget (ParseTarget)
 * after loading its raw text with file type and size checks (ReadDiagConfig). Most tests go
 * through the Parse helper, which writes the JSON to a temporary file and captures stderr around
 * ParseTarget. Each test can then check the returned code and the exact messages. The codes are 0
 * when the file is read, 1 when its content is refused and 2 when the file cannot be read. The
 * tests cover constructor defaults, values for absent keys, derived slave thresholds, clamping,
 * type refusals, nesting depth, unknown-key warnings and files that are no regular file.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "tests/tool/open_watch.h"
#include "tests/tool/run_tool.h"
#include "tool/cli/config_reader.h"
#include "tool/constants.h"

namespace {

using namespace qvdiag;
using qvtest::QvTempDir;

// Bundles everything one ParseTarget call leaves behind, so a test can compare the code, the
// target and the stderr text, which embeds the file path.
struct Parsed {
    int result;
    QvDiagTarget target;
    std::string err;
    std::string path;  // of the file read, removed by now
};

// Each call uses a fresh QvTempDir and a default-constructed target, so no test sees another's
// file or values; the path is kept only to build the expected messages.
Parsed Parse(const std::string& json) {
    QvTempDir dir;
    Parsed parsed{0, QvDiagTarget{}, "", dir.Write("c.json", json)};
    // Capture must begin before ParseTarget and be collected right after it, or warnings would go
    // to the console and err would stay empty.
    testing::internal::CaptureStderr();
    parsed.result = QvDiagConfigReader::ParseTarget(parsed.path, &parsed.target);
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

// These are the constructor values before any file is read; EmptyObjectSetsTheAbsentDefaults shows
// that reading replaces several of them.
TEST(QvDiagTargetTest, Defaults) {
    QvDiagTarget t;
    EXPECT_TRUE(t.pcie.enabled && t.qvlk.enabled && t.memory.hbm && t.memory.mc && t.stress.enabled);
    EXPECT_EQ(t.pcie.speed, 0.0f);
    EXPECT_EQ(t.pcie.bw_h2d_d2h_slave, 0);
    EXPECT_EQ(t.memory.mc_stress_cycles, 20);
    EXPECT_TRUE(t.memory.test_indexes.empty());
    EXPECT_EQ(t.stress.runtime, 0);
    EXPECT_EQ(t.stress.burn_type, 2);
    EXPECT_EQ(t.stress.gpu_max_async_delay, 60u);
    EXPECT_TRUE(t.stress.cpu_stress_enable && t.stress.d2d_stress_enable);
    EXPECT_FALSE(t.stress.random || t.pcie_atomic || t.vswitch);
    EXPECT_EQ(t.temp_diff, 10);
}

// Reading "{}" is not a no-op: speed becomes -1 and mc_stress_cycles drops from the constructor's
// 20 to 0, while temp_diff keeps 10.
TEST(QvDiagConfigTest, EmptyObjectSetsTheAbsentDefaults) {
    Parsed p = Parse("{}");
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.target.pcie.speed, -1.0f);
    // These eight thresholds all come out as -1 when their section is missing.
    for (int v : {p.target.pcie.width, p.target.pcie.bw_h2d, p.target.pcie.bw_d2h, p.target.pcie.bw_h2d_d2h,
                  p.target.pcie.bw_uni_p2p, p.target.pcie.bw_bi_p2p, p.target.qvlk.bw_uni_p2p,
                  p.target.qvlk.bw_bi_p2p})
        EXPECT_EQ(v, -1);
    // The slave thresholds stay 0 rather than -1 when nothing is given.
    EXPECT_EQ(p.target.pcie.bw_h2d_slave, 0);
    EXPECT_EQ(p.target.pcie.bw_d2h_slave, 0);
    EXPECT_EQ(p.target.pcie.bw_h2d_d2h_slave, 0);
    EXPECT_TRUE(p.target.memory.test_indexes.empty());
    EXPECT_EQ(p.target.memory.mc_stress_cycles, 0);
    EXPECT_EQ(p.target.stress.runtime, 0);
    EXPECT_EQ(p.target.temp_diff, 10);
    EXPECT_EQ(p.err, "");
}

TEST(QvDiagConfigTest, TemplatesReadBackAsTheirThresholds) {
    // The loop runs over addresses of the two shipped templates so that the pointer itself can
    // tell which one is being checked.
    for (const std::string* text : {&c_defaultDiagConfig, &c_defaultDiagConfig_qvlk_x8}) {
        Parsed p = Parse(*text);
        ASSERT_EQ(p.result, 0);
        const QvDiagTarget& t = p.target;
        EXPECT_EQ(t.pcie.speed, 32.0f);
        EXPECT_EQ(t.pcie.width, 16);
        EXPECT_EQ(t.pcie.bw_h2d, 47000);
        EXPECT_EQ(t.pcie.bw_d2h, 52000);
        EXPECT_EQ(t.pcie.bw_h2d_d2h, 77000);
        EXPECT_EQ(t.pcie.bw_uni_p2p, 36000);
        EXPECT_EQ(t.pcie.bw_bi_p2p, 73000);
        EXPECT_EQ(t.pcie.bw_h2d_slave, 21500);
        EXPECT_EQ(t.pcie.bw_d2h_slave, 52000);
        EXPECT_EQ(t.pcie.bw_h2d_d2h_slave, 38500);
        EXPECT_EQ(t.memory.test_indexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(t.memory.mc_stress_cycles, 20);
        EXPECT_EQ(t.stress.runtime, 300);
        EXPECT_TRUE(t.stress.cpu_stress_enable);
        EXPECT_TRUE(t.stress.d2d_stress_enable);
        EXPECT_EQ(t.temp_diff, 10);
        // Comparing pointers, not contents, identifies the template; only the qvlk bandwidths are
        // expected to differ between the two.
        bool x8 = text == &c_defaultDiagConfig_qvlk_x8;
        EXPECT_EQ(t.qvlk.bw_uni_p2p, x8 ? 18000 : 49000);
        EXPECT_EQ(t.qvlk.bw_bi_p2p, x8 ? 36000 : 90000);
    }
}

// Each case parses one small document and then runs its own check; every case must succeed with
// code 0 and print nothing to stderr.
TEST(QvDiagConfigTest, Values) {
    struct Case {
        const char* json;
        std::function<void(const QvDiagTarget&)> check;
    };
    // Notable results in this table: a bw_h2d of 47001, -1 and -4001 derives a slave threshold of
    // 21500, -2000 and -4000, and bw_h2d_d2h 77001 derives 38500. Runtimes of 60, -5 and 120 all
    // come out as 120, and a burn_type of 7 falls back to 2.
    const Case cases[] = {
        {R"({"pcie": {"bw_h2d": 47001}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.pcie.bw_h2d_slave, 21500); }},
        {R"({"pcie": {"bw_h2d": -1}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.pcie.bw_h2d_slave, -2000); }},
        {R"({"pcie": {"bw_h2d": -4001}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.pcie.bw_h2d_slave, -4000); }},
        {R"({"pcie": {"bw_h2d_d2h": 77001}})",
         [](const QvDiagTarget& t) { EXPECT_EQ(t.pcie.bw_h2d_d2h_slave, 38500); }},
        {R"({"pcie": {"bw_h2d": 100, "bw_h2d_slave": 7, "bw_d2h": 5, "bw_d2h_slave": 3}})",
         [](const QvDiagTarget& t) {
             // Explicit slave keys win over the values derived from their masters.
             EXPECT_EQ(t.pcie.bw_h2d_slave, 7);
             EXPECT_EQ(t.pcie.bw_d2h_slave, 3);
             EXPECT_EQ(t.pcie.width, 0);  // absent keys keep their values
         }},
        {R"({"pcie": {"speed": 16.5}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.pcie.speed, 16.5f); }},
        {R"({"memorytest": {}})",
         [](const QvDiagTarget& t) {
             // An empty memorytest object keeps the constructor's 20 cycles, unlike a missing
             // section, which gives 0.
             EXPECT_EQ(t.memory.mc_stress_cycles, 20);
             EXPECT_TRUE(t.memory.test_indexes.empty());
         }},
        {R"({"memorytest": 5})",
         [](const QvDiagTarget& t) {
             // A memorytest that is not an object is accepted silently and treated like a missing
             // section, whereas a non-object pcie is refused.
             EXPECT_EQ(t.memory.mc_stress_cycles, 0);
             EXPECT_TRUE(t.memory.test_indexes.empty());
         }},
        {R"({"memorytest": {"test_indexes": 3, "mc_stress_cycles": 4}})",
         [](const QvDiagTarget& t) {
             // A test_indexes that is not an array leaves the list empty without an error, and the
             // sibling key is still read.
             EXPECT_TRUE(t.memory.test_indexes.empty());
             EXPECT_EQ(t.memory.mc_stress_cycles, 4);
         }},
        {R"({"stress": {"runtime": 60}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.stress.runtime, 120); }},
        {R"({"stress": {"runtime": 120}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.stress.runtime, 120); }},
        {R"({"stress": {"runtime": -5}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.stress.runtime, 120); }},
        {R"({"stress": {"burn_type": 7}})", [](const QvDiagTarget& t) { EXPECT_EQ(t.stress.burn_type, 2); }},
        {R"({"stress": {"burn_type": 1, "random": 5, "cpu_stress_enable": 0, "d2d_stress_enable": 0}})",
         [](const QvDiagTarget& t) {
             EXPECT_EQ(t.stress.burn_type, 1);
             // Stress flags are read from integers: 5 counts as true and 0 as false; a JSON true
             // is refused elsewhere.
             EXPECT_TRUE(t.stress.random);
             EXPECT_FALSE(t.stress.cpu_stress_enable);
             EXPECT_FALSE(t.stress.d2d_stress_enable);
         }},
        {R"({"stress": {"cpu_stress_threads": 64, "cpu_stress_runtime": 600, "gpu_max_async_delay": 0}})",
         [](const QvDiagTarget& t) {
             // Values within the bounds pass unchanged, and a gpu_max_async_delay of 0 is not
             // raised.
             EXPECT_EQ(t.stress.cpu_stress_threads, 64u);
             EXPECT_EQ(t.stress.cpu_stress_runtime, 600u);
             EXPECT_EQ(t.stress.gpu_max_async_delay, 0u);
         }},
        {R"({"temp_diff": -3})", [](const QvDiagTarget& t) { EXPECT_EQ(t.temp_diff, -3); }},
    };
    for (const Case& c : cases) {
        // Labels any failure with the JSON text of the case.
        SCOPED_TRACE(c.json);
        Parsed p = Parse(c.json);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.err, "");
        c.check(p.target);
    }
}

// Thread counts and durations are bounded, so a slip in the file cannot start
// millions of threads or a run of decades.
TEST(QvDiagConfigTest, ThreadCountsAndDurationsAreBounded) {
    // Oversized values are clamped, not refused, so the result is still 0; 4294967295 fits the
    // unsigned fields and is then capped.
    Parsed p = Parse(R"({"stress": {"runtime": 2000000000, "cpu_stress_threads": 4000000000,
        "cpu_stress_runtime": 4294967295, "gpu_max_async_delay": 700000}})");
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.target.stress.runtime, c_stressMaxDuration);
    EXPECT_EQ(p.target.stress.cpu_stress_threads, c_cpuStressMaxThreads);
    // The unsigned duration fields share the signed runtime's cap, hence the cast for the
    // comparison.
    EXPECT_EQ(p.target.stress.cpu_stress_runtime, static_cast<unsigned>(c_stressMaxDuration));
    EXPECT_EQ(p.target.stress.gpu_max_async_delay, static_cast<unsigned>(c_stressMaxDuration));

    // 604800 and 1024 are kept as given, so the caps are at least these values.
    Parsed edge = Parse(R"({"stress": {"runtime": 604800, "cpu_stress_threads": 1024}})");
    EXPECT_EQ(edge.target.stress.runtime, 604800);
    EXPECT_EQ(edge.target.stress.cpu_stress_threads, 1024u);
}

// ParseTarget writes into the caller's target without resetting it, so flags set before the call
// survive even a full template.
TEST(QvDiagConfigTest, OnOffFlagsAreNeverTouched) {
    QvTempDir dir;
    QvDiagTarget target;
    target.pcie.enabled = false;
    target.vswitch = true;
    ASSERT_EQ(QvDiagConfigReader::ParseTarget(dir.Write("c.json", c_defaultDiagConfig), &target), 0);
    EXPECT_FALSE(target.pcie.enabled);
    EXPECT_TRUE(target.vswitch);
    EXPECT_TRUE(target.memory.hbm);
}

// Content problems return 1 with the reason on one stderr line; syntax errors carry the parser's
// own message after "not valid JSON:".
TEST(QvDiagConfigTest, NotJsonOrNotAnObjectIsRefusedWithTheReason) {
    struct Case {
        const char* json;
        const char* reason;
    };
    const Case cases[] = {
        {"[1]", "not a JSON object"},
        {"42", "not a JSON object"},
        {"null", "not a JSON object"},
        {"{", "not valid JSON: Missing a name for object member."},
        {"", "not valid JSON: The document is empty."},
        {"{\"pcie\": {},}", "not valid JSON: Missing a name for object member."},
        {"// c\n{}", "not valid JSON: Invalid value."},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.json);
        EXPECT_EQ(p.result, 1) << c.json;
        // Trailing commas and comments count as invalid JSON, and valid JSON that is not an object
        // (null, 42, [1]) gets its own reason.
        EXPECT_EQ(p.err, "Parse config file: " + p.path + " failed, " + c.reason + "\n") << c.json;
    }
}

// The JSON reader recurses per level: a text nested some hundred thousand
// levels deep would overflow the stack. It is refused before it is parsed.
TEST(QvDiagConfigTest, DeepNestingIsRefusedWithoutACrash) {
    struct Case {
        int depth;
        int result;
    };
    // The outer object plus 62 brackets makes 63 levels, which is within 64; counting the six
    // brackets inside the string would have given 69 and a refusal.
    const Case cases[] = {{62, 0}, {200000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // Brackets inside strings do not count.
        Parsed p = Parse(R"({"temp_diff": 4, "x": "[[[{{{\"", "other": )" + std::string(c.depth, '[') +
                         std::string(c.depth, ']') + "}");
        EXPECT_EQ(p.result, c.result);
        // Warnings appear in document order, x before other.
        const std::string warnings = "warning: config file " + p.path + ": unknown key \"x\" ignored\n" +
                                     "warning: config file " + p.path + ": unknown key \"other\" ignored\n";
        // On refusal no unknown-key warning is printed, which shows the depth check runs before
        // any key is looked at.
        EXPECT_EQ(p.err, c.result == 0 ? warnings : "Parse config file: " + p.path + " failed, nested deeper than 64 levels\n");
        // temp_diff stays at the constructor's 10 on refusal, so nothing from the file was
        // applied.
        EXPECT_EQ(p.target.temp_diff, c.result == 0 ? 4 : 10);
    }
}

// A value of the wrong type or shape ends the reading with the errno line and
// then one line naming the file, the key and what the key must be.
TEST(QvDiagConfigTest, WrongShapesAndTypesAreRefusedNamingTheKey) {
    // These are the signed and unsigned 32-bit limits named in the messages.
    const std::string signedInt = "an integer from -2147483648 to 2147483647";
    const std::string unsignedInt = "an integer from 0 to 4294967295";
    struct Case {
        const char* json;
        const char* key;
        std::string expected;
    };
    // An integral value such as 1e3 is still refused, as are null, floats, strings and
    // out-of-range numbers. A negative burn_type is refused while the in-range 7 merely falls back
    // to 2, and array members are named by index.
    const Case cases[] = {
        {R"({"pcie": 5})", "pcie", "an object"},
        {R"({"pcie": [1]})", "pcie", "an object"},
        {R"({"selvolink": "x"})", "selvolink", "an object"},
        {R"({"stress": true})", "stress", "an object"},
        {R"({"pcie": {"width": 16.5}})", "pcie.width", signedInt},
        {R"({"pcie": {"speed": "32"}})", "pcie.speed", "a number"},
        {R"({"pcie": {"bw_h2d": 3000000000}})", "pcie.bw_h2d", signedInt},
        {R"({"pcie": {"bw_d2h_slave": -2147483649}})", "pcie.bw_d2h_slave", signedInt},
        {R"({"selvolink": {"bw_bi_p2p": null}})", "selvolink.bw_bi_p2p", signedInt},
        {R"({"memorytest": {"test_indexes": [1, "2"]}})", "memorytest.test_indexes[1]", signedInt},
        {R"({"memorytest": {"test_indexes": [1.5]}})", "memorytest.test_indexes[0]", signedInt},
        {R"({"memorytest": {"mc_stress_cycles": false}})", "memorytest.mc_stress_cycles", signedInt},
        {R"({"stress": {"runtime": "fast"}})", "stress.runtime", signedInt},
        {R"({"stress": {"random": true}})", "stress.random", signedInt},
        {R"({"stress": {"burn_type": -1}})", "stress.burn_type", unsignedInt},
        {R"({"stress": {"cpu_stress_threads": -1}})", "stress.cpu_stress_threads", unsignedInt},
        {R"({"stress": {"gpu_max_async_delay": 5000000000}})", "stress.gpu_max_async_delay", unsignedInt},
        {R"({"stress": {"runtime": 1e3}})", "stress.runtime", signedInt},
        {R"({"temp_diff": 1.5})", "temp_diff", signedInt},
        {R"({"temp_diff": {}})", "temp_diff", signedInt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Parsed p = Parse(c.json);
        EXPECT_EQ(p.result, 1);
        // Each refusal prints two lines: the strerror text of EINVAL first, then the file, the key
        // path and the expected type.
        EXPECT_EQ(p.err, "Parse diag target failed, Invalid argument\nParse config file: " + p.path +
                             " failed, key \"" + c.key + "\" must be " + c.expected + "\n");
    }
}

// A key that no reader knows is ignored, as before, but named once on the
// error stream with the file; the known keys of every section pass in silence.
TEST(QvDiagConfigTest, UnknownKeysAreIgnoredWithOneWarningEach) {
    struct Case {
        const char* json;
        // The expected order puts top-level keys before keys inside sections, whatever their order
        // in the text.
        std::vector<std::string> keys;  // warned about, in this order
    };
    // Repeated unknown keys such as bw_hd2 and other are warned about once each; a document using
    // every known key produces no output.
    const Case cases[] = {
        {R"({"memorytst": {"test_indexes": [1]}, "temp_diff": 4})", {"memorytst"}},
        {R"({"pcie": {"bw_hd2": 1, "width": 4, "bw_hd2": 2}, "other": [true], "other": 1})",
         {"other", "pcie.bw_hd2"}},
        {R"({"selvolink": {"bw_uni": 1}, "memorytest": {"test_index": [1]}, "stress": {"run_time": 300}})",
         {"selvolink.bw_uni", "memorytest.test_index", "stress.run_time"}},
        {R"({"pcie": {"speed": 32, "width": 16, "bw_h2d": 1, "bw_d2h": 1, "bw_h2d_d2h": 1, "bw_uni_p2p": 1,
             "bw_bi_p2p": 1, "bw_h2d_slave": 1, "bw_d2h_slave": 1, "bw_h2d_d2h_slave": 1},
             "selvolink": {"bw_uni_p2p": 1, "bw_bi_p2p": 1},
             "memorytest": {"test_indexes": [1], "mc_stress_cycles": 2},
             "stress": {"runtime": 300, "random": 0, "burn_type": 1, "cpu_stress_enable": 1, "cpu_stress_threads": 2,
                        "cpu_stress_runtime": 300, "d2d_stress_enable": 1, "gpu_max_async_delay": 5},
             "temp_diff": 4})",
         {}},
        {R"({"memorytest": 5})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Parsed p = Parse(c.json);
        EXPECT_EQ(p.result, 0);
        std::string want;
        for (const std::string& key : c.keys)
            want += "warning: config file " + p.path + ": unknown key \"" + key + "\" ignored\n";
        EXPECT_EQ(p.err, want);
    }
    // The reading goes on as without the key: a misspelt memory test section
    // leaves the list empty, the known members are read.
    Parsed p = Parse(R"({"memorytst": {"test_indexes": [1]}, "temp_diff": 4, "pcie": {"bw_hd2": 1, "width": 8}})");
    EXPECT_TRUE(p.target.memory.test_indexes.empty());
    // With memorytest missing under its real name, the cycles take the absent value 0.
    EXPECT_EQ(p.target.memory.mc_stress_cycles, 0);
    EXPECT_EQ(p.target.temp_diff, 4);
    EXPECT_EQ(p.target.pcie.width, 8);
    // bw_h2d keeps the constructor's 0, not -1, because the pcie section is present.
    EXPECT_EQ(p.target.pcie.bw_h2d, 0);
    // A later refusal still comes after the warnings of what was read.
    Parsed refused = Parse(R"({"memorytst": 1, "stress": {"runtime": "fast"}})");
    EXPECT_EQ(refused.result, 1);
    EXPECT_EQ(refused.err, "warning: config file " + refused.path + ": unknown key \"memorytst\" ignored\n" +
                               "Parse diag target failed, Invalid argument\nParse config file: " + refused.path +
                               " failed, key \"stress.runtime\" must be an integer from -2147483648 to 2147483647\n");
}

// A refusal does not roll back: width 8 was written before the selvolink failure and stays in the
// target.
TEST(QvDiagConfigTest, MembersBeforeAFailureKeepTheirValues) {
    Parsed p = Parse(R"({"pcie": {"width": 8}, "selvolink": {"bw_uni_p2p": 1.5}})");
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.target.pcie.width, 8);
}

// A file that cannot be opened gives code 2 and the strerror text after the path.
TEST(QvDiagConfigTest, UnreadableFile) {
    QvDiagTarget target;
    testing::internal::CaptureStderr();
    int result = QvDiagConfigReader::ParseTarget("/nonexistent/qv/config.json", &target);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Open config file: /nonexistent/qv/config.json failed, No such file or directory\n");
}

// Only a regular file of at most 1 MiB is read: a device such as /dev/zero never
// ends, a FIFO would hold the open, and a huge file is no configuration.
TEST(QvDiagConfigTest, ReadDiagConfigRefusesWhatIsNoConfiguration) {
    QvTempDir dir;
    // 1 << 20 is 1048576 bytes, the largest size accepted.
    const std::string blanks(1 << 20, ' ');
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int result;
        std::string problem;
    };
    const Case cases[] = {
        {dir.Write("exact", "{}" + blanks.substr(2)), 0, ""},
        {dir.Write("over", "{}" + blanks.substr(1)), 2, "larger than 1 MiB"},
        {dir.Path(), 2, "Is a directory"},
        {"/dev/zero", 2, "not a regular file"},
        {fifo, 2, "not a regular file"},
        {dir.Path() + "/missing", 2, "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string text, problem;
        // The problem text goes to the optional third argument instead of stderr; the return value
        // is 0 or 2.
        EXPECT_EQ(QvDiagConfigReader::ReadDiagConfig(c.path, text, &problem), c.result) << c.path;
        EXPECT_EQ(problem, c.problem) << c.path;
        // On success the text is as long as the file; on any refusal nothing is appended.
        EXPECT_EQ(text.size(), c.result == 0 ? blanks.size() : 0u) << c.path;
    }
}

// What is no regular file by its name is refused before any open: opening a
// device node may act on the device.
TEST(QvDiagConfigTest, ReadDiagConfigRefusesANodeWithoutOpeningIt) {
    // Checks that the refusal comes from inspecting the path alone, since the watch must never see
    // the path opened.
    QvTempDir dir;
    const std::vector<std::string> paths = qvtest::MakeNoRegularFiles(dir.Path());
    const char* const problems[] = {"not a regular file", "not a regular file", "Is a directory"};
    // Guards the loop against indexing past problems if the helper returns a different number of
    // paths.
    ASSERT_EQ(paths.size(), std::size(problems));
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const qvtest::QvOpenWatch watch(paths[i]);
        std::string text, problem;
        EXPECT_EQ(QvDiagConfigReader::ReadDiagConfig(paths[i], text, &problem), 2);
        EXPECT_EQ(problem, problems[i]);
        EXPECT_FALSE(watch.Opened());
    }
}

// ReadDiagConfig appends to the given string and drops line breaks. "{\n  \"a\": 1\n}\n" after "x"
// gives "x{  \"a\": 1}", with the indentation kept.
TEST(QvDiagConfigTest, ReadDiagConfigJoinsLines) {
    QvTempDir dir;
    std::string text = "x";
    ASSERT_EQ(QvDiagConfigReader::ReadDiagConfig(dir.Write("a", "{\n  \"a\": 1\n}\n"), text), 0);
    EXPECT_EQ(text, "x{  \"a\": 1}");
    // Without a problem pointer a missing file still returns 2, so the third argument is optional.
    EXPECT_EQ(QvDiagConfigReader::ReadDiagConfig(dir.Path() + "/missing", text), 2);
}

}  // namespace
