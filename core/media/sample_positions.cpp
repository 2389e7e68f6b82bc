/*
 * Converts the start and end of each time range to sample positions, keeping the order and number
 * of the ranges.
 */
#include "core/media/sample_positions.h"

#include <algorithm>
#include <limits>

namespace vc {

namespace {

int64_t sample_position(const Rational& time, uint32_t rate) {
  // A denominator below 1 counts as 1, which avoids dividing by zero: 3/2 at 44100 gives 66150,
  // and 2/0 gives 88200.
  const i128 position = i128{time.num} * rate / std::max<int64_t>(time.den, 1);
  return static_cast<int64_t>(std::clamp<i128>(position, std::numeric_limits<int64_t>::min(),
                                               std::numeric_limits<int64_t>::max()));
}

}  // namespace

std::vector<std::pair<int64_t, int64_t>> ranges_to_sample_positions(
    std::span<const TimeRange> ranges, uint32_t rate) {
  std::vector<std::pair<int64_t, int64_t>> positions;
  positions.reserve(ranges.size());
  for (const TimeRange& range : ranges) {
    positions.emplace_back(sample_position(range.start, rate), sample_position(range.end, rate));
  }
  return positions;
}

}  // namespace vc
