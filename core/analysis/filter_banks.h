// The octave bands of the noise-floor analysis and the bands of the room-echo
// estimate, each a band-pass biquad of constant 0 dB peak gain (Q = sqrt 2) at
// a band centre whose upper edge lies below the Nyquist frequency.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vc {

// Level statistics of one measurement: windows of `window` frames, each the
// mean of `frame_size` samples, binned by level in 0.25 dB steps from -120 dB.
struct LevelCollector {
  static constexpr size_t kBins = 480;
  std::array<uint64_t, kBins> bins{};
  uint32_t window = 1;      // frames per window
  uint32_t frame_size = 1;  // samples averaged into one frame value
  double sum = 0;           // squared frame values of the window in progress
  uint32_t count = 0;       // frames in the window in progress
  uint64_t windows = 0;     // windows binned so far
  bool operator==(const LevelCollector&) const = default;
};

// One biquad section, y[n] = b0 x[n] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2] with
// its coefficients normalised by a0 (b1 is 0), and its history: the last two
// inputs, then the last two outputs.
struct BandPassSection {
  double b0 = 0;
  double b2 = 0;
  double a1 = 0;
  double a2 = 0;
  std::array<double, 4> history{};
  bool operator==(const BandPassSection&) const = default;
};

struct BandCollector {
  LevelCollector levels;
  double b0 = 0;
  double b2 = 0;
  double a1 = 0;
  double a2 = 0;
  std::array<double, 4> history{};  // x[n-1], x[n-2], y[n-1], y[n-2]
  bool operator==(const BandCollector&) const = default;
};

struct RoomEchoBand {
  std::vector<double> envelope;  // one mean-square energy per finished block
  BandPassSection first;
  BandPassSection second;  // filters the output of `first`
  double block_sum = 0;
  bool operator==(const RoomEchoBand&) const = default;
};

inline constexpr std::array<double, 7> kOctaveBandCentresHz = {125,  250,  500, 1000,
                                                               2000, 4000, 8000};
inline constexpr std::array<double, 4> kRoomEchoBandCentresHz = {500, 1000, 2000, 4000};

// Whether a band at `centre_hz` fits below the Nyquist frequency of `sample_rate`.
bool band_fits(double sample_rate, double centre_hz);

// The section for `centre_hz`, at rest.
BandPassSection band_pass_section(double sample_rate, double centre_hz);

// One collector per octave band that fits, windows of max(1, rate / 20) samples.
std::vector<BandCollector> new_octave_band_collectors(uint32_t sample_rate);

// One band per room-echo centre that fits, both sections alike and at rest.
std::vector<RoomEchoBand> new_room_echo_band_filters(double sample_rate);

}  // namespace vc
