/*
 * Checks that an edit rebuilt from logged commands equals the edit that was made live, and that a
 * damaged log or snapshot is refused or repaired in a fixed way. Hand-written logs pin the clip
 * ids, birth transitions and undo and redo depths one case at a time. A seeded random session then
 * keeps its own log beside a live model, and the replay of that log is compared with the model at
 * the cursor and after each redo. The remaining tests take the steps around a replay one by one:
 * flooring logged times, deriving id counters, backfilling transitions and applying one command to
 * a stored shadow.
 */
#include "core/edit/replay.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/edit/edit_model_testing.h"
#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using testing::clip;
using testing::cmd;
using testing::q;
using testing::ten_second_transcript;

// Goes through the shared default, so a case that expects audio_fade(q(1, 20)) is also stating
// what a record without a usable transition falls back to.
Transition audio_fade(Rational duration) {
  return default_birth_transition(duration);
}

// The ids in timeline order, which is how the tests see which piece of a split clip got which id.
// A model without a timeline gives an empty list, so a comparison fails instead of reading an
// empty optional.
std::vector<ClipId> timeline_clip_ids(const EditModel& model) {
  std::vector<ClipId> ids;
  if (!model.edit_state.timeline) return ids;
  for (const ClipRecord& c : model.edit_state.timeline->timeline.clips) ids.push_back(c.id);
  return ids;
}

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a refused replay the caller goes on with an empty model.
EditModel replayed(std::vector<ReplayEntry> entries, uint64_t undo_count,
                   Rational crossfade_duration = kDefaultCrossfadeDuration) {
  auto model = replay_edit_history(ten_second_transcript(), {}, crossfade_duration,
                                   std::move(entries), undo_count);
  EXPECT_TRUE(model.has_value());
  return model ? *std::move(model) : EditModel{};
}

// ---- Replay ---------------------------------------------------------------------

// Logged ids that a fresh model would not hand out, so that only the record can
// give them.
std::vector<ReplayEntry> three_logged_commands() {
  // The ids rise from record to record, as they must: a record whose ids lie below the counter, or
  // do not rise, is passed over for fresh ids. A fresh model starts at 2, so 20 and 30 can come
  // only from the log.
  return {
      {cmd(BladeAt{q(2)}), EditOrigin::Timeline, TimelineRecord{{20}, audio_fade(q(1, 100))}},
      {cmd(BladeAt{q(5)}), EditOrigin::Timeline, TimelineRecord{{30}, audio_fade(q(1, 100))}},
      {cmd(ToggleStrike{{q(7), q(8)}}), EditOrigin::Text,
       TimelineRecord{{40, 41}, audio_fade(q(1, 100))}},
  };
}

TEST(ReplayEditHistory, EntriesPastTheCursorLieOnTheRedoStackWithTheirLoggedIds) {
  EditModel live = replayed(three_logged_commands(), 0);
  ASSERT_EQ(timeline_clip_ids(live), (std::vector<ClipId>{20, 30, 40, 1}));
  struct Case {
    uint64_t undo_count;
    std::size_t undo;
    std::size_t redo;
    std::vector<ClipId> ids;
  };
  // With three entries an undo_count of 2 leaves 3 - 2 = 1 entry applied: only the blade at 2 s,
  // which gave the earlier piece id 20 and left id 1 on the later one. The count of 9 is cut down
  // to the three undo steps held, which brings back the single clip 1.
  const Case cases[] = {
      {1, 2, 1, {20, 30, 1}},
      {2, 1, 2, {20, 1}},  // a cursor of 1
      {9, 0, 3, {1}},      // no more undos than entries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("undo_count " + std::to_string(c.undo_count));
    EditModel model = replayed(three_logged_commands(), c.undo_count);
    EXPECT_EQ(model.undo.size(), c.undo);
    EXPECT_EQ(model.redo.size(), c.redo);
    EXPECT_EQ(timeline_clip_ids(model), c.ids);
    while (!model.redo.empty()) ASSERT_EQ(redo_command(model), true);
    // Redoing to the end must reach the state of a replay with no undos, clip ids and id counter
    // included. A redo that took fresh ids would fail here even with the same cuts.
    EXPECT_EQ(model.edit_state, live.edit_state);
  }
}

