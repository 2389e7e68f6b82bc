// The text encodings of meta values that are not JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vc {

// Integer: an optional leading "+" or "-" and one or more ASCII digits, nothing
// else (no blanks), within the signed 64-bit range.
std::optional<int64_t> parse_integer_text(std::string_view text);

// Float: the shortest decimal that reads back as the same double, never with an
// exponent (0.5, -23.1, 1, 100000000000000000000), and NaN, inf, -inf.
std::string float_text(double value);
// An optional sign, then digits with an optional fraction and exponent (1, 1.,
// .5, 2e-3), or inf, infinity, nan in any letter case. A number beyond the
// double range reads as an infinity, one below it as zero.
std::optional<double> parse_float_text(std::string_view text);

// Rational "num/den": split at the first "/", Unicode white space trimmed around
// each part, each part an Integer. The parts as stored; nothing is checked or
// reduced.
std::optional<std::pair<int64_t, int64_t>> parse_rational_text(std::string_view text);

}  // namespace vc
