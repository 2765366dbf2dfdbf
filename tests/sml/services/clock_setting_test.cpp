// Setting clocks: the VCO and divider search of both chip families (the
// request lines written byte for byte, the frequency and VCO reached), the DID
// rules, the work modes of the R410 series and the clock-debug counter.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sml/services/clock.h"
#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;
using qvtest::QvTestGpu;

// The clock service without the two-second count of the clock-debug counter.
class QuickClock : public QvClock {
protected:
    // The empty body makes this hook return at once, so every clock-debug call in these tests runs
    // without the service's wait.
    void WaitForClockDebug() const override {}
};

// 15 is also the DID field the service writes in a whole-clock set line, as in "csc 2 15 8000000 8
// 1". A case with c_none calls SetClockIp, and any other DID calls SetClockDid.
constexpr unsigned c_none = 15;  // the DID of a clock as a whole
// Each line gives an IP, then its work mode and its VCO path. Here csc is mode 1 on path 0 and soc
// is mode 0 on path 1. There is no mc0 line, and the R410U mc0 DID case in IpAndDidChecks depends
// on that.
constexpr const char* c_r410WorkModes = "csc: 1 0\nxcore: 1 1\ndnoc: 0 0\nsoc: 0 1\n";

class ClockSettingTest : public qvtest::QvTelemetryTest {
protected:
    // The driver answers the VCO request of the DID (0 for none) with `vcoKhz`
    // and the work-mode request "5" with `workModes`.
    void AnswerVco(const std::string& ip, unsigned did, unsigned vcoKhz, const std::string& workModes = "") {
        // A whole clock asks for DID 0, so csc with c_none gives the request "csc 3 0".
        const std::string request = ip + " 3 " + std::to_string(did == c_none ? 0 : did);
        // The answer is one "vco:" line in kHz. For example, 8000000 is the 8000 MHz VCO that the
        // DID cases expect back as wantVco.
        driver->Answer(0, SELVO_SMI_SHOWCLOCKS, request, "vco: " + std::to_string(vcoKhz) + "\n");
        // Only R410-series cases pass work modes. With an empty string the "5" request gets no
        // answer from this helper.
        if (!workModes.empty()) driver->Answer(0, SELVO_SMI_SHOWCLOCKS, "5", workModes);
    }
    // The set request the service wrote ("" when none).
    std::string SetLine() const {
        // The requests are scanned in order and the first one holding " 2 " is returned. VCO reads
        // hold " 3 ", and the mode read is the bare "5", so neither of them can match.
        for (const auto& request : driver->Requests(0, SELVO_SMI_SHOWCLOCKS))
            if (request.find(" 2 ") != std::string::npos) return request;
        return "";
    }

    // The fixture tests through QuickClock, so the clock-debug wait is skipped in every test of
    // this file.
    QuickClock service;
};

