/*
 * Exercises apply_to_edit_state through tables of commands with the expected inverse or error.
 * Each table row starts from a freshly built state, so rows cannot affect one another. Annotation
 * commands are checked by a round trip: apply, compare the inverse, apply the inverse, and compare
 * with the starting state. Timeline commands are checked differently, because there the function
 * computes an inverse and must leave the whole state as it was.
 */
#include "core/edit/edit_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/edit_model_testing.h"
#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// Chapter 1 at word 11 titled X, export range 2 over words 11..12, label 3 over
// 12..13 with a note, and a correction on word 11.
EditState annotated_state() {
  EditState state;
  state.corrections[11] = "Uno";
  state.chapters[1] = Chapter{11, "X"};
  state.export_ranges[2] = ExportRange{11, 12, "R"};
  state.labels[3] = Label{12, 13, "L", "n"};
  // timeline_of asserts that a timeline is present. Having one here also means the state
  // comparisons would notice a compound rollback that lost it.
  state.timeline = Shadow{};
  return state;
}

// Several rows break two rules at once, and the expected error shows which check comes first.
// AddChapter{1, 99, "C"} has both a taken id and an unknown word and must report the word;
// RetimeExportRange{42, 14, 12} has both an unknown range and reversed words and must report the
// order.
TEST(EditState, RefusalsComeInTheOrderOfTheChecksAndChangeNothing) {
  using enum EditErrorKind;
  struct Case {
    std::string name;
    Command command;
    EditError want;
  };
  // The words 11 to 14 used here exist in the transcript, while 99 is no word and 42 is no record
  // id. In the last row the first two members succeed, and the third fails because the second has
  // just added chapter 7.
  const Case cases[] = {
      {"correct unknown word", cmd(CorrectWord{99, "x"}), edit_error(UnknownWord, WordId{99})},
      {"clear where none is set", cmd(ClearCorrection{12}), edit_error(NothingToClear, WordId{12})},
      {"add chapter: word before id", cmd(AddChapter{1, 99, "C"}),
       edit_error(UnknownWord, WordId{99})},
      {"add chapter: duplicate", cmd(AddChapter{1, 12, "C"}), edit_error(DuplicateChapter, 1)},
      {"move chapter: word before chapter", cmd(MoveChapter{42, 99}),
       edit_error(UnknownWord, WordId{99})},
      {"move unknown chapter", cmd(MoveChapter{42, 12}), edit_error(UnknownChapter, 42)},
      {"rename unknown chapter", cmd(RenameChapter{42, "C"}), edit_error(UnknownChapter, 42)},
      {"delete unknown chapter", cmd(DeleteChapter{42}), edit_error(UnknownChapter, 42)},
      {"add range: unknown end word", cmd(AddExportRange{2, 11, 99, "R"}),
       edit_error(UnknownWord, WordId{99})},
      {"add range: order before id", cmd(AddExportRange{2, 14, 12, "R"}),
       edit_error(ExportRangeReversed, WordId{14}, WordId{12})},
      {"add range: duplicate", cmd(AddExportRange{2, 11, 12, "R"}),
       edit_error(DuplicateExportRange, 2)},
      {"retime range: order before range", cmd(RetimeExportRange{42, 14, 12}),
       edit_error(ExportRangeReversed, WordId{14}, WordId{12})},
      {"retime unknown range", cmd(RetimeExportRange{42, 11, 12}),
       edit_error(UnknownExportRange, 42)},
      {"delete unknown range", cmd(DeleteExportRange{42}), edit_error(UnknownExportRange, 42)},
      {"add label: order", cmd(AddLabel{3, 14, 12, "L", std::nullopt}),
       edit_error(LabelReversed, WordId{14}, WordId{12})},
      {"add label: duplicate", cmd(AddLabel{3, 12, 13, "L", std::nullopt}),
       edit_error(DuplicateLabel, 3)},
      {"note of unknown label", cmd(SetLabelNote{42, "n"}), edit_error(UnknownLabel, 42)},
      {"retime unknown label", cmd(RetimeLabel{42, 11, 12}), edit_error(UnknownLabel, 42)},
      {"compound refused by a later member",
       compound(CorrectWord{12, "Dos"}, AddChapter{7, 13, "C"}, AddChapter{7, 13, "C"}),
       edit_error(DuplicateChapter, 7)},
  };
  const SourceTranscript source = ten_second_transcript();
  // The index must be built from the same words that are passed as `source`, as
  // apply_to_edit_state requires.
  const WordTimeIndex word_times(source.words);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditState state = annotated_state();
    auto inverse = apply_to_edit_state(state, source, word_times, c.command);
    ASSERT_FALSE(inverse.has_value());
    EXPECT_EQ(inverse.error(), c.want);
    // Compares the complete state, not just the field the command aims at. For the compound row
    // this holds only if the correction on word 12 and the new chapter 7 were both rolled back.
    EXPECT_EQ(state, annotated_state());
  }
}

