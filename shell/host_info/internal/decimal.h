// Whole texts of decimal digits as unsigned numbers.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace vc::host {

// The number the text spells in digits alone; none for any other character,
// an empty text or a value beyond T.
template <std::unsigned_integral T>
std::optional<T> decimal_digits(std::string_view text) {
  T number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return number;
}

}  // namespace vc::host
