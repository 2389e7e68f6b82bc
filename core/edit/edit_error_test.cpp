/*
 * Checks the exact text that timeline_error_text gives for each TimelineErrorKind. The table is
 * both the expected wording and a record of the declaration order, and the loop verifies the two
 * together.
 */
#include "core/edit/edit_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vc {
namespace {

using enum EditErrorKind;

TEST(TimelineError, EveryCaseHasItsText) {
  using enum TimelineErrorKind;
  // Rows follow the enum's order, clip errors with id 4 and connected-clip errors with id 2.
  // DuplicateId uses -4 to show that a negative id keeps its sign in the text.
  const std::vector<std::pair<TimelineError, std::string>> cases = {
      {{EmptyClip, 4}, "clip ClipId(4) has no duration"},
      {{Overlap, 4}, "clip ClipId(4) overlaps another clip in source time"},
      {{NotCanonical, 4}, "clip ClipId(4) should have been joined to the clip preceding it"},
      {{MixedSources, 4}, "clip ClipId(4) references a different source than the first clip"},
      {{DuplicateId, -4}, "clip id ClipId(-4) appears more than once"},
      {{NotReduced, 4}, "clip ClipId(4) stores an unreduced rational"},
      {{OffTickGrid, 4}, "clip ClipId(4) has a time that is not a whole number of ticks"},
      {{Disabled, 4}, "clip ClipId(4) is disabled, which is not supported yet"},
      {{ConnectedDuplicateId, 2}, "connected clip id ConnectedClipId(2) appears more than once"},
      {{ConnectedUnknownClip, 2},
       "connected clip ConnectedClipId(2) is connected to a clip that does not exist"},
      {{ConnectedOutsideClip, 2},
       "connected clip ConnectedClipId(2) is connected at a point outside its clip"},
      {{ConnectedEmpty, 2}, "connected clip ConnectedClipId(2) has no duration"},
      {{ConnectedNotReduced, 2}, "connected clip ConnectedClipId(2) stores an unreduced rational"},
      {{ConnectedOffTickGrid, 2},
       "connected clip ConnectedClipId(2) has a time that is not a whole number of ticks"},
      {{ConnectedOnStoryline, 2},
       "connected clip ConnectedClipId(2) is on lane 0, which is the storyline"},
      {{ConnectedBadFrame, 2},
       "connected clip ConnectedClipId(2) has a frame outside the safe box"},
      {{ConnectedLaneOverlap, 2},
       "connected clip ConnectedClipId(2) overlaps another on the same lane"},
  };
  // A kind added without a row fails here, before the loop runs.
  ASSERT_EQ(cases.size(), kTimelineErrorCount);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Row i must hold the kind whose value is i. With the count checked above, that leaves no kind
    // missing or listed twice, and it guards the order on which the text lookup by index depends.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind), i) << "declaration order";
    EXPECT_EQ(timeline_error_text(cases[i].first), cases[i].second);
  }
}

}  // namespace
}  // namespace vc
