#include "core/time/tick_grid.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/time/time_lookup.h"

namespace vc {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

Rational r(int64_t num, int64_t den) { return Rational{num, den}; }

void expect_identical(const Rational& got, const Rational& want) {
  EXPECT_TRUE(identical(got, want)) << rational_debug_text(got) << " != "
                                    << rational_debug_text(want);
}

TEST(TickGrid, CommonRatesLieOnTheGrid) {
  for (int64_t rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400,
                       192000, 12, 15, 24, 25, 30, 48, 50, 60, 100, 120, 240}) {
    EXPECT_TRUE(is_on_tick_grid(r(1, rate))) << rate;
  }
  for (int64_t rate : {24000, 30000, 60000}) EXPECT_TRUE(is_on_tick_grid(r(1001, rate))) << rate;
  EXPECT_TRUE(is_on_tick_grid(r(1, 3)));
  EXPECT_TRUE(is_on_tick_grid(r(1, 7)));
  EXPECT_FALSE(is_on_tick_grid(r(1, 11)));
  EXPECT_TRUE(is_on_tick_grid(r(11, 33)));  // tested in reduced form
}

TEST(TickGrid, TicksAndFlooring) {
  EXPECT_EQ(exact_ticks(r(1, 48000)), 5292000);
  EXPECT_EQ(exact_ticks(r(1001, 24000)), 10594584000);
  EXPECT_EQ(exact_ticks(r(1, 11)), std::nullopt);
  EXPECT_EQ(exact_ticks(r(kMax, 1)), std::nullopt);

  expect_identical(floor_to_tick_grid(r(1, 11)),
                   rational_reduce(23092363636, kTicksPerSecond));
  expect_identical(floor_to_tick_grid(r(2, 4)), r(1, 2));
  EXPECT_EQ(saturating_ticks(r(1, 11)), 23092363636);
  EXPECT_EQ(saturating_ticks(r(kMax, 1)), kMax);
  EXPECT_EQ(saturating_ticks(r(1, 3)), kTicksPerSecond / 3);
}

TEST(TickGrid, MalformedDenominatorsNeverDivideByZero) {
  EXPECT_FALSE(is_on_tick_grid(r(1, 0)));
  EXPECT_EQ(exact_ticks(r(1, 0)), std::nullopt);
  EXPECT_EQ(saturating_ticks(r(1, 0)), kMax);
  EXPECT_FALSE(is_on_tick_grid(r(1, -2)));
  EXPECT_EQ(rational_to_micros(r(5, 0)), 5000000);
}

TEST(TickGrid, Microseconds) {
  EXPECT_EQ(rational_to_micros(r(1, 3)), 333333);
  EXPECT_EQ(rational_to_micros(r(3, 2)), 1500000);
  EXPECT_EQ(rational_to_micros(r(kMax, 1)), kMax);
}

TEST(TickGrid, RoundedMilliseconds) {
  EXPECT_EQ(rational_to_rounded_millis(r(1, 2000)), 1);  // a half goes up
  EXPECT_EQ(rational_to_rounded_millis(r(1, 3000)), 0);
  EXPECT_EQ(rational_to_rounded_millis(r(3, 2)), 1500);
  EXPECT_EQ(rational_to_rounded_millis(Rational{7, 0}), 0);
  EXPECT_EQ(rational_to_rounded_millis(r(kMax, 1)), kMax);
}

TEST(TickGrid, FrameSnap) {
  struct Case {
    Rational fps, t, want;
  };
  const Case cases[] = {
      {r(24, 1), r(1, 48), r(1, 24)},  // exactly halfway goes later
      {r(24, 1), r(1, 49), r(0, 1)},
      {r(24000, 1001), r(1001, 48000), r(1001, 24000)},
      {r(25, 1), r(2, 1), r(2, 1)},
  };
  for (const Case& c : cases) {
    auto got = snap_to_frame_grid(c.fps, c.t);
    ASSERT_TRUE(got);
    expect_identical(*got, c.want);
  }
  EXPECT_EQ(snap_to_frame_grid(r(0, 1), r(1, 2)), std::nullopt);
  EXPECT_EQ(snap_to_frame_grid(r(24, 0), r(1, 2)), std::nullopt);
}

TEST(TickGrid, FloorMove) {
  const Rational tick{1, kTicksPerSecond};
  // Both on the grid: handed back exactly as passed, unreduced.
  EXPECT_TRUE(identical(floor_move_to_tick_grid(r(2, 4), r(1, 4), Direction::Later).point, r(2, 4)));

  // Earlier: point stays, target floor(9/22) lies one tick further than 1/2 - floor(1/11).
  const GridMove earlier = floor_move_to_tick_grid(r(1, 2), r(1, 11), Direction::Earlier);
  expect_identical(earlier.point, r(1, 2));
  expect_identical(earlier.by, *rational_add(floor_to_tick_grid(r(1, 11)), tick));

  // Later: point and target 24/143 are both floored.
  const GridMove later = floor_move_to_tick_grid(r(1, 11), r(1, 13), Direction::Later);
  expect_identical(later.point, floor_to_tick_grid(r(1, 11)));
  expect_identical(later.by, *rational_saturating_sub(floor_to_tick_grid(r(24, 143)),
                                                       floor_to_tick_grid(r(1, 11))));

  // An earlier move past zero stops at zero.
  const GridMove past_zero = floor_move_to_tick_grid(r(1, 2), r(7, 11), Direction::Earlier);
  expect_identical(past_zero.by, r(1, 2));

  // Overflow hands the pair back unchanged.
  const GridMove overflow = floor_move_to_tick_grid(r(kMax, 1), r(1, 11), Direction::Later);
  EXPECT_TRUE(identical(overflow.point, r(kMax, 1)) && identical(overflow.by, r(1, 11)));
}

TEST(TimeLookup, NearestAndLastAtOrBefore) {
  const std::vector<Rational> list{r(1, 1), r(3, 1)};
  EXPECT_EQ(nearest_time(list, r(2, 1)), r(1, 1));  // a tie goes to the earlier
  EXPECT_EQ(nearest_time(list, r(5, 2)), r(3, 1));
  EXPECT_EQ(nearest_time(list, r(3, 1)), r(3, 1));
  EXPECT_EQ(nearest_time(list, r(0, 1)), r(1, 1));
  EXPECT_EQ(nearest_time(list, r(9, 1)), r(3, 1));
  EXPECT_EQ(nearest_time({}, r(2, 1)), std::nullopt);
  EXPECT_EQ(last_time_at_or_before(list, r(3, 1)), r(3, 1));
  EXPECT_EQ(last_time_at_or_before(list, r(2, 1)), r(1, 1));
  EXPECT_EQ(last_time_at_or_before(list, r(1, 2)), std::nullopt);
}

}  // namespace
}  // namespace vc
