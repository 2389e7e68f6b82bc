#include "core/json/number.h"

#include <cmath>
#include <concepts>

namespace vc {

namespace {

// Lays out a finite value from its shortest round-trip digits, which to_chars
// gives in scientific notation ("-d.ddde±xx"): split it into sign, digits and
// decimal exponent, then place the digits by our own rules.
template <std::floating_point F>
void append_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* p = buffer;
  const char* end = result.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  size_t count = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  // to_chars writes no terminator; the exponent runs to `end`.
  int exponent = 0;
  std::from_chars(p + 2, end, exponent);
  if (p[1] == '-') exponent = -exponent;

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out.append(digits, count);
      return;
    }
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (count <= whole) {
      out.append(digits, count);
      out.append(whole - count, '0');
      out += ".0";
    } else {
      out.append(digits, whole);
      out.push_back('.');
      out.append(digits + whole, count - whole);
    }
    return;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits + 1, count - 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  append_integer(out, exponent < 0 ? -exponent : exponent);
}

}  // namespace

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
