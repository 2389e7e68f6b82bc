/*
 * Checks how a plan is laid out as steps and how those steps are then walked. The layout cases use
 * 10 frames per second and one channel, so their frame numbers can be worked out by hand, and they
 * need no file because the spec gives the rate. The walk tests share a fixture with a real file
 * and an opened stream of 7200 frames, and take one uninterrupted playback walk as the yardstick
 * for the skipped walks and the analysis walk.
 */
#include "core/playback/render_stream.h"

#include <gtest/gtest.h>

#include "core/playback/playback_testing.h"

namespace vc {
namespace {

using testing::plan_of;

// At 10 frames per second a tenth of a second is one frame.
constexpr AudioDecodeSpec kTenHz{std::nullopt, 10, 1};

Rational tenths(int64_t n) {
  return rational_reduce(n, 10);
}
TimeRange span(int64_t from, int64_t to) {
  return {tenths(from), tenths(to)};
}
StreamStep play(int64_t from, int64_t to) {
  return StreamPlay{from, to};
}
// Takes the window from the plan itself, so the expected step matches it exactly. `step` counts
// plays and crossfades together: in a plan of three plays the two crossfades are steps 1 and 3.
StreamStep fade(int64_t out, int64_t in, int64_t frames, const RenderPlan& plan, size_t step) {
  return StreamCrossfade{out, in, frames, std::get<CrossfadeStep>(plan.steps[step]).window};
}

TEST(OpenRenderStream, LaysThePlanOutInFrames) {
  const RenderPlan two = plan_of({span(0, 10), span(20, 30)}, {tenths(4)});
  // The middle segment has 8 frames and gives 4 to each seam, so the fades start at 20 and 24 and
  // no play lies between them.
  const RenderPlan consumed =
      plan_of({span(0, 10), span(20, 28), span(30, 40)}, {tenths(4), tenths(4)});
  // Three plays but one crossfade: the second seam has none, so frame 40 follows straight after
  // the play that ends at 30.
  const RenderPlan hard_cuts = plan_of({span(0, 10), span(20, 30), span(40, 50)}, {tenths(2)});
  const RenderPlan long_fade = plan_of({span(0, 10), span(20, 23)}, {tenths(9)});
  struct Case {
    const char* name;
    RenderPlan plan;
    std::vector<StreamStep> steps;
    uint64_t total;
  };
  const Case cases[] = {
      {"a 4-frame crossfade between two 10-frame segments",
       two,
       {play(0, 6), fade(6, 20, 4, two, 1), play(24, 30)},
       16},
      {"a segment consumed by its seams plays only in them",
       consumed,
       {play(0, 6), fade(6, 20, 4, consumed, 1), fade(24, 30, 4, consumed, 3), play(34, 40)},
       20},
      {"seams beyond the crossfade steps are hard cuts",
       hard_cuts,
       {play(0, 8), fade(8, 20, 2, hard_cuts, 1), play(22, 30), play(40, 50)},
       28},
      {"a crossfade is cut to the shorter neighbour",
       long_fade,
       {play(0, 7), fade(7, 20, 3, long_fade, 1)},
       10},
  };
  for (const Case& c : cases) {
    const auto stream = open_render_stream(c.plan, "unused.wav", kTenHz);
    ASSERT_TRUE(stream) << c.name << ": " << render_stream_error_text(stream.error());
    EXPECT_EQ(stream->steps, c.steps) << c.name;
    EXPECT_EQ(stream->total_frames, c.total) << c.name;
    EXPECT_EQ(stream->sample_rate, 10u);
    EXPECT_EQ(stream->channels, 1u);
  }
}

TEST(OpenRenderStream, RefusesPlansItCannotPlay) {
  struct Case {
    const char* name;
    RenderPlan plan;
    std::string text;
  };
  // In the second plan either 4-frame seam would fit the 6-frame segment alone, but not both.
  // Segment 1 is the middle one, as the index starts at 0.
  const Case cases[] = {
      {"no play steps", RenderPlan{}, "render plan has no play segments"},
      {"seams longer than their segment",
       plan_of({span(0, 10), span(20, 26), span(30, 40)}, {tenths(4), tenths(4)}),
       "segment 1 has 6 frames but its seams consume 8"},
  };
  for (const Case& c : cases) {
    const auto stream = open_render_stream(c.plan, "unused.wav", kTenHz);
    ASSERT_FALSE(stream) << c.name;
    EXPECT_EQ(render_stream_error_text(stream.error()), c.text) << c.name;
  }
}

// The texts for a plan without plays and for seams that are too long are checked in the test
// above.
TEST(RenderStreamError, SpellsEveryCase) {
  const RenderStreamError missing{SegmentDecodeError{AudioRangeError{NoAudioStream{}}}};
  EXPECT_EQ(render_stream_error_text(missing),
            "segment decode error: no audio stream in container");
  EXPECT_TRUE(render_stream_error_is_missing_audio(missing));
  const RenderStreamError odd{NonCanonicalSegment{2, {44100, 1}, {48000, 2}}};
  EXPECT_EQ(render_stream_error_text(odd),
            "segment 2 decoded to (44100, 1), expected canonical (48000, 2)");
  EXPECT_FALSE(render_stream_error_is_missing_audio(odd));
  const RenderStreamError index{
      RenderIndexError{index_demux_error({-2, "No such file or directory"})}};
  EXPECT_EQ(render_stream_error_text(index),
            "index error: ffmpeg demux error: No such file or directory");
}

TEST(OpenRenderStream, ReadsTheSourceRateWhenTheSpecGivesNone) {
  testing::TempDir dir;
  const auto source = testing::make_programme_wav(dir, 8000, 0.5);
  // The empty spec has no rate, so the file's 8000 applies and a quarter of a second is 2000
  // frames.
  const auto stream = open_render_stream(plan_of({{{0, 1}, {1, 4}}}), source, {});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->sample_rate, 8000u);
  EXPECT_EQ(stream->total_frames, 2000u);

