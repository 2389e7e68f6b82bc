/*
 * Checks snapping at the edges of the tolerance, on a tie and with no keyframes to snap to.
 */
#include "core/media/keyframe_snap.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(KeyframeSnap, SnapsWithinTheTolerance) {
  const std::vector<Rational> keyframes = {{0, 1}, {2, 1}, {4, 1}};
  struct Case {
    int64_t requested;
    int64_t expected;
  };
  // With a tolerance of 10, a distance of 10 still snaps and 11 does not; 2'000'009 is 9 past the
  // keyframe at two seconds.
  const Case cases[] = {
      {-5, 0},   // a negative request looks up time 0
      {10, 0},   // at the tolerance
      {11, 11},  // one past it
      {2'000'009, 2'000'000},
      {1'999'990, 2'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(snap_times_to_keyframes(std::vector{c.requested}, keyframes, 10),
              std::vector{c.expected});
  }
}

TEST(KeyframeSnap, ATieGoesToTheEarlierKeyframe) {
  const std::vector<Rational> keyframes = {{0, 1}, {2, 1}};
  // One second is equally far from both keyframes, and the tolerance just reaches either, so only
  // the tie rule decides.
  EXPECT_EQ(snap_times_to_keyframes(std::vector<int64_t>{1'000'000}, keyframes, 1'000'000),
            std::vector<int64_t>{0});
}

TEST(KeyframeSnap, WithoutKeyframesEveryTimeStays) {
  const std::vector<int64_t> times = {-5, 3, 7};
  EXPECT_EQ(snap_times_to_keyframes(times, std::nullopt, 1'000'000), times);
  // An empty list takes another path than nullopt: each time is looked up and finds nothing.
  EXPECT_EQ(snap_times_to_keyframes(times, std::span<const Rational>{}, 1'000'000), times);
  EXPECT_TRUE(snap_times_to_keyframes({}, std::span<const Rational>{}, 10).empty());
}

}  // namespace
}  // namespace vc
