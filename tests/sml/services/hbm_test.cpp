// The HBM and memory-controller services: the bandwidth keys, the monitor
// ratio, the flattened texts, the memory type, the HBM controller's command
// lines and answers (counters, self-repair) and the families each refuses.

#include "sml/services/hbm.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sml/services/memory_controller.h"
#include "tests/sml/services/telemetry_test_support.h"
#include "tests/support/fake_request_files.h"

namespace {

using namespace qvsml;
using Strings = std::vector<std::string>;
using Driver = qvtest::QvFakeDriverDataHandler;

// The fake keys the HBM controller's request-and-answer exchanges under this path. Each request
// string selects one command.
constexpr const char* c_ctrl = "smi/hbm_ctrl";

// The HBM service shares the fake request files. The memory controller service reads through the
// driver fake instead.
class HbmTest : public qvtest::QvTelemetryTest {
protected:
    std::shared_ptr<qvtest::QvFakeRequestFiles> files = std::make_shared<qvtest::QvFakeRequestFiles>();
    QvHbm service{files};
    QvMemoryController controllers;
};

TEST_F(HbmTest, BandwidthTakesTheFirstKeyThatContainsEachName) {
    struct Case {
        const char* text;
        int want;
        int request, response;
    };
    // Matching is by containment, so "total_mc_request_bandwidth" is taken before the exact key,
    // giving 5. A missing response key fails and leaves both fields at -1. No matching key at all
    // succeeds with 0 and 0.
    const Case cases[] = {
        {"mc_request_bandwidth: 120\nmc_response_bandwidth: 80\n", 0, 120, 80},
        {"mc_request_bandwidth: 120\n", QV_SML_SYSFS_ERROR, -1, -1},
        {"total_mc_request_bandwidth: 5\nmc_request_bandwidth: 7\nmc_response_bandwidth: 1\n", 0, 5, 1},
        {"a: 1\nb: 2\n", 0, 0, 0},
        {"mc_request_bandwidth 120\nmc_response_bandwidth: 80\n", QV_SML_SYSFS_ERROR, -1, -1},
    };
    auto device = MakeDevice({.dies = 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(1, SELVO_SMI_SHOWMCBANDWIDTH, c.text);
        QvSmlHbmBandwidth bandwidth{-1, -1};
        EXPECT_EQ(service.GetDieHbmBandWidth(*device, 1, &bandwidth), c.want);
        EXPECT_EQ(bandwidth.requestBandwidth, c.request);
        EXPECT_EQ(bandwidth.responseBandwidth, c.response);
    }
    QvSmlHbmBandwidth bandwidth{};
    // Die 1 was given a file but die 0 was not, and the die-less call reads die 0.
    EXPECT_EQ(service.GetHbmBandWidth(*device, &bandwidth), QV_SML_NOT_SUPPORTED);  // die 0 has no file
    EXPECT_EQ(service.GetHbmBandWidth(*MakeDevice(qvtest::VfGpu({})), &bandwidth), QV_SML_NOT_SUPPORTED);
}

TEST_F(HbmTest, MonitorRatioOfThreeLines) {
    struct Case {
        const char* text;
        int want;
        float ratio;
    };
    // The expected ratios fit v0 / (v1 + v2 - 2·v0). For example, 10 / (30 + 30 - 20) = 0.25. A
    // zero denominator gives 0, as in 10,15,5. Lines without keys still count by position. The
    // last case sums to 6e9, beyond 32 bits.
    const Case cases[] = {
        {"v0: 10\nv1: 30\nv2: 30\n", 0, 0.25f},
        {"v0: 10\nv1: 15\nv2: 5\n", 0, 0.0f},
        {"10\n20\n20\n", 0, 0.5f},
        {"v0: 10\nv1: 30\n", QV_SML_SYSFS_ERROR, -1.0f},
        {"v0: 10\nv1: x\nv2: 1\n", QV_SML_SYSFS_ERROR, -1.0f},
        {"v0: not supported\nv1: 1\nv2: 1\n", QV_SML_NOT_SUPPORTED, -1.0f},
        {"v0: -1000000000\nv1: 2000000000\nv2: 2000000000\n", 0, -1e9f / 6e9f},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host.File(SmiFile(0, "showhbmratio"), c.text);
        // -1 marks a ratio left untouched. A value of "not supported" returns that code instead of
        // a read error.
        QvSmlHbmMonitorRatio ratio{-1, -1, -1, -1.0f};
        EXPECT_EQ(service.GetHbmMonitorRatio(*device, &ratio), c.want);
        EXPECT_FLOAT_EQ(ratio.ratio, c.ratio);
    }
    host.ReadError(SmiFile(0, "showhbmratio"));
    QvSmlHbmMonitorRatio ratio{};
    EXPECT_EQ(service.GetHbmMonitorRatio(*device, &ratio), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(service.GetHbmMonitorRatio(*MakeDevice(qvtest::VfGpu({})), &ratio), QV_SML_NOT_SUPPORTED);
}

TEST_F(HbmTest, TextsAreFlattenedAndCut) {
    auto device = MakeDevice(qvtest::R410Gpu());
    driver->SetFile(0, SELVO_SMI_SHOWHBMTRAINSTATUS, "a: 1\nb:\t2 \n");
    QvSmlHbmTrainStatus train{};
    ASSERT_EQ(service.GetHbmTrainStatus(*device, &train), QV_SML_SUCCESS);
    EXPECT_STREQ(train.text, "a:1;b:2;");
    driver->SetFile(0, SELVO_SMI_SHOWHBMTRAINSTATUS, "a: 1\nno colon\n");
    // In train status, a line without a colon is an error. The ECS log below skips such a line
    // instead.
    EXPECT_EQ(service.GetHbmTrainStatus(*device, &train), QV_SML_SYSFS_ERROR);

    host.File(SmiFile(0, "hbm_ac_timing"), "tRC: 45\ntRAS:\t33\n");
    QvSmlHbmAcTimingData timing{};
    ASSERT_EQ(service.DumpHbmAcTiming(*device, &timing), QV_SML_SUCCESS);
    EXPECT_STREQ(timing.text, "tRC:45;tRAS:33;");

    host.File(SmiFile(0, "showhbmtemp"), "hbm0: 45\nno colon\nhbm1:  47\n");
    QvSmlHbmTemp temp{};
    ASSERT_EQ(service.GetHbmTemp(*device, &temp), QV_SML_SUCCESS);
    EXPECT_STREQ(temp.text, "hbm0:45;hbm1:47;");
    host.File(SmiFile(0, "showhbmtemp"), "t:" + std::string(2000, 'x') + "\n");
    // The trailing bytes catch any write past the text field. The text is cut at 1024 characters
    // and the guard keeps its 0x55 fill.
    struct {
        QvSmlHbmTemp temp;
        char after[8];
    } guarded;
    std::memset(&guarded, 0x55, sizeof guarded);
    ASSERT_EQ(service.GetHbmTemp(*device, &guarded.temp), QV_SML_SUCCESS);
    EXPECT_EQ(std::strlen(guarded.temp.text), 1024u);
    EXPECT_EQ(guarded.after[0], 0x55);
    host.ReadError(SmiFile(0, "showhbmtemp"));
    EXPECT_EQ(service.GetHbmTemp(*device, &temp), QV_SML_SYSFS_ERROR);
    // A removed file is not supported, while a read failure is a read error.
    host.Remove(SmiFile(0, "showhbmtemp"));
    EXPECT_EQ(service.GetHbmTemp(*device, &temp), QV_SML_NOT_SUPPORTED);
}

TEST_F(HbmTest, AcTimingServesOnlyTheR410Series) {
    // Only the R410 series is served; VF devices of it are refused even when the file is present.
    for (const auto& gpu : {qvtest::R310Gpu(), qvtest::R380Gpu(), qvtest::VfGpu(qvtest::R410Gpu())}) {
        auto device = MakeDevice(gpu);
        host.File(SmiFile(0, "hbm_ac_timing"), "a: 1\n");
        QvSmlHbmAcTimingData timing{};
        EXPECT_EQ(service.DumpHbmAcTiming(*device, &timing), QV_SML_NOT_SUPPORTED);
    }
}

TEST_F(HbmTest, MemoryTypeFromTheChipModel) {
    struct Case {
        qvtest::QvTestGpu gpu;
        QvSmlMemoryType want;
    };
    const Case cases[] = {{qvtest::P190Gpu(), QV_SML_MEMORY_TYPE_QVP190},
                          {qvtest::R410Gpu(), QV_SML_MEMORY_TYPE_QVR410},
                          {qvtest::R410uGpu(), QV_SML_MEMORY_TYPE_QVR410},
                          {qvtest::R310Gpu(), QV_SML_MEMORY_TYPE_OTHER}};
    for (const auto& c : cases) {
        // The output starts as P190, so a call that never wrote would show up in the non-P190
        // cases. The R410u reports the R410 type.
        QvSmlMemoryType type = QV_SML_MEMORY_TYPE_QVP190;
        EXPECT_EQ(service.GetMemoryType(*MakeDevice(c.gpu), &type), QV_SML_SUCCESS);
        EXPECT_EQ(type, c.want);
    }
}

TEST_F(HbmTest, ControllerInformationAndEcsLog) {
    auto device = MakeDevice(qvtest::R410Gpu());
    // Request "0" returns the controller count and info by line. Request "1" returns the ECS text,
    // flattened with the "raw" line skipped.
    files->answers[c_ctrl] = {{"0", "mc count: 2\ninfo: 7\n"}, {"1", "ecs0: 3\nraw\necs1:\t0x10 \n"}};
    QvSmlHbmCtrlInfo info{};
    ASSERT_EQ(service.GetHbmCtrlInfo(*device, &info), QV_SML_SUCCESS);
    EXPECT_EQ(info.mcCount, 2);
    EXPECT_EQ(info.infoValue, 7);
    QvSmlHbmCtrlEcsLog log{};
    ASSERT_EQ(service.GetHbmCtrlEcsLog(*device, &log), QV_SML_SUCCESS);
    EXPECT_STREQ(log.text, "ecs0:3;ecs1:0x10;");
    EXPECT_EQ(files->Requests(c_ctrl), (Strings{"0", "1"}));

    files->answers[c_ctrl]["0"] = "mc count: 2\n";
    // An info answer missing its second line is a read error. Write and read failures of the
    // request file pass through as their own codes.
    EXPECT_EQ(service.GetHbmCtrlInfo(*device, &info), QV_SML_SYSFS_ERROR);
    files->writeResults[c_ctrl] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.GetHbmCtrlInfo(*device, &info), QV_SML_SYSFS_WRITE_ERROR);
    files->writeResults.clear();
    files->readResults[c_ctrl] = QV_SML_SYSFS_ERROR;
    EXPECT_EQ(service.GetHbmCtrlEcsLog(*device, &log), QV_SML_SYSFS_ERROR);
}

TEST_F(HbmTest, ControllerRefusesOtherFamiliesAndVirtualFunctions) {
    for (const auto& gpu : {qvtest::R310Gpu(), qvtest::BrandOneGpu(), qvtest::VfGpu(qvtest::R410Gpu())}) {
        auto device = MakeDevice(gpu);
        QvSmlHbmCtrlInfo info{};
        QvSmlHbmCtrlEcsLog log{};
        QvSmlHbmCtrlRwCounterForMc records[2];
        unsigned count = 2;
        QvSmlSelfRepairStatus status{};
        EXPECT_EQ(service.GetHbmCtrlInfo(*device, &info), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.GetHbmCtrlEcsLog(*device, &log), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.GetHbmCtrlRwCounter(*device, records, &count), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.SetHbmCtrlRwCounter(*device, 0, 1), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.ClearHbmCtrlRwCounter(*device), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.GetHbmCtrlSeflRepairStatus(*device, &status), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.TriggerHbmCtrlSeflRepair(*device, 0), QV_SML_NOT_SUPPORTED);
    }
    // Every refusal happens before any request is written.
    EXPECT_TRUE(files->requests.empty());
}

// Each line carries three numbers. The third, 30000000000, exceeds 32 bits, so it checks 64-bit
// storage.
std::string CounterLines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "c" + std::to_string(i) + ": " + std::to_string(i) + " -2 30000000000\n";
    return text;
}

TEST_F(HbmTest, ReadWriteCountersOfTwoControllers) {
    auto device = MakeDevice(qvtest::P190Gpu());
    QvSmlHbmCtrlRwCounterForMc records[2];
    std::memset(records, 0x11, sizeof records);
    unsigned count = 2;
    // Request "2" returns the counters, split 16 lines per controller. Line c31 has only two
    // numbers, so its third entry becomes -1.
    files->answers[c_ctrl]["2"] = CounterLines(31) + "c31: 5 7\n";
    ASSERT_EQ(service.GetHbmCtrlRwCounter(*device, records, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(records[1].count, 16u);
    EXPECT_EQ(records[0].counters[3][0], 3);
    EXPECT_EQ(records[0].counters[3][1], -2);
    EXPECT_EQ(records[0].counters[3][2], 30000000000LL);
    EXPECT_EQ(records[1].counters[15][0], 5);
    EXPECT_EQ(records[1].counters[15][1], 7);
    EXPECT_EQ(records[1].counters[15][2], -1);

    // A short answer: the first controller and four entries of the second.
    std::memset(records, 0x11, sizeof records);
    // Twenty lines fill controller 0 and four entries of controller 1, c16 to c19. Entry 4 keeps
    // the 0x11 fill, and the call reports a read error.
    files->answers[c_ctrl]["2"] = CounterLines(20);
    EXPECT_EQ(service.GetHbmCtrlRwCounter(*device, records, &count), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(records[1].counters[3][0], 19);
    EXPECT_EQ(records[1].counters[4][0], 0x1111111111111111LL);
}

// The caller's count is not consulted: two records are filled and 2 stored,
// whatever it held.
TEST_F(HbmTest, ReadWriteCountersDoNotConsultTheCallersCount) {
    // Whatever count the caller passes, 0, 1 or 7, two records are filled and 2 is stored.
    auto device = MakeDevice(qvtest::R410Gpu());
    files->answers[c_ctrl]["2"] = CounterLines(32);
    for (unsigned given : {0u, 1u, 7u}) {
        SCOPED_TRACE(given);
        QvSmlHbmCtrlRwCounterForMc records[2];
        std::memset(records, 0x11, sizeof records);
        unsigned count = given;
        EXPECT_EQ(service.GetHbmCtrlRwCounter(*device, records, &count), QV_SML_SUCCESS);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(records[1].count, 16u);
        EXPECT_EQ(records[1].counters[15][0], 31);
    }
}

// Set and trigger first read the count through request "0" and check the index. Index 2 of 2 and
// index -1 are refused without a command. Clear writes "4" with no count read. The full 64-bit
// value passes through unchanged.
TEST_F(HbmTest, SettingsCheckTheControllerIndexAgainstTheCount) {
    auto device = MakeDevice(qvtest::R410Gpu());
    files->answers[c_ctrl]["0"] = "mc count: 2\ninfo: 0\n";
    EXPECT_EQ(service.SetHbmCtrlRwCounter(*device, 2, 5), QV_SML_INVALID_INPUT);
    EXPECT_EQ(service.TriggerHbmCtrlSeflRepair(*device, -1), QV_SML_INVALID_INPUT);
    EXPECT_EQ(files->Requests(c_ctrl), (Strings{"0", "0"}));
    files->requests.clear();
    EXPECT_EQ(service.SetHbmCtrlRwCounter(*device, 1, 18446744073709551615ul), QV_SML_SUCCESS);
    EXPECT_EQ(service.ClearHbmCtrlRwCounter(*device), QV_SML_SUCCESS);
    EXPECT_EQ(service.TriggerHbmCtrlSeflRepair(*device, 0), QV_SML_SUCCESS);
    EXPECT_EQ(files->Requests(c_ctrl), (Strings{"0", "2 1 1 18446744073709551615", "4", "0", "3 0 2"}));
}

TEST_F(HbmTest, SelfRepairStatusPerController) {
    struct Case {
        const char* name;
        const char* info;
        const char* answer1;
        int want;
        unsigned count;
        int status1;
    };
    // The count comes from the first info line whatever its key. Counts above 16, and a negative
    // count, are held to 16. A count of 0 reads no status. A status needs '=' and a number; blanks
    // after '=' are allowed.
    const Case cases[] = {
        {"status after the equals sign", "n: 2\ni: 0\n", "status=3", 0, 2, 3},
        {"blank after the equals sign", "n: 2\ni: 0\n", "status= 4\n", 0, 2, 4},
        {"no equals sign", "n: 2\ni: 0\n", "status 3", QV_SML_SYSFS_ERROR, 2, -9},
        {"no number", "n: 2\ni: 0\n", "status=x", QV_SML_SYSFS_ERROR, 2, -9},
        {"no line", "n: 2\ni: 0\n", "", QV_SML_SYSFS_ERROR, 2, -9},
        {"no controller", "n: 0\ni: 0\n", "status=3", 0, 0, -9},
        {"more controllers than the record holds", "n: 40\ni: 0\n", "status=3", 0, 16, 3},
        {"a negative count", "n: -1\ni: 0\n", "status=3", 0, 16, 3},
    };
    auto device = MakeDevice(qvtest::R410Gpu());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only controller 1's status request, "3 1 1", gets the case's answer; every other
        // controller answers status=1.
        files->answer = [&](const std::string&, const std::string& request) -> std::string {
            if (request == "0") return c.info;
            if (request == "3 1 1") return c.answer1;
            return "status=1\n";
        };
        QvSmlSelfRepairStatus status;
        std::memset(&status, 0xF7, sizeof status);
        // mcCount is stored even when a controller's status fails to parse.
        EXPECT_EQ(service.GetHbmCtrlSeflRepairStatus(*device, &status), c.want);
        EXPECT_EQ(status.mcCount, c.count);
        if (c.count > 0) {
            EXPECT_EQ(status.status[0], 1);
        }
        // The 0xF7 fill marks a status the service never wrote.
        EXPECT_EQ(status.status[1], c.status1 == -9 ? static_cast<int>(0xF7F7F7F7) : c.status1);
    }
}

TEST_F(HbmTest, McAcRegistersAndBackPressure) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_SHOWMCAC, "reg0: 0x1\nreg1:  0x2\n");
    QvSmlMcAcRegisterData data{};
    ASSERT_EQ(controllers.GetDieMcAcRegisterData(*device, 1, &data), QV_SML_SUCCESS);
    EXPECT_STREQ(data.text, "reg0:0x1;reg1:0x2;");
    EXPECT_EQ(controllers.GetMcAcRegisterData(*device, &data), QV_SML_NOT_SUPPORTED);  // no file on die 0

    driver->SetFile(0, SELVO_SMI_MCCTL, "");
    driver->SetFile(1, SELVO_SMI_MCCTL, "");
    // Back pressure writes "1" or "0" to the mcctl file of every die.
    EXPECT_EQ(controllers.SetMcBackPressure(*device, true), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_MCCTL), Strings{"1"});
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_MCCTL), Strings{"1"});
    driver->setResults[Driver::MakeKey(1, SELVO_SMI_MCCTL)] = QV_SML_SYSFS_WRITE_ERROR;
    // Die 1's write fails, but die 0 has already been written "0", and the error is returned.
    EXPECT_EQ(controllers.SetMcBackPressure(*device, false), QV_SML_SYSFS_WRITE_ERROR);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_MCCTL), (Strings{"1", "0"}));

    // R410, brand 1 and VF devices are refused for back pressure.
    for (const auto& gpu : {qvtest::R410Gpu(), qvtest::BrandOneGpu(), qvtest::VfGpu({})}) {
        auto refused = MakeDevice(gpu);
        EXPECT_EQ(controllers.SetDieMcBackPressure(*refused, 0, true), QV_SML_NOT_SUPPORTED);
    }
    // R410 and VF devices are refused for the AC register data even when the file exists.
    for (const auto& gpu : {qvtest::R410Gpu(), qvtest::VfGpu()}) {
        auto refused = MakeDevice(gpu);
        driver->SetFile(0, SELVO_SMI_SHOWMCAC, "reg0: 0x1\n");
        EXPECT_EQ(controllers.GetMcAcRegisterData(*refused, &data), QV_SML_NOT_SUPPORTED);
    }
}

}  // namespace
