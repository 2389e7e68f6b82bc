// Times spread over a span: the middles of equal parts of it, where a scan
// samples the programme.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/time/rational.h"

namespace vc {

// start + (2i + 1) × length / (2n) for i = 0 .. n - 1; none when the length
// or n is 0.
[[nodiscard]] std::expected<std::optional<std::vector<Rational>>, RationalError>
bucket_midpoint_times(const Rational& start, const Rational& length, uint32_t n);

}  // namespace vc
