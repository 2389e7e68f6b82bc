/*
 * Checks the exact fractions at their edges: reduction, refusal of bad parts, overflow, ordering
 * and validity. Operands are mostly built with q, which neither checks nor reduces, so a test can
 * hold forms such as 2/4 or 1/0 that rational_from_parts would change or refuse. Results are
 * compared with identical where the reduced form matters, because == also accepts 2/4 for 1/2.
 */
#include "core/time/rational.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/time/rational_testing.h"

namespace vc {
namespace {

using testing::kMax;
// Half of 2^63: one of these fits in an int64_t, but the sum of two is one more than kMax.
constexpr int64_t k2p62 = int64_t{1} << 62;

using testing::q;

TEST(RationalFromParts, ReducesOrRefusesDenominatorFirst) {
  struct Case {
    int64_t num, den;
    std::expected<Rational, RationalError> want;
    const char* text;
  };
  // Neighbours such as kMax and kMax - 1 share no factor, so that pair must come back untouched.
  // With -1/0 both parts are bad, and the denominator is the one reported.
  const Case cases[] = {
      {2, 4, q(1, 2), nullptr},
      {0, 5, q(0, 1), nullptr},
      {7, 7, q(1, 1), nullptr},
      {k2p62, int64_t{1} << 40, q(int64_t{1} << 22, 1), nullptr},
      {48, 180, q(4, 15), nullptr},
      {kMax, kMax - 1, q(kMax, kMax - 1), nullptr},
      {kMax / 7 * 7, 7 * 1000003, q(kMax / 7, 1000003), nullptr},
      {254016000000 * 3, 254016000000, q(3, 1), nullptr},
      {3, 0, std::unexpected(RationalError{RationalErrorKind::NonPositiveDenominator, 0}),
       "denominator must be positive, got 0"},
      {-1, 0, std::unexpected(RationalError{RationalErrorKind::NonPositiveDenominator, 0}),
       "denominator must be positive, got 0"},
      {1, -7, std::unexpected(RationalError{RationalErrorKind::NonPositiveDenominator, -7}),
       "denominator must be positive, got -7"},
      {-2, 3, std::unexpected(RationalError{RationalErrorKind::NegativeNumerator, -2}),
       "numerator must be non-negative, got -2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.num << "/" << c.den);
    auto got = rational_from_parts(c.num, c.den);
    // Stops the test on a mismatch, before either side is read as a value or an error it does not
    // hold.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_TRUE(identical(*got, *c.want));
    } else {
      EXPECT_EQ(got.error(), c.want.error());
      EXPECT_EQ(rational_error_text(got.error()), c.text);
    }
  }
}

TEST(RationalArithmetic, AddSubtractAndOverflow) {
  EXPECT_EQ(rational_add(q(k2p62, 1), q(k2p62, 1)).error().kind, RationalErrorKind::Overflow);
  EXPECT_EQ(rational_error_text(RationalError{RationalErrorKind::Overflow}),
            "rational arithmetic overflowed i64 range");
  EXPECT_TRUE(identical(*rational_add(q(kMax, 1), q(0, 1)), q(kMax, 1)));
  EXPECT_TRUE(identical(*rational_add(q(1, 6), q(1, 3)), q(1, 2)));

  // The result has two layers: the outer one would hold an overflow, the inner one is empty for a
  // negative difference. Hence one star here and two below.
  EXPECT_EQ(*rational_checked_sub(q(1, 3), q(1, 2)), std::nullopt);
  EXPECT_TRUE(identical(**rational_checked_sub(q(1, 2), q(1, 2)), q(0, 1)));
  EXPECT_TRUE(identical(**rational_checked_sub(q(3, 4), q(1, 4)), q(1, 2)));
  EXPECT_TRUE(identical(*rational_saturating_sub(q(1, 3), q(1, 2)), q(0, 1)));
  EXPECT_TRUE(identical(*rational_saturating_sub(q(1, 2), q(1, 3)), q(1, 6)));

  // Denominators whose product is coprime and too wide to fit.
  EXPECT_EQ(rational_add(q(1, kMax), q(1, kMax - 1)).error().kind, RationalErrorKind::Overflow);
}

TEST(RationalOrdering, CrossProductsAreExactForHugeAndUnreducedParts) {
  EXPECT_EQ(q(1, 2), q(2, 4));
  EXPECT_FALSE(identical(q(1, 2), q(2, 4)));
  // The cross products differ by exactly 1, which doubles could not show: both fractions round to
  // 1.0.
  EXPECT_LT(q(kMax - 2, kMax - 1), q(kMax - 1, kMax));
  EXPECT_GT(q(kMax, 1), q(kMax - 1, 1));
}

TEST(RationalValidity, OnlyWhatTheConstructorGives) {
  EXPECT_TRUE(is_valid_reduced(q(0, 1)));
  EXPECT_TRUE(is_valid_reduced(q(3, 7)));
  EXPECT_FALSE(is_valid_reduced(q(2, 4)));
  // The gcd of 0 and 5 is 5, so this zero is not reduced.
  EXPECT_FALSE(is_valid_reduced(q(0, 5)));
  EXPECT_FALSE(is_valid_reduced(q(1, 0)));
  EXPECT_FALSE(is_valid_reduced(q(-1, 3)));
  EXPECT_FALSE(is_valid_reduced(q(1, -3)));
  EXPECT_EQ(rational_debug_text(q(1, 3)), "Rational { num: 1, den: 3 }");
}

}  // namespace
}  // namespace vc
