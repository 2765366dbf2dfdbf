// The C API frame of the power-play table functions: one table row per
// function (null pointers 9, unknown device 6, die out of range 7, in the
// function's order; one happy path), and the load of a caller's file.

#include <string>
#include <vector>

#include "qvsml.h"
#include "tests/sml/api/telemetry_api_test_support.h"

namespace {

using qvtest::QvApiFrameRow;
using qvtest::P;
using namespace qvsml;

class PptableApiTest : public qvtest::QvTelemetryApiTest {
protected:
    // After the base SetUp, both dies of every driver serve a two-line table dump. The host also
    // gets a firmware directory plus a source table file whose text is table.
    void SetUp() override {
        QvTelemetryApiTest::SetUp();
        for (const auto& driver : drivers)
            for (unsigned die : {0u, 1u}) driver->SetFile(die, SELVO_SMI_DUMPPPTABLE, "version: 3\npower: 300\n");
        gpus.Host().Dir("/lib/firmware").File("/src/table.bin", "table");
        // source is the path the load functions receive, as Host().Real gives it for
        // /src/table.bin.
        source = gpus.Host().Real("/src/table.bin");
    }
    std::string source;
};

TEST_F(PptableApiTest, FrameOfEveryFunction) {
    // Not const, because the two load rows are pushed afterwards and their calls capture the path.
    std::vector<QvApiFrameRow> rows = {
        {.name = "qvSmlDumpPptable",
         .call =
             [](unsigned id, unsigned, bool n) {
                 QvSmlPptableData t{};
                 return int(qvSmlDumpPptable(id, P(n, t)));
             }},
        {.name = "qvSmlRestorePptable",
         .call =
             [](unsigned id, unsigned, bool) {
                 return int(qvSmlRestorePptable(id));
             },
         .pointers = false},
        {.name = "qvSmlDumpDiePptable",
         .call =
             [](unsigned id, unsigned die, bool n) {
                 QvSmlPptableData t{};
                 return int(qvSmlDumpDiePptable(id, die, P(n, t)));
             },
         .die = true},
        {.name = "qvSmlRestoreDiePptable",
         .call =
             [](unsigned id, unsigned die, bool) {
                 return int(qvSmlRestoreDiePptable(id, die));
             },
         .pointers = false,
         .die = true},
    };
    // Copied so that each load lambda holds its path by value instead of reaching into the
    // fixture.
    const std::string path = source;
    rows.push_back({.name = "qvSmlLoadPptable",
                    .call = [path](unsigned id, unsigned, bool n) {
                        return int(qvSmlLoadPptable(id, n ? nullptr : path.c_str()));
                    }});
    rows.push_back({.name = "qvSmlLoadDiePptable",
                    .call = [path](unsigned id, unsigned die, bool n) {
                        return int(qvSmlLoadDiePptable(id, die, n ? nullptr : path.c_str()));
                    },
                    .die = true});
    qvtest::RunApiFrameRows(rows);
}

TEST_F(PptableApiTest, LoadCopiesTheTableAndTellsTheDie) {
    // Loading for die 1 copies the source text to /lib/firmware/pptable.bin and writes 1 to
    // updatepptable in that die's smi directory.
    ASSERT_EQ(qvSmlLoadDiePptable(qvtest::c_apiTwoDieDevice, 1, source.c_str()), QV_SML_SUCCESS);
    EXPECT_EQ(gpus.Host().Read("/lib/firmware/pptable.bin"), "table");
    EXPECT_EQ(gpus.Host().Read(gpus.SmiDir(qvtest::stdhost::c_twoDie, 1) + "updatepptable"), "1\n");
    QvSmlPptableData table{};
    // The dump joins the served lines with semicolons and drops the space after each colon, so
    // version: 3 and power: 300 become version:3;power:300;.
    ASSERT_EQ(qvSmlDumpPptable(qvtest::c_apiOneDieDevice, &table), QV_SML_SUCCESS);
    EXPECT_STREQ(table.data, "version:3;power:300;");
}

}  // namespace
