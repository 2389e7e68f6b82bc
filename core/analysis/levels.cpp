/*
 * Reduces audio to histograms of window levels and reads percentiles from them. Samples are
 * averaged to one value per frame in fixed blocks, squared and summed into the open window, whose
 * level is binned when it fills. For the noise floor the same frame values also run through each
 * band's filter into that band's own histogram. Open windows and filter histories live in the
 * collectors, so the chunks of one stream must be pushed in order, but may be cut at any frame
 * boundary.
 */
#include "core/analysis/levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vc {

namespace {

constexpr double kSilenceDb = -100;
constexpr double kLowestDb = -120;
constexpr double kBinsPerDb = 4;
constexpr uint64_t kNoiseFloorMinWindows = 20;
constexpr uint64_t kDynamicsMinWindows = 600;

// Frames are worked in blocks of this many, so that a chunk of any size needs
// no allocation.
constexpr size_t kBlockFrames = 1024;

// The 1e-30 keeps the logarithm finite: an all-zero window comes out at −300 dB and is dropped as
// silence. The sum and count are reset either way, while `windows` grows only for a binned level,
// so percentiles ignore silence. A mean square of 0.01 is −20 dB and lands in bin 400.
void close_window(LevelHistogram& h) {
  const double level = 10 * std::log10(h.sum / h.window + 1e-30);
  h.sum = 0;
  h.count = 0;
  if (const auto bin = level_window_bin(level)) {
    ++h.bins[*bin];
    ++h.windows;
  }
}

void add_square(LevelHistogram& h, double square) {
  h.sum += square;
  if (++h.count >= h.window) close_window(h);
}

// The frame values of up to kBlockFrames whole frames from `first`; how many.
size_t frame_values(std::span<const float> samples, size_t frame_size, size_t first,
                    std::array<double, kBlockFrames>& values) {
  // `first` must not exceed the number of whole frames, or the unsigned subtraction wraps; both
  // callers loop only while it is below.
  const size_t frames = std::min(kBlockFrames, samples.size() / frame_size - first);
  const float* sample = samples.data() + first * frame_size;
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (size_t c = 0; c < frame_size; ++c) sum += *sample++;
    values[f] = sum / static_cast<double>(frame_size);
  }
  return frames;
}

// A second-order recursive filter with no x1 term; x1 is kept only to become x2. The history is
// worked on in locals and stored at the end, so the next block continues as if there were no
// break.
void push_band(BandCollector& band, std::span<const double> values) {
  auto [x1, x2, y1, y2] = band.history;
  for (const double x : values) {
    const double y = band.b0 * x + band.b2 * x2 - band.a1 * y1 - band.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    // The band's energy is kept at single precision, as the broadband's is not.
    const auto single = static_cast<float>(y);
    add_square(band.levels, static_cast<double>(single * single));
  }
  band.history = {x1, x2, y1, y2};
}

LevelHistogram empty_histogram(uint32_t sample_rate, uint16_t channels) {
  LevelHistogram h;
  // A twentieth of a second, 2400 frames at 48 kHz. Rates under 20 Hz would give 0, so one frame
  // is the least.
  h.window = std::max<uint32_t>(sample_rate / 20, 1);
  h.frame_size = std::max<uint32_t>(channels, 1);
  return h;
}

}  // namespace

std::optional<size_t> level_window_bin(double level_db) {
  // Written as a negation so that NaN, which fails every comparison, is also taken as silence.
  if (!(level_db >= kSilenceDb)) return std::nullopt;
  // −60.1 dB gives 59.9 × 4 = 239.6, so bin 239. The cap is applied before the cast, so even an
  // infinite level becomes bin 479.
  const double bin = std::floor((level_db - kLowestDb) * kBinsPerDb);
  return static_cast<size_t>(std::min(bin, double{LevelHistogram::kBins - 1}));
}

NoiseFloorCollector new_band_level_collector(uint32_t sample_rate, uint16_t channels) {
  return {empty_histogram(sample_rate, channels), new_octave_band_collectors(sample_rate)};
}

LevelHistogram new_level_histogram(uint32_t sample_rate, uint16_t channels) {
  return empty_histogram(sample_rate, channels);
}

void push_level_samples_interleaved(NoiseFloorCollector& collector,
                                    std::span<const float> samples) {
  std::array<double, kBlockFrames> values;
  const size_t frame_size = collector.broadband.frame_size;
  const size_t frames = samples.size() / frame_size;
  for (size_t first = 0; first < frames;) {
    const size_t count = frame_values(samples, frame_size, first, values);
    const std::span<const double> block(values.data(), count);
    for (const double v : block) add_square(collector.broadband, v * v);
    for (BandCollector& band : collector.bands) push_band(band, block);
    first += count;
  }
}

void push_level_samples(LevelHistogram& histogram, std::span<const float> samples) {
  std::array<double, kBlockFrames> values;
  const size_t frames = samples.size() / histogram.frame_size;
  for (size_t first = 0; first < frames;) {
    const size_t count = frame_values(samples, histogram.frame_size, first, values);
    for (size_t f = 0; f < count; ++f) add_square(histogram, values[f] * values[f]);
    first += count;
  }
}

// With 20 windows and q = 0.9 the target is the 18th window from the quiet end. The minimum of 1
// stops a target of 0 from matching the first bin, even an empty one. An empty histogram never
// reaches 1 and reads −0.125 dB.
double level_percentile(const LevelHistogram& histogram, double q) {
  const auto target = std::max<uint64_t>(
      static_cast<uint64_t>(std::ceil(q * static_cast<double>(histogram.windows))), 1);
  uint64_t running = 0;
  size_t bin = LevelHistogram::kBins - 1;
  for (size_t i = 0; i < LevelHistogram::kBins; ++i) {
    running += histogram.bins[i];
    if (running >= target) {
      bin = i;
      break;
    }
  }
  return (static_cast<double>(bin) + 0.5) / kBinsPerDb + kLowestDb;
}

std::optional<NoiseFloorReading> noise_floor_from_levels(NoiseFloorCollector&& collector) {
  if (collector.broadband.windows < kNoiseFloorMinWindows) return std::nullopt;
  const double speech_level_db = level_percentile(collector.broadband, 0.9);
  double power = 0;
  for (const BandCollector& band : collector.bands) {
    // An empty band would read as −0.125 dB, close to full scale, and swamp the sum.
    if (band.levels.windows == 0) continue;
    // Levels add as powers, not decibels: two bands at −60 dB make about −57 dB.
    power += std::pow(10.0, level_percentile(band.levels, 0.05) / 10);
  }
  if (!(power > 0)) return std::nullopt;
  return NoiseFloorReading{10 * std::log10(power), speech_level_db};
}

DynamicsSpread dynamics_spread_from_histogram(LevelHistogram&& histogram) {
  // Too few windows return the defaults, a spread of 0 with `measured` false, so callers must
  // check the flag to tell that from a real spread of 0.
  if (histogram.windows < kDynamicsMinWindows) return {};
  return {level_percentile(histogram, 0.95) - level_percentile(histogram, 0.75), true};
}

}  // namespace vc