// Built in place: a TimelineRecord temporary copied into the optional is
// misread by g++ 12 at -O3 as used uninitialised.
std::optional<TimelineRecord> recorded(std::vector<ClipId> ids, std::optional<Transition> birth) {
  std::optional<TimelineRecord> record(std::in_place);
  record->clip_ids = std::move(ids);
  record->birth_transition = std::move(birth);
  return record;
}

TEST(ReplayEditHistory, RecordsGiveTheirIdsAndBirthTransitionsOrFallBack) {
  // The strike cuts the one clip at 2 s and 3 s into three pieces. It therefore needs two new ids,
  // for the first two pieces, and the last piece keeps id 1.
  const Command strike = cmd(ToggleStrike{{q(2), q(3)}});
  struct Case {
    const char* name;
    std::optional<TimelineRecord> record;
    std::vector<ClipId> ids;
    Transition birth;
  };
  // A record is judged in two separate parts. Bad ids do not discard a good transition, nor a bad
  // transition good ids: with 1/0 as its duration the record still gives 50 and 60. The ids stand
  // or fall together, though: in {1, 60} only the 1 is taken, yet both pieces get fresh ids, 2 and
  // 3.
  const Case cases[] = {
      {"the record's ids and transition",
       recorded({50, 60}, audio_fade(q(1, 25))),
       {50, 60, 1},
       audio_fade(q(1, 25))},
      {"no transition: the default of the stored crossfade",
       recorded({50, 60}, std::nullopt),
       {50, 60, 1},
       audio_fade(q(1, 20))},
      {"no record: fresh ids", std::nullopt, {2, 3, 1}, audio_fade(q(1, 20))},
      // A damaged log must not hand out an id twice: ids below the counter, or
      // not rising, are passed over for fresh ones.
      {"ids in use", recorded({1, 60}, std::nullopt), {2, 3, 1}, audio_fade(q(1, 20))},
      {"ids not rising", recorded({60, 50}, std::nullopt), {2, 3, 1}, audio_fade(q(1, 20))},
      {"a transition that is no time",
       recorded({50, 60}, audio_fade(Rational{1, 0})),
       {50, 60, 1},
       audio_fade(q(1, 20))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The crossfade is passed unreduced as 5/100, so that the next check can tell whether the
    // model keeps it reduced. A plain comparison would accept either form, hence identical().
    EditModel model = replayed({{strike, EditOrigin::Text, c.record}}, 0, Rational{5, 100});
    EXPECT_TRUE(identical(model.crossfade_duration, q(1, 20)));
    EXPECT_EQ(timeline_clip_ids(model), c.ids);
    // The front clip ends at the cut at 2 s, so its tail is where the birth transition must show.
    EXPECT_EQ(model.edit_state.timeline->timeline.clips.front().tail_transition, c.birth);
    // The undo entry has to hold the transition that was really applied, not the one the record
    // asked for, because a log row is written from this field, as record_of does below.
    EXPECT_EQ(model.undo.back().birth_transition, c.birth);
  }
}

TEST(ReplayEditHistory, TheFirstRefusalEndsTheReplay) {
  EditState bad_base;
  bad_base.timeline = Shadow{Timeline{{clip(7, q(0), q(2))}, {}}, 3, 1};  // id past its counter
  struct Case {
    const char* name;
    EditState base;
    Rational crossfade_duration;
    std::vector<ReplayEntry> entries;
    ReplayError error;
  };
  const std::vector<ReplayEntry> fine{{cmd(BladeAt{q(2)}), EditOrigin::Text, std::nullopt}};
  // Each case has a single fault, so the error names its cause. In the second case the blade at 2
  // s is accepted and the heal at 3 s finds no cut. The result is then that error alone, not a
  // model with the first blade applied, and the entry after it plays no part.
  const Case cases[] = {
      {"a stored timeline that fails its check", bad_base, kDefaultCrossfadeDuration, fine,
       OpenModelError{OpenModelErrorKind::StoredTimelineRefused,
                      "clip 7 is at or past the id counter"}},
      {"a refused command",
       {},
       kDefaultCrossfadeDuration,
       {fine[0], {cmd(HealAt{q(3)}), EditOrigin::Text, std::nullopt}, fine[0]},
       edit_error(EditErrorKind::NoCutAt, q(3))},
      {"a logged time that is no time",
       {},
       kDefaultCrossfadeDuration,
       {{cmd(BladeAt{Rational{2, 0}}), EditOrigin::Text, std::nullopt}},
       edit_error(RationalError{RationalErrorKind::NonPositiveDenominator, 0})},
      {"a crossfade duration that is no time",
       {},
       Rational{-1, 100},
       fine,
       edit_error(RationalError{RationalErrorKind::NegativeNumerator, -1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model =
        replay_edit_history(ten_second_transcript(), c.base, c.crossfade_duration, c.entries, 0);
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(model.error(), c.error);
  }
}

// Random edits applied live, logged as the project store logs them: an applied
// command drops the rows past the cursor and appends one, a joined nudge
// rewrites the row at the cursor, undo and redo move the cursor.
class LiveSession {
 public:
  explicit LiveSession(uint32_t seed) : rng_(seed) {
    // Starts from the same transcript and empty base that the random test hands to the replay,
    // since the log holds only what happened after that point.
    model_ = *new_edit_model(ten_second_transcript(), {});
    // The same 1/40 is given to the replay, so both sides have the same default birth transition.
    model_.crossfade_duration = q(1, 40);
  }

  void step() {
    // Of ten draws, one undoes, one redoes, one nudges and seven apply a command, so the history
    // grows while branches are still undone and replaced now and then. About one applied command
    // in six is a compound of two.
    switch (pick(0, 9)) {
      case 0:
        // The cursor moves only if a step was really undone. It is unsigned, so lowering it at 0
        // would wrap round and make past_cursor() meaningless.
        if (*undo_command(model_)) --cursor_;
        break;
      case 1:
        if (*redo_command(model_)) ++cursor_;
        break;
      case 2:
        nudge();
        break;
      default:
        apply(pick(0, 5) > 0 ? single() : Compound{{single(), single()}});
    }
  }

  const EditModel& model() const { return model_; }
  EditModel& model() { return model_; }
  const std::vector<ReplayEntry>& log() const { return log_; }
  // The undo_count for the replay: with 5 rows logged and the cursor at 3, the last 2 rows were
  // undone and belong on the redo stack.
  uint64_t past_cursor() const { return log_.size() - cursor_; }

 private:
  // Both bounds are included. The callers draw inside braces or in separate statements, where the
  // order of evaluation is fixed, so a seed repeats its session.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Quarter seconds from 0 to 10, left unreduced (2/4, 40/4). The coarse step makes times coincide
  // often, so that heals and nudges have a chance of hitting an existing cut.
  Rational time() { return Rational{pick(0, 40), 4}; }
  // Puts the two draws in order. Equal draws give an empty range, which is left in on purpose of
  // coverage: whatever the model refuses is simply not logged.
  TimeRange range() {
    const Rational a = time();
    const Rational b = time();
    return a < b ? TimeRange{a, b} : TimeRange{b, a};
  }
  ClipId some_clip() {
    // An edit can run out of clips, and pick(0, -1) would break the distribution's rule that the
    // lower bound is not above the upper. With an empty list 999 names no clip.
    const auto& clips = model_.edit_state.timeline->timeline.clips;
    if (clips.empty()) return 999;
    return clips[static_cast<std::size_t>(pick(0, static_cast<int>(clips.size()) - 1))].id;
  }
  // Mostly strikes, so that the edit seldom runs out of clips.
  TrimCut trim_cut() { return pick(0, 3) ? TrimCut::Disable : TrimCut::Remove; }
  EditOrigin origin() { return static_cast<EditOrigin>(pick(0, 2)); }

  Command single() {
    // The draws 10 and 11 both fall to the default, so a strike is twice as likely as any other
    // command here. Many commands will not fit the current edit, and apply() drops those.
    switch (pick(0, 11)) {
      case 0:
        return cmd(BladeAt{time()});
      case 1:
        return cmd(HealAt{time()});
      case 2:
        return cmd(RestoreStrike{range()});
      case 3:
        return cmd(DeleteWords{{static_cast<WordId>(pick(11, 15))}});
      case 4:
        return cmd(DeleteClips{{some_clip()}, trim_cut()});
      case 5:
        return cmd(MoveClips{some_clip(), some_clip(), std::nullopt});
      case 6:
        return cmd(SetTailTransition{
            some_clip(), TransitionFacet::Audio, {TransitionKind::Crossfade, q(pick(1, 3), 100)}});
      case 7:
        return cmd(AddChapter{pick(1, 3), pick(11, 15), "c"});
      case 8:
        return cmd(CorrectWord{pick(11, 15), "w"});
      case 9:
        // The distance equals the step of time(), so a nudged cut stays on the quarters that later
        // commands draw from.
        return cmd(
            NudgeCutPoint{time(), q(1, 4), pick(0, 1) ? Direction::Later : Direction::Earlier});
      default:
        return cmd(ToggleStrike{range()});
    }
  }

  void apply(const Command& command) {
    // Drawn once and kept, because the model and the log row must get the same origin.
    const EditOrigin from = origin();
    // A refused command must leave no row, or the replay would stop at it with an error.
    if (!apply_command(model_, command, from)) return;
    log_.resize(cursor_);
    // The record is read from the undo entry after the command was applied, since the clip ids are
    // known only then. With 5 rows and the cursor at 3, the resize leaves 3 rows, this makes 4,
    // and the cursor follows to 4.
    log_.push_back({command, from, record_of(model_.undo.back())});
    cursor_ = log_.size();
  }

  void nudge() {
    const ClipId id = some_clip();
    const Command command = cmd(TrimClipOut{id, time(), trim_cut()});
    auto nudged = apply_nudge(model_, command, EditOrigin::Timeline, pick(0, 2) > 0);
    if (!nudged) return;
    // A nudge that did not join made an undo step of its own and needs a row of its own. The row
    // gets an empty record here, and the two lines after the branch fill it in.
    if (!nudged->joined) {
      log_.resize(cursor_);
      log_.push_back({command, EditOrigin::Timeline, {}});
      cursor_ = log_.size();
    }
    // Both paths end here. The command is copied from the undo entry rather than from the local
    // one, because after a join that entry stands for the earlier nudges as well.
    log_[cursor_ - 1].command = model_.undo.back().command;
    log_[cursor_ - 1].record = record_of(model_.undo.back());
  }

  static TimelineRecord record_of(const UndoEntry& entry) {
    return {entry.clip_ids, entry.birth_transition};
  }

  std::mt19937 rng_;
  EditModel model_;
  std::vector<ReplayEntry> log_;
  // The number of log rows now applied, never more than log_.size(). Row cursor_ - 1 matches the
  // back of the model's undo stack, which is what lets nudge() rewrite it.
  std::size_t cursor_ = 0;
};

// The log keeps no trace of a branch that was undone and then replaced, so the
// ids that branch used are not counted again: the replayed counter may lie
// below the live one, never below an id in use. Everything else is equal.
void expect_same_edit(const EditModel& replayed_model, const EditModel& live) {
  // Works on a copy, so the counter can be evened out without changing the replayed model, which
  // the caller goes on redoing.
  EditState replayed_state = replayed_model.edit_state;
  // The counter is checked before the next line overwrites it. If a live branch used ids 8 and 9
  // and was then replaced, the live counter may stand at 10 while the replay has reached only 8.
  EXPECT_LE(replayed_state.timeline->next_clip_id, live.edit_state.timeline->next_clip_id);
  replayed_state.timeline->next_clip_id = live.edit_state.timeline->next_clip_id;
  EXPECT_EQ(replayed_state, live.edit_state);
  // Covers the other half of the rule: the stored-timeline check refuses a clip id at or past the
  // counter, so a counter that fell too low is caught here.
  EXPECT_TRUE(
      check_stored_shadow(*replayed_model.edit_state.timeline, replayed_model.transcript.duration));
}

TEST(ReplayEditHistory, ARandomLogReplaysToTheLiveEdit) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LiveSession live(seed);
    for (int i = 0; i < 120; ++i) live.step();
    std::vector<ReplayEntry> entries = live.log();
    for (ReplayEntry& entry : entries) {
      // Replay expects entries whose times are already floored, so the test does this itself
      // before handing the log over.
      entry.command = floor_command_times_to_grid(std::move(entry.command));
    }
    auto model = replay_edit_history(ten_second_transcript(), {}, q(1, 40), std::move(entries),
                                     live.past_cursor());
    ASSERT_TRUE(model.has_value());
    expect_same_edit(*model, live.model());
    // An ASSERT, because the loop below redoes both models in step and is counted by the replayed
    // one alone.
    ASSERT_EQ(model->redo.size(), live.model().redo.size());
    while (!model->redo.empty()) {
      ASSERT_EQ(redo_command(*model), true);
      ASSERT_EQ(redo_command(live.model()), true);
      expect_same_edit(*model, live.model());
      // The ids held for undo are compared apart from the edit state, since a redone entry must
      // keep the ids it was logged with.
      EXPECT_EQ(model->undo.back().clip_ids, live.model().undo.back().clip_ids);
    }
  }
}

// ---- Flooring ---------------------------------------------------------------------

TEST(FloorCommandTimesToGrid, FloorsPointsRangesAndMovesOnly) {
  const Rational below_eleventh = floor_to_tick_grid(q(1, 11));
  // Guards the table: if 1/11 lay on the grid, the flooring cases would pass without any flooring
  // being done.
  ASSERT_TRUE(below_eleventh < q(1, 11));
  // A point and its distance are floored together by one function, so the expected values come
  // from it and not from flooring each part alone.
  const GridMove move = floor_move_to_tick_grid(q(1, 11), q(1, 13), Direction::Later);
  struct Case {
    const char* name;
    Command logged;
    Command replayed;
  };
  // 1/11 lies off the grid and 1/7 on it. The trim and the connected clip carry the same 1/11 and
  // must keep it, which shows that the choice goes by the kind of command and not by the value.
  const Case cases[] = {
      {"a blade off the grid", cmd(BladeAt{q(1, 11)}), cmd(BladeAt{below_eleventh})},
      {"a blade on the grid", cmd(BladeAt{q(1, 7)}), cmd(BladeAt{q(1, 7)})},
      {"a heal", cmd(HealAt{q(1, 11)}), cmd(HealAt{below_eleventh})},
      {"a strike range", cmd(ToggleStrike{{q(1, 11), q(1)}}),
       cmd(ToggleStrike{{below_eleventh, q(1)}})},
      {"a restore range", cmd(RestoreStrike{{q(0), q(1, 11)}}),
       cmd(RestoreStrike{{q(0), below_eleventh}})},
      {"a boundary move", cmd(TrimBoundary{q(1, 11), q(1, 13), Direction::Later}),
       cmd(TrimBoundary{move.point, move.by, Direction::Later})},
      {"a nudge", cmd(NudgeCutPoint{q(1, 11), q(1, 13), Direction::Later}),
       cmd(NudgeCutPoint{move.point, move.by, Direction::Later})},
      {"a trim's target stays", cmd(TrimClipIn{4, q(1, 11), TrimCut::Remove}),
       cmd(TrimClipIn{4, q(1, 11), TrimCut::Remove})},
      {"a connected clip's time stays", cmd(MoveConnectedClip{2, 4, q(1, 11)}),
       cmd(MoveConnectedClip{2, 4, q(1, 11)})},
      {"a compound, member by member", testing::compound(BladeAt{q(1, 11)}, HealAt{q(1, 7)}),
       testing::compound(BladeAt{below_eleventh}, HealAt{q(1, 7)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(floor_command_times_to_grid(c.logged), c.replayed);
  }
}

TEST(FloorCommandTimesToGrid, LeavesGridTimesAndTimesWithBadPartsAsTheyAre) {
  // 2/4 is a good time on the grid but not reduced; the others have a zero or negative part.
  // identical() is needed because an ordinary comparison would not notice 2/4 turning into 1/2.
  for (const Rational& t : {Rational{2, 4}, Rational{1, 0}, Rational{-1, 11}, Rational{1, -11}}) {
    SCOPED_TRACE(rational_debug_text(t));
    const Command floored = floor_command_times_to_grid(cmd(BladeAt{t}));
    EXPECT_TRUE(identical(std::get<BladeAt>(std::get<StructuralCommand>(floored.value)).at, t));
  }
  // One bad part holds back the whole move: the point 1/11 could be floored, but with a distance
  // of 1/0 it stays too.
  const Command move = cmd(TrimBoundary{q(1, 11), Rational{1, 0}, Direction::Earlier});
  EXPECT_EQ(floor_command_times_to_grid(move), move);
}

// ---- Snapshots --------------------------------------------------------------------

TEST(ShadowFromTimeline, CountersOnePastTheLargestIds) {
  // The larger id comes first, so a counter taken from the last clip would give 4 instead of 10.
  // The connected clips are counted separately.
  const Shadow shadow =
      shadow_from_timeline(Timeline{{clip(9, q(0), q(1)), clip(3, q(2), q(3))}, {}});
  EXPECT_EQ(shadow.next_clip_id, 10);
  EXPECT_EQ(shadow.next_connected_id, 1);
  const Shadow empty = shadow_from_timeline({});
  EXPECT_EQ(empty.next_clip_id, 1);

  Timeline with_connected{{clip(1, q(0), q(4))}, {testing::connected(6, 1, q(1), q(1))}};
  EXPECT_EQ(shadow_from_timeline(with_connected).next_connected_id, 7);
}

TEST(BackfillEditPointTransitions, SetsRealCutsWithoutATransitionOnly) {
  const Transition fade = audio_fade(q(1, 100));
  const Transition own = audio_fade(q(1, 10));
  // Clip 1 is followed without a gap by clip 2, but that one is struck, so its real neighbour is
  // clip 3: 1 s against 4 s is a cut. Clip 3 keeps its own transition, and 4 runs on into 5 at 7
  // s. Clip 5 ends at 8 s before a clip that starts at 3 s, and its own through-edit flag does not
  // stop it from being set. That makes two.
  Timeline timeline{{
                        clip(1, q(0), q(1)),  // real cut to 3
                        clip(2, q(1), q(2), [](ClipRecord& c) { c.struck = true; }),
                        clip(3, q(4), q(5), [&](ClipRecord& c) { c.tail_transition = own; }),
                        clip(4, q(6), q(7)),  // continues into 5
                        clip(5, q(7), q(8), [](ClipRecord& c) { c.through_edit = true; }),
                        clip(6, q(3), q(4)),  // last: no edit point
                    },
                    {}};
  Timeline expected = timeline;
  expected.clips[0].tail_transition = fade;
  expected.clips[4].tail_transition = fade;  // 5 then 6 is a real cut
  EXPECT_EQ(backfill_edit_point_transitions(timeline, fade), 2u);
  EXPECT_EQ(timeline, expected);
  EXPECT_EQ(backfill_edit_point_transitions(timeline, fade), 0u);  // once is enough
}

TEST(ReplayCommandOnShadow, AppliesWithTheRecordOrLeavesTheShadowAsItWas) {
  const Shadow start = *initial_timeline(q(10));
  const Transition fallback = audio_fade(q(1, 100));
  const SourceTranscript transcript = ten_second_transcript();
  const WordTimeIndex word_times(transcript.words);

  Shadow shadow = start;
  ASSERT_TRUE(replay_command_on_shadow(shadow, transcript, word_times,
                                       cmd(ToggleStrike{{q(2), q(3)}}),
                                       TimelineRecord{{50, 60}, std::nullopt}, fallback));
  EXPECT_EQ(shadow.timeline.clips.front().id, 50);
  EXPECT_EQ(shadow.timeline.clips.front().tail_transition, fallback);
  // One past the largest logged id, 60, so that the next fresh id cannot repeat one from the
  // record.
  EXPECT_EQ(shadow.next_clip_id, 61);

  struct Refusal {
    const char* name;
    Command command;
    EditError error;
  };
  const Refusal refusals[] = {
      // The first member has already split the working copy when the second fails.
      {"a compound refused halfway", testing::compound(BladeAt{q(5)}, HealAt{q(6)}),
       edit_error(EditErrorKind::NoCutAt, q(6))},
      {"a time that is no time", cmd(BladeAt{Rational{5, 0}}),
       edit_error(RationalError{RationalErrorKind::NonPositiveDenominator, 0})},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Each refusal starts from a new copy, so a change left behind by one case cannot hide in the
    // next.
    Shadow refused = start;
    auto outcome = replay_command_on_shadow(refused, transcript, word_times, r.command,
                                            std::nullopt, fallback);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), r.error);
    // The whole shadow is compared, so the piece cut off by the blade at 5 s and the id it used
    // must both be gone.
    EXPECT_EQ(refused, start);
  }
}

}  // namespace
}  // namespace vc
