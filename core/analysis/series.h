// Slicing and reduction of sample series for the audio analyses. Index ranges
// [first, last) are half-open and give an empty list when last <= first; an
// index outside a series is the caller's fault and asserts.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vc {

// Bins of one frame of a 2048-point transform.
inline constexpr size_t kStftBins = 1025;

// The largest absolute sample of block i (samples [i * block_len, (i + 1) *
// block_len)), from 0; samples past the end count as 0 and NaN is ignored.
float block_peak(std::span<const float> samples, size_t block_len, size_t block);

// Per unmasked block i in [first, last): its block_peak.
std::vector<float> speech_block_peaks(std::span<const float> samples, size_t block_len,
                                      std::span<const uint8_t> mask, size_t first, size_t last);

// The values v >= threshold, in order; NaN never passes.
std::vector<float> values_at_or_above(std::span<const float> values, float threshold);

// a[i] - b[i] for i in [first, last).
std::vector<float> subtract_series(std::span<const float> a, std::span<const float> b, size_t first,
                                   size_t last);

// The root mean square of each consecutive chunk of chunk_len samples; the
// last chunk holds the remainder.
std::vector<float> chunk_rms(std::span<const float> samples, size_t chunk_len);

// One channel of interleaved samples, frames [first, last).
std::vector<float> channel_samples(std::span<const float> samples, size_t channel_count,
                                   size_t channel, size_t first, size_t last);

// Channels [first_channel, last_channel) of interleaved samples, widened.
std::vector<std::vector<double>> deinterleave_channels(std::span<const float> samples,
                                                       size_t channel_count, size_t first_channel,
                                                       size_t last_channel, size_t frame_count);

// The mean over the given channels of each sample index in [first, last).
std::vector<float> mono_average(std::span<const std::vector<double>> channels, size_t channel_count,
                                size_t first, size_t last);

// 10 log10(mean square + 1e-20) of frames i in [first, last), frame i
// covering samples [i * hop, i * hop + frame_len).
std::vector<double> frame_energy_db(std::span<const double> samples, size_t hop, size_t frame_len,
                                    size_t first, size_t last);

// Per index j in [first, last): the linear energies of positions
// [max(0, j - 3), min(count, j + 3)) summed, divided by 6 even at the edges,
// in dB.
std::vector<double> smoothed_energy_db(std::span<const double> energies, size_t count, size_t first,
                                       size_t last);

// accumulated[k + offset] / weights[k + offset] for k in [first, last), and 0
// where the weight is not above 1e-12.
std::vector<double> normalize_overlap_add(std::span<const double> accumulated,
                                          std::span<const double> weights, size_t offset,
                                          size_t first, size_t last);

// Per channel, the values of one bin over frames [0, frame_count).
std::vector<std::vector<std::complex<double>>> bin_series_per_channel(
    std::span<const std::vector<std::complex<double>>> spectra, size_t bin, size_t frame_count);

}  // namespace vc
