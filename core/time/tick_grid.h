// The tick grid on which every time held by the edit lies, and conversions to
// ticks, microseconds and frames.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "core/time/rational.h"

namespace vc {

// 2^12 x 3^4 x 5^6 x 7^2: every sample instant of the usual audio rates and every
// frame instant of the usual frame rates is a whole number of ticks.
inline constexpr int64_t kTicksPerSecond = 254016000000;

enum class Direction { Earlier, Later };

bool is_on_tick_grid(const Rational& t);

// The tick count of t, or none when t is off the grid or the count does not fit.
std::optional<int64_t> exact_ticks(const Rational& t);

// A tick count for any t: an off-grid time counts the whole ticks below it, and a
// count that does not fit is INT64_MAX.
int64_t saturating_ticks(const Rational& t);

// The greatest grid time not above t. Beyond the grid's 64-bit range (about
// 36 million seconds, far past any source) t is returned reduced but unfloored.
Rational floor_to_tick_grid(const Rational& t);

// Whole microseconds, truncated and clamped to the signed 64-bit range.
int64_t rational_to_micros(const Rational& t);

// Whole milliseconds rounded to nearest, halves up, clamped to the signed 64-bit
// range; 0 for a zero denominator.
int64_t rational_to_rounded_millis(const Rational& t);

// The frame instant of fps nearest to t, halfway going later; none for a frame
// rate whose parts are not positive or a result that does not fit.
std::optional<Rational> snap_to_frame_grid(const Rational& fps, const Rational& t);

struct GridMove {
  Rational point;
  Rational by;
  bool operator==(const GridMove&) const = default;
};

// Moves a (point, distance) pair onto the grid so that it goes from a grid point to
// a grid point; the moved position is floored, not the distance.
GridMove floor_move_to_tick_grid(const Rational& point, const Rational& by, Direction direction);

}  // namespace vc
