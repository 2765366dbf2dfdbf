// Behaviours of dynamic files, without a mount: what a write selects, how
// values move, and what a fault does to opens, reads and writes.

#include "sim/host/dynamic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using qvsim::QvSimDynamicFile;
using qvsim::QvSimFault;
using qvsim::QvSimFileSpec;
using qvsim::QvSimValueSpec;

std::string NoFile(const std::string&) { return {}; }

QvSimDynamicFile Make(QvSimFileSpec spec) {
    return QvSimDynamicFile("/sys/x", std::move(spec), std::chrono::steady_clock::now());
}

QvSimFileSpec AnswerSpec() {
    QvSimFileSpec spec;
    spec.answers = true;
    spec.table = {{"read 0x10", "value: 16\n"}, {"read 0x2*", "value: twenty\n"}, {"echo", "got {{request}}\n"}};
    spec.defaultAnswer = "value: unknown\n";
    spec.hasInitial = true;
    spec.initial = "idle\n";
    return spec;
}

TEST(SimDynamicFile, WrittenRequestSelectsWhatTheNextReadsAnswer) {
    struct Case {
        const char* request;
        const char* want;
    };
    const Case cases[] = {
        {"read 0x10\n", "value: 16\n"},      // exact key, newline of the write trimmed
        {"  read 0x10\t\n", "value: 16\n"},  // blanks around the request do not matter
        {"read 0x2ab\n", "value: twenty\n"}, // a key ending in * matches by prefix
        {"read 0x11\n", "value: unknown\n"}, // no key: the default
        {"echo\n", "got echo\n"},            // {{request}} repeats the request
    };
    for (const auto& c : cases) {
        auto file = Make(AnswerSpec());
        EXPECT_EQ(file.Snapshot(NoFile), "idle\n") << "before any request";
        ASSERT_EQ(file.Write(c.request, NoFile), 0);
        EXPECT_EQ(file.Snapshot(NoFile), c.want) << c.request;
        EXPECT_EQ(file.Snapshot(NoFile), c.want) << "the selection stays for later reads";
    }
}

TEST(SimDynamicFile, SelectorFilePrefixesTheRequestKey) {
    QvSimFileSpec spec = AnswerSpec();
    spec.selectedBy = "/sys/select";
    spec.table.insert(spec.table.begin(), {"65536 read 0x10", "die 1 value: 17\n"});
    auto file = Make(spec);
    std::string selected = "65536\n";
    auto source = [&](const std::string& path) { return path == "/sys/select" ? selected : std::string(); };
    ASSERT_EQ(file.Write("read 0x10", source), 0);
    EXPECT_EQ(file.Snapshot(source), "die 1 value: 17\n");
    selected = "0\n";
    ASSERT_EQ(file.Write("read 0x10", source), 0);
    EXPECT_EQ(file.Snapshot(source), "value: 16\n") << "no combined key: the request alone";
}

TEST(SimDynamicFile, UnknownRequestIsRefusedWhenAsked) {
    QvSimFileSpec spec = AnswerSpec();
    spec.rejectUnknown = true;
    auto file = Make(spec);
    EXPECT_EQ(file.Write("bogus\n", NoFile), -EINVAL);
    EXPECT_EQ(file.Snapshot(NoFile), "idle\n") << "a refused request selects nothing";
    EXPECT_EQ(file.Write("read 0x10\n", NoFile), 0);
}

TEST(SimDynamicFile, RegistersAnswerTheSelectedAddressAndKeepWrites) {
    QvSimFileSpec spec;
    spec.registers = true;
    spec.selectedBy = "/sel";
    spec.registerValues = {{"4660/0x1000", 0xc0ffee}, {"0x2000", 0x22}};
    spec.registerDefault = 0x7;
    auto file = Make(spec);
    std::string selected = "4660\n";
    auto source = [&](const std::string&) { return selected; };
    ASSERT_EQ(file.Write("0x00001000\n", source), 0);
    EXPECT_EQ(file.Snapshot(source), "addr 0x00001000 val 0x00c0ffee\n");
    ASSERT_EQ(file.Write("0x0000000500001000\n", source), 0) << "value 5 to 0x1000";
    ASSERT_EQ(file.Write("0x00001000\n", source), 0);
    EXPECT_EQ(file.Snapshot(source), "addr 0x00001000 val 0x00000005\n");
    ASSERT_EQ(file.Write("0x00002000\n", source), 0);
    EXPECT_EQ(file.Snapshot(source), "addr 0x00002000 val 0x00000022\n") << "a value for every selection";
    selected = "65536\n";
    ASSERT_EQ(file.Write("0x00001000\n", source), 0);
    EXPECT_EQ(file.Snapshot(source), "addr 0x00001000 val 0x00000007\n") << "other die: the default";
    EXPECT_EQ(file.Write("0xzz\n", source), -EINVAL);
}

