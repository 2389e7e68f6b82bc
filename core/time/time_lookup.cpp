/*
 * Binary searches over an ascending list, giving the neighbour at or below a time, or the closer
 * of the two neighbours around it.
 */
#include "core/time/time_lookup.h"

#include <algorithm>

namespace vc {

std::optional<Rational> last_time_at_or_before(std::span<const Rational> sorted,
                                                const Rational& x) {
  const auto after = std::upper_bound(sorted.begin(), sorted.end(), x);
  if (after == sorted.begin()) return std::nullopt;
  return *(after - 1);
}

std::optional<Rational> nearest_time(std::span<const Rational> sorted, const Rational& x) {
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), x);
  const bool has_after = at != sorted.end();
  const bool has_before = at != sorted.begin();
  if (!has_before && !has_after) return std::nullopt;
  if (!has_before) return *at;
  if (!has_after) return *(at - 1);

  const Rational before = *(at - 1);
  const Rational after = *at;
  auto d_before = rational_checked_sub(x, before);
  auto d_after = rational_checked_sub(after, x);
  // Nullopt therefore means either an empty list or a difference that could not be formed.
  if (!d_before || !d_after || !*d_before || !*d_after) return std::nullopt;
  // With 0 and 2 around x = 1 both differences are 1, and the strict test keeps 0.
  return **d_after < **d_before ? after : before;
}

}  // namespace vc
