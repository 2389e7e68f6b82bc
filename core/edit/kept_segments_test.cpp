/*
 * Checks the kept-segment functions mostly through tables of small timelines with hand-worked
 * results. The cases fix how clips group into segments, which order the segments come in, how
 * overlapping transcript items are counted and how crossfades are bounded. One deliberately
 * overflowing timeline is shared by the two error checks.
 */
#include "core/edit/kept_segments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

TransitionSpec crossfade_spec(Rational d) {
  return TransitionSpec{TransitionKind::Crossfade, d};
}

// The length is INT64_MAX/2 - 1/3 = (3 * INT64_MAX - 2)/6. That fraction is already in lowest
// terms and its numerator exceeds 64 bits, so reducing cannot rescue it.
const Timeline kOverflowing{{clip(1, q(1, 3), q(INT64_MAX, 2))}, {}};

struct KeptCase {
  std::string name;
  Rational duration;
  // Without a value the test passes a null timeline, which is not the same input as a timeline
  // with no clips.
  std::optional<Timeline> timeline;
  std::vector<KeptSegment> segments;
  Rational total;
};

TEST(ComputeKeptSegments, GroupsPlayingClipsThatContinueInTheSource) {
  // Each row changes one condition of the grouping: a struck clip between, a gap in the source, or
  // a change of order. The row with 2/4 and 1/2 shows that clips are joined by the value of their
  // times, not by numerator and denominator.
  const std::vector<KeptCase> cases = {
      {"no timeline keeps the whole source", q(10), std::nullopt, {{q(0), q(10)}}, q(10)},
      {"no timeline over an empty source keeps nothing", q(0), std::nullopt, {}, q(0)},
      {"one clip over the source",
       q(10),
       Timeline{{clip(1, q(0), q(10))}, {}},
       {{q(0), q(10)}},
       q(10)},
      {"a through edit plays as one segment",
       q(10),
       Timeline{{clip(1, q(0), q(5)), clip(2, q(5), q(10), through)}, {}},
       {{q(0), q(10)}},
       q(10)},
      {"a struck clip between separates",
       q(15),
       Timeline{{clip(1, q(0), q(5)), clip(2, q(5), q(10), struck), clip(3, q(10), q(15))}, {}},
       {{q(0), q(5)}, {q(10), q(15)}},
       q(10)},
      {"a struck clip separates even when the kept clips continue each other",
       q(15),
       Timeline{{clip(1, q(0), q(5)), clip(2, q(12), q(14), struck), clip(3, q(5), q(10))}, {}},
       {{q(0), q(5)}, {q(5), q(10)}},
       q(10)},
      {"a gap in the source separates",
       q(15),
       Timeline{{clip(1, q(0), q(5)), clip(2, q(10), q(15))}, {}},
       {{q(0), q(5)}, {q(10), q(15)}},
       q(10)},
      {"a reordered timeline keeps timeline order",
       q(20),
       Timeline{{clip(1, q(10), q(20)), clip(2, q(0), q(10))}, {}},
       {{q(10), q(20)}, {q(0), q(10)}},
       q(20)},
      {"equal values in other parts continue",
       q(2),
       Timeline{{clip(1, q(0), Rational{2, 4}), clip(2, q(1, 2), q(2))}, {}},
       {{q(0), q(2)}},
       q(2)},
      {"everything struck", q(10), Timeline{{clip(1, q(0), q(10), struck)}, {}}, {}, q(0)},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = compute_kept_segments(c.duration, c.timeline ? &*c.timeline : nullptr);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->segments, c.segments);
    EXPECT_EQ(kept->total, c.total);
    // The summary must agree with the segments and total just checked, for a null timeline as
    // well.
    EXPECT_EQ(timeline_kept_summary(c.duration, c.timeline ? &*c.timeline : nullptr),
              (KeptSummary{c.total, c.segments}));
  }
}

