/*
 * Checks how GetAllVirtualizedDeviceIds fills the fixed id record from a map keyed by device id:
 * in ascending key order, at most 128 entries, replacing any earlier count.
 */
#include "sml/core/device_ids.h"

#include "qvsml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qvsml {
namespace {

using ::testing::ElementsAre;

// ---- Device id lists -------------------------------------------------------------------

TEST(GetAllVirtualizedDeviceIds, AscendingAndBoundedByTheRecord) {
    using Ids = QvSmlVirtualDeviceIds;
    std::map<unsigned, int> devices;
    // 130 ids, 100 through 229, are more than the record's 128, so the last one kept is 227.
    for (unsigned id = 100; id < 100 + 130; ++id) devices[id] = 0;
    Ids ids{};
    ids.count = 999;
    GetAllVirtualizedDeviceIds(devices, &ids);
    ASSERT_EQ(ids.count, 128);
    EXPECT_EQ(ids.ids[0], 100u);
    EXPECT_EQ(ids.ids[127], 227u);

    // Inserted out of order; std::map keeps keys sorted, so 101, 103, 105 come out, and the stale
    // count of 128 drops to 3.
    std::map<unsigned, int> few = {{105, 0}, {101, 0}, {103, 0}};
    GetAllVirtualizedDeviceIds(few, &ids);
    ASSERT_EQ(ids.count, 3);
    EXPECT_THAT(std::vector<unsigned>(ids.ids, ids.ids + 3), ElementsAre(101u, 103u, 105u));
}

}  // namespace
}  // namespace qvsml
