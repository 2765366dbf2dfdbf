#include "sml/core/caller_room.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace qvsml {
namespace {

TEST(CallerRoom, ShortRoomTakesTheNeededSize) {
    struct Case {
        unsigned room;
        std::size_t needed;
        bool shortOfRoom;
        unsigned roomAfter;
    };
    const Case cases[] = {
        {5, 5, false, 5},  // exactly enough
        {9, 5, false, 9},  // more than enough: the room is left as given
        {4, 5, true, 5},   // one short: the needed size is written back
        {0, 1, true, 1},   // no room for the terminating NUL
        {0, 0, false, 0},  // nothing needed
    };
    for (const auto& c : cases) {
        unsigned room = c.room;
        EXPECT_EQ(ShortOfRoom(room, c.needed), c.shortOfRoom) << c.room << " for " << c.needed;
        EXPECT_EQ(room, c.roomAfter) << c.room << " for " << c.needed;
    }
}

}  // namespace
}  // namespace qvsml
