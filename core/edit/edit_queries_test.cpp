/*
 * Checks the list routines on small hand-built clips, words and ranges with whole-second times.
 * Expected lists are compared whole, so order and count are tested along with content. The cases
 * lean on boundaries: ranges that merely touch a clip, repeated and unknown ids, and output flags
 * that must stay as they were.
 */
#include "core/edit/edit_queries.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/edit/timeline_apply_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// The time tells one blade from another, so a flattened list shows its order.
Command blade(int64_t at) {
  return structural(BladeAt{q(at)});
}

TEST(FlattenCommands, OpensCompoundsAtAnyDepth) {
  const std::vector<Command> nested = {
      blade(1), Compound{{blade(2), Compound{{blade(3), blade(4)}}}}, blade(5)};
  EXPECT_EQ(flatten_commands(nested),
            (std::vector<Command>{blade(1), blade(2), blade(3), blade(4), blade(5)}));
  // A list without compounds must come back unchanged.
  const std::vector<Command> flat = {blade(1), blade(2)};
  EXPECT_EQ(flatten_commands(flat), flat);
}

TEST(CommandsFromLists, OneCommandPerEntry) {
  const std::vector<TimeRange> ranges = {range(q(1), q(2)), range(q(3), q(4))};
  EXPECT_EQ(toggle_strike_commands(ranges),
            (std::vector<Command>{structural(ToggleStrike{ranges[0]}),
                                  structural(ToggleStrike{ranges[1]})}));
  EXPECT_EQ(restore_commands_for_ranges(ranges, false),
            (std::vector<Command>{structural(RestoreStrike{ranges[0]}),
                                  structural(RestoreStrike{ranges[1]})}));
  EXPECT_EQ(restore_commands_for_ranges(ranges, true),
            (std::vector<Command>{structural(RestoreRegion{ranges[0]}),
                                  structural(RestoreRegion{ranges[1]})}));
  // The ids are deliberately out of numeric order, so sorting them would fail the comparison.
  EXPECT_EQ(delete_export_range_commands({4, 2}),
            (std::vector<Command>{Command{AnnotationCommand{DeleteExportRange{4}}},
                                  Command{AnnotationCommand{DeleteExportRange{2}}}}));
  EXPECT_TRUE(toggle_strike_commands({}).empty());
}

TEST(StrikeCommandsInRange, CoversTheStruckPartsInside) {
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(2), struck), clip(2, q(2), q(4)),
                                         clip(3, q(4), q(10), struck)};
  // The struck clips end at 2 and start again at 4, so they only touch this range, and the clip
  // that fills it is not struck.
  EXPECT_TRUE(strike_commands_in_range(clips, range(q(2), q(4))).empty());
  EXPECT_EQ(strike_commands_in_range(clips, range(q(5), q(6))),
            std::vector<Command>{structural(ToggleStrike{range(q(5), q(6))})});
  // The range cuts into both struck clips, leaving [1, 2) of the first and [4, 5) of the last; the
  // kept clip between them gives nothing.
  EXPECT_EQ(strike_commands_in_range(clips, range(q(1), q(5))),
            (std::vector<Command>{structural(ToggleStrike{range(q(1), q(2))}),
                                  structural(ToggleStrike{range(q(4), q(5))})}));
}

// The range [4, 6) touches the kept clip at 4 and the struck one at 6 without overlapping either,
// so it appears in neither result. [8, 9) likewise only touches the struck clip's end.
TEST(RangesOverClips, CountOnlyAPositiveOverlap) {
  const std::vector<ClipRecord> clips = {clip(2, q(6), q(8), struck), clip(1, q(0), q(4))};
  const std::vector<TimeRange> ranges = {range(q(4), q(6)), range(q(3), q(5)), range(q(7), q(9)),
                                         range(q(8), q(9))};
  EXPECT_EQ(ranges_over_kept_clips(ranges, clips), std::vector<TimeRange>{range(q(3), q(5))});
  EXPECT_EQ(ranges_over_struck_clips(ranges, clips), std::vector<TimeRange>{range(q(7), q(9))});
}

