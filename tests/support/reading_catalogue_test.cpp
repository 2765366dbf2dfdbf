#include "tests/support/reading_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A row's name picks it in fuzz inputs and names it in reports: no two rows
// share one.
TEST(ReadingCatalogueRowsTest, EveryRowHasANameOfItsOwn) {
    std::set<std::string> names;
    for (const auto& row : qvtest::QvReadings()) EXPECT_TRUE(names.insert(row.Key()).second) << row.Key();
    EXPECT_GT(names.size(), 300u);
}

// The files a row names are in the sweep's family form, and a file is named
// once per row.
TEST(ReadingCatalogueRowsTest, FilesAreNamedAsTheSweepNamesThem) {
    for (const auto& row : qvtest::QvReadings()) {
        std::set<std::string> files;
        for (const std::string& file : row.Files()) {
            EXPECT_FALSE(file.empty()) << row.Key();
            if (file.empty()) continue;
            EXPECT_TRUE(files.insert(file).second) << row.Key() << " names " << file << " twice";
            EXPECT_NE(file.rfind("device/", 0), 0u) << row.Key() << ": " << file << " is relative to the device";
            EXPECT_EQ(file.find("smi/"), std::string::npos)
                << row.Key() << ": " << file << " (a die's folder is smi*/)";
            EXPECT_EQ(file.find("smi1/"), std::string::npos) << row.Key() << ": " << file;
        }
    }
}

}  // namespace
