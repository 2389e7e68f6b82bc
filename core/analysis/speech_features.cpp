/*
 * Turns 16 kHz samples into per-frame cepstra, levels, a speech mask and log pitch. The extractor
 * prepares its FFT, mel bank, window and cosine table once; each run then transforms frames two at
 * a time, splits the shared spectrum into band energies, and writes their log cosine transform.
 * Levels come next, because the speech threshold needs all of them, and pitch is sought just in
 * frames that pass it. The mean cepstrum is taken out last, since it depends on the finished mask.
 */
#include "core/analysis/speech_features.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vc {
namespace {

// A frame is speech when it is within this many dB of the file's loud frames
// and above an absolute floor, so that silence and hiss never vote.
constexpr double kSpeechBelowLoudDb = 35;
constexpr double kSpeechFloorDb = -55;
// A high quantile instead of the maximum keeps a few clicks from setting the reference level.
constexpr double kLoudQuantile = 0.95;
// Keeps the logarithm finite for empty bands. A silent frame gets the same value in each band,
// which the cosine rows turn into a cepstrum of about zero.
constexpr double kLogEnergyFloor = 1e-10;
// 257 bins, from 0 Hz to 8000 Hz inclusive; the rest of a real frame's spectrum mirrors these.
constexpr size_t kHalfSpectrum = kSpeechFftSize / 2 + 1;

double hz_to_mel(double hz) {
  return 2595.0 * std::log10(1.0 + hz / 700.0);
}

double mel_to_hz(double mel) {
  return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// A single NaN or infinity would otherwise spread through the sums and into the whole spectrum of
// its frame.
double finite_or_zero(float sample) {
  return std::isfinite(sample) ? static_cast<double>(sample) : 0.0;
}

// The small addend puts digital silence at -120 dB instead of minus infinity. The frame must not
// be empty, as its size is the divisor.
double frame_level_db(std::span<const float> frame) {
  double sum = 0;
  for (const float sample : frame) sum += finite_or_zero(sample) * finite_or_zero(sample);
  return 10.0 * std::log10(sum / static_cast<double>(frame.size()) + 1e-12);
}

constexpr size_t kPitchDecimation = 4;
constexpr size_t kDecimatedLength = kSpeechFrameLength / kPitchDecimation;
// A shorter period whose correlation is this close to the best one is taken
// instead, so that twice the period is not mistaken for it.
constexpr double kShortestPeriodShare = 0.9;

}  // namespace

// The frame must hold at least kSpeechFrameLength samples. It is reduced to 100 values at 4 kHz,
// correlated with itself at lags 10 to 66, and the first strong peak gives the period: lag 40
// means 4000 / 40 = 100 Hz. Zero can mark an unvoiced frame because these lags give logarithms
// from about 5.9 to 8.6.
float frame_log_pitch(std::span<const float> frame) {
  // Averaging four samples keeps the fundamental and its first harmonics.
  std::array<float, kDecimatedLength> x{};
  double mean = 0;
  for (size_t i = 0; i < kDecimatedLength; ++i) {
    double sum = 0;
    for (size_t j = 0; j < kPitchDecimation; ++j)
      sum += finite_or_zero(frame[i * kPitchDecimation + j]);
    x[i] = static_cast<float>(sum / kPitchDecimation);
    mean += x[i];
  }
  mean /= kDecimatedLength;
  // A constant offset left in would correlate with itself at each lag and make an unvoiced frame
  // look voiced.
  for (float& value : x) value -= static_cast<float>(mean);

  constexpr double kRate = static_cast<double>(kSpeechFeatureRate) / kPitchDecimation;
  // The highest pitch gives the shortest lag: 4000 / 400 = 10, and 4000 / 60 is cut down to 66.
  constexpr size_t kShortLag = static_cast<size_t>(kRate / kPitchHighHz);
  constexpr size_t kLongLag = static_cast<size_t>(kRate / kPitchLowHz);
  std::array<float, kLongLag + 1> correlation{};
  float best = 0;
  for (size_t lag = kShortLag; lag <= kLongLag; ++lag) {
    // Head and tail hold the energy of just the overlapping parts, so a long lag is not marked
    // down for having fewer products: 34 at lag 66 against 90 at lag 10.
    float product = 0, head = 0, tail = 0;
    for (size_t n = 0; n + lag < kDecimatedLength; ++n) {
      product += x[n] * x[n + lag];
      head += x[n] * x[n];
      tail += x[n + lag] * x[n + lag];
    }
    correlation[lag] = head > 0 && tail > 0 ? product / std::sqrt(head * tail) : 0.0f;
    best = std::max(best, correlation[lag]);
  }
  if (best < kVoicedCorrelation) return 0;
  // Runs from short to long so that the true period is met before its double. For a 200 Hz voice,
  // lags 20 and 40 both correlate strongly and 20 is returned.
  for (size_t lag = kShortLag; lag <= kLongLag; ++lag) {
    // The first and last lags have one neighbour in range, so they are compared on that side
    // alone; this also stops a read past the array at the last lag.
    const bool peak = (lag == kShortLag || correlation[lag] >= correlation[lag - 1]) &&
                      (lag == kLongLag || correlation[lag] >= correlation[lag + 1]);
    if (peak && correlation[lag] >= kShortestPeriodShare * best) {
      return static_cast<float>(std::log2(kRate / static_cast<double>(lag)));
    }
  }
  return 0;
}

// Frame 100 starts at sample 16000 and is centred at 16200, or 1.0125 s.
double speech_frame_centre_seconds(size_t frame) {
  return static_cast<double>(frame * kSpeechFrameHop + kSpeechFrameLength / 2) / kSpeechFeatureRate;
}

std::vector<MelBand> mel_filter_bank() {
  const double low = hz_to_mel(kMelLowHz);
  const double high = hz_to_mel(kMelHighHz);
  // Two more edges than bands, because each band runs over three successive edges and shares two
  // of them with the next.
  std::array<double, kMelBandCount + 2> edges{};
  for (size_t i = 0; i < edges.size(); ++i) {
    edges[i] = mel_to_hz(low + (high - low) * static_cast<double>(i) / (kMelBandCount + 1));
  }
  constexpr double kBinHz = static_cast<double>(kSpeechFeatureRate) / kSpeechFftSize;
  std::vector<MelBand> bank(kMelBandCount);
  for (size_t m = 0; m < kMelBandCount; ++m) {
    const double left = edges[m];
    const double centre = edges[m + 1];
    const double right = edges[m + 2];
    MelBand& band = bank[m];
    // Bins are 31.25 Hz apart, so the first band, from 60 to about 154 Hz, takes bins 2, 3 and 4.
    // The last band ends at 7600 Hz, so bin 243 is the highest used and stays inside the half
    // spectrum that bands_of fills.
    band.first_bin = static_cast<size_t>(std::ceil(left / kBinHz));
    for (size_t k = band.first_bin; static_cast<double>(k) * kBinHz < right; ++k) {
      const double hz = static_cast<double>(k) * kBinHz;
      const double weight =
          hz <= centre ? (hz - left) / (centre - left) : (right - hz) / (right - centre);
      band.weights.push_back(static_cast<float>(std::max(0.0, weight)));
    }
  }
  return bank;
}

std::expected<SpeechFeatureExtractor, FfmpegError> SpeechFeatureExtractor::make() {
  auto fft = Fft::make(kSpeechFftSize, FftDirection::Forward);
  if (!fft) return std::unexpected(fft.error());
  return SpeechFeatureExtractor(std::move(*fft), mel_filter_bank());
}

// Everything computed here depends on constants alone, which lets the const methods reuse it for
// any input.
SpeechFeatureExtractor::SpeechFeatureExtractor(Fft fft, std::vector<MelBand> bank)
    : fft_(std::move(fft)),
      bank_(std::move(bank)),
      window_(kSpeechFrameLength),
      dct_(kCepstralCount * kMelBandCount) {
  for (size_t n = 0; n < kSpeechFrameLength; ++n) {
    // Dividing by the length less one makes the window symmetric, with zero at both sample 0 and
    // sample 399.
    window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                      (kSpeechFrameLength - 1));
  }
  // DCT-II, orthonormal, rows c1 .. c20.
  const double scale = std::sqrt(2.0 / kMelBandCount);
  // Row j holds coefficient j + 1, so c0 is left out. Each remaining row sums to zero over the
  // bands, so a gain change that adds the same amount to each log energy leaves the cepstrum
  // alone.
  for (size_t j = 0; j < kCepstralCount; ++j) {
    for (size_t m = 0; m < kMelBandCount; ++m) {
      dct_[j * kMelBandCount + m] =
          scale * std::cos(std::numbers::pi * static_cast<double>(j + 1) *
                           (static_cast<double>(m) + 0.5) / kMelBandCount);
    }
  }
}

