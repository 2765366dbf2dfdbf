/*
 * Tests the Ethernet service against a fake driver and a fake host filesystem. The areas covered
 * are training configuration reads and writes, training start, serdes SNR table parsing, proxy API
 * request formatting and reply folding, and bandwidth and throughput reads. Each test builds a
 * device through the fixture's MakeDevice, seeds driver or host files, calls one QvEth method, and
 * checks both the return code and which outputs were written. Most tests are table-driven with
 * SCOPED_TRACE so a failing row is named. The driver's log, Requests, written and fetches let
 * tests prove that refused input reaches the driver not at all.
 */
#include "sml/services/eth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sml/services/telemetry_test_support.h"

namespace qvsml {
namespace {

using qvtest::QvTestGpu;

class EthTest : public qvtest::QvTelemetryTest {
protected:
    QvEth eth;
};

TEST_F(EthTest, TrainingConfigurationReadsThreeNumbersInRange) {
    auto device = MakeDevice();
    struct Case {
        const char* text;
        int want;
        QvSmlEthTrainConfig config;
    };
    // A short text only overwrites the fields it reaches: "0 2" sets two fields and portType keeps
    // the caller's 1. Out-of-range values are still stored even though the call returns
    // SYSFS_ERROR, e.g. "3 0 0" leaves 3 in workMode.
    const Case cases[] = {
        {"2 2 1\n", QV_SML_SUCCESS, {2, 2, 1}},
        {"0 2\n", QV_SML_SUCCESS, {0, 2, 1}},  // the field after the last number keeps its content
        {"3 0 0\n", QV_SML_SYSFS_ERROR, {3, 0, 0}},
        {"0 0 2\n", QV_SML_SYSFS_ERROR, {0, 0, 2}},
        {"2 x 0\n", QV_SML_SUCCESS, {2, 0, 1}},  // a failed number reads 0 and stops the reading
        {"", QV_SML_SYSFS_ERROR, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        driver->SetFile(0, SELVO_SMI_ETH_CONFIG_LINK_PARAM, c.text);
        // Every field starts at 1 so each case shows exactly which fields the parse overwrote; the
        // empty text leaves all three at 1.
        QvSmlEthTrainConfig config{1, 1, 1};
        EXPECT_EQ(eth.ShowEthTrainConfig(*device, &config), c.want);
        EXPECT_EQ(config.workMode, c.config.workMode);
        EXPECT_EQ(config.loopbackMode, c.config.loopbackMode);
        EXPECT_EQ(config.portType, c.config.portType);
    }
}

TEST_F(EthTest, SettingsOutOfRangeWriteNothing) {
    auto device = MakeDevice();
    // Both files exist so the valid calls at the end can write, which means the refused calls
    // before them are stopped by their range checks and not by a missing file.
    driver->SetFile(0, SELVO_SMI_ETH_CONFIG_LINK_PARAM, "");
    driver->SetFile(0, SELVO_SMI_ETH_LINK_TRAIN, "");
    const auto mode = [](unsigned v) { return static_cast<QvSmlEthTrainWorkMode>(v); };
    const auto loop = [](unsigned v) { return static_cast<QvSmlEthTrainLoopbackMode>(v); };
    const auto port = [](unsigned v) { return static_cast<QvSmlEthTrainPortType>(v); };
    // Each refused call has exactly one argument out of range (port 2, work mode 3, loopback 3,
    // ETH mode 2), so each rejection is tied to that one check.
    EXPECT_EQ(eth.SetEthTrainConfig(*device, mode(0), loop(0), port(2)), QV_SML_INVALID_INPUT);
    EXPECT_EQ(eth.SetEthTrainConfig(*device, mode(3), loop(0), port(0)), QV_SML_INVALID_INPUT);
    EXPECT_EQ(eth.SetEthTrainConfig(*device, mode(0), loop(3), port(0)), QV_SML_INVALID_INPUT);
    EXPECT_EQ(eth.StartEthTrain(*device, static_cast<QvSmlEthMode>(2), 5), QV_SML_INVALID_INPUT);
    EXPECT_TRUE(driver->log.empty());
    EXPECT_EQ(eth.SetEthTrainConfig(*device, mode(2), loop(1), port(1)), QV_SML_SUCCESS);
    // 4000000000 is above INT_MAX, so the expected "1 4000000000" request shows the time is
    // formatted as unsigned.
    EXPECT_EQ(eth.StartEthTrain(*device, QV_SML_ETH_MODE_1, 4000000000u), QV_SML_SUCCESS);
    // The config request is workMode, loopbackMode and portType separated by single spaces.
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_ETH_CONFIG_LINK_PARAM), std::vector<std::string>{"2 1 1"});
    EXPECT_EQ(driver->Requests(0, SELVO_SMI_ETH_LINK_TRAIN), std::vector<std::string>{"1 4000000000"});
}

TEST_F(EthTest, SerdesTable) {
    struct Case {
        const char* name;
        std::string text;
        unsigned first, second;
        int want;
        unsigned wantFirst, wantSecond;
    };
    const std::string header = "lanes: 2\nmodes: 4\n";
    std::string table = header;
    // Row for lane i, mode j carries the two indexes and then four hexadecimal values a, b, i and
    // ff, so entry i*4+j should hold {0xa, 0xb, i, 0xff}.
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned j = 0; j < 4; ++j)
            table += "lane: " + std::to_string(i) + " " + std::to_string(j) + " a b " + std::to_string(i) + " ff\n";
    // The counts are in-out: the "larger room" row passes 3 and 5 and gets back the header's 2 and
    // 4. A second count below the header's gives INPUT_TOO_SMALL; a first row with indexes out of
    // order gives UNEXPECTED_FAILURE; bad hexadecimal, too few rows or missing count lines give
    // SYSFS_ERROR.
    const Case cases[] = {
        {"fits", table, 2, 4, QV_SML_SUCCESS, 2, 4},
        {"larger room", table, 3, 5, QV_SML_SUCCESS, 2, 4},
        {"second count short", table, 2, 3, QV_SML_INPUT_TOO_SMALL, 2, 4},
        {"wrong indexes", header + "lane: 0 2 1 1 1 1\n", 2, 4, QV_SML_UNEXPECTED_FAILURE, 2, 4},
        {"not hexadecimal", header + "lane: 0 0 1 zz 1 1\n", 2, 4, QV_SML_SYSFS_ERROR, 2, 4},
        {"lines missing", header + "lane: 0 0 1 1 1 1\n", 2, 4, QV_SML_SYSFS_ERROR, 2, 4},
        {"no count lines", "", 2, 4, QV_SML_SYSFS_ERROR, 2, 4},
        {"second count missing", "lanes: 2\n", 2, 4, QV_SML_SYSFS_ERROR, 2, 4},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_SHOWETHEYEPATTERN, c.text);
        // Twenty entries cover the largest room any case passes, 3 x 5 = 15.
        QvSmlEthSerdesSnrInfo entries[20] = {};
        unsigned first = c.first, second = c.second;
        EXPECT_EQ(eth.GetEthSerdesSnrInfo(*device, entries, &first, &second), c.want);
        EXPECT_EQ(first, c.wantFirst);
        EXPECT_EQ(second, c.wantSecond);
        if (c.want == QV_SML_SUCCESS) {
            // Index 5 is lane 1 x 4 modes + mode 1; index 7 is lane 1, mode 3.
            EXPECT_EQ(entries[5].values[0], 0xau);  // lane 1, mode 1
            EXPECT_EQ(entries[5].values[2], 1u);
            EXPECT_EQ(entries[7].values[3], 0xffu);
        }
    }
    // Both virtualization modes are refused with NOT_SUPPORTED, even with valid room and counts.
    for (auto mode : {QV_SML_VIRTUALIZATION_VF, QV_SML_VIRTUALIZATION_PF}) {
        QvTestGpu gpu{};
        gpu.mode = mode;
        auto refused = MakeDevice(gpu);
        unsigned first = 2, second = 4;
        QvSmlEthSerdesSnrInfo entries[8];
        EXPECT_EQ(eth.GetEthSerdesSnrInfo(*refused, entries, &first, &second), QV_SML_NOT_SUPPORTED);
    }
}