// Each chip family's table gives exactly these VCOs, dividers and frequencies.
TEST_F(ClockSettingTest, SearchGivesTheFamilysVcoAndDividers) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        const char* workModes;  // the answer to "5" (R410 series)
        // The VCO the driver reports, in kHz.
        unsigned vcoKhz;        // the current VCO
        QvSmlClockIp ip;
        unsigned did;
        unsigned target;
        // The expected return code.
        int want;
        const char* wantLine;  // "" when nothing is set
        // The frequency written to `reached`, in MHz. wantVco is in MHz too, and it is checked
        // only for DID cases.
        unsigned wantReached;
        unsigned wantVco;
    };
    // On this family the expected values agree with VCO MHz / divider / multiplier. For example,
    // 8000/8/1 = 1000, 6400/64/2 = 50, and 7400/6 = 1233.3, which is reported as 1233.
    const QvTestGpu other = qvtest::R310Gpu();
    // R410 cases differ by work mode and VCO path. With the same 6400 MHz VCO, the highest setting
    // above the table is 1600 MHz on path 1 ("1 40") but 3200 MHz on path 0 ("1 20").
    const QvTestGpu r410 = qvtest::R410Gpu();
    const char* mode1Path0 = "csc: 1 0\nxcore: 1 0\ndnoc: 1 0\nsoc: 1 0\n";
    const char* mode1Path1 = "csc: 1 1\nxcore: 1 1\ndnoc: 1 1\nsoc: 1 1\n";
    const char* mode0 = "csc: 0 0\nxcore: 0 0\ndnoc: 0 0\nsoc: 0 0\n";
    const Case cases[] = {
        {"in the current row", other, "", 8000000, QV_SML_CLOCK_IP_CSC, c_none, 1000, QV_SML_SUCCESS,
         "csc 2 15 8000000 8 1", 1000, 8000},
        {"nearest entry", other, "", 8000000, QV_SML_CLOCK_IP_CSC, c_none, 1234, QV_SML_SUCCESS,
         "csc 2 15 7400000 6 1", 1233, 7400},
        {"below the table: doubled", other, "", 8000000, QV_SML_CLOCK_IP_CSC, c_none, 50, QV_SML_SUCCESS,
         "csc 2 15 6400000 64 2", 50, 6400},
        {"below the table: tripled", other, "", 8000000, QV_SML_CLOCK_IP_SOC, c_none, 40, QV_SML_SUCCESS,
         "soc 2 15 6700000 56 3", 40, 6700},
        {"above the table", other, "", 8000000, QV_SML_CLOCK_IP_CSC, c_none, 12000, QV_SML_SUCCESS,
         "csc 2 15 10000000 1 1", 10000, 10000},
        {"a DID keeps its VCO: none fits", other, "", 8000000, QV_SML_CLOCK_IP_CSC, 0, 1234,
         QV_SML_INVALID_FREQUENCY, "", 0, 8000},
        {"a DID keeps its VCO: a divider fits", other, "", 8000000, QV_SML_CLOCK_IP_CSC, 1, 1001, QV_SML_SUCCESS,
         "csc 2 1 8000000 8 1", 1000, 8000},
        {"a DID keeps its VCO: a divider and a multiplier fit", other, "", 8000000, QV_SML_CLOCK_IP_CSC, 0, 90,
         QV_SML_SUCCESS, "csc 2 0 8000000 30 3", 89, 8000},
        {"R410, table search", r410, mode1Path0, 6400000, QV_SML_CLOCK_IP_CSC, c_none, 1000, QV_SML_SUCCESS,
         "csc 2 15 4000000 1 40", 1000, 4000},
        {"R410, above the table on VCO path 1", r410, mode1Path1, 6400000, QV_SML_CLOCK_IP_CSC, c_none, 5000,
         QV_SML_SUCCESS, "csc 2 15 6400000 1 40", 1600, 6400},
        {"R410, above the table on VCO path 0", r410, mode1Path0, 6400000, QV_SML_CLOCK_IP_CSC, c_none, 5000,
         QV_SML_SUCCESS, "csc 2 15 6400000 1 20", 3200, 6400},
        {"R410, below the table", r410, mode1Path0, 6400000, QV_SML_CLOCK_IP_CSC, c_none, 5, QV_SML_SUCCESS,
         "csc 2 15 3200000 1 2540", 13, 3200},
        {"R410, a DID keeps its VCO", r410, mode1Path0, 6400000, QV_SML_CLOCK_IP_CSC, 0, 1234, QV_SML_SUCCESS,
         "csc 2 0 6400000 1 60", 1067, 6400},
        {"R410, current row", r410, mode1Path0, 6400000, QV_SML_CLOCK_IP_CSC, c_none, 800, QV_SML_SUCCESS,
         "csc 2 15 6400000 1 80", 800, 6400},
        {"R410 work mode 0, half dividers", r410, mode0, 3300000, QV_SML_CLOCK_IP_CSC, c_none, 711, QV_SML_SUCCESS,
         "csc 2 15 3200000 1 45", 711, 3200},
        // The row of VCO 3200 gives 800 at divider 4; the row whose first entry
        // is half of 3200 is VCO 6400's, whose divider 8 would set 400 MHz.
        {"R410 work mode 0, current row keyed by its VCO", r410, mode0, 3200000, QV_SML_CLOCK_IP_CSC, c_none, 800,
         QV_SML_SUCCESS, "csc 2 15 3200000 1 40", 800, 3200},
        {"R410 work mode 0, current row of VCO 6400", r410, mode0, 6400000, QV_SML_CLOCK_IP_CSC, c_none, 800,
         QV_SML_SUCCESS, "csc 2 15 6400000 1 80", 800, 6400},
        // 0 MHz is searched like any other target: no multiplier reaches the
        // table, and its lowest entry is the nearest.
        {"target 0", other, "", 8000000, QV_SML_CLOCK_IP_CSC, c_none, 0, QV_SML_SUCCESS, "csc 2 15 6000000 64 1", 94,
         6000},
        {"target 0, a DID keeps its VCO", other, "", 8000000, QV_SML_CLOCK_IP_CSC, 0, 0, QV_SML_SUCCESS,
         "csc 2 0 8000000 64 63", 1, 8000},
        {"R410, target 0 is below the table", r410, mode1Path0, 6400000, QV_SML_CLOCK_IP_CSC, c_none, 0,
         QV_SML_SUCCESS, "csc 2 15 3200000 1 2540", 13, 3200},
        {"R410 work mode of xcore", r410, "csc: 0 0\nxcore: 1 0\ndnoc: 0 0\nsoc: 0 0\n", 6400000,
         QV_SML_CLOCK_IP_XCORE, c_none, 1000, QV_SML_SUCCESS, "xcore 2 15 4000000 1 40", 1000, 4000},
    };
    // Each row runs on a fresh fake driver and device, so the answers, the recorded requests and
    // SetLine() see only that row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        auto device = MakeDevice(c.gpu);
        // s_clockIpMap gives the IP's name as it appears in requests, such as "csc", "soc" or
        // "xcore".
        AnswerVco(s_clockIpMap.at(c.ip), c.did, c.vcoKhz, c.workModes);
        unsigned reached = 0;
        unsigned vco = 0;
        // Only SetClockDid has a VCO out-parameter, which is why wantVco is checked just for DID
        // rows.
        const QvSmlReturn ret = c.did == c_none ? service.SetClockIp(*device, c.ip, c.target, &reached)
                                                : service.SetClockDid(*device, c.ip, c.did, c.target, &reached, &vco);
        EXPECT_EQ(ret, c.want);
        EXPECT_EQ(SetLine(), c.wantLine);
        EXPECT_EQ(reached, c.wantReached);
        if (c.did != c_none) {
            EXPECT_EQ(vco, c.wantVco);
        }
        // Every row, including the INVALID_FREQUENCY one, must first ask for the current VCO of
        // that DID. The search therefore always starts from a fresh read.
        const std::string vcoRequest = s_clockIpMap.at(c.ip) + " 3 " + std::to_string(c.did == c_none ? 0 : c.did);
        const auto requests = driver->Requests(0, SELVO_SMI_SHOWCLOCKS);
        EXPECT_EQ(requests.empty() ? "" : requests.front(), vcoRequest);
    }
}

