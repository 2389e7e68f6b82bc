/*
 * Pins the exact text of small render plans and checks that reading it gives an equal plan. Two
 * builders supply the plans, one with a single play step and one with a crossfade, and the tests
 * change copies of them. Expected texts are spelled out in full, so a change of key, order or
 * spacing shows up as a failure.
 */
#include "core/project/render_plan_document.h"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

Rational whole(int64_t seconds) {
  return Rational{seconds, 1};
}

std::string written(const RenderPlan& plan) {
  std::string out;
  serialize_render_plan(plan, out);
  return out;
}

RenderPlan first_five_seconds() {
  RenderPlan plan;
  plan.steps.push_back(PlayStep{whole(0), TimeRange{whole(0), whole(5)}});
  plan.output_duration = whole(5);
  plan.source_duration = whole(10);
  return plan;
}

// Two segments with a half-second crossfade at the seam.
RenderPlan with_crossfade() {
  RenderPlan plan;
  plan.steps.push_back(PlayStep{whole(0), TimeRange{whole(0), whole(2)}});
  // The seam lies at 2 s of output, where the source jumps from 2 s to 4 s. The crossfade adds no
  // length: two segments of 2 s give an output of 4 s.
  plan.steps.push_back(
      CrossfadeStep{CrossfadeWindow{whole(2), whole(2), whole(4), Rational{1, 2}}});
  plan.steps.push_back(PlayStep{whole(2), TimeRange{whole(4), whole(6)}});
  plan.output_duration = whole(4);
  plan.source_duration = whole(10);
  return plan;
}

constexpr std::string_view kFirstFive =
    R"({"steps":[{"step":"play","source":{"start":{"num":0,"den":1},"end":{"num":5,"den":1}},)"
    R"("output_start":{"num":0,"den":1}}],"outputDuration":{"num":5,"den":1},)"
    R"("sourceDuration":{"num":10,"den":1}})";

TEST(RenderPlanDocument, WritesOnePlayStepWithoutZooms) {
  EXPECT_EQ(written(first_five_seconds()), kFirstFive);
}

TEST(RenderPlanDocument, ZoomsAreAppendedOnlyWhenThereAreSome) {
  RenderPlan plan = first_five_seconds();
  plan.zooms.push_back(
      ZoomSpan{TimeRange{whole(1), whole(3)}, ClipZoom{10, ZoomAnchor{{1, 2}, {1, 3}}}});
  std::string expected(kFirstFive);
  // The last character is the closing brace of the plan, so inserting at size() - 1 puts "zooms"
  // behind "sourceDuration" as the final member.
  expected.insert(
      expected.size() - 1,
      R"(,"zooms":[{"source":{"start":{"num":1,"den":1},"end":{"num":3,"den":1}},)"
      R"("zoom":{"percent":10,"anchor":{"x":{"num":1,"den":2},"y":{"num":1,"den":3}}}}])");
  EXPECT_EQ(written(plan), expected);
  plan.zooms.clear();
  EXPECT_EQ(written(plan), kFirstFive);
}

TEST(RenderPlanDocument, WritesACrossfadeBetweenItsPlaySteps) {
  EXPECT_EQ(
      written(with_crossfade()),
      R"({"steps":[{"step":"play","source":{"start":{"num":0,"den":1},"end":{"num":2,"den":1}},)"
      R"("output_start":{"num":0,"den":1}},{"step":"crossfade","window":{)"
      R"("outputSeam":{"num":2,"den":1},"outPoint":{"num":2,"den":1},)"
      R"("inPoint":{"num":4,"den":1},"duration":{"num":1,"den":2}}},)"
      R"({"step":"play","source":{"start":{"num":4,"den":1},"end":{"num":6,"den":1}},)"
      R"("output_start":{"num":2,"den":1}}],"outputDuration":{"num":4,"den":1},)"
      R"("sourceDuration":{"num":10,"den":1}})");
}

// The face-detection cache relies on this: equal plans, equal texts; any
// difference, a different text. Parts are written as held, 2/4 not reduced.
TEST(RenderPlanDocument, TextIdentifiesThePlan) {
  EXPECT_EQ(written(with_crossfade()), written(with_crossfade()));
  RenderPlan changed = with_crossfade();
  // Step 1 is the crossfade between the two play steps. 2/4 equals 1/2 as a number, yet the texts
  // must differ because the parts held differ.
  std::get<CrossfadeStep>(changed.steps[1]).window.duration = Rational{2, 4};
  EXPECT_NE(written(changed), written(with_crossfade()));
  EXPECT_NE(written(changed).find(R"("duration":{"num":2,"den":4})"), std::string::npos);
  // A default plan still writes "steps" as an empty list, unlike "zooms", and its durations are
  // 0/1.
  RenderPlan empty;
  EXPECT_EQ(
      written(empty),
      R"({"steps":[],"outputDuration":{"num":0,"den":1},"sourceDuration":{"num":0,"den":1}})");
}

TEST(RenderPlanDocument, ReadsBackWhatItWrites) {
  RenderPlan zoomed = with_crossfade();
  zoomed.zooms.push_back(ZoomSpan{TimeRange{whole(0), whole(2)}, ClipZoom{12, {{1, 2}, {1, 2}}}});
  for (const RenderPlan& plan : {first_five_seconds(), with_crossfade(), zoomed, RenderPlan{}}) {
    // The left side is an expected, which equals a plan when it holds a value and that value is
    // equal, so a read error fails here as well.
    EXPECT_EQ(render_plan_from_json_text(written(plan)), plan) << written(plan);
  }
  // Column 23 is the closing quote of "cut": the inner object opens at column 11, its key ends at
  // 17 and the value fills 19 to 23. The missing durations go unmentioned because reading stops at
  // the first error.
  auto bad = render_plan_from_json_text(R"({"steps":[{"step":"cut"}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "unknown variant `cut`, expected `play` or `crossfade` at line 1 column 23");
}

}  // namespace
}  // namespace vc
