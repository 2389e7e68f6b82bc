/*
 * Drives apply_to_timeline with single and compound commands and checks the clips, restore steps,
 * saved connected list or refusal that come back. The fixed cases each pin one rule of the command
 * loop. The random part lets a seeded maker look at the current shadow and propose a command, then
 * feeds every accepted result into the next step, so edits pile up on each other. Seed and step
 * are put into the failure message so that a failing sequence can be found again.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"
#include "core/edit/timeline_change.h"

namespace vc {
namespace {

using namespace vc::testing;

// The blade at 99 lies past the ten-second source and would be refused on a timeline. With a null
// shadow the function returns success before it looks at the command.
TEST(ApplyToTimeline, AcceptsEveryCommandWithoutATimeline) {
  std::vector<TimelineRestoreStep> steps;
  std::optional<std::vector<ConnectedClip>> saved;
  ClipIdSource ids = ClipIdSource::recording();
  const WordTimeIndex word_times(kTen.words);
  TimelineChange change{kTen, word_times, nullptr, kBirth, ids, steps, saved};
  EXPECT_TRUE(apply_to_timeline(change, structural(BladeAt{q(99)})).has_value());
  EXPECT_TRUE(steps.empty());
}

// The strike alone turns the clip 0 to 10 into 0 to 2, 2 to 4 and 4 to 10 and adds the single
// step. The seam transition is passed over without a refusal, so the compound still succeeds.
TEST(ApplyToTimeline, SkipsSeamTransitionsBesideAStructuralMember) {
  const SetTransition seam{range(q(2), q(4)), TransitionFacet::Video, {}};
  const Command compound =
      Compound{{structural(ToggleStrike{range(q(2), q(4))}), Command{TransitionCommand{seam}}}};
  auto applied = apply(kTen, shadow_of({clip(1, q(0), q(10))}), compound);
  ASSERT_TRUE(applied.has_value()) << edit_error_text(applied.error());
  EXPECT_EQ(applied->shadow.timeline.clips.size(), 3u);
  EXPECT_EQ(applied->steps.size(), 1u);
}

// The chapter and the correction reach the branch that returns success and touches no clip. Only
// the deletion of word 2 acts, leaving 0 to 1 and 2 to 3.
TEST(ApplyToTimeline, LeavesEditStateMembersToTheEditState) {
  const SourceTranscript source = source_of(
      q(3),
      {numbered_word(1, q(0), q(1)), numbered_word(2, q(1), q(2)), numbered_word(3, q(2), q(3))});
  const Command compound =
      Compound{{Command{AnnotationCommand{AddChapter{1, 1, "Intro"}}},
                Command{CorrectionCommand{CorrectWord{1, "one"}}}, structural(DeleteWords{{2}})}};
  auto applied = apply(source, shadow_of({clip(1, q(0), q(3))}), compound);
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->shadow.timeline.clips.size(), 2u);
}

// The second blade finds the cut that the first one has just made, because members run in order on
// the same working copy. The loop stops there and the helper returns only the error.
TEST(ApplyToTimeline, TheFirstRefusedMemberIsTheResult) {
  const Command compound = Compound{{structural(BladeAt{q(5)}), structural(BladeAt{q(5)})}};
  auto applied = apply(kTen, shadow_of({clip(1, q(0), q(10))}), compound);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error(), edit_error(EditErrorKind::CutExists, q(5)));
}

TEST(ApplyToTimeline, SavesNoConnectedListWhenNothingChangedIt) {
  Shadow shadow = shadow_of({clip(1, q(0), q(10))});
  shadow.timeline.connected = {connected(1, 1, q(7), q(1))};
  auto applied = apply(kTen, shadow, structural(BladeAt{q(5)}));
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->shadow.timeline.connected, shadow.timeline.connected);
  EXPECT_FALSE(applied->saved.has_value());
}

// The helper takes its shadow by value, so the local one still holds the list from before the
// command and can serve as the expected value.
TEST(ApplyToTimeline, SavesTheConnectedListAsItWasWhenTheCommandChangedIt) {
  Shadow shadow = shadow_of({clip(1, q(0), q(4)), clip(2, q(6), q(10))});
  shadow.timeline.connected = {connected(1, 2, q(7), q(1))};
  auto applied = apply(kTen, shadow, structural(DeleteClips{{2}, TrimCut::Remove}));
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(applied->shadow.timeline.connected.empty());
  EXPECT_EQ(applied->saved, shadow.timeline.connected);

  // Also the empty list before a first connected clip, so that undo takes it away.
  const Command add = ConnectedCommand{AddConnectedClip{connected(1, 1, q(1), q(1))}};
  applied = apply(kTen, shadow_of({clip(1, q(0), q(10))}), add);
  ASSERT_TRUE(applied.has_value()) << edit_error_text(applied.error());
  // An engaged optional holding an empty list differs from no value: the first means that undo
  // must go back to no connected clips, the second that the list did not change.
  EXPECT_EQ(applied->saved, std::vector<ConnectedClip>{});
}

// ---- Random sequences of structural commands ------------------------------------

class CommandMaker {
 public:
  CommandMaker(uint32_t seed, const SourceTranscript& source) : rng_(seed), source_(source) {}

  // One command in ten is a compound. Both members are drawn from the same shadow before either is
  // applied, so the second may name a clip or seam that the first takes away.
  Command make(const Shadow& shadow) {
    if (pick(10) == 0) return Compound{{make_single(shadow), make_single(shadow)}};
    return make_single(shadow);
  }

 private:
  // Gives 0 to n - 1, so n must be at least 1.
  int64_t pick(int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng_); }

  // Quarter seconds over the source, a little past both ends.
  Rational time() { return q(pick(4 * 30 + 2), 4); }

  // One time in eight the two times stay as drawn, so reversed ranges reach the commands too.
  TimeRange span() {
    Rational a = time();
    Rational b = time();
    if (pick(8) != 0 && b < a) std::swap(a, b);
    return {a, b};
  }

  ClipId clip_id(const Shadow& shadow) {
    const auto& clips = shadow.timeline.clips;
    // The empty test comes first because pick(0) would have no valid range. The 999 is there to
    // provoke refusals for unknown clips.
    if (clips.empty() || pick(20) == 0) return 999;
    return clips[static_cast<std::size_t>(pick(static_cast<int64_t>(clips.size())))].id;
  }

  Rational seam(const Shadow& shadow) {
    for (const ClipRecord& c : shadow.timeline.clips) {
      // Each through edit is taken with an even chance, so earlier ones are favoured; when none is
      // taken, a random time follows, which a heal refuses unless a cut lies there.
      if (c.through_edit && pick(2) == 0) return c.source_in;
    }
    return time();
  }

  Command make_single(const Shadow& shadow) {
    const auto cut = pick(2) == 0 ? TrimCut::Remove : TrimCut::Disable;
    switch (pick(9)) {
      case 0: {
        std::vector<WordId> words;
        // Runs one to four times, so the list is not empty, but a word can appear in it twice.
        for (int64_t n = pick(4); n >= 0; --n) {
          words.push_back(pick(25) == 0 ? 999
                                        : 1 + pick(static_cast<int64_t>(source_.words.size())));
        }
        return structural(DeleteWords{words});
      }
      case 1:
      case 2:
        return structural(ToggleStrike{span()});
      case 3:
        return structural(RestoreStrike{span()});
      case 4:
      case 5:
        return structural(BladeAt{time()});
      case 6:
        return structural(HealAt{seam(shadow)});
      case 7:
        return structural(DeleteClips{{clip_id(shadow), clip_id(shadow)}, cut});
      default: {
        std::optional<ClipId> before;
        if (pick(3) != 0) before = clip_id(shadow);
        return structural(MoveClips{clip_id(shadow), clip_id(shadow), before});
      }
    }
  }

  std::mt19937 rng_;
  // Held by reference, so the transcript must outlive the maker.
  const SourceTranscript& source_;
};

// Words of half a second with pauses of a quarter to one and a quarter seconds.
SourceTranscript spoken_source(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<SourceWord> words;
  Rational at = q(1, 4);
  // The last word starts before 28 and ends within the 30 seconds. All edges fall on quarter
  // seconds, as the maker's times do, so commands often hit a word edge exactly.
  for (int64_t id = 1; at < q(28); ++id) {
    const Rational end = *rational_add(at, q(1, 2));
    words.push_back(numbered_word(id, at, end));
    at = *rational_add(end, q(std::uniform_int_distribution<int64_t>(1, 5)(rng), 4));
  }
  return source_of(q(30), std::move(words));
}

TEST(ApplyToTimelineProperty, KeepsTheInvariantsAndUndoesExactly) {
  int applied_count = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const SourceTranscript source = spoken_source(seed);
    CommandMaker maker(seed, source);
    Shadow shadow = *initial_timeline(source.duration);
    for (int step = 0; step < 60; ++step) {
      const Command command = maker.make(shadow);
      auto applied = apply(source, shadow, command);
      // A refused command leaves the shadow as it was, since apply worked on a copy.
      if (!applied) continue;
      ++applied_count;
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      const auto valid = validate_timeline(applied->shadow.timeline);
      ASSERT_TRUE(valid.has_value()) << timeline_error_text(valid.error());
      ASSERT_EQ(undone(applied->shadow.timeline.clips, applied->steps), shadow.timeline.clips);
      for (const ClipRecord& c : applied->shadow.timeline.clips) {
        ASSERT_LT(c.id, applied->shadow.next_clip_id);
      }
      // New ids start where the previous shadow stopped, so no new piece can share an id with a
      // clip that undo brings back.
      for (ClipId id : applied->ids) ASSERT_GE(id, shadow.next_clip_id);
      shadow = std::move(applied->shadow);
    }
  }
  // Keeps the test from passing on refusals alone: of 3600 commands, more than 1000 must have been
  // applied and checked.
  EXPECT_GT(applied_count, 1000);
}

}  // namespace
}  // namespace vc
