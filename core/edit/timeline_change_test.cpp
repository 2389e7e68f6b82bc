/*
 * Tests how replayed clip ids and the counter for fresh ones work together.
 */
#include "core/edit/timeline_change.h"

#include <gtest/gtest.h>

#include <vector>

namespace vc {
namespace {

TEST(ClipIdSource, ReplayHandsOutTheRecordedIdsThenFreshOnesPastTheLargest) {
  ClipIdSource source = ClipIdSource::replaying({ClipId{7}, ClipId{3}});
  ClipId next_free{5};
  std::vector<ClipId> given;
  // Id 7 lifts the counter from 5 to 8, id 3 leaves it there, then 8 and 9 are fresh.
  for (int i = 0; i < 4; ++i) given.push_back(source.next(next_free));
  EXPECT_EQ(given, (std::vector<ClipId>{ClipId{7}, ClipId{3}, ClipId{8}, ClipId{9}}));
  EXPECT_TRUE(source.handed_out().empty());
}

}  // namespace
}  // namespace vc
