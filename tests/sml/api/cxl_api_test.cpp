// The C API frame of the CXL functions: one table row per function (null
// pointers 9, unknown device 6; the standard host has no R410-series device,
// so every query is the service's 3 and leaves the status record untouched).

#include <cstring>
#include <functional>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;

// A row for one query: its record and its status record.
template <typename Record, typename Function>
QvApiFrameRow CxlRow(const char* name, Function function) {
    return {.name = name,
            .call = [function](unsigned id, unsigned, bool n) {
                QvSmlCxlResult result{};
                Record record{};
                return int(function(id, P(n, result), P(n, record)));
            },
            .happy = QV_SML_NOT_SUPPORTED,
            .happyCheck = [function](unsigned id) {
                QvSmlCxlResult result{};
                std::strcpy(result.text, "untouched");
                Record record{};
                const int rc = function(id, &result, &record);
                EXPECT_STREQ(result.text, "untouched");
                return rc;
            }};
}

class CxlApiTest : public qvtest::QvApiFrameTest {};

TEST_F(CxlApiTest, CxlFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        CxlRow<QvSmlCxlDeviceInfo>("qvSmlGetCxlDeviceInfo", qvSmlGetCxlDeviceInfo),
        CxlRow<QvSmlCxlSensorInfo>("qvSmlGetCxlSensorInfo", qvSmlGetCxlSensorInfo),
        CxlRow<QvSmlCxlDdrInfo>("qvSmlGetCxlDdrInfo", qvSmlGetCxlDdrInfo),
        CxlRow<QvSmlCxlLtssmInfo>("qvSmlGetCxlLtssmInfo", qvSmlGetCxlLtssmInfo),
        CxlRow<QvSmlCxlStatus>("qvSmlGetCxlStatus", qvSmlGetCxlStatus),
        CxlRow<QvSmlCxlSsid>("qvSmlGetCxlSsid", qvSmlGetCxlSsid),
        CxlRow<QvSmlCxlSsid>("qvSmlSetCxlSsid", qvSmlSetCxlSsid),
    };
    qvtest::RunApiFrameRows(rows);
    // Each record alone is tested too.
    QvSmlCxlResult result{};
    QvSmlCxlSsid ssid{};
    EXPECT_EQ(qvSmlGetCxlSsid(qvtest::c_apiOneDieDevice, &result, nullptr), QV_SML_INVALID_INPUT);
    EXPECT_EQ(qvSmlSetCxlSsid(qvtest::c_apiOneDieDevice, nullptr, &ssid), QV_SML_INVALID_INPUT);
}

}  // namespace
