// Random edit sequences: whatever is applied, refused, undone or redone, the
// timeline stays valid, a refusal changes nothing, undoing everything gives the
// start back and redoing everything gives the same edit with the same ids.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/edit/edit_model.h"
#include "core/edit/edit_model_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// Draws random commands from one seeded engine, aimed by the current model so that many can land
// and others are refused. The members of a command are drawn inside braces, which C++ evaluates
// left to right, so a seed gives the same commands from run to run with the same standard library.
class CommandGenerator {
 public:
  explicit CommandGenerator(uint32_t seed) : rng_(seed) {}

  // Both ends are inclusive and lo must not exceed hi. How the distribution turns engine output
  // into numbers is up to the standard library, so a seed may give another sequence on another
  // platform.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // A single command or, now and then, a compound of two or three.
  Command command(const EditModel& model) {
    // One draw in ten makes a compound. Its members are all drawn from the model as it is now, so
    // a later member may name a clip or cut that an earlier one has changed, and the compound can
    // fail halfway.
    if (pick(0, 9) > 0) return single(model);
    std::vector<Command> members;
    for (int i = pick(2, 3); i > 0; --i) members.push_back(single(model));
    return Compound{std::move(members)};
  }

  Command single(const EditModel& model) {
    // Values 23 to 25 repeat the adds of 2, 6 and 10, which doubles the odds of those adds. 22 has
    // no case of its own and falls to the default, the clip move.
    switch (pick(0, 35)) {
      case 23:
        return cmd(AddChapter{id(), word(), title()});
      case 24:
        return cmd(AddExportRange{id(), word(), word(), title()});
      case 25:
        return cmd(AddLabel{id(), word(), word(), title(), note()});
      case 0:
        return cmd(CorrectWord{word(), title()});
      case 1:
        return cmd(ClearCorrection{word()});
      case 2:
        return cmd(AddChapter{id(), word(), title()});
      case 3:
        return cmd(RenameChapter{id(), title()});
      case 4:
        return cmd(MoveChapter{id(), word()});
      case 5:
        return cmd(DeleteChapter{id()});
      case 6:
        return cmd(AddExportRange{id(), word(), word(), title()});
      case 7:
        return cmd(RenameExportRange{id(), title()});
      case 8:
        return cmd(RetimeExportRange{id(), word(), word()});
      case 9:
        return cmd(DeleteExportRange{id()});
      case 10:
        return cmd(AddLabel{id(), word(), word(), title(), note()});
      case 11:
        return cmd(RenameLabel{id(), title()});
      case 12:
        return cmd(SetLabelNote{id(), note()});
      case 13:
        return cmd(RetimeLabel{id(), word(), word()});
      case 14:
        return cmd(DeleteLabel{id()});
      case 15:
        return cmd(BladeAt{time()});
      case 16:
        return cmd(HealAt{time()});
      case 17:
        return cmd(ToggleStrike{range()});
      case 18:
        return cmd(RestoreStrike{range()});
      case 19:
        return cmd(DeleteWords{{word(), word()}});
      case 20:
        return cmd(DeleteClips{{clip(model)}, pick(0, 1) ? TrimCut::Remove : TrimCut::Disable});
      case 21:
        // The new end may lie anywhere in [0, 10], far outside the clip too, while cases 26 to 28
        // aim near an edge.
        return cmd(TrimClipOut{clip(model), time(), TrimCut::Disable});
      case 26: {
        const ClipId id = clip(model);
        return cmd(TrimClipIn{id, near_edge(model, id), trim_cut()});
      }
      case 27: {
        const ClipId id = clip(model);
        return cmd(TrimClipOut{id, near_edge(model, id), trim_cut()});
      }
      case 28: {
        const ClipId id = clip(model);
        return cmd(RollEdit{id, near_edge(model, id), trim_cut()});
      }
      case 29:
        return cmd(TrimBoundary{cut_point(model), by(), direction()});
      case 30:
        return cmd(NudgeCutPoint{cut_point(model), by(), direction()});
      case 31:
        return cmd(SetTransition{range(), facet(), fade()});
      case 32:
        return cmd(RemoveTransition{range(), facet()});
      case 33:
        return cmd(SetTailTransition{clip(model), facet(), fade()});
      case 34:
        return cmd(RemoveTailTransition{clip(model), facet()});
      case 35:
        return cmd(SetClipZoom{clip(model), zoom()});
      default:
        return move(model);
    }
  }

