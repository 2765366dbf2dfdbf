// The fuse service: the chip-serial decoding, the fuse information text, the
// chip serial and its room, the fuse dump's requests and pieces, the curve
// coefficients of both families from their fuse words, and the compute-core
// configuration id through the register files.

#include "sml/services/fuse.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"
#include "tests/support/fake_request_files.h"

namespace {

using namespace qvsml;
using Strings = std::vector<std::string>;

// The fake records the fuse-dump range requests, and keys the answers, under this path.
constexpr const char* c_dump0 = "smi/fusedump";

// The service holds the same fake request files as the fixture, so a test can choose each answer
// and then read back every request string the service wrote.
class FuseTest : public qvtest::QvTelemetryTest {
protected:
    // The fuse dump answers each range request from `ranges` ("w b w b" ->
    // number text); a range not listed gets no answer (4).
    void ServeRanges() {
        // An unlisted range answers with an empty string, which the service treats as a failed
        // read.
        files->answer = [this](const std::string&, const std::string& request) {
            const auto found = ranges.find(request);
            return found == ranges.end() ? std::string() : found->second + "\n";
        };
    }
    // Bits 0-15 and 16-31 of a word, for the default family's 16-bit coefficients.
    void Word16(int word, unsigned low, unsigned high) {
        // Requests have the form "startWord startBit endWord endBit". For example, Word16(774, a,
        // b) serves "774 0 774 15" with a and "774 16 774 31" with b.
        ranges[std::to_string(word) + " 0 " + std::to_string(word) + " 15"] = std::to_string(low);
        ranges[std::to_string(word) + " 16 " + std::to_string(word) + " 31"] = std::to_string(high);
    }
    // The newest family's 32-bit coefficient that starts at bit 20 of word w.
    void Word32(int word, unsigned value) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", value);
        // The range runs from bit 20 of word w to bit 19 of w+1. That is 12 bits plus 20 bits, or
        // 32 bits. Hex text lets values with bit 31 set be written plainly.
        ranges[std::to_string(word) + " 20 " + std::to_string(word + 1) + " 19"] = hex;
    }

    std::map<std::string, std::string> ranges;
    std::shared_ptr<qvtest::QvFakeRequestFiles> files = std::make_shared<qvtest::QvFakeRequestFiles>();
    // This member must stay after files, because members initialize in declaration order and the
    // service is built from files.
    QvFuse service{files};
};

// Nine dash-separated hex fields decode, and any fields after the ninth are ignored. Fewer than
// nine fields, or a field that is not hex, returns the text unchanged. The expected outputs read
// 0a as 10 and 80 as 0.
TEST(FuseChipSerial, NineHexadecimalFieldsOrTheTextAsItIs) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"11-12-13-14-15-16-05-83-02", "FEDCBA_5_-3_2"},
        {"11-12-13-14-15-16-0a-00-80", "FEDCBA_10_0_0"},
        {"11-12-13-14-15-16-05-83-02-77", "FEDCBA_5_-3_2"},
        {"11-12-13-14-15-16-05-83", "11-12-13-14-15-16-05-83"},
        {"11-zz-13-14-15-16-05-83-02", "11-zz-13-14-15-16-05-83-02"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QvFuse::ParseChipSerial(c.text), c.want) << c.text;
}

// The flattened text trims each "key: value" pair and ends it with ';'. Only the key "chip serial"
// is decoded; "chip serial x" is copied as it stands.
TEST_F(FuseTest, FuseInformationDecodesTheChipSerial) {
    auto device = MakeDevice({.dies = 2});
    host.File(SmiFile(1, "showfuseinfo"), "chip serial: 11-12-13-14-15-16-05-83-02\nrev:\t A1 \nchip serial x: 11\n");
    QvSmlFuseInfo info{};
    ASSERT_EQ(service.GetDieFuseInfo(*device, 1, &info), QV_SML_SUCCESS);
    EXPECT_STREQ(info.text, "chip serial:FEDCBA_5_-3_2;rev:A1;chip serial x:11;");

    // A line without a colon fails the whole read, and the caller's buffer is left exactly as it
    // was.
    host.File(SmiFile(0, "showfuseinfo"), "rev: A1\nno colon\n");
    std::strcpy(info.text, "kept");
    EXPECT_EQ(service.GetFuseInfo(*device, &info), QV_SML_SYSFS_ERROR);
    EXPECT_STREQ(info.text, "kept");
    host.ReadError(SmiFile(0, "showfuseinfo"));
    EXPECT_EQ(service.GetFuseInfo(*device, &info), QV_SML_SYSFS_ERROR);
    // A virtual-function device is refused before any file is read.
    EXPECT_EQ(service.GetFuseInfo(*MakeDevice(qvtest::VfGpu()), &info), QV_SML_NOT_SUPPORTED);
}

