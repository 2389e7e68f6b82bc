/*
 * Pins the series helpers to small inputs whose results can be worked out by hand. The cases lean
 * on the edges: NaN samples, blocks past the end, empty and reversed ranges, short last chunks and
 * weights at the threshold. Most results are compared exactly, which works because the inputs give
 * values that floating point holds or rounds the same way.
 */
#include "core/analysis/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vc {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Series, SpeechBlockPeaks) {
  // The mask drops block 1, so its 0.2 must not appear; block 2 is all NaN and still yields a peak
  // of 0.
  const std::vector<float> samples = {0.1f, -0.5f, 0.2f, kNaN, kNaN, kNaN, 0.3f};
  const std::vector<uint8_t> mask = {0, 1, 0, 0};
  // Blocks of 2: [0.1, -0.5], masked, [NaN, NaN], [0.3, past the end].
  EXPECT_EQ(speech_block_peaks(samples, 2, mask, 0, 4), (std::vector<float>{0.5f, 0.0f, 0.3f}));
  // Wholly past the end counts as zeros.
  EXPECT_EQ(speech_block_peaks(samples, 4, mask, 2, 3), (std::vector<float>{0.0f}));
  EXPECT_TRUE(speech_block_peaks(samples, 2, mask, 3, 3).empty());
  // A reversed range must give an empty list just as an empty one does.
  EXPECT_TRUE(speech_block_peaks(samples, 2, mask, 3, 1).empty());
}

TEST(Series, ValuesAtOrAboveAndDifferences) {
  const std::vector<float> values = {1, kNaN, 3, 2};
  EXPECT_EQ(values_at_or_above(values, 2), (std::vector<float>{3, 2}));
  const std::vector<float> reference = {0.5f, 0, 1, 4};
  // The range starts past the NaN at index 1, whose difference would equal nothing: 3 - 1 = 2 and
  // 2 - 4 = -2.
  EXPECT_EQ(subtract_series(values, reference, 2, 4), (std::vector<float>{2, -2}));
  EXPECT_TRUE(subtract_series(values, reference, 4, 2).empty());
}

TEST(Series, ChunkRmsKeepsTheShortLastChunk) {
  const std::vector<float> samples = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
  // The last chunk is {3, 3}; dividing its sum by 4 in place of 2 would give about 2.12, not 3.
  EXPECT_EQ(chunk_rms(samples, 4), (std::vector<float>{1, 2, 3}));
  EXPECT_TRUE(chunk_rms({}, 4).empty());
}

TEST(Series, ChannelsOfInterleavedSamples) {
  // Three frames of two channels.
  const std::vector<float> samples = {1, 10, 2, 20, 3, 30};
  // Frames 1 and 2 of channel 1 are samples 3 and 5.
  EXPECT_EQ(channel_samples(samples, 2, 1, 1, 3), (std::vector<float>{20, 30}));
  const auto channels = deinterleave_channels(samples, 2, 0, 2, 3);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0], (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(channels[1], (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(mono_average(channels, 2, 0, 3), (std::vector<float>{5.5f, 11, 16.5f}));
  EXPECT_TRUE(deinterleave_channels(samples, 2, 1, 1, 3).empty());
}

TEST(Series, FrameEnergies) {
  const std::vector<double> samples = {0, 0, 0, 0, 1, 1};
  // Frames of 2 with a hop of 2: zeros, zeros, ones.
  const auto energies = frame_energy_db(samples, 2, 2, 0, 3);
  ASSERT_EQ(energies.size(), 3u);
  // Zeros leave only the 1e-20 addend, and 10 * log10(1e-20) is -200.
  EXPECT_DOUBLE_EQ(energies[0], -200.0);
  EXPECT_NEAR(energies[2], 0.0, 1e-12);
}

TEST(Series, SmoothedEnergiesDivideBySixAtTheEdges) {
  const std::vector<double> energies = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto smoothed = smoothed_energy_db(energies, energies.size(), 0, 8);
  ASSERT_EQ(smoothed.size(), 8u);
  // Index 0 has three positions in its window, index 4 the full six and index 7 four, yet each sum
  // is divided by 6.
  EXPECT_DOUBLE_EQ(smoothed[0], 10 * std::log10((1 + 2 + 3) / 6.0 + 1e-20));
  EXPECT_DOUBLE_EQ(smoothed[4], 10 * std::log10((2 + 3 + 4 + 5 + 6 + 7) / 6.0 + 1e-20));
  EXPECT_DOUBLE_EQ(smoothed[7], 10 * std::log10((5 + 6 + 7 + 8) / 6.0 + 1e-20));
}

TEST(Series, NormalizeOverlapAdd) {
  const std::vector<double> accumulated = {9, 4, 6, 8};
  const std::vector<double> weights = {9, 2, 1e-12, 2e-12};
  // The offset skips the pair 9 / 9. Then 4 / 2 = 2, a weight of exactly 1e-12 is not above the
  // threshold and gives 0, and 8 / 2e-12 = 4e12.
  EXPECT_EQ(normalize_overlap_add(accumulated, weights, 1, 0, 3),
            (std::vector<double>{2, 0, 4e12}));
}

TEST(Series, BinSeriesPerChannel) {
  std::vector<std::complex<double>> left(2 * kStftBins), right(2 * kStftBins);
  left[5] = {1, 2};
  left[kStftBins + 5] = {3, 4};
  // Frame 0 of the right channel stays zero, so a mix-up of frames or channels would show in the
  // result.
  right[kStftBins + 5] = {5, 6};
  const std::vector<std::vector<std::complex<double>>> spectra = {left, right};
  const auto series = bin_series_per_channel(spectra, 5, 2);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0], (std::vector<std::complex<double>>{{1, 2}, {3, 4}}));
  EXPECT_EQ(series[1], (std::vector<std::complex<double>>{{0, 0}, {5, 6}}));
}

}  // namespace
}  // namespace vc