TEST(ComputeKeptSegments, OverflowIsReported) {
  EXPECT_EQ(compute_kept_segments(q(100), &kOverflowing).error().kind, RationalErrorKind::Overflow);
  // The first clip ends at 1 and the second starts at 1/3, so they form two runs. That matters: a
  // single run returns no windows before a length is computed. The first length is fine and the
  // second overflows.
  const Timeline two_runs{{clip(1, q(0), q(1)), kOverflowing.clips[0]}, {}};
  EXPECT_EQ(crossfade_windows(two_runs).error().kind, RationalErrorKind::Overflow);
}

TEST(ExcludedSourceIntervals, StruckMaterialAndTimeOutsideEveryClip) {
  // The clips are out of source order on purpose. Those that play cover [1, 3), [7, 8) and [5, 6),
  // which leaves the struck [3, 5) and the uncovered time around them.
  const Timeline timeline{
      {clip(1, q(1), q(3)), clip(2, q(3), q(5), struck), clip(3, q(7), q(8)), clip(4, q(5), q(6))},
      {}};
  EXPECT_EQ(excluded_source_intervals(q(10), timeline),
            (IntervalSet{{{q(0), q(1)}, {q(3), q(5)}, {q(6), q(7)}, {q(8), q(10)}}}));
  // The result is confined to [0, D), so a duration of 0 gives an empty set although the clips
  // reach to 8.
  EXPECT_EQ(excluded_source_intervals(q(0), timeline), IntervalSet{});
  // A timeline without clips excludes the whole source.
  EXPECT_EQ(excluded_source_intervals(q(4), Timeline{}), (IntervalSet{{{q(0), q(4)}}}));
}

TEST(KeptSegmentsForExcluded, TimelineOrderOnlyForTheTimelinesOwnSet) {
  // Plays [6, 10) before [0, 4), so its own excluded set is {[4, 6)} and the two possible orders
  // can be told apart.
  const Timeline reordered{{clip(1, q(6), q(10)), clip(2, q(0), q(4))}, {}};
  const IntervalSet own = excluded_source_intervals(q(10), reordered);
  EXPECT_EQ(kept_segments_for_excluded(q(10), &reordered, own),
            (std::vector<KeptSegment>{{q(6), q(10)}, {q(0), q(4)}}));
  // The same spans written with other parts are still the timeline's own set.
  EXPECT_EQ(kept_segments_for_excluded(q(10), &reordered, IntervalSet{{{Rational{8, 2}, q(6)}}}),
            (std::vector<KeptSegment>{{q(6), q(10)}, {q(0), q(4)}}));
  // One different end, 7 instead of 6, is enough to switch to the complement in source order.
  EXPECT_EQ(kept_segments_for_excluded(q(10), &reordered, IntervalSet{{{q(4), q(7)}}}),
            (std::vector<KeptSegment>{{q(0), q(4)}, {q(7), q(10)}}));
  EXPECT_EQ(kept_segments_for_excluded(q(10), nullptr, IntervalSet{}),
            (std::vector<KeptSegment>{{q(0), q(10)}}));
}

TEST(TranscriptKeptSummary, SumsEachItemAndUnitesTheKeptParts) {
  SourceTranscript source;
  source.duration = q(10);
  // Word 3 has no length and sits where the silence starts; it must add nothing to the total.
  source.words = {plain_word(1, q(0), q(2)), plain_word(2, q(2), q(4)), plain_word(3, q(4), q(4)),
                  plain_word(4, q(6), q(9))};
  source.non_speech = {{q(4), q(6), NonSpeechKind::Silence}, {q(8), q(10), NonSpeechKind::Music}};
  // Kept: [1, 3) and [5, 9).
  const Timeline timeline{{clip(1, q(0), q(1), struck), clip(2, q(1), q(3)), clip(3, q(5), q(9))},
                          {}};
  // Word 4 and the music overlap on [8, 9), which is counted for each.
  EXPECT_EQ(transcript_kept_summary(source, &timeline),
            (KeptSummary{q(7), {{q(1), q(3)}, {q(5), q(9)}}}));
  // With nothing cut the items add up to 2 + 2 + 0 + 3 + 2 + 2 = 11, more than the 10 seconds of
  // source, because [8, 9) counts twice.
  EXPECT_EQ(transcript_kept_summary(source, nullptr), (KeptSummary{q(11), {{q(0), q(10)}}}));
}