TEST_F(FuseTest, ChipSerialAndTheCallersRoom) {
    const auto read = [this](IQvDevice& device, char* buffer, unsigned* length) {
        return service.GetChipSerial(device, buffer, length);
    };
    // Each case gives the file text, the room passed in, the expected code, the length expected
    // back and the text expected. The length counts the terminator: 13 decoded characters give 14,
    // so a room of 13 is refused. An undecoded 40-character serial reports 41 but is copied as 31
    // characters. With no serial line, the length stays 32.
    ExpectSerials(SELVO_SMI_SHOWFUSEINFO, read, {
        {"decoded", "x: 1\nchip serial: 11-12-13-14-15-16-05-83-02\n", 32, 0, 14, "FEDCBA_5_-3_2"},
        {"room too small", "chip serial: 11-12-13-14-15-16-05-83-02\n", 13, QV_SML_INPUT_TOO_SMALL, 14, "?"},
        {"undecoded, cut at 31", "chip serial:" + std::string(40, 'x') + "\n", 64, 0, 41,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"no serial line", "x: 1\n", 32, QV_SML_SYSFS_ERROR, 32, "?"},
    });
}

// A range is cut into pieces of at most 64 bits. For example, 1:16 through 4:0 becomes 1:16-3:15,
// which is 16 + 32 + 16 = 64 bits, followed by 3:16-4:0, which is 17 bits. Words 0:8 to 2:7 are
// exactly 64 bits, so they stay one request.
TEST_F(FuseTest, DumpRequestsPiecesOf64Bits) {
    struct Case {
        int startWord, startBit, endWord, endBit;
        Strings requests;
    };
    const Case cases[] = {
        {0, 0, 0, 31, {"0 0 0 31"}},
        {0, 0, 3, 31, {"0 0 1 31", "2 0 3 31"}},
        {0, 8, 2, 7, {"0 8 2 7"}},
        {5, 10, 5, 10, {"5 10 5 10"}},
        {1, 16, 4, 0, {"1 16 3 15", "3 16 4 0"}},
    };
    auto device = MakeDevice();
    // Every piece answers 0x1f, so the first value is 31 whatever the range.
    files->answer = [](const std::string&, const std::string&) { return std::string("0x1f\n"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests.front());
        files->requests.clear();
        QvSmlFuseData data{};
        ASSERT_EQ(service.DumpFuse(*device, c.startWord, c.startBit, c.endWord, c.endBit, &data), QV_SML_SUCCESS);
        EXPECT_EQ(files->Requests(c_dump0), c.requests);
        EXPECT_EQ(data.count, c.requests.size());
        EXPECT_EQ(data.values[0], 31u);
    }
    QvSmlFuseData data{};
    // Words 0 to 99 make 100 words, or 50 two-word pieces. Only the first 40 are kept.
    ASSERT_EQ(service.DumpFuse(*device, 0, 0, 99, 31, &data), QV_SML_SUCCESS);  // 50 pieces, cut at 40
    EXPECT_EQ(data.count, 40u);
}

TEST_F(FuseTest, DumpRefusesBadRangesBeforeAnyFile) {
    // These ranges are refused: bit 32, a negative word or bit, an end bit before the start bit in
    // the same word, and an end word before the start word.
    const int ranges[][4] = {{0, 32, 0, 31}, {-1, 0, 0, 31}, {0, 0, -1, 0}, {5, 10, 5, 9}, {6, 0, 5, 0}, {0, -1, 0, 3}};
    auto device = MakeDevice();
    for (const auto& r : ranges) {
        QvSmlFuseData data{};
        EXPECT_EQ(service.DumpFuse(*device, r[0], r[1], r[2], r[3], &data), QV_SML_INVALID_INPUT);
    }
    QvSmlFuseData data{};
    EXPECT_EQ(service.DumpFuse(*MakeDevice(qvtest::VfGpu()), 0, 0, 0, 1, &data), QV_SML_NOT_SUPPORTED);
    // Neither the bad ranges nor the VF device caused a single request.
    EXPECT_TRUE(files->requests.empty());
}

