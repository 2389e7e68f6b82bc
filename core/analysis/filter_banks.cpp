/*
 * Derives band-pass coefficients and builds a filter at rest for each band centre that fits the
 * sample rate. The centre tables ascend, so centres that do not fit drop off the end and the
 * others keep their table index.
 */
#include "core/analysis/filter_banks.h"

#include <algorithm>
#include <cmath>

namespace vc {

bool band_fits(double sample_rate, double centre_hz) {
  // The upper edge is half an octave up, a factor of sqrt 2: 8000 Hz reaches 11314 Hz and needs a
  // rate above 22627 Hz.
  return sample_rate * 0.5 > centre_hz * 1.4142135623730951;
}

BandPassSection band_pass_section(double sample_rate, double centre_hz) {
  const double omega = 6.283185307179586 * centre_hz / sample_rate;
  const double alpha = std::sin(omega) / 2.8284271247461903;
  const double a0 = 1 + alpha;
  BandPassSection section;
  section.b0 = alpha / a0;
  section.b2 = -alpha / a0;
  section.a1 = -2 * std::cos(omega) / a0;
  section.a2 = (1 - alpha) / a0;
  return section;
}

std::vector<BandCollector> new_octave_band_collectors(uint32_t sample_rate) {
  const double rate = sample_rate;
  // Integer division gives 0 for rates below 20, hence the floor of 1.
  const uint32_t window = std::max<uint32_t>(1, sample_rate / 20);
  std::vector<BandCollector> bands;
  for (const double centre : kOctaveBandCentresHz) {
    if (!band_fits(rate, centre)) continue;
    const BandPassSection filter = band_pass_section(rate, centre);
    BandCollector& band = bands.emplace_back();
    band.levels.window = window;
    band.b0 = filter.b0;
    band.b2 = filter.b2;
    band.a1 = filter.a1;
    band.a2 = filter.a2;
  }
  return bands;
}

std::vector<RoomEchoBand> new_room_echo_band_filters(double sample_rate) {
  std::vector<RoomEchoBand> bands;
  for (const double centre : kRoomEchoBandCentresHz) {
    if (!band_fits(sample_rate, centre)) continue;
    const BandPassSection section = band_pass_section(sample_rate, centre);
    RoomEchoBand& band = bands.emplace_back();
    band.first = section;
    band.second = section;
  }
  return bands;
}

}  // namespace vc
