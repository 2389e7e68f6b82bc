// Room-echo reduction of 48 kHz audio, chunk by chunk in the short-time
// spectrum: weighted prediction error in every bin removes the tail that
// earlier frames predict, then a spectral post-filter removes the remaining
// late reverberation, modelled as an exponential decay with the room's
// reverberation time, its gains smoothed in time and frequency.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/media/fft.h"

namespace vc {

// What the room-echo stage always uses. No taps turns the prediction off; a
// gain floor of 0 dB turns the post-filter off.
struct DereverbParams {
  uint32_t taps = 30;          // prediction filter length in frames
  uint32_t delay = 3;          // frames skipped before the first tap
  uint32_t iterations = 3;     // prediction refinements
  double late_delay_s = 0.05;  // where late reverberation starts
  double oversubtraction = 1.0;
  double gain_floor_db = -20.0;
  double psd_smoothing = 0.6;   // weight of the previous frame's power
  double gain_smoothing = 0.5;  // weight of the previous frame's gain
  double chunk_s = 30.0;
  double overlap_s = 1.0;  // crossfade between chunks
};

struct DereverbResult {
  std::vector<float> samples;  // interleaved as the input
  double rt60_s = 0;           // the reverberation time used
};

// The 2048-sample periodic Hann window (its sum is 1024) and the two
// transforms, made once per call and shared read-only.
struct Stft {
  std::vector<double> window;
  double scale = 0;  // 1 / the window's sum
  Fft forward;
  Fft inverse;
};

[[nodiscard]] std::expected<Stft, FfmpegError> make_stft();

// Frames m = 0 .. ceil(L / 512), frame m centred on sample m × 512 (zeros
// outside the signal), each the 1025 bins 0 .. Nyquist times the scale,
// frame after frame.
std::vector<std::complex<double>> stft_analyze(std::span<const double> samples, const Stft& stft);

// The signal of `length` samples the frames give back: each frame's
// conjugate-symmetric spectrum inverted, windowed again and overlap-added,
// divided by the summed window power (0 where that is not above 1e-12).
std::vector<double> stft_overlap_add(std::span<const std::complex<double>> frames, const Stft& stft,
                                     size_t length);

// Frames [start, end) of the signal. The weight of chunk frame k rises over
// the first `fade_in` frames and falls from `fade_out_at` over `overlap`
// frames, so that the weights of overlapping chunks add up to 1.
struct DereverbChunk {
  size_t start = 0;
  size_t end = 0;
  size_t fade_in = 0;      // 0 for the first chunk
  size_t fade_out_at = 0;  // the chunk's length for the last chunk
  size_t overlap = 0;
  bool operator==(const DereverbChunk&) const = default;
};

std::vector<DereverbChunk> dereverb_chunks(size_t frames, const DereverbParams& params);

double chunk_weight(const DereverbChunk& chunk, size_t k);

// The post-filter over one chunk's spectra (one list of frames per channel)
// after the prediction, in place.
void apply_late_reverb_filter(std::span<std::vector<std::complex<double>>> spectra, double rt60_s,
                              const DereverbParams& params);

// Dereverberates interleaved samples of `channels` (at least 1) at 48000 Hz.
// Without a reverberation time it is estimated from the mono mix, 0.3 s when
// none can be. The bins of a chunk run on at most thread_limit threads (0: one
// per processor); the output does not depend on how many.
[[nodiscard]] std::expected<DereverbResult, std::string> dereverberate(
    std::span<const float> samples, size_t channels, uint32_t sample_rate,
    std::optional<double> rt60_s, const DereverbParams& params = {}, size_t thread_limit = 0);

// How many reverberation times dereverberate has estimated in this process.
uint64_t dereverb_rt60_estimates();

}  // namespace vc
