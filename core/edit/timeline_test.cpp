/*
 * Checks how timelines are built, joined, measured and edited, using small literal clip lists
 * whose results can be worked out by hand. Most tests run a table of cases, and those for calls
 * that edit in place hand the call a fresh copy so that one case cannot affect the next. Equality
 * on times goes by value, so tests that care about the stored numerator and denominator use
 * identical instead. Source times and output times differ once a clip is struck or source is
 * skipped, and the timing and placement tests turn on that difference.
 */
#include "core/edit/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/internal/timeline_connected.h"
#include "core/edit/timeline_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using namespace vc::testing;

struct CanonicalCase {
  std::string name;
  std::vector<ClipRecord> clips;
  std::vector<ClipRecord> expected;
  // The clips whose ids disappeared, in the order they were joined, each as it stood just before
  // its join.
  std::vector<ClipRecord> absorbed;
};

// A join spans from the earlier clip's in point to the later one's out point. The smaller id
// survives together with its own tail transition, wherever it stands in the pair; the other clip
// is returned as absorbed.
TEST(CanonicaliseClips, JoinsContinuingClipsUnderTheSmallerId) {
  // In the chained case 9 [0, 5) and 5 [5, 8) first become 5 [0, 8), and that then joins 2 [8, 10)
  // into 2 [0, 10). Clip 5 is therefore absorbed as [0, 8), not as the [5, 8) it began with. In
  // the through-edit case the flags on clips 1 and 2 are dropped because nothing ends where they
  // start, while clip 3 starts at 10 where clip 2 ends and keeps its flag.
  const std::vector<CanonicalCase> cases = {
      {"smaller id comes second",
       {clip(7, q(0), q(5), tail(q(1))), clip(3, q(5), q(10), tail(q(2)))},
       {clip(3, q(0), q(10), tail(q(2)))},
       {clip(7, q(0), q(5), tail(q(1)))}},
      {"smaller id comes first",
       {clip(3, q(0), q(5), tail(q(1))), clip(7, q(5), q(10), tail(q(2)))},
       {clip(3, q(0), q(10), tail(q(1)))},
       {clip(7, q(5), q(10), tail(q(2)))}},
      {"joins chain",
       {clip(5, q(0), q(5)), clip(2, q(5), q(8)), clip(9, q(8), q(10))},
       {clip(2, q(0), q(10))},
       {clip(5, q(0), q(5)), clip(9, q(8), q(10))}},
      {"a chained join absorbs the joined clip as it stood",
       {clip(9, q(0), q(5)), clip(5, q(5), q(8), tail(q(1))), clip(2, q(8), q(10))},
       {clip(2, q(0), q(10))},
       {clip(9, q(0), q(5)), clip(5, q(0), q(8), tail(q(1)))}},
      {"zooms equal in value join",
       {clip(4, q(0), q(5),
             [](ClipRecord& c) {
               c.zoom = ClipZoom{8, {q(1, 2), q(1, 2)}};
             }),
        clip(6, q(5), q(9),
             [](ClipRecord& c) {
               // The value equals the 1/2 of clip 4 with other parts. Zooms are matched by value,
               // unlike the meeting point of two clips, where an out of 1/2 followed by an in of
               // 2/4 does not join.
               c.zoom = ClipZoom{8, {q(2, 4), q(1, 2)}};
             })},
       {clip(4, q(0), q(9),
             [](ClipRecord& c) {
               c.zoom = ClipZoom{8, {q(1, 2), q(1, 2)}};
             })},
       {clip(6, q(5), q(9),
             [](ClipRecord& c) {
               c.zoom = ClipZoom{8, {q(2, 4), q(1, 2)}};
             })}},
      {"a through edit, a strike, another zoom or source, or a gap keep clips apart",
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), through), clip(3, q(4), q(6), struck),
        clip(4, q(6), q(8),
             [](ClipRecord& c) {
               c.zoom = ClipZoom{5, {}};
             }),
        clip(5, q(8), q(9), [](ClipRecord& c) { c.source = 1; }), clip(6, q(10), q(11))},
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), through), clip(3, q(4), q(6), struck),
        clip(4, q(6), q(8),
             [](ClipRecord& c) {
               c.zoom = ClipZoom{5, {}};
             }),
        clip(5, q(8), q(9), [](ClipRecord& c) { c.source = 1; }), clip(6, q(10), q(11))},
       {}},
      {"a disabled clip keeps apart",
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), [](ClipRecord& c) { c.enabled = false; })},
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), [](ClipRecord& c) { c.enabled = false; })},
       {}},
      {"equal values with other parts are no seam",
       {clip(1, q(0), q(1, 2)), clip(2, q(2, 4), q(1))},
       {clip(1, q(0), q(1, 2)), clip(2, q(2, 4), q(1))},
       {}},
      {"through edits off a seam are cleared",
       {clip(1, q(0), q(5), through), clip(2, q(6), q(10), through),
        clip(3, q(10), q(12), through)},
       {clip(1, q(0), q(5)), clip(2, q(6), q(10)), clip(3, q(10), q(12), through)},
       {}},
      {"no clips", {}, {}, {}},
  };
  for (const CanonicalCase& c : cases) {
    // canonicalise_clips rewrites the list it is given, so it works on a copy of the const case.
    std::vector<ClipRecord> clips = c.clips;
    const std::vector<ClipRecord> absorbed = canonicalise_clips(clips);
    EXPECT_EQ(clips, c.expected) << c.name;
    EXPECT_EQ(absorbed, c.absorbed) << c.name;
  }
}

