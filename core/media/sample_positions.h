// Exact source times as sample positions at a rate.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/time/time_range.h"

namespace vc {

// (start × rate, end × rate) for each range, products in 128 bits and
// divisions truncating toward zero: the floor for the edit's non-negative
// times. [1/3, 2/3) at 48000 gives (16000, 32000).
std::vector<std::pair<int64_t, int64_t>> ranges_to_sample_positions(
    std::span<const TimeRange> ranges, uint32_t rate);

}  // namespace vc
