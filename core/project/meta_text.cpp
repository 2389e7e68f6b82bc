#include "core/project/meta_text.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/edit/text_keys.h"

namespace vc {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Digits with an optional fraction (at least one digit in all) and an optional
// exponent of one or more digits.
bool is_decimal_number(std::string_view text) {
  size_t i = 0;
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t exponent_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > exponent_start && i == text.size();
}

// strtod rounds a number beyond the double range to an infinity or zero, as the
// encoding wants; the C locale keeps "." the decimal point whatever the user's
// locale is.
double parse_out_of_range(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<int64_t> parse_integer_text(std::string_view text) {
  // from_chars takes a minus sign but not a plus sign.
  std::string_view number = text;
  std::string_view digits = text;
  if (text.starts_with('+')) {
    number = digits = text.substr(1);
  } else if (text.starts_with('-')) {
    digits = text.substr(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, is_digit)) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation at its shortest round trip; the widest is 5e-324 (~330 characters).
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::optional<double> parse_float_text(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view unsigned_text = negative || text.starts_with('+') ? text.substr(1) : text;
  if (equals_ignoring_case(unsigned_text, "inf") ||
      equals_ignoring_case(unsigned_text, "infinity")) {
    return negative ? -kInfinity : kInfinity;
  }
  if (equals_ignoring_case(unsigned_text, "nan")) return negative ? -kNan : kNan;
  if (!is_decimal_number(unsigned_text)) return std::nullopt;
  // from_chars takes a minus sign but not a plus sign.
  // Appended rather than "-" + ..., which g++ 12 at -O3 misreads as an overlapping copy.
  std::string number(negative ? "-" : "");
  number += unsigned_text;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) return parse_out_of_range(number);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<int64_t, int64_t>> parse_rational_text(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto num = parse_integer_text(trim_white_space(text.substr(0, slash)));
  auto den = parse_integer_text(trim_white_space(text.substr(slash + 1)));
  if (!num || !den) return std::nullopt;
  return std::pair{*num, *den};
}

}  // namespace vc
