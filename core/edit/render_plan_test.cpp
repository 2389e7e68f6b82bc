/*
 * Compares whole plans, built from small timelines, with plans written out by hand, so steps,
 * zooms and both durations are checked together. The first tests cover building and its overflow
 * error, the next one the removal of zooms, and the last ones restriction to an output range. The
 * restriction cases share one two-segment plan, so their expected numbers all derive from the same
 * seam.
 */
#include "core/edit/render_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// Captures `percent` by value, because the returned lambda runs after this call has ended.
auto zoomed_by = [](uint8_t percent) {
  return [percent](ClipRecord& c) { c.zoom = ClipZoom{percent, {q(1, 2), q(1, 2)}}; };
};

PlayStep play(Rational output_start, Rational start, Rational end) {
  return PlayStep{output_start, {start, end}};
}

// `seam` is in output time, while `out` and `in` are the source times on either side of it.
CrossfadeStep fade(Rational seam, Rational out, Rational in, Rational duration) {
  return CrossfadeStep{{seam, out, in, duration}};
}

// Source 4 to 6 is left out, so the output is 8 long with its seam at 4, where source 4 meets
// source 6.
const Timeline kTwoSegments{{clip(1, q(0), q(4), audio_tail(q(1))), clip(2, q(6), q(10))}, {}};

