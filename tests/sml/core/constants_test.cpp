/*
 * Checks that every result code has its exact text, that parsers report failures by throwing a
 * bare QvSmlReturn, and that the library's fixed host paths and names keep their values.
 */
#include "sml/core/constants.h"

#include "sml/core/identity.h"
#include "sml/core/host_listing.h"
#include "sml/core/stream_readers.h"

#include <gtest/gtest.h>

#include <string>

namespace qvsml {
namespace {

TEST(ResultCodes, EveryCodeHasItsExactText) {
    struct Case {
        int code;
        const char* text;
    };
    // Codes 0 to 26 each have their own text; 27, -1 and 999 fall outside and map to "Unknown
    // error".
    const Case cases[] = {
        {0, "Done"},
        {1, "Any unexpected failure"},
        {2, "No available devices were discovered"},
        {3, "Operation not support in target device"},
        {4, "Sysfs error"},
        {5, "Sysfs write error"},
        {6, "Target device is not available"},
        {7, "Invalid die id"},
        {8, "Permission denied"},
        {9, "Invalid input value"},
        {10, "An input argument is not large enough"},
        {11, "Reserved3"},
        {12, "Ioctl failed"},
        {13, "Mmap failure, please get detailed error from errno"},
        {14, "Unmmap failure, please get detailed error from errno"},
        {15, "Invalid input for mmap"},
        {16, "Reserved1"},
        {17, "Reserved2"},
        {18, "Target Vf not found"},
        {19, "Specified frequency is not valid"},
        {20, "FLR is processing"},
        {21, "Open device file failed"},
        {22, "Close device file failed"},
        {23, "Device is busy"},
        {24, "Mmio address space is not enough for vf-vbios"},
        {25, "Get pci bridge failed"},
        {26, "Load dynamic library failed"},
        // Not codes.
        {27, "Unknown error"},
        {-1, "Unknown error"},
        {999, "Unknown error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(QvSmlReturnText(c.code), c.text) << c.code;
    // The map holds one entry per code from 0 to 26, so 27 is the first value without a text.
    EXPECT_EQ(c_qvsmlStringMap.size(), 27u);
    EXPECT_EQ(QV_SML_LOAD_LIBRARY_FAILED, 26);
}

// A service operation catches the bare code its parser threw and returns it.
QvSmlReturn ReadTemperature(const std::string& text, int& out) {
    try {
        std::istringstream stream(text);
        GetValue(stream, out);
    } catch (QvSmlReturn code) {
        return code;
    }
    return QV_SML_SUCCESS;
}

TEST(ResultCodes, ParsersThrowTheBareCode) {
    int value = 0;
    EXPECT_EQ(ReadTemperature("temp: 40", value), QV_SML_SUCCESS);
    EXPECT_EQ(value, 40);
    // "not support" gives code 3 and "?" gives code 4, and the thrown code becomes the return
    // value.
    EXPECT_EQ(ReadTemperature("temp: not support", value), QV_SML_NOT_SUPPORTED);
    EXPECT_EQ(ReadTemperature("temp: ?", value), QV_SML_SYSFS_ERROR);
}

TEST(SharedConstants, PathsKeepTheirHostValues) {
    EXPECT_EQ(c_qvcdPath, "/sys/class/selvo/qvcd/");
    EXPECT_EQ(c_compatibleQvcdPath, "/sys/class/qvcd/qvcd/");
    EXPECT_EQ(g_qvDeviceSearchPath, "/sys/bus/pci/devices");
    // With a variable name that is not set, GetEnv takes the default root, and the result equals
    // c_regDumpFile.
    EXPECT_EQ(GetEnv(c_regDumpRootEnv + "_UNSET_FOR_TEST", c_regDumpSuffix, c_regDumpDefaultRoot), c_regDumpFile);
    EXPECT_EQ(c_notSupportStr, "not support");
}

}  // namespace
}  // namespace qvsml