TEST_F(FuseTest, DumpConvertsInBaseZeroAndCountsAFailedLastPiece) {
    auto device = MakeDevice();
    struct Case {
        const char* answer;
        int want;
        unsigned long long value;
    };
    // Conversion uses base zero, so "0x10" is hex 16, "010" is octal 8, and a full 64-bit maximum
    // converts. When the only piece fails, it is still counted, but its value keeps the 7 written
    // before the call.
    const Case cases[] = {{"0x10", 0, 16}, {"010", 0, 8}, {"42", 0, 42}, {"18446744073709551615", 0, ~0ull},
                          {"zz", QV_SML_SYSFS_ERROR, 7}, {"", QV_SML_SYSFS_ERROR, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        files->answers[c_dump0]["0 0 0 7"] = c.answer;
        QvSmlFuseData data{};
        data.values[0] = 7;
        EXPECT_EQ(service.DumpFuse(*device, 0, 0, 0, 7, &data), c.want);
        EXPECT_EQ(data.count, 1u);
        EXPECT_EQ(data.values[0], c.value);
    }
    // A failed piece before the last ends the dump without being counted.
    QvSmlFuseData data{};
    // This range has two pieces. The first, "0 0 1 31", has no answer, so the dump stops with
    // nothing counted.
    EXPECT_EQ(service.DumpFuse(*device, 0, 0, 3, 31, &data), QV_SML_SYSFS_ERROR);
    EXPECT_EQ(data.count, 0u);
}

// Each ring oscillator is three words of two 16-bit coefficients. The expected divisors are 1e9,
// 1e7, 1e4, 1e9, 1e7 and 1e4 in order: 0x1388 = 5000 becomes 5e-6, and 300 becomes 0.03. The
// values in the comments below are the expected results and are not derived here.
TEST_F(FuseTest, CoefficientsOfTheDefaultFamily) {
    ServeRanges();
    Word16(774, 0x1388, 0x8005);   // ring oscillator 0: coef[0], coef[1] (signed)
    Word16(775, 300, 0x7FFF);      // coef[2], coef[3]
    Word16(776, 0x8000, 0xFFFF);   // coef[4] (signed), coef[5]
    Word16(792, 100, 0);           // leakage 0
    Word16(793, 0, 2000);
    Word16(798, 50, 0);            // leakage 1
    Word16(801, 1000, 0);          // the extra ring oscillator
    // These are the two leakage scale fields. The service reads them after all the coefficients.
    ranges["764 14 764 15"] = "1";  // first leakage divisor 10
    ranges["764 16 764 17"] = "16";  // second leakage divisor 10
    auto device = MakeDevice();
    QvSmlAllCoef coef{};
    ASSERT_EQ(service.GetCoef(*device, &coef), QV_SML_SUCCESS);
    EXPECT_EQ(coef.ringoscCount, 6u);
    const float* r0 = coef.ringoscCoef[0].coef;
    EXPECT_FLOAT_EQ(r0[0], 5e-6f);
    EXPECT_FLOAT_EQ(r0[1], -5.0f / 1e7f);
    EXPECT_FLOAT_EQ(r0[2], 300.0f / 1e4f);
    EXPECT_FLOAT_EQ(r0[3], 32767.0f / 1e9f);
    EXPECT_FLOAT_EQ(r0[4], -65536.0f / 1e7f);
    EXPECT_FLOAT_EQ(r0[5], 65535.0f / 1e4f);
    // The leakage expectations trace as 100 / 10 = 10 for coef[0] and 2000 / 1000 = 2 for coef[3].
    EXPECT_FLOAT_EQ(coef.leakageCoef0.coef[0], 10.0f);
    EXPECT_FLOAT_EQ(coef.leakageCoef0.coef[3], 2.0f);
    EXPECT_FLOAT_EQ(coef.leakageCoef1.coef[0], 5.0f);
    EXPECT_FLOAT_EQ(coef.ringoscCoefExtra.coef[0], 1000.0f / 1e9f);
    const Strings requests = files->Requests(c_dump0);
    // There is one probe read, then 9 curves of 6 coefficients (six oscillators, two leakage
    // curves and the extra one), then the 2 scale reads. That is 1 + 54 + 2 = 57.
    ASSERT_EQ(requests.size(), 1u + 6 * 9 + 2);
    EXPECT_EQ(requests[0], "774 0 774 15");
    // The probe and the first coefficient read ask for the same range, so it appears twice.
    EXPECT_EQ(requests[1], "774 0 774 15");
    EXPECT_EQ(requests[54], "803 16 803 31");
    EXPECT_EQ(requests[55], "764 14 764 15");
}

TEST_F(FuseTest, LeakageDivisorsWhenTheScaleBitsSayNothing) {
    ServeRanges();
    Word16(774, 1, 0);
    Word16(792, 1000, 0);
    Word16(798, 1000, 0);
    auto device = MakeDevice();
    QvSmlAllCoef coef{};
    // With no scale answers, leakage 0 divides by 100 (1000 becomes 10) and leakage 1 by 1000
    // (1000 becomes 1).
    ASSERT_EQ(service.GetCoef(*device, &coef), QV_SML_SUCCESS);  // the scale bits do not read: 100 and 1000
    EXPECT_FLOAT_EQ(coef.leakageCoef0.coef[0], 10.0f);
    EXPECT_FLOAT_EQ(coef.leakageCoef1.coef[0], 1.0f);
    ranges["764 14 764 15"] = "0";
    ranges["764 16 764 17"] = "0";
    // A zero scale field still leaves leakage 1 dividing by 1000.
    ASSERT_EQ(service.GetCoef(*device, &coef), QV_SML_SUCCESS);
    EXPECT_FLOAT_EQ(coef.leakageCoef1.coef[0], 1.0f);
}

// The newest family reads 32-bit coefficients at one word per coefficient. Its layout is 3
// oscillators from word 858, leakage 0 at 876, leakage 1 at 882 and the extra curve at 888. For
// example, leakage 0 coef[3] is word 876 + 3 = 879.
TEST_F(FuseTest, CoefficientsOfTheNewestFamily) {
    ServeRanges();
    Word32(858, 0x80000064);   // ring oscillator 0, coef[0]: -100
    Word32(859, 0x7FFFFFFF);   // coef[1]
    Word32(879, 100000);       // leakage 0, coef[3]
    Word32(889, 1000000);      // the extra curve, coef[1]
    Word32(893, 0x80000000);   // the extra curve, coef[5]: 2^31 keeps its value
    auto device = MakeDevice(qvtest::P190Gpu());
    QvSmlAllCoef coef;
    // memset is used instead of value-initialization so that the 42 set below is the only non-zero
    // field. An oscillator past the count must keep it.
    std::memset(&coef, 0, sizeof coef);
    coef.ringoscCoef[3].coef[0] = 42.0f;
    ASSERT_EQ(service.GetDieCoef(*device, 0, &coef), QV_SML_SUCCESS);
    EXPECT_EQ(coef.ringoscCount, 3u);
    EXPECT_FLOAT_EQ(coef.ringoscCoef[0].coef[0], -100.0f / 1e12f);
    EXPECT_FLOAT_EQ(coef.ringoscCoef[0].coef[1], 2147483647.0f / 1e8f);
    EXPECT_FLOAT_EQ(coef.ringoscCoef[3].coef[0], 42.0f);
    EXPECT_FLOAT_EQ(coef.leakageCoef0.coef[3], 1.0f);
    EXPECT_FLOAT_EQ(coef.ringoscCoefExtra.coef[1], 1e-4f);
    // The expected divisors here are 1e12 for coef[0], 1e8 for coef[1], 1e5 for leakage 0 coef[3]
    // (100000 becomes 1), and 1e10 and 1e6 for the extra curve.
    EXPECT_FLOAT_EQ(coef.ringoscCoefExtra.coef[5], 2147483648.0f / 1e6f);
    const Strings requests = files->Requests(c_dump0);
    // One probe plus 6 curves of 6 coefficients makes 37 requests, with no scale reads in this
    // family.
    ASSERT_EQ(requests.size(), 37u);
    EXPECT_EQ(requests[0], "858 20 859 19");
    EXPECT_EQ(requests[36], "893 20 894 19");
}

TEST_F(FuseTest, CoefficientsRefusedOrEndedByTheProbe) {
    auto device = MakeDevice();
    QvSmlAllCoef coef{};
    // An unanswered probe ends the call after a single request. ringoscCount has already been set
    // to 6 by then.
    EXPECT_EQ(service.GetCoef(*device, &coef), QV_SML_SYSFS_ERROR);  // the probe has no answer
    EXPECT_EQ(coef.ringoscCount, 6u);
    EXPECT_EQ(files->requests.size(), 1u);
    files->requests.clear();
    // VF devices, brand 1, and VF devices of the newest family are refused by both entry points
    // before any request.
    for (const auto& gpu : {qvtest::VfGpu(), qvtest::BrandOneGpu(), qvtest::VfGpu(qvtest::P190Gpu())}) {
        EXPECT_EQ(service.GetCoef(*MakeDevice(gpu), &coef), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(service.GetQvr410DieCoef(*MakeDevice(gpu), 0, &coef), QV_SML_NOT_SUPPORTED);
    }
    EXPECT_TRUE(files->requests.empty());
}

// For a die, the selector written is the die index shifted left 16 plus the device's GPU id: (1 <<
// 16) + 0x11 = 65553. The id is then read from the register address in the dump file's answer.
TEST_F(FuseTest, XcoreConfigIdThroughTheRegisterFiles) {
    auto device = MakeDevice({.dies = 2});
    device->SetBdfId("0000:03:00.0");
    device->SetDeviceGpuId(0x11);
    files->answers["qvcd/reg_dump"]["0x00400be0"] = "addr 0x00400be0 val 0x0000001f\n";
    unsigned id = 0;
    ASSERT_EQ(service.GetDieXcoreConfigId(*device, 1, &id), QV_SML_SUCCESS);
    EXPECT_EQ(id, 31u);
    EXPECT_EQ(files->Requests("qvcd/select_gpu_id"), Strings{std::to_string(65536 + 0x11)});

    struct Case {
        const char* answer;
        int want;
        unsigned id;
    };
    // The value follows "val", with or without a colon, on any line. Bare "ff" reads as hex 255. A
    // missing value or a number that does not parse is a read error, and id keeps 9.
    const Case cases[] = {{"val: 0x1f\n", 0, 31}, {"x\nval  ff\n", 0, 255}, {"addr 1\n", QV_SML_SYSFS_ERROR, 9},
                          {"val: zz\n", QV_SML_SYSFS_ERROR, 9}, {"val:\n", QV_SML_SYSFS_ERROR, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        files->answers["qvcd/reg_dump"]["0x00400be0"] = c.answer;
        id = 9;
        EXPECT_EQ(service.GetXcoreConfigId(*device, &id), c.want);
        EXPECT_EQ(id, c.id);
    }
    // Brand 1 is refused.
    EXPECT_EQ(service.GetXcoreConfigId(*MakeDevice(qvtest::BrandOneGpu()), &id), QV_SML_NOT_SUPPORTED);
}

// A VF reads its own file named by its bus id and never writes a GPU selector. A failed request
// write comes back as the write error itself.
TEST_F(FuseTest, XcoreConfigIdOfAVirtualFunctionThroughItsOwnFile) {
    auto device = MakeDevice(qvtest::VfGpu());
    device->SetBdfId("0000:03:00.0");
    files->answers["0000:03:00.0/regdump"]["0x00400be0"] = "val: 0x2\n";
    unsigned id = 0;
    ASSERT_EQ(service.GetXcoreConfigId(*device, &id), QV_SML_SUCCESS);
    EXPECT_EQ(id, 2u);
    EXPECT_TRUE(files->Requests("qvcd/select_gpu_id").empty());
    files->writeResults["0000:03:00.0/regdump"] = QV_SML_SYSFS_WRITE_ERROR;
    EXPECT_EQ(service.GetXcoreConfigId(*device, &id), QV_SML_SYSFS_WRITE_ERROR);
}

}  // namespace