TEST(EditState, EachChangeHasTheInverseThatTakesItBack) {
  struct Case {
    Command command;
    Command inverse;
  };
  // The rows cover both outcomes of a correction: word 12 has none, so the inverse clears it,
  // while word 11 has "Uno", which the inverse must set again. Ranges that start and end on the
  // same word appear in an add and in a retime, since equal ends are legal.
  const Case cases[] = {
      {cmd(CorrectWord{12, "Dos"}), cmd(ClearCorrection{12})},
      {cmd(CorrectWord{11, "One"}), cmd(CorrectWord{11, "Uno"})},
      {cmd(ClearCorrection{11}), cmd(CorrectWord{11, "Uno"})},
      {cmd(AddChapter{7, 13, "C"}), cmd(DeleteChapter{7})},
      {cmd(RenameChapter{1, "A"}), cmd(RenameChapter{1, "X"})},
      {cmd(MoveChapter{1, 13}), cmd(MoveChapter{1, 11})},
      {cmd(DeleteChapter{1}), cmd(RestoreChapter{1, 11, "X"})},
      {cmd(AddExportRange{8, 13, 13, "one word"}), cmd(DeleteExportRange{8})},
      {cmd(RenameExportRange{2, "S"}), cmd(RenameExportRange{2, "R"})},
      {cmd(RetimeExportRange{2, 12, 14}), cmd(RetimeExportRange{2, 11, 12})},
      {cmd(DeleteExportRange{2}), cmd(RestoreExportRange{2, 11, 12, "R"})},
      {cmd(AddLabel{9, 11, 14, "M", std::nullopt}), cmd(DeleteLabel{9})},
      {cmd(RenameLabel{3, "K"}), cmd(RenameLabel{3, "L"})},
      {cmd(SetLabelNote{3, std::nullopt}), cmd(SetLabelNote{3, "n"})},
      {cmd(RetimeLabel{3, 11, 11}), cmd(RetimeLabel{3, 12, 13})},
      {cmd(DeleteLabel{3}), cmd(RestoreLabel{3, 12, 13, "L", "n"})},
      {compound(RenameChapter{1, "A"}, RenameChapter{1, "B"}),
       compound(RenameChapter{1, "A"}, RenameChapter{1, "X"})},
  };
  const SourceTranscript source = ten_second_transcript();
  const WordTimeIndex word_times(source.words);
  for (const Case& c : cases) {
    SCOPED_TRACE(command_variant_name(c.command));
    EditState state = annotated_state();
    auto inverse = apply_to_edit_state(state, source, word_times, c.command);
    ASSERT_TRUE(inverse.has_value()) << edit_error_text(inverse.error());
    EXPECT_EQ(*inverse, c.inverse);
    // Without this check, a command that did nothing would still pass the round trip below.
    EXPECT_NE(state, annotated_state());
    // The inverse goes through the same entry point as the command, so it must pass the ordinary
    // checks against the changed state.
    ASSERT_TRUE(apply_to_edit_state(state, source, word_times, *inverse).has_value());
    EXPECT_EQ(state, annotated_state());
  }
}

TEST(EditState, RestoredLabelBringsBackItsNote) {
  const SourceTranscript source = ten_second_transcript();
  const WordTimeIndex word_times(source.words);
  EditState state = annotated_state();
  auto inverse = apply_to_edit_state(state, source, word_times, cmd(DeleteLabel{3}));
  ASSERT_TRUE(inverse.has_value());
  // Shows that the delete took effect, so the final comparison proves a restore and not a label
  // that never left.
  EXPECT_FALSE(state.labels.contains(3));
  ASSERT_TRUE(apply_to_edit_state(state, source, word_times, *inverse).has_value());
  // The extra parentheses keep the commas inside the braces from being read as separators between
  // macro arguments.
  EXPECT_EQ(state.labels.at(3), (Label{12, 13, "L", "n"}));
}

