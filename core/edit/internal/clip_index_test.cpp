#include "core/edit/internal/clip_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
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

TEST(IdTable, FindsTheFirstPositionOfEachIdAndNothingForOthers) {
  // Enough ids to fill many slots and collide, with repeats and the extremes.
  std::vector<ClipId> ids;
  for (int64_t k = 0; k < 3000; ++k) ids.push_back(k % 1000 == 999 ? ClipId{7} : ClipId{k * 3});
  ids.push_back(std::numeric_limits<int64_t>::min());
  ids.push_back(kMax);
  const IdTable table(ids);
  for (std::size_t position = 0; position < ids.size(); ++position) {
    const auto first = std::ranges::find(ids, ids[position]) - ids.begin();
    EXPECT_EQ(table.find(ids[position]), static_cast<std::size_t>(first)) << position;
  }
  for (ClipId absent : {ClipId{1}, ClipId{8998}, ClipId{9000}, ClipId{-3}}) {
    EXPECT_EQ(table.find(absent), std::nullopt) << absent;
  }
  EXPECT_EQ(IdTable({}).find(0), std::nullopt);
}

}  // namespace
}  // namespace vc
