/*
 * Splits the signal into crossfaded chunks, takes each channel of a chunk to the short-time
 * spectrum, runs the per-bin prediction and then the late-reverberation gains on it, and adds the
 * weighted resynthesis into one buffer per channel. The reverberation time is settled once from
 * the whole signal before any chunk runs, so all chunks share it. Spectra are flat arrays indexed
 * frame * kStftBins + bin, and both filter stages rewrite them in place. The only state kept
 * between calls is an atomic count of reverberation-time estimates.
 */
#include "core/analysis/dereverb.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <numbers>

#include "core/analysis/room_echo.h"
#include "core/analysis/series.h"
#include "core/analysis/wpe.h"
#include "core/media/data_parallel.h"

namespace vc {
namespace {

using Spectra = std::vector<std::complex<double>>;

constexpr uint32_t kDereverbRate = 48000;
constexpr size_t kStftLength = 2048;
// A quarter of the window, so a sample away from the ends lies under four frames.
constexpr size_t kStftHop = 512;
constexpr size_t kStftCentre = kStftLength / 2;
// One full window; dereverb_chunks raises shorter chunk lengths to this.
constexpr size_t kMinChunk = 2048;
constexpr double kDefaultRt60 = 0.3;

std::atomic<uint64_t> rt60_estimates{0};

// trunc(seconds × 48000) as a frame count; 0 for what is not a positive
// number, and no more than a double counts exactly.
size_t seconds_to_frames(double seconds) {
  // An infinite or NaN input is handled below: the negated comparison sends NaN to 0, and the cap
  // keeps the cast to size_t defined.
  const double frames = std::trunc(seconds * kDereverbRate);
  if (!(frames > 0)) return 0;
  return static_cast<size_t>(std::min(frames, 9007199254740992.0));
}

double reverberation_time(const std::vector<std::vector<double>>& channels, size_t frames,
                          std::optional<double> given) {
  if (given) return *given;
  // Counted before the estimator runs, so an attempt that yields no reading and falls back to the
  // default counts too.
  ++rt60_estimates;
  const std::vector<float> mono = mono_average(channels, channels.size(), 0, frames);
  const auto reading = estimate_rt60(mono, kDereverbRate);
  return reading ? reading->rt60_s : kDefaultRt60;
}

// Every bin's prediction over one chunk; the results go back only after all
// bins are done, so that no bin reads another's output.
void predict_bins(std::vector<Spectra>& spectra, size_t frames, const DereverbParams& params,
                  size_t thread_limit) {
  std::vector<std::vector<ComplexSeries>> results(kStftBins);
  // Each call writes only results[bin] for its own bin and only reads the spectra, so the threads
  // need no lock and their number cannot change the result.
  parallel_for_each_index(
      kStftBins,
      [&](size_t bin) {
        const auto series = bin_series_per_channel(spectra, bin, frames);
        results[bin] = wpe_bin(series, params.taps, params.delay, params.iterations);
      },
      thread_limit);
  for (size_t bin = 0; bin < kStftBins; ++bin) {
    for (size_t c = 0; c < spectra.size(); ++c) {
      for (size_t frame = 0; frame < frames; ++frame) {
        spectra[c][frame * kStftBins + bin] = results[bin][c][frame];
      }
    }
  }
}

}  // namespace

std::expected<Stft, FfmpegError> make_stft() {
  auto forward = Fft::make(kStftLength, FftDirection::Forward);
  if (!forward) return std::unexpected(forward.error());
  auto inverse = Fft::make(kStftLength, FftDirection::Inverse);
  if (!inverse) return std::unexpected(inverse.error());
  std::vector<double> window(kStftLength);
  double sum = 0;
  for (size_t i = 0; i < kStftLength; ++i) {
    // Dividing by the length rather than length - 1 makes the window periodic, which is what
    // brings its sum to 1024.
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                     static_cast<double>(kStftLength));
    sum += window[i];
  }
  return Stft{std::move(window), 1 / sum, std::move(*forward), std::move(*inverse)};
}

std::vector<std::complex<double>> stft_analyze(std::span<const double> samples, const Stft& stft) {
  const size_t length = samples.size();
  // The hop count is rounded up and one frame added for the centre at sample 0: 1000 samples give
  // 2 + 1 = 3 frames, centred on 0, 512 and 1024.
  const size_t frames = (length + kStftHop - 1) / kStftHop + 1;
  std::vector<std::complex<double>> spectra(frames * kStftBins);
  std::vector<std::complex<double>> frame(kStftLength);
  std::vector<std::complex<double>> spectrum(kStftLength);
  for (size_t m = 0; m < frames; ++m) {
    // Sample index m·512 − 1024 + i, shifted by 1024 to stay unsigned.
    for (size_t i = 0; i < kStftLength; ++i) {
      const size_t at = m * kStftHop + i;
      // The first test must come before the subtraction, which would wrap round for the lead-in of
      // the first frames.
      const bool inside = at >= kStftCentre && at - kStftCentre < length;
      frame[i] = inside ? samples[at - kStftCentre] * stft.window[i] : 0.0;
    }
    stft.forward.run(frame, spectrum);
    for (size_t bin = 0; bin < kStftBins; ++bin) {
      spectra[m * kStftBins + bin] = spectrum[bin] * stft.scale;
    }
  }
  return spectra;
}

