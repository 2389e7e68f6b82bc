#include "core/export/stream_clock.h"

#include <limits>

namespace vc {
namespace {

// ceil(n / d) for d >= 1, negative quotients rounded up as well.
i128 ceil_div(i128 n, i128 d) {
  i128 q = n / d;
  if (n % d != 0 && n > 0) ++q;
  return q;
}

// floor(n / d) for d >= 1.
i128 floor_div(i128 n, i128 d) {
  i128 q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}

enum class Rule : uint8_t { TicksRoundedUp, SlotsUpToFloor };

int64_t advance(StreamClock& clock, int64_t num, int64_t den, Rule rule) {
  constexpr i128 kMax = std::numeric_limits<int64_t>::max();
  constexpr i128 kMin = std::numeric_limits<int64_t>::min();
  i128 n = 0;
  i128 d = 0;
  if (__builtin_mul_overflow(i128{num}, clock.multiplier, &n)) return 0;  // out of range
  if (__builtin_mul_overflow(i128{den}, clock.divisor, &d)) {
    // beyond 128 bits: below 1 counts as 1, a huge positive divisor as the
    // largest 64-bit one, which leaves the same ticks in range
    d = (den < 0) != (clock.divisor < 0) ? 1 : kMax;
  }
  if (d < 1) d = 1;
  const i128 v = rule == Rule::TicksRoundedUp ? ceil_div(n, d) : floor_div(n, d) + 1;
  if (v > kMax || v < kMin) return 0;
  const i128 rise = v - clock.largest;
  if (rise <= 0) return 0;
  clock.largest = static_cast<int64_t>(v);
  return static_cast<int64_t>(rise);
}

}  // namespace

int64_t advance_stream_clock(StreamClock& clock, int64_t num, int64_t den) {
  return advance(clock, num, den, Rule::TicksRoundedUp);
}

int64_t fill_stream_clock_slots(StreamClock& clock, int64_t num, int64_t den) {
  return advance(clock, num, den, Rule::SlotsUpToFloor);
}

}  // namespace vc
