/*
 * Checks which bands survive at several sample rates and how the resulting filters respond to
 * sines. The expected coefficients come from band_pass_section itself, so the first test covers
 * selection and copying, while the second measures the actual response by running the difference
 * equation.
 */
#include "core/analysis/filter_banks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vc {
namespace {

TEST(FilterBanks, KeepTheBandsBelowNyquist) {
  struct Case {
    uint32_t rate;
    std::vector<double> octave_centres;
    uint32_t window;
    std::vector<double> room_echo_centres;
  };
  // At 5000 Hz the 2000 Hz band goes although its centre is below Nyquist (2500 Hz), because its
  // upper edge is at 2828 Hz. At 10 Hz nothing fits.
  const Case cases[] = {
      {48000, {125, 250, 500, 1000, 2000, 4000, 8000}, 2400, {500, 1000, 2000, 4000}},
      {44100, {125, 250, 500, 1000, 2000, 4000, 8000}, 2205, {500, 1000, 2000, 4000}},
      {16000, {125, 250, 500, 1000, 2000, 4000}, 800, {500, 1000, 2000, 4000}},
      {8000, {125, 250, 500, 1000, 2000}, 400, {500, 1000, 2000}},
      {5000, {125, 250, 500, 1000}, 250, {500, 1000}},
      {10, {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto octaves = new_octave_band_collectors(c.rate);
    ASSERT_EQ(octaves.size(), c.octave_centres.size());
    for (size_t i = 0; i < octaves.size(); ++i) {
      const BandPassSection expected = band_pass_section(c.rate, c.octave_centres[i]);
      EXPECT_EQ(octaves[i].b0, expected.b0);
      EXPECT_EQ(octaves[i].a1, expected.a1);
      EXPECT_EQ(octaves[i].levels, LevelCollector{.window = c.window});
      EXPECT_EQ(octaves[i].history, (std::array<double, 4>{}));
    }
    const auto echoes = new_room_echo_band_filters(c.rate);
    ASSERT_EQ(echoes.size(), c.room_echo_centres.size());
    for (size_t i = 0; i < echoes.size(); ++i) {
      EXPECT_EQ(echoes[i].first, band_pass_section(c.rate, c.room_echo_centres[i]));
      EXPECT_EQ(echoes[i].second, echoes[i].first);
      EXPECT_TRUE(echoes[i].envelope.empty());
      EXPECT_EQ(echoes[i].block_sum, 0);
    }
  }
}

// The output amplitude, in dB against a unit input, of a sine at `hz` once the
// filter has settled; taken from the RMS over whole periods, since a sampled
// peak misses the crest at high frequencies.
double peak_gain_db(BandPassSection s, double rate, double hz) {
  // The first second lets the start-up transient die away; only the second one is summed.
  const int settle = static_cast<int>(rate);  // one second
  double sum = 0;
  for (int n = 0; n < 2 * settle; ++n) {
    const double x = std::sin(2 * std::numbers::pi * hz * n / rate);
    const double y = s.b0 * x + s.b2 * s.history[1] - s.a1 * s.history[2] - s.a2 * s.history[3];
    // The output must be computed before this shift, which moves the newest input and output in
    // front of the previous ones.
    s.history = {x, s.history[0], y, s.history[2]};
    if (n >= settle) sum += y * y;
  }
  // A sine of amplitude A has a mean square of A²/2, so doubling the mean before the root gives A
  // back; an amplitude of 1 is 0 dB.
  return 20 * std::log10(std::sqrt(2 * sum / settle));
}

TEST(FilterBanks, PassTheCentreAndDampTwoOctavesAway) {
  for (const double rate : {48000.0, 16000.0}) {
    for (const double centre : kOctaveBandCentresHz) {
      if (!band_fits(rate, centre)) continue;
      SCOPED_TRACE(::testing::Message() << rate << " Hz, band " << centre);
      const BandPassSection section = band_pass_section(rate, centre);
      // The section is passed by value, so each measurement starts from rest.
      EXPECT_NEAR(peak_gain_db(section, rate, centre), 0.0, 0.1);
      EXPECT_LT(peak_gain_db(section, rate, centre / 4), -10.0);
      // A sine at or above Nyquist would fold back to another frequency. At 48000 Hz the 4000 Hz
      // band is tested at 16000 Hz, while the 8000 Hz band would need 32000 Hz and is skipped.
      if (centre * 4 < rate / 2) {
        EXPECT_LT(peak_gain_db(section, rate, centre * 4), -10.0);
      }
    }
  }
}

}  // namespace
}  // namespace vc
