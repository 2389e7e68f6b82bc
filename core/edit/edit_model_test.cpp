/*
 * Checks the edit model through its public operations on a ten-second transcript. Most tests open
 * a model, either with the initial single clip or with three clips that have gaps between them in
 * the source, apply commands or nudges, and compare the timeline, the undo entries or a snapshot
 * of the model with values worked out by hand. Undo is checked against the timeline alone, because
 * the id counter keeps its advance, while redo is checked against the whole shadow, counter
 * included. Refusals are checked by comparing snapshots taken before and after.
 */
#include "core/edit/edit_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/edit_model_testing.h"
#include "core/edit/timeline_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using namespace vc::testing;

// For states that are expected to open. The tests of refused states call new_edit_model themselves
// to look at the error.
EditModel open_model(EditState stored = {}) {
  auto model = new_edit_model(ten_second_transcript(), std::move(stored));
  EXPECT_TRUE(model.has_value());
  return *std::move(model);
}

// Clips 1 [0, 2), 2 [3, 5) and 3 [6, 8): apart in the source, so moves never join them.
EditState three_clip_state() {
  EditState state;
  // The clip counter is 4, one past the highest clip id, which is the lowest value the check
  // accepts for these clips. The last number is the counter for connected clips.
  state.timeline =
      Shadow{{{clip(1, q(0), q(2)), clip(2, q(3), q(5)), clip(3, q(6), q(8))}, {}}, 4, 1};
  return state;
}

// Returns a reference into the model, so a test that needs an earlier state must copy it before
// the next command.
const Shadow& shadow(const EditModel& model) {
  return *model.edit_state.timeline;
}

// The ids come in timeline order, so the result shows moves and splits as well as which clips
// exist.
std::vector<ClipId> clip_ids(const EditModel& model) {
  std::vector<ClipId> ids;
  for (const ClipRecord& c : shadow(model).timeline.clips) ids.push_back(c.id);
  return ids;
}

TEST(NewEditModel, StartsFromTheInitialTimelineWhenNoneIsStored) {
  EditState stored;
  stored.chapters[1] = Chapter{12, "Intro"};
  const EditModel model = open_model(stored);
  // One clip over the whole ten seconds takes id 1, so the clip counter starts at 2. The stored
  // chapter survives although no timeline was stored with it.
  EXPECT_EQ(shadow(model), (Shadow{{{clip(1, q(0), q(10))}, {}}, 2, 1}));
  EXPECT_EQ(model.edit_state.chapters, stored.chapters);
  EXPECT_TRUE(model.undo.empty());
  EXPECT_TRUE(model.redo.empty());
  EXPECT_EQ(model.telemetry, Telemetry{});
  EXPECT_TRUE(identical(model.crossfade_duration, q(1, 100)));
}

TEST(NewEditModel, KeepsAStoredTimelineExactlyWithItsCounters) {
  EditState stored = three_clip_state();
  // Both counters are higher than the clips require. Such gaps are normal, since undone or deleted
  // clips do not give their ids back, and lowering the counters on opening would let old ids
  // return.
  stored.timeline->next_clip_id = 9;
  stored.timeline->next_connected_id = 5;
  const EditModel model = open_model(stored);
  EXPECT_EQ(model.edit_state, stored);
}

TEST(NewEditModel, RefusesAStoredTimelineThatFailsItsCheckInsteadOfDroppingIt) {
  EditState stored = three_clip_state();
  // A counter of 3 would give the next new clip the id that clip 3 already has.
  stored.timeline->next_clip_id = 3;
  auto model = new_edit_model(ten_second_transcript(), stored);
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error(), (OpenModelError{OpenModelErrorKind::StoredTimelineRefused,
                                           "clip 3 is at or past the id counter"}));
}

TEST(NewEditModel, RefusesASourceShorterThanOneTick) {
  SourceTranscript transcript;
  // Half a tick, so no clip of even one tick fits.
  transcript.duration = Rational{1, 2 * kTicksPerSecond};
  auto model = new_edit_model(transcript, {});
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error().kind, OpenModelErrorKind::SourceTooShort);
}