TEST(BuildRenderPlan, PlaysKeptSegmentsWithOneCrossfadePerSeam) {
  struct Case {
    std::string name;
    Rational duration;
    std::optional<Timeline> timeline;
    RenderPlan plan;
  };
  // Each expected plan lists steps, zooms, output duration and source duration. In the crossfade
  // that is too long, the tail asks for 3 but the next segment, 6 to 8, has only 2, so the step
  // lasts 2. Without a transition the step is still there, with duration 0.
  const std::vector<Case> cases = {
      {"one clip",
       q(10),
       Timeline{{clip(1, q(0), q(10))}, {}},
       {{play(q(0), q(0), q(10))}, {}, q(10), q(10)}},
      {"no timeline plays the whole source",
       q(12),
       std::nullopt,
       {{play(q(0), q(0), q(12))}, {}, q(12), q(12)}},
      {"an audio tail crossfade",
       q(10),
       kTwoSegments,
       {{play(q(0), q(0), q(4)), fade(q(4), q(4), q(6), q(1)), play(q(4), q(6), q(10))},
        {},
        q(8),
        q(10)}},
      {"a seam without a transition still has a crossfade step",
       q(10),
       Timeline{{clip(1, q(0), q(4)), clip(2, q(6), q(10))}, {}},
       {{play(q(0), q(0), q(4)), fade(q(4), q(4), q(6), q(0)), play(q(4), q(6), q(10))},
        {},
        q(8),
        q(10)}},
      {"a crossfade longer than the next segment",
       q(10),
       Timeline{{clip(1, q(0), q(4), audio_tail(q(3))), clip(2, q(6), q(8))}, {}},
       {{play(q(0), q(0), q(4)), fade(q(4), q(4), q(6), q(2)), play(q(4), q(6), q(8))},
        {},
        q(6),
        q(10)}},
      {"a through edit plays as one step; zooms follow the clips",
       q(10),
       Timeline{{clip(1, q(0), q(3), zoomed_by(5)),
                 clip(2, q(3), q(6),
                      [](ClipRecord& c) {
                        c.through_edit = true;
                        c.zoom = ClipZoom{9, {q(1, 4), q(3, 4)}};
                      }),
                 clip(3, q(6), q(8), through)},
                {}},
       {{play(q(0), q(0), q(8))},
        {{{q(0), q(3)}, ClipZoom{5, {q(1, 2), q(1, 2)}}},
         {{q(3), q(6)}, ClipZoom{9, {q(1, 4), q(3, 4)}}}},
        q(8),
        q(10)}},
      {"a struck zoomed clip has no zoom span",
       q(10),
       Timeline{{clip(1, q(0), q(3)), clip(2, q(3), q(6),
                                           [](ClipRecord& c) {
                                             c.struck = true;
                                             c.zoom = ClipZoom{5, {}};
                                           })},
                {}},
       {{play(q(0), q(0), q(3))}, {}, q(3), q(10)}},
      {"everything struck",
       q(10),
       Timeline{{clip(1, q(0), q(10), [](ClipRecord& c) { c.struck = true; })}, {}},
       {{}, {}, q(0), q(10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent timeline is passed as null. A build that returns an error compares unequal to the
    // plan, so it fails here too.
    EXPECT_EQ(build_render_plan(c.duration, c.timeline ? &*c.timeline : nullptr), c.plan);
  }
}

TEST(BuildRenderPlan, OverflowIsReported) {
  // The clip's length is (3 * INT64_MAX - 2) / 6, which does not reduce, and its numerator is too
  // large for 64 bits.
  const Timeline timeline{{clip(1, q(1, 3), q(INT64_MAX, 2))}, {}};
  EXPECT_EQ(build_render_plan(q(10), &timeline).error().kind, RationalErrorKind::Overflow);
}

TEST(RenderPlanWithoutZooms, KeepsStepsAndDurations) {
  const Timeline timeline{{clip(1, q(0), q(4), zoomed_by(7)), clip(2, q(6), q(10), zoomed_by(5))},
                          {}};
  const RenderPlan plan = *build_render_plan(q(10), &timeline);
  // Makes sure there are zooms to remove, or the comparison below would prove nothing.
  ASSERT_EQ(plan.zooms.size(), 2u);
  EXPECT_EQ(render_plan_without_zooms(plan), (RenderPlan{plan.steps, {}, q(8), q(10)}));
}

TEST(PlanProgramSegments, ClipsPlayStepsToTheRangeAndKeepsTheCrossfadesInsideIt) {
  RenderPlan plan = *build_render_plan(q(10), &kTwoSegments);
  // Set by hand to show that zooms are carried over whole, even for a range that plays only source
  // 6 to 8.
  plan.zooms = {{{q(0), q(4)}, ClipZoom{5, {}}}};
  struct Case {
    std::string name;
    OutputRange range;
    std::optional<std::vector<RenderStep>> steps;
    Rational output_duration;
  };
  // Across the seam, output 2 to 6 takes source 2 to 4 and then 6 to 8, and the seam moves from 4
  // to 2. In milliseconds, the range ends at 17/4, so the second step ends at source 6 + 1/4 =
  // 25/4 and the total is 1/2 + 1/4 = 3/4.
  const std::vector<Case> cases = {
      {"across the seam",
       {q(2), q(6)},
       {{play(q(0), q(2), q(4)), fade(q(2), q(4), q(6), q(1)), play(q(2), q(6), q(8))}},
       q(4)},
      {"open end", {q(5), std::nullopt}, {{play(q(0), q(7), q(10))}}, q(3)},
      {"the whole programme",
       {q(0), std::nullopt},
       {{play(q(0), q(0), q(4)), fade(q(4), q(4), q(6), q(1)), play(q(4), q(6), q(10))}},
       q(8)},
      {"ending on the seam", {q(1), q(4)}, {{play(q(0), q(1), q(4))}}, q(3)},
      {"starting on the seam", {q(4), q(6)}, {{play(q(0), q(6), q(8))}}, q(2)},
      {"in milliseconds",
       {q(3500, 1000), q(4250, 1000)},
       {{play(q(0), q(7, 2), q(4)), fade(q(1, 2), q(4), q(6), q(1)),
         play(q(1, 2), q(6), q(25, 4))}},
       q(3, 4)},
      {"past the programme", {q(8), q(9)}, std::nullopt, q(0)},
      {"an empty range", {q(3), q(3)}, std::nullopt, q(0)},
      {"a reversed range", {q(5), q(2)}, std::nullopt, q(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto restricted = plan_program_segments(plan, c.range);
    // The outer result tells of arithmetic errors and the inner optional of an empty range, so a
    // range without programme must still succeed here.
    ASSERT_TRUE(restricted);
    if (!c.steps) {
      EXPECT_FALSE(restricted->has_value());
      continue;
    }
    ASSERT_TRUE(restricted->has_value());
    EXPECT_EQ(**restricted, (RenderPlan{*c.steps, plan.zooms, c.output_duration, q(10)}));
  }
}

// An open range that starts at 0 cuts nothing, so the missing result comes from the plan having no
// steps.
TEST(PlanProgramSegments, APlanWithNoStepsHoldsNoProgramme) {
  auto restricted = plan_program_segments(RenderPlan{{}, {}, q(0), q(10)}, {q(0), std::nullopt});
  ASSERT_TRUE(restricted);
  EXPECT_FALSE(restricted->has_value());
}

}  // namespace
}  // namespace vc
