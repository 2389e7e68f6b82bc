// The audio cleanup's two per-sample passes: the gate over one hour of 48 kHz
// stereo (it follows each treatment of an exported hour; goal under 18 s, a
// two-hundredth of the duration), and libspeexdsp's suppression of 60 s of one
// 48 kHz channel (goal under 3 s, 0.05 of real time per channel).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/analysis/gate.h"
#include "core/analysis/noise_suppression.h"

namespace vc {
namespace {

constexpr uint32_t kRate = 48000;

// A tone in light noise, the same in every channel.
std::vector<float> tone_in_noise(double seconds, size_t channels) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  const auto frames = static_cast<size_t>(seconds * kRate);
  std::vector<float> samples;
  samples.reserve(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    const auto tone = static_cast<float>(
        0.3 * std::sin(2 * std::numbers::pi * 220 * static_cast<double>(f) / kRate));
    for (size_t c = 0; c < channels; ++c) samples.push_back(tone + noise(random));
  }
  return samples;
}

// Speech of 3 s every 4 s, and a 5 s pause after every tenth sentence.
std::vector<SpeechInterval> talk(double seconds) {
  std::vector<SpeechInterval> speech;
  for (double start = 0; start + 3 < seconds; start += speech.size() % 10 == 0 ? 8 : 4) {
    speech.push_back({static_cast<float>(start), static_cast<float>(start + 3)});
  }
  return speech;
}

void BM_GateMixOneHourStereo(benchmark::State& state) {
  const std::vector<float> dry = tone_in_noise(3600, 2);
  const std::vector<SpeechInterval> speech = talk(3600);
  for (auto _ : state) {
    // The wet signal is the dry one: the gate's work does not depend on it.
    auto mixed = gate_mix(dry, dry, speech, kRate, 2, {});
    if (!mixed) state.SkipWithError(mixed.error().c_str());
    benchmark::DoNotOptimize(mixed);
  }
}
BENCHMARK(BM_GateMixOneHourStereo)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_SuppressNoise60sMono(benchmark::State& state) {
  const std::vector<float> samples = tone_in_noise(60, 1);
  for (auto _ : state) {
    auto suppressor = new_noise_suppressor(std::nullopt);
    if (!suppressor) {
      state.SkipWithError(suppressor.error().c_str());
      break;
    }
    auto cleaned = suppress_noise(*suppressor, samples);
    if (!cleaned) state.SkipWithError(cleaned.error().c_str());
    benchmark::DoNotOptimize(cleaned);
  }
}
BENCHMARK(BM_SuppressNoise60sMono)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vc
