/*
 * Checks QvOpticalModule's three readers for the three modules of a device. Status is parsed from
 * the driver's QSFPSTATUS file, identification from the host file qsfpinfo, and power fails with a
 * write error when qsfpctl cannot be written. Each reader needs room for three entries: a smaller
 * count is rewritten to 3 and returns INPUT_TOO_SMALL without any driver fetch. Field and InfoText
 * build a qsfpinfo text from known vendor, part, revision and serial strings, so the parsed fields
 * can be compared one by one.
 */
#include "sml/services/optical_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/sml/services/telemetry_test_support.h"

namespace qvsml {
namespace {

using qvtest::QvTestGpu;

// QvTelemetryTest supplies driver, host, MakeDevice and SmiFile; each test has its own
// QvOpticalModule.
class OpticalModuleTest : public qvtest::QvTelemetryTest {
protected:
    QvOpticalModule optical;
};

// Hexadecimal numbers of one text field: its characters, then zeros.
std::vector<unsigned> Field(const std::string& text, unsigned n) {
    // Field("A1", 2) gives {0x41, 0x31} and Field("", 16) sixteen zeros; text longer than n is
    // cut.
    std::vector<unsigned> numbers(n, 0);
    for (unsigned i = 0; i < n && i < text.size(); ++i) numbers[i] = static_cast<unsigned char>(text[i]);
    return numbers;
}

// "qsfpinfo" of three modules spread over ten "info<k>: ..." lines.
std::string InfoText(const std::string& vendor) {
    // Each module takes 16 vendor bytes, 3 OUI bytes, 16 part-number bytes, 2 revision bytes and
    // 16 serial bytes, 53 in all, so three modules make 159 numbers.
    std::vector<unsigned> all;
    for (int m = 0; m < 3; ++m) {
        // Only module 1 gets the vendor name; modules 0 and 2 have an all-zero vendor field.
        for (unsigned v : Field(m == 1 ? vendor : "", 16)) all.push_back(v);
        for (unsigned v : {0x00u, 0x90u, 0x65u}) all.push_back(v);
        for (unsigned v : Field("PN-" + std::to_string(m), 16)) all.push_back(v);
        for (unsigned v : Field("A" + std::to_string(m), 2)) all.push_back(v);
        for (unsigned v : Field("SN000" + std::to_string(m), 16)) all.push_back(v);
    }
    std::string text;
    // Rounding up spreads 159 numbers at 16 per line: nine full lines and 15 on the last, so the
    // file has ten lines.
    const std::size_t perLine = (all.size() + 9) / 10;
    for (unsigned line = 0; line < 10; ++line) {
        text += "info" + std::to_string(line) + ":\t";
        for (std::size_t i = line * perLine; i < all.size() && i < (line + 1) * perLine; ++i) {
            char number[8];
            // Each number is written as a blank and lower-case hex, so 0x90 appears as " 90";
            // eight characters hold any byte with its terminator.
            std::snprintf(number, sizeof number, " %x", all[i]);
            text += number;
        }
        // The named case expects success with this trailing blank before each newline.
        text += " \n";
    }
    return text;
}

TEST_F(OpticalModuleTest, EveryOperationNeedsRoomForThree) {
    auto device = MakeDevice();
    QvSmlOpticalModuleStatus status[3];
    QvSmlOpticalModuleInfo info[3];
    QvSmlOpticalModulePower power[3];
    unsigned a = 2, b = 2, c = 0;
    // Counts of 2 and 0 are both too small; each is set to the 3 required, and the driver is never
    // asked for data.
    EXPECT_EQ(optical.GetOpticalModuleStatus(*device, status, &a), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(optical.GetOpticalModuleInfo(*device, info, &b), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(optical.GetOpticalModulePower(*device, power, &c), QV_SML_INPUT_TOO_SMALL);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(c, 3u);
    EXPECT_TRUE(driver->fetches.empty());

    // Brand 1 and virtual functions have no identification or power, whatever the room.
    for (QvTestGpu gpu : {QvTestGpu{.brand = QV_SML_BRAND_QVP}, QvTestGpu{.mode = QV_SML_VIRTUALIZATION_VF}}) {
        // The count stays 2, so these refusals come before the room check.
        auto refused = MakeDevice(gpu);
        unsigned n = 2;
        EXPECT_EQ(optical.GetOpticalModuleInfo(*refused, info, &n), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(optical.GetOpticalModulePower(*refused, power, &n), QV_SML_NOT_SUPPORTED);
        EXPECT_EQ(n, 2u);
    }
}

TEST_F(OpticalModuleTest, StatusOfThreeModules) {
    // One module's block: temp gives the two signed values, then vcc, bias, two rx numbers and one
    // tx number fill values[0] to values[4]; values[5] has no number and reads 0.
    const std::string module = "temp: -3 41\nvcc: 3300\nbias: 12\nrx: 1 2\ntx: 3\n";
    struct Case {
        const char* name;
        std::string text;
        int want;
    };
    // A line saying not support stands for a whole module; a block short of lines or a line
    // without a colon is a SYSFS_ERROR, while not support on a value line gives NOT_SUPPORTED.
    const Case cases[] = {
        {"three modules", module + module + module, QV_SML_SUCCESS},
        {"one unsupported", "m0: not support\n" + module + module, QV_SML_SUCCESS},
        {"all unsupported", "a: not support\nb: not support\nc: not support\n", QV_SML_NOT_SUPPORTED},
        {"a line missing", module + "temp: 1 2\n", QV_SML_SYSFS_ERROR},
        {"no colon", module + "temp: 1 2\nvcc 3300\n", QV_SML_SYSFS_ERROR},
        {"value not supported", module + "temp: 1 2\nvcc: not support\n", QV_SML_NOT_SUPPORTED},
        {"value not a number", module + "temp: 1 2\nvcc: high\n", QV_SML_SYSFS_ERROR},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetFile(0, SELVO_SMI_QSFPSTATUS, c.text);
        QvSmlOpticalModuleStatus status[3];
        // Every field starts at 9 or -9 so the checks can see which ones were written.
        for (auto& s : status) s = {{-9, -9}, {9, 9, 9, 9, 9, 9}};
        unsigned count = 3;
        EXPECT_EQ(optical.GetOpticalModuleStatus(*device, status, &count), c.want);
        if (c.name == std::string("three modules") || c.name == std::string("one unsupported")) {
            // Module 2 is the third block, or in the one-unsupported case the second full block
            // after the not support line.
            const QvSmlOpticalModuleStatus& s = status[2];
            EXPECT_EQ(s.signedValues[0], -3);
            EXPECT_EQ(s.signedValues[1], 41);
            EXPECT_EQ(s.values[0], 3300u);
            EXPECT_EQ(s.values[1], 12u);
            const unsigned rest[4] = {1, 2, 3, 0};  // a missing number reads 0
            for (int i = 0; i < 4; ++i) EXPECT_EQ(s.values[2 + i], rest[i]);
        }
        if (c.name == std::string("all unsupported")) {
            for (const auto& s : status) {
                // When every module is unsupported, each entry's first signed value is set to
                // 0x7FFFFFFF and the second is left as it was.
                EXPECT_EQ(s.signedValues[0], 0x7FFFFFFF);
                EXPECT_EQ(s.signedValues[1], -9);
            }
        }
        // A failure in a later module leaves the earlier modules as parsed.
        if (c.name == std::string("a line missing")) {
            EXPECT_EQ(status[0].values[0], 3300u) << "module 0 stays read";
        }
    }
}

TEST_F(OpticalModuleTest, IdentificationFromTheInfoFile) {
    auto device = MakeDevice();
    struct Case {
        const char* name;
        std::string text;  // "" : no file
        int want;
    };
    // Identification needs ten lines; all-empty vendor names give NOT_SUPPORTED, and a short byte
    // sequence is no error, its missing bytes reading 0.
    const Case cases[] = {
        {"named", InfoText("QVLINK OPTICS"), QV_SML_SUCCESS},
        {"no vendor names", InfoText(""), QV_SML_NOT_SUPPORTED},
        {"nine lines", "a: 1\nb: 1\nc: 1\nd: 1\ne: 1\nf: 1\ng: 1\nh: 1\ni: 1\n", QV_SML_SYSFS_ERROR},
        {"not supported", "a: not support\nb:\nc:\nd:\ne:\nf:\ng:\nh:\ni:\nj:\n", QV_SML_NOT_SUPPORTED},
        {"short sequence", "a: 41 42\nb:\nc:\nd:\ne:\nf:\ng:\nh:\ni:\nj:\n", QV_SML_SUCCESS},
        {"no file", "", QV_SML_SYSFS_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first keeps one case's text from reaching the next and lets the
        // no-file case find none.
        host.Remove(SmiFile(0, "qsfpinfo"));
        if (!c.text.empty()) host.File(SmiFile(0, "qsfpinfo"), c.text);
        QvSmlOpticalModuleInfo info[3] = {};
        unsigned count = 3;
        EXPECT_EQ(optical.GetOpticalModuleInfo(*device, info, &count), c.want);
        if (c.name == std::string("named")) {
            EXPECT_STREQ(info[1].vendorName, "QVLINK OPTICS");
            EXPECT_STREQ(info[0].vendorName, "");
            // vendorOui[1] is the second of the three fixed OUI bytes InfoText gives each module.
            EXPECT_EQ(info[2].vendorOui[1], 0x90u);
            EXPECT_STREQ(info[2].partNumber, "PN-2");
            EXPECT_STREQ(info[1].revision, "A1");
            EXPECT_STREQ(info[2].serialNumber, "SN0002");
        }
        if (c.name == std::string("short sequence")) {
            EXPECT_STREQ(info[0].vendorName, "AB");  // the end of the sequence reads 0
            EXPECT_EQ(info[0].vendorOui[0], 0u);
        }
    }
    // The file exists again but its read fails, which gives the same SYSFS_ERROR as no file.
    host.Remove(SmiFile(0, "qsfpinfo")).ReadError(SmiFile(0, "qsfpinfo"));
    QvSmlOpticalModuleInfo info[3] = {};
    unsigned count = 3;
    EXPECT_EQ(optical.GetOpticalModuleInfo(*device, info, &count), QV_SML_SYSFS_ERROR) << "a read that fails";
}

// Power readings that answer their selectors are tested on the simulated host.
TEST_F(OpticalModuleTest, PowerSelectorThatCannotBeWrittenIs5) {
    auto device = MakeDevice();
    host.Dir(SmiFile(0, "qsfpctl"));  // opens for writing nowhere, even for root
    QvSmlOpticalModulePower power[3];
    unsigned count = 3;
    // Failing to open the selector gives SYSFS_WRITE_ERROR rather than the plain read error.
    EXPECT_EQ(optical.GetOpticalModulePower(*device, power, &count), QV_SML_SYSFS_WRITE_ERROR);
}

}  // namespace
}  // namespace qvsml