TEST(TimelineQueries, ListIdsPairsAndPoints) {
  const std::vector<ClipRecord> clips = {clip(4, q(0), q(2)), clip(5, q(2), q(3), struck),
                                         clip(7, q(3), q(5), through),
                                         clip(9, q(6), q(8), [](ClipRecord& c) {
                                           c.zoom = ClipZoom{8, {q(1, 2), q(1, 2)}};
                                         })};
  EXPECT_EQ(unstruck_clip_ids(clips), (std::vector<ClipId>{4, 7, 9}));
  // Clips 4 and 7 become a pair although struck clip 5 lies between them, since pairing sees only
  // the ids it is given.
  EXPECT_EQ(adjacent_id_pairs({4, 7, 9}), (std::vector<std::pair<ClipId, ClipId>>{{4, 7}, {7, 9}}));
  EXPECT_TRUE(adjacent_id_pairs({4}).empty());
  EXPECT_EQ(through_edit_points(clips), std::vector<Rational>{q(3)});
  EXPECT_EQ(zoom_spans(clips),
            (std::vector<ZoomSpan>{{range(q(6), q(8)), ClipZoom{8, {q(1, 2), q(1, 2)}}}}));
  EXPECT_EQ(clip_tick_views(clips).size(), 4u);
  EXPECT_EQ(ranges_from_bounds({{q(1), q(2)}}), std::vector<TimeRange>{range(q(1), q(2))});
}

// Id 3 occurs twice among the words and id 5 twice in the request, while 9 matches no word.
TEST(WordsByIds, TakesTheFirstWordOfEachIdAndSkipsUnknownOnes) {
  const std::vector<SourceWord> words = {word(3, q(0), q(1)), word(5, q(1), q(2)),
                                         word(3, q(2), q(3))};
  const auto found = words_by_ids({5, 9, 3, 5}, words);
  ASSERT_EQ(found.size(), 3u);
  // Addresses are compared, so the result must point into `words` rather than at equal copies.
  EXPECT_EQ(found[0], &words[1]);
  EXPECT_EQ(found[1], &words[0]);
  EXPECT_EQ(found[2], &words[1]);
  // Unlike words_by_ids, an unknown id keeps its place as an empty entry. The 0 for id 3 is a real
  // index.
  EXPECT_EQ(first_word_indices({9, 3}, words),
            (std::vector<std::optional<std::size_t>>{std::nullopt, 0}));
}

TEST(RemoveAbsorbedClips, RemovesClipsInsideTheClosedSweep) {
  const std::vector<ClipRecord> start = {clip(1, q(0), q(4)), clip(2, q(4), q(6), through),
                                         clip(3, q(4), q(7)), clip(4, q(2), q(4))};
  std::vector<ClipRecord> clips = start;
  bool through_edit = false;
  // Clip 4 lies inside the sweep and survives only as the kept id. Clip 1 starts too early and
  // clip 3 ends too late. Clip 2 is removed, and as it starts at the point 4 it hands over its
  // through edit.
  remove_absorbed_clips(clips, 4, range(q(2), q(6)), q(4), through_edit);
  EXPECT_EQ(clips, (std::vector<ClipRecord>{start[0], start[2], start[3]}));
  EXPECT_TRUE(through_edit);

  clips = start;
  through_edit = true;
  // Clip 2 is removed again but starts at 4, not at 5, so the flag set beforehand must survive.
  remove_absorbed_clips(clips, 4, range(q(4), q(6)), q(5), through_edit);
  EXPECT_EQ(clips.size(), 3u);
  EXPECT_TRUE(through_edit);  // no removed clip starts at the point
}

// Clip 2 starts where clip 1 ends, so there is no cut. Clip 4 starts at 8, after clip 2 ended at
// 6, so there is one. Clip 3 is struck and gets no entry, and successor 99 is not in the list, so
// clip 4 reports no cut.
TEST(ClipEndEntries, MarkARealCutAfterAClip) {
  const std::vector<ClipRecord> clips = {clip(1, q(0), q(4)), clip(2, q(4), q(6)),
                                         clip(3, q(6), q(7), struck), clip(4, q(8), q(10))};
  const std::vector<std::pair<ClipId, ClipId>> successor = {{1, 2}, {2, 4}, {4, 99}};
  EXPECT_EQ(clip_end_entries(clips, successor),
            (std::vector<ClipEndEntry>{{1, q(4), false}, {2, q(6), true}, {4, q(10), false}}));
}

}  // namespace
}  // namespace vc