TEST_F(ClockSettingTest, IpAndDidChecks) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        QvSmlClockIp ip;
        // The return code expected when the IP, DID or device is refused.
        unsigned did;  // c_none: SetClockIp
        int want;
    };
    // A default QvTestGpu is brand 2, as the row names show. brand 1, brand 3, the R410 and the
    // R410U each bring their own IP and DID tables.
    const Case cases[] = {
        {"VF", {.mode = QV_SML_VIRTUALIZATION_VF}, QV_SML_CLOCK_IP_CSC, c_none, QV_SML_NOT_SUPPORTED},
        {"VF, DID", {.mode = QV_SML_VIRTUALIZATION_VF}, QV_SML_CLOCK_IP_CSC, 0, QV_SML_NOT_SUPPORTED},
        {"brand 3", {.brand = QV_SML_BRAND_ISA20}, QV_SML_CLOCK_IP_CSC, c_none, QV_SML_INVALID_INPUT},
        {"brand 3, DID", {.brand = QV_SML_BRAND_ISA20}, QV_SML_CLOCK_IP_CSC, 0, QV_SML_INVALID_INPUT},
        {"gpu is no clock of brand 2", {}, QV_SML_CLOCK_IP_GPU, c_none, QV_SML_INVALID_INPUT},
        {"csc has four DIDs on brand 2", {}, QV_SML_CLOCK_IP_CSC, 4, QV_SML_INVALID_INPUT},
        {"brand 1 has no xcore", qvtest::BrandOneGpu(), QV_SML_CLOCK_IP_XCORE, c_none, QV_SML_INVALID_INPUT},
        {"brand 1 has eight vpue DIDs", qvtest::BrandOneGpu(), QV_SML_CLOCK_IP_VPUE, 8, QV_SML_INVALID_INPUT},
        {"IP outside the table", {}, static_cast<QvSmlClockIp>(13), c_none, QV_SML_INVALID_INPUT},
        {"IP outside the table, DID", {}, static_cast<QvSmlClockIp>(13), 0, QV_SML_INVALID_INPUT},
        {"R410U has no mc0 as a whole", qvtest::R410uGpu(), QV_SML_CLOCK_IP_MC0, c_none, QV_SML_INVALID_INPUT},
        // The DID check passes (R410U), the VCO is read, then mc0 has no work mode.
        {"R410U mc0 DID 0 has no work mode", qvtest::R410uGpu(), QV_SML_CLOCK_IP_MC0, 0, QV_SML_UNEXPECTED_FAILURE},
        {"R410 csc has nine DIDs", qvtest::R410Gpu(), QV_SML_CLOCK_IP_CSC, 9, QV_SML_INVALID_INPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        auto device = MakeDevice(c.gpu);
        // The same answers are loaded for every row: mc0's VCO and the R410 work modes. Only the
        // R410U mc0 DID row gets past the checks far enough to read them.
        AnswerVco("mc0", 0, 6400000, c_r410WorkModes);
        // The 77 sentinels show which outputs a refused call leaves untouched. Every row must also
        // leave no set line.
        unsigned reached = 77, vco = 77;
        const QvSmlReturn ret = c.did == c_none ? service.SetClockIp(*device, c.ip, 1000, &reached)
                                                : service.SetClockDid(*device, c.ip, c.did, 1000, &reached, &vco);
        EXPECT_EQ(ret, c.want);
        EXPECT_EQ(reached, 77u);
        EXPECT_EQ(SetLine(), "");
        // The VCO reached is written once the request ran: 0 before a VCO was chosen.
        EXPECT_EQ(vco, ret == QV_SML_UNEXPECTED_FAILURE ? 0u : 77u);
    }
}