TEST(CanonicaliseClips, RejoiningASplitRestoresTheClip) {
  // A split leaves the id and the tail transition on the first piece.
  const ClipRecord whole = clip(4, q(0), q(10), tail(q(1, 2)));
  // Id 4 is smaller than 9, so the join keeps both the id and the 1/2 s tail of the first piece,
  // which is what makes the result equal to the unsplit clip.
  std::vector<ClipRecord> clips = {clip(4, q(0), q(3), tail(q(1, 2))), clip(9, q(3), q(10))};
  canonicalise_clips(clips);
  EXPECT_EQ(clips, std::vector<ClipRecord>{whole});
}

TEST(MakeClipRecord, ReducesAndRefusesEmptyBeforeOffGrid) {
  auto made = make_clip_record(4, 0, q(2, 4), q(6, 3));
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(identical(made->source_in, q(1, 2)));
  EXPECT_TRUE(identical(made->source_out, q(2)));
  EXPECT_TRUE(made->enabled);
  EXPECT_FALSE(made->struck || made->through_edit || made->tail_transition || made->zoom);

  // Both ends are 1/11, which is empty and off the grid at once; EmptyClip shows that emptiness is
  // tested first.
  EXPECT_EQ(make_clip_record(4, 0, q(1, 11), q(1, 11)).error(),
            (TimelineError{TimelineErrorKind::EmptyClip, 4}));
  EXPECT_EQ(make_clip_record(4, 0, q(0), q(1, 11)).error(),
            (TimelineError{TimelineErrorKind::OffTickGrid, 4}));
  // A half second is on the grid, as the 1/2 accepted above shows, so it is the negative sign that
  // is refused here.
  EXPECT_EQ(make_clip_record(4, 0, q(-1, 2), q(1)).error(),
            (TimelineError{TimelineErrorKind::OffTickGrid, 4}));
  // A zero denominator comes back as OffTickGrid from this builder, whereas validate_timeline
  // reports the same end as NotReduced.
  EXPECT_EQ(make_clip_record(4, 0, q(0), q(1, 0)).error(),
            (TimelineError{TimelineErrorKind::OffTickGrid, 4}));
}