void SpeechFeatureExtractor::transform_pair(std::span<const float> a, std::span<const float> b,
                                            std::span<std::complex<double>> buffer,
                                            std::span<std::complex<double>> spectrum) const {
  // The buffer is reused between calls: samples past 400 must be zero padding, and an empty b must
  // leave no imaginary part from the previous pair. Neither frame may be longer than the window.
  std::fill(buffer.begin(), buffer.end(), std::complex<double>{});
  for (size_t n = 0; n < a.size(); ++n) buffer[n].real(finite_or_zero(a[n]) * window_[n]);
  for (size_t n = 0; n < b.size(); ++n) buffer[n].imag(finite_or_zero(b[n]) * window_[n]);
  fft_.run(buffer, spectrum);
}

// The spectrum of two real frames packed as one complex one: frame a's bin k
// is (Z[k] + conj Z[N-k]) / 2, frame b's is (Z[k] - conj Z[N-k]) / 2i.
void SpeechFeatureExtractor::bands_of(std::span<const std::complex<double>> spectrum, bool second,
                                      std::span<double, kMelBandCount> out) const {
  std::array<double, kHalfSpectrum> power{};
  for (size_t k = 0; k < kHalfSpectrum; ++k) {
    // The modulo makes bin 0 its own mirror; without it the index would be 512, one past the end.
    const std::complex<double> mirror = std::conj(spectrum[(kSpeechFftSize - k) % kSpeechFftSize]);
    const std::complex<double> bin = second ? spectrum[k] - mirror : spectrum[k] + mirror;
    // The norm is a squared magnitude, so the halving becomes a quarter, and dividing by i for the
    // second frame changes no magnitude.
    power[k] = std::norm(bin) / 4.0;
  }
  for (size_t m = 0; m < kMelBandCount; ++m) {
    const MelBand& band = bank_[m];
    double sum = 0;
    for (size_t i = 0; i < band.weights.size(); ++i)
      sum += band.weights[i] * power[band.first_bin + i];
    out[m] = sum;
  }
}

