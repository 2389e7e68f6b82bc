/*
 * Checks how cuts, struck clips and reordering in an edit show up in its word views, word timings
 * and through-edit markers. The tests build a small transcript and, where they need one, an edit
 * state, then compare what the view functions return with values worked out by hand. Times are
 * exact rationals, so results are compared for equality, without a tolerance. Calls that can
 * overflow return an expected, which is asserted before it is dereferenced.
 */
#include "core/edit/word_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit/word_view_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// One row of the table below: the clips of a timeline, the span of the single word laid over them,
// and the status and cut kind that word must get.
struct CutCase {
  std::string name;
  std::vector<ClipRecord> clips;
  TimeRange word;
  WordStatus status;
  std::optional<CutKind> cut_kind;
};

TEST(ComputeWordViews, StatusAndCutKindFollowTheClipsUnderTheWord) {
  // Status depends on how much of the word is left out, cut kind on what leaves it out. In "half
  // struck, half in no clip" the word is [4, 6): [4, 5) lies under the struck clip and [5, 6)
  // under none, so nothing is kept and the two causes give Mixed. A through edit at 5 splits the
  // clips but excludes nothing. A zero-length word stays Kept even at an excluded time, because it
  // has no part that could be cut.
  const std::vector<CutCase> cases = {
      {"under a struck clip",
       {struck_clip(1, q(0), q(5)), clip(2, q(5), q(10))},
       {q(1), q(2)},
       WordStatus::Cut,
       CutKind::Struck},
      {"outside every clip",
       {clip(2, q(5), q(10))},
       {q(1), q(2)},
       WordStatus::Cut,
       CutKind::Removed},
      {"half struck, half kept",
       {struck_clip(1, q(0), q(5)), clip(2, q(5), q(10))},
       {q(4), q(6)},
       WordStatus::PartiallyCut,
       CutKind::Struck},
      {"half struck, half in no clip",
       {struck_clip(1, q(0), q(5)), clip(2, q(6), q(10))},
       {q(4), q(6)},
       WordStatus::Cut,
       CutKind::Mixed},
      {"half kept, half in no clip",
       {clip(1, q(0), q(5)), clip(2, q(6), q(10))},
       {q(4), q(6)},
       WordStatus::PartiallyCut,
       CutKind::Removed},
      {"under a kept clip",
       {struck_clip(1, q(0), q(5)), clip(2, q(5), q(10))},
       {q(6), q(7)},
       WordStatus::Kept,
       std::nullopt},
      {"across a through edit",
       {clip(1, q(0), q(5)), clip(2, q(5), q(10), [](ClipRecord& c) { c.through_edit = true; })},
       {q(4), q(6)},
       WordStatus::Kept,
       std::nullopt},
      {"zero length under a struck clip",
       {struck_clip(1, q(0), q(5)), clip(2, q(5), q(10))},
       {q(3), q(3)},
       WordStatus::Kept,
       std::nullopt},
      {"zero length outside every clip",
       {clip(2, q(5), q(10))},
       {q(3), q(3)},
       WordStatus::Kept,
       std::nullopt},
  };
  for (const CutCase& c : cases) {
    // Names the failing row, since the assertions below are shared by all of them.
    SCOPED_TRACE(c.name);
    const SourceTranscript source = transcript(q(10), {word(1, c.word.start, c.word.end)});
    // The empty vocabulary keeps filler matching out of these cases.
    auto views = compute_word_views(source, state_with(c.clips), {});
    ASSERT_TRUE(views.has_value());
    // Stops the test before the index below could read past the end.
    ASSERT_EQ(views->size(), 1u);
    EXPECT_EQ((*views)[0].status, c.status);
    EXPECT_EQ((*views)[0].cut_kind, c.cut_kind);
  }
}

TEST(ComputeWordViews, WithoutATimelineEveryWordIsKept) {
  // The third word runs to 11 in a source of length 10. Without a timeline nothing is excluded, so
  // it still counts as wholly kept.
  const SourceTranscript source =
      transcript(q(10), {word(1, q(0), q(2)), word(2, q(2), q(3)), word(3, q(9), q(11))});
  auto views = compute_word_views(source, EditState{}, {});
  ASSERT_TRUE(views.has_value());
  for (const WordView& view : *views) {
    EXPECT_EQ(view.status, WordStatus::Kept);
    EXPECT_EQ(view.cut_kind, std::nullopt);
  }
}

