/*
 * Builds the list in a single pass and stops at the first rational operation that fails, so a
 * caller never receives a partly filled list.
 */
#include "core/edit/bucket_times.h"

#include "core/time/rational_scale.h"

namespace vc {

std::expected<std::optional<std::vector<Rational>>, RationalError> bucket_midpoint_times(
    const Rational& start, const Rational& length, uint32_t n) {
  if (length.num == 0 || n == 0) return std::nullopt;
  std::vector<Rational> times;
  times.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    // For length 9 and n = 9, i = 4 gives 9 × 9 / 18 = 9/2. Both factors are 64-bit, so doubling a
    // large n cannot wrap.
    auto offset = rational_scale(length, 2 * i + 1, 2 * uint64_t{n});
    if (!offset) return std::unexpected(offset.error());
    auto time = rational_add(start, *offset);
    if (!time) return std::unexpected(time.error());
    times.push_back(*time);
  }
  return times;
}

}  // namespace vc
