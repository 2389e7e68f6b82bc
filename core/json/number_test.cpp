/*
 * Compares the text that append_double, append_float and write_integer produce with spellings
 * derived from std::to_chars. Generator functions build lists of edge cases, random bit patterns
 * and everyday decimals, and the expect helpers run each list through both spellings. For
 * floating-point values the reference takes only the digits and exponent from the standard library
 * and lays them out itself; integers are compared with its output directly. The random generators
 * have fixed seeds, so a failure shows up again on the next run.
 */
#include "core/json/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vc {
namespace {

// The spelling built the plain way from the standard library's shortest
// round-trip digits: what the writer must produce for every value.
template <std::floating_point F>
std::string reference_spelling(F value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  // The scientific form has an exponent even for zero, so the search succeeds: 0.0 arrives as
  // 0e+00 and leaves as 0.0.
  const size_t e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string sign;
  // The sign comes off first because zeros may have to go in front of the digits; negative zero
  // keeps it and becomes -0.0.
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // With digits 12 and exponent -4, three zeros follow the point, giving 0.00012.
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0)
      return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    // Digits 125 with exponent 3 have four whole places and become 1250.0; with exponent 1 they
    // are split into 12.5.
    const auto whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole)
      return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
  }
  std::string text = sign + digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  // Going through an integer drops the padding of to_chars, so 1e-06 becomes 1e-6.
  return text + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
}

template <std::floating_point F>
std::string appended_spelling(F value) {
  std::string out;
  // A float must not pass through append_double, which would spell the longer digits of its
  // widened value.
  if constexpr (std::same_as<F, double>) {
    append_double(out, value);
  } else {
    append_float(out, value);
  }
  return out;
}

