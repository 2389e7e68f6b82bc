/*
 * Checks the shift between time lines, including its clamp and overflow, and the rounding of
 * printed times. The record form runs over the same cases as the plain one, so the two cannot
 * drift apart.
 */
#include "core/media/media_time.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(RebaseTime, MovesATimeFromOneLineToTheOther) {
  struct Case {
    Rational base, origin, time;
    std::expected<Rational, RationalError> rebased;
  };
  // In the last case the difference is 1, and adding it to INT64_MAX cannot be represented, so the
  // error must come through.
  const Case cases[] = {
      {{10, 1}, {2, 1}, {5, 2}, Rational{21, 2}},
      {{10, 1}, {2, 1}, {1, 1}, Rational{10, 1}},  // before the origin: the base
      {{1, 3}, {1, 6}, {1, 2}, Rational{2, 3}},
      {{INT64_MAX, 1},
       {0, 1},
       {1, 1},
       std::unexpected(RationalError{RationalErrorKind::Overflow, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rebase_time(c.base, c.origin, c.time), c.rebased);
    EXPECT_EQ(rebase_time_record({c.base, c.origin, c.time}), c.rebased);
  }
}

TEST(FormatOptionalTimes, ThreeDecimalsOrNone) {
  // 2/3 shows that the third decimal is rounded, not cut.
  const std::optional<Rational> times[] = {Rational{1, 3}, std::nullopt, Rational{5, 2},
                                           Rational{2, 3}};
  EXPECT_EQ(format_optional_times(times),
            (std::vector<std::string>{"0.333", "none", "2.500", "0.667"}));
}

}  // namespace
}  // namespace vc
