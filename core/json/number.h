// JSON numbers: the three classes a read number falls into, and the one
// spelling of integers and doubles used by the writer and by failure texts.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

namespace vc {

// An integer without fraction or exponent that fits is Unsigned (0 or more) or
// Signed (negative); "-0", integers beyond 64 bits and every number with a
// fraction or an exponent are Double.
enum class NumberKind : uint8_t { Unsigned, Signed, Double };

struct JsonNumber {
  NumberKind kind = NumberKind::Unsigned;
  union {
    uint64_t unsigned_value = 0;
    int64_t signed_value;
    double double_value;
  };

  static JsonNumber of_unsigned(uint64_t v) {
    JsonNumber n;
    n.unsigned_value = v;
    return n;
  }
  // A negative value; callers classify 0 and more as unsigned.
  static JsonNumber of_signed(int64_t v) {
    JsonNumber n;
    n.kind = NumberKind::Signed;
    n.signed_value = v;
    return n;
  }
  static JsonNumber of_double(double v) {
    JsonNumber n;
    n.kind = NumberKind::Double;
    n.double_value = v;
    return n;
  }
  template <std::integral I>
  static JsonNumber of_integer(I v) {
    if constexpr (std::signed_integral<I>) {
      if (v < 0) return of_signed(static_cast<int64_t>(v));
    }
    return of_unsigned(static_cast<uint64_t>(v));
  }
};

// The most bytes a number takes: a sign and 20 digits; a sign, 17 digits,
// "0.0000" or an exponent.
inline constexpr size_t kWidestInteger = 21;
inline constexpr size_t kWidestDouble = 32;

// Write the integer from `out` on (room for kWidestInteger); give the end.
char* write_unsigned(char* out, uint64_t value);
char* write_signed(char* out, int64_t value);

template <std::integral I>
char* write_integer(char* out, I value) {
  if constexpr (std::signed_integral<I>) {
    return write_signed(out, value);
  } else {
    return write_unsigned(out, value);
  }
}

// Written straight into the string's own room.
template <std::integral I>
void append_integer(std::string& out, I value) {
  const size_t old = out.size();
  out.resize_and_overwrite(old + kWidestInteger, [&](char* buffer, size_t) {
    return static_cast<size_t>(write_integer(buffer + old, value) - buffer);
  });
}

// The shortest decimal that reads back to the same double, plain when the
// decimal exponent lies in -5..15 (14.0, 0.00001), else scientific with a signed
// exponent (1e+16, 1.5e-6); null when not finite.
void append_double(std::string& out, double value);
// The same from `out` on (room for kWidestDouble); gives the end.
char* write_double(char* out, double value);

// The same layout with the shortest digits that read back to the same 32-bit
// float: a stored 0.1f is 0.1, not the digits of its widening to double.
void append_float(std::string& out, float value);
char* write_float(char* out, float value);

// The integer or double as JSON writes it.
void append_number(std::string& out, const JsonNumber& number);

}  // namespace vc