// A [0, 4) with an audio crossfade of 1/2 and a zoom, B [5, 6) struck, C [6, 10),
// and connected clip 4 on C at 7.
Timeline inverse_timeline() {
  Timeline timeline;
  timeline.clips = {
      clip(1, q(0), q(4),
           [](ClipRecord& c) {
             // Only the audio side has a spec; the video side stays empty so that the table can
             // also ask for a facet with nothing to bring back.
             c.tail_transition = Transition{std::nullopt, TransitionSpec{{}, q(1, 2)}};
             c.zoom = ClipZoom{8, {q(1, 2), q(1, 2)}};
           }),
      clip(2, q(5), q(6), [](ClipRecord& c) { c.struck = true; }), clip(3, q(6), q(10))};
  timeline.connected = {connected(4, 3, q(7), q(1))};
  return timeline;
}

// Each row gives a command and either the inverse or the error expected from the timeline built by
// inverse_timeline. Some commands name something the timeline lacks, such as trimming clip 42 or
// changing the lane of connected clip 42, and there the expected inverse is the command itself.
TEST(EditState, TimelineCommandInversesAreReadFromTheTimelineBefore) {
  using enum EditErrorKind;
  constexpr auto kAudio = TransitionFacet::Audio;
  constexpr auto kVideo = TransitionFacet::Video;
  // `quarter` is the new value in the commands and `half` is what clip 1 already holds, so an
  // inverse that echoed the command would fail.
  const TransitionSpec quarter{TransitionKind::Crossfade, q(1, 4)};
  const TransitionSpec half{TransitionKind::Crossfade, q(1, 2)};
  const ClipZoom zoom{8, {q(1, 2), q(1, 2)}};
  const ConnectedClip added = connected(5, 1, q(1), q(1), 2);
  // Equal to the connected clip that inverse_timeline places, so the inverse of its deletion must
  // carry the full record.
  const ConnectedClip current = connected(4, 3, q(7), q(1));
  // Large enough that adding it to itself does not fit in 64 bits. The overflow row needs that sum
  // as the boundary's new position, so it must be refused.
  const int64_t big = INT64_MAX - 1;
  struct Case {
    std::string name;
    Command command;
    // An expected value lets inverses and refusals share one table and one comparison.
    std::expected<Command, EditError> want;
  };
  // Positions in the inverses follow from the command: moving the boundary at 5 later by 1 is
  // undone from 6, and nudging the cut at 5 earlier by 1/2 is undone from 9/2. A moved run goes
  // back in front of the clip that followed it, or to the end when none did. DeleteWords accepts
  // its two words in either order, and removing clips 3 and 1 gives restores in timeline order.
  const Case cases[] = {
      {"blade", cmd(BladeAt{q(2, 4)}), cmd(HealAt{q(1, 2)})},
      {"heal", cmd(HealAt{q(5)}), cmd(BladeAt{q(5)})},
      {"boundary later", cmd(TrimBoundary{q(5), q(1), Direction::Later}),
       cmd(TrimBoundary{q(6), q(1), Direction::Earlier})},
      {"boundary below zero", cmd(TrimBoundary{q(1), q(2), Direction::Earlier}),
       std::unexpected(edit_error(IllegalBoundaryMove))},
      {"boundary overflow", cmd(TrimBoundary{q(big), q(big), Direction::Later}),
       std::unexpected(edit_error(RationalError{RationalErrorKind::Overflow}))},
      {"nudge cut earlier", cmd(NudgeCutPoint{q(5), q(1, 2), Direction::Earlier}),
       cmd(NudgeCutPoint{q(9, 2), q(1, 2), Direction::Later})},
      {"trim in", cmd(TrimClipIn{1, q(1), TrimCut::Disable}),
       cmd(TrimClipIn{1, q(0), TrimCut::Disable})},
      {"trim in of unknown clip", cmd(TrimClipIn{42, q(3), TrimCut::Remove}),
       cmd(TrimClipIn{42, q(3), TrimCut::Remove})},
      {"trim out", cmd(TrimClipOut{3, q(9), TrimCut::Remove}),
       cmd(TrimClipOut{3, q(10), TrimCut::Remove})},
      {"roll", cmd(RollEdit{1, q(3), TrimCut::Disable}), cmd(RollEdit{1, q(4), TrimCut::Disable})},
      {"move to the end", cmd(MoveClips{1, 1, std::nullopt}), cmd(MoveClips{1, 1, 2})},
      {"move the final run", cmd(MoveClips{2, 3, 1}), cmd(MoveClips{2, 3, std::nullopt})},
      {"toggle strike", cmd(ToggleStrike{{q(1), q(2)}}), cmd(ToggleStrike{{q(1), q(2)}})},
      {"restore region", cmd(RestoreRegion{{q(1), q(2)}}), cmd(RestoreRegion{{q(1), q(2)}})},
      {"restore strike", cmd(RestoreStrike{{q(5), q(6)}}), compound(ToggleStrike{{q(5), q(6)}})},
      {"delete words of one run", cmd(DeleteWords{{12, 11}}), cmd(RestoreRegion{{q(0), q(2)}})},
      {"delete words: unknown", cmd(DeleteWords{{11, 99}}),
       std::unexpected(edit_error(UnknownWord, WordId{99}))},
      {"delete one clip", cmd(DeleteClips{{1}, TrimCut::Disable}),
       compound(RestoreStrike{{q(0), q(4)}})},
      {"remove clips", cmd(DeleteClips{{3, 1}, TrimCut::Remove}),
       compound(RestoreRegion{{q(0), q(4)}}, RestoreRegion{{q(6), q(10)}})},
      {"delete a struck clip", cmd(DeleteClips{{2}, TrimCut::Disable}),
       std::unexpected(edit_error(ClipDisabled, ClipId{2}))},
      {"set tail", cmd(SetTailTransition{1, kAudio, quarter}),
       cmd(SetTailTransition{1, kAudio, half})},
      {"tail without spec", cmd(RemoveTailTransition{3, kAudio}),
       cmd(RemoveTailTransition{3, kAudio})},
      {"tail of unknown clip", cmd(SetTailTransition{42, kAudio, quarter}),
       std::unexpected(edit_error(UnknownClip, ClipId{42}))},
      {"seam with a spec", cmd(SetTransition{{q(4), q(6)}, kAudio, quarter}),
       cmd(SetTransition{{q(4), q(6)}, kAudio, half})},
      {"seam facet without a spec", cmd(RemoveTransition{{q(4), q(6)}, kVideo}),
       cmd(RemoveTransition{{q(4), q(6)}, kVideo})},
      {"no seam", cmd(SetTransition{{q(1), q(2)}, kAudio, quarter}),
       cmd(RemoveTransition{{q(1), q(2)}, kAudio})},
      {"zoom back", cmd(SetClipZoom{1, std::nullopt}), cmd(SetClipZoom{1, zoom})},
      {"zoom of unzoomed clip", cmd(SetClipZoom{3, zoom}), cmd(SetClipZoom{3, std::nullopt})},
      {"add connected", cmd(AddConnectedClip{added}), cmd(DeleteConnectedClip{5})},
      {"move connected", cmd(MoveConnectedClip{4, 1, q(2)}), cmd(MoveConnectedClip{4, 3, q(7)})},
      {"connected duration", cmd(SetConnectedClipDuration{4, q(2)}),
       cmd(SetConnectedClipDuration{4, q(1)})},
      {"connected lane", cmd(SetConnectedClipLane{4, 3}), cmd(SetConnectedClipLane{4, 1})},
      {"connected frame", cmd(SetConnectedClipFrame{4, {1, 2, 3}}),
       cmd(SetConnectedClipFrame{4, current.frame})},
      {"connected content", cmd(SetConnectedClipContent{4, ConnectedImage{9}}),
       cmd(SetConnectedClipContent{4, current.content})},
      {"delete connected", cmd(DeleteConnectedClip{4}), cmd(AddConnectedClip{current})},
      {"unknown connected", cmd(SetConnectedClipLane{42, 2}), cmd(SetConnectedClipLane{42, 2})},
  };
  const SourceTranscript source = ten_second_transcript();
  const WordTimeIndex word_times(source.words);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditState state = annotated_state();
    // Replaces the fixture's default timeline with the one that the table's positions and clip ids
    // refer to.
    state.timeline->timeline = inverse_timeline();
    // A snapshot is needed because the state no longer equals annotated_state() once its timeline
    // has been replaced.
    const EditState before = state;
    EXPECT_EQ(apply_to_edit_state(state, source, word_times, c.command), c.want);
    // Holds for successes and refusals alike, since a timeline command is only inverted here and
    // not carried out.
    EXPECT_EQ(state, before);
  }
}

}  // namespace
}  // namespace vc
