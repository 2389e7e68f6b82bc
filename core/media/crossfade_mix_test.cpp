/*
 * Checks the crossfade by recomputing its gains, by counting the samples it returns and by feeding
 * it constant signals that expose each gain alone. A last test covers the conversion of time
 * ranges to sample positions, which is declared in another header.
 */
#include "core/media/crossfade_mix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/media/sample_positions.h"

namespace vc {
namespace {

TEST(EqualPowerCrossfade, MixesEachFrameAtTheMiddleOfItsStep) {
  // Two frames of stereo: θ = π/8 and 3π/8.
  const std::vector<float> outgoing = {1, 2, 1, 2, 9, 9};
  const std::vector<float> incoming = {4, 8, 4, 8};
  const std::vector<float> mixed =
      mix_equal_power_crossfade(outgoing, incoming, Rational{1, 2}, 4, 2);
  ASSERT_EQ(mixed.size(), 4u);
  for (int j = 0; j < 2; ++j) {
    const float theta = (static_cast<float>(j) + 0.5f) / 2.0f * 1.5707964f;
    EXPECT_FLOAT_EQ(mixed[2 * j], 1 * std::cos(theta) + 4 * std::sin(theta));
    EXPECT_FLOAT_EQ(mixed[2 * j + 1], 2 * std::cos(theta) + 8 * std::sin(theta));
  }
}

TEST(EqualPowerCrossfade, MissingSamplesShortenTheMix) {
  const std::vector<float> four = {1, 1, 1, 1};
  const std::vector<float> two = {1, 1};
  struct Case {
    const char* name;
    std::vector<float> outgoing, incoming;
    Rational duration;
    uint16_t channels;
    size_t size;
  };
  // The rate is 8 throughout, so a duration of 1 asks for 8 frames and the buffers set the limit,
  // while 3/8 asks for 3. Size counts samples, not frames: in the last case three stereo samples
  // make one whole frame, which is 2 samples.
  const Case cases[] = {
      {"zero duration", four, four, {0, 1}, 1, 0},
      {"empty outgoing", {}, four, {1, 1}, 1, 0},
      {"no channels", four, four, {1, 1}, 0, 0},
      {"cut to the shorter buffer", four, two, {1, 1}, 1, 2},
      {"floor of rate × duration", four, four, {3, 8}, 1, 3},
      {"whole frames only", four, {1, 1, 1}, {1, 1}, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mix_equal_power_crossfade(c.outgoing, c.incoming, c.duration, 8, c.channels).size(),
              c.size)
        << c.name;
  }
}

TEST(EqualPowerCrossfade, GainsKeepThePowerAndNeverReachTheEnds) {
  // One channel, rate 1: n frames of a unit outgoing and a silent incoming
  // give cos θ, and the reverse sin θ.
  for (const int64_t n : {1, 2, 7, 480}) {
    SCOPED_TRACE(n);
    const std::vector<float> ones(static_cast<size_t>(n), 1.0f);
    const std::vector<float> zeros(static_cast<size_t>(n), 0.0f);
    // With rate 1 and duration n/1 the mix has exactly n frames, as many as the buffers hold.
    const auto gain_out = mix_equal_power_crossfade(ones, zeros, Rational{n, 1}, 1, 1);
    const auto gain_in = mix_equal_power_crossfade(zeros, ones, Rational{n, 1}, 1, 1);
    ASSERT_EQ(gain_out.size(), static_cast<size_t>(n));
    // For n = 1 this is π/4, where both gains are about 0.707. At n = 480 the first angle is near
    // 0.0016, the closest these cases bring a gain to 1 or 0.
    const float first_theta = 1.5707964f / (2.0f * static_cast<float>(n));  // π / (4n)
    EXPECT_FLOAT_EQ(gain_out[0], std::cos(first_theta));
    EXPECT_FLOAT_EQ(gain_in[0], std::sin(first_theta));
    for (size_t j = 0; j < gain_out.size(); ++j) {
      EXPECT_NEAR(gain_out[j] * gain_out[j] + gain_in[j] * gain_in[j], 1.0f, 1e-6f) << j;
      EXPECT_LT(gain_out[j], 1.0f);
      EXPECT_GT(gain_out[j], 0.0f);
    }
  }
}

TEST(SamplePositions, FloorsExactTimesAtTheRate) {
  // Each pair is a start and an end, not a start and a length: 2/3 × 48000 = 32000. In the second
  // check the results keep the input order, although the 1/7 range (44100 / 7 = 6300) begins
  // earlier.
  const TimeRange ranges[] = {{{1, 3}, {2, 3}}, {{1, 7}, {2, 7}}};
  EXPECT_EQ(ranges_to_sample_positions(std::span(ranges, 1), 48000),
            (std::vector<std::pair<int64_t, int64_t>>{{16000, 32000}}));
  EXPECT_EQ(ranges_to_sample_positions(ranges, 44100),
            (std::vector<std::pair<int64_t, int64_t>>{{14700, 29400}, {6300, 12600}}));
}

}  // namespace
}  // namespace vc
