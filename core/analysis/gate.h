// The speech-aware gate that ends every treatment of speech: it keeps the
// untreated (dry) signal in long stretches without speech that are about as
// loud as the speech (music, laughter, applause), so that the treatment does
// not eat them, and takes the treated (wet) signal everywhere else, with
// ramped transitions. Where speech is comes from the transcript, not the audio.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/silences.h"

namespace vc {

struct GateParams {
  float min_gap_ms = 1500.0f;    // the shortest non-speech run that may stay dry
  float ramp_ms = 120.0f;        // the width of the gain's smoothing window
  float margin_db = -20.0f;      // a run stays dry only this near the speech level
  float speech_pad_ms = 150.0f;  // every speech interval widened on both sides
  bool operator==(const GateParams&) const = default;
};

// One gain per frame (the samples' length / channels, a channel count of 0
// being mono) in [0, 1]: 1 keeps the dry signal, 0 takes the wet one.
// Intervals that are not finite or do not increase are skipped; those past the
// end are clamped to it.
std::vector<float> gate_gains(std::span<const float> samples, uint16_t channels,
                              std::span<const SpeechInterval> speech, uint32_t sample_rate,
                              const GateParams& params);

// dry · √g + wet · √(1 − g) for every sample, g the gain of its frame (an
// equal-power crossfade), the gains taken from the dry signal. Refuses
// lengths that differ or are not whole frames, and a rate of 0.
[[nodiscard]] std::expected<std::vector<float>, std::string> gate_mix(
    std::span<const float> dry, std::span<const float> wet, std::span<const SpeechInterval> speech,
    uint32_t sample_rate, uint16_t channels, const GateParams& params);

}  // namespace vc
