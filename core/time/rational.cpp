/*
 * Builds, reduces, adds and subtracts exact fractions of int64 parts. Outside values enter through
 * rational_from_parts, which checks the signs and reduces in 64 bits. Sums and differences are
 * formed as 128-bit cross products and handed to reduce_wide, so overflow is judged only after
 * reduction. The arithmetic relies on operands with num >= 0 and den > 0 and does not test them
 * again.
 */
#include "core/time/rational.h"

#include <fmt/format.h>

#include <bit>
#include <limits>
#include <utility>

#include "core/time/internal/wide.h"

namespace vc {

std::string rational_error_text(const RationalError& error) {
  switch (error.kind) {
    case RationalErrorKind::NonPositiveDenominator:
      return fmt::format("denominator must be positive, got {}", error.value);
    case RationalErrorKind::NegativeNumerator:
      return fmt::format("numerator must be non-negative, got {}", error.value);
    case RationalErrorKind::Overflow:
      return "rational arithmetic overflowed i64 range";
  }
  // Reached only by a kind outside the enumerators, as each of them returns above.
  return {};
}

namespace {

// Stein's algorithm: shifts and subtractions, where Euclid's divides at each
// step. b > 0.
uint64_t binary_gcd(uint64_t a, uint64_t b) {
  // Zero has no lowest set bit: countr_zero would give 64, and a shift by the full width is
  // undefined.
  if (a == 0) return b;
  // The powers of two common to both, put back at the end. For 48 and 180 it is 2; the odd parts 3
  // and 45 meet at 3, and 3 << 2 gives 12.
  const int shift = std::countr_zero(a | b);
  a >>= std::countr_zero(a);
  do {
    b >>= std::countr_zero(b);
    // Both are odd here, so with the smaller in a the difference is even and never wraps below
    // zero.
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b != 0);
  return a << shift;
}

}  // namespace

std::expected<Rational, RationalError> rational_from_parts(int64_t num, int64_t den) {
  if (den <= 0)
    return std::unexpected(RationalError{RationalErrorKind::NonPositiveDenominator, den});
  if (num < 0) return std::unexpected(RationalError{RationalErrorKind::NegativeNumerator, num});
  // Both parts are non-negative here, so 64 bits hold their divisor; a stored
  // transcript reduces four of them per word as it loads.
  const auto divisor =
      static_cast<int64_t>(binary_gcd(static_cast<uint64_t>(num), static_cast<uint64_t>(den)));
  if (divisor == 1) return Rational{num, den};
  return Rational{num / divisor, den / divisor};
}

Rational rational_reduce(int64_t num, int64_t den) {
  i128 divisor = gcd128(num, den);
  // Only 0/0 has a zero divisor; it comes back as 0/0.
  if (divisor == 0) divisor = 1;
  return Rational{static_cast<int64_t>(num / divisor), static_cast<int64_t>(den / divisor)};
}

std::expected<Rational, RationalError> rational_add(const Rational& a, const Rational& b) {
  return reduce_wide(i128{a.num} * b.den + i128{b.num} * a.den, i128{a.den} * b.den);
}

std::expected<std::optional<Rational>, RationalError> rational_checked_sub(const Rational& a,
                                                                           const Rational& b) {
  // Must come first, because reduce_wide needs a non-negative numerator.
  if (a < b) return std::optional<Rational>{};
  auto difference = reduce_wide(i128{a.num} * b.den - i128{b.num} * a.den, i128{a.den} * b.den);
  if (!difference) return std::unexpected(difference.error());
  return std::optional<Rational>{*difference};
}

std::expected<Rational, RationalError> rational_saturating_sub(const Rational& a,
                                                               const Rational& b) {
  auto difference = rational_checked_sub(a, b);
  if (!difference) return std::unexpected(difference.error());
  // This value_or belongs to the inner optional, so only a negative outcome turns into zero.
  return difference->value_or(Rational{0, 1});
}

bool is_valid_reduced(const Rational& r) {
  // A zero is valid only as 0/1: for 0/5 the gcd is 5.
  return r.den > 0 && r.num >= 0 && gcd128(r.num, r.den) == 1;
}

std::string rational_debug_text(const Rational& r) {
  return fmt::format("Rational {{ num: {}, den: {} }}", r.num, r.den);
}

}  // namespace vc
