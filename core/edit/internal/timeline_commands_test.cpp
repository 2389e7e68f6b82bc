/*
 * Runs structural commands from tables, each row holding a source, the clips before, one command
 * and the clips or the error expected after it. The accepted rows go through
 * run_sourced_scenarios, which also validates the result and undoes it. The refusal rows go
 * through a loop of their own that compares the whole error. New clips in the expected lists are
 * numbered from 100, because shadow_of starts the ids there when the given clips have small ones.
 */
#include "core/edit/internal/timeline_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// For the expected clip in front of a newly made real cut: the birth transition sits on the tail
// of the outgoing clip, not on the one that follows.
auto born = [](ClipRecord& c) { c.tail_transition = kBirth; };
// One accepted command. The clips serve twice, as the input and as the state that the restore
// steps must bring back.
struct SourcedScenario {
  std::string name;
  SourceTranscript source;
  std::vector<ClipRecord> clips;
  Command command;
  std::vector<ClipRecord> expected;
};

// Each scenario also checks that the restore steps give the clips back exactly.
void run_sourced_scenarios(const std::vector<SourcedScenario>& scenarios) {
  // A failed ASSERT leaves this function, so the rows after a refused command are not run; a
  // failed EXPECT lets the loop go on. The trace names the row in either case.
  for (const SourcedScenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    auto applied = apply(s.source, shadow_of(s.clips), s.command);
    ASSERT_TRUE(applied.has_value()) << edit_error_text(applied.error());
    EXPECT_EQ(applied->shadow.timeline.clips, s.expected);
    EXPECT_TRUE(validate_timeline(applied->shadow.timeline).has_value());
    EXPECT_EQ(undone(applied->shadow.timeline.clips, applied->steps), s.clips);
  }
}

// Without words there are no word edges or pauses to widen to, so the cuts in these rows fall
// exactly on the times that the command names.
const SourceTranscript kNoWords = source_of(q(10));

// The piece before the cut gets the new id, while the piece after it keeps id 1 and is marked as a
// through edit. The heal is the mirror of this: clip 100 disappears, and clip 1 reaches back to 0
// and loses the mark. The times 1/3 and 1/48000 are accepted as points on the tick grid, and
// -10/-2 becomes 5 before it is compared with anything.
TEST(StructuralCommands, BladeAndHeal) {
  run_sourced_scenarios({
      {"a blade leaves the id and the tail on the piece after the cut",
       kNoWords,
       {clip(1, q(0), q(10), tail(q(1, 2)))},
       structural(BladeAt{q(5)}),
       {clip(100, q(0), q(5)), clip(1, q(5), q(10),
                                    [](ClipRecord& c) {
                                      // The mark belongs to the clip after the seam, whose start
                                      // at 5 is where the clip before it ends.
                                      c.through_edit = true;
                                      // The tail stays with clip 1 because the end at 10 has not
                                      // moved. Clip 100 gets no birth transition, since a blade
                                      // makes a through edit and not a real cut.
                                      c.tail_transition = video_crossfade(q(1, 2));
                                    })}},
      {"a heal gives the clip back as it was before the blade",
       kNoWords,
       {clip(100, q(0), q(5)), clip(1, q(5), q(10),
                                    [](ClipRecord& c) {
                                      c.through_edit = true;
                                      // Must survive the heal: the joined clip ends where this one
                                      // did.
                                      c.tail_transition = video_crossfade(q(1, 2));
                                    })},
       structural(HealAt{q(5)}),
       {clip(1, q(0), q(10), tail(q(1, 2)))}},
      {"a blade on a third of a second",
       kNoWords,
       {clip(1, q(0), q(10))},
       structural(BladeAt{q(1, 3)}),
       {clip(100, q(0), q(1, 3)), clip(1, q(1, 3), q(10), through)}},
      {"a blade on one sample at 48 kHz",
       kNoWords,
       {clip(1, q(0), q(10))},
       structural(BladeAt{q(1, 48000)}),
       {clip(100, q(0), q(1, 48000)), clip(1, q(1, 48000), q(10), through)}},
      {"a blade time is reduced and its sign taken from both parts",
       kNoWords,
       {clip(1, q(0), q(10))},
       structural(BladeAt{Rational{-10, -2}}),
       {clip(100, q(0), q(5)), clip(1, q(5), q(10), through)}},
  });
}