TEST_F(EthTest, ProxyRequestCarriesTenArguments) {
    auto device = MakeDevice();
    driver->SetFile(0, SELVO_SMI_ETH_SDK_API_PROXY, "");
    QvSmlEthProxyApiCallParams params{};
    params.apiId = 17;
    params.argCount = 2;
    params.args[0] = 10;
    params.args[1] = 255;
    params.lastValue = 3;
    EXPECT_EQ(eth.SetEthProxyApi(*device, &params), QV_SML_SUCCESS);
    // The request is apiId, a 1 in the second field (the Get request in the next test has 0
    // there), argCount, lastValue, then all ten args in 0x hexadecimal, unused ones as 0x0.
    EXPECT_EQ(driver->written[qvtest::QvFakeDriverDataHandler::MakeKey(0, SELVO_SMI_ETH_SDK_API_PROXY)],
              "17 1 2 3 0xa 0xff 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0");

    // More arguments than the record holds: refused before anything is written.
    params.argCount = 11;
    // Clearing the log leaves only the refused calls to be checked below.
    driver->log.clear();
    QvSmlEthProxyApiData data{};
    EXPECT_EQ(eth.SetEthProxyApi(*device, &params), QV_SML_INVALID_INPUT);
    EXPECT_EQ(eth.GetEthProxyApi(*device, &params, &data), QV_SML_INVALID_INPUT);
    EXPECT_TRUE(driver->log.empty());
    // An empty fetches list shows that GetEthProxyApi was refused before reading any reply.
    EXPECT_TRUE(driver->fetches.empty());
}

