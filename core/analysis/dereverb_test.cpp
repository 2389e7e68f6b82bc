/*
 * Checks the echo reduction from its parts up to the whole: the transform round trip, the chunk
 * layout and crossfade weights, then complete runs on noise, silence and synthetic room bursts.
 * Complete runs are compared with their input, with expected levels or with each other, not with
 * stored output. The estimate counter is shared by the whole process, so it is checked only as a
 * difference.
 */
#include "core/analysis/dereverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/analysis/room_testing.h"

namespace vc {
namespace {

// With no taps the prediction is off, and a floor of 0 dB is a gain of 1 that lifts every lower
// gain to 1, so only the transforms and the crossfade act on the signal.
constexpr DereverbParams kPassThrough{.taps = 0, .gain_floor_db = 0};

// Uniform noise from -0.5 to 0.5, the same for the same seed.
std::vector<float> random_samples(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<float> samples(count);
  for (float& s : samples)
    s = static_cast<float>(std::generate_canonical<double, 53>(random) - 0.5);
  return samples;
}

TEST(Dereverberate, RefusesOtherRatesAndPartFrames) {
  const auto rate = dereverberate(std::vector<float>(10), 1, 44100, std::nullopt);
  ASSERT_FALSE(rate.has_value());
  EXPECT_EQ(rate.error(), "room-echo reduction needs 48000 Hz, got 44100");
  const auto frames = dereverberate(std::vector<float>(7), 2, 48000, std::nullopt);
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error(), "7 samples is not a whole number of 2-channel frames");
  // Zero samples pass both checks, since 0 is a whole number of frames, and give no reading, so
  // the default time comes back.
  const auto empty = dereverberate({}, 2, 48000, std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->samples.empty());
  EXPECT_EQ(empty->rt60_s, 0.3);
}

TEST(Stft, AnalysisThenSynthesisGivesTheSignalBack) {
  const auto stft = make_stft();
  ASSERT_TRUE(stft.has_value());
  // A single sample, less than one window, an exact multiple of the hop, and a length that is not
  // one.
  for (const size_t length : {size_t{1}, size_t{1000}, size_t{4096}, size_t{10001}}) {
    std::vector<double> signal(length);
    for (size_t i = 0; i < length; ++i)
      signal[i] = std::sin(0.37 * static_cast<double>(i * i % 997));
    const auto frames = stft_analyze(signal, *stft);
    EXPECT_EQ(frames.size(), ((length + 511) / 512 + 1) * 1025) << length;
    const std::vector<double> back = stft_overlap_add(frames, *stft, length);
    ASSERT_EQ(back.size(), length);
    for (size_t i = 0; i < length; ++i) ASSERT_NEAR(back[i], signal[i], 1e-9) << length << " " << i;
  }
  // A frame of a constant 1 holds its mean in bin 0: the window's sum times
  // the scale.
  const auto dc = stft_analyze(std::vector<double>(8192, 1.0), *stft);
  // Frame 4 is centred on sample 2048 and covers 1024 to 3071, wholly inside the signal, so no
  // zero padding lowers the mean.
  EXPECT_NEAR(dc[4 * 1025].real(), 1.0, 1e-12);
}

TEST(Dereverberate, ChunksOf30sCrossfadeOver1s) {
  const auto chunks = dereverb_chunks(31 * 48000, {});
  // The first chunk fades out from 29 s, which is 1392000, exactly where the second starts; the
  // second ends with the signal, so its fade_out_at is its own length of 96000.
  const std::vector<DereverbChunk> expected = {
      {.start = 0, .end = 1440000, .fade_in = 0, .fade_out_at = 1392000, .overlap = 48000},
      {.start = 1392000, .end = 1488000, .fade_in = 48000, .fade_out_at = 96000, .overlap = 48000}};
  ASSERT_EQ(chunks, expected);
  for (size_t f = 1392000; f < 1440000; ++f) {
    const double sum = chunk_weight(chunks[0], f) + chunk_weight(chunks[1], f - 1392000);
    ASSERT_NEAR(sum, 1.0, 1e-12) << f;
  }
  // The frames next to each fade must have full weight: the last before the first chunk's
  // fade-out, the first after the second's fade-in, and the signal's last frame.
  EXPECT_EQ(chunk_weight(chunks[0], 1391999), 1.0);
  EXPECT_EQ(chunk_weight(chunks[1], 48000), 1.0);
  EXPECT_EQ(chunk_weight(chunks[1], 95999), 1.0);
  EXPECT_EQ(dereverb_chunks(10 * 48000, {}).size(), 1u);
  EXPECT_EQ(dereverb_chunks(10 * 48000, {})[0].fade_out_at, 10u * 48000);
  // A chunk length at or below one frame's 2048 samples becomes 2048.
  const auto small = dereverb_chunks(5000, {.chunk_s = 0.01});
  // Starts are 0, 1024, 2048 and 3072; the fourth chunk would reach 5120 and is cut to 5000.
  ASSERT_EQ(small.size(), 4u);
  EXPECT_EQ(small[3].start, 3072u);
  EXPECT_EQ(small[3].end, 5000u);
  EXPECT_EQ(small[0].overlap, 1024u);
}

TEST(Dereverberate, PassesTheSignalWithBothStepsOff) {
  // 31 s of mono is two crossfaded chunks.
  const std::vector<float> input = random_samples(31 * 48000, 7);
  const auto out = dereverberate(input, 1, 48000, 0.5, kPassThrough);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->rt60_s, 0.5);
  ASSERT_EQ(out->samples.size(), input.size());
  // Floats above about 0.016 lie more than 1e-9 apart, so for those the tolerance demands the
  // identical value.
  for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(out->samples[i], input[i], 1e-9) << i;
}