// A strike inside a clip takes two new ids, 100 for the part before and 101 for the struck part,
// and leaves id 1 on the rest. Toggling the same range again removes both pieces and the birth
// transition with them.
TEST(StructuralCommands, StrikeAndRestore) {
  // The words end at 1 and start again at 5, so a strike from 2 to 3 lies wholly in a pause with a
  // word on either side, and it stays exactly that range.
  const SourceTranscript pauses =
      source_of(q(10), {numbered_word(1, q(0), q(1)), numbered_word(2, q(5), q(6))});
  // Striking word 2 alone keeps to 6/5 to 2, because words remain on both sides. Once word 3 is
  // struck as well, no word is left after 6/5, so the pause from 2 to 3 and the silence from 4 to
  // 10 go too, and one struck clip runs from 6/5 to 10.
  const SourceTranscript three_words =
      source_of(q(10), {numbered_word(1, q(0), q(1)), numbered_word(2, q(6, 5), q(2)),
                        numbered_word(3, q(3), q(4))});
  // With 1 to 4 struck, restoring word 2 at 2 to 3 widens back to 1, where word 1 ends, and on to
  // 4, where word 3 starts, so everything joins up again. Starting at 5/2, inside word 2, the
  // start is kept and only the end widens to 4, which leaves 1 to 5/2 struck.
  const SourceTranscript spaced = source_of(
      q(10),
      {numbered_word(1, q(0), q(1)), numbered_word(2, q(2), q(3)), numbered_word(3, q(4), q(5))});
  run_sourced_scenarios({
      {"a strike inside one clip makes a new real cut with the birth transition",
       kNoWords,
       {clip(1, q(0), q(10))},
       structural(ToggleStrike{range(q(2), q(4))}),
       {clip(100, q(0), q(2), born), clip(101, q(2), q(4), struck), clip(1, q(4), q(10))}},
      {"striking the struck range again restores it and joins the clips",
       kNoWords,
       {clip(100, q(0), q(2), born), clip(101, q(2), q(4), struck), clip(1, q(4), q(10))},
       structural(ToggleStrike{range(q(2), q(4))}),
       {clip(1, q(0), q(10))}},
      {"striking a word between words strikes the word only",
       three_words,
       {clip(1, q(0), q(10))},
       structural(ToggleStrike{range(q(6, 5), q(2))}),
       {clip(100, q(0), q(6, 5), born), clip(101, q(6, 5), q(2), struck), clip(1, q(2), q(10))}},
      {"the pause before the struck word and the silence after it go with it",
       three_words,
       {clip(100, q(0), q(6, 5), born), clip(101, q(6, 5), q(2), struck), clip(1, q(2), q(10))},
       structural(ToggleStrike{range(q(3), q(4))}),
       {clip(100, q(0), q(6, 5), born), clip(1, q(6, 5), q(10), struck)}},
      {"a strike inside a pause with words on both sides strikes the range only",
       pauses,
       {clip(1, q(0), q(10))},
       structural(ToggleStrike{range(q(2), q(3))}),
       {clip(100, q(0), q(2), born), clip(101, q(2), q(3), struck), clip(1, q(3), q(10))}},
      {"a restore widens back to the word before and forward to the word after",
       spaced,
       {clip(1, q(0), q(1)), clip(2, q(1), q(4), struck), clip(3, q(4), q(10))},
       structural(RestoreStrike{range(q(2), q(3))}),
       {clip(1, q(0), q(10))}},
      {"a restore whose start lies inside a word keeps that start",
       spaced,
       {clip(1, q(0), q(1)), clip(2, q(1), q(4), struck), clip(3, q(4), q(10))},
       structural(RestoreStrike{range(q(5, 2), q(3))}),
       {clip(1, q(0), q(1)), clip(2, q(1), q(5, 2), struck), clip(3, q(5, 2), q(10))}},
      {"a toggle over removed material restores nothing",
       kNoWords,
       {clip(1, q(0), q(4)), clip(2, q(6), q(10))},
       structural(ToggleStrike{range(q(4), q(6))}),
       {clip(1, q(0), q(4)), clip(2, q(6), q(10))}},
      {"a reversed range passes the checks and changes nothing",
       kNoWords,
       {clip(1, q(0), q(10))},
       structural(ToggleStrike{range(q(6), q(4))}),
       {clip(1, q(0), q(10))}},
  });
}

