// A time scaled by a ratio of whole numbers, exactly.
#pragma once

#include <cstdint>
#include <expected>

#include "core/time/rational.h"

namespace vc {

// r × factor / divisor, reduced; Overflow when it does not fit. A divisor of
// 0 counts as 1.
[[nodiscard]] std::expected<Rational, RationalError> rational_scale(const Rational& r,
                                                                    uint64_t factor,
                                                                    uint64_t divisor);

}  // namespace vc
