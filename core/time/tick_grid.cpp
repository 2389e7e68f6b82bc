/*
 * Converts exact times to ticks, microseconds, milliseconds and frame instants, and floors times
 * onto the tick grid. A reduced time lies on the grid when its denominator divides
 * kTicksPerSecond, so the grid functions reduce first. Products are taken in 128 bits before the
 * division, and results are then checked or clamped to 64 bits.
 */
#include "core/time/tick_grid.h"

#include <algorithm>
#include <limits>

#include "core/time/internal/wide.h"

namespace vc {

namespace {

constexpr int64_t kI64MaxValue = std::numeric_limits<int64_t>::max();

bool divides_grid(int64_t den) {
  // The sign test comes first, so a zero denominator never reaches the remainder.
  return den > 0 && kTicksPerSecond % den == 0;
}

}  // namespace

bool is_on_tick_grid(const Rational& t) {
  return divides_grid(rational_reduce(t).den);
}

std::optional<int64_t> exact_ticks(const Rational& t) {
  const Rational r = rational_reduce(t);
  if (!divides_grid(r.den)) return std::nullopt;
  // The inner division is exact: for 1001/24000 it gives 10584000 ticks, times 1001.
  const i128 ticks = i128{r.num} * (kTicksPerSecond / r.den);
  if (ticks > kI64Max || ticks < -kI64Max) return std::nullopt;
  return static_cast<int64_t>(ticks);
}

int64_t saturating_ticks(const Rational& t) {
  if (auto ticks = exact_ticks(t)) return *ticks;
  if (auto ticks = exact_ticks(floor_to_tick_grid(t))) return *ticks;
  // Reached when even the floored time has no count, as for 1/0.
  return kI64MaxValue;
}

Rational floor_to_tick_grid(const Rational& t) {
  const Rational r = rational_reduce(t);
  if (r.den <= 0 || divides_grid(r.den)) return r;
  // For 1/11 this drops the fraction of 23092363636.36.
  const i128 ticks = i128{r.num} * kTicksPerSecond / r.den;
  return reduce_wide(ticks, kTicksPerSecond).value_or(r);
}

int64_t rational_to_micros(const Rational& t) {
  const i128 den = t.den < 1 ? 1 : t.den;
  const i128 micros = i128{t.num} * 1000000 / den;
  if (micros > kI64Max) return kI64MaxValue;
  if (micros < -kI64Max - 1) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(micros);
}

int64_t rational_to_rounded_millis(const Rational& t) {
  if (t.den == 0) return 0;
  const i128 millis = (i128{t.num} * 1000 + t.den / 2) / t.den;
  return static_cast<int64_t>(std::clamp<i128>(millis, std::numeric_limits<int64_t>::min(),
                                               std::numeric_limits<int64_t>::max()));
}

std::optional<Rational> snap_to_frame_grid(const Rational& fps, const Rational& t) {
  if (fps.num <= 0 || fps.den <= 0 || t.den <= 0) return std::nullopt;
  // Floor of t x fps + 1/2, scaled to whole numbers. At 24 fps, 1/48 gives 96/96 = 1 and 1/49
  // gives 97/98 = 0.
  const i128 n = (2 * i128{t.num} * fps.num + i128{t.den} * fps.den) / (2 * i128{t.den} * fps.den);
  if (n < 0) return std::nullopt;
  // Keeps n x fps.den inside 128 bits; no time within a source comes near.
  if (n > kI64Max) return std::nullopt;
  auto snapped = reduce_wide(n * fps.den, fps.num);
  if (!snapped) return std::nullopt;
  return *snapped;
}

GridMove floor_move_to_tick_grid(const Rational& point, const Rational& by, Direction direction) {
  const GridMove unchanged{point, by};
  if (is_on_tick_grid(point) && is_on_tick_grid(by)) return unchanged;

  // The target comes from the exact inputs; flooring the distance first could land a tick off.
  Rational target;
  if (direction == Direction::Later) {
    auto sum = rational_add(point, by);
    if (!sum) return unchanged;
    target = *sum;
  } else {
    auto difference = rational_saturating_sub(point, by);
    if (!difference) return unchanged;
    target = *difference;
  }

  // A point already on the grid keeps its parts as passed, where flooring would reduce them.
  const Rational point_floored = is_on_tick_grid(point) ? point : floor_to_tick_grid(point);
  const Rational target_floored = floor_to_tick_grid(target);
  auto distance = direction == Direction::Later
                      ? rational_saturating_sub(target_floored, point_floored)
                      : rational_saturating_sub(point_floored, target_floored);
  if (!distance) return unchanged;
  return GridMove{point_floored, *distance};
}

}  // namespace vc