// Removal takes clips out of the list, while TrimCut::Disable leaves them in place as struck. The
// birth transition is expected only where a cut between playing clips is new. With clips 2 and 4
// struck out of four, clip 1 now runs into clip 3 and gets one; clip 3 has no playing clip after
// it and gets none. In the row that removes clip 2, clip 1 already ended at a real cut, so nothing
// is added.
TEST(StructuralCommands, DeleteWordsAndClips) {
  // The words touch and fill the whole source, so there is no pause to take along: deleting word 2
  // removes exactly 1 to 2.
  const SourceTranscript words = source_of(
      q(3),
      {numbered_word(1, q(0), q(1)), numbered_word(2, q(1), q(2)), numbered_word(3, q(2), q(3))});
  // No word is left once this one goes, so the silence before 4 and after 5 goes with it and the
  // timeline ends up empty.
  const SourceTranscript one_word = source_of(q(10), {numbered_word(1, q(4), q(5))});
  // In the reordered row the words 3 and 1 lie in different runs, 2 to 3 and 0 to 1, and are cut
  // separately; only 1 to 2 remains. A clip named twice is struck whole and needs no split, so it
  // keeps its id.
  run_sourced_scenarios({
      {"deleting one word removes its span and gives the new cut a transition",
       words,
       {clip(1, q(0), q(3))},
       structural(DeleteWords{{2}}),
       {clip(100, q(0), q(1), born), clip(1, q(2), q(3))}},
      {"deleting the only word takes the silence around it",
       one_word,
       {clip(1, q(0), q(10))},
       structural(DeleteWords{{1}}),
       {}},
      {"words of a reordered timeline go per run",
       words,
       {clip(2, q(2), q(3)), clip(1, q(0), q(2))},
       structural(DeleteWords{{3, 1}}),
       {clip(1, q(1), q(2))}},
      {"an outgoing clip that already ended a real cut there gets no transition",
       kNoWords,
       {clip(1, q(0), q(2)), clip(2, q(3), q(5)), clip(3, q(6), q(8))},
       structural(DeleteClips{{2}, TrimCut::Remove}),
       {clip(1, q(0), q(2)), clip(3, q(6), q(8))}},
      {"deleting a clip named twice strikes it once",
       kNoWords,
       {clip(1, q(0), q(5)), clip(2, q(5), q(10), through)},
       structural(DeleteClips{{1, 1}, TrimCut::Disable}),
       {clip(1, q(0), q(5), struck), clip(2, q(5), q(10), through)}},
      {"deleting clips in two places gives one transition to the new cut",
       kNoWords,
       {clip(1, q(0), q(2)), clip(2, q(2), q(4), through), clip(3, q(4), q(6), through),
        clip(4, q(6), q(8), through)},
       structural(DeleteClips{{4, 2}, TrimCut::Disable}),
       {clip(1, q(0), q(2), born), clip(2, q(2), q(4), struck_through),
        clip(3, q(4), q(6), through), clip(4, q(6), q(8), struck_through)}},
  });
}

// Moving clip 3 in front of clip 2 puts 0 to 2, 2 to 4 and 4 to 6 in source order, and the three
// join into clip 1. The next two rows reach the same order 3, 1, 2 from opposite directions: only
// the cut after clip 3 is new, while the one from clip 1 to clip 2 existed before and gets no
// transition. In the last row clip 3 is followed only by a struck clip, so no transition is born
// there either.
TEST(StructuralCommands, MoveClips) {
  run_sourced_scenarios({
      {"moving a clip back beside the material it continues joins them",
       source_of(q(6)),
       {clip(1, q(0), q(2)), clip(2, q(4), q(6)), clip(3, q(2), q(4))},
       structural(MoveClips{3, 3, 2}),
       {clip(1, q(0), q(6))}},
      {"a moved run makes a new real cut on its last clip",
       kNoWords,
       {clip(1, q(0), q(2)), clip(2, q(3), q(5)), clip(3, q(6), q(8))},
       structural(MoveClips{3, 3, 1}),
       {clip(3, q(6), q(8), born), clip(1, q(0), q(2)), clip(2, q(3), q(5))}},
      {"a run moves to the end when no clip is named",
       kNoWords,
       {clip(1, q(0), q(2)), clip(2, q(3), q(5)), clip(3, q(6), q(8))},
       structural(MoveClips{1, 2, std::nullopt}),
       {clip(3, q(6), q(8), born), clip(1, q(0), q(2)), clip(2, q(3), q(5))}},
      {"struck clips move like any other",
       kNoWords,
       {clip(1, q(0), q(2), struck), clip(2, q(3), q(5)), clip(3, q(6), q(8))},
       structural(MoveClips{1, 1, std::nullopt}),
       {clip(2, q(3), q(5)), clip(3, q(6), q(8)), clip(1, q(0), q(2), struck)}},
  });
}

