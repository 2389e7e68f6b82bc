#include "core/json/number.h"

#include <cmath>
#include <concepts>
#include <cstring>

namespace vc {

namespace {

// Lays out a finite value from its shortest round-trip digits, which to_chars
// gives in scientific notation ("-d.ddde±xx"): split it into sign, digits and
// decimal exponent, then place the digits by our own rules. Gives the end.
template <std::floating_point F>
char* write_shortest(F value, char* out) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* p = buffer;
  const char* end = result.ptr;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[20];
  size_t count = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  // to_chars writes no terminator; the exponent's digits run to `end`.
  int exponent = 0;
  for (const char* digit = p + 2; digit != end; ++digit) exponent = exponent * 10 + (*digit - '0');
  if (p[1] == '-') exponent = -exponent;

  const auto put = [&](const char* from, size_t n) {
    std::memcpy(out, from, n);
    out += n;
  };
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      put("0.0000", static_cast<size_t>(1 - exponent));
      put(digits, count);
      return out;
    }
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (count <= whole) {
      put(digits, count);
      std::memset(out, '0', whole - count);
      out += whole - count;
      put(".0", 2);
    } else {
      put(digits, whole);
      *out++ = '.';
      put(digits + whole, count - whole);
    }
    return out;
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    put(digits + 1, count - 1);
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  return std::to_chars(out, out + 4, exponent < 0 ? -exponent : exponent).ptr;
}

template <std::floating_point F>
char* write_finite_or_null(char* out, F value) {
  if (!std::isfinite(value)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  return write_shortest(value, out);
}

template <std::floating_point F>
void append_shortest(std::string& out, F value) {
  const size_t old = out.size();
  out.resize_and_overwrite(old + kWidestDouble, [&](char* buffer, size_t) {
    return static_cast<size_t>(write_finite_or_null(buffer + old, value) - buffer);
  });
}

}  // namespace

char* write_double(char* out, double value) {
  return write_finite_or_null(out, value);
}

char* write_float(char* out, float value) {
  return write_finite_or_null(out, value);
}

void append_double(std::string& out, double value) {
  append_shortest(out, value);
}

void append_float(std::string& out, float value) {
  append_shortest(out, value);
}

void append_number(std::string& out, const JsonNumber& number) {
  switch (number.kind) {
    case NumberKind::Unsigned:
      append_integer(out, number.unsigned_value);
      return;
    case NumberKind::Signed:
      append_integer(out, number.signed_value);
      return;
    case NumberKind::Double:
      append_double(out, number.double_value);
      return;
  }
}

}  // namespace vc
