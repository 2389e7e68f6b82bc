/*
 * Checks loudness conformance in two ways. Hand-made readings drive the choice between no change,
 * plain gain and loudnorm, the predicted report, the JSON text and the parsing of metadata, so the
 * expected numbers can be worked out on paper. The fixture's tests instead push generated sound
 * through real filter graphs and compare with the ffmpeg command, with a differently cut run or
 * with the target. Those comparisons allow a tolerance, except where two runs over the same
 * samples must agree exactly.
 */
#include "core/export/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/export/export_testing.h"
#include "core/json/codec.h"

namespace vc {
namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// A sawtooth from 0 to 0.495 that repeats every 100 samples, so a scaled sample can be predicted
// from its index.
PcmBuffer ramp(size_t samples, uint16_t channels = 2) {
  PcmBuffer buffer{std::vector<float>(samples), 48000, channels};
  for (size_t i = 0; i < samples; ++i) buffer.samples[i] = static_cast<float>(i % 100) / 200.0f;
  return buffer;
}

// The readings are made up and do not describe the ramp; normalize_loudness works from the reading
// it is handed, so each row picks its branch by numbers alone.
TEST(NormalizeLoudness, TakesThePlainGainWhileThePeakStaysUnderTheCeiling) {
  struct Case {
    const char* name;
    LoudnessTarget target;
    LoudnessReading reading;
    LoudnessNormalization outcome;
  };
  const auto linear = NormalizationType::Linear;
  // In the last row the gain is −18 + 20 = 2 and the raised peak −4 + 2 = −2, exactly the ceiling,
  // which still counts as under it.
  const Case cases[] = {
      {"exactly -70 is left alone", PodcastLoudness{}, {-70.0, -20, 3}, {-70, -70, 0, linear}},
      {"quieter is left alone", YoutubeLoudness{}, {-80.0, -40, 3}, {-80, -80, 0, linear}},
      {"a true peak of -inf takes the plain gain",
       SocialLoudness{},
       {-30, kMinusInfinity, 0},
       {-30, -14, 16, linear}},
      {"podcast from -20 with a peak of -6",
       PodcastLoudness{},
       {-20, -6, 4},
       {-20, -16, 4, linear}},
      {"a ceiling equal to gain + peak",
       CustomLoudness{-18, -2},
       {-20, -4, 4},
       {-20, -18, 2, linear}},
  };
  for (const Case& c : cases) {
    const auto normalized = normalize_loudness(ramp(200), c.reading, c.target);
    ASSERT_TRUE(normalized) << c.name;
    EXPECT_EQ(normalized->normalization, c.outcome) << c.name;
    const float factor = static_cast<float>(std::pow(10.0, c.outcome.gain_db / 20.0));
    // Sample 57 is 0.285, not zero, so a wrong factor shows. Exact equality holds because the
    // factor is computed and narrowed the same way as in decide_loudness; a gain of 0 gives a
    // factor of 1.
    EXPECT_EQ(normalized->buffer.samples[57], ramp(200).samples[57] * factor) << c.name;
  }
  EXPECT_EQ(decide_loudness({-20, -6, 4}, PodcastLoudness{}, 48000),
            (LoudnessDecision{PlainGain{4.0, static_cast<float>(std::pow(10.0, 0.2))}}));
}

// The gain is −14 + 20 = 6 dB, which would lift the peak from −2 to 4 dBTP, past the ceiling of
// −1.5.
TEST(NormalizeLoudness, RunsLoudnormWhenThePlainGainWouldClip) {
  const LoudnessDecision decision = decide_loudness({-20, -2, 5}, SocialLoudness{}, 48000);
  ASSERT_TRUE(std::holds_alternative<DynamicPass>(decision));
  EXPECT_EQ(std::get<DynamicPass>(decision).gain_db, 6.0);
  EXPECT_EQ(std::get<DynamicPass>(decision).chain,
            "loudnorm=I=-14.00:TP=-1.5:LRA=11:measured_I=-20.00:measured_TP=-2.00:"
            "measured_LRA=5.00:measured_thresh=-30.00:linear=true,aresample=48000");
  // A peak below -99 is written as -99.
  EXPECT_NE(loudnorm_chain({-16, -1}, {-40, -120, 0}, 0).find("measured_TP=-99.00"),
            std::string::npos);
}

TEST(PredictedNormalization, ReportsWhatConformanceWouldDo) {
  const auto linear = NormalizationType::Linear;
  const auto dynamic = NormalizationType::Dynamic;
  // Each row turns on gain plus peak against the ceiling: −5 + 6 = 1 is over −1, −8 + 6 = −2 is
  // under it, and −2 + 1 = −1 is still over the social ceiling of −1.5.
  const struct {
    const char* name;
    LoudnessTarget target;
    LoudnessReading reading;
    LoudnessNormalization report;
  } cases[] = {
      {"-70 is left alone", YoutubeLoudness{}, {-70, -5, 3}, {-70, -70, 0, linear}},
      {"a peak of 1 dBTP passes the ceiling",
       YoutubeLoudness{},
       {-20, -5, 3},
       {-20, -14, 6, dynamic}},
      {"-2 dBTP stays under it", YoutubeLoudness{}, {-20, -8, 3}, {-20, -14, 6, linear}},
      {"podcast", PodcastLoudness{}, {-30, -20, 3}, {-30, -16, 14, linear}},
      {"social's ceiling", SocialLoudness{}, {-15, -2, 3}, {-15, -14, 1, dynamic}},
      {"a custom pair", CustomLoudness{-9, 0}, {-12, -4, 3}, {-12, -9, 3, linear}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(predicted_normalization(c.reading, c.target), c.report) << c.name;
  }
}

// Compares the whole text, so renaming or reordering a key fails here. Whole numbers keep their
// ".0".
TEST(LoudnessJson, KeysInOrder) {
  EXPECT_EQ(to_json_text(LoudnessReading{-23.5, -1.25, 6}),
            R"({"integrated_lufs":-23.5,"true_peak_dbtp":-1.25,"loudness_range_lu":6.0})");
  EXPECT_EQ(to_json_text(LoudnessNormalization{-20, -16, 4, NormalizationType::Dynamic}),
            R"({"measured_input_lufs":-20.0,"output_lufs":-16.0,"gain_db":4.0,)"
            R"("normalization_type":"dynamic"})");
}

TEST(Ebur128Reading, ReadsTheLastMetadataItFound) {
  using Metadata = std::map<std::string, std::string>;
  // The peak is given as an amplitude and must come back in decibels: 0.5 is about −6.02 dBTP.
  const auto reading = ebur128_reading(
      {{"lavfi.r128.I", "-23.4"}, {"lavfi.r128.true_peak", "0.5"}, {"lavfi.r128.LRA", "7.1"}});
  ASSERT_TRUE(reading);
  EXPECT_EQ(*reading, (LoudnessReading{-23.4, 20 * std::log10(0.5), 7.1}));

  struct Case {
    const char* name;
    Metadata metadata;
    std::optional<double> true_peak;  // when read
    std::optional<double> range;      // when read
    std::string error;                // when refused
  };
  const Case cases[] = {
      {"no range is 0", {{"lavfi.r128.I", "-20"}, {"lavfi.r128.true_peak", "0.1"}}, -20, 0.0, ""},
      {"a peak of 0 is -inf",
       {{"lavfi.r128.I", "-20"}, {"lavfi.r128.true_peak", "0"}},
       kMinusInfinity,
       0.0,
       ""},
      {"a negative peak is -inf",
       {{"lavfi.r128.I", "-20"}, {"lavfi.r128.true_peak", "-0.3"}},
       kMinusInfinity,
       0.0,
       ""},
      {"no true peak",
       {{"lavfi.r128.I", "-20"}},
       {},
       {},
       "ebur128 produced no lavfi.r128.true_peak metadata"},
      {"an unparsable peak",
       {{"lavfi.r128.I", "-20"}, {"lavfi.r128.true_peak", "high"}},
       {},
       {},
       "ebur128 produced no lavfi.r128.true_peak metadata"},
      {"no loudness",
       {{"lavfi.r128.true_peak", "0.1"}},
       {},
       {},
       "ebur128 produced no lavfi.r128.I metadata"},
      // Mended: these parsed as numbers and sent garbage into the second pass.
      {"nan loudness",
       {{"lavfi.r128.I", "nan"}, {"lavfi.r128.true_peak", "0.1"}},
       {},
       {},
       "ebur128 produced no lavfi.r128.I metadata"},
      {"inf loudness",
       {{"lavfi.r128.I", "-inf"}, {"lavfi.r128.true_peak", "0.1"}},
       {},
       {},
       "ebur128 produced no lavfi.r128.I metadata"},
  };
  // The measurement keeps a loudness that is there but no number, which an
  // analysis declines; a conformance cannot work from it.
  const Metadata nan_loudness{{"lavfi.r128.I", "nan"}, {"lavfi.r128.true_peak", "0.1"}};
  // The same metadata passes the measurement with its nan and is then refused by finite_reading;
  // the two steps are kept apart for this.
  const auto kept = ebur128_measurement(nan_loudness);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(std::isnan(kept->integrated_lufs));
  EXPECT_FALSE(finite_reading(*kept));
  EXPECT_FALSE(ebur128_measurement({{"lavfi.r128.true_peak", "0.1"}}));

  for (const Case& c : cases) {
    const auto read = ebur128_reading(c.metadata);
    // An expected error text marks a row that must be refused; such a row has no values to
    // compare.
    if (!c.error.empty()) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(loudness_graph_error_text(read.error()), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(read) << c.name;
    // Only −∞ is compared in these rows; the conversion to decibels is checked by the first
    // reading above.
    if (c.true_peak == kMinusInfinity) {
      EXPECT_EQ(read->true_peak_dbtp, kMinusInfinity) << c.name;
    }
    EXPECT_EQ(read->loudness_range_lu, *c.range) << c.name;
  }
}

class MeasureLoudness : public ::testing::Test {
 protected:
  // The generated sound files are written here, and each test gets a directory of its own.
  testing::TempDir dir;
};

// The command serves as an independent reference: it reads the raw file of the same sound that
// measure_loudness gets as a buffer.
TEST_F(MeasureLoudness, MatchesTheEbur128Command) {
  const PcmBuffer buffer = testing::make_tone_and_noise(dir, "tone.f32", 12);
  const auto reading = measure_loudness(buffer);
  ASSERT_TRUE(reading) << loudness_graph_error_text(reading.error());
  const auto raw = dir / "tone.f32";
  // The command prints one decimal.
  EXPECT_NEAR(reading->integrated_lufs, testing::ffmpeg_ebur128_summary(raw, "I:"), 0.0501);
  EXPECT_NEAR(reading->loudness_range_lu, testing::ffmpeg_ebur128_summary(raw, "LRA:"), 0.0501);
  EXPECT_NEAR(reading->true_peak_dbtp, testing::ffmpeg_ebur128_summary(raw, "Peak:"), 0.0501);
}

// Feeding one graph through several calls must give the same reading as one call, which holds only
// if the timestamps run on from call to call.
TEST_F(MeasureLoudness, UnevenChunksReadTheSame) {
  const PcmBuffer buffer = testing::make_tone_and_noise(dir, "tone.f32", 5);
  const auto whole = measure_loudness(buffer);
  ASSERT_TRUE(whole);
  auto graph = build_audio_filter_graph(48000, 2, kMeasureChain, false);
  ASSERT_TRUE(graph);
  const std::span<const float> samples = buffer.samples;
  size_t at = 0;
  // All sizes are even, so each piece holds whole stereo frames. 16386 samples are 8193 frames,
  // one more than a chunk, which forces a second chunk of a single frame.
  for (const size_t size : {2000u, 16386u, 6u, 99998u}) {
    ASSERT_TRUE(filter_audio_through_graph(*graph, samples.subspan(at, size)));
    at += size;
  }
  ASSERT_TRUE(filter_audio_through_graph(*graph, samples.subspan(at)));
  const auto pieces = read_ebur128_metadata(std::move(*graph));
  ASSERT_TRUE(pieces);
  // Exact equality is right here: the same samples reach the filter, cut at other places.
  EXPECT_EQ(*pieces, *whole);
}

TEST_F(MeasureLoudness, TheSecondPassKeepsTheInputsWholeFrames) {
  PcmBuffer buffer = testing::make_tone_and_noise(dir, "quiet.f32", 3, 0.02, 0.01);
  // It belongs to no whole stereo frame, so the output must be one sample shorter than the input.
  buffer.samples.push_back(0.5f);  // a lone last sample
  const size_t input = buffer.samples.size();
  // The reading is given, not measured, to make sure of the branch: −14 + 38 is a gain of 24 dB,
  // and −3 + 24 = 21 is far above the ceiling.
  const auto normalized = normalize_loudness(std::move(buffer), {-38, -3, 2}, SocialLoudness{});
  ASSERT_TRUE(normalized) << loudness_graph_error_text(normalized.error());
  EXPECT_EQ(normalized->normalization.normalization_type, NormalizationType::Dynamic);
  EXPECT_EQ(normalized->normalization.gain_db, 24.0);
  EXPECT_EQ(normalized->buffer.samples.size(), input - 1);
  // The output loudness is a real measurement of what loudnorm made, so it only has to come near
  // the target.
  EXPECT_NEAR(normalized->normalization.output_lufs, -14.0, 1.5);
}

TEST_F(MeasureLoudness, ConformMeasuresThenNormalizes) {
  const auto conformed =
      conform_loudness(testing::make_tone_and_noise(dir, "tone.f32", 4), PodcastLoudness{});
  ASSERT_TRUE(conformed);
  // Measures the result afresh instead of trusting the report that came with it.
  const auto again = measure_loudness(conformed->buffer);
  ASSERT_TRUE(again);
  EXPECT_NEAR(again->integrated_lufs, -16.0, 0.1);
}

}  // namespace
}  // namespace vc
