// Small builders for tests of exact time: a rational written as q(1, 2).
#pragma once

#include <cstdint>
#include <limits>

#include "core/time/rational.h"

namespace vc::testing {

inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

inline Rational q(int64_t num, int64_t den = 1) {
  return Rational{num, den};
}

}  // namespace vc::testing
