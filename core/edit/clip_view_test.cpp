/*
 * Pins down how the two views treat times that fall off the tick grid: 1/11 of a second is rounded
 * down for an ordinary clip, but becomes 0 or absent for a connected one. The second test also
 * covers how a placement is chosen by id.
 */
#include "core/edit/clip_view.h"

#include <gtest/gtest.h>

#include "core/edit/timeline_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using namespace vc::testing;

TEST(ClipView, CarriesTimesAsSaturatingTicks) {
  // The out time 1/11 lies before the in time 1/2; clip_view converts them separately and does not
  // compare them.
  ClipRecord record = clip(3, q(1, 2), q(1, 11), [](ClipRecord& c) {
    c.source = 7;
    c.struck = true;
    c.through_edit = true;
    // Video is left empty to show that an absent part stays absent beside a filled audio part.
    c.tail_transition =
        Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, q(1, 4)}};
    c.zoom = ClipZoom{12, {q(1, 3), q(2, 3)}};
  });
  const ClipView view = clip_view(record);
  EXPECT_EQ(view.id, 3);
  EXPECT_TRUE(identical(view.source_in, q(1, 2)));
  EXPECT_EQ(view.source_in_ticks, kTicksPerSecond / 2);
  EXPECT_EQ(view.source_out_ticks, 23092363636);  // the whole ticks below 1/11
  EXPECT_TRUE(view.struck);
  EXPECT_TRUE(view.through_edit);
  ASSERT_TRUE(view.tail_transition.has_value());
  EXPECT_EQ(view.tail_transition->video, std::nullopt);
  EXPECT_EQ(view.tail_transition->audio,
            (TransitionSpecView{TransitionKind::Crossfade, q(1, 4), kTicksPerSecond / 4}));
  EXPECT_EQ(view.zoom, record.zoom);

  EXPECT_EQ(clip_view(clip(1, q(0), q(1))).tail_transition, std::nullopt);
}

TEST(ConnectedClipView, ActiveOnlyWithASpan) {
  const ConnectedClip image = connected(4, 2, q(3), q(1, 11), 2, ConnectedImage{77});
  // The first entry has another id and must be skipped. Two entries share id 4, and the later one
  // has no span, so an active result proves that the earlier match won.
  const std::vector<ConnectedPlacement> placements = {
      {9, 1, true, TimeRange{q(0), q(1)}},
      {4, 2, true, TimeRange{q(1), q(12, 11)}},
      {4, 2, false, std::nullopt},
  };
  const ConnectedClipView view = connected_clip_view(image, placements);
  EXPECT_EQ(view.id, 4);
  EXPECT_EQ(view.clip, 2);
  EXPECT_EQ(view.at_ticks, 3 * kTicksPerSecond);
  EXPECT_EQ(view.duration_ticks, 0);  // off the grid: 0, not the ticks below
  EXPECT_EQ(view.lane, 2u);
  EXPECT_EQ(view.frame, image.frame);
  EXPECT_EQ(view.content, ConnectedContent{ConnectedImage{77}});
  EXPECT_TRUE(view.active);
  EXPECT_EQ(view.start_ticks, kTicksPerSecond);
  // The span ends at 12/11, so the view is active with a start but no end.
  EXPECT_EQ(view.end_ticks, std::nullopt);  // off the grid: absent

  const ConnectedClipView unplaced = connected_clip_view(image, {{4, 2, false, std::nullopt}});
  EXPECT_FALSE(unplaced.active);
  EXPECT_EQ(unplaced.start_ticks, std::nullopt);
  EXPECT_EQ(unplaced.end_ticks, std::nullopt);
  // With no placement at all the result is the same as for a placement without a span.
  EXPECT_FALSE(connected_clip_view(image, {}).active);
}

}  // namespace
}  // namespace vc
