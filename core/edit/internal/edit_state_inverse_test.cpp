/*
 * Checks how lists of ranges or ids become lists of edit commands, and how the struck parts of a
 * clip list are cut down to a range. The expected commands are written out in full, so their order
 * is checked as well as their content.
 */
#include "core/edit/internal/edit_state_inverse.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

TEST(CommandsFromLists, OneCommandPerEntry) {
  const std::vector<TimeRange> ranges = {range(q(1), q(2)), range(q(3), q(4))};
  EXPECT_EQ(toggle_strike_commands(ranges),
            (std::vector<Command>{structural(ToggleStrike{ranges[0]}),
                                  structural(ToggleStrike{ranges[1]})}));
  EXPECT_EQ(restore_commands_for_ranges(ranges, false),
            (std::vector<Command>{structural(RestoreStrike{ranges[0]}),
                                  structural(RestoreStrike{ranges[1]})}));
  EXPECT_EQ(restore_commands_for_ranges(ranges, true),
            (std::vector<Command>{structural(RestoreRegion{ranges[0]}),
                                  structural(RestoreRegion{ranges[1]})}));
  // The ids are given out of numeric order to show that they are not sorted.
  EXPECT_EQ(delete_export_range_commands({4, 2}),
            (std::vector<Command>{Command{AnnotationCommand{DeleteExportRange{4}}},
                                  Command{AnnotationCommand{DeleteExportRange{2}}}}));
  EXPECT_TRUE(toggle_strike_commands({}).empty());
}

TEST(StrikeCommandsInRange, CoversTheStruckPartsInside) {
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(2), struck), clip(2, q(2), q(4)),
                                         clip(3, q(4), q(10), struck)};
  // The range covers the clip that plays and merely touches the struck ones on either side.
  EXPECT_TRUE(strike_commands_in_range(clips, range(q(2), q(4))).empty());
  EXPECT_EQ(strike_commands_in_range(clips, range(q(5), q(6))),
            std::vector<Command>{structural(ToggleStrike{range(q(5), q(6))})});
  // The struck clips are trimmed to the range, and the playing clip between them keeps the toggles
  // apart.
  EXPECT_EQ(strike_commands_in_range(clips, range(q(1), q(5))),
            (std::vector<Command>{structural(ToggleStrike{range(q(1), q(2))}),
                                  structural(ToggleStrike{range(q(4), q(5))})}));
}

}  // namespace
}  // namespace vc
