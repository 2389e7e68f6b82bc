/*
 * Checks the range filters on a small hand-made list and the id table against a plain linear
 * search.
 */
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
  // [4, 6) only touches the kept clip's end and the struck clip's start, and [8, 9) the struck
  // clip's end, so neither filter returns them.
  const std::vector<TimeRange> ranges = {range(q(4), q(6)), range(q(3), q(5)), range(q(7), q(9)),
                                         range(q(8), q(9))};
  EXPECT_EQ(ranges_over_kept_clips(ranges, clips), std::vector<TimeRange>{range(q(3), q(5))});
  EXPECT_EQ(ranges_over_struck_clips(ranges, clips), std::vector<TimeRange>{range(q(7), q(9))});
}

// Ids spread over the whole range, and ids that fill a short range as a
// timeline's do, each with repeats and with ids next to them that are absent.
TEST(IdTable, FindsTheFirstPositionOfEachIdAndNothingForOthers) {
  std::vector<ClipId> spread;
  // Id 7 is no multiple of 3, so it occurs only at positions 999, 1999 and 2999 and must be found
  // at 999.
  for (int64_t k = 0; k < 3000; ++k) spread.push_back(k % 1000 == 999 ? ClipId{7} : ClipId{k * 3});
  // The smallest int64_t beside non-negative ids makes the span at least 2^63, which forces the
  // hashed form.
  spread.push_back(std::numeric_limits<int64_t>::min());
  spread.push_back(kMax);
  std::vector<ClipId> dense;
  // Multiples of 500 move up by 9000 and leave holes such as 500. The ids then run from 1 to
  // 12000, and with 3001 entries the span 11999 stays just under 4 * 3001 + 64 = 12068, so this
  // list gets direct slots.
  for (int64_t k = 3000; k > 0; --k) dense.push_back(k % 500 == 0 ? ClipId{k + 9000} : ClipId{k});
  dense.push_back(17);
  struct Case {
    std::vector<ClipId> ids;
    std::vector<ClipId> absent;
  };
  const std::vector<Case> cases = {
      {spread, {1, 8998, 9000, -3}},
      {dense, {0, 500, 3001, 8999, 12001, -1, kMax}},
      {{}, {0}},
  };
  for (const Case& c : cases) {
    const IdTable table(c.ids);
    for (std::size_t position = 0; position < c.ids.size(); ++position) {
      const auto first = std::ranges::find(c.ids, c.ids[position]) - c.ids.begin();
      EXPECT_EQ(table.find(c.ids[position]), static_cast<std::size_t>(first)) << position;
    }
    for (ClipId absent : c.absent) EXPECT_EQ(table.find(absent), std::nullopt) << absent;
  }
}

}  // namespace
}  // namespace vc