TEST(SimDynamicFile, CountersGrowPerRead) {
    QvSimFileSpec spec;
    spec.text = "count: {{c}} hex {{h}}\n";
    QvSimValueSpec c;
    c.start = 100;
    c.step = 5;
    spec.values["c"] = c;
    QvSimValueSpec h = c;
    h.hex = true;
    h.start = 255;
    h.step = 1;
    spec.values["h"] = h;
    auto file = Make(spec);
    EXPECT_EQ(file.Snapshot(NoFile), "count: 100 hex 0xff\n");
    EXPECT_EQ(file.Snapshot(NoFile), "count: 105 hex 0x100\n");
    EXPECT_EQ(file.Snapshot(NoFile), "count: 110 hex 0x101\n");
}

// A driver's event counter is cleared by a request written to its file: it
// counts from 0 again, per read or per period from the write, and a request
// that names another counter (or none) leaves it going.
TEST(SimDynamicFile, ACounterClearedByARequestCountsFromZero) {
    QvSimFileSpec spec;
    spec.text = "{{reads}} {{time}} {{other}}\n";
    QvSimValueSpec reads;
    reads.start = 40;
    reads.step = 2;
    reads.clearedBy = {"3 1"};
    spec.values["reads"] = reads;
    QvSimValueSpec time;
    time.start = 40;
    time.perSecond = true;
    time.period = 3600;
    time.clearedBy = {"3 1", "9 1"};
    spec.values["time"] = time;
    QvSimValueSpec other;
    other.start = 7;
    other.clearedBy = {"2 1"};
    spec.values["other"] = other;
    // Up for two hours: the counter per period stands at two ticks.
    QvSimDynamicFile file("/sys/x", spec, std::chrono::steady_clock::now() - std::chrono::hours(2));
    struct Step {
        const char* write;  // nullptr: read only
        const char* read;
    };
    const Step steps[] = {
        {nullptr, "40 42 7\n"},
        {nullptr, "42 42 8\n"},
        {"3 0\n", "44 42 9\n"},  // a reading request clears nothing
        {"3 1\n", "0 0 10\n"},   // cleared: from 0, the time counted from the write
        {nullptr, "2 0 11\n"},
        {" 2 1 ", "4 0 0\n"},     // trimmed as every request is
        {"3 1", "0 0 1\n"},       // a second clear restarts it again
        {"9 1", "2 0 2\n"},       // a clear of the time counter alone
    };
    for (const Step& step : steps) {
        if (step.write) {
            ASSERT_EQ(file.Write(step.write, NoFile), 0) << step.write;
        }
        EXPECT_EQ(file.Snapshot(NoFile), step.read) << (step.write ? step.write : "(read)");
    }
}

TEST(SimDynamicFile, DriftStaysInItsRangeAndMoves) {
    QvSimFileSpec spec;
    spec.text = "{{t}}";
    QvSimValueSpec t;
    t.kind = QvSimValueSpec::Kind::Drift;
    t.min = 4000;
    t.max = 4500;
    t.start = 4400;
    t.step = 120;
    t.seed = 7;
    spec.values["t"] = t;
    auto file = Make(spec);
    std::set<long> seen;
    for (int i = 0; i < 200; ++i) {
        long v = std::stol(file.Snapshot(NoFile));
        EXPECT_GE(v, 4000);
        EXPECT_LE(v, 4500);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 20u) << "the value must move";
    // The same seed gives the same walk.
    auto again = Make(spec);
    auto other = Make(spec);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(again.Snapshot(NoFile), other.Snapshot(NoFile));
    // Without a seed, files of different paths walk differently.
    spec.values["t"].seed = 0;
    QvSimDynamicFile die0("/sys/a/smi/showtemp", spec, std::chrono::steady_clock::now());
    QvSimDynamicFile die1("/sys/a/smi1/showtemp", spec, std::chrono::steady_clock::now());
    std::string walk0, walk1;
    for (int i = 0; i < 10; ++i) {
        walk0 += die0.Snapshot(NoFile) + ",";
        walk1 += die1.Snapshot(NoFile) + ",";
    }
    EXPECT_NE(walk0, walk1);
}

