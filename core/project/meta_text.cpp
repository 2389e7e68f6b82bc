#include "core/project/meta_text.h"

#include <algorithm>
#include <charconv>

namespace vc {

std::optional<int64_t> parse_integer_text(std::string_view text) {
  // from_chars takes a minus sign but not a plus sign.
  std::string_view number = text;
  std::string_view digits = text;
  if (text.starts_with('+')) {
    number = digits = text.substr(1);
  } else if (text.starts_with('-')) {
    digits = text.substr(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace vc
