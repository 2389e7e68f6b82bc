/*
 * Pins down which error validation reports, and for which id, when a timeline breaks one or
 * several rules. Most tables pair a fault with a later one in the same timeline, so a change in
 * the order of the checks shows up as a different error. The tables go through one helper that
 * runs validate_timeline and compares kind and id together. Further tests sweep awkward numerators
 * and denominators, check that a refused replacement changes nothing, and compare the texts given
 * for a stored shadow.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit/edit_error.h"
#include "core/edit/timeline.h"
#include "core/edit/timeline_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using namespace vc::testing;
using enum TimelineErrorKind;

struct ValidationCase {
  std::string name;
  Timeline timeline;
  std::optional<TimelineError> expected;  // none: valid
};

// The ASSERT leaves this helper at the first case that is wrongly accepted, so the cases after it
// in that table do not run; a wrong kind or id is reported and the loop goes on.
void expect_validation(const std::vector<ValidationCase>& cases) {
  for (const ValidationCase& c : cases) {
    auto result = validate_timeline(c.timeline);
    if (c.expected) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.expected)
          << c.name << ": got " << timeline_error_text(result.error());
    } else {
      // The streamed text is evaluated just when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.name << ": got " << timeline_error_text(result.error());
    }
  }
}

auto disabled = [](ClipRecord& c) { c.enabled = false; };

// The order shown is duplicate id, disabled, empty, unreduced, off grid, mixed sources, not
// canonical. For example, 2/22 to 1 is both unreduced and, as 1/11, off the grid, and NotReduced
// is reported.
TEST(ValidateTimeline, PerClipChecksRunInTheirFixedOrder) {
  // The two [0, 5) and [5, 10) clips are the base of the seam cases: plain they should have been
  // one clip, while a through edit, a strike or another zoom on the second makes the cut
  // legitimate. A tail transition on the first does not, so that case still blames clip 2.
  expect_validation({
      {"no clips", Timeline{}, std::nullopt},
      {"duplicate wins over disabled and empty",
       Timeline{{clip(1, q(0), q(5)), clip(1, q(5), q(5), disabled)}, {}},
       TimelineError{DuplicateId, 1}},
      {"disabled wins over empty", Timeline{{clip(3, q(2), q(2), disabled)}, {}},
       TimelineError{Disabled, 3}},
      {"[2, 2) is empty", Timeline{{clip(3, q(2), q(2))}, {}}, TimelineError{EmptyClip, 3}},
      {"reversed is empty", Timeline{{clip(3, q(4), q(2))}, {}}, TimelineError{EmptyClip, 3}},
      {"empty wins over unreduced", Timeline{{clip(3, q(2, 4), q(1, 2))}, {}},
       TimelineError{EmptyClip, 3}},
      {"in stored as 2/4", Timeline{{clip(3, q(2, 4), q(1))}, {}}, TimelineError{NotReduced, 3}},
      {"out stored as 4/2", Timeline{{clip(3, q(0), q(4, 2))}, {}}, TimelineError{NotReduced, 3}},
      {"unreduced wins over off grid", Timeline{{clip(3, q(2, 22), q(1))}, {}},
       TimelineError{NotReduced, 3}},
      {"out at 1/11", Timeline{{clip(3, q(0), q(1, 11))}, {}}, TimelineError{OffTickGrid, 3}},
      {"mixed sources wins over not canonical",
       Timeline{{clip(1, q(0), q(5)), clip(2, q(5), q(10), [](ClipRecord& c) { c.source = 1; })},
                {}},
       TimelineError{MixedSources, 2}},
      {"touching plain clips", Timeline{{clip(1, q(0), q(5)), clip(2, q(5), q(10))}, {}},
       TimelineError{NotCanonical, 2}},
      {"through edit keeps the seam",
       Timeline{{clip(1, q(0), q(5)), clip(2, q(5), q(10), through)}, {}}, std::nullopt},
      {"struck second clip", Timeline{{clip(1, q(0), q(5)), clip(2, q(5), q(10), struck)}, {}},
       std::nullopt},
      {"different zoom",
       Timeline{{clip(1, q(0), q(5)), clip(2, q(5), q(10),
                                           [](ClipRecord& c) {
                                             c.zoom = ClipZoom{10, {}};
                                           })},
                {}},
       std::nullopt},
      {"a tail transition does not make a seam",
       Timeline{
           {clip(1, q(0), q(5), [](ClipRecord& c) { c.tail_transition = video_crossfade(q(1)); }),
            clip(2, q(5), q(10))},
           {}},
       TimelineError{NotCanonical, 2}},
  });
}

TEST(ValidateTimeline, OverlapIsJudgedInSourceOrderAfterEveryClipPasses) {
  // In the first case clip 7 [5, 10) is listed before clip 8 [0, 6), but in source order 8 comes
  // first and 7 starts at 5, before 8 ends at 6, so 7 is named. Ending at 5 instead makes the two
  // touch, which is allowed. A struck clip still takes part: 8 overlaps 7 although it is struck.
  expect_validation({
      {"later-starting clip reported", Timeline{{clip(7, q(5), q(10)), clip(8, q(0), q(6))}, {}},
       TimelineError{Overlap, 7}},
      {"out of source order but apart", Timeline{{clip(7, q(5), q(10)), clip(8, q(0), q(5))}, {}},
       std::nullopt},
      {"equal starts keep list order",
       Timeline{{clip(7, q(0), q(3)), clip(8, q(0), q(6), struck)}, {}}, TimelineError{Overlap, 8}},
      {"a clip fault wins over an overlap",
       Timeline{{clip(1, q(0), q(10)), clip(2, q(2), q(4), disabled)}, {}},
       TimelineError{Disabled, 2}},
      {"a clip fault wins over a connected fault",
       Timeline{{clip(1, q(0), q(10), disabled)}, {connected(1, 1, q(0), q(1), 0)}},
       TimelineError{Disabled, 1}},
  });
}

// A stored timeline may hold any parts at all; none may be taken for a time, and
// none may reach a division.
TEST(ValidateTimeline, MalformedPartsAreNotReduced) {
  // Ends with a zero or negative denominator, or a negative numerator, cannot be ordered reliably,
  // so the emptiness check is skipped for them. That is why 0/0 to 0/0 gives NotReduced and not
  // EmptyClip.
  expect_validation({
      {"zero denominator in", Timeline{{clip(1, q(1, 0), q(5))}, {}}, TimelineError{NotReduced, 1}},
      {"zero denominator out", Timeline{{clip(1, q(0), q(1, 0))}, {}},
       TimelineError{NotReduced, 1}},
      {"0/0 both ends", Timeline{{clip(1, q(0, 0), q(0, 0))}, {}}, TimelineError{NotReduced, 1}},
      {"negative denominator out", Timeline{{clip(1, q(0), q(5, -1))}, {}},
       TimelineError{NotReduced, 1}},
      {"negative denominator in", Timeline{{clip(1, q(5, -1), q(0))}, {}},
       TimelineError{NotReduced, 1}},
      {"both parts negative", Timeline{{clip(1, q(-1, -2), q(1))}, {}},
       TimelineError{NotReduced, 1}},
      {"negative numerator", Timeline{{clip(1, q(-1, 2), q(1))}, {}}, TimelineError{NotReduced, 1}},
      {"most negative parts", Timeline{{clip(1, q(INT64_MIN, -1), q(INT64_MIN, INT64_MIN))}, {}},
       TimelineError{NotReduced, 1}},
      {"second clip damaged after a good one",
       Timeline{{clip(1, q(0), q(5)), clip(2, q(6), q(7, 0))}, {}}, TimelineError{NotReduced, 2}},
  });
}

// Every combination of awkward parts: validation never trusts a value that
// rational_from_parts would refuse, and never traps (the sanitizer build checks).
TEST(ValidateTimeline, AcceptsOnlyValuesTheConstructorWouldGive) {
  // Seven values in four nested loops make 2401 combinations, each tried once as the two ends of a
  // clip and once as the attachment and duration of a connected clip.
  const int64_t parts[] = {0, 1, 2, -1, INT64_MIN, INT64_MAX, kTicksPerSecond};
  // Equality goes by value, so is_valid_reduced is needed as well to rule out parts such as 2/2,
  // which are worth a plain 1.
  auto sound = [](const Rational& r) {
    return rational_from_parts(r.num, r.den) == r && is_valid_reduced(r);
  };
  for (int64_t a : parts) {
    for (int64_t b : parts) {
      for (int64_t c : parts) {
        for (int64_t d : parts) {
          // Brace initialisation stores the parts untouched, so values that rational_from_parts
          // would refuse do reach the validator.
          const Rational x{a, b};
          const Rational y{c, d};
          // Tested in one direction: an accepted timeline must have sound values, while a refusal
          // asserts nothing. The order comparison comes last so that it runs on sound values
          // alone.
          if (validate_timeline(Timeline{{clip(1, x, y)}, {}})) {
            EXPECT_TRUE(sound(x) && sound(y) && x < y) << a << "/" << b << " " << c << "/" << d;
          }
          // Here x is the attachment point in host [0, 10) and y the duration. The out point 10 is
          // already outside the host, hence the strict x < 10.
          if (validate_timeline(Timeline{{clip(1, q(0), q(10))}, {connected(1, 1, x, y)}})) {
            EXPECT_TRUE(sound(x) && sound(y) && x < q(10) && y > q(0))
                << a << "/" << b << " " << c << "/" << d;
          }
        }
      }
    }
  }
}

// The order shown is duplicate id, unknown host, outside the host, empty, then the attachment
// point's form and grid, then the duration's form and grid, then lane and frame. Attachment 1/11
// with duration 2/4 therefore gives OffTickGrid, since the attachment is finished before the
// duration is looked at.
TEST(ValidateTimeline, ConnectedRulesRunInTheirFixedOrder) {
  // Host 1 plays [0, 10) of the source at output [0, 10); host 2 is struck.
  const std::vector<ClipRecord> hosts = {clip(1, q(0), q(10)), clip(2, q(20), q(30), struck)};
  auto with = [&](std::vector<ConnectedClip> list) { return Timeline{hosts, std::move(list)}; };
  // Everything but the frame is valid here: host 1, attachment 1, duration 1 and the builder's
  // default lane 1. A refusal can then come from the frame alone.
  auto frame = [](ConnectedFrame f) {
    ConnectedClip c = connected(5, 1, q(1), q(1));
    c.frame = f;
    return c;
  };
  // A host covers its in point but not its out point, so 10 on host [0, 10) is outside, as is 19
  // on host [20, 30). Being struck does not stop a host from being attached to. A duration of 0/0
  // counts as empty, while 1/0 is reported as unreduced. For frames, cx and cy run from 0 to 10000
  // and size from 1 to 10000.
  expect_validation({
      {"valid, also on a struck host",
       with({connected(5, 1, q(0), q(1)), connected(6, 2, q(29), q(1))}), std::nullopt},
      {"duplicate wins over unknown host",
       with({connected(5, 1, q(0), q(1)), connected(5, 9, q(0), q(1))}),
       TimelineError{ConnectedDuplicateId, 5}},
      {"unknown host", with({connected(5, 9, q(0), q(1))}), TimelineError{ConnectedUnknownClip, 5}},
      {"at the host's out point", with({connected(5, 1, q(10), q(1))}),
       TimelineError{ConnectedOutsideClip, 5}},
      {"before the host's in point", with({connected(5, 2, q(19), q(1))}),
       TimelineError{ConnectedOutsideClip, 5}},
      {"outside wins over empty", with({connected(5, 1, q(10), q(0))}),
       TimelineError{ConnectedOutsideClip, 5}},
      {"zero duration", with({connected(5, 1, q(1), q(0))}), TimelineError{ConnectedEmpty, 5}},
      {"0/0 duration", with({connected(5, 1, q(1), q(0, 0))}), TimelineError{ConnectedEmpty, 5}},
      {"negative duration", with({connected(5, 1, q(1), q(-1))}), TimelineError{ConnectedEmpty, 5}},
      {"empty wins over unreduced", with({connected(5, 1, q(2, 4), q(0))}),
       TimelineError{ConnectedEmpty, 5}},
      {"at 2/4", with({connected(5, 1, q(2, 4), q(1))}), TimelineError{ConnectedNotReduced, 5}},
      {"at 1/0", with({connected(5, 1, q(1, 0), q(1))}), TimelineError{ConnectedNotReduced, 5}},
      {"at with a negative part", with({connected(5, 1, q(1, -2), q(1))}),
       TimelineError{ConnectedNotReduced, 5}},
      {"at off grid wins over duration unreduced", with({connected(5, 1, q(1, 11), q(2, 4))}),
       TimelineError{ConnectedOffTickGrid, 5}},
      {"duration 1/0", with({connected(5, 1, q(1), q(1, 0))}),
       TimelineError{ConnectedNotReduced, 5}},
      {"duration 2/4", with({connected(5, 1, q(1), q(2, 4))}),
       TimelineError{ConnectedNotReduced, 5}},
      {"duration 1/11", with({connected(5, 1, q(1), q(1, 11))}),
       TimelineError{ConnectedOffTickGrid, 5}},
      {"lane 0 wins over a bad frame", with({[&] {
         ConnectedClip c = frame({0, 0, 0});
         // The frame of size 0 is left in place, so the clip breaks two rules and the lane has to
         // be the one reported.
         c.lane = 0;
         return c;
       }()}),
       TimelineError{ConnectedOnStoryline, 5}},
      {"size 0", with({frame({0, 0, 0})}), TimelineError{ConnectedBadFrame, 5}},
      {"cx 10001", with({frame({10001, 0, 1})}), TimelineError{ConnectedBadFrame, 5}},
      {"cy 10001", with({frame({0, 10001, 1})}), TimelineError{ConnectedBadFrame, 5}},
      {"size 10001", with({frame({0, 0, 10001})}), TimelineError{ConnectedBadFrame, 5}},
      {"largest frame", with({frame({10000, 10000, 10000})}), std::nullopt},
      {"smallest frame", with({frame({0, 0, 1})}), std::nullopt},
  });
}

// Host 1 plays source [0, 10) at output [0, 10), so attachment points can be read directly as
// output times.
TEST(ValidateTimeline, LaneOverlapNamesTheLaterStart) {
  const std::vector<ClipRecord> hosts = {clip(1, q(0), q(10)), clip(2, q(20), q(30), struck)};
  auto with = [&](std::vector<ConnectedClip> list) { return Timeline{hosts, std::move(list)}; };
  // Clips 5 [4, 8) and 6 [0, 5) share [4, 5), and 5 is blamed because it starts later, whichever
  // is listed first. With equal starts at 2 the larger id, 9, is blamed although it is listed
  // first. The clip on struck host 2 has no place in the output, so it cannot collide with 5 even
  // on the same lane.
  expect_validation({
      {"touching on one lane", with({connected(5, 1, q(0), q(5)), connected(6, 1, q(5), q(3))}),
       std::nullopt},
      {"later start listed first", with({connected(5, 1, q(4), q(4)), connected(6, 1, q(0), q(5))}),
       TimelineError{ConnectedLaneOverlap, 5}},
      {"later start listed second",
       with({connected(5, 1, q(0), q(5)), connected(6, 1, q(4), q(4))}),
       TimelineError{ConnectedLaneOverlap, 6}},
      {"equal starts give the larger id",
       with({connected(9, 1, q(2), q(1)), connected(3, 1, q(2), q(5))}),
       TimelineError{ConnectedLaneOverlap, 9}},
      {"other lanes", with({connected(5, 1, q(0), q(5)), connected(6, 1, q(4), q(4), 2)}),
       std::nullopt},
      {"a struck host has no span",
       with({connected(5, 1, q(0), q(10)), connected(6, 2, q(20), q(5))}), std::nullopt},
  });
}

TEST(ValidateTimeline, ATimelineTooLongToPlaceSkipsTheLaneRule) {
  // The clip's length needs a numerator beyond 64 bits, so no placement exists.
  const Rational half_max{INT64_MAX, 2};
  // Both connected clips share a lane, an attachment point and a duration, so they would certainly
  // overlap if they could be placed. Passing shows that the failed placement is not itself turned
  // into an error.
  Timeline timeline{{clip(1, q(1, 3), half_max)},
                    {connected(5, 1, q(1, 3), q(1)), connected(6, 1, q(1, 3), q(1))}};
  EXPECT_TRUE(validate_timeline(timeline).has_value());
}

TEST(ReplaceConnectedClipsChecked, RefusalLeavesTheTimelineAsItWas) {
  Timeline timeline{{clip(1, q(0), q(10))}, {connected(5, 1, q(0), q(2))}};
  const Timeline before = timeline;
  // Clip 5 covers [0, 2) and clip 6 covers [1, 3) on the same lane, so 6 is named as the later
  // start.
  auto refused = replace_connected_clips_checked(
      timeline, {connected(5, 1, q(0), q(2)), connected(6, 1, q(1), q(2))});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (TimelineError{ConnectedLaneOverlap, 6}));
  // The whole timeline is compared with the copy taken before the call, so a half-applied list
  // would be noticed.
  EXPECT_EQ(timeline, before);

  // The given list replaces the old one instead of adding to it: clip 5 is gone afterwards and 7
  // stands alone.
  ASSERT_TRUE(replace_connected_clips_checked(timeline, {connected(7, 1, q(3), q(2))}));
  EXPECT_EQ(timeline.connected, (std::vector<ConnectedClip>{connected(7, 1, q(3), q(2))}));
}

struct ShadowCase {
  std::string name;
  Shadow shadow;
  std::optional<std::string> expected;  // none: trusted
};

// Validation comes first, then the id counter of the connected clips, then each clip in list order
// for its source, its end and its id counter.
TEST(CheckStoredShadow, FirstFailureGivesTheText) {
  const Rational duration = q(20);
  auto shadow = [](std::vector<ClipRecord> clips, std::vector<ConnectedClip> list,
                   int64_t next_clip, int64_t next_connected) {
    return Shadow{Timeline{std::move(clips), std::move(list)}, next_clip, next_connected};
  };
  auto source = [](int64_t s) { return [s](ClipRecord& c) { c.source = s; }; };
  // Several cases hold more than one fault to fix that order. In "another source" clip 1 also ends
  // at 25, past the 20 s source, and its id equals the counter, yet the source is reported. In
  // "clips in order" clip -2 passes, and clip 7 ends at 21 and is past counter 3, so its end is
  // reported. Texts from validation write the id as ClipId(9), while the shadow's own checks write
  // the bare number.
  const std::vector<ShadowCase> cases = {
      {"trusted", shadow({clip(1, q(0), q(20))}, {connected(2, 1, q(0), q(1))}, 2, 3),
       std::nullopt},
      {"no clips", shadow({}, {}, 1, 1), std::nullopt},
      {"clip id at the counter", shadow({clip(1, q(0), q(5)), clip(4, q(6), q(9))}, {}, 4, 1),
       "clip 4 is at or past the id counter"},
      {"validation first", shadow({clip(9, q(0), q(5), disabled)}, {}, 1, 1),
       "clip ClipId(9) is disabled, which is not supported yet"},
      {"a damaged time", shadow({clip(1, q(0), q(5, 0))}, {}, 2, 1),
       "clip ClipId(1) stores an unreduced rational"},
      {"connected counter before the clips",
       shadow({clip(1, q(0), q(20), source(3))}, {connected(3, 1, q(0), q(1))}, 1, 3),
       "connected clip 3 is at or past the id counter"},
      {"another source", shadow({clip(1, q(0), q(25), source(1))}, {}, 1, 1),
       "clip 1 references another source"},
      {"past the end before the counter", shadow({clip(1, q(0), q(25))}, {}, 1, 1),
       "clip 1 runs past the end of the source"},
      {"clips in order", shadow({clip(-2, q(0), q(5)), clip(7, q(6), q(21))}, {}, 3, 1),
       "clip 7 runs past the end of the source"},
      {"ending exactly at the end", shadow({clip(1, q(10), q(20))}, {}, 2, 1), std::nullopt},
  };
  for (const ShadowCase& c : cases) {
    auto result = check_stored_shadow(c.shadow, duration);
    if (c.expected) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result.has_value()) << c.name << ": got " << result.error();
    }
  }
}

}  // namespace
}  // namespace vc