TEST(SimDynamicFile, ValuesPerSecondFollowTheClock) {
    QvSimFileSpec spec;
    spec.text = "{{c}}";
    QvSimValueSpec c;
    c.perSecond = true;
    c.period = 0.05;
    c.step = 1;
    spec.values["c"] = c;
    auto file = Make(spec);
    // Reads alone do not move it: twenty move it by no more than the time they
    // took (a loaded machine may stall between two of them).
    const auto start = std::chrono::steady_clock::now();
    long first = std::stol(file.Snapshot(NoFile));
    long last = first;
    for (int i = 0; i < 20; ++i) last = std::stol(file.Snapshot(NoFile));
    const double periods = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 0.05;
    EXPECT_LE(double(last - first), periods + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(160));
    EXPECT_GE(std::stol(file.Snapshot(NoFile)), last + 2);
}

// A clock far ahead of the walk (a tiny period, a host up for long) costs a
// bounded amount of work per read, and the counter's conversion cannot overflow.
TEST(SimDynamicFile, PerSecondValuesStayBoundedForATinyPeriod) {
    QvSimFileSpec spec;
    spec.text = "{{t}} {{c}}";
    QvSimValueSpec t;
    t.kind = QvSimValueSpec::Kind::Drift;
    t.min = 10;
    t.max = 20;
    t.step = 1;
    t.perSecond = true;
    t.period = 1e-300;
    t.seed = 3;
    spec.values["t"] = t;
    QvSimValueSpec c;
    c.perSecond = true;
    c.period = 1e-300;
    c.step = 0;
    c.start = 5;
    spec.values["c"] = c;
    auto file = Make(spec);
    for (int i = 0; i < 3; ++i) {
        std::string text = file.Snapshot(NoFile);
        long value = std::stol(text);
        EXPECT_GE(value, 10);
        EXPECT_LE(value, 20);
        EXPECT_EQ(text.substr(text.find(' ') + 1), "5");
    }
}

TEST(SimDynamicFile, CycleRepeatsItsTexts) {
    QvSimFileSpec spec;
    spec.text = "state: {{s}}\n";
    QvSimValueSpec s;
    s.kind = QvSimValueSpec::Kind::Cycle;
    s.cycle = {"up", "down"};
    spec.values["s"] = s;
    auto file = Make(spec);
    EXPECT_EQ(file.Snapshot(NoFile), "state: up\n");
    EXPECT_EQ(file.Snapshot(NoFile), "state: down\n");
    EXPECT_EQ(file.Snapshot(NoFile), "state: up\n");
}

TEST(SimDynamicFile, FaultsRefuseOpensReadsAndWrites) {
    struct Case {
        QvSimFault fault;
        int openRead, openWrite, accessRead, accessWrite, write;
        bool readFails, garbage;
    };
    const Case cases[] = {
        {QvSimFault::Unreadable, -EACCES, 0, -EACCES, 0, 0, false, false},
        {QvSimFault::Unwritable, 0, -EACCES, 0, -EACCES, 0, false, false},
        {QvSimFault::ReadError, 0, 0, 0, 0, 0, true, false},
        {QvSimFault::WriteError, 0, 0, 0, 0, -EINVAL, false, false},
        {QvSimFault::Garbage, 0, 0, 0, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        QvSimFileSpec spec;
        spec.text = "fine\n";
        spec.fault = c.fault;
        auto file = Make(spec);
        SCOPED_TRACE(static_cast<int>(c.fault));
        EXPECT_EQ(file.Access(R_OK), c.accessRead);
        EXPECT_EQ(file.Access(W_OK), c.accessWrite);
        EXPECT_EQ(file.Open(true, false), c.openRead);
        EXPECT_EQ(file.Open(false, true), c.openWrite);
        EXPECT_EQ(file.ReadFails(), c.readFails);
        EXPECT_EQ(file.Write("x\n", NoFile), c.write);
        EXPECT_EQ(file.Snapshot(NoFile) != "fine\n", c.garbage);
    }
}

TEST(SimDynamicFile, FaultStartsAfterTheGivenOpens) {
    QvSimFileSpec spec;
    spec.text = "ok\n";
    spec.fault = QvSimFault::Unreadable;
    spec.faultAfter = 2;
    auto file = Make(spec);
    EXPECT_EQ(file.Open(true, false), 0);
    EXPECT_EQ(file.Open(true, false), 0);
    EXPECT_EQ(file.Open(true, false), -EACCES);
}

}  // namespace
