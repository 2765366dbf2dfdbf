// The harvest reader: the flattened text, its cut, and the missing and
// unreadable file.

#include "sml/services/harvest.h"

#include <cstring>
#include <string>

#include "tests/sml/services/telemetry_test_support.h"

namespace {

using namespace qvsml;

// This fixture uses the default single-die GPU. Unlike the other services, this one takes the
// device by pointer.
class HarvestTest : public qvtest::QvTelemetryTest {
protected:
    QvHarvest service;
};

// Pairs are trimmed and joined with ';', and lines without a colon are skipped here. Output stops
// at 1024 characters: "a:" plus 1022 x's, with no ';' once cut. The 'z' fill would show up if the
// terminator were not written.
TEST_F(HarvestTest, FlattenedTextOfTheTagLines) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"dpc_mask: 0xff\nno colon\nxcore disabled:  2\t\n", "dpc_mask:0xff;xcore disabled:2;"},
        {"", ""},
        {"a:" + std::string(1100, 'x') + "\n", "a:" + std::string(1022, 'x')},
    };
    auto device = MakeDevice();
    for (const auto& c : cases) {
        host.File(SmiFile(0, "showharvest"), c.text);
        QvSmlHarvestInfo info;
        std::memset(&info, 'z', sizeof info);
        ASSERT_EQ(service.GetHarvestInfo(device.get(), &info), QV_SML_SUCCESS);
        EXPECT_EQ(info.text, c.want);
    }
}

// A file that was never created is reported as not supported. A file that exists but fails to read
// is reported as a read error.
TEST_F(HarvestTest, MissingOrUnreadable) {
    auto device = MakeDevice();
    QvSmlHarvestInfo info{};
    EXPECT_EQ(service.GetHarvestInfo(device.get(), &info), QV_SML_NOT_SUPPORTED);
    host.ReadError(SmiFile(0, "showharvest"));
    EXPECT_EQ(service.GetHarvestInfo(device.get(), &info), QV_SML_SYSFS_ERROR);
}

}  // namespace
