/*
 * Cuts sample series into blocks, frames, channels or bins and reduces them to peaks, levels,
 * differences or means. The functions share no state and leave their inputs alone; those that give
 * a series build a new vector, usually reserved up front from the index range. Positions are
 * computed as a frame or block number times a stride, plus an offset. Reads past the end count as
 * silence only in the block peaks; elsewhere the caller must keep its indices in range, which is
 * checked by assertion alone.
 */
#include "core/analysis/series.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vc {
namespace {

// The number of indices of [first, last), zero for an empty range.
size_t range_size(size_t first, size_t last) {
  // Subtracting unsigned values the wrong way round would wrap to a huge count, and the reserve
  // calls that use it would throw.
  return last > first ? last - first : 0;
}

// The small addend keeps the logarithm finite: a mean square of 0 gives -200 dB, while any audible
// level is unchanged in practice.
double energy_db(double mean_square) {
  return 10.0 * std::log10(mean_square + 1e-20);
}

}  // namespace

float block_peak(std::span<const float> samples, size_t block_len, size_t block) {
  // Both ends are clamped, so a block wholly past the end becomes an empty range with peak 0. With
  // 7 samples and blocks of 4, block 1 covers samples 4 to 6 and block 2 covers none.
  const size_t start = std::min(block * block_len, samples.size());
  const size_t end = std::min(start + block_len, samples.size());
  float peak = 0;
  for (size_t i = start; i < end; ++i) {
    // fmax skips NaN; the positions past the end are zeros, which never win.
    peak = std::fmax(peak, std::fabs(samples[i]));
  }
  return peak;
}

std::vector<float> speech_block_peaks(std::span<const float> samples, size_t block_len,
                                      std::span<const uint8_t> mask, size_t first, size_t last) {
  std::vector<float> peaks;
  // This must come before the count below, which needs its first iterator not to lie after its
  // last.
  if (last <= first) return peaks;
  assert(last <= mask.size());
  // Sized once: the series can hold every frame of an hour.
  peaks.reserve(static_cast<size_t>(std::count(mask.begin() + static_cast<ptrdiff_t>(first),
                                               mask.begin() + static_cast<ptrdiff_t>(last), 0)));
  for (size_t block = first; block < last; ++block) {
    // A mask value of 0 marks a block to keep. Skipped blocks leave no gap, so a position in the
    // result is not a block number.
    if (mask[block] == 0) peaks.push_back(block_peak(samples, block_len, block));
  }
  return peaks;
}

std::vector<float> values_at_or_above(std::span<const float> values, float threshold) {
  std::vector<float> kept;
  for (const float v : values) {
    // Any comparison with NaN is false, so writing the test as "keep if at or above" is what drops
    // NaN.
    if (v >= threshold) kept.push_back(v);
  }
  return kept;
}

std::vector<float> subtract_series(std::span<const float> a, std::span<const float> b, size_t first,
                                   size_t last) {
  std::vector<float> difference;
  difference.reserve(range_size(first, last));
  for (size_t i = first; i < last; ++i) {
    assert(i < a.size() && i < b.size());
    difference.push_back(a[i] - b[i]);
  }
  return difference;
}

std::vector<float> chunk_rms(std::span<const float> samples, size_t chunk_len) {
  // A chunk_len of 0 would never advance the loop.
  assert(chunk_len > 0);
  std::vector<float> levels;
  for (size_t start = 0; start < samples.size(); start += chunk_len) {
    const auto chunk = samples.subspan(start, std::min(chunk_len, samples.size() - start));
    float sum = 0;
    for (const float s : chunk) sum += s * s;
    // The divisor is the chunk's own size, so a short last chunk is not read as quieter: {3, 3} in
    // chunks of 4 gives sqrt(18 / 2) = 3.
    levels.push_back(std::sqrt(sum / static_cast<float>(chunk.size())));
  }
  return levels;
}

std::vector<float> channel_samples(std::span<const float> samples, size_t channel_count,
                                   size_t channel, size_t first, size_t last) {
  std::vector<float> channel_values;
  channel_values.reserve(range_size(first, last));
  for (size_t frame = first; frame < last; ++frame) {
    // With two channels, frame 1 of channel 1 is sample 1 * 2 + 1 = 3.
    const size_t at = frame * channel_count + channel;
    assert(at < samples.size());
    channel_values.push_back(samples[at]);
  }
  return channel_values;
}