// The range from 4 to 10 is absent from the timeline, yet the command succeeds without bringing it
// back: its branch in apply_structural_command does nothing, and so no step is recorded.
TEST(StructuralCommands, RestoreRegionOnlyReplaysAsAnInverse) {
  auto applied = apply(kNoWords, shadow_of({clip(1, q(0), q(4))}),
                       structural(RestoreRegion{range(q(4), q(10))}));
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->shadow.timeline.clips, std::vector<ClipRecord>{clip(1, q(0), q(4))});
  EXPECT_TRUE(applied->steps.empty());
}

TEST(StructuralCommands, TakeOneRestoreStepPerCut) {
  const SourceTranscript words = source_of(
      q(4),
      {numbered_word(1, q(0), q(1)), numbered_word(2, q(1), q(2)), numbered_word(3, q(3), q(4))});
  // The clip from 2 to 4 stands before the one from 0 to 2, so words 1 and 3 belong to two runs,
  // and each run gets its own cut and step.
  const std::vector<ClipRecord> reordered = {clip(2, q(2), q(4)), clip(1, q(0), q(2))};
  auto applied = apply(words, shadow_of(reordered), structural(DeleteWords{{1, 3}}));
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->steps.size(), 2u);
  // The first cut is made while the timeline is still out of source order, and its step is a
  // WholeRestore.
  EXPECT_TRUE(std::holds_alternative<WholeRestore>(applied->steps[0]));

  // The toggle finds nothing to strike between 4 and 6 and restores nothing, but it still leaves
  // its one step.
  applied = apply(kNoWords, shadow_of({clip(1, q(0), q(4)), clip(2, q(6), q(10))}),
                  structural(ToggleStrike{range(q(4), q(6))}));
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->steps.size(), 1u);
}

// The expected error carries its time or id as well as its kind, so a row also fixes which of
// several bad values is named.
struct SourcedRefusal {
  std::string name;
  SourceTranscript source;
  std::vector<ClipRecord> clips;
  Command command;
  EditError expected;
};