TEST(ValidateUserCommand, RefusesInversesBadCompoundsAndBadRationalParts) {
  using enum EditErrorKind;
  // A zero denominator and a negative numerator. Inside a zoom both are reported as InvalidZoom,
  // not as the rational error that the same parts cause in a time.
  const ClipZoom bad_anchor{10, {Rational{1, 0}, q(1, 2)}};
  const ClipZoom negative_anchor{10, {q(1, 2), Rational{-1, 2}}};
  struct Case {
    std::string name;
    Command command;
    std::expected<void, EditError> want;
  };
  // An empty want means the command is accepted. The rational errors carry the offending part: 1/0
  // reports 0, 1/-2 reports -2 and -1/1 reports -1. Members of a compound are checked like single
  // commands, so an inverse or a bad time is found there too. RestoreStrike passes although the
  // other restore commands here are internal, and 2/4 passes because a time need not be in lowest
  // terms.
  const Case cases[] = {
      {"restore region", cmd(RestoreRegion{{q(1), q(2)}}),
       std::unexpected(edit_error(InternalCommand))},
      {"restore chapter", cmd(RestoreChapter{1, 11, "C"}),
       std::unexpected(edit_error(InternalCommand))},
      {"restore export range", cmd(RestoreExportRange{1, 11, 12, "R"}),
       std::unexpected(edit_error(InternalCommand))},
      {"restore label", cmd(RestoreLabel{1, 11, 12, "L", std::nullopt}),
       std::unexpected(edit_error(InternalCommand))},
      {"restore strike is a user command", cmd(RestoreStrike{{q(1), q(2)}}), {}},
      {"empty compound", Command{Compound{}}, std::unexpected(edit_error(EmptyCompound))},
      {"nested compound", Command{Compound{{cmd(AddChapter{1, 11, "C"}), compound(HealAt{q(1)})}}},
       std::unexpected(edit_error(NestedCompound))},
      {"inverse inside a compound", compound(AddChapter{1, 11, "C"}, RestoreLabel{}),
       std::unexpected(edit_error(InternalCommand))},
      {"zero denominator", cmd(BladeAt{Rational{1, 0}}),
       std::unexpected(edit_error(RationalError{RationalErrorKind::NonPositiveDenominator, 0}))},
      {"negative denominator", cmd(TrimClipOut{1, Rational{1, -2}, TrimCut::Disable}),
       std::unexpected(edit_error(RationalError{RationalErrorKind::NonPositiveDenominator, -2}))},
      {"negative numerator",
       compound(AddChapter{1, 11, "C"}, ToggleStrike{{Rational{-1, 1}, q(2)}}),
       std::unexpected(edit_error(RationalError{RationalErrorKind::NegativeNumerator, -1}))},
      {"transition duration",
       cmd(SetTailTransition{1, TransitionFacet::Audio, {{}, Rational{0, 0}}}),
       std::unexpected(edit_error(RationalError{RationalErrorKind::NonPositiveDenominator, 0}))},
      {"zoom anchor off the frame", cmd(SetClipZoom{1, bad_anchor}),
       std::unexpected(edit_error(InvalidZoom))},
      {"negative zoom anchor", compound(SetClipZoom{1, negative_anchor}),
       std::unexpected(edit_error(InvalidZoom))},
      {"unreduced time", cmd(BladeAt{Rational{2, 4}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_user_command(c.command), c.want);
  }
}

TEST(EditModel, ARefusedCommandLeavesTheModelAsItWas) {
  EditModel model = open_model(three_clip_state());
  // With counting on, a refused command that was counted anyway would show up in the snapshot.
  model.telemetry.enabled = true;
  // Gives the model a chapter and an undo entry, so that there is something a refusal could
  // damage.
  ASSERT_TRUE(apply_command(model, cmd(AddChapter{1, 11, "C"}), EditOrigin::Text));
  const Snapshot before = snapshot(model);
  // The first is refused for its form before any work is done, the second after part of it has
  // been worked out.
  const Command refused[] = {
      cmd(BladeAt{Rational{1, 0}}),
      // The timeline takes the blade; the edit state refuses the rename after it.
      compound(BladeAt{q(1)}, RenameChapter{42, "X"}),
  };
  for (const Command& command : refused) {
    SCOPED_TRACE(command_variant_name(command));
    EXPECT_FALSE(apply_command(model, command, EditOrigin::Api).has_value());
    // The same command goes through the nudge path as well, which must refuse it without touching
    // the newest entry.
    EXPECT_FALSE(apply_nudge(model, command, EditOrigin::Api, true).has_value());
    EXPECT_EQ(snapshot(model), before);
  }
}

TEST(EditModel, UndoAndRedoMoveOneEntryBetweenTheStacks) {
  EditModel model = open_model();
  // Empty stacks are not an error: both calls succeed and answer false.
  EXPECT_EQ(undo_command(model), false);
  EXPECT_EQ(redo_command(model), false);
  const EditState start = model.edit_state;

  auto inverse = apply_command(model, cmd(AddChapter{1, 11, "C"}), EditOrigin::Text);
  ASSERT_EQ(inverse, cmd(DeleteChapter{1}));
  ASSERT_EQ(model.undo.size(), 1u);
  // A copy, because the undo below takes the entry off this stack.
  const UndoEntry entry = model.undo.back();
  EXPECT_EQ(entry.command, cmd(AddChapter{1, 11, "C"}));
  EXPECT_EQ(entry.inverse, cmd(DeleteChapter{1}));
  // The birth transition is recorded even though adding a chapter creates no edit points.
  EXPECT_EQ(entry.birth_transition, default_birth_transition(q(1, 100)));
  EXPECT_EQ(entry.nudge_key, std::nullopt);
  const EditState applied = model.edit_state;

  EXPECT_EQ(undo_command(model), true);
  EXPECT_EQ(model.edit_state, start);
  EXPECT_TRUE(model.undo.empty());
  // The entry crosses over unchanged, including the command, its inverse and the recorded ids, and
  // redo brings the same entry back.
  EXPECT_EQ(model.redo, std::vector<UndoEntry>{entry});

  EXPECT_EQ(redo_command(model), true);
  EXPECT_EQ(model.edit_state, applied);
  EXPECT_EQ(model.undo, std::vector<UndoEntry>{entry});
  EXPECT_TRUE(model.redo.empty());

  // A new command after an undo discards what could be redone.
  ASSERT_EQ(undo_command(model), true);
  ASSERT_TRUE(apply_command(model, cmd(CorrectWord{12, "Two"}), EditOrigin::Text));
  EXPECT_EQ(redo_command(model), false);
}

TEST(EditModel, IdsAreNeverReusedAndRedoHandsOutTheSameOnes) {
  EditModel model = open_model();
  // The split takes id 2 and moves the counter to 3. The undo removes clip 2 but leaves the
  // counter, so the next split, at 6, gets 3 and the one at 3 gets 4.
  ASSERT_TRUE(apply_command(model, cmd(BladeAt{q(5)}), EditOrigin::Timeline));
  EXPECT_EQ(model.undo.back().clip_ids, std::vector<ClipId>{2});
  ASSERT_EQ(undo_command(model), true);
  EXPECT_EQ(clip_ids(model), std::vector<ClipId>{1});
  ASSERT_TRUE(apply_command(model, cmd(BladeAt{q(6)}), EditOrigin::Timeline));
  EXPECT_EQ(model.undo.back().clip_ids, std::vector<ClipId>{3});
  ASSERT_TRUE(apply_command(model, cmd(BladeAt{q(3)}), EditOrigin::Timeline));
  // Holds the counter as well as the clips, so the last comparison fails if redo draws new ids.
  const Shadow edited = shadow(model);

  ASSERT_EQ(undo_command(model), true);
  ASSERT_EQ(undo_command(model), true);
  // Compares the timeline without its counters, since the clip counter does not go back to 2.
  EXPECT_EQ(shadow(model).timeline, (Timeline{{clip(1, q(0), q(10))}, {}}));
  ASSERT_EQ(redo_command(model), true);
  ASSERT_EQ(redo_command(model), true);
  EXPECT_EQ(shadow(model), edited);
}

TEST(EditModel, ARecordGivesTheReplayedCommandItsIdsAndBirthTransition) {
  EditModel model = open_model();
  const Transition birth = video_crossfade(q(1, 4));
  ASSERT_TRUE(
      apply_command(model, cmd(BladeAt{q(5)}), EditOrigin::Text, TimelineRecord{{42}, birth}));
  // The part before the cut gets the new id and the part after it keeps id 1. The counter then
  // jumps to 43, past the recorded id, so that later clips cannot collide with it.
  EXPECT_EQ(clip_ids(model), (std::vector<ClipId>{42, 1}));
  EXPECT_EQ(shadow(model).next_clip_id, 43);
  EXPECT_EQ(model.undo.back().clip_ids, std::vector<ClipId>{42});
  EXPECT_EQ(model.undo.back().birth_transition, birth);
}

TEST(EditModel, AFailedRedoLeavesTheModelAndTheEntryInPlace) {
  EditModel model = open_model();
  ASSERT_TRUE(apply_command(model, cmd(BladeAt{q(5)}), EditOrigin::Timeline));
  // An entry whose command the edit state takes but the timeline refuses (the
  // cut at 5 exists): nothing of it may land.
  UndoEntry entry;
  // Put on the stack by hand, with a blade at a place that has already been cut. The chapter
  // member is valid on its own, so a redo that kept partial work would leave chapter 7 behind.
  entry.command = compound(AddChapter{7, 11, "C"}, BladeAt{q(5)});
  entry.inverse = compound(DeleteChapter{7});
  model.redo.push_back(entry);
  const Snapshot before = snapshot(model);
  EXPECT_EQ(redo_command(model), (std::expected<bool, EditError>{
                                     std::unexpect, edit_error(EditErrorKind::CutExists, q(5))}));
  // The snapshot also shows that the failed entry is still on the redo stack.
  EXPECT_EQ(snapshot(model), before);
}

TEST(EditModel, TelemetryCountsEachAppliedCommandOnce) {
  struct Case {
    std::string name;
    bool enabled;
    Command command;
    EditOrigin origin;
    Telemetry want;
  };
  // The numbers after the flag are text cuts, timeline cuts, api cuts and corrections. A compound
  // with one structural member counts once, as a cut under its origin, and its chapter adds no
  // correction. A correction ignores the origin.
  const Case cases[] = {
      {"structural member from the timeline",
       true,
       compound(AddChapter{1, 11, "C"}, BladeAt{q(5)}),
       EditOrigin::Timeline,
       {true, 0, 1, 0, 0}},
      {"structural from text", true, cmd(BladeAt{q(5)}), EditOrigin::Text, {true, 1, 0, 0, 0}},
      {"structural from the api", true, cmd(BladeAt{q(5)}), EditOrigin::Api, {true, 0, 0, 1, 0}},
      {"correction from the api",
       true,
       cmd(CorrectWord{11, "One"}),
       EditOrigin::Api,
       {true, 0, 0, 0, 1}},
      {"disabled", false, cmd(BladeAt{q(5)}), EditOrigin::Text, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditModel model = open_model();
    // Counting is off in a new model, so each case sets it explicitly.
    model.telemetry.enabled = c.enabled;
    ASSERT_TRUE(apply_command(model, c.command, c.origin));
    EXPECT_EQ(model.telemetry, c.want);
  }
}

TEST(NudgeKeyOf, TrimsRollsAndOneClipMoves) {
  struct Case {
    Command command;
    std::optional<NudgeKey> want;
  };
  // The time and the cut mode are not part of the key, so nudges that differ in them can still
  // join. A move of clips 2 to 3 has no key, and neither does a compound, even one that holds a
  // single trim.
  const Case cases[] = {
      {cmd(TrimClipIn{5, q(1), TrimCut::Disable}), NudgeKey{NudgeKind::TrimClipIn, 5}},
      {cmd(TrimClipOut{5, q(1), TrimCut::Remove}), NudgeKey{NudgeKind::TrimClipOut, 5}},
      {cmd(RollEdit{6, q(1), TrimCut::Disable}), NudgeKey{NudgeKind::RollEdit, 6}},
      {cmd(MoveClips{2, 2, 3}), NudgeKey{NudgeKind::MoveClips, 2}},
      {cmd(MoveClips{2, 3, std::nullopt}), std::nullopt},
      {cmd(BladeAt{q(1)}), std::nullopt},
      {compound(TrimClipOut{5, q(1), TrimCut::Remove}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(command_variant_name(c.command));
    EXPECT_EQ(nudge_key(c.command), c.want);
  }
}

// Clip 3 nudged forward one place at a time: [1, 2, 3] -> [1, 3, 2] -> [3, 1, 2].
const Command kNudges[] = {cmd(MoveClips{3, 3, 2}), cmd(MoveClips{3, 3, 1})};

TEST(ApplyNudge, RepeatsJoinTheNewestEntryAndUndoTogether) {
  EditModel model = open_model(three_clip_state());
  model.telemetry.enabled = true;
  // The order is [1, 2, 3] here, and clip 3 ends up last again after the three nudges.
  const Shadow start = shadow(model);
  // Clip 3 nudged one place at a time: [1, 3, 2], [3, 1, 2], then to the end again.
  const Command third = cmd(MoveClips{3, 3, std::nullopt});
  // Asking to repeat on an empty undo stack makes a new entry. Clip 3 was last, so the inverse
  // names no clip to stand before and sends it to the end.
  ASSERT_EQ(apply_nudge(model, kNudges[0], EditOrigin::Timeline, true),
            (NudgeResult{cmd(MoveClips{3, 3, std::nullopt}), false}));
  // The inverse covers the joined entry: from [3, 1, 2], clip 3 goes back before 2, giving [1, 3,
  // 2], and then to the end.
  ASSERT_EQ(apply_nudge(model, kNudges[1], EditOrigin::Timeline, true),
            (NudgeResult{compound(MoveClips{3, 3, 2}, MoveClips{3, 3, std::nullopt}), true}));
  const Command joined_inverse =
      compound(MoveClips{3, 3, 1}, MoveClips{3, 3, 2}, MoveClips{3, 3, std::nullopt});
  ASSERT_EQ(apply_nudge(model, third, EditOrigin::Timeline, true),
            (NudgeResult{joined_inverse, true}));
  const Shadow nudged = shadow(model);
  // The clips are in their first order again, yet the timelines differ, so moving clips back is
  // not enough to restore the start.
  ASSERT_NE(nudged.timeline, start.timeline);  // the moves left birth transitions behind

  ASSERT_EQ(model.undo.size(), 1u);
  const UndoEntry& entry = model.undo.back();
  EXPECT_EQ(entry.command, (Command{Compound{{kNudges[0], kNudges[1], third}}}));
  EXPECT_EQ(entry.inverse, joined_inverse);  // the newest nudge is taken back first
  // One step for each nudge, kept so that undo can restore the exact timeline.
  EXPECT_EQ(entry.restore_steps.size(), 3u);
  // A compound has no key of its own, so the key stored in the entry is what lets a third nudge
  // join.
  EXPECT_EQ(entry.nudge_key, (NudgeKey{NudgeKind::MoveClips, 3}));
  EXPECT_EQ(model.telemetry.timeline_cuts, 1u);  // a joined nudge is not counted again

  ASSERT_EQ(undo_command(model), true);
  EXPECT_EQ(shadow(model).timeline, start.timeline);
  ASSERT_EQ(redo_command(model), true);
  EXPECT_EQ(shadow(model), nudged);
}

TEST(ApplyNudge, MakesANewEntryWhenTheChainIsBroken) {
  struct Case {
    std::string name;
    Command second;
    bool repeat;
    bool undo_first;  // undo once and redo nothing, so the redo stack is not empty
  };
  // After the first nudge the order is [1, 3, 2], so the run from 3 to 2 is two neighbouring
  // clips. In the last case the second nudge would join if the redo stack were empty.
  const Case cases[] = {
      {"repeat false", kNudges[1], false, false},
      {"another clip", cmd(MoveClips{2, 2, 1}), true, false},
      {"a run of two clips", cmd(MoveClips{3, 2, 1}), true, false},
      {"something to redo", cmd(MoveClips{3, 3, 1}), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditModel model = open_model(three_clip_state());
    if (c.undo_first) {
      ASSERT_TRUE(apply_command(model, cmd(AddChapter{1, 11, "C"}), EditOrigin::Text));
    }
    ASSERT_TRUE(apply_nudge(model, kNudges[0], EditOrigin::Timeline, true));
    if (c.undo_first) {
      ASSERT_TRUE(apply_command(model, cmd(AddChapter{2, 11, "D"}), EditOrigin::Text));
      ASSERT_EQ(undo_command(model), true);
      // The newest entry is the nudge again, but the chapter waits on the redo stack.
      ASSERT_EQ(model.undo.back().nudge_key, (NudgeKey{NudgeKind::MoveClips, 3}));
    }
    // Counted after the setup, which leaves a different number of entries from case to case.
    const std::size_t entries = model.undo.size();
    auto result = apply_nudge(model, c.second, EditOrigin::Timeline, c.repeat);
    ASSERT_TRUE(result.has_value()) << edit_error_text(result.error());
    EXPECT_FALSE(result->joined);
    EXPECT_EQ(model.undo.size(), entries + 1);
  }
}

TEST(ApplyNudge, ARefusedRepeatLeavesTheChainAsItWas) {
  EditModel model = open_model(three_clip_state());
  ASSERT_TRUE(apply_nudge(model, kNudges[0], EditOrigin::Timeline, true));
  // The refused repeat must not fall back to a new entry or extend the old one, and the snapshot
  // would show either.
  const Snapshot before = snapshot(model);
  // Clip 3 now sits right before 2, so moving it there again changes nothing.
  EXPECT_EQ(apply_nudge(model, cmd(MoveClips{3, 3, 2}), EditOrigin::Timeline, true),
            (std::expected<NudgeResult, EditError>{
                std::unexpect, edit_error(EditErrorKind::IllegalBoundaryMove)}));
  EXPECT_EQ(snapshot(model), before);
}

TEST(ApplyNudge, ThreeTrimNudgesOnOneClipMakeOneEntryThatOneUndoTakesBack) {
  EditModel model = open_model(three_clip_state());
  const Shadow start = shadow(model);
  // Clip 1's end out to 5/2, on to 3 (where it joins clip 2), then back to 5/2.
  const Command nudges[] = {cmd(TrimClipOut{1, q(5, 2), TrimCut::Disable}),
                            cmd(TrimClipOut{1, q(3), TrimCut::Disable}),
                            cmd(TrimClipOut{1, q(5, 2), TrimCut::Disable})};
  for (const Command& nudge : nudges) {
    auto result = apply_nudge(model, nudge, EditOrigin::Timeline, true);
    ASSERT_TRUE(result.has_value()) << edit_error_text(result.error());
  }
  const Shadow nudged = shadow(model);
  ASSERT_EQ(nudged.timeline.clips.front().id, 1);
  ASSERT_EQ(nudged.timeline.clips.front().source_out, q(5, 2));

  ASSERT_EQ(model.undo.size(), 1u);
  const UndoEntry& entry = model.undo.back();
  EXPECT_EQ(entry.command, (Command{Compound{{nudges[0], nudges[1], nudges[2]}}}));
  // Read in undo order: back to 5, where the joined clip ended, then to 5/2, then to the first end
  // at 2.
  EXPECT_EQ(entry.inverse, compound(TrimClipOut{1, q(5), TrimCut::Disable},
                                    TrimClipOut{1, q(5, 2), TrimCut::Disable},
                                    TrimClipOut{1, q(2), TrimCut::Disable}));
  EXPECT_EQ(entry.nudge_key, (NudgeKey{NudgeKind::TrimClipOut, 1}));

  ASSERT_EQ(undo_command(model), true);
  // Trimming clip 1 back to 2 could not recreate clip 2 over [3, 5) with its id, so undo has to
  // bring the old clips back as they were.
  EXPECT_EQ(shadow(model).timeline, start.timeline);
  ASSERT_EQ(redo_command(model), true);
  EXPECT_EQ(shadow(model), nudged);
}

TEST(ModelSpeakers, RenameFindsTheFirstSpeakerWithTheId) {
  EditModel model = open_model();
  // Two speakers share id 1, so the result shows which one a rename reaches: the first becomes
  // Host and C keeps its label.
  set_transcript_speakers(model, {{1, "A"}, {2, "B"}, {1, "C"}}, {{11, 1}});
  EXPECT_EQ(model.transcript.word_speakers, (std::map<WordId, SpeakerId>{{11, 1}}));
  EXPECT_TRUE(rename_model_speaker(model, 1, "Host"));
  // An unknown id answers false and adds no speaker, as the final list shows.
  EXPECT_FALSE(rename_model_speaker(model, 7, "Guest"));
  EXPECT_EQ(model.transcript.speakers, (std::vector<Speaker>{{1, "Host"}, {2, "B"}, {1, "C"}}));
}

}  // namespace
}  // namespace vc