std::vector<std::vector<double>> deinterleave_channels(std::span<const float> samples,
                                                       size_t channel_count, size_t first_channel,
                                                       size_t last_channel, size_t frame_count) {
  std::vector<std::vector<double>> channels;
  channels.reserve(range_size(first_channel, last_channel));
  // Each channel is gathered in its own pass over the frames, so the result is indexed by channel
  // - first_channel, then by frame.
  for (size_t channel = first_channel; channel < last_channel; ++channel) {
    auto& values = channels.emplace_back();
    values.reserve(frame_count);
    for (size_t frame = 0; frame < frame_count; ++frame) {
      const size_t at = frame * channel_count + channel;
      assert(at < samples.size());
      values.push_back(samples[at]);
    }
  }
  return channels;
}

std::vector<float> mono_average(std::span<const std::vector<double>> channels, size_t channel_count,
                                size_t first, size_t last) {
  std::vector<float> mono;
  mono.reserve(range_size(first, last));
  for (size_t i = first; i < last; ++i) {
    double sum = 0;
    for (const auto& channel : channels) {
      assert(i < channel.size());
      sum += channel[i];
    }
    // The divisor is channel_count, not channels.size(), so the result is a mean only when the two
    // agree. The sum stays in double and is narrowed once, at the end.
    mono.push_back(static_cast<float>(sum / static_cast<double>(channel_count)));
  }
  return mono;
}

std::vector<double> frame_energy_db(std::span<const double> samples, size_t hop, size_t frame_len,
                                    size_t first, size_t last) {
  assert(frame_len > 0);
  std::vector<double> energies;
  energies.reserve(range_size(first, last));
  for (size_t frame = first; frame < last; ++frame) {
    const size_t start = frame * hop;
    // Frames are never shortened: the last one must fit whole, as subspan has no check of its own.
    // Frames overlap when hop is less than frame_len.
    assert(start + frame_len <= samples.size());
    double sum = 0;
    for (const double s : samples.subspan(start, frame_len)) sum += s * s;
    energies.push_back(energy_db(sum / static_cast<double>(frame_len)));
  }
  return energies;
}

std::vector<double> smoothed_energy_db(std::span<const double> energies, size_t count, size_t first,
                                       size_t last) {
  constexpr size_t kReach = 3;
  std::vector<double> smoothed;
  smoothed.reserve(range_size(first, last));
  for (size_t j = first; j < last; ++j) {
    // The window is the three positions before j, j itself and the two after it. The test before
    // the subtraction keeps an index below 3 from wrapping around.
    const size_t start = j > kReach ? j - kReach : 0;
    const size_t end = std::min(count, j + kReach);
    double sum = 0;
    for (size_t i = start; i < end; ++i) {
      assert(i < energies.size());
      sum += energies[i];
    }
    // The fixed divisor makes the edges read lower: over constant energy, j = 0 sums three
    // positions and comes out about 3 dB below the middle.
    smoothed.push_back(energy_db(sum / 6.0));
  }
  return smoothed;
}

std::vector<double> normalize_overlap_add(std::span<const double> accumulated,
                                          std::span<const double> weights, size_t offset,
                                          size_t first, size_t last) {
  std::vector<double> normalized;
  normalized.reserve(range_size(first, last));
  for (size_t k = first; k < last; ++k) {
    const size_t j = k + offset;
    assert(j < accumulated.size() && j < weights.size());
    // Where almost no window weight has gathered, the division would blow up rounding noise, so
    // the output is 0 there. A NaN weight also fails the test and gives 0.
    normalized.push_back(weights[j] > 1e-12 ? accumulated[j] / weights[j] : 0.0);
  }
  return normalized;
}

std::vector<std::vector<std::complex<double>>> bin_series_per_channel(
    std::span<const std::vector<std::complex<double>>> spectra, size_t bin, size_t frame_count) {
  std::vector<std::vector<std::complex<double>>> series;
  series.reserve(spectra.size());
  for (const auto& spectrum : spectra) {
    auto& values = series.emplace_back();
    values.reserve(frame_count);
    for (size_t frame = 0; frame < frame_count; ++frame) {
      // Frames lie one after another, kStftBins values each. The bin must be below kStftBins: a
      // larger one lands in a later frame, and the assertion notices only the end of the spectrum.
      const size_t at = frame * kStftBins + bin;
      assert(at < spectrum.size());
      values.push_back(spectrum[at]);
    }
  }
  return series;
}

}  // namespace vc
