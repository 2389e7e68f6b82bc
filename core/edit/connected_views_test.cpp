/*
 * Builds small timelines with the testing helpers and checks the views made from them, both when
 * the timeline can be placed and when it cannot.
 */
#include "core/edit/connected_views.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using namespace vc::testing;

// Connected clip 3 hangs on struck clip 2, so it has no start but keeps its lane. Clip 9 starts at
// 8 s and lasts 5 s, which would end at 13 s, so the 10 s programme cuts it.
TEST(BuildConnectedClipViews, SortedByIdAndActiveOnlyWithASpan) {
  // Clip 2 is struck; the programme is clip 1's 10 s.
  const Timeline timeline{
      {clip(1, q(0), q(10)), clip(2, q(10), q(20), struck)},
      {connected(9, 1, q(8), q(5)), connected(3, 2, q(12), q(1), 2), connected(5, 1, q(1), q(1))}};
  const std::vector<ConnectedClipView> views = build_connected_clip_views(timeline);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].id, 3);
  EXPECT_FALSE(views[0].active);
  EXPECT_EQ(views[0].start_ticks, std::nullopt);
  EXPECT_EQ(views[0].lane, 2u);
  EXPECT_EQ(views[1].id, 5);
  EXPECT_EQ(views[1].start_ticks, kTicksPerSecond);
  EXPECT_EQ(views[2].id, 9);
  EXPECT_TRUE(views[2].active);
  EXPECT_EQ(views[2].start_ticks, 8 * kTicksPerSecond);
  EXPECT_EQ(views[2].end_ticks, 10 * kTicksPerSecond);  // cut by the programme end
  EXPECT_EQ(views[2].at_ticks, 8 * kTicksPerSecond);
}

// Combining 1/3 with INT64_MAX/2 needs denominator 6 and a numerator near three times INT64_MAX,
// which 64 bits cannot hold.
TEST(BuildConnectedClipViews, ATimelineTooLongToPlaceShowsEveryClipInactive) {
  const Rational half_max{INT64_MAX, 2};
  const Timeline timeline{{clip(1, q(1, 3), half_max)}, {connected(5, 1, q(1, 3), q(1))}};
  const std::vector<ConnectedClipView> views = build_connected_clip_views(timeline);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_FALSE(views[0].active);
  EXPECT_EQ(views[0].duration_ticks, kTicksPerSecond);
}

}  // namespace
}  // namespace vc
