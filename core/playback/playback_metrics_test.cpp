/*
 * Checks the reduction of a recorded play by feeding in samples with hand-picked times and
 * comparing the report, its text line and its JSON. The samples mostly go through
 * record_present_sample and finish_playback_metrics, as in a real play. The two golden tests share
 * one report, so a change to its input changes both expected strings.
 */
#include "core/playback/playback_metrics.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vc {
namespace {

// Records a play that starts at 0 with a pump of 30 fps. A source rate of 0 or less marks the rate
// as unknown.
PlaybackMetrics played(std::initializer_list<PresentSample> samples, double source_fps = 30) {
  PlaybackMetrics metrics = new_playback_metrics(0, 30, source_fps > 0, source_fps);
  for (const PresentSample& sample : samples) record_present_sample(metrics, sample);
  return metrics;
}

TEST(PlaybackMetrics, NoFramesGivesZerosAndNulls) {
  // A second of wall time passes but the clock stays at 0. The source rate is known, so the
  // expected count is a real 0 and not absent.
  const PlaybackReport report = finish_playback_metrics(played({}), 1000, 0, 0);
  EXPECT_EQ(report.frames_presented, 0u);
  EXPECT_EQ(report.distinct_frames, 0u);
  EXPECT_EQ(report.first_frame_ms, std::nullopt);
  EXPECT_EQ(report.produce_ms, PercentileSummary{});
  EXPECT_EQ(report.present_interval_ms, PercentileSummary{});
  EXPECT_EQ(report.present_lateness_ms, PercentileSummary{});
  EXPECT_EQ(report.av_offset_abs_ms, PercentileSummary{});
  // The signed offsets are absent without frames, while the percentile summaries are all zero.
  EXPECT_EQ(report.av_offset_max_ms, std::nullopt);
  EXPECT_EQ(report.av_offset_min_ms, std::nullopt);
  EXPECT_EQ(report.hitch_ms_per_s, 0);
  EXPECT_EQ(report.longest_gap_ms, 0);
  EXPECT_EQ(report.frames_expected, 0u);
  EXPECT_EQ(report.dropped_pct, std::nullopt);  // nothing was expected
}

TEST(PlaybackMetrics, IntervalsStallsAndGaps) {
  // The intervals are 33, 267 and 33 ms, sorted 33, 33, 267. The median is at index ceil(1.5) − 1
  // = 1, and p95 and p99 both fall on index 2.
  const PlaybackReport report =
      finish_playback_metrics(played({{.wall_ms = 0, .frame_s = 0.0},
                                      {.wall_ms = 33, .frame_s = 0.033},
                                      {.wall_ms = 300, .frame_s = 0.3},
                                      {.wall_ms = 333, .frame_s = 0.333}}),
                              333, 0.333, 0);
  EXPECT_EQ(report.present_interval_ms,
            (PercentileSummary{.p50 = 33, .p95 = 267, .p99 = 267, .max = 267}));
  // Only the 267 ms interval is above the 200 ms limit, so the stall total and the longest gap are
  // the same here.
  EXPECT_EQ(report.stalls, 1u);
  EXPECT_EQ(report.stall_total_ms, 267);
  EXPECT_EQ(report.longest_gap_ms, 267);
}

TEST(PlaybackMetrics, DroppedFramesAgainstTheSourceRate) {
  // The clock runs from 1.0 to 3.0 s, and two seconds at 30 fps make 60 expected frames. The loop
  // shows 58 different ones, which leaves 2 dropped.
  PlaybackMetrics metrics = new_playback_metrics(1.0, 30, true, 30);
  for (int i = 0; i < 58; ++i) {
    const double t = 1.0 + i / 29.0;
    record_present_sample(metrics, {.wall_ms = i * 34.0, .frame_s = t, .clock_s = t});
    // Presents the eleventh frame a second time, 1 ms later and with the same frame time. That
    // adds a sample but no distinct frame.
    if (i == 10)
      record_present_sample(metrics, {.wall_ms = i * 34.0 + 1, .frame_s = t, .clock_s = t});
  }
  const PlaybackReport report = finish_playback_metrics(metrics, 2000, 3.0, 0);
  EXPECT_EQ(report.frames_presented, 59u);
  EXPECT_EQ(report.distinct_frames, 58u);  // the frame shown twice counts once
  EXPECT_EQ(report.frames_expected, 60u);
  EXPECT_EQ(report.dropped_frames, 2u);
  EXPECT_DOUBLE_EQ(report.dropped_pct.value(), 200.0 / 60);
  EXPECT_NE(format_playback_metrics(report).find(" | dropped 2/60 (3.3%) | "), std::string::npos);

  // The caller claims to know the rate, but infinity is not usable, so it must be treated as
  // unknown.
  PlaybackMetrics unknown =
      new_playback_metrics(1.0, 30, true, std::numeric_limits<double>::infinity());
  unknown.samples = metrics.samples;
  const PlaybackReport blind = finish_playback_metrics(unknown, 2000, 3.0, 0);
  EXPECT_NE(format_playback_metrics(blind).find(" | dropped – (source fps unknown) | "),
            std::string::npos);
  // An unknown rate is written as null, and so is each figure worked out from it; none of the keys
  // is left out.
  EXPECT_NE(serialize_playback_metrics(blind).find(R"("sourceFps":null,)"), std::string::npos);
  EXPECT_NE(serialize_playback_metrics(blind).find(
                R"("framesExpected":null,"droppedFrames":null,"droppedPct":null,)"),
            std::string::npos);
}

TEST(PlaybackMetrics, StagesKeepTheFirstValueAndTheSourceIsReplaced) {
  PlaybackMetrics metrics = new_playback_metrics(2.0, 30, false, 0);
  set_playback_stage_ms(metrics, PlaybackStage::EngineReady, 5);
  // Ignored, because a stage keeps the first time it was given. The source set below behaves the
  // other way round, and its last value counts.
  set_playback_stage_ms(metrics, PlaybackStage::EngineReady, 9);
  set_playback_source(metrics,
                      PlaybackSourceInfo{.file = "a.mp4", .source_pixel = "", .frames = ""});
  set_playback_source(metrics,
                      PlaybackSourceInfo{.file = "b.mp4", .source_pixel = "", .frames = ""});
  record_present_sample(metrics, {.wall_ms = 40, .clock_s = 2.0});  // the clock has not moved
  // The first sample whose clock is past the start of 2.0, so its wall time of 70 becomes the
  // first audio. The sample at 90 is past it too, but comes too late to change it.
  record_present_sample(metrics, {.wall_ms = 70, .clock_s = 2.01});
  record_present_sample(metrics, {.wall_ms = 90, .clock_s = 2.02});
  EXPECT_EQ(metrics.engine_ready_ms, 5);
  EXPECT_EQ(metrics.source->file, "b.mp4");
  EXPECT_EQ(metrics.first_audio_ms, 70);
}

TEST(PlaybackMetrics, PercentilesInTotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With a single value every rank falls on index 0.
  const std::vector<double> one = {4};
  EXPECT_EQ(percentile_summary(one), (PercentileSummary{4, 4, 4, 4}));
  std::vector<double> hundred;
  // Pushed in falling order, so the expected figures come out only if the values are sorted. Once
  // sorted, index k holds k + 1, so p95 at index 94 is 95.
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  EXPECT_EQ(percentile_summary(hundred), (PercentileSummary{50, 95, 99, 100}));
  // NaN sorts after every number, so it is the maximum.
  const std::vector<double> with_nan = {nan, -1, 3};
  const PercentileSummary summary = percentile_summary(with_nan);
  EXPECT_EQ(summary.p50, 3);  // index ceil(1.5) - 1 = 1
  EXPECT_TRUE(std::isnan(summary.max));
}

PlaybackReport golden_report() {
  PlaybackMetrics metrics = new_playback_metrics(12.5, 30, true, 25);
  set_playback_source(metrics, {.file = "talk.mp4",
                                .width = 1920,
                                .height = 1080,
                                .source_pixel = "yuv420p",
                                .frames = "Rgba8"});
  set_playback_stage_ms(metrics, PlaybackStage::EngineReady, 3.2);
  set_playback_stage_ms(metrics, PlaybackStage::HandedOff, 4.6);
  set_playback_stage_ms(metrics, PlaybackStage::PumpStarted, 10);
  set_playback_stage_ms(metrics, PlaybackStage::DecoderReady, 41.5);
  record_present_sample(
      metrics,
      {.wall_ms = 50, .render_ms = 12, .frame_s = 12.5, .clock_s = 12.5, .lateness_ms = 1});
  // This sample also sets the first audio to 83 ms, since its clock is the first past 12.5. Its 40
  // ms render is the one frame over budget.
  record_present_sample(
      metrics,
      {.wall_ms = 83, .render_ms = 40, .frame_s = 12.54, .clock_s = 12.55, .lateness_ms = 20});
  // The slot counts have no setter and are written straight into the metrics.
  metrics.held_back_slots = 3;
  metrics.overran_slots = 1;
  return finish_playback_metrics(metrics, 100, 12.58, 7.5);
}

TEST(PlaybackMetrics, GoldenTextLine) {
  // Stage times are rounded to whole milliseconds, so 4.6 reads 5 and 41.5 reads 42, and the
  // underrun of 7.5 reads 8.
  EXPECT_EQ(format_playback_metrics(golden_report()),
            "talk.mp4 1920x1080 yuv420p → Rgba8 frames | start 12.5s | first frame 50 ms, first "
            "audio 83 ms (engine 3, handed off 5, pump 10, decoder 42 ms) | dropped 0/2 (0.0%) | "
            "produce p50 12.0 p99 40.0 max 40.0 ms (budget 33.3) | interval p50 33.0 p99 33.0 ms "
            "| late p50 1.0 p99 20.0 ms | hitch 233.3 ms/s | A/V |p99| 10 ms | stalls 0 (0 ms, "
            "longest gap 33 ms) | underrun 8 ms | held back 3");
}

TEST(PlaybackMetrics, GoldenJson) {
  // The JSON keeps each double in full, unlike the text line. 12.58 − 12.5 is not exactly 0.08 in
  // binary, hence the long digits, and whole values keep their ".0". Changing the order of the
  // arithmetic in the reduction can alter the last digits here.
  EXPECT_EQ(serialize_playback_metrics(golden_report()),
            R"({"source":{"file":"talk.mp4","width":1920,"height":1080,"sourcePixel":"yuv420p",)"
            R"("frames":"Rgba8"},"startPositionS":12.5,"wallS":0.1,)"
            R"("mediaAdvancedS":0.08000000000000007,"pumpFps":30.0,"sourceFps":25.0,)"
            R"("engineReadyMs":3.2,"handedOffMs":4.6,"pumpStartedMs":10.0,"decoderReadyMs":41.5,)"
            R"("firstFrameMs":50.0,"firstAudioMs":83.0,"framesPresented":2,"distinctFrames":2,)"
            R"("framesExpected":2,"droppedFrames":0,"droppedPct":0.0,)"
            R"("budgetMs":33.333333333333336,"produceMs":{"p50":12.0,"p95":40.0,"p99":40.0,)"
            R"("max":40.0},"overBudgetFrames":1,"overranSlots":1,"heldBackSlots":3,)"
            R"("presentIntervalMs":{"p50":33.0,"p95":33.0,"p99":33.0,"max":33.0},)"
            R"("presentLatenessMs":{"p50":1.0,"p95":20.0,"p99":20.0,"max":20.0},)"
            R"("hitchMsPerS":233.33333333333331,"avOffsetAbsMs":{"p50":0.0,)"
            R"("p95":10.000000000001563,"p99":10.000000000001563,"max":10.000000000001563},)"
            R"("avOffsetMaxMs":10.000000000001563,"avOffsetMinMs":0.0,"stalls":0,)"
            R"("stallTotalMs":0.0,"longestGapMs":33.0,"audioUnderrunMs":7.5})");
}

TEST(PlaybackMetrics, NonFiniteFloatsAreNull) {
  // The start is NaN, which JSON has no number for, so it must come out as null. The wall time
  // beside it is an ordinary 0 and stays a number.
  PlaybackMetrics metrics =
      new_playback_metrics(std::numeric_limits<double>::quiet_NaN(), 30, false, 0);
  const std::string json = serialize_playback_metrics(finish_playback_metrics(metrics, 0, 0, 0));
  EXPECT_TRUE(json.starts_with(R"({"source":null,"startPositionS":null,"wallS":0.0,)")) << json;
}

}  // namespace
}  // namespace vc
