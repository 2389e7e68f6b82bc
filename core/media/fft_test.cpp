/*
 * Checks Fft against a direct evaluation of the transform's sum, then checks that forward followed
 * by inverse gives the input times the size. Together they fix the sign of each direction and the
 * missing normalisation.
 */
#include "core/media/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vc {
namespace {

using Complex = std::complex<double>;

// The plain O(n²) sum, with sign -1 for forward and 1 for inverse. Taking i * k modulo n leaves
// the value unchanged, as the exponential repeats every n steps, and keeps the angle below one
// turn for accuracy: for n = 64, 63 * 63 = 3969 becomes 1.
std::vector<Complex> naive_dft(const std::vector<Complex>& in, double sign) {
  const size_t n = in.size();
  std::vector<Complex> out(n);
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < n; ++i) {
      const double angle =
          sign * 2 * std::numbers::pi * static_cast<double>(i * k % n) / static_cast<double>(n);
      out[k] += in[i] * Complex(std::cos(angle), std::sin(angle));
    }
  }
  return out;
}

TEST(Fft, MatchesTheDefinitionBothWays) {
  std::vector<Complex> in(64);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = {std::sin(0.3 * static_cast<double>(i)), std::cos(1.7 * static_cast<double>(i * i))};
  }
  // Kept to show that run leaves its input alone despite FFmpeg's mutable parameter.
  const std::vector<Complex> kept = in;
  for (const auto& [direction, sign] :
       {std::pair{FftDirection::Forward, -1.0}, std::pair{FftDirection::Inverse, 1.0}}) {
    const auto fft = Fft::make(in.size(), direction);
    ASSERT_TRUE(fft.has_value()) << fft.error().text;
    std::vector<Complex> out(in.size());
    fft->run(in, out);
    EXPECT_EQ(in, kept) << "the input is only read";
    const std::vector<Complex> expected = naive_dft(in, sign);
    for (size_t k = 0; k < out.size(); ++k) EXPECT_LT(std::abs(out[k] - expected[k]), 1e-12) << k;
  }
}

TEST(Fft, RoundTripScalesBySize) {
  constexpr size_t kSize = 2048;
  const auto forward = Fft::make(kSize, FftDirection::Forward);
  const auto inverse = Fft::make(kSize, FftDirection::Inverse);
  ASSERT_TRUE(forward && inverse);
  EXPECT_EQ(forward->size(), kSize);
  std::vector<Complex> in(kSize), spectrum(kSize), back(kSize);
  for (size_t i = 0; i < kSize; ++i) in[i] = {std::sin(0.01 * static_cast<double>(i * i)), 0};
  forward->run(in, spectrum);
  inverse->run(spectrum, back);
  // Neither direction normalises, so the round trip is 2048 times the input before this division.
  for (size_t i = 0; i < kSize; ++i) EXPECT_LT(std::abs(back[i] / double{kSize} - in[i]), 1e-13);
}

}  // namespace
}  // namespace vc