TEST(ComputeWordViews, CarriesIdsCorrectedTextsAndSpeakers) {
  SourceTranscript source =
      transcript(q(10), {word(4, q(0), q(1), "hello"), word(5, q(1), q(2), "wrold")});
  // The builder sets seq to the id; a different number here shows that the view takes seq from the
  // word and does not derive it from the id.
  source.words[1].seq = 9;
  // Only word 4 gets a speaker, so word 5 must come out with none.
  source.word_speakers = {{4, 2}};
  EditState state;
  // Corrections are matched by word id. No word has id 77, so that entry must neither fail the
  // call nor add a view.
  state.corrections = {{5, "world"}, {77, "unused"}};
  auto views = word_views_with_default_fillers(source, state);
  ASSERT_TRUE(views.has_value());
  const std::vector<WordView> expected = {
      {4, 4, "hello", WordStatus::Kept, 2, false, std::nullopt},
      {5, 9, "world", WordStatus::Kept, std::nullopt, false, std::nullopt},
  };
  EXPECT_EQ(*views, expected);
}

// Reduces the views to their filler flags in transcript order, so a test can compare a whole row
// of words at once.
std::vector<bool> filler_flags(const std::vector<WordView>& views) {
  std::vector<bool> flags;
  for (const WordView& view : views) flags.push_back(view.filler);
  return flags;
}

TEST(ComputeWordViews, FillersAreFoundAmongConsecutiveKeptWordsByDisplayText) {
  // um [0,1) | so [1,2) | Okay [2,3) | you [3,4) | cut [4,5) | know [5,6) | you [6,7) |
  // know. [7,8) | like [8,9) struck
  const SourceTranscript source = transcript(
      q(10),
      {word(1, q(0), q(1), "um"), word(2, q(1), q(2), "so"), word(3, q(2), q(3), "Okay"),
       word(4, q(3), q(4), "you"), word(5, q(4), q(5), "cut"), word(6, q(5), q(6), "know"),
       word(7, q(6), q(7), "You"), word(8, q(7), q(8), "know."), word(9, q(8), q(9), "like")});
  EditState state = state_with({clip(1, q(0), q(4)), struck_clip(2, q(4), q(5)),
                                clip(3, q(5), q(8)), struck_clip(4, q(8), q(10))});
  // Corrections decide in both directions: word 1 stops being a filler once "um" reads "hmm", and
  // word 3 becomes one once "Okay" reads "Um,". Case and the trailing comma do not prevent the
  // match.
  state.corrections = {{1, "hmm"}, {3, "Um,"}};
  auto views = word_views_with_default_fillers(source, state);
  ASSERT_TRUE(views.has_value());
  // Words 4 and 6 would read "you know", but the cut word 5 stands between them and breaks the
  // phrase. Words 7 and 8 are adjacent and kept, so both are flagged. Word 9 is struck and stays
  // unflagged.
  EXPECT_EQ(filler_flags(*views),
            (std::vector<bool>{false, false, true, false, false, false, true, true, false}));
}

TEST(ComputeWordViews, TheVocabularyIsTheCallers) {
  const SourceTranscript source =
      transcript(q(10), {word(1, q(0), q(1), "um"), word(2, q(1), q(2), "Euh...")});
  // The list passed in is the whole vocabulary: "um" is not flagged here, while "Euh..." matches
  // "euh" despite its capital and dots.
  auto views = compute_word_views(source, EditState{}, {{"euh"}});
  ASSERT_TRUE(views.has_value());
  EXPECT_EQ(filler_flags(*views), (std::vector<bool>{false, true}));
}

TEST(ComputeWordViews, AnOverflowingWordFailsTheCall) {
  // The word's length is (3 * INT64_MAX - 2) / 6, already in lowest terms, so no fraction with a
  // 64-bit numerator can hold it.
  const SourceTranscript source = transcript(q(INT64_MAX, 2), {word(1, q(1, 3), q(INT64_MAX, 2))});
  auto views = word_views_with_default_fillers(source, EditState{});
  ASSERT_FALSE(views.has_value());
  EXPECT_EQ(views.error().kind, RationalErrorKind::Overflow);
  EXPECT_FALSE(word_timeline(source, nullptr).has_value());
}

