// Exact times between a play segment's source and output time lines, and the
// number form of the seek trace.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/time/rational.h"

namespace vc {

// base + max(0, time − origin), reduced, or the overflow error. A source time
// s maps to output start + max(0, s − source start), and back the same way.
[[nodiscard]] std::expected<Rational, RationalError> rebase_time(const Rational& base,
                                                                 const Rational& origin,
                                                                 const Rational& time);

struct RebaseTimes {
  Rational base;
  Rational origin;
  Rational time;
};

[[nodiscard]] std::expected<Rational, RationalError> rebase_time_record(const RebaseTimes& times);

// Each value with exactly three decimals ("0.333"), or "none".
std::vector<std::string> format_optional_times(std::span<const std::optional<Rational>> times);

}  // namespace vc
