/*
 * Converts small hand-written cut sets over a short source and holds the resulting clip list, seam
 * transitions, counts and error texts to exact values. The words given to a source matter as much
 * as the cuts, because they decide how far a struck or removed span may widen. Conversions
 * expected to succeed go through one helper that fails the test and carries on with an empty
 * result. Those expected to fail call the conversion directly and look at its error.
 */
#include "core/edit/legacy_cut_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/edit/timeline_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using testing::clip;
using testing::q;
using testing::struck_clip;

// A 10 s source with one word per given span.
SourceTranscript words_at(const std::vector<TimeRange>& spans) {
  SourceTranscript transcript;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // The first two fields number the words from 1 and from 0, in the order the spans are given.
    const auto n = static_cast<int64_t>(i);
    transcript.words.push_back({n + 1, n, "w", spans[i].start, spans[i].end});
  }
  // The length does not depend on the words, so a last clip can be expected to run to 10 s with no
  // word near there.
  transcript.duration = q(10);
  return transcript;
}

IntervalSet spans(std::vector<TimeRange> ranges) {
  return IntervalSet{std::move(ranges)};
}

const TransitionSpec kFiftiethFade{TransitionKind::Crossfade, q(1, 50)};

LegacyConversion convert(const SourceTranscript& transcript, const LegacyCutSets& legacy) {
  auto converted = timeline_from_legacy_cut_sets(transcript, legacy);
  // The error is read only when the expectation fails, since gtest evaluates the streamed text
  // only then. EXPECT is used because ASSERT cannot return from a function that gives back a
  // value.
  EXPECT_TRUE(converted.has_value()) << legacy_conversion_error_text(converted.error());
  return converted.value_or(LegacyConversion{});
}

// The clips are the complete expected list, so ids, order and through-edit flags are compared as
// well as the times.
struct ConversionCase {
  const char* name;
  std::vector<TimeRange> words;
  LegacyCutSets legacy;
  std::vector<ClipRecord> clips;
};

TEST(LegacyCutSets, ConvertsToClipsAlignedToTheWords) {
  // No word lies between 3 and 5, so the struck spans [2, 3) and [5, 6) may join into [2, 6). The
  // words before 2 and at 7 keep the result from reaching the start or end of the source.
  const std::vector<TimeRange> outside{{q(0), q(1)}, {q(1), q(2)}, {q(7), q(8)}};
  std::vector<TimeRange> with_gap_word = outside;
  with_gap_word.push_back({q(4), q(9, 2)});
  const std::vector<TimeRange> around{{q(0), q(1)}, {q(8), q(9)}};
  // Ids follow source order before any cut is applied. With [7, 8) struck the clips are 1, 2 and
  // 3; the cut at 3 then splits clip 1, whose right piece keeps id 1 and the through-edit flag
  // while the left piece takes 4, the next free id.
  const ConversionCase cases[] = {
      {"the silence between two struck spans joins the cut",
       outside,
       {spans({{q(2), q(3)}, {q(5), q(6)}}), {}, {}, {}},
       {clip(1, q(0), q(2)), struck_clip(2, q(2), q(6)), clip(3, q(6), q(10))}},
      {"a word in the gap keeps the struck spans apart",
       with_gap_word,
       {spans({{q(2), q(3)}, {q(5), q(6)}}), {}, {}, {}},
       {clip(1, q(0), q(2)), struck_clip(2, q(2), q(3)), clip(3, q(3), q(5)),
        struck_clip(4, q(5), q(6)), clip(5, q(6), q(10))}},
      {"a struck span with no word before it reaches the start",
       {{q(3), q(4)}},
       {spans({{q(1), q(2)}}), {}, {}, {}},
       {struck_clip(1, q(0), q(2)), clip(2, q(2), q(10))}},
      {"a removed span with no word after it reaches the end, the silence after it struck",
       {{q(1), q(2)}},
       {{}, spans({{q(6), q(7)}}), {}, {}},
       {clip(1, q(0), q(6)), struck_clip(2, q(7), q(10))}},
      {"a cut inside a kept segment is a through edit, its left piece the next id",
       around,
       {spans({{q(7), q(8)}}), {}, CutSet{q(3)}, {}},
       {clip(4, q(0), q(3)), clip(1, q(3), q(7), [](ClipRecord& c) { c.through_edit = true; }),
        struck_clip(2, q(7), q(8)), clip(3, q(8), q(10))}},
      {"a cut on a clip edge or outside every clip changes nothing",
       around,
       {spans({{q(7), q(8)}}), {}, CutSet{q(7), q(12)}, {}},
       {clip(1, q(0), q(7)), struck_clip(2, q(7), q(8)), clip(3, q(8), q(10))}},
      {"struck material past the end of the source makes no clip there",
       outside,
       {spans({{q(15, 2), q(12)}}), {}, {}, {}},
       {clip(1, q(0), q(15, 2)), struck_clip(2, q(15, 2), q(10))}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LegacyConversion converted = convert(words_at(c.words), c.legacy);
    EXPECT_EQ(converted.timeline.clips, c.clips);
    EXPECT_TRUE(converted.timeline.connected.empty());
    // No case has a transition and each time in the table is expected to lie on the grid already,
    // so both counts must stay at zero.
    EXPECT_EQ(converted.transitions_dropped, 0u);
    EXPECT_EQ(converted.times_floored, 0u);
  }
}

// The span is removed rather than struck, so no clip fills the seam and clip 1 is followed
// directly by the clip that starts at 5. The words on both sides keep the span from widening.
TEST(LegacyCutSets, TheLargerOverlapWinsASeamAndTheOtherTransitionIsDropped) {
  // Kept [0, 4) and [5, 10) with the seam [4, 5] between them.
  LegacyCutSets legacy{{}, spans({{q(4), q(5)}}), {}, {}};
  legacy.transitions = {
      {{q(39, 10), q(21, 5)}, kFiftiethFade, std::nullopt},  // overlaps the seam by 1/5
      {{q(9, 2), q(11, 2)},
       std::nullopt,
       TransitionSpec{TransitionKind::Crossfade, {2, 100}}},  // by 1/2
      {{q(8), q(9)}, kFiftiethFade, kFiftiethFade},           // at no seam
  };
  const LegacyConversion converted = convert(words_at({{q(0), q(4)}, {q(5), q(10)}}), legacy);
  ASSERT_EQ(converted.timeline.clips.size(), 2u);
  // The winner is taken whole: the loser's video fade is not merged in beside the winner's audio,
  // so video stays empty. The audio duration was given as 2/100 and is expected as 1/50.
  EXPECT_EQ(converted.timeline.clips[0].tail_transition,
            (Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 50}}}));
  EXPECT_TRUE(identical(converted.timeline.clips[0].tail_transition->audio->duration, q(1, 50)));
  EXPECT_EQ(converted.timeline.clips[1].tail_transition, std::nullopt);
  // One is the transition that lost the seam, the other the one anchored at [8, 9).
  EXPECT_EQ(converted.transitions_dropped, 2u);
}

