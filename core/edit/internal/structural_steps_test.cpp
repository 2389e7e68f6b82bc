/*
 * Runs the timeline's structural steps on small hand-built clip lists and compares the ids, ranges
 * and whole lists that come out with expected ones. The pure steps take a clip list and are driven
 * by tables of named cases. The splitting and cutting tests work on a Shadow with a recording id
 * source, where new ids start at 100, so a new piece is easy to tell from a clip that kept its id.
 * Tests share no state, but inside some of them later checks build on the list that earlier calls
 * left.
 */
#include "core/edit/internal/structural_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/clip_view.h"
#include "core/edit/internal/timeline_apply_testing.h"
#include "core/edit/output_time.h"
#include "core/edit/render_plan.h"
#include "core/edit/word_view.h"

namespace vc {
namespace {

using namespace vc::testing;

// Separate clips [2i, 2i + 1), in source order.
std::vector<ClipRecord> separate_clips(int count) {
  std::vector<ClipRecord> clips;
  // Ids start at 1, so a count of 3 gives clip 1 at [0, 1), clip 2 at [2, 3) and clip 3 at [4, 5).
  // The gap of 1 after each clip means that no clip continues the one before it.
  for (int i = 0; i < count; ++i) clips.push_back(clip(i + 1, q(2 * i), q(2 * i + 1)));
  return clips;
}

// Keeps list order and includes struck clips, so a comparison checks the order as well as the
// membership.
std::vector<ClipId> ids_of(const std::vector<ClipRecord>& clips) {
  std::vector<ClipId> ids;
  for (const ClipRecord& c : clips) ids.push_back(c.id);
  return ids;
}

struct StepCase {
  std::string name;
  std::vector<ClipRecord> clips;
  TimeRange range;
  // Ids expected in the restore step, in list order, struck clips included.
  std::vector<ClipId> saved;
  // The step's range after it has grown to cover the saved clips; it never shrinks below the
  // requested one, as the case past the last clip shows: [8, 9] becomes [2, 9].
  TimeRange widened;
};

TEST(RestoreStepForRange, SavesTheNearestPlayingClipOnEachSideAndOneMore) {
  std::vector<ClipRecord> gapped = separate_clips(7);
  // With clips 3 and 4 struck, the nearest playing clip is no longer the adjacent one. From 5/2,
  // inside clip 2, the walk forward passes 3 and 4, takes 5 as the nearest and 6 as the one more,
  // which gives the end 11.
  gapped[2].struck = true;
  gapped[3].struck = true;
  std::vector<ClipRecord> continuous;
  for (int i = 0; i < 6; ++i) {
    // Each clip starts where the previous one ends. A touch at 1 would save clips 1 to 3 if they
    // were separate, but here the expected run goes on to clip 6.
    continuous.push_back(
        clip(i + 1, q(2 * i), q(2 * i + 2), [&](ClipRecord& c) { c.through_edit = i > 0; }));
  }
  const std::vector<StepCase> cases = {
      {"inside the middle of five",
       separate_clips(5),
       range(q(9, 2), q(9, 2)),
       {1, 2, 3, 4, 5},
       range(q(0), q(9))},
      {"inside the first of five",
       separate_clips(5),
       range(q(1, 2), q(1, 2)),
       {1, 2, 3},
       range(q(0), q(5))},
      {"in a gap that no clip touches",
       separate_clips(5),
       range(q(3, 2), q(3, 2)),
       {1, 2, 3},
       range(q(0), q(5))},
      {"past the last clip", separate_clips(3), range(q(8), q(9)), {2, 3}, range(q(2), q(9))},
      {"back over struck clips",
       gapped,
       range(q(17, 2), q(17, 2)),
       {1, 2, 3, 4, 5, 6, 7},
       range(q(0), q(13))},
      {"forward over struck clips",
       gapped,
       range(q(5, 2), q(5, 2)),
       {1, 2, 3, 4, 5, 6},
       range(q(0), q(11))},
      {"along the clips that canonicalisation may join",
       continuous,
       range(q(1), q(1)),
       {1, 2, 3, 4, 5, 6},
       range(q(0), q(12))},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto step = restore_step_for_range(c.clips, c.range);
    // A Whole step would give null here, so the assertion also checks that lists in source order
    // get the regional form, and it guards the dereferences below.
    const auto* region = std::get_if<RegionRestore>(&step);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(ids_of(region->clips.unpacked()), c.saved);
    EXPECT_EQ(region->range, c.widened);
  }
}

TEST(RestoreStepForRange, CopiesEverythingOutOfSourceOrderAndNothingWithoutClips) {
  // Clip 2 plays first but comes from later in the source, so no run around a range can be relied
  // on and the whole list is copied.
  const std::vector<ClipRecord> moved = {clip(2, q(5), q(10)), clip(1, q(0), q(5))};
  EXPECT_EQ(restore_step_for_range(moved, range(q(6), q(7))),
            TimelineRestoreStep{WholeRestore{moved}});
  // An empty list still yields a region step, with no clips and the range left as it was asked
  // for.
  EXPECT_EQ(restore_step_for_range({}, range(q(6), q(7))),
            TimelineRestoreStep(RegionRestore{{}, range(q(6), q(7))}));
}

TEST(SplitRangeEdges, GivesTheOuterPiecesNewIdsAndKeepsTheClipAtTheEnd) {
  Shadow shadow = shadow_of({clip(7, q(0), q(10), tail(q(1)))});
  ClipIdSource ids = ClipIdSource::recording();
  // The split at 4 comes first: [0, 4) becomes clip 100 and clip 7 keeps [4, 10) with its tail
  // transition. The split at 2 then leaves [0, 2) to clip 100 and gives [2, 4) the id 101.
  split_range_edges(shadow, range(q(2), q(4)), ids);
  EXPECT_EQ(shadow.timeline.clips,
            (std::vector<ClipRecord>{clip(100, q(0), q(2)), clip(101, q(2), q(4)),
                                     clip(7, q(4), q(10), tail(q(1)))}));
  EXPECT_EQ(ids.handed_out(), (std::vector<ClipId>{100, 101}));
  EXPECT_EQ(shadow.next_clip_id, 102);
}

TEST(SplitClipAt, SplitsOnlyStrictlyInsideAClip) {
  Shadow shadow = shadow_of({clip(1, q(0), q(4), through), clip(2, q(6), q(10))});
  ClipIdSource ids = ClipIdSource::recording();
  // Time 4 is the end of clip 1 and 5 lies in the gap before clip 2, so neither is strictly inside
  // a clip and no id is used up: the first real split still gets 100.
  EXPECT_FALSE(split_clip_at(shadow, q(4), true, ids));
  EXPECT_FALSE(split_clip_at(shadow, q(5), true, ids));
  EXPECT_TRUE(split_clip_at(shadow, q(4, 2), false, ids));
  // The new piece takes the old through edit; the clip takes the one asked for.
  EXPECT_EQ(shadow.timeline.clips,
            (std::vector<ClipRecord>{clip(100, q(0), q(2), through), clip(1, q(2), q(4)),
                                     clip(2, q(6), q(10))}));

  std::vector<ClipRecord> legacy = {clip(1, q(0), q(10))};
  int64_t counter = 7;
  // The counter advances before its value is used, so 7 becomes 8 and the piece before 5 is clip
  // 8.
  EXPECT_TRUE(split_clip_at_with_counter(legacy, q(5), true, counter));
  EXPECT_EQ(counter, 8);
  EXPECT_EQ(legacy, (std::vector<ClipRecord>{clip(8, q(0), q(5)), clip(1, q(5), q(10), through)}));
}

struct BirthCase {
  std::string name;
  std::vector<ClipRecord> before;
  std::vector<ClipRecord> after;
  // Ids of the clips in `after` that should carry the birth transition once it has been applied.
  std::vector<ClipId> born;
};

TEST(ApplyBirthTransitions, OnlyNewRealCutsGetOne) {
  // In the first case the pair (1, 3) is new and jumps from 2 to 3, so clip 1 gets the transition.
  // Where clip 1 already ended a real cut at 2, removing clip 2 gives it nothing, although (1, 3)
  // is a new pair; trimmed to end at 1 instead, it does get one.
  const std::vector<BirthCase> cases = {
      {"a new pair that jumps in the source",
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), through)},
       {clip(1, q(0), q(2)), clip(3, q(3), q(4))},
       {1}},
      {"the same pair turned into a real cut",
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), through)},
       {clip(1, q(0), q(2)), clip(2, q(3), q(4))},
       {}},
      {"a new pair that continues in the source",
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), through)},
       {clip(1, q(0), q(2)), clip(3, q(2), q(4), through)},
       {}},
      {"an outgoing clip with a tail transition keeps it",
       {clip(1, q(0), q(2), tail(q(1))), clip(2, q(2), q(4), through)},
       {clip(1, q(0), q(2), tail(q(1))), clip(3, q(3), q(4))},
       {}},
      {"an outgoing clip that ended a real cut at the same point",
       {clip(1, q(0), q(2)), clip(2, q(3), q(4)), clip(3, q(5), q(6))},
       {clip(1, q(0), q(2)), clip(3, q(5), q(6))},
       {}},
      {"an outgoing clip that ended a real cut elsewhere",
       {clip(1, q(0), q(2)), clip(2, q(3), q(4)), clip(3, q(5), q(6))},
       {clip(1, q(0), q(1)), clip(3, q(5), q(6))},
       {1}},
      {"struck clips between leave the same edit point",
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), through)},
       {clip(1, q(0), q(2)), clip(4, q(2), q(3), struck), clip(2, q(3), q(4))},
       {}},
  };
  for (const BirthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EditPointSnapshot snapshot = snapshot_edit_points(c.before);
    std::vector<ClipRecord> clips = c.after;
    apply_birth_transitions(clips, snapshot, kBirth);
    std::vector<ClipId> born;
    for (const ClipRecord& clip : clips) {
      // Comparing with kBirth itself leaves out a tail transition that the clip had before, and
      // would expose one that had been overwritten.
      if (clip.tail_transition == kBirth) born.push_back(clip.id);
    }
    EXPECT_EQ(born, c.born);
  }
}

