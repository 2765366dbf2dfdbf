// The C API frame of the optical-module functions: one table row per function
// (null pointers 9, unknown device 6; one happy path on the standard host).

#include <functional>
#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::P;
using qvtest::QvApiFrameRow;
using namespace qvtest::stdhost;

// Serves three modules' status blocks, an info text and an empty control file on die 0 of the
// one-die device.
class OpticalModuleApiTest : public qvtest::QvApiFrameTest {
protected:
    void Customize(qvtest::QvFakeGpuHost& g) override {
        std::string status;
        // Every block carries the numbers 1 to 8. The happy check reads the 8 that ends the third
        // block.
        for (int m = 0; m < 3; ++m) status += "temp: 1 2\nvcc: 3\nbias: 4\nrx: 5 6\ntx: 7 8\n";
        g.DieFile(c_oneDie, 0, "qsfpstatus", status);
        std::string info = "info: 51 56";  // "QV" for module 0, then zeros
        // Nine empty info lines follow the first, for ten lines in all.
        for (int k = 1; k < 10; ++k) info += "\ninfo:";
        g.DieFile(c_oneDie, 0, "qsfpinfo", info + "\n");
        g.DieFile(c_oneDie, 0, "qsfpctl", "");
    }
};

TEST_F(OpticalModuleApiTest, OpticalModuleFunctions) {
    const std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlGetOpticalModuleStatus",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlOpticalModuleStatus modules[3];
             unsigned count = 3;
             return int(qvSmlGetOpticalModuleStatus(id, P(n, modules[0]), P(n, count)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlOpticalModuleStatus modules[3] = {};
             unsigned count = 3;
             const int rc = qvSmlGetOpticalModuleStatus(id, modules, &count);
             EXPECT_EQ(modules[2].values[5], 8u);
             return rc;
         }},
        {.name = "qvSmlGetOpticalModuleInfo",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlOpticalModuleInfo modules[3];
             unsigned count = 3;
             return int(qvSmlGetOpticalModuleInfo(id, P(n, modules[0]), P(n, count)));
         },
         .happyCheck = [](unsigned id) {
             QvSmlOpticalModuleInfo modules[3] = {};
             // Room for two while three modules are served. The call fails with
             // QV_SML_INPUT_TOO_SMALL and writes the needed count, 3, back. The retry that follows
             // reuses that count and succeeds.
             unsigned count = 2;
             EXPECT_EQ(qvSmlGetOpticalModuleInfo(id, modules, &count), QV_SML_INPUT_TOO_SMALL);
             EXPECT_EQ(count, 3u);
             const int rc = qvSmlGetOpticalModuleInfo(id, modules, &count);
             EXPECT_STREQ(modules[0].vendorName, "QV");
             return rc;
         }},
        // The plain control file of the standard host reads back the selector: type 0, no readings.
        {.name = "qvSmlGetOpticalModulePower",
         .call = [](unsigned id, unsigned, bool n) {
             QvSmlOpticalModulePower modules[3];
             unsigned count = 3;
             return int(qvSmlGetOpticalModulePower(id, P(n, modules[0]), P(n, count)));
         }},
    };
    qvtest::RunApiFrameRows(rows);
}

}  // namespace
