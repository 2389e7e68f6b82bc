// The text encodings of meta values that are not JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vc {

// Integer: an optional leading "+" or "-" and one or more ASCII digits, nothing
// else (no blanks), within the signed 64-bit range.
std::optional<int64_t> parse_integer_text(std::string_view text);

}  // namespace vc
