/*
 * Tests the device identity lookups: the brand chosen from an ISA version and a device id, the
 * display name for a device id, the sizes of the lookup tables, and the page-table usage for a
 * brand. The cases pin the order in which the tables are consulted and the fallbacks when no row
 * matches.
 */
#include "sml/core/identity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qvsml {
namespace {

// The lookups go in order: the major and minor pair in c_wSeriesIsaVersionMap first, then the
// major alone in c_isaBrandMap, then the device id in c_deviceBrandMap. A major of -1 stands for
// an unread ISA version, so the id decides. The brand and name tables are separate, so an id can
// have a brand without a name, or a name without a brand.
TEST(DeviceBrand, WSeriesThenIsaMajorThenDeviceId) {
    struct Case {
        int major;
        int minor;
        uint32_t deviceId;
        QvSmlDeviceBrand want;
    };
    const Case cases[] = {
        {10, 89, 0x4180, QV_SML_BRAND_QVW},  // W-series pair beats the major's row
        {10, 88, 0x40A0, QV_SML_BRAND_QVR},  // major row beats the device id
        {15, 21, 0, QV_SML_BRAND_QVW},
        {15, 22, 0, QV_SML_BRAND_QVR},
        {15, 1, 0, QV_SML_BRAND_QVW},
        {20, 0, 0x0A01, QV_SML_BRAND_ISA20},
        {16, 5, 0, QV_SML_BRAND_QVR},
        {0, 0, 0x41FF, QV_SML_BRAND_QVP},
        // ISA version unread: the device id decides.
        {-1, 0, 0x4180, QV_SML_BRAND_QVR},
        {-1, 0, 0x4198, QV_SML_BRAND_QVR},
        {-1, 0, 0x41FF, QV_SML_BRAND_QVW},
        {-1, 0, 0x0A18, QV_SML_BRAND_QVP},
        {-1, 0, 0x7801, QV_SML_BRAND_QVR},  // brand row without a name row
        {-1, 0, 0x4011, QV_SML_BRAND_UNKNOWN},  // name row without a brand row
        {-1, 0, 0x1234, QV_SML_BRAND_UNKNOWN},
        {12, 89, 0x1234, QV_SML_BRAND_UNKNOWN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetDeviceBrandByIsa(c.major, c.minor, c.deviceId), c.want)
            << c.major << "." << c.minor << " id 0x" << std::hex << c.deviceId;
    }
}

// A device id with no row in c_deviceNameMap gives its hexadecimal text in lower case, with "0x"
// and no padding, as 0x41ab and 0x0 show.
TEST(DeviceName, TableOrHexadecimalId) {
    struct Case {
        uint32_t deviceId;
        const char* want;
    };
    const Case cases[] = {
        {0x4198, "QVR410-AL VF"}, {0x4180, "QVR410-AL"}, {0x40B8, "QVW120 VF"}, {0x0A1B, "QVP110E VF"},
        {0x41BB, "QVW210V2"},    {0x7801, "0x7801"},    {0x41ab, "0x41ab"},    {0x0, "0x0"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDeviceNameById(c.deviceId), c.want) << std::hex << c.deviceId;
}

// These counts pin the table sizes, so adding a row means updating this test. Exactly half of the
// 54 names end in " VF".
TEST(DeviceTables, EveryModelHasAPhysicalAndAVirtualName) {
    EXPECT_EQ(c_deviceNameMap.size(), 54u);
    EXPECT_EQ(c_deviceBrandMap.size(), 54u);
    EXPECT_EQ(c_isaBrandMap.size(), 5u);
    EXPECT_EQ(c_wSeriesIsaVersionMap.size(), 2u);
    int vfNames = 0;
    for (const auto& [id, name] : c_deviceNameMap) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, " VF") == 0) ++vfNames;
    }
    EXPECT_EQ(vfNames, 27);
}

// A brand with a row in s_pageTableUsageMap gets that row's size. QV_SML_BRAND_ISA20 has no row
// and gets the common 134217728 instead.
TEST(PageTableUsage, ByBrandOfTheLowestDevice) {
    struct Case {
        QvSmlDeviceBrand brand;
        uint64_t want;
    };
    const Case cases[] = {
        {QV_SML_BRAND_QVP, 12582912},   {QV_SML_BRAND_QVR, 134217728}, {QV_SML_BRAND_QVW, 134217728},
        {QV_SML_BRAND_UNKNOWN, 134217728}, {QV_SML_BRAND_ISA20, 134217728},  // no row: the common size
    };
    for (const auto& c : cases) EXPECT_EQ(GetPageTableUsage(c.brand), c.want) << c.brand;
    EXPECT_EQ(s_pageTableUsageMap.count(QV_SML_BRAND_ISA20), 0u);
}

}  // namespace
}  // namespace qvsml
