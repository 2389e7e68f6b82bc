/*
 * Checks the measurement against ffmpeg's own ebur128 summary on generated media, then
 * cancellation, the declined cases and the verdict limits. The fixture tests render real files
 * made in a temporary directory, while the table test feeds hand-written measurements to
 * audio_analysis_of and needs no media.
 */
#include "core/export/programme_analysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/export/export_testing.h"

namespace vc {
namespace {

using testing::make_media;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Builds the single-play plan by hand, so the measurement tests do not depend on
// whole_source_plan.
RenderPlan whole_plan(const Rational& duration) {
  return RenderPlan{{PlayStep{{0, 1}, {{0, 1}, duration}}}, {}, duration, duration};
}

class ProgrammeAnalysis : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(ProgrammeAnalysis, MeasuresTheLoudnessTheEbur128CommandReads) {
  (void)testing::make_tone_and_noise(dir, "tone.f32", 4);
  // The raw samples are the common source: the wav is made from them for the code under test, and
  // ffmpeg reads them directly for the expected numbers.
  const auto raw = dir / "tone.f32";
  // The codec stays 32-bit float, so the wav holds the samples without rounding to a smaller
  // format.
  const auto wav = make_media(dir, "tone.wav",
                              "-f f32le -ar 48000 -ac 2 -i '" + raw.string() + "' -c:a pcm_f32le");
  // A default sink has no progress callback set here and no flag to raise, so it serves both
  // renders.
  ScanSink inert;
  const auto measured =
      measure_programme_loudness(whole_plan({4, 1}), wav, std::nullopt, true, inert);
  ASSERT_TRUE(measured);
  EXPECT_NEAR(measured->loudness.integrated_lufs, testing::ffmpeg_ebur128_summary(raw, "I:"), 0.1);
  EXPECT_NEAR(measured->loudness.true_peak_dbtp, testing::ffmpeg_ebur128_summary(raw, "Peak:"),
              0.1);
  // The same render fed the statistics; 4 s is too short for a spread.
  EXPECT_TRUE(measured->noise);
  EXPECT_FALSE(measured->dynamics_spread_db);
  const auto loudness_alone =
      measure_programme_loudness(whole_plan({4, 1}), wav, std::nullopt, false, inert);
  ASSERT_TRUE(loudness_alone);
  // Exact equality, not a tolerance: attaching the collectors must not change the loudness
  // numbers, and without `full` every statistic must stay empty.
  EXPECT_EQ(*loudness_alone, (ProgrammeMeasurement{measured->loudness, {}, {}, {}}));
}

TEST_F(ProgrammeAnalysis, ARaisedFlagMidRenderIsCancelled) {
  const auto wav =
      make_media(dir, "tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3");
  const auto flag = std::make_shared<std::atomic<bool>>(false);
  std::vector<float> reported;
  // The flag is raised from inside the first progress report, so the cancel lands mid-render
  // without relying on timing. The total of 3,000,000 microseconds matches the 3 s tone.
  ScanSink sink = new_scan_sink(3'000'000, flag, [&](float fraction) {
    reported.push_back(fraction);
    flag->store(true);
  });
  const auto measured =
      measure_programme_loudness(whole_plan({3, 1}), wav, std::nullopt, true, sink);
  ASSERT_FALSE(measured);
  EXPECT_EQ(measured.error(), ProgrammeAnalysisError{Cancelled{}});
  // A single report shows that the render stopped before it reached the next one.
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(ProgrammeAnalysis, SilenceAndAnEmptyProgrammeAreDeclined) {
  const auto wav = make_media(dir, "silence.wav", "-f lavfi -i anullsrc=r=48000:cl=mono -t 2");
  std::vector<float> reported;
  // Runs one job with a fresh sink and an emptied report list, and checks that a declined analysis
  // still ends at 100 percent.
  const auto analyse = [&](std::optional<RenderPlan> plan, const std::filesystem::path& path) {
    reported.clear();
    ScanSink sink = new_scan_sink(2'000'000, nullptr, [&](float f) { reported.push_back(f); });
    auto analysis =
        analyze_audio({audio_analysis_key(1, std::nullopt, path, std::move(plan)), 0}, sink);
    EXPECT_EQ(sink.last_percent, 100);
    return analysis;
  };
  // Without a plan the length comes from the media index, hence 2000 ms and the WholeSource basis
  // below. The file is really rendered and declined for its loudness.
  const auto silent = analyse(std::nullopt, wav);
  ASSERT_TRUE(silent);
  EXPECT_EQ(
      *silent,
      (AudioAnalysis{2000, AnalysisBasis::WholeSource, {}, DeclineReason::NoAudio, {}, {}, {}}));
  // Only the last report is checked, since the render may send others before it.
  EXPECT_EQ(reported.back(), 1.0f);

  // Nothing is read: the file is not even there.
  const auto empty = analyse(RenderPlan{{}, {}, {0, 1}, {2, 1}}, dir / "gone.wav");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty,
            (AudioAnalysis{0, AnalysisBasis::Edit, {}, DeclineReason::NoAudio, {}, {}, {}}));
  // Exactly one report: the final 1.0, with no render before it.
  EXPECT_EQ(reported, std::vector<float>{1.0f});
}

TEST(AudioAnalysisOf, TurnsReadingsIntoVerdicts) {
  const LoudnessReading loud{-20, -3, 5};
  struct Case {
    const char* name;
    ProgrammeMeasurement measured;
    AudioAnalysis analysis;
  };
  // Builds the expected analysis around the shared loudness, so each case spells out only the
  // readings it is about.
  const auto with = [&](std::optional<NoiseReading> noise, std::optional<RoomEchoReading> echo,
                        std::optional<DynamicsReading> dynamics) {
    return AudioAnalysis{3000, AnalysisBasis::Edit, loud, std::nullopt, noise, echo, dynamics};
  };
  const auto declined =
      AudioAnalysis{3000, AnalysisBasis::Edit, {}, DeclineReason::NoAudio, {}, {}, {}};
  // The cases sit on and just beside each limit. The echo inputs carry the opposite audible flag
  // to the expected one, which proves that the flag is recomputed. The 31.9 dB case expects 61.9 -
  // 30 rather than a literal, because the comparison is exact and the subtraction must round the
  // same way as in the code.
  const Case cases[] = {
      {"nothing but the loudness", {loud, {}, {}, {}}, with({}, {}, {})},
      {"a floor 32 dB under speech is not audible",
       {loud, NoiseFloorReading{-62, -30}, {}, {}},
       with(NoiseReading{-62, 32, false}, {}, {})},
      {"31.9 dB is",
       {loud, NoiseFloorReading{-61.9, -30}, {}, {}},
       with(NoiseReading{-61.9, 61.9 - 30, true}, {}, {})},
      {"0.15 s over 5 decays is audible",
       {loud, {}, RoomEchoReading{0.15, 5, false}, {}},
       with({}, RoomEchoReading{0.15, 5, true}, {})},
      {"over 4 it is not",
       {loud, {}, RoomEchoReading{0.15, 4, true}, {}},
       with({}, RoomEchoReading{0.15, 4, false}, {})},
      {"0.149 s is not",
       {loud, {}, RoomEchoReading{0.149, 9, true}, {}},
       with({}, RoomEchoReading{0.149, 9, false}, {})},
      {"a spread of 2.6 dB is not flattened",
       {loud, {}, {}, 2.6},
       with({}, {}, DynamicsReading{2.6, false})},
      {"2.59 dB is", {loud, {}, {}, 2.59}, with({}, {}, DynamicsReading{2.59, true})},
      {"-70 LUFS declines every reading",
       {{-70, -3, 5}, NoiseFloorReading{-90, -30}, {}, 5.0},
       declined},
      {"a loudness that is not a number",
       {{kNan, -3, 5}, NoiseFloorReading{-90, -30}, {}, {}},
       declined},
      {"a peak of -inf",
       {{-20, -std::numeric_limits<double>::infinity(), 5}, {}, {}, {}},
       declined},
  };
  for (const Case& c : cases) {
    // The case name is printed on failure, as the loop would otherwise not tell which row broke.
    EXPECT_EQ(audio_analysis_of(c.measured, 3000, AnalysisBasis::Edit), c.analysis) << c.name;
  }
}

}  // namespace
}  // namespace vc
