// The DMA-engine reader: groups of four lines within the caller's room.

#include "sml/services/sdma.h"

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;

class SdmaTest : public qvtest::QvTelemetryTest {
protected:
    QvSdma service;
};

TEST_F(SdmaTest, EnginesOfFourLines) {
    struct Case {
        const char* name;
        qvtest::QvTestGpu gpu;
        const char* text;  // nullptr: no file
        unsigned room;
        int want;
        unsigned wantCount;
        int wantLast;  // the last value of the first engine
    };
    const char* eightLines = "e0 r: 1\ne0 w: 2\ne0 x: 3\ne0 y: 4\ne1 r: 5\ne1 w: 6\ne1 x: 7\ne1 y: 8\n";
    // Eight lines make two engines of four values each. Room 1 still fills engine 0 and reports
    // the two engines needed. Room 0 is refused before any fetch. Three lines form no full engine,
    // so the count is 0. The error cases leave count at the room given.
    const Case cases[] = {
        {"two engines", {}, eightLines, 4, QV_SML_SUCCESS, 2, 4},
        {"room for one", {}, eightLines, 1, QV_SML_INPUT_TOO_SMALL, 2, 4},
        {"room 0 refused before reading", {}, eightLines, 0, QV_SML_INVALID_INPUT, 0, 0},
        {"a group left incomplete", {}, "a: 1\nb: 2\nc: 3\n", 4, QV_SML_SUCCESS, 0, 0},
        {"not a number", {}, "a: 1\nb: -\n", 4, QV_SML_SYSFS_ERROR, 4, 0},
        {"no file", {}, nullptr, 4, QV_SML_NOT_SUPPORTED, 4, 0},
        {"virtual function", {.mode = QV_SML_VIRTUALIZATION_VF}, eightLines, 4, QV_SML_NOT_SUPPORTED, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh driver per case keeps each case's files and fetch log separate.
        driver = std::make_shared<qvtest::QvFakeDriverDataHandler>();
        auto device = MakeDevice(c.gpu);
        if (c.text) driver->SetFile(0, SELVO_SMI_SHOWDMABANDWIDTH, c.text);
        QvSmlDmaEngineBandwidth engines[4]{};
        unsigned count = c.room;
        EXPECT_EQ(service.GetDmaBandwidth(*device, engines, &count), c.want);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ(engines[0].values[3], c.wantLast);
        if (c.room < 2) {
            EXPECT_EQ(engines[1].values[0], 0);  // nothing beyond the room
        }
        if (c.room == 0) {
            EXPECT_TRUE(driver->fetches.empty());
        }
    }
}

TEST_F(SdmaTest, DieFormReadsItsDie) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_SHOWDMABANDWIDTH, "a: 9\nb: 8\nc: 7\nd: 6\n");
    QvSmlDmaEngineBandwidth engine{};
    unsigned count = 1;
    // The die form reads die 1's file, and its four lines fill the single entry with 9 through 6.
    ASSERT_EQ(service.GetDieDmaBandwidth(*device, 1, &engine, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(engine.values[0], 9);
    EXPECT_EQ(engine.values[3], 6);
}

}  // namespace
