// The equal-power crossfade every audio renderer uses where the render plan
// joins two segments with a crossfade: playback, audio export and the
// programme analysis.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/time/rational.h"

namespace vc {

// Both buffers interleaved, from the crossfade's start. n = floor(rate ×
// duration) frames, cut to what each buffer holds; frame j is outgoing × cos θ
// + incoming × sin θ with θ = (j + 0.5) / n × π/2 in single precision, so
// neither gain is exactly 0 or 1 at the ends. Empty when channels is 0.
std::vector<float> mix_equal_power_crossfade(std::span<const float> outgoing,
                                             std::span<const float> incoming,
                                             const Rational& duration, uint32_t rate,
                                             uint16_t channels);

}  // namespace vc
