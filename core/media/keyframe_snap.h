// Snapping thumbnail times to the keyframes of a source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/time/rational.h"

namespace vc {

// Each time in microseconds, replaced by the keyframe nearest to it (a tie
// going to the earlier) when that lies within `tolerance_micros`. Without
// keyframe times every time stays.
std::vector<int64_t> snap_times_to_keyframes(
    std::span<const int64_t> times_micros,
    std::optional<std::span<const Rational>> sorted_keyframes, int64_t tolerance_micros);

}  // namespace vc
