/*
 * Moves requested times onto nearby keyframes. The caller's times are copied, and each copy goes
 * through snap_time on its own, so order, count and duplicates are kept.
 */
#include "core/media/keyframe_snap.h"

#include <algorithm>

#include "core/time/tick_grid.h"
#include "core/time/time_lookup.h"

namespace vc {
namespace {

int64_t snap_time(int64_t t, std::span<const Rational> keyframes, int64_t tolerance) {
  // Only the lookup clamps a negative time to 0; the distance below still uses t itself, so -5
  // lies 5 from a keyframe at 0.
  const auto nearest = nearest_time(keyframes, rational_reduce(std::max<int64_t>(t, 0), 1'000'000));
  if (!nearest) return t;
  const int64_t keyframe = rational_to_micros(*nearest);
  // In 128 bits, since a saturated keyframe time minus a negative t overflows.
  const i128 distance = static_cast<i128>(t) - keyframe;
  const i128 magnitude = distance < 0 ? -distance : distance;
  return magnitude <= tolerance ? keyframe : t;
}

}  // namespace

std::vector<int64_t> snap_times_to_keyframes(
    std::span<const int64_t> times_micros,
    std::optional<std::span<const Rational>> sorted_keyframes, int64_t tolerance_micros) {
  std::vector<int64_t> snapped(times_micros.begin(), times_micros.end());
  if (!sorted_keyframes) return snapped;
  for (int64_t& t : snapped) t = snap_time(t, *sorted_keyframes, tolerance_micros);
  return snapped;
}

}  // namespace vc
