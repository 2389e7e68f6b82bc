/*
 * Runs write_fcpxml_spine on small hand-built plans and compares the XML it writes, without an
 * edit model or the rest of the document. A test fills a SpineInput through over, spine turns it
 * into text or an error, and spine_text also expects success. Most checks pick out the lines for
 * one kind of element and compare them whole, so attribute order and number form count too. The
 * rates are chosen so that rounding shows in the expected fractions, and the last test drives the
 * arithmetic past its limits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/edit/timeline_testing.h"
#include "core/export/fcpxml.h"
#include "core/export/fcpxml_testing.h"

namespace vc {
namespace {

using ::testing::HasSubstr;
using testing::lines_with;
using ::testing::Not;
using testing::q;

using testing::kMax;

PlayStep play(Rational output_start, Rational in, Rational out) {
  return PlayStep{output_start, TimeRange{in, out}};
}

// The output duration is given apart from the steps and not checked against them, so the failing
// cases can pass 0 and get past the first snap.
RenderPlan plan_of(std::vector<RenderStep> steps, Rational output_duration) {
  return RenderPlan{std::move(steps), {}, output_duration, q(60)};
}

CaptionCue cue(std::string text, Rational start, Rational end) {
  return CaptionCue{std::move(text), {}, start, end};
}

struct SpineInput {
  RenderPlan plan;
  Rational fps = q(25);
  std::optional<Rational> timecode;
  std::vector<CaptionCue> cues;
  std::vector<ChapterPoint> chapters;
  std::vector<RangeSpan> ranges;
};

// Cues, chapters and ranges start empty; a test sets them on the returned input.
SpineInput over(RenderPlan plan, Rational fps = q(25), std::optional<Rational> timecode = {}) {
  SpineInput input;
  input.plan = std::move(plan);
  input.fps = fps;
  input.timecode = timecode;
  return input;
}

// Uses one source with a fixed path, whose last name is what the expected event, project and clip
// names show.
std::expected<std::string, FcpxmlError> spine(const SpineInput& input) {
  TimelineSource source;
  source.path = "/media/talk.mov";
  source.start_timecode = input.timecode;
  source.duration = q(60);
  XmlWriter writer;
  const std::vector sources{source};
  auto written = write_fcpxml_spine(writer, sources, input.plan, input.fps, input.cues,
                                    input.chapters, input.ranges);
  if (!written) return std::unexpected(written.error());
  return std::move(writer).take();
}

std::string spine_text(const SpineInput& input) {
  auto text = spine(input);
  // The error is read only when the check fails, so a good result never has its missing error
  // touched. The test then goes on with an empty text.
  EXPECT_TRUE(text.has_value()) << fcpxml_error_text(text.error());
  return text.value_or("");
}

TEST(FcpxmlSpine, AnEditWithoutCutsIsOneClipAtTheTimecodeStart) {
  EXPECT_EQ(spine_text(over(plan_of({play(q(0), q(0), q(60))}, q(60)))),
            R"(<library>
  <event name="talk.mov">
    <project name="talk.mov">
      <sequence format="r1" duration="60/1s" tcStart="3600/1s" tcFormat="NDF" audioLayout="stereo" audioRate="48000">
        <spine>
          <asset-clip start="0/1s" tcFormat="NDF" ref="r2" enabled="1" duration="60/1s" offset="3600/1s" format="r1" name="talk.mov">
            <adjust-transform anchor="0 0" scale="1 1" position="0 0"/>
          </asset-clip>
        </spine>
      </sequence>
    </project>
  </event>
</library>)");
}

TEST(FcpxmlSpine, AnEmptyPlanGivesAnEmptySpine) {
  const std::string text = spine_text(over(plan_of({}, q(0))));
  // The sequence length comes from the plan, not from the clips, and is still written as 0/1s.
  EXPECT_THAT(text, HasSubstr(R"(<sequence format="r1" duration="0/1s" )"));
  EXPECT_THAT(text, HasSubstr("<spine>\n        </spine>"));
}

TEST(FcpxmlSpine, SnappedClipsAreButtJoinedAndCrossfadesAddNothing) {
  // 2.01 s and 2.03 s segments at 25 fps: both ends of each clip come from the
  // same snapped output positions.
  const RenderPlan plan =
      plan_of({play(q(0), q(0), q(201, 100)), play(q(201, 100), q(5), q(703, 100))}, q(404, 100));
  // At 25 fps 2.01 s is 50.25 frames and snaps to 50, or 2 s, while 4.04 s is exactly 101 frames.
  // The second clip therefore starts at 3602 s and lasts 51 frames, 51/25 s.
  const std::string text = spine_text(over(plan));
  EXPECT_EQ(
      lines_with(text, "<asset-clip"),
      R"(<asset-clip start="0/1s" tcFormat="NDF" ref="r2" enabled="1" duration="2/1s" offset="3600/1s" format="r1" name="talk.mov">
<asset-clip start="5/1s" tcFormat="NDF" ref="r2" enabled="1" duration="51/25s" offset="3602/1s" format="r1" name="talk.mov">
)");
  EXPECT_THAT(text, HasSubstr(R"(duration="101/25s" tcStart)"));

  // A crossfade step between the two clips must leave the text unchanged.
  RenderPlan with_crossfade = plan;
  with_crossfade.steps.insert(with_crossfade.steps.begin() + 1, CrossfadeStep{});
  EXPECT_EQ(spine_text(over(with_crossfade)), text);
}

TEST(FcpxmlSpine, AHalfFrameSegmentIsWrittenWithZeroDuration) {
  // The first segment lasts 0.01 s, a quarter of a frame, so both its ends snap to 0. It is still
  // written, and the second clip starts at the same offset.
  const std::string text = spine_text(
      over(plan_of({play(q(0), q(1), q(101, 100)), play(q(1, 100), q(3), q(4))}, q(101, 100))));
  EXPECT_EQ(
      lines_with(text, "<asset-clip"),
      R"(<asset-clip start="1/1s" tcFormat="NDF" ref="r2" enabled="1" duration="0/1s" offset="3600/1s" format="r1" name="talk.mov">
<asset-clip start="3/1s" tcFormat="NDF" ref="r2" enabled="1" duration="1/1s" offset="3600/1s" format="r1" name="talk.mov">
)");
}

TEST(FcpxmlSpine, ClipAndMarkerStartsCarryTheSourceTimecode) {
  struct Case {
    std::optional<Rational> timecode;
    std::string clip_start;
    std::string marker_start;
  };
  // The same source times with and without a timecode: 10 s and 12 s gain 3600 s in the first case
  // and stay as they are in the second. The marker lasts one frame, 1/25 s.
  const Case cases[] = {{q(3600), "3610/1s", "3612/1s"}, {std::nullopt, "10/1s", "12/1s"}};
  for (const Case& c : cases) {
    SpineInput input = over(plan_of({play(q(0), q(10), q(20))}, q(10)), q(25), c.timecode);
    input.chapters = {{q(12), "Part 2"}};
    const std::string text = spine_text(input);
    EXPECT_THAT(text, HasSubstr("<asset-clip start=\"" + c.clip_start + "\""));
    EXPECT_THAT(text, HasSubstr("<marker start=\"" + c.marker_start +
                                R"(" duration="1/25s" value="Part 2"/>)"));
  }
}

TEST(FcpxmlSpine, MarkersFallInTheClipHoldingTheirSourceTime) {
  // Clips over [0, 5), [5, 9) and, after a cut, [12, 20); a chapter at the
  // first clip's out-point belongs to the second, one in the cut to none.
  SpineInput input = over(
      plan_of({play(q(0), q(0), q(5)), play(q(5), q(5), q(9)), play(q(9), q(12), q(20))}, q(17)),
      Rational{30000, 1001});
  input.chapters = {{q(5), "At the seam"}, {q(10), "In the cut"}, {q(13), "Late"}};
  // The empty range at 5 s only touches the first two clips and fails the overlap test. The one at
  // 13 s lies inside the third clip and goes only because its snapped ends are equal.
  input.ranges = {{q(3), q(14), "Across"}, {q(5), q(5), "Empty"}, {q(13), q(13, 1), "Point"}};
  // A frame lasts 1001/30000 s, so 3 s snaps to frame 90, 3003/1000 s, and 5 s to frame 150,
  // 1001/200 s. "Across" gives one part in each clip. Where it starts together with "At the seam",
  // the chapter comes first.
  EXPECT_EQ(lines_with(spine_text(input), "<marker"),
            R"(<marker start="3003/1000s" duration="1001/500s" value="Across"/>
<marker start="1001/200s" duration="1001/30000s" value="At the seam"/>
<marker start="1001/200s" duration="1001/250s" value="Across"/>
<marker start="3003/250s" duration="1001/500s" value="Across"/>
<marker start="13013/1000s" duration="1001/30000s" value="Late"/>
)");
}

TEST(FcpxmlSpine, ACueAcrossACutGivesOneCaptionInEachClip) {
  // Clips [0, 2) and [5, 7) of the source play at output 0 and 2.
  SpineInput input = over(plan_of({play(q(0), q(0), q(2)), play(q(2), q(5), q(7))}, q(4)));
  // "blink" ends at 75.25 frames, which snaps back to its start at frame 75, so it leaves no
  // caption.
  input.cues = {cue("a < b & c", q(14, 10), q(26, 10)), cue("blink", q(3), q(301, 100)),
                cue("after", q(35, 10), q(39, 10))};
  const std::string text = spine_text(input);
  // The first cue plays 0.6 s in each clip; its second part starts at the clip's own start, 5 s.
  // "after" runs from 87.5 to 97.5 frames, which snap to 88 and 98: 1.52 s into the second clip,
  // so the offset is 163/25 s.
  EXPECT_EQ(
      lines_with(text, "<caption"),
      R"(<caption lane="1" offset="7/5s" name="a &lt; b &amp; c" duration="3/5s" start="3600/1s" role="iTT?captionFormat=ITT.en" enabled="1">
<caption lane="1" offset="5/1s" name="a &lt; b &amp; c" duration="3/5s" start="3600/1s" role="iTT?captionFormat=ITT.en" enabled="1">
<caption lane="1" offset="163/25s" name="after" duration="2/5s" start="3600/1s" role="iTT?captionFormat=ITT.en" enabled="1">
)");
  // The half-frame cue takes no text-style id.
  EXPECT_EQ(lines_with(text, "ts"), R"(<text-style ref="ts1">a &lt; b &amp; c</text-style>
<text-style-def id="ts1">
<text-style ref="ts2">a &lt; b &amp; c</text-style>
<text-style-def id="ts2">
<text-style ref="ts3">after</text-style>
<text-style-def id="ts3">
)");
}

TEST(FcpxmlSpine, CuesOutOfStartOrderAreStillFoundInEveryClip) {
  SpineInput input = over(plan_of({play(q(0), q(0), q(2)), play(q(2), q(5), q(7))}, q(4)));
  // "late" comes first and starts after the first clip ends, so stopping there would miss "early".
  // In the second clip both are written in list order, not by time.
  input.cues = {cue("late", q(35, 10), q(39, 10)), cue("early", q(1), q(3))};
  EXPECT_EQ(lines_with(spine_text(input), "<text-style ref"),
            R"(<text-style ref="ts1">early</text-style>
<text-style ref="ts2">late</text-style>
<text-style ref="ts3">early</text-style>
)");
}

TEST(FcpxmlSpine, ArithmeticBeyondItsRuleFailsWithTheRuleText) {
  // The segment's end still fits, and adding the 3600 s sequence start is what overflows. One
  // frame per second keeps whole seconds on the grid, so snapping does not fail first.
  SpineInput far_offset = over(plan_of({play(q(kMax - 100), q(0), q(1))}, q(0)), q(1));
  SpineInput far_position = over(plan_of({play(q(kMax - 1), q(0), q(5))}, q(0)), q(1));
  SpineInput far_timecode = over(plan_of({play(q(0), q(10), q(20))}, q(10)), q(25), q(kMax - 5));
  // The clip's own start, 10 + kMax - 12, still fits; the caption 5 s into the clip does not.
  SpineInput far_caption = over(plan_of({play(q(0), q(10), q(20))}, q(10)), q(1), q(kMax - 12));
  far_caption.cues = {cue("late", q(5), q(6))};
  // The length kMax - 1/3 needs a numerator of 3 * kMax - 1, which is too large, although the
  // segment's end is after its start.
  SpineInput long_segment = over(plan_of({play(q(0), q(1, 3), q(kMax))}, q(0)), q(1));
  struct Case {
    std::string name;
    SpineInput input;
    std::string text;
  };
  // The three cases with an empty plan fail while the total duration is snapped: two because of
  // the rate, the third because of the time itself.
  const Case cases[] = {
      {"zero fps", over(plan_of({}, q(0)), Rational{0, 1}), "fps has num > 0, den > 0"},
      {"fps over zero", over(plan_of({}, q(0)), Rational{25, 0}), "fps has num > 0, den > 0"},
      {"frames beyond 64 bits", over(plan_of({}, q(kMax)), q(25)),
       "snapped frame time fits a bounded duration"},
      {"sequence time", far_offset, "time + 3600s does not overflow"},
      {"output position", far_position, "output position does not overflow"},
      {"timecode", far_timecode, "source in-point + media start TC does not overflow"},
      {"caption offset", far_caption, "caption offset does not overflow"},
      {"segment length", long_segment, "kept segment: end > start"},
  };
  for (const Case& c : cases) {
    const auto text = spine(c.input);
    // Stops the test here on an unexpected success, since the next line reads the error, which
    // exists only after a failure.
    ASSERT_FALSE(text.has_value()) << c.name;
    EXPECT_EQ(fcpxml_error_text(text.error()), c.text) << c.name;
  }
}

}  // namespace
}  // namespace vc
