// The C API frame of the interconnect functions: one table row per function
// (null pointers 9, unknown device 6, die out of range 7, in the function's
// order; one happy path on the standard host).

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

// Before the library discovers the devices, Customize writes link texts for every die: two dies
// for the two-die device and one for the one-die device.
class SelvoLinkApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        for (const std::string& bdf : {c_oneDie, c_twoDie}) {
            // The loop runs 2 dies for c_twoDie and 1 die for any other device.
            for (unsigned die = 0; die < (bdf == c_twoDie ? 2u : 1u); ++die) {
                // The I-type bandwidth, T-type bandwidth and AER files all get the same rx 3 and
                // tx 4 text.
                for (const char* file : {"showselvolkibandwidth", "showselvolktbandwidth", "showselvolkaer"})
                    g.DieFile(bdf, die, file, "rx: 3\ntx: 4\n");
                for (const char* file : {"selvolki_traffic_stat", "selvolkt_traffic_stat"})
                    g.DieFile(bdf, die, file, "rx: 1f\ntx: 20\n");
                g.DieFile(bdf, die, "showselvolkspeed", "port1: 25.0\n");
                g.DieFile(bdf, die, "showselvolkwidth", "port1: 4\n");
                g.DieFile(bdf, die, "showselvolkstatus", "port1: 2\n");
                // Die 0 reads state 0, idle, and die 1 reads state 2, training. The two-die happy
                // check expects die 1's values at the device level.
                g.DieFile(bdf, die, "selvolink_ctrl", die == 0 ? "0\nidle\n" : "2\ntraining\n");
                // The in value, 7, is what the merged-view test expects at port entry 4, after die
                // 0's ports.
                g.DieFile(bdf, die, "showphubibandwidth", "in: 7\nout: 8\n");
            }
        }
        // Replaces the one-die device's topology text written for the standard host.
        g.DieFile(c_oneDie, 0, "showtopology", "topology kind: 4\nposition: 1\ndie_id: 0\n");
    }
};