TEST_F(ClockSettingTest, DriverFailuresAreReturned) {
    struct Case {
        const char* name;
        const char* vcoAnswer;  // nullptr: no "showclocks" file
        bool refuseSet;
        int want;
    };
    // The first three rows fail on the VCO read and the last fails on the write. Every row must
    // leave `reached` unchanged.
    const Case cases[] = {
        {"no clock file", nullptr, false, QV_SML_SYSFS_ERROR},
        {"VCO not a number", "vco: fast\n", false, QV_SML_SYSFS_ERROR},
        {"no VCO line", "", false, QV_SML_SYSFS_ERROR},
        {"set refused", "vco: 8000000\n", true, QV_SML_SYSFS_WRITE_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        auto device = MakeDevice();
        // "csc 3 0" is the VCO request of SetClockIp on csc. A null answer leaves the request
        // unanswered.
        if (c.vcoAnswer) driver->Answer(0, SELVO_SMI_SHOWCLOCKS, "csc 3 0", c.vcoAnswer);
        // This is the exact line the search writes for 1000 MHz from an 8000 MHz VCO (8000/8/1).
        // Refusing it tests the write step after a good read.
        if (c.refuseSet) driver->refusedRequests.insert("csc 2 15 8000000 8 1");
        unsigned reached = 77;
        EXPECT_EQ(service.SetClockIp(*device, QV_SML_CLOCK_IP_CSC, 1000, &reached), c.want);
        EXPECT_EQ(reached, 77u);
    }
}

// A clock file that is gone at one request of a setting (3 from the driver
// channel) does not open: 4, and nothing after it is written.
class ClockFileGone : public qvtest::QvFakeDriverDataHandler {
public:
    // m_at is matched as a prefix of each request.
    explicit ClockFileGone(std::string at) : m_at(std::move(at)) {}
    QvSmlReturn SetData(unsigned die, selvo_smi_opcode opcode, const std::string& text) override {
        // A matching request is still logged, so Requests() lists it as the last one. The base
        // class never sees it, and NOT_SUPPORTED goes back to the service.
        if (text.rfind(m_at, 0) == 0) {
            log.emplace_back(die, opcode, text);
            return QV_SML_NOT_SUPPORTED;
        }
        // Requests that do not match are handled by the ordinary fake.
        return QvFakeDriverDataHandler::SetData(die, opcode, text);
    }

private:
    std::string m_at;
};

// lastRequest shows that each path stops at the request that failed. For example, an R410 setting
// reads "5" after "csc 3 0", and once "5" is gone no set line follows.
TEST_F(ClockSettingTest, MissingClockFileIsUnreadableOnEveryPath) {
    struct Case {
        const char* name;
        QvTestGpu gpu;
        const char* goneAt;   // the request at which the file is gone ("": its answer is gone)
        std::function<QvSmlReturn(QvClock&, IQvDevice&)> call;
        const char* lastRequest;
    };
    // setCsc also checks that `reached` stays at 77 when the setting fails.
    const auto setCsc = [](QvClock& clock, IQvDevice& device) {
        unsigned reached = 77;
        const QvSmlReturn ret = clock.SetClockIp(device, QV_SML_CLOCK_IP_CSC, 1000, &reached);
        EXPECT_EQ(reached, 77u);
        return ret;
    };
    const auto setDid = [](QvClock& clock, IQvDevice& device) {
        unsigned reached = 77, vco = 77;
        return clock.SetClockDid(device, QV_SML_CLOCK_IP_CSC, 0, 1000, &reached, &vco);
    };
    const auto readModes = [](QvClock& clock, IQvDevice& device) {
        QvSmlClockWorkModeAll modes{};
        return clock.GetWorkModeAll(device, &modes);
    };
    const auto setMode = [](QvClock& clock, IQvDevice& device) {
        return clock.SetWorkMode(device, QV_SML_CLOCK_IP_CSC, 1, 0);
    };
    const Case cases[] = {
        {"the VCO request", qvtest::R310Gpu(), "csc 3", setCsc, "csc 3 0"},
        {"the VCO request of a DID", qvtest::R310Gpu(), "csc 3", setDid, "csc 3 0"},
        {"the VCO's answer", qvtest::R310Gpu(), "", setCsc, "csc 3 0"},
        {"the set line", qvtest::R310Gpu(), "csc 2", setCsc, "csc 2 15 8000000 8 1"},
        {"the work modes of a setting", qvtest::R410Gpu(), "5", setCsc, "5"},
        {"the work modes' answer", qvtest::R410Gpu(), "", readModes, "5"},
        {"reading the work modes", qvtest::R410Gpu(), "5", readModes, "5"},
        {"setting a work mode", qvtest::R410Gpu(), "csc 5", setMode, "csc 5 1 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<ClockFileGone>(c.goneAt);
        auto device = MakeDevice(c.gpu);
        // The VCO and the work modes are answered in every row, so only the request named by
        // goneAt can fail.
        AnswerVco("csc", 0, 8000000, c_r410WorkModes);
        // An empty request: every write goes through, every read finds no file.
        if (!*c.goneAt) driver->fetchResults[{0, SELVO_SMI_SHOWCLOCKS}] = QV_SML_NOT_SUPPORTED;
        // Whatever the failing request, each call must return SYSFS_ERROR.
        EXPECT_EQ(c.call(service, *device), QV_SML_SYSFS_ERROR);
        const auto requests = driver->Requests(0, SELVO_SMI_SHOWCLOCKS);
        EXPECT_EQ(requests.empty() ? "" : requests.back(), c.lastRequest);
    }
}

TEST_F(ClockSettingTest, DieFormsWriteToTheirDie) {
    // The device has two dies. The die form must address die 1 only and use DID 2 in both its
    // requests.
    auto device = MakeDevice({.dies = 2});
    driver->Answer(1, SELVO_SMI_SHOWCLOCKS, "csc 3 2", "vco: 8000000\n");
    unsigned reached = 0, vco = 0;
    ASSERT_EQ(service.SetDieClockDid(*device, 1, QV_SML_CLOCK_IP_CSC, 2, 1000, &reached, &vco), QV_SML_SUCCESS);
    EXPECT_EQ(driver->Requests(1, SELVO_SMI_SHOWCLOCKS),
              (std::vector<std::string>{"csc 3 2", "csc 2 2 8000000 8 1"}));
    // 8000 MHz / 8 / 1 gives the 1000 reached, and the unchanged VCO comes back as 8000 MHz.
    EXPECT_EQ(reached, 1000u);
    EXPECT_EQ(vco, 8000u);
    EXPECT_TRUE(driver->Requests(0, SELVO_SMI_SHOWCLOCKS).empty());
}

TEST_F(ClockSettingTest, WorkModesOfTheR410Series) {
    auto device = MakeDevice(qvtest::R410Gpu());
    // The xcore line holds only a work mode, with no VCO path.
    driver->Answer(0, SELVO_SMI_SHOWCLOCKS, "5", "csc: 1 0\nxcore: 1\ndnoc: 0 1\nsoc: 1 1\n");
    QvSmlClockWorkModeAll modes{};
    ASSERT_EQ(service.GetWorkModeAll(*device, &modes), QV_SML_SUCCESS);
    EXPECT_EQ(modes.csc.workMode, 1);
    EXPECT_EQ(modes.xcore.workMode, 1);
    EXPECT_EQ(modes.xcore.vcoPath, 0);  // a missing number reads 0
    EXPECT_EQ(modes.dnoc.vcoPath, 1);
    EXPECT_EQ(modes.soc.workMode, 1);

    // This answer has no soc line, so the read fails.
    driver->Answer(0, SELVO_SMI_SHOWCLOCKS, "5", "csc: 1 0\nxcore: 1 1\ndnoc: 0 1\n");
    // The csc field is set to 7 so the test can show a failed read leaves it unchanged.
    modes.csc.workMode = 7;
    EXPECT_EQ(service.GetWorkModeAll(*device, &modes), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(modes.csc.workMode, 7);

    // Mode 7 is accepted, and the request written is "xcore 5 1 0", as the check below shows.
    EXPECT_EQ(service.SetWorkMode(*device, QV_SML_CLOCK_IP_XCORE, 7, 0), QV_SML_SUCCESS);
    // mc0 has no work mode, and IP 15 is out of range. Both are refused without writing, so the
    // xcore request stays the last one.
    EXPECT_EQ(service.SetWorkMode(*device, QV_SML_CLOCK_IP_MC0, 1, 1), QV_SML_INVALID_INPUT);
    EXPECT_EQ(service.SetWorkMode(*device, static_cast<QvSmlClockIp>(15), 1, 1), QV_SML_INVALID_INPUT);
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_SHOWCLOCKS).back(), "xcore 5 1 0");

    QvTestGpu r410Vf = qvtest::R410Gpu();
    r410Vf.mode = QV_SML_VIRTUALIZATION_VF;
    // An R380 and an R410 run as a VF are both refused before any driver access, so the driver log
    // stays empty.
    for (const QvTestGpu& gpu : {qvtest::R380Gpu(), r410Vf}) {
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        auto other = MakeDevice(gpu);
        driver->Answer(0, SELVO_SMI_SHOWCLOCKS, "5", c_r410WorkModes);
        EXPECT_EQ(service.GetWorkModeAll(*other, &modes), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.SetWorkMode(*other, QV_SML_CLOCK_IP_CSC, 1, 1), QV_SML_NOT_SUPPORTED);
        EXPECT_TRUE(driver->log.empty());
    }
}

// The counter file answers its read command; a plain file of the fake host
// holds the last line written instead, which is no number.
TEST_F(ClockSettingTest, ClockDebugChecksAndFailures) {
    auto device = MakeDevice();
    // Creates the counter file empty, so that it can be written.
    host.File(SmiFile(0, "clkdebug"));
    unsigned value = 77;
    // csc has DIDs 0 to 3 on this device, so DID 4 is refused before the file is touched.
    EXPECT_EQ(service.StartClockDebugLocal(*device, QV_SML_CLOCK_IP_CSC, 4, &value), QV_SML_INVALID_INPUT);
    EXPECT_EQ(host.Read(SmiFile(0, "clkdebug")), "");
    // DID 3 passes and its lines are written. Reading back the last line gives no number, so the
    // call fails and `value` is kept.
    EXPECT_EQ(service.StartClockDebugLocal(*device, QV_SML_CLOCK_IP_CSC, 3, &value), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(host.Read(SmiFile(0, "clkdebug")), "csc 3 1 1\n");  // disabled after the failed read
    EXPECT_EQ(value, 77u);

    // A directory in place of the file makes the write fail, which gives WRITE_ERROR rather than a
    // read error.
    host.Remove(SmiFile(0, "clkdebug")).Dir(SmiFile(0, "clkdebug"));  // cannot be written
    EXPECT_EQ(service.StartClockDebugLocal(*device, QV_SML_CLOCK_IP_CSC, 0, &value), QV_SML_SYSFS_WRITE_ERROR);

    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    // A virtual function is refused before the counter file is used.
    EXPECT_EQ(service.StartClockDebugLocal(*vf, QV_SML_CLOCK_IP_CSC, 0, &value), QV_SML_NOT_SUPPORTED);
}

}  // namespace
