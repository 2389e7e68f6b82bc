// Level statistics of a whole programme, fed chunk by chunk while its audio
// is decoded and read once at the end: the noise floor (the quiet end of
// each octave band, summed as powers) with a speech reference level, and the
// dynamics spread (how far the loud windows spread above the typical loud
// one), which tells a flattened voice from a natural one.
//
// A frame is the mean of one instant's channels; a window is 50 ms of frames
// whose mean square gives its level. Windows below -100 dB count as silence
// and are left out; a window still open at the end is not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/analysis/filter_banks.h"

namespace vc {

// 480 bins of 0.25 dB from -120 dB, the last also taking everything louder.
using LevelHistogram = LevelCollector;

// The broadband histogram (frames of the channel count) and one per octave
// band below the Nyquist frequency, each behind its band-pass filter.
struct NoiseFloorCollector {
  LevelHistogram broadband;
  std::vector<BandCollector> bands;
  bool operator==(const NoiseFloorCollector&) const = default;
};

struct NoiseFloorReading {
  double floor_db = 0;         // dBFS
  double speech_level_db = 0;  // dBFS
  bool operator==(const NoiseFloorReading&) const = default;
};

struct DynamicsSpread {
  double spread_db = 0;   // 0 when not measured
  bool measured = false;  // at least 600 windows (30 s of sound)
  bool operator==(const DynamicsSpread&) const = default;
};

// The bin of a window at `level_db`, or none for silence (below -100 dB).
std::optional<size_t> level_window_bin(double level_db);

// An empty noise-floor collector.
NoiseFloorCollector new_band_level_collector(uint32_t sample_rate, uint16_t channels);

// An empty broadband histogram of interleaved audio: the dynamics collector.
LevelHistogram new_level_histogram(uint32_t sample_rate, uint16_t channels);

// Feed interleaved samples; those past the chunk's last whole frame are
// ignored.
void push_level_samples_interleaved(NoiseFloorCollector& collector, std::span<const float> samples);
void push_level_samples(LevelHistogram& histogram, std::span<const float> samples);

// The centre of the first bin where the running count reaches
// max(ceil(q × windows), 1); the top bin's centre when none does.
double level_percentile(const LevelHistogram& histogram, double q);

// None under 20 broadband windows or when no band counted a window.
std::optional<NoiseFloorReading> noise_floor_from_levels(NoiseFloorCollector&& collector);

// The 95th minus the 75th percentile, from 600 windows on.
DynamicsSpread dynamics_spread_from_histogram(LevelHistogram&& histogram);

}  // namespace vc
