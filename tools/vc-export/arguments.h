// Reading the numbers of vc-export's command lines.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace vc {

// The whole text as one number of type T, or none.
template <class T>
std::optional<T> number_of(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace vc