TEST(InitialTimeline, TheWholeSourceAsClipOne) {
  auto shadow = initial_timeline(q(10));
  ASSERT_TRUE(shadow.has_value());
  EXPECT_EQ(shadow->timeline.clips, std::vector<ClipRecord>{clip(1, q(0), q(10))});
  EXPECT_TRUE(shadow->timeline.connected.empty());
  // Clip id 1 is taken by the whole-source clip, so the counter already stands one past it; no
  // connected clip exists yet, so that counter starts at 1.
  EXPECT_EQ(shadow->next_clip_id, 2);
  EXPECT_EQ(shadow->next_connected_id, 1);
  EXPECT_TRUE(validate_timeline(shadow->timeline).has_value());
}

TEST(InitialTimeline, FloorsTheDurationToTheGrid) {
  auto shadow = initial_timeline(q(1, 11));
  ASSERT_TRUE(shadow.has_value());
  // 1/11 s is not a whole number of ticks, and the integer division drops the remainder just as
  // the floor does. Rounding up instead would let the clip run past the end of the source.
  EXPECT_EQ(exact_ticks(shadow->timeline.clips[0].source_out), kTicksPerSecond / 11);
  EXPECT_TRUE(validate_timeline(shadow->timeline).has_value());

  auto one_tick = initial_timeline(q(1, kTicksPerSecond));
  ASSERT_TRUE(one_tick.has_value());
  EXPECT_EQ(exact_ticks(one_tick->timeline.clips[0].source_out), 1);
}

// Half a tick and 999/1000 of a tick both floor to 0 ticks, which would leave clip 1 as [0, 0), so
// the error is EmptyClip for id 1.
TEST(InitialTimeline, ASourceShorterThanOneTickHasNoTimeline) {
  const TimelineError empty{TimelineErrorKind::EmptyClip, 1};
  for (const Rational& duration :
       {q(0), q(1, 2 * kTicksPerSecond), q(999, 1000 * kTicksPerSecond)}) {
    auto shadow = initial_timeline(duration);
    ASSERT_FALSE(shadow.has_value()) << rational_debug_text(duration);
    EXPECT_EQ(shadow.error(), empty);
  }
}

// Clip 1 is struck and adds nothing, and the unused source between 8 and 9 adds nothing either.
// Clip 2 gives 3 s and clip 3 gives 1/2 s, so the spans are [0, 3) and [3, 7/2).
TEST(OutputTime, StruckClipsTakeNoTime) {
  const Timeline timeline{
      {clip(1, q(0), q(5), struck), clip(2, q(5), q(8)), clip(3, q(9), q(19, 2))}, {}};
  EXPECT_EQ(timeline_output_duration(timeline), q(7, 2));
  EXPECT_EQ(clip_output_spans(timeline),
            (std::vector<ClipOutputSpan>{{2, q(0), q(3)}, {3, q(3), q(7, 2)}}));
  EXPECT_EQ(timeline_output_duration(Timeline{}), q(0));
}

TEST(OutputTime, OverflowIsReported) {
  // The length is INT64_MAX/2 - 1/3 = (3 * INT64_MAX - 2)/6. That fraction does not reduce, so its
  // numerator cannot fit in 64 bits.
  const Timeline timeline{{clip(1, q(1, 3), q(INT64_MAX, 2))}, {}};
  EXPECT_EQ(timeline_output_duration(timeline).error().kind, RationalErrorKind::Overflow);
  EXPECT_EQ(clip_output_spans(timeline).error().kind, RationalErrorKind::Overflow);
}

struct ShiftCase {
  std::string name;
  ClipId id;
  Rational to;
  bool moved;
  Rational seam;  // where the two clips meet afterwards
};

