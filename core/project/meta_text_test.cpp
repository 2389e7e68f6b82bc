/*
 * Checks the text parsers and the float writer with tables of inputs and expected results, where
 * nullopt marks text that must be refused. Each loop prints the input on a mismatch and carries
 * on, so one run can report several bad rows. The float writer's rows are also parsed back, which
 * ties the two directions together.
 */
#include "core/project/meta_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vc {
namespace {

// The digit check runs after one sign is removed, so "+-5" leaves "-5" and is refused. The two
// 19-digit limits pass, while one above the maximum is all digits and fails only on range.
TEST(MetaText, IntegerTakesASignAndDigitsOnly) {
  const struct {
    std::string_view text;
    std::optional<int64_t> value;
  } cases[] = {
      {"1500", 1500},
      {"+90000", 90000},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {" 90000", std::nullopt},
      {"90000 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"7a", std::nullopt},
      {"1.0", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_integer_text(c.text), c.value) << c.text;
  }
}

TEST(MetaText, FloatIsWrittenAtItsShortestWithoutExponent) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {0.5, "0.5"},
      {-23.1, "-23.1"},
      {1.0, "1"},
      {-0.0, "-0"},
      {0.3, "0.3"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.text);
    auto back = parse_float_text(c.text);
    // ASSERT leaves the test here, so an empty optional is not dereferenced below.
    ASSERT_TRUE(back) << c.text;
    // NaN compares unequal even to itself, so equality cannot check it.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(*back));
    } else {
      EXPECT_EQ(*back, c.value) << c.text;
      // -0.0 == 0.0 holds, so only the sign bit shows that "-0" kept its sign.
      EXPECT_EQ(std::signbit(*back), std::signbit(c.value)) << c.text;
    }
  }
  // The smallest and largest doubles give the longest fraction and the longest integer part in
  // fixed notation.
  EXPECT_EQ(parse_float_text(float_text(5e-324)), 5e-324);
  EXPECT_EQ(parse_float_text(float_text(1.7976931348623157e308)), 1.7976931348623157e308);
}

TEST(MetaText, FloatReadsTheStandardForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string_view text;
    std::optional<double> value;
  } cases[] = {
      {"+1.5", 1.5},
      {"1.", 1.0},
      {".5", 0.5},
      {"2e-3", 0.002},
      {"2E+3", 2000},
      {"-14", -14},
      {"INF", inf},
      {"-Infinity", -inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"infinit", std::nullopt},
      {"1,5", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_float_text(c.text), c.value) << c.text;
  }
  // Kept out of the table because EXPECT_EQ would fail on a NaN.
  auto nan = parse_float_text("nAn");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// "1/2/3" splits into "1" and "2/3", and the second part is no integer. Trimming reaches only the
// ends of a part, so "1 2" fails too, while a zero denominator is returned as stored.
TEST(MetaText, RationalSplitsAtTheFirstSlashAndTrimsUnicodeBlanks) {
  using Parts = std::pair<int64_t, int64_t>;
  const struct {
    std::string_view text;
    std::optional<Parts> parts;
  } cases[] = {
      {"30000/1001", Parts{30000, 1001}},
      {" 30000 / 1001 ", Parts{30000, 1001}},
      {"\u00a030000\u3000/\t1001\n", Parts{30000, 1001}},
      {"-1/2", Parts{-1, 2}},
      {"1/0", Parts{1, 0}},
      {"+3/+4", Parts{3, 4}},
      {"30", std::nullopt},
      {"1/2/3", std::nullopt},
      {"/2", std::nullopt},
      {"1/", std::nullopt},
      {"1 2/3", std::nullopt},
      {"\u200b1/2", std::nullopt},  // ZERO WIDTH SPACE is not white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_rational_text(c.text), c.parts) << c.text;
  }
}

}  // namespace
}  // namespace vc
