// For tests: a spoken sentence made by espeak-ng, at 48 kHz mono through
// ffmpeg, and white noise to bury it in.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/media/media_testing.h"

namespace vc::testing {

// The sentence spoken at 48 kHz, as floats.
inline std::vector<float> spoken_at_48k(const TempDir& dir, const std::string& text) {
  const CommandOutput spoken = run_command("espeak-ng -v en-us -s 150 -w '" +
                                           (dir / "spoken.wav").string() + "' '" + text + "' 2>&1");
  EXPECT_EQ(spoken.status, 0) << spoken.out;
  const auto raw = make_media(
      dir, "spoken.f32", "-i '" + (dir / "spoken.wav").string() + "' -ar 48000 -ac 1 -f f32le");
  return read_floats(raw);
}

inline double mean_square(const std::vector<float>& samples) {
  double sum = 0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

// Gaussian white noise of the given mean square.
inline std::vector<float> white_noise(size_t count, double power, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, std::sqrt(power));
  std::vector<float> noise(count);
  for (float& n : noise) n = static_cast<float>(normal(random));
  return noise;
}

// 10 log10 of the clean signal's energy over that of what differs from it.
inline double snr_db(const std::vector<float>& clean, const std::vector<float>& heard) {
  double signal = 0;
  double error = 0;
  for (size_t i = 0; i < clean.size(); ++i) {
    signal += static_cast<double>(clean[i]) * clean[i];
    const double d = static_cast<double>(heard[i]) - clean[i];
    error += d * d;
  }
  return 10 * std::log10(signal / error);
}

}  // namespace vc::testing