  const auto silent =
      testing::make_media(dir, "silent.mp4", testing::test_video_args("32x32", "10"));
  // Fails while looking up the rate, before any segment is decoded, yet carries the segment decode
  // error.
  const auto refused = open_render_stream(plan_of({{{0, 1}, {1, 10}}}), silent, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(render_stream_error_text(refused.error()),
            "segment decode error: no audio stream in container");
}

// The walks over a real file: two segments joined by a crossfade.
class RenderStreamWalk : public ::testing::Test {
 protected:
  static constexpr AudioDecodeSpec kSpec{std::nullopt, 8000, 1};
  testing::TempDir dir;
  std::filesystem::path source = testing::make_programme_wav(dir, 8000, 2);
  // Two half-second segments of 4000 frames with an 800-frame fade give steps of 3200, 800 and
  // 3200 frames. Members are initialised in declaration order, so the stream has to stay below the
  // file and the plan.
  RenderPlan plan = plan_of({{{0, 1}, {1, 2}}, {{1, 1}, {3, 2}}}, {Rational{1, 10}});
  RenderStream stream = *open_render_stream(plan, source, kSpec);

  std::vector<float> walk(uint64_t skip, uint64_t& processed) {
    std::vector<float> out;
    const auto walked =
        stream_playback_programme(stream, source, kSpec, skip, [&](std::span<const float> s) {
          out.insert(out.end(), s.begin(), s.end());
          return true;
        });
    // The message is evaluated only when the check fails, so error() is not read after a
    // successful walk.
    EXPECT_TRUE(walked) << render_stream_error_text(walked.error());
    processed = walked.value_or(0);
    return out;
  }
};

TEST_F(RenderStreamWalk, DeliversTheDecodedRangesMixedAtTheSeam) {
  ASSERT_EQ(stream.total_frames, 7200u);
  uint64_t processed = 0;
  const std::vector<float> whole = walk(0, processed);
  EXPECT_EQ(processed, 7200u);
  testing::expect_samples_near(whole, testing::expected_programme(dir, source, stream));
}

TEST_F(RenderStreamWalk, SkipsWholeStepsAndTheFrontOfAPartlySkippedOne) {
  uint64_t processed = 0;
  const std::vector<float> whole = walk(0, processed);
  // The fade begins at 3200 and the last play at 4000, so these skips land on the start of a step,
  // inside a fade and a play, on the programme's end at 7200 and past it.
  for (const uint64_t skip : {3200u, 3500u, 4000u, 5000u, 7200u, 9000u}) {
    const std::vector<float> rest = walk(skip, processed);
    // Capped because a skip of 9000 would put the iterator below past the end of the vector.
    const size_t from = std::min<size_t>(skip, whole.size());
    EXPECT_EQ(processed, whole.size() - from) << "skip " << skip;
    EXPECT_EQ(rest, std::vector<float>(whole.begin() + static_cast<ptrdiff_t>(from), whole.end()))
        << "skip " << skip;
  }
}

TEST_F(RenderStreamWalk, StopsWhenTheSinkSaysSo) {
  size_t chunks = 0;
  const auto walked = stream_playback_programme(stream, source, kSpec, 0, [&](auto) {
    ++chunks;
    return false;
  });
  ASSERT_TRUE(walked);
  // The single chunk comes from the first step, which spans 3200 of the 7200 frames, so the count
  // stays below the total.
  EXPECT_EQ(chunks, 1u);
  EXPECT_LT(*walked, stream.total_frames);
}

TEST_F(RenderStreamWalk, AnalysisFeedsLoudnessCollectorsAndTheScan) {
  std::vector<float> loud;
  uint64_t collected = 0;
  ScanSink scan = new_scan_sink(900000, nullptr, nullptr);
  AnalysisSinks sinks;
  sinks.loudness = [&](std::span<const float> s) {
    loud.insert(loud.end(), s.begin(), s.end());
    return true;
  };
  // The collectors at 0 and 2 stay empty, which shows that unset ones are passed over.
  sinks.level_collectors[1] = [&](std::span<const float> s) { collected += s.size(); };
  sinks.scan = &scan;
  const auto walked = render_programme_audio_for_analysis(stream, source, kSpec, 0, sinks);
  ASSERT_TRUE(walked);
  EXPECT_EQ(*walked, 7200u);
  uint64_t processed = 0;
  // The analysis and playback decodes have to give identical samples.
  EXPECT_EQ(loud, walk(0, processed));
  EXPECT_EQ(collected, 7200u);
  // 7200 frames at 8000 a second are 0.9 seconds.
  EXPECT_EQ(scan.processed_micros, 900000);

  // A failing loudness push stops the walk without an error.
  sinks.loudness = [](auto) { return false; };
  const auto stopped = render_programme_audio_for_analysis(stream, source, kSpec, 0, sinks);
  ASSERT_TRUE(stopped);
  EXPECT_LT(*stopped, 7200u);
}

TEST_F(RenderStreamWalk, AMissingSourceIsAnIndexError) {
  // The fixture's stream is already open, and the walk gets the index before it decodes, so the
  // failure is not a decode error.
  const auto walked =
      stream_playback_programme(stream, dir / "gone.wav", kSpec, 0, [](auto) { return true; });
  ASSERT_FALSE(walked);
  EXPECT_TRUE(std::holds_alternative<RenderIndexError>(walked.error().cause));
}

}  // namespace
}  // namespace vc