template <std::floating_point F>
void expect_reference_spellings(const std::vector<F>& values) {
  size_t mismatches = 0;
  for (F value : values) {
    const std::string expected = reference_spelling(value);
    const std::string actual = appended_spelling(value);
    // The count rises only on a mismatch; the first ten are printed, and the check after the loop
    // reports the total.
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "bits "
                    << std::bit_cast<std::conditional_t<sizeof(F) == 8, uint64_t, uint32_t>>(value)
                    << ": wrote " << actual << ", expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Values whose spelling is easy to get wrong: every power of ten with its
// neighbours, integers around the plain/scientific border, the extremes.
template <std::floating_point F>
std::vector<F> edge_values() {
  using Limits = std::numeric_limits<F>;
  std::vector<F> values = {0,
                           Limits::min(),
                           Limits::max(),
                           Limits::denorm_min(),
                           Limits::epsilon(),
                           Limits::infinity(),
                           Limits::quiet_NaN()};
  // Starting one below min_exponent10 brings in a subnormal power of ten. At the top, power * 5
  // overflows to infinity, which is spelled null.
  for (int e = Limits::min_exponent10 - 1; e <= Limits::max_exponent10; ++e) {
    const F power = static_cast<F>(std::pow(10.0L, e));
    values.insert(values.end(), {power, std::nextafter(power, F{0}),
                                 std::nextafter(power, Limits::infinity()), power * 5, power / 3});
  }
  for (int64_t i = 0; i < 2000; ++i) values.push_back(static_cast<F>(i));
  // For doubles these cross the layout border: 2^53 has exponent 15 and stays plain, 2^54 has
  // exponent 16 and turns scientific.
  for (int i = 0; i < 64; ++i) values.push_back(std::ldexp(F{1}, i));
  // The subnormals from the smallest up, and their top end.
  for (uint32_t i = 1; i < 2000; ++i) {
    values.push_back(Limits::denorm_min() * static_cast<F>(i));
    values.push_back(std::nextafter(Limits::min(), F{0}) -
                     Limits::denorm_min() * static_cast<F>(i));
  }
  // Taken before the loop, which appends to the same vector and would otherwise never reach its
  // end.
  const size_t positive = values.size();
  for (size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
  return values;
}

// Random bit patterns cover every exponent evenly, including NaNs.
template <class Bits>
auto random_values(size_t count) {
  using F = std::conditional_t<sizeof(Bits) == 8, double, float>;
  std::mt19937_64 random(20240611);
  std::vector<F> values;
  for (size_t i = 0; i < count; ++i)
    values.push_back(std::bit_cast<F>(static_cast<Bits>(random())));
  return values;
}

// The decimals text is full of: up to seventeen digits in everyday ranges,
// as coordinates, times and confidences are.
std::vector<double> decimal_values(size_t count) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> values;
  for (size_t i = 0; i < count; ++i) {
    // The scale runs from 1e-8 to 1e15.
    const double scale = std::pow(10.0, static_cast<int>(random() % 24) - 8);
    values.push_back((unit(random) - 0.5) * scale);
    values.push_back(std::round(unit(random) * 1e6) / 1e3);
    // Every length of digits from one to seventeen, the point anywhere near.
    const int digits = 1 + static_cast<int>(random() % 17);
    // With three digits and point 5, a draw of 0.4567 rounds to 457 and becomes 0.00457; a
    // negative point multiplies instead.
    const int point = static_cast<int>(random() % 24) - 4;
    values.push_back(std::round(unit(random) * std::pow(10.0, digits)) / std::pow(10.0, point));
  }
  return values;
}

TEST(JsonNumber, DoublesSpellTheShortestDigitsAsBefore) {
  expect_reference_spellings(edge_values<double>());
  expect_reference_spellings(random_values<uint64_t>(400000));
  expect_reference_spellings(decimal_values(200000));
}

TEST(JsonNumber, FloatsSpellTheShortestDigitsAsBefore) {
  expect_reference_spellings(edge_values<float>());
  expect_reference_spellings(random_values<uint32_t>(400000));
}

template <std::integral I>
void expect_integer_spellings(const std::vector<I>& values) {
  for (I value : values) {
    char expected[32];
    const char* expected_end = std::to_chars(expected, expected + sizeof expected, value).ptr;
    // Exactly the promised room: the writer stores eight bytes even for a three-digit value such
    // as 127, and those must fit as well.
    char actual[kWidestInteger];
    const char* actual_end = write_integer(actual, value);
    // A failed assertion leaves only this helper, so the caller's remaining lists are still
    // checked.
    ASSERT_EQ(std::string_view(actual, actual_end), std::string_view(expected, expected_end));
  }
}

// Integers are written by digit counts: every count's both ends, the type
// limits and random values of every width.
TEST(JsonNumber, IntegersSpellTheirDecimalDigits) {
  std::vector<uint64_t> unsigned_values = {0, std::numeric_limits<uint64_t>::max()};
  std::vector<int64_t> signed_values = {std::numeric_limits<int64_t>::min(),
                                        std::numeric_limits<int64_t>::max()};
  uint64_t power = 1;
  for (int digits = 1; digits < 20; ++digits) {
    power *= 10;
    unsigned_values.insert(unsigned_values.end(), {power - 1, power, power + 1});
    // The last power, 10^19, fits only the unsigned type; here it wraps to -8446744073709551616,
    // whose negation still fits.
    const auto as_signed = static_cast<int64_t>(power);
    signed_values.insert(signed_values.end(),
                         {as_signed - 1, as_signed, -as_signed, 1 - as_signed});
  }
  std::mt19937_64 random(99);
  for (int i = 0; i < 100000; ++i) {
    // The random shift spreads the values over short and long numbers; unshifted 64-bit values
    // would nearly all have 19 or 20 digits.
    const uint64_t bits = random() >> (random() % 64);
    unsigned_values.push_back(bits);
    const auto as_signed = static_cast<int64_t>(bits);
    // The smallest int64_t has no positive counterpart, so negating it would overflow.
    const bool negate = i % 2 == 1 && as_signed != std::numeric_limits<int64_t>::min();
    signed_values.push_back(negate ? -as_signed : as_signed);
  }
  expect_integer_spellings(unsigned_values);
  expect_integer_spellings(signed_values);
  expect_integer_spellings(std::vector<int8_t>{-128, -1, 0, 9, 10, 127});
  // 99999999 is the last value written as a single word; 100000000 is the first split into a head
  // and eight more digits.
  expect_integer_spellings(std::vector<uint32_t>{0, 7, 99999999, 100000000, 4294967295u});
}

}  // namespace
}  // namespace vc
