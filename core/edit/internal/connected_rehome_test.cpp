#include "core/edit/internal/connected_rehome.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

TEST(RehomeConnectedClips, EachClipGoesToTheClipHoldingItsPoint) {
  // Clip 3 comes first in the list but last in the source; [9, 12) is removed.
  const std::vector<ClipRecord> clips = {clip(3, q(12), q(20)), clip(1, q(0), q(5)),
                                         clip(2, q(5), q(9), struck)};
  std::vector<ConnectedClip> list = {
      connected(10, 1, q(5), q(1)),    // at the host's out point: to 2, struck as it is
      connected(11, 1, q(4), q(1)),    // still held: stays
      connected(12, 1, q(10), q(1)),   // in removed time: goes
      connected(13, 99, q(12), q(1)),  // its host is gone: to 3
      connected(14, 2, q(8), q(1), 4),
  };
  rehome_connected_clips(list, clips);
  EXPECT_EQ(list, (std::vector<ConnectedClip>{
                      connected(10, 2, q(5), q(1)), connected(11, 1, q(4), q(1)),
                      connected(13, 3, q(12), q(1)), connected(14, 2, q(8), q(1), 4)}));

  rehome_connected_clips(list, {});
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace vc