  // What the nudge gesture sends: an edge trim, a roll or a one-clip move, on
  // the same clip often enough that repeats join.
  Command nudge(const EditModel& model) {
    const ClipId id = clip(model);
    switch (pick(0, 3)) {
      case 0:
        return cmd(TrimClipIn{id, near_edge(model, id), trim_cut()});
      case 1:
        return cmd(TrimClipOut{id, near_edge(model, id), trim_cut()});
      case 2:
        return cmd(RollEdit{id, near_edge(model, id), trim_cut()});
      default:
        return move(model);
    }
  }

  Command move(const EditModel& model) {
    const ClipId first = clip(model);
    // In two draws of three the run is one clip. Otherwise its last clip is drawn separately and
    // may stand before the first or be missing from the timeline.
    const ClipId last = pick(0, 2) ? first : clip(model);
    return cmd(
        MoveClips{first, last, pick(0, 3) ? std::optional<ClipId>{clip(model)} : std::nullopt});
  }

 private:
  WordId word() { return pick(10, 16); }  // 10 and 16 name no word
  // Two ids make it likely that an add meets a taken id and that a rename or delete finds
  // something.
  int64_t id() { return pick(1, 2); }
  Rational time() { return Rational{pick(0, 20), 2}; }  // halves over [0, 10]
  TimeRange range() {
    const Rational a = time();
    const Rational b = time();
    // Puts the earlier time first: draws of 7 and 3 give 3/2 to 7/2. Equal draws give an empty
    // range.
    return a < b ? TimeRange{a, b} : TimeRange{b, a};
  }
  std::string title() { return std::string(1, static_cast<char>('a' + pick(0, 3))); }
  std::optional<std::string> note() {
    if (pick(0, 1) == 0) return std::nullopt;
    return title();
  }
  TrimCut trim_cut() { return pick(0, 1) ? TrimCut::Remove : TrimCut::Disable; }
  Rational by() { return Rational{pick(0, 4), 4}; }
  Direction direction() { return pick(0, 1) ? Direction::Later : Direction::Earlier; }
  TransitionFacet facet() { return pick(0, 4) ? TransitionFacet::Audio : TransitionFacet::Video; }
  TransitionSpec fade() { return {TransitionKind::Crossfade, Rational{pick(0, 3), 100}}; }
  // Now and then out of range or off the frame.
  std::optional<ClipZoom> zoom() {
    if (pick(0, 3) == 0) return std::nullopt;
    return ClipZoom{static_cast<uint8_t>(pick(4, 16)),
                    {Rational{pick(0, 3), 2}, Rational{pick(0, 2), 2}}};
  }
  // Up to a second either side of one of the clip's edges, so that most trims land.
  Rational near_edge(const EditModel& model, ClipId id) {
    for (const ClipRecord& c : model.edit_state.timeline->timeline.clips) {
      if (c.id != id) continue;
      const Rational edge = pick(0, 1) ? c.source_in : c.source_out;
      // For a clip over [3, 5) the in edge gives 2, 5/2, 3, 7/2 or 4, and the out edge 4, 9/2, 5,
      // 11/2 or 6. A zero shift can ask for a trim that changes nothing.
      const Rational shift{pick(0, 2), 2};
      return *(pick(0, 1) ? rational_add(edge, shift) : rational_saturating_sub(edge, shift));
    }
    // Reached when the id is not on the timeline, so the command still carries a usable time.
    return time();
  }
  // Mostly a through edit of the timeline when there is one.
  Rational cut_point(const EditModel& model) {
    for (const ClipRecord& c : model.edit_state.timeline->timeline.clips) {
      // A through edit is taken with odds of two in three, else the scan goes on. Of two, the
      // first comes up 2/3 of the time, the second 2/9, and 1/9 falls through to a random time.
      if (c.through_edit && pick(0, 2) > 0) return c.source_in;
    }
    return time();
  }
  // Mostly a clip of the timeline, sometimes one that is not there.
  ClipId clip(const EditModel& model) {
    const auto& clips = model.edit_state.timeline->timeline.clips;
    // The empty test comes first because the draw below would otherwise get an upper bound of -1.
    if (clips.empty() || pick(0, 9) == 0) return 999;
    return clips[static_cast<std::size_t>(pick(0, static_cast<int>(clips.size()) - 1))].id;
  }