TEST(ApplyBirthTransitions, GivesNothingWithoutABirthTransition) {
  const std::vector<ClipRecord> before = {clip(1, q(0), q(4))};
  // The pair (1, 2) is new and jumps from 1 to 3, so a usable birth transition would be given to
  // clip 1. The list stays equal only because the transition is absent or has no facet.
  const std::vector<ClipRecord> after = {clip(1, q(0), q(1)), clip(2, q(3), q(4))};
  for (const std::optional<Transition>& birth :
       {std::optional<Transition>{}, std::optional<Transition>{Transition{}}}) {
    std::vector<ClipRecord> clips = after;
    apply_birth_transitions(clips, snapshot_edit_points(before), birth);
    EXPECT_EQ(clips, after);
  }
}

TEST(WidenRestoreRange, WalksBackOnlyOverStruckClipsTheListPlaysInOrder) {
  const SourceTranscript source = source_of(q(10), {numbered_word(1, q(5), q(6))});
  const std::vector<ClipRecord> in_order = {clip(1, q(0), q(1)), clip(2, q(1), q(2), struck),
                                            clip(3, q(2), q(4))};
  // The start moves from 2 to 1 over struck clip 2, which plays just before clip 3. The end stays
  // at 3, inside a playing clip.
  EXPECT_EQ(widen_restore_range(in_order, range(q(2), q(3)), source), range(q(1), q(3)));
  const std::vector<ClipRecord> reversed = {clip(3, q(2), q(4)), clip(2, q(1), q(2), struck),
                                            clip(1, q(0), q(1))};
  // The same struck material now plays after clip 3, so the start stays at 2.
  EXPECT_EQ(widen_restore_range(reversed, range(q(2), q(3)), source), range(q(2), q(3)));
}