TEST(CrossfadeWindows, OneWindowPerSeamBoundedByBothSegments) {
  struct Case {
    std::string name;
    std::vector<ClipRecord> clips;
    std::vector<CrossfadeWindow> windows;
  };
  // A window lists output seam, source out point, source in point and duration. In the row with
  // three runs the seams are 2 and 2 + 1 = 3, while the out points stay in source time at 2 and 5.
  const std::vector<Case> cases = {
      {"one run has no seam", {clip(1, q(0), q(5), audio_tail(q(1)))}, {}},
      {"an audio crossfade",
       {clip(1, q(0), q(4), audio_tail(q(1))), clip(2, q(6), q(10))},
       {{q(4), q(4), q(6), q(1)}}},
      {"bounded by the earlier run",
       {clip(1, q(0), q(1, 4), audio_tail(q(1))), clip(2, q(6), q(10))},
       {{q(1, 4), q(1, 4), q(6), q(1, 4)}}},
      {"bounded by the later run",
       {clip(1, q(0), q(4), audio_tail(q(3))), clip(2, q(6), q(8))},
       {{q(4), q(4), q(6), q(2)}}},
      {"a video-only tail gives 0",
       {clip(1, q(0), q(4), tail(q(1))), clip(2, q(6), q(10))},
       {{q(4), q(4), q(6), q(0)}}},
      {"three runs without transitions",
       {clip(1, q(0), q(2)), clip(2, q(4), q(5)), clip(3, q(8), q(9))},
       {{q(2), q(2), q(4), q(0)}, {q(3), q(5), q(8), q(0)}}},
      {"the tail of the run's last clip counts, not an earlier one's",
       {clip(1, q(0), q(2), audio_tail(q(1))),
        clip(2, q(2), q(4),
             [](ClipRecord& c) {
               c.through_edit = true;
               // Video lasts 1 and audio 1/2, so the expected 1/2 shows both that the audio part
               // is used and that clip 1's tail of 1 is ignored.
               c.tail_transition = Transition{crossfade_spec(q(1)), crossfade_spec(q(1, 2))};
             }),
        clip(3, q(5), q(9))},
       {{q(4), q(4), q(5), q(1, 2)}}},
      {"a struck clip's tail does not count",
       {clip(1, q(0), q(2)),
        clip(2, q(2), q(4),
             [](ClipRecord& c) {
               c.struck = true;
               // The struck clip only separates the runs. The seam takes its fade from clip 1,
               // which has no tail, hence 0.
               c.tail_transition = Transition{std::nullopt, crossfade_spec(q(1))};
             }),
        clip(3, q(4), q(9))},
       {{q(2), q(2), q(4), q(0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crossfade_windows(Timeline{c.clips, {}}), c.windows);
  }
}

TEST(RangeOnTickGrid, NamesTheFirstEndOffTheGrid) {
  struct Case {
    TimeRange range;
    std::optional<Rational> offending;
  };
  // When both ends are off the grid, as with 1/13 and 1/11, the start is the one named. 3/9 passes
  // because it equals 1/3, which is on the grid.
  const std::vector<Case> cases = {
      {{q(1, 3), q(1, 2)}, std::nullopt},     {{q(1, 11), q(1)}, q(1, 11)},
      {{q(0), q(1, 11)}, q(1, 11)},           {{q(1, 13), q(1, 11)}, q(1, 13)},
      {{Rational{2, 22}, q(1)}, q(1, 11)},  // reported reduced
      {{Rational{3, 9}, q(1)}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto checked = range_on_tick_grid(c.range);
    if (!c.offending) {
      EXPECT_TRUE(checked);
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), edit_error(EditErrorKind::NotOnTickGrid, *c.offending));
    // Times compare equal by value, so the check above would accept 2/22 for 1/11; this one is
    // there for the reduced form.
    EXPECT_TRUE(identical(checked.error().time, *c.offending));
  }
}

}  // namespace
}  // namespace vc
