/*
 * Exercises the span, strike, move and transition builders on a 10 s source with five one-second
 * words. model_of joins that transcript, its time index and a chosen clip list into a model, and
 * the larger tests run named cases from a table. Clips written out here have small ids, so 100 and
 * 101 in an expected command mark clips that a blade created.
 */
#include "core/edit/word_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/edit_model.h"
#include "core/edit/internal/timeline_apply_testing.h"
#include "core/edit/internal/word_range_spans.h"

namespace vc {
namespace {

using namespace vc::testing;

// Words [2i, 2i + 1) for ids 1 to 5 over a source of 10 s.
SourceTranscript five_words() {
  std::vector<SourceWord> words;
  // With i = 2 this gives word 3 at [4, 5). The odd seconds hold no word, so spans that join words
  // also cover gaps.
  for (int64_t i = 0; i < 5; ++i) words.push_back(numbered_word(i + 1, q(2 * i), q(2 * i + 1)));
  return source_of(q(10), std::move(words));
}

EditModel model_of(std::vector<ClipRecord> clips) {
  EditModel model;
  model.transcript = five_words();
  // The index is built from the transcript already stored in the model, so this line must follow
  // the one above.
  model.word_times = WordTimeIndex(model.transcript.words);
  model.edit_state.timeline = shadow_of(std::move(clips));
  return model;
}

struct SpanCase {
  std::string name;
  std::vector<ClipRecord> clips;
  std::vector<WordId> ids;
  std::vector<TimeRange> spans;
};

TEST(WordSpansByRun, GiveOneSpanPerRunInListOrder) {
  // A run is a stretch of the clip list whose source times go on rising, and each gives one span
  // from its first chosen word to its last. In the fourth case word 3 at [4, 5) lies in no clip
  // and joins word 1, giving [0, 5). In the last, word 1 has no word before it, so it joins run 0
  // with word 4 and gives [0, 7).
  const std::vector<SpanCase> cases = {
      {"in source order, across struck gaps",
       {clip(1, q(0), q(1)), clip(2, q(1), q(4), struck), clip(3, q(4), q(10))},
       {5, 1, 3},
       {range(q(0), q(9))}},
      {"a later passage moved first",
       {clip(2, q(5), q(10)), clip(1, q(0), q(5))},
       {1, 4, 5},
       {range(q(6), q(9)), range(q(0), q(1))}},
      {"out of order ids give the same spans",
       {clip(2, q(5), q(10)), clip(1, q(0), q(5))},
       {5, 4, 1},
       {range(q(6), q(9)), range(q(0), q(1))}},
      {"a word in removed material joins the run of the word before it",
       {clip(2, q(6), q(10)), clip(1, q(0), q(3))},
       {1, 3, 4},
       {range(q(6), q(7)), range(q(0), q(5))}},
      {"a first word in removed material joins run 0",
       {clip(2, q(6), q(10)), clip(1, q(2), q(3))},
       {1, 2, 4},
       {range(q(0), q(7)), range(q(2), q(3))}},
  };
  const SourceTranscript source = five_words();
  const WordTimeIndex word_times(source.words);
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto spans = word_spans_by_run(source, word_times, c.clips, c.ids);
    // The check has to stop the test, since the next line reads the value and there is none after
    // an error.
    ASSERT_TRUE(spans.has_value());
    EXPECT_EQ(*spans, c.spans);
  }
}

TEST(WordSpansByRun, RefuseAnEmptyListBeforeUnknownIds) {
  const SourceTranscript source = five_words();
  const WordTimeIndex word_times(source.words);
  EXPECT_EQ(span_of_word_ids_checked(source, word_times, {}).error(),
            edit_error(EditErrorKind::EmptyWordList));
  // Both 7 and 8 are unknown, and the error carries the first of them.
  EXPECT_EQ(word_spans_by_run(source, word_times, {}, {2, 7, 8}).error(),
            edit_error(EditErrorKind::UnknownWord, int64_t{7}));
  // Neither order nor repeats matter: words 2 at [2, 3) and 3 at [4, 5) give [2, 5).
  EXPECT_EQ(*span_of_word_ids_checked(source, word_times, {3, 2, 3}), range(q(2), q(5)));
}

TEST(StrikeWordsCommand, StrikesOnlyWhatPlaysOrRestoresWhenNothingDoes) {
  const EditModel moved =
      model_of({clip(2, q(5), q(10)), clip(1, q(0), q(4)), clip(3, q(4), q(5), struck)});
  // Word 3 [4, 5) lies in the struck clip; word 1 plays.
  EXPECT_EQ(*toggle_strike_words_command(moved, {1, 3}),
            Command{structural(ToggleStrike{range(q(0), q(5))})});
  // Clip 2 stands first in the list, so word 5's span comes before word 1's despite its later
  // source time.
  EXPECT_EQ(*toggle_strike_words_command(moved, {1, 5}),
            Command(Compound{{structural(ToggleStrike{range(q(8), q(9))}),
                              structural(ToggleStrike{range(q(0), q(1))})}}));

  // Clip 1 still plays, but words 4 and 5 both lie in the struck clip 2, so no span of theirs
  // touches playing material and the fallback to all spans is taken.
  const EditModel all_struck = model_of({clip(2, q(5), q(10), struck), clip(1, q(0), q(5))});
  EXPECT_EQ(*toggle_strike_words_command(all_struck, {4, 5}),
            Command{structural(ToggleStrike{range(q(6), q(9))})});
  EXPECT_EQ(toggle_strike_words_command(all_struck, {}).error(),
            edit_error(EditErrorKind::EmptyWordList));
}

TEST(RestoreWordsCommand, RestoresTheStruckSpansOrAsksForTheFirstOne) {
  const EditModel mixed = model_of({clip(2, q(5), q(10), struck), clip(1, q(0), q(5))});
  // Word 1 lies in playing material, so its span is dropped and a single command is left, with no
  // compound around it.
  EXPECT_EQ(*restore_strike_words_command(mixed, {1, 5}),
            Command{structural(RestoreStrike{range(q(8), q(9))})});

  const EditModel nothing_struck = model_of({clip(2, q(5), q(10)), clip(1, q(0), q(5))});
  const auto command = restore_strike_words_command(nothing_struck, {1, 5});
  ASSERT_TRUE(command.has_value());
  // The fallback takes the first span in list order, [8, 9) from clip 2, and not the earliest in
  // source time.
  EXPECT_EQ(*command, Command{structural(RestoreStrike{range(q(8), q(9))})});
  // Building the command succeeds even though nothing is struck; the refusal comes only when it is
  // applied.
  auto applied = apply(nothing_struck.transcript, *nothing_struck.edit_state.timeline, *command);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error(), edit_error(EditErrorKind::NothingToRestore));
}

