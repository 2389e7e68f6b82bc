#include "core/time/rational_scale.h"

#include <algorithm>

#include "core/time/internal/wide.h"

namespace vc {

std::expected<Rational, RationalError> rational_scale(const Rational& r, uint64_t factor,
                                                      uint64_t divisor) {
  // A part below 2^63 times a factor below 2^64 stays below 2^127.
  const auto wide = [](int64_t part, uint64_t by) { return i128{part} * static_cast<i128>(by); };
  return reduce_wide(wide(r.num, factor), wide(r.den, std::max<uint64_t>(divisor, 1)));
}

}  // namespace vc
