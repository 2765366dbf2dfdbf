// The firmware log service: the level readout as numbers and as text, one
// IP's level, the settings by family table (one IP, all IPs the die reports),
// and the log modules' text and settings.

#include "sml/services/log.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using Strings = std::vector<std::string>;
using Driver = qvtest::QvFakeDriverDataHandler;

// Four readout lines of the form NAME: LEVEL; the tests expect the two SMP lines and the one CCX
// line to be counted, while XCORE shows only in the text form and in single-IP lookups.
constexpr const char* c_readout = "SMP0: INFO\nSMP1: DEBUG\nCCX0: WARN\nXCORE: NONE\n";

// Each test gets its own QvLog; driver, host and MakeDevice come from QvTelemetryTest, and the
// loglevel readout is served through the driver's per-die files.
class LogTest : public qvtest::QvTelemetryTest {
protected:
    QvLog service;
};

TEST_F(LogTest, LevelsAsNumbersAndAsText) {
    // One readout and what it should give: the counts and per-index levels of the numeric form,
    // and the v2 text, where each line with a colon becomes lower-case name:level; with blanks
    // dropped, so CCX3:\tFATAL becomes ccx3:fatal;.
    struct Case {
        const char* text;
        unsigned smpCount;
        std::vector<QvSmlLoglevel> smp;
        unsigned ccxCount;
        std::vector<QvSmlLoglevel> ccx;
        const char* flat;
    };
    // VERBOSE is kept in the text but reads UNKNOWN as a number; a line without a colon is dropped
    // from both forms; three SMP lines still give smpCount 2 here; a percent sign passes through
    // the text unchanged.
    const Case cases[] = {
        {c_readout, 2, {QV_SML_LOGLEVEL_INFO, QV_SML_LOGLEVEL_DEBUG}, 1, {QV_SML_LOGLEVEL_WARN},
         "smp0:info;smp1:debug;ccx0:warn;xcore:none;"},
        {"CCX2: VERBOSE\nCCX3:\tFATAL \n", 0, {}, 2, {QV_SML_LOGLEVEL_UNKNOWN, QV_SML_LOGLEVEL_FATAL},
         "ccx2:verbose;ccx3:fatal;"},
        {"SMP0: INFO\nSMP1: INFO\nSMP2: ERROR\nno colon\n", 2, {QV_SML_LOGLEVEL_INFO, QV_SML_LOGLEVEL_INFO}, 0, {},
         "smp0:info;smp1:info;smp2:error;"},
        {"100%: s\n", 0, {}, 0, {}, "100%:s;"},
    };
    // Two dies, and only die 1 gets a readout, so the whole-device call at the end finds none on
    // die 0.
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(1, SELVO_SMI_LOGLEVEL, c.text);
        QvSmlFwLoglevel levels;
        // The 0x7E fill makes the count checks fail unless the service writes the counts, even
        // when they are zero.
        std::memset(&levels, 0x7E, sizeof levels);
        ASSERT_EQ(service.GetDieFwLoglevel(*device, 1, &levels), QV_SML_SUCCESS);
        EXPECT_EQ(levels.smpCount, c.smpCount);
        EXPECT_EQ(levels.ccxCount, c.ccxCount);
        for (std::size_t i = 0; i < c.smp.size(); ++i) EXPECT_EQ(levels.smpLoglevel[i], c.smp[i]);
        for (std::size_t i = 0; i < c.ccx.size(); ++i) EXPECT_EQ(levels.ccxLoglevel[i], c.ccx[i]);
        QvSmlFwLoglevel_v2 text{};
        ASSERT_EQ(service.GetDieFwLoglevel_v2(*device, 1, &text), QV_SML_SUCCESS);
        EXPECT_STREQ(text.text, c.flat);
    }
    QvSmlFwLoglevel levels{};
    EXPECT_EQ(service.GetFwLoglevel(*device, &levels), QV_SML_NOT_SUPPORTED);  // die 0 has no file
    // A virtual function device gets NOT_SUPPORTED as well.
    EXPECT_EQ(service.GetFwLoglevel(*MakeDevice(qvtest::VfGpu()), &levels), QV_SML_NOT_SUPPORTED);
}

TEST_F(LogTest, LevelTextIsCutAt256Characters) {
    auto device = MakeDevice();
    std::string text;
    // Forty lines flatten to ten 10-character entries (smp0:info; to smp9:info;) and thirty
    // 11-character ones, 430 characters in all, well over the 256 kept.
    for (int i = 0; i < 40; ++i) text += "SMP" + std::to_string(i) + ": INFO\n";
    driver->SetFile(0, SELVO_SMI_LOGLEVEL, text);
    QvSmlFwLoglevel_v2 levels;
    // Filling with x means strlen finds 256 only if the service puts the terminator right after
    // the 256th character.
    std::memset(&levels, 'x', sizeof levels);
    ASSERT_EQ(service.GetFwLoglevel_v2(*device, &levels), QV_SML_SUCCESS);
    EXPECT_EQ(std::strlen(levels.text), 256u);
}

