/*
 * Moves exact rational times from one time line to another and prints optional times for the
 * trace. Arithmetic stays in Rational with errors passed on; floating point enters only when text
 * is made.
 */
#include "core/media/media_time.h"

#include <fmt/format.h>

namespace vc {

std::expected<Rational, RationalError> rebase_time(const Rational& base, const Rational& origin,
                                                   const Rational& time) {
  // A time before the origin saturates to zero and lands on the base. With base 10, origin 2 and
  // time 5/2, the past is 1/2 and the result 21/2.
  const std::expected<Rational, RationalError> past = rational_saturating_sub(time, origin);
  if (!past) return std::unexpected(past.error());
  return rational_add(base, *past);
}

std::expected<Rational, RationalError> rebase_time_record(const RebaseTimes& times) {
  return rebase_time(times.base, times.origin, times.time);
}

std::vector<std::string> format_optional_times(std::span<const std::optional<Rational>> times) {
  std::vector<std::string> texts;
  texts.reserve(times.size());
  for (const std::optional<Rational>& time : times) {
    texts.push_back(time ? fmt::format("{:.3f}", static_cast<double>(time->num) /
                                                     static_cast<double>(time->den))
                         : "none");
  }
  return texts;
}

}  // namespace vc