TEST(LegacyCutSets, OffGridTimesAreFlooredCountedOnceAndEmptiedSpansDropped) {
  // Both ends of the struck span lie inside the tick that starts at 2 s.
  const Rational a{22 * kTicksPerSecond + 1, 11 * kTicksPerSecond};
  // The start is 1/11 of a tick past 2 s and the end 2/11, so both floor to 2 s and the struck
  // span becomes empty.
  const Rational b{22 * kTicksPerSecond + 2, 11 * kTicksPerSecond};
  const LegacyCutSets legacy{spans({{a, b}}), {}, CutSet{q(1, 11)}, {}};
  const LegacyConversion converted = convert(words_at({{q(0), q(3)}, {q(3), q(10)}}), legacy);
  // The kept pieces either side floor to touch at 2 s and join; the cut at 1/11
  // lands on the grid time below it.
  const Rational cut = floor_to_tick_grid(q(1, 11));
  // The left piece is expected to take id 3, not 2, although a single clip remains to be split.
  EXPECT_EQ(converted.timeline.clips,
            (std::vector<ClipRecord>{clip(3, q(0), cut), clip(1, cut, q(10), [](ClipRecord& c) {
                                       c.through_edit = true;
                                     })}));
  EXPECT_EQ(converted.times_floored, 3u);  // a and b as kept ends and as struck ends, and 1/11
}

// Each kind of stored time gets one bad value, and the text must quote the offending part. The cut
// 2/-4 reaches the conversion because CutOrder keeps cuts without a value in the set, after the
// valid ones.
TEST(LegacyCutSets, StoredTimesThatAreNoTimesAreRefused) {
  struct Refusal {
    const char* name;
    LegacyCutSets legacy;
    std::string text;
  };
  const Refusal refusals[] = {
      {"a struck end",
       {spans({{q(1), Rational{2, 0}}}), {}, {}, {}},
       "denominator must be positive, got 0"},
      {"a removed start",
       {{}, spans({{Rational{-1, 1}, q(2)}}), {}, {}},
       "numerator must be non-negative, got -1"},
      {"a cut",
       {{}, {}, CutSet{q(1), Rational{2, -4}}, {}},
       "denominator must be positive, got -4"},
      {"a transition duration",
       {{},
        {},
        {},
        {{{q(1), q(2)}, std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 0}}}}},
       "denominator must be positive, got 0"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    auto converted = timeline_from_legacy_cut_sets(words_at({{q(0), q(1)}}), r.legacy);
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(legacy_conversion_error_text(converted.error()), r.text);
  }
}

TEST(LegacyCutSets, AClipThatCannotBeFlooredIsATimelineError) {
  // Past the grid's 64-bit range (about 36 million seconds) a time stays off it.
  SourceTranscript transcript = words_at({});
  transcript.duration = q(200000000);
  // The struck end is 100000000 + 3/11 s, inside the source but too large to be floored. Clip 1 is
  // [0, 1), so clip 2 is the first to hold that time and the one the error names.
  const LegacyCutSets legacy{spans({{q(1), Rational{1100000003, 11}}}), {}, {}, {}};
  auto converted = timeline_from_legacy_cut_sets(transcript, legacy);
  ASSERT_FALSE(converted.has_value());
  EXPECT_EQ(converted.error(),
            (LegacyConversionError{TimelineError{TimelineErrorKind::OffTickGrid, 2}}));
  EXPECT_EQ(legacy_conversion_error_text(converted.error()),
            "clip ClipId(2) has a time that is not a whole number of ticks");
}

// The span ending in 0/0 is left out, and [1, 2) and [2, 3) touch and so become [1, 3). With no
// words at all nothing is widened: the gap before [5, 6) stays and neither end of the source is
// reached.
TEST(LegacyCutSets, AlignmentWithoutWordsIsTheUnionOfTheSpansThatAreTimes) {
  const LegacyCutSets legacy{
      spans({{q(1), q(2)}, {q(7), Rational{0, 0}}}), spans({{q(2), q(3)}, {q(5), q(6)}}), {}, {}};
  EXPECT_EQ(align_legacy_spans_to_words(legacy, words_at({})), spans({{q(1), q(3)}, {q(5), q(6)}}));
}

}  // namespace
}  // namespace vc
