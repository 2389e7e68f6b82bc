/*
 * Checks the midpoints against hand-worked fractions, then the two empty cases and the error path.
 */
#include "core/edit/bucket_times.h"

#include <gtest/gtest.h>

#include <limits>

namespace vc {
namespace {

TEST(BucketMidpointTimes, TheMiddlesOfEqualParts) {
  const auto nine = bucket_midpoint_times(Rational{0, 1}, Rational{9, 1}, 9);
  ASSERT_TRUE(nine.has_value() && nine->has_value());
  std::vector<Rational> halves;
  for (int64_t i = 0; i < 9; ++i) halves.push_back(Rational{2 * i + 1, 2});
  EXPECT_EQ(**nine, halves);

  // Quarter points of 1/3 are 1/12 and 3/12, so a start of 1 gives 13/12 and 5/4.
  const auto shifted = bucket_midpoint_times(Rational{1, 1}, Rational{1, 3}, 2);
  ASSERT_TRUE(shifted.has_value() && shifted->has_value());
  EXPECT_EQ(**shifted, (std::vector<Rational>{{13, 12}, {5, 4}}));

  EXPECT_EQ(bucket_midpoint_times(Rational{0, 1}, Rational{0, 1}, 9), std::nullopt);
  EXPECT_EQ(bucket_midpoint_times(Rational{0, 1}, Rational{9, 1}, 0), std::nullopt);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The first time is already kMax + kMax/18, past what an int64_t numerator can hold, so the call
  // fails at i = 0.
  const auto overflow = bucket_midpoint_times(Rational{kMax, 1}, Rational{kMax, 1}, 9);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().kind, RationalErrorKind::Overflow);
}

}  // namespace
}  // namespace vc
