/*
 * Builds small edits over ten one-second words and compares the complete lists of views, so order,
 * times and orphan flags are checked together. The source stays simple, with word k starting at
 * second k, and the clips alone move or remove material. An expected time can thus be worked out
 * by adding up the clips that play before a word.
 */
#include "core/edit/annotation_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit/word_view_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// Words of one second each: word k over [k, k + 1), for k = 0 .. 9.
SourceTranscript ten_words() {
  std::vector<SourceWord> words;
  for (int64_t k = 0; k < 10; ++k) words.push_back(word(k, q(k), q(k + 1)));
  return transcript(q(10), words);
}

TEST(AnnotationViews, WithoutATimelineOutputTimesAreSourceTimes) {
  EditState state;
  state.chapters = {{1, {3, "Intro"}}};
  state.labels = {{1, {2, 4, "Quote", "check"}}};
  state.export_ranges = {{1, {5, 6, "Short"}}};
  const SourceTranscript source = ten_words();

  auto chapters = build_chapter_views(source, state);
  ASSERT_TRUE(chapters.has_value());
  EXPECT_EQ(*chapters, (std::vector<ChapterView>{{1, 3, "Intro", q(3), false}}));
  auto labels = build_label_views(source, state);
  ASSERT_TRUE(labels.has_value());
  // The end word is included: a label over words 2 to 4 ends where word 4 ends, at 5.
  EXPECT_EQ(*labels, (std::vector<LabelView>{{1, 2, 4, "Quote", "check", q(2), q(5), false}}));
  auto ranges = build_export_range_views(source, state);
  ASSERT_TRUE(ranges.has_value());
  EXPECT_EQ(*ranges, (std::vector<ExportRangeView>{{1, 5, 6, "Short", q(5), q(7), false}}));
}

TEST(ChapterViews, AnAnchorThatIsWhollyCutOrMissingOrphansTheChapter) {
  // Plays [0, 2) and [5, 10); word 3 [3, 4) is cut, word 4 [4, 5) too, word 1 [1, 2) is kept.
  EditState state = state_with({clip(1, q(0), q(2)), clip(2, q(5), q(10))});
  // The first clip fills output [0, 2) and the second [2, 7). Word 7 is 2 s into the second clip
  // and plays at 2 + 2 = 4; the cut word 3 takes the start of that clip, 2.
  state.chapters = {{1, {3, "cut anchor"}},
                    {2, {404, "missing"}},
                    {3, {1, "kept"}},
                    {4, {7, "later"}},
                    {5, {20, "partly cut"}}};
  SourceTranscript source = ten_words();
  // Word 20 covers [1.5, 3), of which [1.5, 2) is kept. It stands last in the list though it
  // starts early, so it has to be found by id and not by position.
  source.words.push_back(word(20, q(3, 2), q(3)));  // partly cut: not orphaned
  auto views = build_chapter_views(source, state);
  ASSERT_TRUE(views.has_value());
  const std::vector<ChapterView> expected = {
      {2, 404, "missing", q(0), true},
      {3, 1, "kept", q(1), false},
      {5, 20, "partly cut", q(3, 2), false},
      // Placed where the kept material after the word plays.
      {1, 3, "cut anchor", q(2), true},
      {4, 7, "later", q(4), false},
  };
  EXPECT_EQ(*views, expected);
}

TEST(LabelViews, ALabelOverStruckWordsIsOrphanedWhereTheNextMaterialPlays) {
  EditState state =
      state_with({clip(1, q(0), q(2)), struck_clip(2, q(2), q(5)), clip(3, q(5), q(10))});
  // Words 2 to 4 lie wholly in the struck clip, so label 1 shrinks to the point 2, where the last
  // clip begins to play. Label 2 still has word 1 and ends at 2, where the kept part of its span
  // ends. It comes first by start word despite its higher id.
  state.labels = {{1, {2, 4, "struck", std::nullopt}}, {2, {1, 2, "edge", std::nullopt}}};
  auto views = build_label_views(ten_words(), state);
  ASSERT_TRUE(views.has_value());
  const std::vector<LabelView> expected = {
      {2, 1, 2, "edge", std::nullopt, q(1), q(2), false},
      {1, 2, 4, "struck", std::nullopt, q(2), q(2), true},
  };
  EXPECT_EQ(*views, expected);
}

TEST(LabelViews, SortByStartWordThenIdWithMissingWordsFirstAtZero) {
  EditState state = state_with({clip(1, q(0), q(10))});
  // Label 4 has a valid start word, but its missing end word sends the whole span to 0 and to the
  // front. Labels 1 and 3 both start at word 6, so their ids decide.
  state.labels = {{1, {6, 7, "b", std::nullopt}},
                  {2, {3, 3, "a", std::nullopt}},
                  {3, {6, 6, "c", std::nullopt}},
                  {4, {5, 99, "gone", std::nullopt}}};
  auto views = build_label_views(ten_words(), state);
  ASSERT_TRUE(views.has_value());
  const std::vector<LabelView> expected = {
      {4, 5, 99, "gone", std::nullopt, q(0), q(0), true},
      {2, 3, 3, "a", std::nullopt, q(3), q(4), false},
      {1, 6, 7, "b", std::nullopt, q(6), q(8), false},
      {3, 6, 6, "c", std::nullopt, q(6), q(7), false},
  };
  EXPECT_EQ(*views, expected);
}

TEST(AnnotationViews, LabelsKeepSourceOrderWhileExportRangesFollowTheTimeline) {
  // Plays [5, 10) first, then [0, 5).
  EditState state = state_with({clip(1, q(5), q(10)), clip(2, q(0), q(5))});
  // All three annotations sit on word 1. The clip [5, 10) fills the first 5 s of output, so the
  // range and the chapter fall at 5 + 1 = 6, and the label stays at 1.
  state.labels = {{1, {1, 1, "label", std::nullopt}}};
  state.export_ranges = {{1, {1, 1, "range"}}};
  state.chapters = {{1, {1, "chapter"}}};
  const SourceTranscript source = ten_words();

  auto labels = build_label_views(source, state);
  ASSERT_TRUE(labels.has_value());
  EXPECT_EQ(*labels, (std::vector<LabelView>{{1, 1, 1, "label", std::nullopt, q(1), q(2), false}}));
  auto ranges = build_export_range_views(source, state);
  ASSERT_TRUE(ranges.has_value());
  EXPECT_EQ(*ranges, (std::vector<ExportRangeView>{{1, 1, 1, "range", q(6), q(7), false}}));
  auto chapters = build_chapter_views(source, state);
  ASSERT_TRUE(chapters.has_value());
  EXPECT_EQ(*chapters, (std::vector<ChapterView>{{1, 1, "chapter", q(6), false}}));
}

TEST(ExportRangeViews, AnExportRangeOverRemovedWordsIsOrphaned) {
  EditState state = state_with({clip(1, q(0), q(3)), clip(2, q(6), q(10))});
  // Range 8 spans the gap: it starts at 2 and ends with word 6, one second into the clip that
  // plays from 3, so at 4. Both words of range 7 are gone, which leaves it empty at 3.
  state.export_ranges = {{7, {4, 5, "removed"}}, {8, {2, 6, "across"}}};
  auto views = build_export_range_views(ten_words(), state);
  ASSERT_TRUE(views.has_value());
  const std::vector<ExportRangeView> expected = {
      {8, 2, 6, "across", q(2), q(4), false},
      {7, 4, 5, "removed", q(3), q(3), true},
  };
  EXPECT_EQ(*views, expected);
}

}  // namespace
}  // namespace vc
