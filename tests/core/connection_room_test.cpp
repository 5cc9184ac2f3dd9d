#include "engine/connection_room.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(ConnectionRoom, NewcomersTakeTheOldestSilentConnectionsPlaceAndTheTokenKeepsOnes) {
  ConnectionRoom room({8, 32});
  // Thirty slow clients: the room keeps eight, each newcomer displacing the
  // oldest of them.
  for (std::uint64_t id = 1; id <= 30; ++id) {
    const auto admission = room.arrive(id);
    ASSERT_TRUE(admission.admitted);
    if (id <= 8) {
      EXPECT_FALSE(admission.evicted) << id;
    } else {
      EXPECT_EQ(admission.evicted, id - 8);
    }
  }
  EXPECT_EQ(room.unprovenCount(), 8u);
  // The page connects among them and shows its token: it is never displaced.
  ASSERT_TRUE(room.arrive(100).admitted);
  room.prove(100);
  for (std::uint64_t id = 200; id < 220; ++id) EXPECT_NE(room.arrive(id).evicted, 100u);
  EXPECT_EQ(room.totalCount(), 9u);
  room.leave(100);
  EXPECT_EQ(room.totalCount(), 8u);
}

TEST(ConnectionRoom, AHouseFullOfThePagesConnectionsAnswersNewcomersAtOnce) {
  ConnectionRoom room({2, 4});
  for (std::uint64_t id = 1; id <= 4; ++id) {
    ASSERT_TRUE(room.arrive(id).admitted);
    room.prove(id);
  }
  EXPECT_FALSE(room.arrive(5).admitted);
  EXPECT_EQ(room.totalCount(), 4u);
  room.leave(2);
  EXPECT_TRUE(room.arrive(6).admitted);
  // Full again, with one silent connection: the newcomer takes its place.
  const auto admission = room.arrive(7);
  EXPECT_TRUE(admission.admitted);
  EXPECT_EQ(admission.evicted, 6u);
  room.prove(6);  // too late: it was displaced
  EXPECT_EQ(room.totalCount(), 4u);
}

}  // namespace
}  // namespace velmora::engine
