/*
 * Checks the gains and the mix against synthetic tones whose loudness is known at each moment, so
 * every expected gain can be worked out by hand. The table test builds a dry tone and a wet signal
 * from it, probes gate_gains at chosen times, then uses the same gains to judge gate_mix sample by
 * sample. Gains strictly between 0 and 1 are probed there but their mix is not; a two-frame test
 * covers that weighting. The last test covers refusals and empty input.
 */
#include "core/analysis/gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vc {
namespace {

constexpr uint32_t kRate = 48000;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The gain expected at a time, within 1e-6.
struct Probe {
  // Must lie before the end of the case's signal, because the time is turned straight into an
  // index into the gains.
  double time_s;
  float gain;
};

struct GateCase {
  std::string name;
  double seconds;
  uint16_t channels;
  std::vector<SpeechInterval> speech;
  std::function<float(double)> amplitude;  // of a 440 Hz tone, by time
  std::vector<Probe> probes;
};

// Speech at 0.5 before 2 s and from 5.3 s; after padding, the pause is the 3 s
// from 2.15 s to 5.15 s, at its own amplitude.
std::function<float(double)> pause_at(float amplitude) {
  return [amplitude](double t) { return t >= 2.15 && t < 5.15 ? amplitude : 0.5f; };
}
// With the default padding of 150 ms the first interval ends at 2.0 + 0.15 = 2.15 s and the second
// starts at 5.3 − 0.15 = 5.15 s. pause_at switches amplitude at those two times, so a change to
// the default padding must be carried over to it.
const std::vector<SpeechInterval> kAroundPause = {{0.0f, 2.0f}, {5.3f, 7.3f}};

std::vector<float> tone(const GateCase& c) {
  const auto frames = static_cast<size_t>(c.seconds * kRate);
  // A count of 0 is built as mono, the same reading gate_gains gives it, so the frame counts
  // agree.
  const size_t channels = std::max<size_t>(c.channels, 1);
  std::vector<float> samples;
  for (size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const auto value =
        static_cast<float>(c.amplitude(t) * std::sin(2 * std::numbers::pi * 440 * t));
    samples.insert(samples.end(), channels, value);
  }
  return samples;
}

TEST(GateMix, KeepsLoudLongPausesDryAndTreatsTheRest) {
  const auto constant = [](float a) { return [a](double) { return a; }; };
  // The default ramp of 120 ms is 5760 frames at 48 kHz, smoothed over a centred window of 5761,
  // 2880 on each side. At 2.15 s, the first dry frame, the window holds that frame and the 2880
  // after it, hence 2881 / 5761. A probe 60.1 ms away is about 2885 frames off, just out of the
  // window's reach. The factor 0.0316 is −30 dB, below the margin of −20 dB.
  const std::vector<GateCase> cases = {
      {"no speech, 1.5 s stays dry", 1.5, 2, {}, constant(0.3f), {{0.0, 1}, {0.75, 1}, {1.49, 1}}},
      {"intervals that are empty, reversed or NaN are skipped",
       1.5,
       1,
       {{1.0f, 1.0f}, {1.2f, 0.4f}, {kNan, 1.0f}, {0.2f, kNan}},
       constant(0.3f),
       {{0.0, 1}, {0.75, 1}}},
      {"no speech, 1.4 s is all wet", 1.4, 1, {}, constant(0.3f), {{0.0, 0}, {0.7, 0}, {1.39, 0}}},
      {"channels 0 is mono", 1.5, 0, {}, constant(0.3f), {{0.0, 1}, {1.49, 1}}},
      {"a 1.4 s pause is wet however loud",
       6.0,
       1,
       {{0.0f, 1.0f}, {2.7f, 4.0f}},
       [](double t) { return t >= 1.15 && t < 2.55 ? 0.9f : 0.1f; },
       {{1.5, 0}, {1.9, 0}, {2.3, 0}}},
      {"3 s of music at speech level stays dry, ramped over 60 ms each side",
       8.0,
       2,
       kAroundPause,
       pause_at(0.5f),
       {{1.0, 0},
        {2.15 - 0.0601, 0},
        {2.15, 2881.0f / 5761},
        {2.15 + 0.06, 1},
        {3.65, 1},
        {5.15 - 0.0601, 1},
        {5.15 + 0.06, 0}}},
      {"room tone 30 dB under the speech is wet",
       8.0,
       1,
       kAroundPause,
       pause_at(0.5f * 0.0316f),
       {{2.15, 0}, {3.65, 0}, {5.1, 0}}},
      {"speech past the end is clamped", 1.0, 1, {{0.5f, 9.0f}}, constant(0.3f), {{0.9, 0}}},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> dry = tone(c);
    std::vector<float> wet(dry.size());
    // Wet equals dry only where dry is 0.125, so a frame taken from the wrong signal shows up in
    // the exact comparisons below.
    for (size_t i = 0; i < wet.size(); ++i) wet[i] = 0.25f - dry[i];
    const size_t channels = std::max<size_t>(c.channels, 1);
    const std::vector<float> gains = gate_gains(dry, c.channels, c.speech, kRate, {});
    ASSERT_EQ(gains.size(), dry.size() / channels);
    for (const Probe& probe : c.probes) {
      // Rounding matters because a product such as 2.15 × 48000 may fall just under a whole
      // number, and truncation would then probe the frame before.
      EXPECT_NEAR(gains[static_cast<size_t>(std::lround(probe.time_s * kRate))], probe.gain, 1e-6)
          << "at " << probe.time_s << " s";
    }
    const auto mixed = gate_mix(dry, wet, c.speech, kRate, c.channels, {});
    ASSERT_TRUE(mixed.has_value()) << mixed.error();
    ASSERT_EQ(mixed->size(), dry.size());
    // Wholly dry or wholly wet frames are the one signal, bit for bit.
    for (size_t i = 0; i < dry.size(); ++i) {
      const float g = gains[i / channels];
      // Exact comparison is meant: at a gain of 1 or 0 one weight is 1 and the other 0, so no
      // rounding is allowed to creep in.
      if (g == 1) {
        ASSERT_EQ((*mixed)[i], dry[i]) << i;
      }
      if (g == 0) {
        ASSERT_EQ((*mixed)[i], wet[i]) << i;
      }
    }
  }
}

TEST(GateMix, HalfGainWeighsBothByTheRootOfAHalf) {
  // At 10 Hz a 200 ms ramp averages over three frames: the dry first frame
  // and the speech frame after it share the two-frame window at each end.
  const GateParams params{.min_gap_ms = 100, .ramp_ms = 200, .margin_db = -20, .speech_pad_ms = 0};
  // Frame 0 is the only one outside the speech, and 100 ms at 10 Hz makes that single frame long
  // enough to stay dry. Both frames are equally loud, so the margin holds too. The raw gains 1 and
  // 0 then average to 0.5 in both places.
  const std::vector<float> dry = {1.0f, 1.0f};
  const std::vector<float> wet = {0.5f, -1.0f};
  const std::vector<SpeechInterval> speech = {{0.1f, 0.2f}};
  EXPECT_EQ(gate_gains(dry, 1, speech, 10, params), (std::vector<float>{0.5f, 0.5f}));
  const auto mixed = gate_mix(dry, wet, speech, 10, 1, params);
  ASSERT_TRUE(mixed.has_value());
  // Frame 0 gives 1 · √0.5 + 0.5 · √0.5; in frame 1 the terms 1 · √0.5 and −1 · √0.5 cancel.
  EXPECT_FLOAT_EQ((*mixed)[0], 1.5f * std::sqrt(0.5f));
  EXPECT_NEAR((*mixed)[1], 0.0f, 1e-7);
}

TEST(GateMix, RefusesInconsistentInputs) {
  struct Refusal {
    size_t dry;
    size_t wet;
    uint32_t rate;
    std::string text;
  };
  // Each row breaks a single rule and keeps the others, so the message shows which check fired: 10
  // and 12 are both whole stereo frames, and 7 matches 7.
  const std::vector<Refusal> refusals = {
      {10, 12, kRate, "gate_mix needs equal lengths, got dry 10 and wet 12"},
      {7, 7, kRate, "gate_mix: 7 samples is not a whole number of 2-channel frames"},
      {8, 8, 0, "gate_mix needs a non-zero sample rate"},
  };
  for (const Refusal& r : refusals) {
    const auto mixed =
        gate_mix(std::vector<float>(r.dry), std::vector<float>(r.wet), {}, r.rate, 2, {});
    ASSERT_FALSE(mixed.has_value());
    EXPECT_EQ(mixed.error(), r.text);
  }
  // No samples is valid input, being equal in length and a whole number of frames, and gives an
  // empty mix rather than an error.
  EXPECT_TRUE(gate_mix({}, {}, {}, kRate, 2, {})->empty());
}

}  // namespace
}  // namespace vc