// The gaps between the words, such as [2, 5/2), must survive too: with no timeline nothing closes
// up.
TEST(WordTimeline, WithoutATimelineOutputEqualsSource) {
  const SourceTranscript source =
      transcript(q(10), {word(1, q(0), q(2)), word(2, q(5, 2), q(3)), word(3, q(7), q(10))});
  auto timings = word_timeline(source, nullptr);
  ASSERT_TRUE(timings.has_value());
  ASSERT_EQ(timings->size(), 3u);
  for (const WordTiming& timing : *timings) {
    EXPECT_EQ(timing.output, timing.source);
    EXPECT_EQ(timing.status, WordStatus::Kept);
  }
}

TEST(WordTimeline, FollowsAReorderedTimelineAndSortsByOutputStart) {
  // Plays [5, 10) first, then [0, 4); [4, 5) is struck.
  const SourceTranscript source = transcript(q(10), {word(1, q(1), q(2)), word(2, q(9, 2), q(5)),
                                                     word(3, q(6), q(7)), word(4, q(3), q(6))});
  const EditState state =
      state_with({clip(1, q(5), q(10)), clip(2, q(0), q(4)), struck_clip(3, q(4), q(5))});
  // [5, 10) plays at output [0, 5) and [0, 4) at [5, 9). Word 4 starts at source 3, output 8, but
  // its end at source 6 maps to output 1; an end before the start is raised to the start, giving
  // [8, 8).
  auto timings = word_timeline(source, edit_timeline(state));
  ASSERT_TRUE(timings.has_value());
  const std::vector<WordTiming> expected = {
      // A cut word starts and ends where the kept material after it plays.
      {2, 2, WordStatus::Cut, {q(9, 2), q(5)}, {q(0), q(0)}},
      {3, 3, WordStatus::Kept, {q(6), q(7)}, {q(1), q(2)}},
      {1, 1, WordStatus::Kept, {q(1), q(2)}, {q(6), q(7)}},
      // Straddles the seam into material that plays earlier: it ends where it starts.
      {4, 4, WordStatus::PartiallyCut, {q(3), q(6)}, {q(8), q(8)}},
  };
  EXPECT_EQ(*timings, expected);
}

TEST(TranscriptMarkers, MarkThroughEditsInsideNonSpeechRegions) {
  SourceTranscript source = transcript(q(30), {word(1, q(1), q(2)), word(2, q(8), q(9)),
                                               word(3, q(8), q(19, 2)), word(4, q(16), q(17))});
  // The NoSpeech region covers the whole source, so both through edits lie in two regions at once.
  // Each must still give a single marker, carrying Music or Silence.
  source.non_speech = {{q(10), q(15), NonSpeechKind::Silence},
                       {q(0), q(1), NonSpeechKind::Music},
                       {q(0), q(30), NonSpeechKind::NoSpeech}};
  auto through = [](ClipRecord& c) { c.through_edit = true; };
  // Through edits fall at 1/2 and 12. The start of clip 4 at 20 is an ordinary cut and gives no
  // marker. No word starts before 1/2, hence the marker without a preceding word.
  const EditState state = state_with({clip(1, q(0), q(1, 2)), clip(2, q(1, 2), q(12), through),
                                      clip(3, q(12), q(20), through), clip(4, q(20), q(30))});
  const std::vector<TranscriptMarker> expected = {
      {q(1, 2), NonSpeechKind::Music, std::nullopt},
      // Of the two words starting at 8, the later in reading order.
      {q(12), NonSpeechKind::Silence, 3},
  };
  EXPECT_EQ(transcript_markers(source, edit_timeline(state)), expected);
  EXPECT_TRUE(transcript_markers(source, nullptr).empty());
}

TEST(TranscriptMarkers, AThroughEditWhereNoRegionLiesGivesNoMarker) {
  SourceTranscript source = transcript(q(20), {word(1, q(1), q(2))});
  // The region ends exactly at 12, where the through edit falls. A region's end is not part of it,
  // so no marker results.
  source.non_speech = {{q(10), q(12), NonSpeechKind::Silence}};
  const EditState state = state_with(
      {clip(1, q(0), q(12)), clip(2, q(12), q(20), [](ClipRecord& c) { c.through_edit = true; })});
  EXPECT_TRUE(transcript_markers(source, edit_timeline(state)).empty());
}

}  // namespace
}  // namespace vc
