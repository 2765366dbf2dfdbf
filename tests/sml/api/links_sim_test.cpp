// The interconnect, Ethernet, CXL and optical-module readings end to end
// against the full simulated host: the real library writing the driver's
// requests and reading the served answers through QV_HOST_ROOT.

#include <gtest/gtest.h>

#include <string>

#include "qvsml.h"
#include "tests/support/fake_gpu.h"
#include "tests/support/sim_host.h"

namespace {

constexpr unsigned c_device = 0;  // 0000:03:00.0, a two-die QVP190-A (three ports a die)

// SetUp starts the "full" simulated host, then initialises the library. ASSERT_NO_FATAL_FAILURE
// ends SetUp when StartHost fails, so qvSmlInit is not called after a failed start.
class LinksSimTest : public qvtest::QvSimHostTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartHost("full"));
        ASSERT_EQ(qvSmlInit(), QV_SML_SUCCESS);
    }
    // As a fixture member it is built before each test body and destroyed after it.
    qvtest::QvRegistryReset reset;
};

TEST_F(LinksSimTest, InterconnectViewOfATwoDieDevice) {
    // Seven entries: die 0's three ports at 0 to 2, die 1's three at 3 to 5, and die 1's upstream
    // link at 6, as the checks below bear out.
    unsigned count = 7;
    QvSmlSelvoLinkBandwidth ports[7] = {};
    ASSERT_EQ(qvSmlGetSelvoLinkBandwidth(c_device, QV_SML_SELVO_LINK_TYPE_I, &count, ports), QV_SML_SUCCESS);
    EXPECT_EQ(count, 7u);
    EXPECT_GE(ports[0].first, 1000);  // die 0's first port, counting up
    EXPECT_GE(ports[3].second, 2000);  // die 1's first port
    EXPECT_EQ(ports[6].first, 0) << "die 1's entry 7: its three ports and the upstream port fill 0 to 3";

    QvSmlSelvoLinkInfo info{};
    ASSERT_EQ(qvSmlGetSelvoLinkInfo(c_device, &info), QV_SML_SUCCESS);
    for (int i : {0, 1, 2, 3, 4, 5}) EXPECT_FLOAT_EQ(info.speed[i], 25.0f) << i;
    EXPECT_FLOAT_EQ(info.speed[6], 32.0f) << "die 1's upstream PCIe link";
    EXPECT_EQ(info.width[6], 16u);

    // Die 1 alone with room three: three ports, nothing past the room.
    QvSmlSingleQvlkInfo die1[3] = {};
    // With room for exactly die 1's three ports, the call must fill all three and report a count
    // of 3.
    count = 3;
    ASSERT_EQ(qvSmlGetDieSelvoLinkInfo(c_device, 1, die1, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(die1[2].width, 4u);

    QvSmlQvlkPortState states[7] = {};
    count = 7;
    ASSERT_EQ(qvSmlGetSelvoLinkPortState(c_device, states, &count), QV_SML_SUCCESS);
    // On each die, the first two ports read 1 and the third reads 0. Entry 6, die 1's upstream
    // link, reads 5.
    const int want[7] = {1, 1, 0, 1, 1, 0, 5};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(states[i].state, want[i]) << i;

    QvSmlSelvoLinkTopo topo{};
    ASSERT_EQ(qvSmlGetDieSelvoLinkTopo(c_device, 1, &topo), QV_SML_SUCCESS);
    EXPECT_EQ(topo.topologyKind, 4u);
    EXPECT_EQ(topo.third, 1u);
}

TEST_F(LinksSimTest, LinkStateSetAndRead) {
    QvSmlSelvoLinkState state{};
    char text[32] = {};
    unsigned length = sizeof text;
    ASSERT_EQ(qvSmlGetSelvoLinkState(c_device, &state, text, &length), QV_SML_SUCCESS);
    EXPECT_EQ(state.state, 1u);
    EXPECT_STREQ(text, "link up");

    ASSERT_EQ(qvSmlSetSelvoLinkState(c_device, 0), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlGetSelvoLinkState(c_device, &state, text, &length), QV_SML_SUCCESS);
    EXPECT_EQ(state.state, 0u);
    EXPECT_STREQ(text, "link down");
    // The simulated host logs every write. The expected entry shows the device-wide set written to
    // smi1's selvolink_ctrl as 0 plus a newline, which the log stores escaped as a backslash and
    // n.
    const std::string journal = Host().Read("/var/lib/qv-simhost/writes.log");
    EXPECT_NE(journal.find("/0000:03:00.0/smi1/selvolink_ctrl\t0\\n"), std::string::npos);

    ASSERT_EQ(qvSmlSetDieSelvoLinkState(c_device, 1, 1), QV_SML_SUCCESS);
    ASSERT_EQ(qvSmlGetSelvoLinkState(c_device, &state, text, &length), QV_SML_SUCCESS);
    EXPECT_EQ(state.state, 1u) << "die 0 reports 0, die 1 the state just set";
}

TEST_F(LinksSimTest, CxlDeviceInformationThroughTheMailbox) {
    QvSmlCxlResult result{};
    QvSmlCxlDeviceInfo info{};
    // Each CXL call also fills result, whose text reports the outcome next to the call's own
    // output.
    ASSERT_EQ(qvSmlGetCxlDeviceInfo(c_device, &result, &info), QV_SML_SUCCESS);
    EXPECT_STREQ(result.text, "Success");
    EXPECT_STREQ(info.name, "QVCXL-R410");
    EXPECT_STREQ(info.word28, "12420");
    EXPECT_STREQ(info.half33, "1234");
    EXPECT_STREQ(info.serial, "44-33-22-11-88-77-66-55");

    QvSmlCxlDdrInfo ddr{};
    ASSERT_EQ(qvSmlGetCxlDdrInfo(c_device, &result, &ddr), QV_SML_SUCCESS);
    // rfind from position 0 checks that the DDR text begins with the given two entries.
    EXPECT_EQ(std::string(ddr.text).rfind("DIMM Type:DDR4 RDIMM;DIMM width:x8;", 0), 0u);

    QvSmlCxlSsid ssid{};
    ASSERT_EQ(qvSmlGetCxlSsid(c_device, &result, &ssid), QV_SML_SUCCESS);
    EXPECT_EQ(ssid.first, 0x1999u);
    // Writes the SSID just read back unchanged.
    ASSERT_EQ(qvSmlSetCxlSsid(c_device, &result, &ssid), QV_SML_SUCCESS);

    QvSmlCxlLtssmInfo ltssm{};
    ASSERT_EQ(qvSmlGetCxlLtssmInfo(c_device, &result, &ltssm), QV_SML_SUCCESS);
    EXPECT_EQ(ltssm.second, 0x11u);
}

TEST_F(LinksSimTest, OpticalModulesAndEthernet) {
    QvSmlOpticalModuleStatus status[3] = {};
    unsigned count = 3;
    ASSERT_EQ(qvSmlGetOpticalModuleStatus(c_device, status, &count), QV_SML_SUCCESS);
    EXPECT_EQ(status[0].signedValues[1], 120);
    EXPECT_EQ(status[1].values[0], 3300u);
    EXPECT_EQ(status[2].signedValues[0], 0x7FFFFFFF);

    QvSmlOpticalModuleInfo info[3] = {};
    // count is passed on from the status call without being reset.
    ASSERT_EQ(qvSmlGetOpticalModuleInfo(c_device, info, &count), QV_SML_SUCCESS);
    EXPECT_STREQ(info[0].vendorName, "QVOPTIC");
    EXPECT_STREQ(info[1].serialNumber, "QV23010001");

    QvSmlOpticalModulePower power[3] = {};
    ASSERT_EQ(qvSmlGetOpticalModulePower(c_device, power, &count), QV_SML_SUCCESS);
    EXPECT_EQ(power[0].values[0], 0x32u);
    EXPECT_EQ(power[0].values[1], 0x64u);
    EXPECT_EQ(power[0].values[7], 0x190u);
    EXPECT_EQ(power[1].values[0], 0u) << "type 3: no readings";
    EXPECT_EQ(power[2].values[7], 7u);

    QvSmlEthThroughput throughput{};
    ASSERT_EQ(qvSmlGetEthThroughput(c_device, &throughput), QV_SML_SUCCESS);
    EXPECT_GE(throughput.values[0], 100000u);
    // The train configuration is set first, so the show call that follows can read work mode 2 and
    // loopback mode 1 back.
    ASSERT_EQ(qvSmlSetEthTrainConfig(c_device, QV_SML_ETH_TRAIN_WORK_MODE_2, QV_SML_ETH_TRAIN_LOOPBACK_MODE_1,
                                     QV_SML_ETH_TRAIN_PORT_TYPE_1),
              QV_SML_SUCCESS);
    QvSmlEthTrainConfig config{};
    ASSERT_EQ(qvSmlShowEthTrainConfig(c_device, &config), QV_SML_SUCCESS);
    EXPECT_EQ(config.workMode, 2u);
    EXPECT_EQ(config.loopbackMode, 1u);
    QvSmlEthProxyApiCallParams params{};
    params.apiId = 9;
    QvSmlEthProxyApiData reply{};
    ASSERT_EQ(qvsmlGetEthProxyApi(c_device, &params, &reply), QV_SML_SUCCESS);
    // The reply must start with output1 and a request line that echoes apiId 9, followed by the
    // other params fields, all zero from value initialisation.
    EXPECT_EQ(std::string(reply.text).rfind("output1:request: 9 0 0 0 0x0", 0), 0u);
}

}  // namespace
