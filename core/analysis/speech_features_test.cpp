#include "core/analysis/speech_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>

namespace vc {
namespace {

std::vector<float> sine(double hz, double amplitude, size_t count) {
  std::vector<float> samples(count);
  for (size_t n = 0; n < count; ++n) {
    samples[n] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / 16000.0));
  }
  return samples;
}

// The bank's centres from the mel formula, worked here on their own.
double band_centre_hz(size_t band) {
  const auto mel = [](double hz) { return 1127.0 * std::log1p(hz / 700.0); };
  const double position = mel(60) + (mel(7600) - mel(60)) * static_cast<double>(band + 1) / 41.0;
  return 700.0 * std::expm1(position / 1127.0);
}

double windowed_energy(const std::vector<float>& frame) {
  double sum = 0;
  for (size_t n = 0; n < frame.size(); ++n) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / 399.0);
    sum += frame[n] * w * frame[n] * w;
  }
  return sum;
}

// The bands together hold the windowed frame's energy over the positive
// frequencies (Parseval), since neighbouring triangles add up to one; and a
// sine halfway (in Hz) between two centres far enough apart for the window's
// main lobe puts half of it into each of those two bands.
TEST(SpeechFeatures, ASineFallsIntoTheBandsAroundIt) {
  const auto extractor = SpeechFeatureExtractor::make();
  ASSERT_TRUE(extractor.has_value());
  const struct {
    double hz;
    std::optional<size_t> halfway_above;  // the band below the sine
  } cases[] = {{440, std::nullopt}, {1000, std::nullopt}, {0, 24}, {0, 30}, {0, 36}};
  for (const auto& c : cases) {
    const double hz =
        c.halfway_above
            ? (band_centre_hz(*c.halfway_above) + band_centre_hz(*c.halfway_above + 1)) / 2
            : c.hz;
    SCOPED_TRACE(hz);
    const std::vector<float> frame = sine(hz, 0.5, kSpeechFrameLength);
    const std::array<double, kMelBandCount> bands = extractor->band_energies(frame);
    const double total = std::accumulate(bands.begin(), bands.end(), 0.0);
    EXPECT_NEAR(total / (windowed_energy(frame) * kSpeechFftSize / 2.0), 1.0, 0.01);
    if (!c.halfway_above) continue;
    const size_t below = *c.halfway_above;
    EXPECT_NEAR(bands[below] / total, 0.5, 0.01);
    EXPECT_NEAR(bands[below + 1] / total, 0.5, 0.01);
  }
}

TEST(SpeechFeatures, FramesLevelsAndTheSpeechMask) {
  const auto extractor = SpeechFeatureExtractor::make();
  ASSERT_TRUE(extractor.has_value());
  EXPECT_EQ(extractor->run(std::vector<float>(kSpeechFrameLength - 1)).frames, 0u);

  // A second of silence, a second of tone, a second of NaN and infinities.
  std::vector<float> samples(16000, 0.0f);
  const std::vector<float> tone = sine(700, 0.3, 16000);
  samples.insert(samples.end(), tone.begin(), tone.end());
  for (size_t i = 0; i < 16000; ++i) {
    samples.push_back(i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                 : std::numeric_limits<float>::infinity());
  }
  const SpeechFeatures features = extractor->run(samples);
  ASSERT_EQ(features.frames, 1 + (samples.size() - kSpeechFrameLength) / kSpeechFrameHop);
  EXPECT_NEAR(speech_frame_centre_seconds(100), 1.0125, 1e-12);

  std::array<double, kCepstralCount> mean{};
  size_t speech = 0;
  for (size_t i = 0; i < features.frames; ++i) {
    const double t = speech_frame_centre_seconds(i);
    if (t < 0.98 || t > 2.02 || (t > 1.02 && t < 1.98)) {
      EXPECT_EQ(features.speech[i], t > 1.02 && t < 1.98 ? 1 : 0) << t;
    }
    ASSERT_TRUE(std::isfinite(features.level_db[i]));
    if (features.speech[i] == 0) continue;
    ++speech;
    for (size_t j = 0; j < kCepstralCount; ++j) mean[j] += features.cepstrum(i)[j];
  }
  EXPECT_NEAR(features.level_db[150], 10.0 * std::log10(0.3 * 0.3 / 2.0), 0.1);
  EXPECT_LT(features.level_db[50], -100.0f);
  EXPECT_LT(features.level_db[250], -100.0f);
  ASSERT_GT(speech, 90u);
  for (const double sum : mean) EXPECT_NEAR(sum / static_cast<double>(speech), 0.0, 1e-4);
}

// A voice-like tone (a fundamental and its harmonics, falling off) gives its
// fundamental, not twice its period; noise gives none.
TEST(SpeechFeatures, PitchOfVoicedFrames) {
  for (const double hz : {85.0, 120.0, 180.0, 260.0}) {
    std::vector<float> frame(kSpeechFrameLength);
    for (size_t n = 0; n < frame.size(); ++n) {
      double sum = 0;
      for (int h = 1; h <= 8; ++h) {
        sum += std::sin(2.0 * std::numbers::pi * hz * h * static_cast<double>(n) / 16000.0) / h;
      }
      frame[n] = static_cast<float>(0.2 * sum);
    }
    EXPECT_NEAR(frame_log_pitch(frame), std::log2(hz), 0.05) << hz;
  }
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> hiss(kSpeechFrameLength);
  for (float& sample : hiss) sample = noise(random);
  EXPECT_EQ(frame_log_pitch(hiss), 0.0f);
  EXPECT_EQ(frame_log_pitch(std::vector<float>(kSpeechFrameLength)), 0.0f);
}

}  // namespace
}  // namespace vc
