/*
 * Checks rational_scale against a table of exact results, including a zero factor, a zero divisor
 * and the edge of the 64-bit range.
 */
#include "core/time/rational_scale.h"

#include <gtest/gtest.h>

#include <limits>

namespace vc {
namespace {

TEST(RationalScale, ScalesExactlyAndRefusesWhatDoesNotFit) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    Rational r;
    uint64_t factor, divisor;
    std::expected<Rational, RationalError> scaled;
  };
  // In the last two rows the product passes 64 bits. Times 2/2 it reduces back to kMax, but kMax
  // is odd, so 3/2 cancels nothing and overflows.
  const Case cases[] = {
      {{9, 1}, 1, 18, Rational{1, 2}},
      {{9, 1}, 17, 18, Rational{17, 2}},
      {{2, 3}, 3, 4, Rational{1, 2}},
      {{5, 1}, 0, 7, Rational{0, 1}},
      {{5, 1}, 2, 0, Rational{10, 1}},
      {{kMax, 1}, 2, 2, Rational{kMax, 1}},
      {{kMax, 1}, 3, 2, std::unexpected(RationalError{RationalErrorKind::Overflow})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rational_scale(c.r, c.factor, c.divisor), c.scaled)
        << c.r.num << "/" << c.r.den << " * " << c.factor << " / " << c.divisor;
  }
}

}  // namespace
}  // namespace vc
