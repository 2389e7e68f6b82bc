/*
 * Checks that packing clips for undo and unpacking them loses nothing: count, order, flags,
 * optional parts and the exact numerator and denominator of each time. One table-driven test sends
 * clip lists through a round trip, from the empty list to the limits of the integers, and compares
 * them part by part. The other covers appending to a list that already has clips, and equality,
 * which goes by the unpacked clips and so is looser than the round trip demands.
 */
#include "core/edit/saved_clips.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// The hardest value for the zigzag step: it maps to 2^64 - 1, which fills ten bytes of seven bits
// each.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Equal clips are not enough: a saved time must come back with its very parts.
void expect_identical(const ClipRecord& back, const ClipRecord& saved) {
  // This alone would let 2/4 come back as 1/2, since times compare by value. The checks after it
  // compare the parts.
  EXPECT_EQ(back, saved);
  EXPECT_TRUE(identical(back.source_in, saved.source_in));
  EXPECT_TRUE(identical(back.source_out, saved.source_out));
  const auto spec_parts = [](const std::optional<TransitionSpec>& a,
                             const std::optional<TransitionSpec>& b) {
    // Two absent specs match. Once both sides are known to agree on presence, testing a is enough
    // before reading both.
    return a.has_value() == b.has_value() && (!a || identical(a->duration, b->duration));
  };
  // A part missing on one side has already failed the comparison above; the condition only keeps
  // the test from reading an empty optional.
  if (saved.tail_transition && back.tail_transition) {
    EXPECT_TRUE(spec_parts(back.tail_transition->video, saved.tail_transition->video));
    EXPECT_TRUE(spec_parts(back.tail_transition->audio, saved.tail_transition->audio));
  }
  if (saved.zoom && back.zoom) {
    EXPECT_TRUE(identical(back.zoom->anchor.x, saved.zoom->anchor.x));
    EXPECT_TRUE(identical(back.zoom->anchor.y, saved.zoom->anchor.y));
  }
}

TEST(SavedClips, GiveBackEveryPartOfEveryClipInOrder) {
  const auto zoomed = [](ClipRecord& c) {
    c.zoom = ClipZoom{kZoomPercentMax, ZoomAnchor{q(1, 3), q(2, 4)}};
  };
  const auto both_tails = [](ClipRecord& c) {
    // Zero over 7 shows that even a zero duration keeps its denominator.
    c.tail_transition = Transition{TransitionSpec{TransitionKind::Crossfade, q(1, 100)},
                                   TransitionSpec{TransitionKind::Crossfade, q(0, 7)}};
  };
  const auto everything = [&](ClipRecord& c) {
    c.enabled = false;
    c.struck = true;
    c.through_edit = true;
    c.source = 42;
    both_tails(c);
    zoomed(c);
  };
  // Stored values are outside input: the parts a check would refuse must
  // still come back as they went in.
  const auto extremes = [](ClipRecord& c) {
    c.source = kMin;
    c.tail_transition =
        Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, Rational{kMin, -1}}};
    // The percent is written as one raw byte, so 255 is the largest it can hold, while the anchor
    // parts go through the varints.
    c.zoom = ClipZoom{255, ZoomAnchor{Rational{-1, 0}, Rational{kMax, kMax}}};
  };
  const struct {
    std::string name;
    std::vector<ClipRecord> clips;
  } cases[] = {
      {"none", {}},
      {"plain", {clip(1, q(0), q(1))}},
      {"unreduced times keep their parts", {clip(2, q(2, 4), q(6, 4))}},
      {"every flag and optional part",
       {clip(3, q(1), q(2), struck), clip(4, q(2), q(3), through),
        clip(5, q(3), q(4), tail(q(1, 2))), clip(6, q(4), q(5), audio_tail(q(1, 50))),
        clip(7, q(5), q(6), both_tails), clip(8, q(6), q(7), zoomed),
        clip(kMax, q(kMax - 1, kMax), q(1, kMax), everything)}},
      {"the extremes of every number",
       {clip(kMin, Rational{kMin, kMin}, Rational{kMax, -1}, extremes),
        clip(-1, Rational{-1, 1}, Rational{0, 0}), clip(0, q(0), q(0))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SavedClips saved(c.clips);
    const std::vector<ClipRecord> back = saved.unpacked();
    // An ASSERT, because the loop below indexes the unpacked list by the same count.
    ASSERT_EQ(back.size(), c.clips.size());
    for (std::size_t i = 0; i < back.size(); ++i) expect_identical(back[i], c.clips[i]);
    EXPECT_EQ(saved, SavedClips(c.clips));
  }
}

TEST(SavedClips, AppendAfterTheClipsAlreadyThereAndCompareAsTheirClips) {
  const SavedClips saved{clip(2, q(1), q(2)), clip(3, q(2), q(3), struck)};
  std::vector<ClipRecord> clips = {clip(1, q(0), q(1))};
  saved.append_to(clips);
  EXPECT_EQ(clips, (std::vector<ClipRecord>{clip(1, q(0), q(1)), clip(2, q(1), q(2)),
                                            clip(3, q(2), q(3), struck)}));
  // As the clips compare: the same times with other parts are equal, another
  // flag is not.
  EXPECT_EQ(SavedClips{clip(2, q(2, 2), q(2))}, SavedClips{clip(2, q(1), q(4, 2))});
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_NE(saved, (SavedClips{clip(2, q(1), q(2)), clip(3, q(2), q(3))}));
  EXPECT_NE(saved, SavedClips{});
}

}  // namespace
}  // namespace vc
