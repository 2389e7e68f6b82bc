/*
 * Traces the two rules of the stream clock with small numbers: ticks rounded up, and slots filled
 * up to a frame's own. Both return the rise and store the new maximum, so successive calls on one
 * clock build on each other and their order matters.
 */
#include "core/export/stream_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace vc {
namespace {

// 1/3 s is 333.3 ticks, rounded up to 334; 2/3 s is 666.7, so the clock stands at 667 and rises by
// the difference, 333.
TEST(AdvanceStreamClock, RisesByTheNewTicks) {
  StreamClock clock{.multiplier = 1000, .divisor = 1, .largest = 0};
  EXPECT_EQ(advance_stream_clock(clock, 1, 3), 334);
  EXPECT_EQ(clock.largest, 334);
  EXPECT_EQ(advance_stream_clock(clock, 2, 3), 333);
  EXPECT_EQ(clock.largest, 667);
  EXPECT_EQ(advance_stream_clock(clock, 1, 2), 0);
  EXPECT_EQ(clock.largest, 667);
  EXPECT_EQ(advance_stream_clock(clock, -1000, 3), 0);  // ceil(-333.3) = -333: no rise
}

TEST(AdvanceStreamClock, DivisorBelowOneCountsAsOne) {
  StreamClock clock{.multiplier = 1000, .divisor = 0, .largest = 0};
  // The product 7 * 0 is replaced as a whole, so the 7 goes too and 3 * 1000 / 1 remains.
  EXPECT_EQ(advance_stream_clock(clock, 3, 7), 3000);
  EXPECT_EQ(clock.largest, 3000);
}

TEST(AdvanceStreamClock, RefusesTickCountsOutsideSixtyFourBits) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  StreamClock clock{.multiplier = 1000, .divisor = 1, .largest = 5};
  EXPECT_EQ(advance_stream_clock(clock, kLargest, 1), 0);
  EXPECT_EQ(advance_stream_clock(clock, kMin, 1), 0);
  EXPECT_EQ(clock.largest, 5);
  StreamClock huge{.multiplier = i128{1} << 100, .divisor = 1, .largest = 0};
  EXPECT_EQ(advance_stream_clock(huge, kLargest, 1), 0);  // the product passes 128 bits
  EXPECT_EQ(huge.largest, 0);
  StreamClock edge{.multiplier = 1, .divisor = 1, .largest = 0};
  EXPECT_EQ(advance_stream_clock(edge, kLargest, 1), kLargest);  // the largest tick itself is fine
}

TEST(FillStreamClockSlots, AFrameFillsEverySlotUpToItsOwn) {
  StreamClock clock{.multiplier = 30, .divisor = 1, .largest = 0};
  EXPECT_EQ(fill_stream_clock_slots(clock, 0, 1), 1);   // slot 0 at once
  EXPECT_EQ(fill_stream_clock_slots(clock, 1, 30), 1);  // slot 1
  EXPECT_EQ(fill_stream_clock_slots(clock, 2, 30), 1);
  EXPECT_EQ(fill_stream_clock_slots(clock, 1, 20), 0);  // 1.5 slots: before the last filled one
  // 1/6 s is slot 5, so six slots are filled in total, three of them earlier.
  EXPECT_EQ(fill_stream_clock_slots(clock, 1, 6), 3);   // slots 3, 4 and 5
  EXPECT_EQ(clock.largest, 6);
  StreamClock negative{.multiplier = 30, .divisor = 1, .largest = 0};
  EXPECT_EQ(fill_stream_clock_slots(negative, -1, 60), 0);  // floor(-0.5) + 1 = 0
  StreamClock edge{.multiplier = 1, .divisor = 1, .largest = 0};
  // The added 1 pushes the count past 64 bits, although the tick rule accepts this same time.
  EXPECT_EQ(fill_stream_clock_slots(edge, std::numeric_limits<int64_t>::max(), 1), 0);
}

}  // namespace
}  // namespace vc
