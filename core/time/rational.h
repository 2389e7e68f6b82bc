// Exact time: a non-negative rational number of seconds, always held reduced.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vc {

// __extension__ keeps -Wpedantic quiet about the GCC 128-bit type.
__extension__ typedef __int128 i128;

struct Rational {
  int64_t num = 0;
  int64_t den = 1;
};

// Ordering and equality compare cross products in 128 bits, so they are exact
// and also hold for unreduced operands (1/2 == 2/4). They sit in the header
// because every time query runs them; on the tick grid most operands share a
// denominator, which needs no product at all.
inline std::strong_ordering operator<=>(const Rational& a, const Rational& b) {
  if (a.den == b.den) return a.num <=> b.num;
  const i128 lhs = i128{a.num} * b.den;
  const i128 rhs = i128{b.num} * a.den;
  return lhs <=> rhs;
}

inline bool operator==(const Rational& a, const Rational& b) {
  if (a.den == b.den) return a.num == b.num;
  return (a <=> b) == 0;
}

// The same value with the same parts: 1/2 is not identical to 2/4.
inline bool identical(const Rational& a, const Rational& b) {
  return a.num == b.num && a.den == b.den;
}

enum class RationalErrorKind { NonPositiveDenominator, NegativeNumerator, Overflow };

struct RationalError {
  RationalErrorKind kind;
  int64_t value = 0;  // the offending part; unused for Overflow
  bool operator==(const RationalError&) const = default;
};

std::string rational_error_text(const RationalError& error);

// The one door for outside values: refuses a non-positive denominator, then a
// negative numerator, and reduces.
[[nodiscard]] std::expected<Rational, RationalError> rational_from_parts(int64_t num, int64_t den);

// Divides both parts by their gcd and tests nothing; for callers that already
// guarantee num >= 0 and den > 0.
Rational rational_reduce(int64_t num, int64_t den);
inline Rational rational_reduce(const Rational& t) {
  return rational_reduce(t.num, t.den);
}

// The nearest double, for measures that need not be exact.
inline double rational_to_double(const Rational& t) {
  return static_cast<double>(t.num) / static_cast<double>(t.den);
}

inline Rational rational_whole(int64_t seconds) {
  return Rational{seconds, 1};
}

[[nodiscard]] std::expected<Rational, RationalError> rational_add(const Rational& a,
                                                                  const Rational& b);

// a - b; an empty optional is the negative outcome (a < b), which is not an error.
[[nodiscard]] std::expected<std::optional<Rational>, RationalError> rational_checked_sub(
    const Rational& a, const Rational& b);

// a - b, or zero when b >= a.
[[nodiscard]] std::expected<Rational, RationalError> rational_saturating_sub(const Rational& a,
                                                                             const Rational& b);

// Whether the parts are those rational_from_parts would give back: den > 0,
// num >= 0 and reduced.
bool is_valid_reduced(const Rational& r);

// The debug spelling used in error texts: "Rational { num: 1, den: 3 }".
std::string rational_debug_text(const Rational& r);

}  // namespace vc