TEST(WidenRestoreRange, StopsAtTheNeighbouringWordsAndInsideWords) {
  const SourceTranscript source = source_of(
      q(10),
      {numbered_word(1, q(0), q(1)), numbered_word(2, q(2), q(3)), numbered_word(3, q(8), q(9))});
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(10), struck)};
  // The whole clip is struck, so only words stop the widening: the end of word 2 at 3 and the
  // start of word 3 at 8.
  EXPECT_EQ(widen_restore_range(clips, range(q(4), q(5)), source), range(q(3), q(8)));
  // 5/2 is inside word 2 and 17/2 inside word 3, so both ends stay. With no words, the next check
  // widens to the full clip, [0, 10].
  EXPECT_EQ(widen_restore_range(clips, range(q(5, 2), q(17, 2)), source), range(q(5, 2), q(17, 2)));
  EXPECT_EQ(widen_restore_range(clips, range(q(4), q(5)), source_of(q(10))), range(q(0), q(10)));
}

TEST(CutRange, LeavesASliverThatWasThereBeforeTheCut) {
  const SourceTranscript source = source_of(q(10), {numbered_word(1, q(6), q(7))});
  Shadow shadow = shadow_of({clip(1, q(0), q(3)), clip(2, q(5), q(10))});
  ClipIdSource ids = ClipIdSource::recording();
  std::vector<TimelineRestoreStep> steps;
  std::optional<std::vector<ConnectedClip>> saved;
  const WordTimeIndex word_times(source.words);
  TimelineChange change{source, word_times, &shadow, kBirth, ids, steps, saved};
  // Clip 1 holds no word and touches the range at 3, yet it stays because the cut did not create
  // it. The split at 6 makes clip 100 from [5, 6), which is struck; 3 is not strictly inside a
  // clip, so nothing splits there.
  cut_range(change, range(q(3), q(6)), TrimCut::Disable);
  EXPECT_EQ(shadow.timeline.clips,
            (std::vector<ClipRecord>{clip(1, q(0), q(3)), clip(100, q(5), q(6), struck),
                                     clip(2, q(6), q(10))}));
}

