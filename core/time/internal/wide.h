// 128-bit helpers shared by the time module's arithmetic.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>

#include "core/time/rational.h"

namespace vc {

inline constexpr i128 kI64Max = std::numeric_limits<int64_t>::max();

// Euclid on 128-bit values; the remainder takes the sign of the dividend.
inline i128 gcd128(i128 x, i128 y) {
  while (y != 0) {
    // Most pairs shrink into 64 bits at once, where division is far cheaper.
    if (x >= 0 && y > 0 && x <= kI64Max && y <= kI64Max) {
      auto a = static_cast<uint64_t>(x), b = static_cast<uint64_t>(y);
      while (b != 0) {
        const uint64_t rest = a % b;
        a = b;
        b = rest;
      }
      return static_cast<i128>(a);
    }
    const i128 r = x % y;
    x = y;
    y = r;
  }
  return x;
}

// Reduces a wide pair (num >= 0, den > 0); Overflow when a part does not fit.
[[nodiscard]] inline std::expected<Rational, RationalError> reduce_wide(i128 num, i128 den) {
  i128 divisor = gcd128(num, den);
  if (divisor <= 1) divisor = 1;
  // Most pairs fit 64 bits, where division is far cheaper than in 128.
  if (num >= 0 && num <= kI64Max && den > 0 && den <= kI64Max) {
    const auto narrow_divisor = static_cast<uint64_t>(divisor);
    return Rational{static_cast<int64_t>(static_cast<uint64_t>(num) / narrow_divisor),
                    static_cast<int64_t>(static_cast<uint64_t>(den) / narrow_divisor)};
  }
  num /= divisor;
  den /= divisor;
  if (num > kI64Max || den > kI64Max)
    return std::unexpected(RationalError{RationalErrorKind::Overflow});
  return Rational{static_cast<int64_t>(num), static_cast<int64_t>(den)};
}

}  // namespace vc
