// Random edits, undos and redos through the edit model and the undo log, with a
// small cap so that the oldest rows are folded into the snapshot: reopening the
// file gives the same edit with the same undo and redo depths.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/edit/edit_model_testing.h"
#include "core/project/edit_state_document.h"
#include "core/project/project_testing.h"
#include "core/project/session_load.h"
#include "core/project/session_load_testing.h"
#include "core/project/undo_log.h"

namespace vc {
namespace {

using vc::testing::cmd;
using vc::testing::ten_second_transcript;

constexpr uint64_t kSmallCap = 6;

// Compared as text, so that a difference shows where it is.
std::string state_text(const EditState& state) {
  std::string text;
  serialize_edit_state(state, text);
  return text;
}

// The live model never hands out again the clip ids of steps it undid and then
// dropped from its redo stack; those steps are not in the log, so a reopened
// model may count from lower, never from higher. Past that the two agree.
EditState with_live_counters(EditState reopened, const EditState& live) {
  Shadow& shadow = *reopened.timeline;
  EXPECT_LE(shadow.next_clip_id, live.timeline->next_clip_id);
  EXPECT_LE(shadow.next_connected_id, live.timeline->next_connected_id);
  shadow.next_clip_id = live.timeline->next_clip_id;
  shadow.next_connected_id = live.timeline->next_connected_id;
  return reopened;
}

class Steps {
 public:
  explicit Steps(uint32_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  Rational second() { return Rational{pick(1, 9), pick(1, 2)}; }
  WordId word() { return pick(11, 15); }
  int64_t id() { return pick(1, 3); }
  std::string title() { return fmt::format("t{}", pick(0, 9)); }

  Command single(const EditModel& model) {
    const auto& clips = model.edit_state.timeline->timeline.clips;
    switch (pick(0, 13)) {
      case 0:
        return cmd(DeleteWords{{word()}});
      case 1: {
        const int64_t start = pick(0, 8);
        return cmd(ToggleStrike{{Rational{start, 1}, Rational{start + pick(1, 2), 1}}});
      }
      case 2:
        return cmd(BladeAt{second()});
      case 3:
        return cmd(HealAt{second()});
      case 4:
        return cmd(CorrectWord{word(), title()});
      case 5:
        return cmd(ClearCorrection{word()});
      case 6:
        return cmd(AddChapter{id(), word(), title()});
      case 7:
        return cmd(RenameChapter{id(), title()});
      case 8:
        return cmd(AddLabel{id(), 11, word(), title(), std::nullopt});
      case 9:
        return cmd(SetLabelNote{id(), title()});
      case 10:
        if (clips.empty()) return cmd(BladeAt{second()});
        return cmd(SetTailTransition{clips[static_cast<size_t>(pick(0, int(clips.size()) - 1))].id,
                                     TransitionFacet::Audio,
                                     TransitionSpec{TransitionKind::Crossfade, Rational{1, 50}}});
      case 11:
      case 12:
        return cmd(BladeAt{second()});
      default:
        return Compound{{single(model), single(model)}};
    }
  }

 private:
  std::mt19937 rng_;
};

class ReopenProperty : public project_testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    session_load_testing::add_ten_second_transcript(project());
  }
};

class ReopenPropertyBySeed : public ReopenProperty,
                             public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ReopenPropertyBySeed, ReopeningGivesTheSameEditAndDepths) {
  auto opened = load_project_session(project());
  ASSERT_TRUE(opened && *opened);
  EditModel model = std::move(**opened);
  Steps steps(GetParam());
  uint64_t cursor = 0;
  int applied = 0;
  size_t most_clips = 0;
  for (int step = 0; step < 400; ++step) {
    const int action = steps.pick(0, 9);
    if (action < 2) {
      if (cursor == 0) continue;  // older steps live in the snapshot only
      auto undone = undo_command(model);
      ASSERT_TRUE(undone);
      if (!*undone) continue;
      ASSERT_TRUE(write_undo_cursor(project(), --cursor));
    } else if (action < 4) {
      auto redone = redo_command(model);
      ASSERT_TRUE(redone);
      if (!*redone) continue;
      ASSERT_TRUE(advance_undo_cursor(project()));
      ++cursor;
    } else {
      const Command command = steps.single(model);
      const EditOrigin origin = action < 7 ? EditOrigin::Text : EditOrigin::Timeline;
      if (!apply_command(model, command, origin)) continue;
      ++applied;
      most_clips = std::max(most_clips, model.edit_state.timeline->timeline.clips.size());
      const UndoEntry& entry = model.undo.back();
      auto recorded =
          record_undo_entry(project(), entry.command, entry.inverse, origin, model.transcript,
                            TimelineRecord{entry.clip_ids, entry.birth_transition}, kSmallCap);
      ASSERT_TRUE(recorded) << recorded.error().text();
      cursor = std::min(cursor + 1, kSmallCap);
    }

    if (step % 20 != 19) continue;
    auto reopened = load_project_session(project());
    ASSERT_TRUE(reopened) << session_load_error_text(reopened.error());
    ASSERT_TRUE(*reopened);
    ASSERT_EQ(state_text(with_live_counters((*reopened)->edit_state, model.edit_state)),
              state_text(model.edit_state))
        << "step " << step;
    ASSERT_EQ((*reopened)->redo.size(), model.redo.size()) << "step " << step;
    ASSERT_EQ((*reopened)->undo.size(), cursor) << "step " << step;
    ASSERT_EQ(read_undo_cursor(project()), cursor);
  }
  EXPECT_GT(applied, 50) << "edits enough to fold many times";
  EXPECT_GE(most_clips, 3u) << "the timeline was cut up on the way";
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReopenPropertyBySeed, ::testing::Range(1u, 9u));

}  // namespace
}  // namespace vc
