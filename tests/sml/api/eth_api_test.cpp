// The C API frame of the Ethernet functions: one table row per function (null
// pointers 9, unknown device 6, in the function's order; one happy path on the
// standard host). The proxy functions look the device up first.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvtest::stdhost;

class EthApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        g.DieFile(c_oneDie, 0, "showtopology", "topology kind: 5\nposition: 0\ndie_id: 0\n");
        // The six values are read in order, so the happy check finds the sixth one, 6, in
        // values[5].
        g.DieFile(c_oneDie, 0, "showethitbandwidth", "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\n");
        g.DieFile(c_oneDie, 0, "showetheyepattern", "n: 1\nm: 1\nlane: 0 0 1 2 3 4\n");
        // The empty proxy file gives the get-proxy row no output to read back, which is why that
        // row's happy code is QV_SML_SYSFS_ERROR instead of success.
        g.DieFile(c_oneDie, 0, "eth_sdk_api_proxy", "");
        g.DieFile(c_oneDie, 0, "eth_config_link_param", "1 2 0\n");
        g.DieFile(c_oneDie, 0, "eth_link_train", "");
    }
};

TEST_F(EthApiTest, EthernetFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetEthBandwidth",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEthBandwidth bandwidth{};
             // The flag n selects the null-pointer case of the row, expected to return 9, while an
             // unknown id is expected to return 6.
             return int(qvSmlGetEthBandwidth(id, P(n, bandwidth)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlEthBandwidth bandwidth{};
             const int rc = qvSmlGetEthBandwidth(id, &bandwidth);
             // Mode and values come only from the files written in Customize; a failed read would
             // leave the zeroed struct, and these checks would fail.
             EXPECT_STREQ(bandwidth.mode, "p2p");
             EXPECT_EQ(bandwidth.values[5], 6);
             return rc;
         }},
        {.name = "qvSmlGetEthThroughput",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEthThroughput throughput{};
             return int(qvSmlGetEthThroughput(id, P(n, throughput)));
         }},
        {.name = "qvSmlGetEthSerdesSnrInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEthSerdesSnrInfo entries[1];
             // Both counts start at 1, matching the one-element array that is passed as the first
             // pointer.
             unsigned first = 1, second = 1;
             return int(qvSmlGetEthSerdesSnrInfo(id, P(n, entries[0]), P(n, first), P(n, second)));
         }},
        {.name = "qvSmlShowEthTrainConfig",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEthTrainConfig config{};
             return int(qvSmlShowEthTrainConfig(id, P(n, config)));
         }},
        {.name = "qvSmlSetEthTrainConfig",
         .call = [](unsigned id, unsigned, bool) {
             // This call takes only enum arguments and no pointer, so the row sets pointers to
             // false and has no null-pointer case.
             return int(qvSmlSetEthTrainConfig(id, QV_SML_ETH_TRAIN_WORK_MODE_2, QV_SML_ETH_TRAIN_LOOPBACK_MODE_0,
                                               QV_SML_ETH_TRAIN_PORT_TYPE_1));
         },
         .pointers = false},
        {.name = "qvSmlStartEthTrain",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlStartEthTrain(id, QV_SML_ETH_MODE_1, 9)); },
         .pointers = false},
        {.name = "qvsmlSetEthProxyApi",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEthProxyApiCallParams params{};
             // With deviceFirst the device is looked up before params is checked, so an unknown id
             // yields 6 even when the pointers are null.
             return int(qvsmlSetEthProxyApi(id, P(n, params)));
         },
         .deviceFirst = true},
        // The plain file of the standard host answers with the request itself: no output.
        {.name = "qvsmlGetEthProxyApi",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlEthProxyApiCallParams params{};
             QvSmlEthProxyApiData data{};
             return int(qvsmlGetEthProxyApi(id, P(n, params), P(n, data)));
         },
         .deviceFirst = true,
         .happy = QV_SML_SYSFS_ERROR},
    };
    // Each row runs its null-pointer, unknown-device and happy cases against the expected codes; a
    // row without happyCheck is held to its happy code alone.
    qvtest::RunApiFrameRows(rows);
}

TEST_F(EthApiTest, SettingsOutOfRangeAreTheServicesNine) {
    // Port type 2 is out of range, so the call is refused with QV_SML_INVALID_INPUT even though
    // the device exists.
    EXPECT_EQ(qvSmlSetEthTrainConfig(qvtest::c_apiOneDieDevice, QV_SML_ETH_TRAIN_WORK_MODE_0,
                                     QV_SML_ETH_TRAIN_LOOPBACK_MODE_0, static_cast<QvSmlEthTrainPortType>(2)),
              QV_SML_INVALID_INPUT);
    // Likewise, mode 2 is out of range for the start call on an existing device.
    EXPECT_EQ(qvSmlStartEthTrain(qvtest::c_apiOneDieDevice, static_cast<QvSmlEthMode>(2), 0), QV_SML_INVALID_INPUT);
    // Proxy calls look the device up first, so an unknown id gives QV_SML_DEVICE_NOT_AVAILABLE
    // even with both pointers null.
    EXPECT_EQ(qvsmlGetEthProxyApi(qvtest::c_apiUnknownDevice, nullptr, nullptr), QV_SML_DEVICE_NOT_AVAILABLE);
    // The bandwidth call checks its pointer first, so the same unknown id with a null pointer
    // yields QV_SML_INVALID_INPUT instead.
    EXPECT_EQ(qvSmlGetEthBandwidth(qvtest::c_apiUnknownDevice, nullptr), QV_SML_INVALID_INPUT);
}

}  // namespace
