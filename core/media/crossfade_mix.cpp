/*
 * Mixes the end of one buffer into the start of another with cosine and sine gains. The frame
 * count is settled first, in integers, and the gains are then computed once per frame and shared
 * by its channels.
 */
#include "core/media/crossfade_mix.h"

#include <algorithm>
#include <cmath>

namespace vc {

namespace {

// π/2 as the single-precision constant the mix has always used.
constexpr float kHalfPi = 1.5707964f;

}  // namespace

std::vector<float> mix_equal_power_crossfade(std::span<const float> outgoing,
                                             std::span<const float> incoming,
                                             const Rational& duration, uint32_t rate,
                                             uint16_t channels) {
  if (channels == 0 || duration.den <= 0) return {};
  // Multiplying before dividing keeps the result exact: 8 × 3 / 8 is 3 frames. 128 bits hold the
  // full product.
  const i128 wanted = i128{rate} * duration.num / duration.den;
  // The division drops a partial last frame: three stereo samples hold one frame.
  const size_t held = std::min(outgoing.size(), incoming.size()) / channels;
  // With zero frames the loop never runs, so n is not used as a divisor.
  const size_t frames =
      wanted <= 0 ? 0 : static_cast<size_t>(std::min<i128>(wanted, static_cast<i128>(held)));
  std::vector<float> mixed(frames * channels);
  const float n = static_cast<float>(frames);
  for (size_t j = 0; j < frames; ++j) {
    const float theta = (static_cast<float>(j) + 0.5f) / n * kHalfPi;
    const float gain_out = std::cos(theta);
    const float gain_in = std::sin(theta);
    for (size_t c = 0; c < channels; ++c) {
      const size_t at = j * channels + c;
      mixed[at] = outgoing[at] * gain_out + incoming[at] * gain_in;
    }
  }
  return mixed;
}

}  // namespace vc