TEST_F(LogTest, OneIpsLevel) {
    struct Case {
        QvSmlFwIpName ip;
        int want;
        QvSmlLoglevel level;
    };
    // XCORE and SMP1 are found in the readout; ETH is absent from it, while ALL and the
    // out-of-range value 10 are refused, and in these three cases the level is left as it was.
    const Case cases[] = {{QV_SML_FW_IP_XCORE, 0, QV_SML_LOGLEVEL_NONE},
                          {QV_SML_FW_IP_SMP1, 0, QV_SML_LOGLEVEL_DEBUG},
                          {QV_SML_FW_IP_ETH, QV_SML_INVALID_INPUT, QV_SML_LOGLEVEL_FATAL},
                          {QV_SML_FW_IP_ALL, QV_SML_INVALID_INPUT, QV_SML_LOGLEVEL_FATAL},
                          {static_cast<QvSmlFwIpName>(10), QV_SML_INVALID_INPUT, QV_SML_LOGLEVEL_FATAL}};
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_LOGLEVEL, c_readout);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ip));
        // FATAL is the starting value the refused cases expect to find unchanged.
        QvSmlLoglevel level = QV_SML_LOGLEVEL_FATAL;
        EXPECT_EQ(service.GetFwIpLoglevel(*device, c.ip, &level), c.want);
        EXPECT_EQ(level, c.level);
    }
}

TEST_F(LogTest, SettingOneIpByTheFamilysTable) {
    // written is the exact list of requests die 0's loglevel file receives: lower-case IP name, a
    // blank, the upper-case level and a newline.
    struct Case {
        const char* name;
        qvtest::QvTestGpu gpu;
        QvSmlFwIpName ip;
        QvSmlLoglevel level;
        int want;
        Strings written;
    };
    // Which IPs may be set depends on the family: brand one accepts SMP0 and CCX3 but not XCORE,
    // R310 accepts XCORE but not CCX3, R410 accepts ETH but not CCX0, and the ISA 20 brand and
    // virtual functions accept none; an unknown level is refused before anything is written.
    const Case cases[] = {
        {"brand 1 has no xcore", qvtest::BrandOneGpu(), QV_SML_FW_IP_XCORE, QV_SML_LOGLEVEL_INFO,
         QV_SML_NOT_SUPPORTED, {}},
        {"unknown level", qvtest::BrandOneGpu(), QV_SML_FW_IP_SMP0, static_cast<QvSmlLoglevel>(6),
         QV_SML_INVALID_INPUT, {}},
        {"brand 1 smp0", qvtest::BrandOneGpu(), QV_SML_FW_IP_SMP0, QV_SML_LOGLEVEL_INFO, 0, {"smp0 INFO\n"}},
        {"brand 1 ccx3", qvtest::BrandOneGpu(), QV_SML_FW_IP_CCX3, QV_SML_LOGLEVEL_DEBUG, 0, {"ccx3 DEBUG\n"}},
        {"R310 has no ccx3", qvtest::R310Gpu(), QV_SML_FW_IP_CCX3, QV_SML_LOGLEVEL_INFO, QV_SML_NOT_SUPPORTED, {}},
        {"R310 xcore", qvtest::R310Gpu(), QV_SML_FW_IP_XCORE, QV_SML_LOGLEVEL_NONE, 0, {"xcore NONE\n"}},
        {"R410 eth", qvtest::R410Gpu(), QV_SML_FW_IP_ETH, QV_SML_LOGLEVEL_WARN, 0, {"eth WARN\n"}},
        {"R410 has no ccx0", qvtest::R410Gpu(), QV_SML_FW_IP_CCX0, QV_SML_LOGLEVEL_WARN, QV_SML_NOT_SUPPORTED, {}},
        {"another brand has none", {.isaMajor = 20, .brand = QV_SML_BRAND_ISA20}, QV_SML_FW_IP_SMP0,
         QV_SML_LOGLEVEL_WARN, QV_SML_NOT_SUPPORTED, {}},
        {"virtual function", qvtest::VfGpu(), QV_SML_FW_IP_SMP0, QV_SML_LOGLEVEL_WARN, QV_SML_NOT_SUPPORTED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.gpu);
        // Clearing the log and giving die 0 an empty readout keeps each case's request list to its
        // own writes; setting one named IP succeeds even though the readout lists nothing.
        driver->log.clear();
        driver->SetFile(0, SELVO_SMI_LOGLEVEL, "");
        EXPECT_EQ(service.SetDieFwLoglevel(*device, 0, c.ip, c.level), c.want);
        EXPECT_EQ(driver->Requests(0, SELVO_SMI_LOGLEVEL), c.written);
    }
}