TEST_F(EthTest, ProxyReplyIsFolded) {
    auto device = MakeDevice();
    QvSmlEthProxyApiCallParams params{};
    params.apiId = 5;
    // Answer ties a reply to this exact request text, so the Get request must match it byte for
    // byte.
    const std::string request = "5 0 0 0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0";
    struct Case {
        const char* reply;
        int want;
        const char* folded;
    };
    // Each line after the "output buffer" line becomes outputN:line; in order. Text on the
    // phrase's own line loses one character and the rest becomes output1, so ": x y" yields " x
    // y". A bare phrase clears the text; no phrase gives SYSFS_ERROR.
    const Case cases[] = {
        {"status ok\noutput buffer\nA\nB\n", QV_SML_SUCCESS, "output1:A;output2:B;"},
        {"output buffer: x y\n", QV_SML_SUCCESS, "output1: x y;"},  // one character after the phrase skipped
        {"output buffer", QV_SML_SUCCESS, ""},
        {"no result\n", QV_SML_SYSFS_ERROR, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        driver->Answer(0, SELVO_SMI_ETH_SDK_API_PROXY, request, c.reply);
        QvSmlEthProxyApiData data{};
        // The "?" marker shows whether the call wrote text at all: the failing reply keeps it, the
        // bare phrase clears it.
        std::strcpy(data.text, "?");
        EXPECT_EQ(eth.GetEthProxyApi(*device, &params, &data), c.want);
        EXPECT_STREQ(data.text, c.folded);
    }
    // A long reply is cut to the record.
    driver->Answer(0, SELVO_SMI_ETH_SDK_API_PROXY, request, "output buffer:\n" + std::string(2000, 'x') + "\n");
    QvSmlEthProxyApiData data{};
    ASSERT_EQ(eth.GetEthProxyApi(*device, &params, &data), QV_SML_SUCCESS);
    // However long the reply, the folded text stops at 1024 characters and is still terminated.
    EXPECT_EQ(std::strlen(data.text), 1024u);
}

TEST_F(EthTest, BandwidthAndThroughput) {
    struct Case {
        const char* name;
        const char* topology;   // nullptr: no file
        const char* bandwidth;  // nullptr: no file
        int want;
        const char* mode;
    };
    // Six "name: value" lines; the negative sixth value checks the signed bandwidth and the
    // unsigned throughput.
    const char* six = "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: -6\n";
    // Kind 16 and kind 4 give "rdma", kind 5 gives "p2p". A missing bandwidth file leaves mode at
    // "?". A short or unsupported bandwidth text fails after "rdma" has already been written.
    const Case cases[] = {
        {"rdma", "topology kind: 16\nposition: 0\n", six, QV_SML_SUCCESS, "rdma"},
        {"p2p", "topology kind: 5\n", six, QV_SML_SUCCESS, "p2p"},
        {"no bandwidth file", "topology kind: 4\n", nullptr, QV_SML_NOT_SUPPORTED, "?"},
        {"no topology file", nullptr, six, QV_SML_SYSFS_ERROR, "?"},
        {"kind not supported", "topology kind: not support\n", six, QV_SML_NOT_SUPPORTED, "?"},
        {"five lines", "topology kind: 4\n", "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\n", QV_SML_SYSFS_ERROR, "rdma"},
        {"a value not supported", "topology kind: 4\n", "a: not support\n", QV_SML_NOT_SUPPORTED, "rdma"},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first so a file from an earlier case cannot leak into this one.
        host.Remove(SmiFile(0, "showtopology")).Remove(SmiFile(0, "showethitbandwidth"));
        if (c.topology) host.File(SmiFile(0, "showtopology"), c.topology);
        if (c.bandwidth) host.File(SmiFile(0, "showethitbandwidth"), c.bandwidth);
        QvSmlEthBandwidth bandwidth{};
        std::strcpy(bandwidth.mode, "?");
        EXPECT_EQ(eth.GetEthBandwidth(*device, &bandwidth), c.want);
        EXPECT_STREQ(bandwidth.mode, c.mode);
        // Throughput starts at 77 so a failed call is seen to leave it unchanged.
        QvSmlEthThroughput throughput{{77, 77}};
        EXPECT_EQ(eth.GetEthThroughput(*device, &throughput), c.want);
        if (c.want == QV_SML_SUCCESS) {
            EXPECT_EQ(bandwidth.values[5], -6);
            // Throughput takes the second and sixth bandwidth values: 2, and -6 read as unsigned.
            EXPECT_EQ(throughput.values[0], 2u);
            EXPECT_EQ(throughput.values[1], static_cast<unsigned>(-6));
        } else {
            EXPECT_EQ(throughput.values[0], 77u);
        }
    }
    // A read error on a present file gives SYSFS_ERROR, where a missing file gave NOT_SUPPORTED.
    host.ReadError(SmiFile(0, "showethitbandwidth"));
    QvSmlEthBandwidth bandwidth{};
    EXPECT_EQ(eth.GetEthBandwidth(*device, &bandwidth), QV_SML_SYSFS_ERROR);
    // A VF device gets NOT_SUPPORTED.
    auto vf = MakeDevice({.mode = QV_SML_VIRTUALIZATION_VF});
    EXPECT_EQ(eth.GetEthBandwidth(*vf, &bandwidth), QV_SML_NOT_SUPPORTED);
}

}  // namespace
}  // namespace qvsml
