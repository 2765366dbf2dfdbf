// The video-engine reader: bandwidth in pairs of lines within the caller's
// room, the VPU status and the codec status of a die and of the device.

#include "sml/services/vpu.h"

#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;

class VpuTest : public qvtest::QvTelemetryTest {
protected:
    QvVpu service;
};

// Each entry takes the values of two consecutive lines, so five lines make two entries and the
// fifth is dropped. With room 1 the first pair is still stored and count becomes the 2 found. A
// line without a colon is read whole. A value that is no number fails the text, stores nothing and
// keeps count as given, and "not support" makes the call unsupported.
TEST_F(VpuTest, BandwidthPairsOfLinesWithinTheRoom) {
    struct Case {
        const char* name;
        const char* text;
        unsigned room;
        int want;
        unsigned wantCount;
        std::vector<int> wantValues;  // the stored entries, flattened
    };
    const char* fiveLines = "core0 in: 1\ncore0 out: 2\ncore1 in: 3\ncore1 out: 4\ncore2 in: 5\n";
    const Case cases[] = {
        {"an incomplete last pair is dropped", fiveLines, 8, QV_SML_SUCCESS, 2, {1, 2, 3, 4}},
        {"more pairs than room: 10, the count found", fiveLines, 1, QV_SML_INPUT_TOO_SMALL, 2, {1, 2, 0, 0}},
        {"no room at all", fiveLines, 0, QV_SML_INPUT_TOO_SMALL, 2, {0, 0, 0, 0}},
        {"blanks before the value, a line without colon", "a:  -7\n8\n", 2, QV_SML_SUCCESS, 1, {-7, 8, 0, 0}},
        {"empty text", "", 2, QV_SML_SUCCESS, 0, {0, 0, 0, 0}},
        {"a value that is no number: count untouched", "a: 1\nb: x\n", 2, QV_SML_SYSFS_ERROR, 2, {0, 0, 0, 0}},
        {"not support", "a: 1\nb: not support\n", 2, QV_SML_NOT_SUPPORTED, 2, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice();
        driver->SetFile(0, SELVO_SMI_SHOWVPUEBANDWIDTH, c.text);
        // Two entries are always passed whatever the room, so the four flattened values also show
        // what was left unwritten.
        QvSmlVpuBandwidth entries[2]{};
        unsigned count = c.room;
        EXPECT_EQ(service.GetVpueBandwidth(*device, entries, &count), c.want);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ((std::vector<int>{entries[0].values[0], entries[0].values[1], entries[1].values[0],
                                    entries[1].values[1]}),
                  c.wantValues);
    }
}

// Die 1's encoder file has two lines, one entry, and its decoder file four lines, two entries. Die
// 0 has no decoder file, so the device form is unsupported and keeps count.
TEST_F(VpuTest, EncoderAndDecoderReadTheirFilesOfTheDie) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(1, SELVO_SMI_SHOWVPUEBANDWIDTH, "e: 1\ne: 2\n");
    driver->SetFile(1, SELVO_SMI_SHOWVPUDBANDWIDTH, "d: 3\nd: 4\nd: 5\nd: 6\n");
    QvSmlVpuBandwidth entries[4]{};
    unsigned count = 4;
    ASSERT_EQ(service.GetDieVpueBandwidth(*device, 1, entries, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(entries[0].values[1], 2);
    count = 4;
    ASSERT_EQ(service.GetDieVpudBandwidth(*device, 1, entries, &count), QV_SML_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(entries[1].values[0], 5);
    count = 4;
    EXPECT_EQ(service.GetVpudBandwidth(*device, entries, &count), QV_SML_NOT_SUPPORTED);  // die 0 has no file
    EXPECT_EQ(count, 4u);
}

// The device status is die 0's three values. Codec status takes the second and third values, 8 and
// 9 on die 0, and the device form adds the dies: 8 + 1 and 9 + 2.
TEST_F(VpuTest, StatusAndCodecStatus) {
    auto device = MakeDevice({.dies = 2});
    driver->SetFile(0, SELVO_SMI_SHOWVPUSTATUS, "enc: 7\ndec: 8\nboth: 9\n");
    driver->SetFile(1, SELVO_SMI_SHOWVPUSTATUS, "enc: 0\ndec: 1\nboth: 2\n");
    QvSmlVpuStatus status{};
    ASSERT_EQ(service.GetVpuStatus(*device, &status), QV_SML_SUCCESS);
    EXPECT_EQ((std::vector<int>{status.values[0], status.values[1], status.values[2]}), (std::vector<int>{7, 8, 9}));
    QvSmlCodecStatus codec{};
    ASSERT_EQ(service.GetDieCodecStatus(*device, 0, &codec), QV_SML_SUCCESS);
    EXPECT_EQ(codec.values[0], 8u);
    EXPECT_EQ(codec.values[1], 9u);
    ASSERT_EQ(service.GetCodecStatus(*device, &codec), QV_SML_SUCCESS);
    EXPECT_EQ(codec.values[0], 9u);
    EXPECT_EQ(codec.values[1], 11u);

    // A missing line or a first value that does not read: 4, outputs kept.
    for (const char* text : {"enc: 7\ndec: 8\n", "enc: x\ndec: 8\nboth: 9\n"}) {
        SCOPED_TRACE(text);
        driver->SetFile(0, SELVO_SMI_SHOWVPUSTATUS, text);
        status.values[0] = 77;
        codec.values[0] = 77;
        EXPECT_EQ(service.GetVpuStatus(*device, &status), QV_SML_SYSFS_ERROR);
        EXPECT_EQ(service.GetDieCodecStatus(*device, 0, &codec), QV_SML_SYSFS_ERROR);
        EXPECT_EQ(status.values[0], 77);
        EXPECT_EQ(codec.values[0], 77u);
    }
    // The device form stops at the first failing die.
    driver->SetFile(0, SELVO_SMI_SHOWVPUSTATUS, "enc: 1\ndec: 2\nboth: 3\n");
    driver->SetFile(1, SELVO_SMI_SHOWVPUSTATUS, "enc: 1\n");
    // Die 0's value 2 is written before die 1's single line fails, so the output holds the partial
    // result rather than the earlier 77.
    EXPECT_EQ(service.GetCodecStatus(*device, &codec), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(codec.values[0], 2u);
}

}  // namespace
