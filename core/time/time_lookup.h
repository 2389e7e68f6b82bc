// Lookups of a time in a list of times sorted ascending.
#pragma once

#include <optional>
#include <span>

#include "core/time/rational.h"

namespace vc {

// The greatest element not above x.
std::optional<Rational> last_time_at_or_before(std::span<const Rational> sorted, const Rational& x);

// The element nearest to x; a tie goes to the earlier one.
std::optional<Rational> nearest_time(std::span<const Rational> sorted, const Rational& x);

}  // namespace vc