TEST(Dereverberate, KeepsSilenceAndEstimatesOnlyWhenNotGiven) {
  const uint64_t before = dereverb_rt60_estimates();
  const auto silent =
      dereverberate(std::vector<float>(2 * 48000 * 2, 0.0f), 2, 48000, std::nullopt);
  ASSERT_TRUE(silent.has_value());
  // Silence gives no reading, yet the attempt is counted.
  EXPECT_EQ(dereverb_rt60_estimates(), before + 1);
  EXPECT_EQ(silent->rt60_s, 0.3);  // no reading
  EXPECT_EQ(silent->samples, std::vector<float>(2 * 48000 * 2, 0.0f));
  const auto given = dereverberate(std::vector<float>(4800), 1, 48000, 0.8);
  ASSERT_TRUE(given.has_value());
  // Unchanged since the first run, because a given time skips the estimate.
  EXPECT_EQ(dereverb_rt60_estimates(), before + 1);
  EXPECT_EQ(given->rt60_s, 0.8);
}

// Energy of samples first up to but not including last, in dB; an all-zero range gives minus
// infinity.
double energy_db(std::span<const float> samples, size_t first, size_t last) {
  double sum = 0;
  for (size_t i = first; i < last; ++i) sum += double{samples[i]} * samples[i];
  return 10 * std::log10(sum);
}

// Per burst, the energy during it and 100 to 300 ms after it, summed over all bursts.
std::pair<double, double> burst_and_tail_db(std::span<const float> samples) {
  std::vector<float> during, tail;
  // Takes one burst at the start of each second and leaves out a final part second. The tail skips
  // 4800 samples, 100 ms, and then takes 9600, 200 ms.
  for (size_t start = 0; start + testing::kRoomRate <= samples.size();
       start += testing::kRoomRate) {
    const auto burst = samples.subspan(start, testing::kBurstSamples);
    during.insert(during.end(), burst.begin(), burst.end());
    const auto after = samples.subspan(start + testing::kBurstSamples + 4800, 9600);
    tail.insert(tail.end(), after.begin(), after.end());
  }
  return {energy_db(during, 0, during.size()), energy_db(tail, 0, tail.size())};
}

TEST(Dereverberate, ShortensTheTailOfARoomAndKeepsTheBursts) {
  const std::vector<float> room = testing::reverberant_bursts(0.6, 10);
  const auto out = dereverberate(room, 1, testing::kRoomRate, std::nullopt);
  ASSERT_TRUE(out.has_value());
  // Within 15 percent of the 0.6 the bursts were made with.
  EXPECT_NEAR(out->rt60_s, 0.6, 0.09);
  const auto [burst_in, tail_in] = burst_and_tail_db(room);
  const auto [burst_out, tail_out] = burst_and_tail_db(out->samples);
  // The tail must lose at least half its energy, while the bursts may change by no more than 0.5
  // dB.
  EXPECT_LE(tail_out, tail_in - 3);
  EXPECT_NEAR(burst_out, burst_in, 0.5);
}

TEST(Dereverberate, GivesTheSameBytesOnOneAndFourThreads) {
  const std::vector<float> left = testing::reverberant_bursts(0.5, 3, 1);
  const std::vector<float> right = testing::reverberant_bursts(0.5, 3, 2);
  std::vector<float> stereo;
  for (size_t i = 0; i < left.size(); ++i) stereo.insert(stereo.end(), {left[i], right[i]});
  const auto one = dereverberate(stereo, 2, 48000, std::nullopt, {}, 1);
  const auto four = dereverberate(stereo, 2, 48000, std::nullopt, {}, 4);
  ASSERT_TRUE(one && four);
  ASSERT_EQ(one->samples.size(), stereo.size());
  // Compares bytes, because a float comparison would let 0.0 and -0.0 pass as equal.
  EXPECT_EQ(std::memcmp(one->samples.data(), four->samples.data(), stereo.size() * sizeof(float)),
            0);
  // Makes sure the filters changed something; two untouched copies would match as well.
  EXPECT_NE(one->samples, stereo);
}

}  // namespace
}  // namespace vc
