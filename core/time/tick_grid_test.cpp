/*
 * Checks the tick grid, its conversions to other units, frame snapping and grid moves, and then
 * the lookups in a list of times. Expected values are worked out by hand or built from simpler
 * grid functions that earlier tests cover. Malformed fractions are built with q or directly, as
 * neither way refuses a zero or negative denominator.
 */
#include "core/time/tick_grid.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/time/rational_testing.h"
#include "core/time/time_lookup.h"

namespace vc {
namespace {

using testing::kMax;

using testing::q;

// Compares the parts, not just the value, so an unreduced result fails; the message shows both
// fractions.
void expect_identical(const Rational& got, const Rational& want) {
  EXPECT_TRUE(identical(got, want))
      << rational_debug_text(got) << " != " << rational_debug_text(want);
}

TEST(TickGrid, CommonRatesLieOnTheGrid) {
  // The first row holds audio rates and the second frame rates. Each must divide kTicksPerSecond
  // for one period to be a whole number of ticks.
  for (int64_t rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000,
                       12,   15,    24,    25,    30,    48,    50,    60,    100,   120,    240}) {
    EXPECT_TRUE(is_on_tick_grid(q(1, rate))) << rate;
  }
  // One frame at these rates lasts 1001/rate seconds. The 1001 is in the numerator, so only the
  // rate has to divide the grid.
  for (int64_t rate : {24000, 30000, 60000}) EXPECT_TRUE(is_on_tick_grid(q(1001, rate))) << rate;
  EXPECT_TRUE(is_on_tick_grid(q(1, 3)));
  EXPECT_TRUE(is_on_tick_grid(q(1, 7)));
  EXPECT_FALSE(is_on_tick_grid(q(1, 11)));
  EXPECT_TRUE(is_on_tick_grid(q(11, 33)));  // tested in reduced form
}

TEST(TickGrid, TicksAndFlooring) {
  // 254016000000 / 48000 = 5292000.
  EXPECT_EQ(exact_ticks(q(1, 48000)), 5292000);
  EXPECT_EQ(exact_ticks(q(1001, 24000)), 10594584000);
  EXPECT_EQ(exact_ticks(q(1, 11)), std::nullopt);
  // A whole number of seconds is on the grid, but this tick count is far beyond 64 bits.
  EXPECT_EQ(exact_ticks(q(kMax, 1)), std::nullopt);

  expect_identical(floor_to_tick_grid(q(1, 11)), rational_reduce(23092363636, kTicksPerSecond));
  expect_identical(floor_to_tick_grid(q(2, 4)), q(1, 2));
  EXPECT_EQ(saturating_ticks(q(1, 11)), 23092363636);
  // The same time saturates here instead of giving none.
  EXPECT_EQ(saturating_ticks(q(kMax, 1)), kMax);
  EXPECT_EQ(saturating_ticks(q(1, 3)), kTicksPerSecond / 3);
}

TEST(TickGrid, MalformedDenominatorsNeverDivideByZero) {
  EXPECT_FALSE(is_on_tick_grid(q(1, 0)));
  EXPECT_EQ(exact_ticks(q(1, 0)), std::nullopt);
  // Neither the exact nor the floored form has a count, which leaves the maximum.
  EXPECT_EQ(saturating_ticks(q(1, 0)), kMax);
  EXPECT_FALSE(is_on_tick_grid(q(1, -2)));
  // A denominator below 1 counts as 1, so this reads as 5 seconds.
  EXPECT_EQ(rational_to_micros(q(5, 0)), 5000000);
}

TEST(TickGrid, Microseconds) {
  // The remaining third of a microsecond is cut off, not rounded.
  EXPECT_EQ(rational_to_micros(q(1, 3)), 333333);
  EXPECT_EQ(rational_to_micros(q(3, 2)), 1500000);
  EXPECT_EQ(rational_to_micros(q(kMax, 1)), kMax);
}

TEST(TickGrid, RoundedMilliseconds) {
  EXPECT_EQ(rational_to_rounded_millis(q(1, 2000)), 1);  // a half goes up
  // A third of a millisecond is below one half and goes down.
  EXPECT_EQ(rational_to_rounded_millis(q(1, 3000)), 0);
  EXPECT_EQ(rational_to_rounded_millis(q(3, 2)), 1500);
  EXPECT_EQ(rational_to_rounded_millis(Rational{7, 0}), 0);
  EXPECT_EQ(rational_to_rounded_millis(q(kMax, 1)), kMax);
}

TEST(TickGrid, FrameSnap) {
  struct Case {
    Rational fps, t, want;
  };
  // At 24 fps the middle of the first frame is 1/48. The third row is the same halfway case at
  // 24000/1001 fps, where a frame lasts 1001/24000 seconds.
  const Case cases[] = {
      {q(24, 1), q(1, 48), q(1, 24)},  // exactly halfway goes later
      {q(24, 1), q(1, 49), q(0, 1)},
      {q(24000, 1001), q(1001, 48000), q(1001, 24000)},
      {q(25, 1), q(2, 1), q(2, 1)},
  };
  for (const Case& c : cases) {
    auto got = snap_to_frame_grid(c.fps, c.t);
    ASSERT_TRUE(got);
    expect_identical(*got, c.want);
  }
  EXPECT_EQ(snap_to_frame_grid(q(0, 1), q(1, 2)), std::nullopt);
  EXPECT_EQ(snap_to_frame_grid(q(24, 0), q(1, 2)), std::nullopt);
}

TEST(TickGrid, FloorMove) {
  const Rational tick{1, kTicksPerSecond};
  // Both on the grid: handed back exactly as passed, unreduced.
  EXPECT_TRUE(
      identical(floor_move_to_tick_grid(q(2, 4), q(1, 4), Direction::Later).point, q(2, 4)));

  // Earlier: point stays, target floor(9/22) lies one tick further than 1/2 - floor(1/11).
  const GridMove earlier = floor_move_to_tick_grid(q(1, 2), q(1, 11), Direction::Earlier);
  expect_identical(earlier.point, q(1, 2));
  // 9/22 floors to 103915636363 ticks, and 1/2 is 127008000000. The distance is 23092363637,
  // against 23092363636 for the floored 1/11.
  expect_identical(earlier.by, *rational_add(floor_to_tick_grid(q(1, 11)), tick));

  // Later: point and target 24/143 are both floored.
  const GridMove later = floor_move_to_tick_grid(q(1, 11), q(1, 13), Direction::Later);
  // 1/11 + 1/13 = 24/143, and neither 11 nor 13 divides the grid.
  expect_identical(later.point, floor_to_tick_grid(q(1, 11)));
  expect_identical(later.by, *rational_saturating_sub(floor_to_tick_grid(q(24, 143)),
                                                      floor_to_tick_grid(q(1, 11))));

  // An earlier move past zero stops at zero.
  const GridMove past_zero = floor_move_to_tick_grid(q(1, 2), q(7, 11), Direction::Earlier);
  // 7/11 is more than 1/2, so the distance shrinks to the whole way back to zero.
  expect_identical(past_zero.by, q(1, 2));

  // Overflow hands the pair back unchanged.
  const GridMove overflow = floor_move_to_tick_grid(q(kMax, 1), q(1, 11), Direction::Later);
  // The sum is (11 x kMax + 1)/11, which does not reduce, so its numerator cannot fit.
  EXPECT_TRUE(identical(overflow.point, q(kMax, 1)) && identical(overflow.by, q(1, 11)));
}

TEST(TimeLookup, NearestAndLastAtOrBefore) {
  // In ascending order, with a gap whose midpoint, 2, is equally far from both entries.
  const std::vector<Rational> list{q(1, 1), q(3, 1)};
  EXPECT_EQ(nearest_time(list, q(2, 1)), q(1, 1));  // a tie goes to the earlier
  EXPECT_EQ(nearest_time(list, q(5, 2)), q(3, 1));
  EXPECT_EQ(nearest_time(list, q(3, 1)), q(3, 1));
  EXPECT_EQ(nearest_time(list, q(0, 1)), q(1, 1));
  EXPECT_EQ(nearest_time(list, q(9, 1)), q(3, 1));
  // An empty list has no nearest time.
  EXPECT_EQ(nearest_time({}, q(2, 1)), std::nullopt);
  EXPECT_EQ(last_time_at_or_before(list, q(3, 1)), q(3, 1));
  EXPECT_EQ(last_time_at_or_before(list, q(2, 1)), q(1, 1));
  // The time is before the first entry, so nothing lies at or before it.
  EXPECT_EQ(last_time_at_or_before(list, q(1, 2)), std::nullopt);
}

}  // namespace
}  // namespace vc