std::vector<double> stft_overlap_add(std::span<const std::complex<double>> frames, const Stft& stft,
                                     size_t length) {
  assert(frames.size() % kStftBins == 0);
  const size_t count = frames.size() / kStftBins;
  // The last frame starts at (count - 1) * 512 and is 2048 long, hence count * 512 + 1536 samples.
  std::vector<double> accumulated(count * kStftHop + kStftLength - kStftHop, 0.0);
  std::vector<double> window_power(accumulated.size(), 0.0);
  std::vector<std::complex<double>> spectrum(kStftLength);
  std::vector<std::complex<double>> frame(kStftLength);
  // Undoes the analysis scale and the factor 2048 left by a forward and inverse transform: 1024 /
  // 2048 = 0.5.
  const double gain = 1 / stft.scale / static_cast<double>(kStftLength);
  for (size_t m = 0; m < count; ++m) {
    const auto bins = frames.subspan(m * kStftBins, kStftBins);
    std::ranges::copy(bins, spectrum.begin());
    // Bins 1 to 1023 fill 2047 down to 1025 as conjugates, so the inverse is real up to rounding.
    // Bin 0 and the Nyquist bin 1024 have no mirror partner.
    for (size_t bin = 1; bin + 1 < kStftBins; ++bin) {
      spectrum[kStftLength - bin] = std::conj(bins[bin]);
    }
    stft.inverse.run(spectrum, frame);
    for (size_t i = 0; i < kStftLength; ++i) {
      accumulated[m * kStftHop + i] += frame[i].real() * gain * stft.window[i];
      window_power[m * kStftHop + i] += stft.window[i] * stft.window[i];
    }
  }
  assert(length + kStftCentre <= accumulated.size());
  // The 1024 samples before the signal's start, where the first frame is half outside it, are
  // skipped here.
  return normalize_overlap_add(accumulated, window_power, kStftCentre, 0, length);
}

std::vector<DereverbChunk> dereverb_chunks(size_t frames, const DereverbParams& params) {
  size_t length = seconds_to_frames(params.chunk_s);
  if (length <= kMinChunk) length = kMinChunk;
  // At most half a chunk, so the step stays positive and the loop ends, and a chunk's two fades
  // never run into each other. With chunk_s = 0.01 the length becomes 2048, the overlap 1024 and
  // the step 1024.
  const size_t overlap = std::min(length / 2, seconds_to_frames(params.overlap_s));
  const size_t step = length - overlap;
  std::vector<DereverbChunk> chunks;
  for (size_t start = 0;; start += step) {
    const size_t end = std::min(frames, start + length);
    chunks.push_back({.start = start,
                      .end = end,
                      .fade_in = start == 0 ? 0 : overlap,
                      .fade_out_at = end == frames ? end - start : step,
                      .overlap = overlap});
    // Zero frames still give one empty chunk. A later chunk is reached only when the previous one
    // ended before the signal did, so the last chunk is always longer than its fade-in.
    if (end == frames) return chunks;
  }
}

double chunk_weight(const DereverbChunk& chunk, size_t k) {
  double weight = 1;
  if (k < chunk.fade_in) {
    // The half-frame offset mirrors the one in the fade-out: at the same signal frame one chunk
    // has (k + 0.5) / overlap and the other 1 minus that. With no overlap neither branch is taken,
    // so nothing divides by zero.
    weight = (static_cast<double>(k) + 0.5) / static_cast<double>(chunk.fade_in);
  }
  if (k >= chunk.fade_out_at) {
    weight = std::min(weight, 1 - (static_cast<double>(k - chunk.fade_out_at) + 0.5) /
                                      static_cast<double>(chunk.overlap));
  }
  return weight;
}

