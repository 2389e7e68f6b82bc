/*
 * Checks which edit point a range of skipped source time picks out of a clip list. The cases share
 * a list with two gaps where they can, and bring their own clips for through edits, backward jumps
 * and struck clips.
 */
#include "core/edit/internal/seam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

TEST(FindSeam, ChoosesTheGapWithTheGreatestOverlap) {
  // Gaps [4, 6] after clip 1 and [10, 12] after clip 2.
  const std::vector<ClipRecord> three = {clip(1, q(0), q(4)), clip(2, q(6), q(10)),
                                         clip(3, q(12), q(20))};
  struct Case {
    std::string name;
    std::vector<ClipRecord> clips;
    TimeRange seam;
    std::optional<FoundSeam> expected;
  };
  // The seam [5, 11] meets the gaps in [5, 6] and [10, 11], a length of 1 each, so the earlier gap
  // wins. The seam [5, 13] meets them in lengths 1 and 2, so the later one does.
  const Case cases[] = {
      {"the gap itself", three, range(q(4), q(6)), FoundSeam{1, range(q(4), q(6))}},
      {"equal overlaps choose the first", three, range(q(5), q(11)),
       FoundSeam{1, range(q(4), q(6))}},
      {"the greater overlap wins", three, range(q(5), q(13)), FoundSeam{2, range(q(10), q(12))}},
      {"inside played material", three, range(q(2), q(3)), std::nullopt},
      {"touching a gap is no overlap", three, range(q(6), q(8)), std::nullopt},
      {"a through edit has no gap",
       {clip(100, q(0), q(5)), clip(1, q(5), q(10), through)},
       range(q(4), q(6)),
       std::nullopt},
      {"a jump back in the source has no gap",
       {clip(2, q(6), q(10)), clip(1, q(0), q(4))},
       range(q(0), q(10)),
       std::nullopt},
      {"struck clips between are skipped",
       {clip(1, q(0), q(4)), clip(3, q(4), q(6), struck), clip(2, q(6), q(10))},
       range(q(4), q(6)),
       FoundSeam{1, range(q(4), q(6))}},
      {"unreduced seam ends compare by value", three, range(Rational{8, 2}, Rational{12, 2}),
       FoundSeam{1, range(q(4), q(6))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The found gap is compared too, not just the clip id.
    EXPECT_EQ(find_seam(c.clips, c.seam), c.expected);
  }
}

}  // namespace
}  // namespace vc