TEST_F(LogTest, SettingAllIpsSkipsThoseTheDieDoesNotReport) {
    auto device = MakeDevice(qvtest::R410Gpu());
    driver->SetFile(0, SELVO_SMI_LOGLEVEL, "SMP0: INFO\nXCORE: WARN\n");
    // With ALL, only the IPs named in the die's readout are written, in readout order, each with
    // the same level.
    ASSERT_EQ(service.SetFwLoglevel(*device, QV_SML_FW_IP_ALL, QV_SML_LOGLEVEL_ERROR), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_LOGLEVEL), (Strings{"smp0 ERROR\n", "xcore ERROR\n"}));

    driver->log.clear();
    // A refused first request makes the whole call fail with SYSFS_WRITE_ERROR, and XCORE is never
    // tried.
    driver->refusedRequests.insert("smp0 ERROR\n");
    EXPECT_EQ(service.SetFwLoglevel(*device, QV_SML_FW_IP_ALL, QV_SML_LOGLEVEL_ERROR), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_LOGLEVEL), Strings{"smp0 ERROR\n"});

    // A readout naming only DISP still returns success.
    driver->SetFile(0, SELVO_SMI_LOGLEVEL, "DISP: INFO\n");
    EXPECT_EQ(service.SetFwLoglevel(*device, QV_SML_FW_IP_ALL, QV_SML_LOGLEVEL_ERROR), QV_SML_SUCCESS);
}

TEST_F(LogTest, SettingEveryDieReturnsTheLastFailure) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_LOGLEVEL, "");
    driver->SetFile(1, SELVO_SMI_LOGLEVEL, "");
    // Die 0's write fails, yet die 1 is still written, and the failure is what the call returns.
    driver->setResults[Driver::MakeKey(0, SELVO_SMI_LOGLEVEL)] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.SetFwLoglevel(*device, QV_SML_FW_IP_SMP1, QV_SML_LOGLEVEL_INFO), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_LOGLEVEL), Strings{"smp1 INFO\n"});
}

TEST_F(LogTest, LogModulesTextAndSettings) {
    auto device = MakeDevice(qvtest::BrandOneGpu());
    // Log modules are read from a real file under die 0's SMI directory, not through the driver
    // channel.
    host.File(SmiFile(0, "logmodule"), "smp0: 0x%x\nraw\nccx1:\t 0x3 \n");
    QvSmlLogModuleState state{};
    ASSERT_EQ(service.GetLogModuleState(*device, &state), QV_SML_SUCCESS);
    // Lines without a colon are dropped and blanks after the colon removed; the %x is copied as
    // plain text.
    EXPECT_STREQ(state.text, "smp0:0x%x;ccx1:0x3;");
    ASSERT_EQ(service.SetLogModuleState(*device, QV_SML_LOG_MODULE_SMP0, 255), QV_SML_SUCCESS);
    // The value is written as lower-case hex without a prefix, so 255 becomes ff.
    EXPECT_EQ(host.Read(SmiFile(0, "logmodule")), "smp0 ff\n");

    struct Case {
        qvtest::QvTestGpu gpu;
        QvSmlLogModuleIp module;
        long value;
        int want;
    };
    // Values must fit in 28 bits: 0xFFFFFFF is accepted, while 0x10000000 and -1 are refused; R310
    // has no ETH module and virtual functions have none.
    const Case cases[] = {{qvtest::R310Gpu(), QV_SML_LOG_MODULE_ETH, 1, QV_SML_NOT_SUPPORTED},
                          {qvtest::R310Gpu(), QV_SML_LOG_MODULE_XCORE, 0x10000000, QV_SML_INVALID_INPUT},
                          {qvtest::R310Gpu(), QV_SML_LOG_MODULE_XCORE, -1, QV_SML_INVALID_INPUT},
                          {qvtest::R410Gpu(), QV_SML_LOG_MODULE_DISP, 0xFFFFFFF, 0},
                          {qvtest::VfGpu(), QV_SML_LOG_MODULE_SMP0, 1, QV_SML_NOT_SUPPORTED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(service.SetLogModuleState(*MakeDevice(c.gpu), c.module, c.value), c.want);
    }
    // Refused settings write nothing, so the file holds the one accepted write from the table,
    // DISP on R410.
    EXPECT_EQ(host.Read(SmiFile(0, "logmodule")), "disp fffffff\n");
    host.ReadError(SmiFile(0, "logmodule"));
    // A file that opens but fails its read gives SYSFS_ERROR.
    EXPECT_EQ(service.GetLogModuleState(*device, &state), QV_SML_SYSFS_ERROR);
}

}  // namespace
