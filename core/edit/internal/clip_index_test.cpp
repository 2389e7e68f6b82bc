#include "core/edit/internal/clip_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

TEST(RangesOverClips, CountOnlyAPositiveOverlap) {
  const std::vector<ClipRecord> clips = {clip(2, q(6), q(8), struck), clip(1, q(0), q(4))};
  const std::vector<TimeRange> ranges = {range(q(4), q(6)), range(q(3), q(5)), range(q(7), q(9)),
                                         range(q(8), q(9))};
  EXPECT_EQ(ranges_over_kept_clips(ranges, clips), std::vector<TimeRange>{range(q(3), q(5))});
  EXPECT_EQ(ranges_over_struck_clips(ranges, clips), std::vector<TimeRange>{range(q(7), q(9))});
}

}  // namespace
}  // namespace vc