// The cut may move between the start of the earlier clip, 0, and the end of the later one, 10.
// Landing on either bound would leave one of the two clips empty, so both are refused. Moving the
// cut to where it already is counts as a success.
TEST(ShiftThroughEdit, MovesOnlyAThroughEditStrictlyInside) {
  const Timeline start{{clip(1, q(0), q(5)), clip(2, q(5), q(10), through)}, {}};
  const std::vector<ShiftCase> cases = {
      {"to 7", 2, q(7), true, q(7)},
      {"to 7 given unreduced", 2, q(14, 2), true, q(7)},
      {"to where it is", 2, q(5), true, q(5)},
      {"to the start of the earlier clip", 2, q(0), false, q(5)},
      {"to the end of the clip", 2, q(10), false, q(5)},
      {"the first clip", 1, q(3), false, q(5)},
      {"an unknown clip", 8, q(3), false, q(5)},
  };
  for (const ShiftCase& c : cases) {
    Timeline timeline = start;
    EXPECT_EQ(shift_through_edit(timeline, c.id, c.to), c.moved) << c.name;
    // Comparing parts rather than values proves that 14/2 was stored as 7. The out point and the
    // in point must also match part for part, or the two clips would no longer count as meeting.
    EXPECT_TRUE(identical(timeline.clips[0].source_out, c.seam)) << c.name;
    EXPECT_TRUE(identical(timeline.clips[1].source_in, c.seam)) << c.name;
  }

  Timeline plain{{clip(1, q(0), q(5)), clip(2, q(5), q(10))}, {}};
  EXPECT_FALSE(shift_through_edit(plain, 2, q(7)));
  // The flag is set and the times touch, but clip 1 is struck and clip 2 is not, so the shift is
  // refused.
  Timeline apart{{clip(1, q(0), q(5), struck), clip(2, q(5), q(10), through)}, {}};
  EXPECT_FALSE(shift_through_edit(apart, 2, q(7)));
}

TEST(SourceSuccessor, TheEarliestStartAtOrAfterT) {
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(5)), clip(2, q(7), q(9)),
                                         clip(3, q(5), q(6)), clip(4, q(5), q(7))};
  // The result is a position in the list, not a clip id. Clips 3 and 4 both start at 5, and the
  // one listed first wins, at index 2.
  EXPECT_EQ(source_successor(clips, q(5)), 2u);
  EXPECT_EQ(source_successor(clips, q(6)), 1u);
  EXPECT_EQ(source_successor(clips, q(0)), 0u);
  EXPECT_EQ(source_successor(clips, q(9)), std::nullopt);
  EXPECT_EQ(source_successor({}, q(0)), std::nullopt);
}

TEST(PlaceConnectedClips, StartAtTheAttachmentAndStopAtTheProgrammeEnd) {
  // Host 2 plays source [20, 40) from output 10 s; the programme is 30 s long.
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(10)), clip(2, q(20), q(40)),
                                         clip(3, q(50), q(60), struck)};
  auto shifted = clips;
  shifted[1].source_out = q(25);  // the programme now ends at 15 s
  // Clip 5 is attached at source 22, which is 2 s into host 2, so it starts at 10 + 2 = 12 and
  // ends at 17. Clip 7 sits on a struck host, so it still gets an entry but no span.
  const Timeline timeline{clips,
                          {connected(5, 2, q(22), q(5)), connected(6, 2, q(20), q(1), 3),
                           connected(7, 3, q(55), q(1))}};
  // Clip 5 would again run from 12 to 17, but the programme now stops at 15 and cuts it there.
  const Timeline short_timeline{shifted, {connected(5, 2, q(22), q(5))}};

  EXPECT_EQ(place_connected_clips(timeline),
            (std::vector<ConnectedPlacement>{{5, 1, true, TimeRange{q(12), q(17)}},
                                             {6, 3, true, TimeRange{q(10), q(11)}},
                                             {7, 1, false, std::nullopt}}));
  EXPECT_EQ(place_connected_clips(short_timeline),
            (std::vector<ConnectedPlacement>{{5, 1, true, TimeRange{q(12), q(15)}}}));
}

}  // namespace
}  // namespace vc
