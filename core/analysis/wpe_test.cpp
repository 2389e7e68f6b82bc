#include "core/analysis/wpe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace vc {
namespace {

using Complex = std::complex<double>;

ComplexSeries random_series(size_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  ComplexSeries series(frames);
  for (Complex& value : series) value = {normal(random), normal(random)};
  return series;
}

TEST(Wpe, PassesWhatItCannotPredict) {
  struct Case {
    std::string name;
    size_t frames, taps, delay, iterations;
  };
  const std::vector<Case> cases = {
      {"4 frames with delay 3", 4, 30, 3, 3},
      {"no taps", 100, 0, 3, 3},
      {"no iterations", 100, 30, 3, 0},
      {"no frames", 0, 30, 3, 3},
  };
  for (const Case& c : cases) {
    const std::vector<ComplexSeries> bin = {random_series(c.frames, 1), random_series(c.frames, 2)};
    EXPECT_EQ(wpe_bin(bin, c.taps, c.delay, c.iterations), bin) << c.name;
  }
  const std::vector<ComplexSeries> silent(2, ComplexSeries(50));
  EXPECT_EQ(wpe_bin(silent, 30, 3, 3), silent) << "an all-zero bin: g = 0";
  EXPECT_TRUE(wpe_bin({}, 30, 3, 3).empty());
}

// One tap, one iteration: g = P / (R + 1e-10) per channel, with the power
// shared by the two channels.
TEST(Wpe, OneTapIsTheWeightedLeastSquaresFilter) {
  constexpr size_t kFrames = 300;
  constexpr size_t kDelay = 3;
  const std::vector<ComplexSeries> bin = {random_series(kFrames, 3), random_series(kFrames, 4)};
  const std::vector<ComplexSeries> out = wpe_bin(bin, 1, kDelay, 1);
  for (size_t c = 0; c < 2; ++c) {
    double r = 0;
    Complex p = 0;
    for (size_t t = kDelay; t < kFrames; ++t) {
      const double power = (std::norm(bin[0][t]) + std::norm(bin[1][t])) / 2;
      r += std::norm(bin[c][t - kDelay]) / power;
      p += bin[c][t - kDelay] * std::conj(bin[c][t]) / power;
    }
    const Complex g = p / (r + 1e-10);
    for (size_t t = 0; t < kFrames; ++t) {
      const Complex expected =
          t < kDelay ? bin[c][t] : bin[c][t] - std::conj(g) * bin[c][t - kDelay];
      ASSERT_LT(std::abs(out[c][t] - expected), 1e-12) << c << " " << t;
    }
  }
}

// A tail of x[t - 3] times a: each iteration brings the output closer to the
// clean signal, and the frames before the delay are copied.
TEST(Wpe, IterationsRefineTheEstimate) {
  constexpr size_t kFrames = 2000;
  constexpr size_t kDelay = 3;
  const Complex a{0.5, 0.4};
  const ComplexSeries clean = random_series(kFrames, 3);
  ComplexSeries reverberant = clean;
  for (size_t t = kDelay; t < kFrames; ++t) reverberant[t] += a * reverberant[t - kDelay];
  const auto distance = [&](const ComplexSeries& estimate) {
    double sum = 0;
    for (size_t t = 0; t < kFrames; ++t) sum += std::norm(estimate[t] - clean[t]);
    return sum;
  };
  double last = distance(reverberant);
  for (const size_t iterations : {1, 2, 3}) {
    const auto out = wpe_bin(std::vector<ComplexSeries>{reverberant}, 5, kDelay, iterations);
    for (size_t t = 0; t < kDelay; ++t) EXPECT_EQ(out[0][t], reverberant[t]);
    EXPECT_LT(distance(out[0]), last) << iterations;
    last = distance(out[0]);
  }
}

TEST(Wpe, AChannelThatCannotBeSolvedIsLeftAsItWas) {
  // An infinite value makes channel 0's correlations NaN; channel 1 sees it
  // only as a zero weight.
  std::vector<ComplexSeries> bin = {random_series(200, 4), random_series(200, 5)};
  bin[0][100] = {std::numeric_limits<double>::infinity(), 0};
  const std::vector<ComplexSeries> out = wpe_bin(bin, 10, 3, 2);
  EXPECT_EQ(out[0], bin[0]);
  EXPECT_NE(out[1], bin[1]);
  for (const Complex& value : out[1]) EXPECT_TRUE(std::isfinite(std::abs(value)));
}

TEST(PredictionFilter, RetriesWithTheTraceScaledLoad) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ComplexSeries p = {{1, 0.5}, {-2, 1}};
  // Not positive definite by 2e-8: 1e-10 on the diagonal fails, the retry's
  // 2 × 1e-6 / 2 + 1e-12 does not. The upper triangle is never read.
  const ComplexSeries near = {1, nan, 1 + 1e-8, 1};
  const auto g = solve_prediction_filter(near, p, 2);
  ASSERT_TRUE(g.has_value());
  const double load = 2 * 1e-6 / 2 + 1e-12;
  const Complex row0 = (1 + load) * (*g)[0] + std::conj(near[2]) * (*g)[1];
  const Complex row1 = near[2] * (*g)[0] + (1 + load) * (*g)[1];
  EXPECT_LT(std::abs(row0 - p[0]), 1e-9 * std::abs((*g)[0]));
  EXPECT_LT(std::abs(row1 - p[1]), 1e-9 * std::abs((*g)[0]));
  // Far from positive definite: both attempts fail.
  EXPECT_EQ(solve_prediction_filter(ComplexSeries{1, 0, 2, 1}, p, 2), std::nullopt);
  // A well-posed one is solved with 1e-10 on the diagonal.
  const auto simple = solve_prediction_filter(ComplexSeries{4, 0, 0, 2}, p, 2);
  ASSERT_TRUE(simple.has_value());
  EXPECT_NEAR(std::abs((*simple)[0] - p[0] / (4 + 1e-10)), 0, 1e-15);
  EXPECT_NEAR(std::abs((*simple)[1] - p[1] / (2 + 1e-10)), 0, 1e-15);
}

}  // namespace
}  // namespace vc