void apply_late_reverb_filter(std::span<Spectra> spectra, double rt60_s,
                              const DereverbParams& params) {
  if (spectra.empty()) return;
  const size_t frames = spectra[0].size() / kStftBins;
  const double late = std::round(params.late_delay_s * kDereverbRate / kStftHop);
  // The default 0.05 s is 4.69 hops, rounded to 5. At least 1, because the ring below is indexed
  // modulo lag; a NaN delay also ends up as 1.
  const size_t lag = late >= 1 ? static_cast<size_t>(std::min(late, 1e9)) : 1;
  // Power falls by 60 dB, a factor of 10^-6, over one reverberation time. A lag of 5 frames is
  // 2560 samples, so at 0.3 s the decay is 10^(-6 * 2560 / 14400), about 0.086.
  const double decay = std::exp(-2 * 3 * std::numbers::ln10 * static_cast<double>(lag * kStftHop) /
                                (std::max(rt60_s, 0.001) * kDereverbRate));
  // An amplitude gain: -20 dB is 0.1, and 0 dB is 1.
  const double floor = std::pow(10.0, params.gain_floor_db / 20);
  const double channels = static_cast<double>(spectra.size());
  // The smoothed power of the last `lag` frames, frame k in row k % lag.
  std::vector<double> smoothed(std::min(lag, frames) * kStftBins);
  std::vector<double> gains(kStftBins);
  std::vector<double> power(kStftBins);
  for (size_t k = 0; k < frames; ++k) {
    double* ring = smoothed.data() + (k % lag) * kStftBins;
    for (size_t b = 0; b < kStftBins; ++b) {
      double sum = 0;
      // Power is averaged over the channels so that they all get the same gain, which keeps the
      // level differences between them.
      for (const Spectra& channel : spectra) sum += std::norm(channel[k * kStftBins + b]);
      power[b] = sum / channels;
      // The row still holds frame k - lag, when there is one.
      const double late_power = k < lag ? 0 : ring[b] * decay;
      // Must be read before ring[b] is written: with a lag of 1 the previous frame's row is this
      // very row.
      const double previous = k == 0 ? power[b] : smoothed[((k - 1) % lag) * kStftBins + b];
      ring[b] = k == 0 ? power[b]
                       : (1 - params.psd_smoothing) * power[b] + params.psd_smoothing * previous;
      // The square root turns the remaining share of power into an amplitude gain: a late power of
      // 0.75 against a power of 1 gives 0.5. The 1e-20 keeps silent bins from dividing by zero.
      double gain = std::sqrt(
          std::max(0.0, 1 - late_power * params.oversubtraction / std::max(power[b], 1e-20)));
      if (std::isnan(gain) || gain < floor) gain = floor;
      // Until this assignment gains[b] still holds the previous frame's value.
      gains[b] =
          k == 0 ? gain : (1 - params.gain_smoothing) * gain + params.gain_smoothing * gains[b];
    }
    // A separate pass, since each bin needs the finished gain of the bin above it. The edge bins
    // count themselves twice in the mean of three.
    for (size_t b = 0; b < kStftBins; ++b) {
      const double below = gains[b == 0 ? 0 : b - 1];
      const double above = gains[b + 1 == kStftBins ? b : b + 1];
      const double smoothed_gain = (below + gains[b] + above) / 3;
      for (Spectra& channel : spectra) channel[k * kStftBins + b] *= smoothed_gain;
    }
  }
}

std::expected<DereverbResult, std::string> dereverberate(std::span<const float> samples,
                                                         size_t channels, uint32_t sample_rate,
                                                         std::optional<double> rt60_s,
                                                         const DereverbParams& params,
                                                         size_t thread_limit) {
  assert(channels >= 1);
  if (sample_rate != kDereverbRate) {
    return std::unexpected(
        fmt::format("room-echo reduction needs {} Hz, got {}", kDereverbRate, sample_rate));
  }
  if (samples.size() % channels != 0) {
    return std::unexpected(fmt::format("{} samples is not a whole number of {}-channel frames",
                                       samples.size(), channels));
  }
  const size_t frames = samples.size() / channels;
  const auto signal = deinterleave_channels(samples, channels, 0, channels, frames);
  const double rt60 = reverberation_time(signal, frames, rt60_s);
  // Placed after the reverberation time is settled, so an empty input still reports one.
  if (frames == 0) return DereverbResult{{}, rt60};
  auto stft = make_stft();
  if (!stft) return std::unexpected(stft.error().text);

  std::vector<std::vector<double>> accumulated(channels, std::vector<double>(frames, 0.0));
  std::vector<double> weights(frames, 0.0);
  for (const DereverbChunk& chunk : dereverb_chunks(frames, params)) {
    const size_t length = chunk.end - chunk.start;
    std::vector<Spectra> spectra;
    for (const auto& channel : signal) {
      spectra.push_back(stft_analyze(std::span(channel).subspan(chunk.start, length), *stft));
    }
    // Prediction goes first: the post-filter measures power on what the prediction leaves behind.
    predict_bins(spectra, spectra[0].size() / kStftBins, params, thread_limit);
    apply_late_reverb_filter(spectra, rt60, params);
    for (size_t c = 0; c < channels; ++c) {
      const std::vector<double> treated = stft_overlap_add(spectra[c], *stft, length);
      for (size_t k = 0; k < length; ++k) {
        accumulated[c][chunk.start + k] += treated[k] * chunk_weight(chunk, k);
      }
    }
    // Once per chunk, outside the channel loop, because the channels share one weight per frame.
    for (size_t k = 0; k < length; ++k) weights[chunk.start + k] += chunk_weight(chunk, k);
  }

  DereverbResult result{std::vector<float>(samples.size()), rt60};
  for (size_t f = 0; f < frames; ++f) {
    // The weights add up to 1 apart from rounding, which the division takes out; the lower bound
    // guards against a zero divisor.
    const double weight = std::max(weights[f], 1e-12);
    for (size_t c = 0; c < channels; ++c) {
      result.samples[f * channels + c] = static_cast<float>(accumulated[c][f] / weight);
    }
  }
  return result;
}

uint64_t dereverb_rt60_estimates() {
  return rt60_estimates.load();
}

}  // namespace vc
