// The C API frame of the video- and DMA-engine functions: one table row per
// function (null pointers 9, unknown device 6, die out of range 7, in the
// function's order; one happy path on the standard host answering through a
// fake driver channel), and the room of 0 that the device form refuses itself.

#include <functional>
#include <memory>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::P;
using namespace qvsml;

// Extends the telemetry fixture so that both dies of each fake driver answer the VPUE and VPUD
// bandwidth, VPU status and DMA bandwidth reads. The engine functions then go through the frame
// runner, and three of them also go through the pointer-order runner. Two more tests cover cases
// the tables cannot express. One is how the device and die DMA forms place the room-of-0 refusal
// relative to the device checks; the other is what a too-small room returns and what the two-die
// codec sum gives.
class EngineApiTest : public qvtest::QvTelemetryApiTest {
protected:
    void SetUp() override {
        QvTelemetryApiTest::SetUp();
        for (auto& driver : drivers)
            for (unsigned die : {0u, 1u}) {
                // The VPUE text has one in/out pair and the VPUD text two, so a room of 1 is short
                // only for VPUD.
                driver->SetFile(die, SELVO_SMI_SHOWVPUEBANDWIDTH, "in: 1\nout: 2\n");
                driver->SetFile(die, SELVO_SMI_SHOWVPUDBANDWIDTH, "in: 3\nout: 4\nin: 5\nout: 6\n");
                driver->SetFile(die, SELVO_SMI_SHOWVPUSTATUS, "a: 7\nb: 8\nc: 9\n");
                driver->SetFile(die, SELVO_SMI_SHOWDMABANDWIDTH, "a: 1\nb: 2\nc: 3\nd: 4\n");
            }
    }
};

TEST_F(EngineApiTest, FrameOfEveryFunction) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetVpueBandwidth",
         .call =
             [](unsigned id, unsigned, bool n) {
                 // A room of two records with count 2 fits the two in/out pairs of the largest
                 // bandwidth text.
                 QvSmlVpuBandwidth e[2]{};
                 unsigned c = 2;
                 return int(qvSmlGetVpueBandwidth(id, n ? nullptr : e, P(n, c)));
             }},
        {.name = "qvSmlGetVpudBandwidth",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlVpuBandwidth e[2]{};
                 unsigned c = 2;
                 return int(qvSmlGetVpudBandwidth(id, n ? nullptr : e, P(n, c)));
             }},
        {.name = "qvSmlGetDieVpueBandwidth",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlVpuBandwidth e[2]{};
                 unsigned c = 2;
                 return int(qvSmlGetDieVpueBandwidth(id, die, n ? nullptr : e, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetDieVpudBandwidth",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlVpuBandwidth e[2]{};
                 unsigned c = 2;
                 return int(qvSmlGetDieVpudBandwidth(id, die, n ? nullptr : e, P(n, c)));
             },
         .die = true},
        {.name = "qvSmlGetVpuStatus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlVpuStatus s{};
                 return int(qvSmlGetVpuStatus(id, P(n, s)));
             }},
        {.name = "qvSmlGetCodecStatus",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlCodecStatus s{};
                 return int(qvSmlGetCodecStatus(id, P(n, s)));
             }},
        {.name = "qvSmlGetDieCodecStatus",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlCodecStatus s{};
                 return int(qvSmlGetDieCodecStatus(id, die, P(n, s)));
             },
         .die = true},
        {.name = "qvSmlGetDmaBandwidth",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlDmaEngineBandwidth e[2]{};
                 unsigned c = 2;
                 return int(qvSmlGetDmaBandwidth(id, n ? nullptr : e, P(n, c)));
             }},
        {.name = "qvSmlGetDieDmaBandwidth",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlDmaEngineBandwidth e[2]{};
                 unsigned c = 2;
                 return int(qvSmlGetDieDmaBandwidth(id, die, n ? nullptr : e, P(n, c)));
             },
         .die = true},
    };
    qvtest::RunApiFrameRows(rows);
}

TEST_F(EngineApiTest, EachPointerIsTestedBeforeTheDevice) {
    // Each case gives its number of pointer arguments and a call whose k names the one passed as
    // null, with the other left valid.
    const std::vector<qvtest::QvPointerCase> cases = {
        {"qvSmlGetVpueBandwidth", 2,
         [](unsigned id, int k) {
             QvSmlVpuBandwidth e[2]{};
             unsigned c = 2;
             return int(qvSmlGetVpueBandwidth(id, k == 0 ? nullptr : e, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDieVpudBandwidth", 2,
         [](unsigned id, int k) {
             QvSmlVpuBandwidth e[2]{};
             unsigned c = 2;
             return int(qvSmlGetDieVpudBandwidth(id, 0, k == 0 ? nullptr : e, k == 1 ? nullptr : &c));
         }},
        {"qvSmlGetDmaBandwidth", 2,
         [](unsigned id, int k) {
             QvSmlDmaEngineBandwidth e[2]{};
             unsigned c = 2;
             return int(qvSmlGetDmaBandwidth(id, k == 0 ? nullptr : e, k == 1 ? nullptr : &c));
         }},
    };
    qvtest::QvRunPointerCases(cases);
}

// The device form refuses a room of 0 before the lookup; the die form hands it
// to the service, which refuses it after the device checks.
TEST_F(EngineApiTest, DmaRoomOfZero) {
    QvSmlDmaEngineBandwidth engine{};
    unsigned count = 0;
    EXPECT_EQ(qvSmlGetDmaBandwidth(qvtest::c_apiUnknownDevice, &engine, &count), QV_SML_INVALID_INPUT);
    // The die form keeps the usual order: the unknown device gives 6, die 1 of the one-die device
    // gives 7, and only a valid die reaches the room check, which gives 9.
    EXPECT_EQ(qvSmlGetDieDmaBandwidth(qvtest::c_apiUnknownDevice, 0, &engine, &count),
              QV_SML_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(qvSmlGetDieDmaBandwidth(qvtest::c_apiOneDieDevice, 1, &engine, &count), QV_SML_INVALID_DIE_ID);
    EXPECT_EQ(qvSmlGetDieDmaBandwidth(qvtest::c_apiOneDieDevice, 0, &engine, &count), QV_SML_INVALID_INPUT);
}

TEST_F(EngineApiTest, ShortRoomAndSummedCodecStatus) {
    QvSmlVpuBandwidth core{};
    unsigned count = 1;
    // Die 1's VPUD text has two pairs. With room 1 the call refuses, writes the needed 2 into
    // count and still fills the first record, whose second value is the first out, 4.
    EXPECT_EQ(qvSmlGetDieVpudBandwidth(qvtest::c_apiTwoDieDevice, 1, &core, &count), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(core.values[1], 4);
    QvSmlCodecStatus codec{};
    // Both dies answer the same status text, so each summed value is twice one die's share: 8 + 8
    // = 16 and 9 + 9 = 18.
    ASSERT_EQ(qvSmlGetCodecStatus(qvtest::c_apiTwoDieDevice, &codec), QV_SML_SUCCESS);
    EXPECT_EQ(codec.values[0], 16u);
    EXPECT_EQ(codec.values[1], 18u);
}

}  // namespace
