#include "core/analysis/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vc {
namespace {

// The sample value of a window at the centre of bin `bin`.
float bin_centre_value(size_t bin) {
  const double db = (static_cast<double>(bin) + 0.5) / 4 - 120;
  return static_cast<float>(std::pow(10.0, db / 20));
}

// `frames` of a mono sine at `hz`, amplitude `amplitude`.
std::vector<float> sine(uint32_t rate, double hz, double amplitude, size_t frames) {
  std::vector<float> samples(frames);
  for (size_t n = 0; n < samples.size(); ++n) {
    samples[n] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate));
  }
  return samples;
}

TEST(Levels, WindowBins) {
  struct Case {
    double level_db;
    std::optional<size_t> bin;
  };
  const Case cases[] = {{-100.0, 80},
                        {-100.01, std::nullopt},
                        {-120.5, std::nullopt},
                        {-0.1, 479},
                        {0.0, 479},
                        {12.0, 479},
                        {-60.1, 239},
                        {NAN, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(level_window_bin(c.level_db), c.bin) << c.level_db;
}

TEST(Levels, FramesAreTheMeanOfWholeFramesAndLoudWindowsTopOut) {
  // At 20 Hz a window is one frame. Seven stereo samples are three frames.
  LevelHistogram h = new_level_histogram(20, 2);
  const float v = bin_centre_value(200);
  push_level_samples(h, std::vector<float>{v / 2, v * 1.5f, v, v, 2, 2, 1});
  EXPECT_EQ(h.windows, 3u);
  EXPECT_EQ(h.bins[200], 2u);
  EXPECT_EQ(h.bins[479], 1u);  // 2.0 is +6 dBFS
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.sum, 0);

  // The window is 50 ms of frames, however the chunks fall.
  LevelHistogram split = new_level_histogram(48000, 1);
  EXPECT_EQ(split.window, 2400u);
  const std::vector<float> tone(3600, v);
  push_level_samples(split, tone);
  push_level_samples(split, tone);
  EXPECT_EQ(split.windows, 3u);
  EXPECT_EQ(split.bins[200], 3u);
}

TEST(Levels, DigitalSilenceGivesNoReading) {
  NoiseFloorCollector collector = new_band_level_collector(48000, 2);
  LevelHistogram dynamics = new_level_histogram(48000, 2);
  const std::vector<float> silence(48000 * 2 * 2, 0.0f);
  push_level_samples_interleaved(collector, silence);
  push_level_samples(dynamics, silence);
  EXPECT_EQ(collector.broadband.windows, 0u);
  EXPECT_FALSE(noise_floor_from_levels(std::move(collector)));
  EXPECT_EQ(dynamics_spread_from_histogram(std::move(dynamics)), DynamicsSpread{});
}

TEST(Levels, NoiseFloorNeedsTwentyWindows) {
  // 8 kHz: windows of 400 frames.
  for (const size_t windows : {19u, 20u}) {
    NoiseFloorCollector collector = new_band_level_collector(8000, 1);
    push_level_samples_interleaved(collector, sine(8000, 1000, 0.1, 400 * windows));
    EXPECT_EQ(collector.broadband.windows, windows);
    EXPECT_EQ(noise_floor_from_levels(std::move(collector)).has_value(), windows == 20);
  }
}

TEST(Levels, NoiseFloorSumsTheBandsAsPowers) {
  struct Case {
    uint32_t rate;
    size_t bands;
  };
  for (const Case c : {Case{48000, 7}, Case{16000, 6}, Case{8000, 5}}) {
    SCOPED_TRACE(c.rate);
    NoiseFloorCollector collector = new_band_level_collector(c.rate, 1);
    // A 1 kHz tone at -23 dB RMS (amplitude 0.1) over two seconds.
    push_level_samples_interleaved(collector, sine(c.rate, 1000, 0.1, 2 * c.rate));
    ASSERT_EQ(collector.bands.size(), c.bands);
    double power = 0;
    for (const BandCollector& band : collector.bands) {
      EXPECT_EQ(band.levels.windows, 40u);
      power += std::pow(10.0, level_percentile(band.levels, 0.05) / 10);
    }
    // The 1 kHz band (the fourth) passes the tone at its own level, -23 dB.
    EXPECT_NEAR(level_percentile(collector.bands[3].levels, 0.5), -23, 0.5);
    EXPECT_LT(level_percentile(collector.bands[0].levels, 0.5), -40);
    const auto reading = noise_floor_from_levels(std::move(collector));
    ASSERT_TRUE(reading);
    EXPECT_DOUBLE_EQ(reading->floor_db, 10 * std::log10(power));
    EXPECT_NEAR(reading->speech_level_db, -23, 0.25);
  }
}

TEST(Levels, PercentilesAndTheDynamicsSpread) {
  EXPECT_EQ(level_percentile(new_level_histogram(20, 1), 0.5), -0.125);  // no window
  for (const size_t windows : {599u, 600u}) {
    // At 20 Hz each value is a window: three quarters at bin 320, the rest at 400.
    LevelHistogram h = new_level_histogram(20, 1);
    std::vector<float> values(windows, bin_centre_value(400));
    std::fill_n(values.begin(), 450, bin_centre_value(320));
    push_level_samples(h, values);
    EXPECT_EQ(level_percentile(h, 0.75), -39.875);
    EXPECT_EQ(level_percentile(h, 0.95), -19.875);
    const DynamicsSpread spread = dynamics_spread_from_histogram(std::move(h));
    const DynamicsSpread expected = windows == 600 ? DynamicsSpread{20, true} : DynamicsSpread{};
    EXPECT_EQ(spread, expected);
  }
}

}  // namespace
}  // namespace vc
