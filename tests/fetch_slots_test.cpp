// The two fetch slots, taken and given back from anywhere.
#include "handler/fetch_slots.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

TEST(fetchSlotsTest, CapacityTwoAndInterchangeable) {
  fetchSlots slots;
  EXPECT_TRUE(slots.tryTake());
  EXPECT_TRUE(slots.tryTake());
  EXPECT_FALSE(slots.tryTake());
  slots.release();
  EXPECT_TRUE(slots.tryTake());
  slots.release();
  slots.release();
  slots.release();  // one too many frees nothing that was not taken
  EXPECT_EQ(slots.taken(), 0);
  {
    const auto lease = fetchSlotLease::take(slots);
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(slots.taken(), 1);
  }
  EXPECT_EQ(slots.taken(), 0);
}

}  // namespace