  std::mt19937 rng_;
};

void expect_valid_timeline(const EditModel& model) {
  const Shadow& shadow = *model.edit_state.timeline;
  // Holds the live timeline to the check for stored ones. The message is evaluated only when the
  // expectation fails, so error() is not read from a successful result.
  auto checked = check_stored_shadow(shadow, model.transcript.duration);
  EXPECT_TRUE(checked.has_value()) << checked.error();
}

// One random step: mostly a command or a nudge, sometimes an undo or a redo.
void random_step(EditModel& model, CommandGenerator& generate) {
  const Snapshot before = snapshot(model);
  const int what = generate.pick(0, 9);
  if (what == 0) {
    // An empty stack answers false, which is fine here; an error is not, since an entry that was
    // once applied must be reversible.
    ASSERT_TRUE(undo_command(model).has_value());
  } else if (what == 1) {
    ASSERT_TRUE(redo_command(model).has_value());
  } else {
    const Command command = what == 2 ? generate.nudge(model) : generate.command(model);
    // A refusal is an expected outcome, so the result is kept rather than asserted. Three nudges
    // in four ask to join the newest entry.
    const bool applied =
        what == 2
            ? apply_nudge(model, command, EditOrigin::Timeline, generate.pick(0, 3) > 0).has_value()
            : apply_command(model, command, EditOrigin::Text).has_value();
    if (!applied) {
      EXPECT_EQ(snapshot(model), before) << command_variant_name(command);
    }
  }
  expect_valid_timeline(model);
}

TEST(EditModelProperty, UndoAllRestoresAndRedoAllRepeatsWithTheSameIds) {
  constexpr int kSequences = 40;
  constexpr int kSteps = 60;
  for (int sequence = 0; sequence < kSequences; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    // Fixed seeds, 17 for the first sequence and 7936 for the second, let a failure be repeated
    // from the sequence number in the trace.
    CommandGenerator generate(static_cast<uint32_t>(7919 * sequence + 17));
    auto opened = new_edit_model(ten_second_transcript(), {});
    ASSERT_TRUE(opened.has_value());
    EditModel model = *std::move(opened);
    const EditState start = model.edit_state;
    for (int step = 0; step < kSteps; ++step) {
      random_step(model, generate);
      // A fatal assertion inside random_step returns from that function alone, so the test has to
      // stop itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
    while (!model.redo.empty()) ASSERT_EQ(redo_command(model), true);
    // Taken after the redo stack is drained, so that it matches the whole undo stack and can be
    // compared after the full round trip.
    const EditState edited = model.edit_state;

    const std::size_t entries = model.undo.size();
    for (std::size_t i = 0; i < entries; ++i) ASSERT_EQ(undo_command(model), true);
    EditState undone = model.edit_state;
    // Ids are never handed out twice, so the counters stay where the edit left them.
    EXPECT_EQ(undone.timeline->next_clip_id, edited.timeline->next_clip_id);
    // Just the clip counter is set back. The rest of the state must equal the start as it stands.
    undone.timeline->next_clip_id = start.timeline->next_clip_id;
    EXPECT_EQ(undone, start);

    for (std::size_t i = 0; i < entries; ++i) ASSERT_EQ(redo_command(model), true);
    // The counters are compared too: had redo drawn fresh ids, both the clips and the counter
    // would differ.
    EXPECT_EQ(model.edit_state, edited);
  }
}

}  // namespace
}  // namespace vc