// Many rows break more than one rule on purpose, and the expected error shows which check comes
// first. Changing the order of the checks in a handler therefore breaks rows here even though the
// command is still refused.
TEST(StructuralCommands, RefuseInTheirOrder) {
  // Word 3 starts at 1/11, which is off the tick grid, so that deleting it meets the grid check
  // after its span has been found.
  const SourceTranscript words =
      source_of(q(10), {numbered_word(1, q(0), q(1)), numbered_word(2, q(5), q(6)),
                        numbered_word(3, q(1, 11), q(1))});
  const std::vector<ClipRecord> one = {clip(1, q(0), q(10))};
  // The flagged start of clip 1 at 5 is an existing cut, so a second blade there has nothing to
  // split.
  const std::vector<ClipRecord> bladed = {clip(2, q(0), q(5)), clip(1, q(5), q(10), through)};
  // The clips meet at 4 without a through edit, so the heal finds no blade there although the
  // material is continuous. The struck clip 2 also serves the restore rows and the deletion of a
  // struck clip.
  const std::vector<ClipRecord> kept_struck = {clip(1, q(0), q(4)), clip(2, q(4), q(10), struck)};
  // The gaps between the clips keep them from joining, so the move rows depend on ids and
  // positions alone.
  const std::vector<ClipRecord> three = {clip(1, q(0), q(2)), clip(2, q(3), q(5)),
                                         clip(3, q(6), q(8))};
  using K = EditErrorKind;
  // A toggle from 1/11 to 11 is both off the grid and too long, and the bounds win. For clips to
  // delete, the struck one is reported even when an unknown id precedes it. A move checks its
  // first clip, then its last, then their order, and only then the clip to go before, so 2 to 1
  // before 7 is an IllegalMove and not an UnknownClip. Moves that would leave the order as it is,
  // such as 1 to 2 before 3, are refused as IllegalBoundaryMove.
  const std::vector<SourcedRefusal> refusals = {
      {"blade on a blade", kNoWords, bladed, structural(BladeAt{q(5)}),
       edit_error(K::CutExists, q(5))},
      {"blade in removed material",
       kNoWords,
       {clip(1, q(0), q(4)), clip(2, q(6), q(10))},
       structural(BladeAt{q(5)}),
       edit_error(K::CutExists, q(5))},
      {"blade at zero", kNoWords, one, structural(BladeAt{q(0)}),
       edit_error(K::PointOutOfBounds, q(0))},
      {"blade at the duration", kNoWords, one, structural(BladeAt{q(10)}),
       edit_error(K::PointOutOfBounds, q(10))},
      {"blade off the grid", kNoWords, one, structural(BladeAt{q(1, 11)}),
       edit_error(K::NotOnTickGrid, q(1, 11))},
      {"blade with a zero denominator", kNoWords, one, structural(BladeAt{Rational{0, 0}}),
       edit_error(K::PointOutOfBounds, Rational{0, 0})},
      {"heal where no blade is", kNoWords, kept_struck, structural(HealAt{q(4)}),
       edit_error(K::NoCutAt, q(4))},
      {"toggle past the end before the grid", kNoWords, one,
       structural(ToggleStrike{range(q(1, 11), q(11))}), edit_error(K::RangeOutOfBounds)},
      {"toggle with a start off the grid", kNoWords, one,
       structural(ToggleStrike{range(q(1, 11), q(1, 7))}), edit_error(K::NotOnTickGrid, q(1, 11))},
      {"toggle with an end off the grid", kNoWords, one,
       structural(ToggleStrike{range(q(1), q(1, 11))}), edit_error(K::NotOnTickGrid, q(1, 11))},
      {"restore past the end", kNoWords, kept_struck, structural(RestoreStrike{range(q(5), q(11))}),
       edit_error(K::RangeOutOfBounds)},
      {"restore with nothing struck, before the grid", kNoWords, one,
       structural(RestoreStrike{range(q(1, 11), q(2))}), edit_error(K::NothingToRestore)},
      {"restore off the grid", kNoWords, kept_struck,
       structural(RestoreStrike{range(q(5), q(61, 11))}), edit_error(K::NotOnTickGrid, q(61, 11))},
      {"delete no words", words, one, structural(DeleteWords{{}}), edit_error(K::EmptyWordList)},
      {"delete an unknown word", words, one, structural(DeleteWords{{1, 99, 98}}),
       edit_error(K::UnknownWord, int64_t{99})},
      {"delete removed words",
       words,
       {clip(1, q(2), q(5))},
       structural(DeleteWords{{1}}),
       edit_error(K::RegionAlreadyRemoved)},
      {"delete a word off the grid", words, one, structural(DeleteWords{{3}}),
       edit_error(K::NotOnTickGrid, q(1, 11))},
      {"delete no clips", kNoWords, one, structural(DeleteClips{{}, TrimCut::Remove}),
       edit_error(K::EmptyClipList)},
      {"a struck clip is reported before an unknown id", kNoWords, kept_struck,
       structural(DeleteClips{{99, 2}, TrimCut::Remove}), edit_error(K::ClipDisabled, int64_t{2})},
      {"delete an unknown clip", kNoWords, kept_struck,
       structural(DeleteClips{{1, 99}, TrimCut::Remove}), edit_error(K::UnknownClip, int64_t{99})},
      {"move from an unknown clip", kNoWords, three, structural(MoveClips{9, 8, 7}),
       edit_error(K::UnknownClip, int64_t{9})},
      {"move to an unknown clip", kNoWords, three, structural(MoveClips{1, 8, 7}),
       edit_error(K::UnknownClip, int64_t{8})},
      {"move a reversed run", kNoWords, three, structural(MoveClips{2, 1, 7}),
       edit_error(K::IllegalMove)},
      {"move before an unknown clip", kNoWords, three, structural(MoveClips{1, 2, 7}),
       edit_error(K::UnknownClip, int64_t{7})},
      {"move inside itself", kNoWords, three, structural(MoveClips{1, 2, 2}),
       edit_error(K::IllegalMove)},
      {"move right after itself", kNoWords, three, structural(MoveClips{1, 2, 3}),
       edit_error(K::IllegalBoundaryMove)},
      {"move the last run to the end", kNoWords, three, structural(MoveClips{2, 3, std::nullopt}),
       edit_error(K::IllegalBoundaryMove)},
  };
  for (const SourcedRefusal& r : refusals) {
    SCOPED_TRACE(r.name);
    auto applied = apply(r.source, shadow_of(r.clips), r.command);
    // Must be an ASSERT, since the error may be read only when the command was refused. It ends
    // the test at the first row that is accepted.
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error(), r.expected) << edit_error_text(applied.error());
  }
}

}  // namespace
}  // namespace vc
