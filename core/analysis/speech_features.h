// Frame features of 16 kHz mono speech for telling voices apart: 25 ms Hann
// frames every 10 ms, the log energies of a mel filter bank, their cepstrum
// with the file's mean taken out, a frame level for a speech mask, and the
// pitch of voiced speech frames (which the cepstrum barely holds).
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/media/fft.h"

namespace vc {

inline constexpr uint32_t kSpeechFeatureRate = 16000;
inline constexpr size_t kSpeechFrameLength = 400;  // 25 ms
inline constexpr size_t kSpeechFrameHop = 160;     // 10 ms
inline constexpr size_t kSpeechFftSize = 512;
inline constexpr size_t kMelBandCount = 40;
inline constexpr double kMelLowHz = 60;
inline constexpr double kMelHighHz = 7600;
inline constexpr size_t kCepstralCount = 20;  // c1 .. c20; c0 is the loudness, not the voice

// The fundamental of a frame between these, from the autocorrelation of the
// frame taken down to 4 kHz; a frame whose best normalised correlation stays
// under kVoicedCorrelation is unvoiced.
inline constexpr double kPitchLowHz = 60;
inline constexpr double kPitchHighHz = 400;
inline constexpr double kVoicedCorrelation = 0.5;

// log2 of the frame's fundamental in Hz, 0 when unvoiced.
float frame_log_pitch(std::span<const float> frame);

// The frame starting at sample i × hop is centred at (i × hop + length / 2) / rate.
double speech_frame_centre_seconds(size_t frame);

struct SpeechFeatures {
  size_t frames = 0;
  std::vector<float> cepstra;    // frames × kCepstralCount, less the mean of the speech frames
  std::vector<float> level_db;   // mean square of the frame's samples, in dB
  std::vector<uint8_t> speech;   // 1 where the frame is loud enough to be speech
  std::vector<float> log_pitch;  // log2 of a voiced speech frame's fundamental in Hz, else 0

  std::span<const float> cepstrum(size_t frame) const {
    return std::span<const float>(cepstra).subspan(frame * kCepstralCount, kCepstralCount);
  }
};

// One triangle of the bank: its weights over the FFT bins from `first_bin`.
struct MelBand {
  size_t first_bin = 0;
  std::vector<float> weights;
};

// Triangles evenly spaced on the mel scale, each rising from the centre of the
// band below to 1 at its own centre and falling to the centre of the one above.
std::vector<MelBand> mel_filter_bank();

class SpeechFeatureExtractor {
 public:
  [[nodiscard]] static std::expected<SpeechFeatureExtractor, FfmpegError> make();

  // The mel band energies (power, not log) of one frame of kSpeechFrameLength
  // samples, Hann-windowed. Non-finite samples count as silence.
  std::array<double, kMelBandCount> band_energies(std::span<const float> frame) const;

  // Every whole frame of the samples; fewer samples than one frame give none.
  SpeechFeatures run(std::span<const float> samples) const;

 private:
  SpeechFeatureExtractor(Fft fft, std::vector<MelBand> bank);

  // Fills `spectrum` with the FFT of two windowed frames at once, a in the
  // real part and b in the imaginary part; either may be empty (silence).
  void transform_pair(std::span<const float> a, std::span<const float> b,
                      std::span<std::complex<double>> buffer,
                      std::span<std::complex<double>> spectrum) const;
  void bands_of(std::span<const std::complex<double>> spectrum, bool second,
                std::span<double, kMelBandCount> out) const;

  Fft fft_;
  std::vector<MelBand> bank_;
  std::vector<double> window_;
  std::vector<double> dct_;  // kCepstralCount × kMelBandCount
};

}  // namespace vc
