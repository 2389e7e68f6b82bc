#include "core/edit/internal/restore_step.h"

#include <gtest/gtest.h>

#include "core/edit/timeline_change.h"
#include "core/edit/timeline_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using namespace vc::testing;

TEST(RestoreStep, RegionPutsSavedClipsAfterTheClipsBeforeItWhateverTheirOrder) {
  // The clips now inside [4, 6] are replaced by the saved run, which goes after
  // every clip ending at or before 4, even though one of those comes last.
  std::vector<ClipRecord> clips = {clip(7, q(8), q(10)), clip(5, q(4), q(5)), clip(6, q(5), q(6)),
                                   clip(2, q(0), q(3))};
  const RegionRestore step{{clip(3, q(4), q(6))}, {q(4), q(6)}};
  apply_restore_step(step, clips);
  EXPECT_EQ(clips, (std::vector<ClipRecord>{clip(2, q(0), q(3)), clip(3, q(4), q(6)),
                                            clip(7, q(8), q(10))}));
}

TEST(RestoreStep, RegionKeepsClipsReachingOutOfTheRange) {
  std::vector<ClipRecord> clips = {clip(1, q(0), q(4)), clip(8, q(4), q(7)), clip(9, q(7), q(10))};
  const RegionRestore step{{clip(2, q(4), q(5)), clip(3, q(5), q(6))}, {q(4), q(6)}};
  apply_restore_step(step, clips);
  // [4, 7) is not inside [4, 6], so it stays, after the saved run.
  EXPECT_EQ(clips,
            (std::vector<ClipRecord>{clip(1, q(0), q(4)), clip(2, q(4), q(5)), clip(3, q(5), q(6)),
                                     clip(8, q(4), q(7)), clip(9, q(7), q(10))}));
}

TEST(RestoreStep, WholeReplacesTheList) {
  std::vector<ClipRecord> clips = {clip(4, q(0), q(1))};
  const std::vector<ClipRecord> saved = {clip(1, q(0), q(5)), clip(2, q(6), q(9))};
  apply_restore_step(WholeRestore{saved}, clips);
  EXPECT_EQ(clips, saved);
}

TEST(RestoreStep, RegionBoundsAreInclusive) {
  // [2, 4] and [3, 4] lie inside [2, 4] and go; the clip starting a tick
  // before 2 reaches out of it and stays, after the saved run.
  const Rational before_start{2 * kTicksPerSecond - 1, kTicksPerSecond};
  std::vector<ClipRecord> clips = {clip(1, q(2), q(4)), clip(2, before_start, q(3)),
                                   clip(3, q(3), q(4))};
  apply_restore_step(RegionRestore{{clip(5, q(2), q(4))}, {q(2), q(4)}}, clips);
  EXPECT_EQ(clips, (std::vector<ClipRecord>{clip(5, q(2), q(4)), clip(2, before_start, q(3))}));
}

}  // namespace
}  // namespace vc
