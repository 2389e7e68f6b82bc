/*
 * Finds the pauses between speech and crossfades two signals there, dry in the pauses and wet
 * elsewhere. One byte per frame, 0 for speech and 1 for a possible gap, passes through the steps:
 * intervals are marked, short or quiet gaps are cleared, and the rest is smoothed into gains. The
 * speech level must be measured before gaps are cleared, since cleared frames look the same as
 * speech in the mask.
 */
#include "core/analysis/gate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/analysis/series.h"

namespace vc {
namespace {

// Towards zero; negative values and NaN give 0, values past the range saturate.
size_t truncate_to_count(float value) {
  if (!(value > 0)) return 0;
  // The maximum rounds up when converted to float, so equality is already out of range, and
  // casting such a value would be undefined.
  if (value >= static_cast<float>(std::numeric_limits<size_t>::max())) {
    return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(value);
}

// 0 for speech (padded) frames, 1 elsewhere.
std::vector<uint8_t> speech_mask(size_t frames, std::span<const SpeechInterval> speech, float rate,
                                 float pad_ms) {
  std::vector<uint8_t> mask(frames, 1);
  const float pad = pad_ms / 1000.0f * rate;
  for (const SpeechInterval& interval : speech) {
    // Without the length test, padding would turn an empty interval into a stretch of speech two
    // pads long.
    if (!std::isfinite(interval.start_s) || !std::isfinite(interval.end_s) ||
        !(interval.start_s < interval.end_s)) {
      continue;
    }
    // At 48000 Hz with a pad of 50 ms, speech from 1 s to 2 s clears frames 45600 up to but not
    // including 98400. A start that the pad pushes below zero becomes frame 0.
    const size_t a =
        std::min(frames, truncate_to_count(std::max(interval.start_s, 0.0f) * rate - pad));
    const size_t b =
        std::min(frames, truncate_to_count(std::max(interval.end_s, 0.0f) * rate + pad));
    // An interval past the end has both bounds at `frames`, and a negative pad can put a after b;
    // std::fill needs an ordered range.
    if (a < b)
      std::fill(mask.begin() + static_cast<ptrdiff_t>(a), mask.begin() + static_cast<ptrdiff_t>(b),
                0);
  }
  return mask;
}

// The upper median of the speech frames' peaks in dB, −∞ without speech.
float speech_level_db(std::span<const float> samples, size_t channels,
                      std::span<const uint8_t> mask) {
  std::vector<float> peaks = speech_block_peaks(samples, channels, mask, 0, mask.size());
  if (peaks.empty()) return -std::numeric_limits<float>::infinity();
  // With four peaks this is index 2, the third smallest. nth_element settles only that position,
  // which is all the median needs.
  const auto middle = peaks.begin() + static_cast<ptrdiff_t>(peaks.size() / 2);
  std::nth_element(peaks.begin(), middle, peaks.end());
  // The small offset gives silent speech −240 dB, keeping it apart from the −∞ that means no
  // speech.
  return 20.0f * std::log10(*middle + 1e-12f);
}

// Each maximal run of gap frames stays a gap only when it is long enough and,
// with speech to compare against, within the margin of the speech level.
void decide_gaps(std::span<uint8_t> mask, std::span<const float> samples, size_t channels,
                 float speech_db, size_t min_gap, float margin_db) {
  const size_t frames = mask.size();
  size_t i = 0;
  while (i < frames) {
    if (mask[i] == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    float energy = 0;
    for (; j < frames && mask[j] == 1; ++j) {
      const float peak = block_peak(samples, channels, j);
      energy += peak * peak;
    }
    const size_t length = j - i;
    bool dry = length >= min_gap;
    if (dry && std::isfinite(speech_db)) {
      // The mean of squared peaks with a factor of 10 is on the same dB scale as the speech level,
      // and 1e-24 is the square of the offset used there. With speech at −20 dB and a margin of
      // −10, a run at −25 stays a gap and one at −35 is cleared.
      const float level =
          10.0f * std::log10(energy / static_cast<float>(std::max<size_t>(length, 1)) + 1e-24f);
      dry = !(level < speech_db + margin_db);
    }
    if (!dry)
      std::fill(mask.begin() + static_cast<ptrdiff_t>(i), mask.begin() + static_cast<ptrdiff_t>(j),
                0);
    i = j;
  }
}

// The centred moving average of the 0/1 mask over 2h + 1 frames, shortened at
// both ends; the running count keeps it exact.
std::vector<float> ramped_gains(std::span<const uint8_t> mask, size_t ramp) {
  const size_t frames = mask.size();
  std::vector<float> gains(frames);
  if (ramp <= 1) {
    std::ranges::transform(mask, gains.begin(), [](uint8_t m) { return m == 1 ? 1.0f : 0.0f; });
    return gains;
  }
  // Ramps of 4 and 5 both give h = 2 and a window of 5 frames. Halving also keeps f + h + 1 from
  // wrapping when the ramp has saturated.
  const size_t h = ramp / 2;
  size_t count = 0;
  // The window of frame f is [f − h, f + h + 1) clipped to the buffer.
  for (size_t k = 0; k < std::min(frames, h); ++k) count += mask[k];
  for (size_t f = 0; f < frames; ++f) {
    // The count already holds the first h frames, so each step adds one frame on the right and
    // drops one on the left. With h = 1 the mask 0 0 1 1 1 gives 0, 1/3, 2/3, 1, 1.
    if (f + h < frames) count += mask[f + h];
    if (f > h) count -= mask[f - h - 1];
    const size_t first = f > h ? f - h : 0;
    const size_t last = std::min(frames, f + h + 1);
    gains[f] = static_cast<float>(count) / static_cast<float>(last - first);
  }
  return gains;
}

}  // namespace

std::vector<float> gate_gains(std::span<const float> samples, uint16_t channels,
                              std::span<const SpeechInterval> speech, uint32_t sample_rate,
                              const GateParams& params) {
  // Zero channels are treated as one, which keeps the division defined.
  const size_t c = std::max<size_t>(channels, 1);
  const size_t frames = samples.size() / c;
  const auto rate = static_cast<float>(sample_rate);
  std::vector<uint8_t> mask = speech_mask(frames, speech, rate, params.speech_pad_ms);
  if (frames == 0) return {};
  const float speech_db = speech_level_db(samples, c, mask);
  decide_gaps(mask, samples, c, speech_db, truncate_to_count(params.min_gap_ms / 1000.0f * rate),
              params.margin_db);
  return ramped_gains(mask, truncate_to_count(params.ramp_ms / 1000.0f * rate));
}

std::expected<std::vector<float>, std::string> gate_mix(std::span<const float> dry,
                                                        std::span<const float> wet,
                                                        std::span<const SpeechInterval> speech,
                                                        uint32_t sample_rate, uint16_t channels,
                                                        const GateParams& params) {
  // The mixing loop indexes `wet` by positions in `dry`, so the lengths must agree.
  if (dry.size() != wet.size()) {
    return std::unexpected(
        fmt::format("gate_mix needs equal lengths, got dry {} and wet {}", dry.size(), wet.size()));
  }
  const uint16_t c = std::max<uint16_t>(channels, 1);
  if (dry.size() % c != 0) {
    return std::unexpected(fmt::format(
        "gate_mix: {} samples is not a whole number of {}-channel frames", dry.size(), c));
  }
  if (sample_rate == 0)
    return std::unexpected(std::string("gate_mix needs a non-zero sample rate"));
  const std::vector<float> gains = gate_gains(dry, c, speech, sample_rate, params);
  std::vector<float> out(dry.size());
  for (size_t f = 0; f < gains.size(); ++f) {
    // The squares of the two weights add up to 1, which holds the power steady for unrelated
    // signals: at a gain of 0.5 both are 0.707. Gains lie between 0 and 1, so neither root gets a
    // negative value.
    const float keep = std::sqrt(gains[f]);
    const float take = std::sqrt(1.0f - gains[f]);
    for (size_t i = f * c; i < (f + 1) * c; ++i) out[i] = dry[i] * keep + wet[i] * take;
  }
  return out;
}

}  // namespace vc
