#include "core/time/rational.h"

#include <gtest/gtest.h>

#include <limits>

namespace vc {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t k2p62 = int64_t{1} << 62;

Rational r(int64_t num, int64_t den) { return Rational{num, den}; }

TEST(RationalFromParts, ReducesOrRefusesDenominatorFirst) {
  struct Case {
    int64_t num, den;
    std::expected<Rational, RationalError> want;
    const char* text;
  };
  const Case cases[] = {
      {2, 4, r(1, 2), nullptr},
      {0, 5, r(0, 1), nullptr},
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
    SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
    auto got = rational_from_parts(c.num, c.den);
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
  EXPECT_EQ(rational_add(r(k2p62, 1), r(k2p62, 1)).error().kind, RationalErrorKind::Overflow);
  EXPECT_EQ(rational_error_text(RationalError{RationalErrorKind::Overflow}),
            "rational arithmetic overflowed i64 range");
  EXPECT_TRUE(identical(*rational_add(r(kMax, 1), r(0, 1)), r(kMax, 1)));
  EXPECT_TRUE(identical(*rational_add(r(1, 6), r(1, 3)), r(1, 2)));

  EXPECT_EQ(*rational_checked_sub(r(1, 3), r(1, 2)), std::nullopt);
  EXPECT_TRUE(identical(**rational_checked_sub(r(1, 2), r(1, 2)), r(0, 1)));
  EXPECT_TRUE(identical(**rational_checked_sub(r(3, 4), r(1, 4)), r(1, 2)));
  EXPECT_TRUE(identical(*rational_saturating_sub(r(1, 3), r(1, 2)), r(0, 1)));
  EXPECT_TRUE(identical(*rational_saturating_sub(r(1, 2), r(1, 3)), r(1, 6)));

  // Denominators whose product is coprime and too wide to fit.
  EXPECT_EQ(rational_add(r(1, kMax), r(1, kMax - 1)).error().kind, RationalErrorKind::Overflow);
}

TEST(RationalOrdering, CrossProductsAreExactForHugeAndUnreducedParts) {
  EXPECT_EQ(r(1, 2), r(2, 4));
  EXPECT_FALSE(identical(r(1, 2), r(2, 4)));
  EXPECT_LT(r(kMax - 2, kMax - 1), r(kMax - 1, kMax));
  EXPECT_GT(r(kMax, 1), r(kMax - 1, 1));
}

TEST(RationalValidity, OnlyWhatTheConstructorGives) {
  EXPECT_TRUE(is_valid_reduced(r(0, 1)));
  EXPECT_TRUE(is_valid_reduced(r(3, 7)));
  EXPECT_FALSE(is_valid_reduced(r(2, 4)));
  EXPECT_FALSE(is_valid_reduced(r(0, 5)));
  EXPECT_FALSE(is_valid_reduced(r(1, 0)));
  EXPECT_FALSE(is_valid_reduced(r(-1, 3)));
  EXPECT_FALSE(is_valid_reduced(r(1, -3)));
  EXPECT_EQ(rational_debug_text(r(1, 3)), "Rational { num: 1, den: 3 }");
}

}  // namespace
}  // namespace vc