TEST_F(SelvoLinkApiTest, InterconnectFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetSelvoLinkBandwidth",
         .call = [](unsigned id, unsigned, bool n) {
             // count is the room of ports, 7 entries.
             unsigned count = 7;
             QvSmlSelvoLinkBandwidth ports[7];
             return int(qvSmlGetSelvoLinkBandwidth(id, QV_SML_SELVO_LINK_TYPE_I, P(n, count), P(n, ports[0])));
         },
         .happyCheck = [](unsigned id) {
             unsigned count = 7;
             QvSmlSelvoLinkBandwidth ports[7] = {};
             const int rc = qvSmlGetSelvoLinkBandwidth(id, QV_SML_SELVO_LINK_TYPE_T, &count, ports);
             EXPECT_EQ(count, 1u);
             // rx maps to .first and tx to .second, so the tx line's 4 shows up here.
             EXPECT_EQ(ports[0].second, 4);
             return rc;
         }},
        {.name = "qvSmlGetSelvoLinkTrafficStat",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned count = 7;
             QvSmlSelvoLinkTrafficStat ports[7];
             return int(qvSmlGetSelvoLinkTrafficStat(id, QV_SML_SELVO_LINK_TYPE_I, P(n, count), P(n, ports[0])));
         }},
        {.name = "qvSmlGetSelvoLinkAer",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned count = 7;
             QvSmlSelvoLinkAer ports[7];
             return int(qvSmlGetSelvoLinkAer(id, P(n, count), P(n, ports[0])));
         }},
        {.name = "qvSmlGetSelvoLinkInfo",
         .call = [](unsigned id, unsigned, bool n) {
             // Zeroed, so a call that writes nothing leaves no stack garbage behind.
             QvSmlSelvoLinkInfo info{};
             return int(qvSmlGetSelvoLinkInfo(id, P(n, info)));
         }},
        {.name = "qvSmlGetSelvoLinkInfo_v2",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned count = 7;
             QvSmlSingleQvlkInfo ports[7];
             return int(qvSmlGetSelvoLinkInfo_v2(id, P(n, count), P(n, ports[0])));
         }},
        {.name = "qvSmlGetSelvoLinkState",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSelvoLinkState state{};
             char text[16];
             // length passes the buffer's size, 16 bytes, as the text's room.
             unsigned length = sizeof text;
             return int(qvSmlGetSelvoLinkState(id, P(n, state), P(n, text[0]), P(n, length)));
         },
         .happyId = qvtest::c_apiTwoDieDevice,
         .happyCheck = [](unsigned id) {
             QvSmlSelvoLinkState state{};
             char text[16] = {};
             unsigned length = sizeof text;
             const int rc = qvSmlGetSelvoLinkState(id, &state, text, &length);
             // State 2 and training are die 1's values from Customize; die 0 holds 0 and idle.
             EXPECT_EQ(state.state, 2u);
             EXPECT_STREQ(text, "training");
             return rc;
         }},
        {.name = "qvSmlGetSelvoLinkPortState",
         .call = [](unsigned id, unsigned, bool n) {
             unsigned count = 7;
             QvSmlQvlkPortState states[7];
             return int(qvSmlGetSelvoLinkPortState(id, P(n, states[0]), P(n, count)));
         }},
        {.name = "qvSmlGetSelvoLinkTopo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlSelvoLinkTopo topo{};
             return int(qvSmlGetSelvoLinkTopo(id, P(n, topo)));
         }},
        {.name = "qvSmlGetDieSelvoLinkState",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlSelvoLinkState state{};
             char text[16];
             unsigned length = sizeof text;
             return int(qvSmlGetDieSelvoLinkState(id, die, P(n, state), P(n, text[0]), P(n, length)));
         },
         .die = true},
        {.name = "qvSmlGetDieSelvoLinkPortState",
         .call = [](unsigned id, unsigned die, bool n) {
             // The die rows give room for 8 entries rather than 7.
             unsigned count = 8;
             QvSmlQvlkPortState states[8];
             return int(qvSmlGetDieSelvoLinkPortState(id, die, P(n, states[0]), P(n, count)));
         },
         .die = true},
        {.name = "qvSmlGetDieSelvoLinkInfo",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned count = 8;
             QvSmlSingleQvlkInfo ports[8];
             return int(qvSmlGetDieSelvoLinkInfo(id, die, P(n, ports[0]), P(n, count)));
         },
         .die = true},
        {.name = "qvSmlGetDieSelvoLinkBandwidth",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned count = 8;
             QvSmlSelvoLinkBandwidth ports[8];
             return int(qvSmlGetDieSelvoLinkBandwidth(id, die, QV_SML_SELVO_LINK_TYPE_I, P(n, count), P(n, ports[0])));
         },
         .die = true},
        {.name = "qvSmlGetDieSelvoLinkTrafficStat",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned count = 8;
             QvSmlSelvoLinkTrafficStat ports[8];
             return int(
                 qvSmlGetDieSelvoLinkTrafficStat(id, die, QV_SML_SELVO_LINK_TYPE_T, P(n, count), P(n, ports[0])));
         },
         .die = true},
        {.name = "qvSmlGetDieSelvoLinkAer",
         .call = [](unsigned id, unsigned die, bool n) {
             unsigned count = 8;
             QvSmlSelvoLinkAer ports[8];
             return int(qvSmlGetDieSelvoLinkAer(id, die, P(n, count), P(n, ports[0])));
         },
         .die = true},
        {.name = "qvSmlGetDieSelvoLinkTopo",
         .call = [](unsigned id, unsigned die, bool n) {
             QvSmlSelvoLinkTopo topo{};
             return int(qvSmlGetDieSelvoLinkTopo(id, die, P(n, topo)));
         },
         .die = true},
        // The settings last: they replace the state text the readings above read.
        {.name = "qvSmlSetSelvoLinkState",
         .call = [](unsigned id, unsigned, bool) { return int(qvSmlSetSelvoLinkState(id, 1)); },
         .pointers = false},
        {.name = "qvSmlSetDieSelvoLinkState",
         .call = [](unsigned id, unsigned die, bool) { return int(qvSmlSetDieSelvoLinkState(id, die, 1)); },
         .pointers = false,
         .die = true},
    };
    // Rows run in order, so the state settings at the end do not change what the reads before them
    // see.
    qvtest::RunApiFrameRows(rows);
}

// A device-level bandwidth query on the two-die device: one list holding both dies' ports.
TEST_F(SelvoLinkApiTest, TwoDieDeviceGivesTheMergedView) {
    // Room for 6 is one short: the call answers QV_SML_INPUT_TOO_SMALL and sets count to the
    // needed 7.
    unsigned count = 6;
    QvSmlSelvoLinkBandwidth ports[7] = {};
    EXPECT_EQ(qvSmlGetSelvoLinkBandwidth(qvtest::c_apiTwoDieDevice, QV_SML_SELVO_LINK_TYPE_I, &count, ports),
              QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 7u);
    // A retry with count 7, as the first call left it.
    ASSERT_EQ(qvSmlGetSelvoLinkBandwidth(qvtest::c_apiTwoDieDevice, QV_SML_SELVO_LINK_TYPE_I, &count, ports),
              QV_SML_SUCCESS);
    // Entries 0 and 3 both carry rx 3 from the bandwidth text.
    EXPECT_EQ(ports[0].first, 3);
    EXPECT_EQ(ports[3].first, 3);
    EXPECT_EQ(ports[4].first, 7) << "die 1's upstream port follows its one port";
    // ports was zero-initialized, so an entry nothing was written to still reads 0.
    EXPECT_EQ(ports[6].first, 0) << "die 1 reported nothing at entry 7";
}

}  // namespace