struct MoveCase {
  std::string name;
  RangePoint from;
  RangePoint to;
  std::optional<RangePoint> before;
  std::expected<Command, EditError> expected;
};

TEST(MoveRangeInTimeline, BladesInsideClipsAndMovesTheRun) {
  // The clips cover [0, 4), [4, 8) and [8, 10) without a gap, so each inner edge is the end of one
  // clip and the start of the next.
  const EditModel model =
      model_of({clip(1, q(0), q(4)), clip(2, q(4), q(8), through), clip(3, q(8), q(10), through)});
  // A bladed clip keeps its id on the right-hand piece and the left one gets a new id. Blades at 6
  // and 9 turn clip 2 into 100 over [4, 6) and 2 over [6, 8), and clip 3 into 101 over [8, 9) and
  // 3 over [9, 10). The range from 6 to 9 is then clips 2 to 101.
  const std::vector<MoveCase> cases = {
      {"points on clip edges",
       {2, q(4)},
       {2, q(8)},
       RangePoint{1, q(0)},
       structural(MoveClips{2, 2, 1})},
      {"a point inside a clip is bladed first",
       {2, q(5)},
       {2, q(8)},
       std::nullopt,
       Command(Compound{{structural(BladeAt{q(5)}), structural(MoveClips{2, 2, std::nullopt})}})},
      {"two points at one time give one blade",
       {2, q(6)},
       {3, q(9)},
       RangePoint{2, q(6)},
       Command(Compound{{structural(BladeAt{q(6)}), structural(BladeAt{q(9)}),
                         structural(MoveClips{2, 101, 2})}})},
      {"the clips are found after the blades",
       {1, q(0)},
       {1, q(2)},
       RangePoint{2, q(6)},
       Command(Compound{{structural(BladeAt{q(2)}), structural(BladeAt{q(6)}),
                         structural(MoveClips{100, 100, 2})}})},
      {"an end point at a clip's start",
       {1, q(0)},
       {2, q(4)},
       std::nullopt,
       std::unexpected(edit_error(EditErrorKind::IllegalBoundaryMove))},
      {"a start point at a clip's end",
       {1, q(4)},
       {2, q(8)},
       std::nullopt,
       std::unexpected(edit_error(EditErrorKind::IllegalBoundaryMove))},
      {"an unknown clip",
       {7, q(4)},
       {2, q(8)},
       std::nullopt,
       std::unexpected(edit_error(EditErrorKind::UnknownClip, int64_t{7}))},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This compares values and errors alike, so refusals sit in the same table as commands.
    EXPECT_EQ(move_range_in_timeline(model, c.from, c.to, c.before), c.expected);
  }
}

TEST(TransitionViews, ReportRealCutsWithATailTransitionInMilliseconds) {
  Timeline timeline;
  EXPECT_TRUE(transition_views(nullptr).empty());
  // Clip 2 is struck, so clip 1 pairs with clip 3: 1/3 s and 2/3 s round to 333 and 667 ms. Clip 3
  // ends at 2 and clip 4 starts at 3, which gives the second entry, without audio. Clips 4 and 5
  // also meet at a real cut, but clip 4 has no tail transition.
  timeline.clips = {clip(1, q(0), q(1, 3), [](ClipRecord& c) { c.tail_transition = kBirth; }),
                    clip(2, q(1), q(2), struck), clip(3, q(2, 3), q(2), tail(q(1))),
                    clip(4, q(3), q(4), through), clip(5, q(5), q(6))};
  EXPECT_EQ(transition_views(&timeline),
            (std::vector<TransitionView>{{333, 667, 10}, {2000, 3000, std::nullopt}}));
  // A jump in the source is not enough by itself; without a tail transition nothing is reported.
  timeline.clips = {clip(1, q(0), q(1)), clip(2, q(2), q(3))};
  EXPECT_TRUE(transition_views(&timeline).empty());
}

}  // namespace
}  // namespace vc