std::array<double, kMelBandCount> SpeechFeatureExtractor::band_energies(
    std::span<const float> frame) const {
  std::vector<std::complex<double>> buffer(kSpeechFftSize);
  std::vector<std::complex<double>> spectrum(kSpeechFftSize);
  // Cutting the frame keeps the window from being read past its end; a shorter frame is padded
  // with zeros.
  transform_pair(frame.first(std::min(frame.size(), kSpeechFrameLength)), {}, buffer, spectrum);
  std::array<double, kMelBandCount> energies{};
  bands_of(spectrum, false, energies);
  return energies;
}

SpeechFeatures SpeechFeatureExtractor::run(std::span<const float> samples) const {
  SpeechFeatures features;
  // Must come before the subtraction below, which is unsigned and would wrap.
  if (samples.size() < kSpeechFrameLength) return features;
  // Samples after the last whole frame are dropped: 16000 give 1 + 15600 / 160 = 98 frames.
  features.frames = 1 + (samples.size() - kSpeechFrameLength) / kSpeechFrameHop;
  features.cepstra.resize(features.frames * kCepstralCount);
  features.level_db.resize(features.frames);
  features.speech.resize(features.frames);
  features.log_pitch.resize(features.frames);

  std::vector<std::complex<double>> buffer(kSpeechFftSize);
  std::vector<std::complex<double>> spectrum(kSpeechFftSize);
  std::array<double, kMelBandCount> energies{};
  const auto frame_at = [&](size_t i) {
    return samples.subspan(i * kSpeechFrameHop, kSpeechFrameLength);
  };
  // Replaces the energies with their logarithms in place, so bands_of has to refill the array
  // before each call.
  const auto write_cepstrum = [&](size_t i) {
    for (double& energy : energies) energy = std::log(std::max(energy, kLogEnergyFloor));
    float* out = features.cepstra.data() + i * kCepstralCount;
    for (size_t j = 0; j < kCepstralCount; ++j) {
      const double* row = dct_.data() + j * kMelBandCount;
      double sum = 0;
      for (size_t m = 0; m < kMelBandCount; ++m) sum += row[m] * energies[m];
      out[j] = static_cast<float>(sum);
    }
  };
  // With an odd count the last frame is transformed alone, with an empty partner.
  for (size_t i = 0; i < features.frames; i += 2) {
    const bool pair = i + 1 < features.frames;
    transform_pair(frame_at(i), pair ? frame_at(i + 1) : std::span<const float>{}, buffer,
                   spectrum);
    bands_of(spectrum, false, energies);
    write_cepstrum(i);
    if (pair) {
      // Takes the second frame from the spectrum already computed, which saves a transform.
      bands_of(spectrum, true, energies);
      write_cepstrum(i + 1);
    }
  }

  for (size_t i = 0; i < features.frames; ++i)
    features.level_db[i] = static_cast<float>(frame_level_db(frame_at(i)));
  // Selection reorders its input, and the levels themselves must stay in frame order.
  std::vector<float> sorted = features.level_db;
  const auto loud = sorted.begin() + static_cast<std::ptrdiff_t>(
                                         kLoudQuantile * static_cast<double>(sorted.size() - 1));
  std::nth_element(sorted.begin(), loud, sorted.end());
  // Loud frames at -10 dB put the threshold at -45; at -40 dB the floor of -55 holds instead of
  // -75.
  const double threshold =
      std::max(kSpeechFloorDb, static_cast<double>(*loud) - kSpeechBelowLoudDb);
  size_t speech_frames = 0;
  for (size_t i = 0; i < features.frames; ++i) {
    features.speech[i] = features.level_db[i] > threshold ? 1 : 0;
    speech_frames += features.speech[i];
    if (features.speech[i] != 0) features.log_pitch[i] = frame_log_pitch(frame_at(i));
  }

  // The mean of the speech frames (of all, when none is speech) is the
  // channel and the room rather than the voice.
  std::array<double, kCepstralCount> mean{};
  const bool any_speech = speech_frames > 0;
  for (size_t i = 0; i < features.frames; ++i) {
    if (any_speech && features.speech[i] == 0) continue;
    const std::span<const float> c = features.cepstrum(i);
    for (size_t j = 0; j < kCepstralCount; ++j) mean[j] += c[j];
  }
  // Not zero in either case: run has returned already if there were no frames.
  const double counted = static_cast<double>(any_speech ? speech_frames : features.frames);
  for (double& value : mean) value /= counted;
  for (size_t i = 0; i < features.frames; ++i) {
    // The mean is subtracted from non-speech frames as well, so all cepstra share one reference.
    float* c = features.cepstra.data() + i * kCepstralCount;
    for (size_t j = 0; j < kCepstralCount; ++j) c[j] -= static_cast<float>(mean[j]);
  }
  return features;
}

}  // namespace vc