TEST(ListHelpers, SplitByRangeAndInsertARun) {
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(2)), clip(2, q(2), q(4)),
                                         clip(3, q(3), q(6))};
  // Clips that meet a bound exactly count as inside. Clip 3 overlaps the range but ends at 6, past
  // 4, so it goes outside whole and is not split.
  const SplitClips split = split_clips_by_range(clips, range(q(0), q(4)));
  EXPECT_EQ(ids_of(split.inside), (std::vector<ClipId>{1, 2}));
  EXPECT_EQ(ids_of(split.outside), (std::vector<ClipId>{3}));

  std::vector<ClipRecord> list = {clip(1, q(0), q(1)), clip(2, q(1), q(2))};
  insert_clip_run(list, 1, {clip(8, q(5), q(6)), clip(9, q(6), q(7))});
  EXPECT_EQ(ids_of(list), (std::vector<ClipId>{1, 8, 9, 2}));
}

TEST(HealAt, FindsOnlyAThroughEditAtThatTime) {
  std::vector<ClipRecord> clips = {clip(1, q(0), q(4)), clip(2, q(4), q(10), struck)};
  // Two clips meet at 4, but a shared boundary without the through edit mark is not enough.
  EXPECT_FALSE(heal_at(clips, q(4)).has_value());
  // A through edit between struck and kept material only loses its mark.
  clips[1].through_edit = true;
  // The time is given as 8/2, so the lookup has to match the clip start 4 by value.
  EXPECT_TRUE(heal_at(clips, Rational{8, 2}).has_value());
  EXPECT_EQ(clips, (std::vector<ClipRecord>{clip(1, q(0), q(4)), clip(2, q(4), q(10), struck)}));
}

TEST(TimelineQueries, ListIdsPairsAndPoints) {
  const std::vector<ClipRecord> clips = {clip(4, q(0), q(2)), clip(5, q(2), q(3), struck),
                                         clip(7, q(3), q(5), through),
                                         clip(9, q(6), q(8), [](ClipRecord& c) {
                                           c.zoom = ClipZoom{8, {q(1, 2), q(1, 2)}};
                                         })};
  EXPECT_EQ(unstruck_clip_ids(clips), (std::vector<ClipId>{4, 7, 9}));
  // Clips 4 and 7 form a pair because struck clip 5 was already dropped from the ids. A single id
  // gives no pair.
  EXPECT_EQ(adjacent_id_pairs({4, 7, 9}), (std::vector<std::pair<ClipId, ClipId>>{{4, 7}, {7, 9}}));
  EXPECT_TRUE(adjacent_id_pairs({4}).empty());
  EXPECT_EQ(through_edit_points(clips), std::vector<Rational>{q(3)});
  EXPECT_EQ(zoom_spans(clips),
            (std::vector<ZoomSpan>{{range(q(6), q(8)), ClipZoom{8, {q(1, 2), q(1, 2)}}}}));
  // Struck clip 5 is counted here, unlike in the list of unstruck ids.
  EXPECT_EQ(clip_tick_views(clips).size(), 4u);
  EXPECT_EQ(ranges_from_bounds({{q(1), q(2)}}), std::vector<TimeRange>{range(q(1), q(2))});
}

TEST(ClipEndEntries, MarkARealCutAfterAClip) {
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(4)), clip(2, q(4), q(6)),
                                         clip(3, q(6), q(7), struck), clip(4, q(8), q(10))};
  // Clip 1 ends at 4 where clip 2 starts, so no cut follows; clip 2 ends at 6 and its mapped
  // successor 4 starts at 8, so one does. Id 99 names no clip in the list, which leaves clip 4
  // unmarked, and struck clip 3 gets no entry.
  const std::vector<std::pair<ClipId, ClipId>> successor = {{1, 2}, {2, 4}, {4, 99}};
  EXPECT_EQ(clip_end_entries(clips, successor),
            (std::vector<ClipEndEntry>{{1, q(4), false}, {2, q(6), true}, {4, q(10), false}}));
}

}  // namespace
}  // namespace vc
