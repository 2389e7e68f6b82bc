#include "core/json/number.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <concepts>
#include <cstring>

namespace vc {

namespace {

// Digits are put eight at a time from a 64-bit word, first digit in the
// lowest byte, and slid by shifting that word.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t kPowersOfTen[] = {1u,
                                     10u,
                                     100u,
                                     1000u,
                                     10000u,
                                     100000u,
                                     1000000u,
                                     10000000u,
                                     100000000u,
                                     1000000000u,
                                     10000000000u,
                                     100000000000u,
                                     1000000000000u,
                                     10000000000000u,
                                     100000000000000u,
                                     1000000000000000u,
                                     10000000000000000u,
                                     100000000000000000u,
                                     1000000000000000000u,
                                     10000000000000000000u};

// The most significant digits a shortest double takes.
constexpr int kMostDigits = 17;

// How many decimal digits `value` has (0 has one).
int digit_count(uint64_t value) {
  // bit_width * log10(2), then one more where the power of ten is reached.
  const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value >= kPowersOfTen[guess] ? 1 : 0) + (value == 0 ? 1 : 0);
}

// "00000000" in one word.
constexpr uint64_t kEightZeros = 0x3030303030303030u;

// The eight digits of `value` (below 10^8) as text in one word: halves, then
// quarters, then single digits, each split in every lane at once.
uint64_t eight_digits(uint32_t value) {
  const uint64_t halves = value / 10000 | static_cast<uint64_t>(value % 10000) << 32;
  const uint64_t hundreds = (halves * 10486) >> 20 & (0x7Fu | 0x7Full << 32);
  const uint64_t quarters = (halves - 100 * hundreds) << 16 | hundreds;
  const uint64_t tens = (quarters * 103) >> 10 & 0x000F000F000F000Fu;
  return ((quarters - 10 * tens) << 8 | tens) | kEightZeros;
}

void put_word(char* at, uint64_t word) {
  std::memcpy(at, &word, sizeof word);
}

// The `count` digits (1 to 8) of `value`, from `out` on, in one store of eight
// bytes; gives the end.
char* put_up_to_eight(char* out, uint32_t value, int count) {
  put_word(out, eight_digits(value) >> (8 * (8 - count)));
  return out + count;
}

// The one or two digits of `value` (below 100), from `out` on; gives the end.
char* put_below_hundred(char* out, uint32_t value) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// The exponent of the scientific form after "e": sign and one to three digits.
char* put_exponent(char* out, int exponent) {
  *out++ = exponent < 0 ? '-' : '+';
  auto magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
    *out++ = static_cast<char>('0' + magnitude / 10);
  } else if (magnitude >= 10) {
    *out++ = static_cast<char>('0' + magnitude / 10);
  }
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

// Lays out a finite value from its shortest round-trip digits by our own
// rules. The digits come from fmt's Dragonbox core, which the fmt library
// exports: about twice as fast as std::to_chars, whose digits it matches for
// every float and double tried; fmt's own formatting through its public
// interface was slower than to_chars here. The digits are padded with zeros to
// seventeen, the first one apart and the other sixteen in two words, so that
// every piece is written with stores of fixed width (no copy depends on a
// length, and nothing written is read back). Gives the end.
template <std::floating_point F>
char* write_shortest(F value, char* out) {
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  uint64_t significand = decimal.significand;
  int power = decimal.exponent;
  // Trailing zeros are not digits of the shortest form.
  while (significand != 0 && significand % 10 == 0) {
    significand /= 10;
    ++power;
  }
  const int count = digit_count(significand);
  const int exponent = power + count - 1;

  // The first nine digits, and the last eight, made side by side. Values of
  // up to nine digits, as measured ones mostly are, end in padding alone.
  uint32_t first_nine = 0;
  uint64_t tenth_on = kEightZeros;
  if (count <= 9) {
    first_nine = static_cast<uint32_t>(significand * kPowersOfTen[9 - count]);
  } else {
    const uint64_t padded = significand * kPowersOfTen[kMostDigits - count];
    first_nine = static_cast<uint32_t>(padded / 100000000u);
    tenth_on = eight_digits(static_cast<uint32_t>(padded % 100000000u));
  }
  const char lead = static_cast<char>('0' + first_nine / 100000000u);
  const uint64_t second_to_ninth = eight_digits(first_nine % 100000000u);
  // The seventeen digits from `at` on.
  const auto put_all = [&](char* at) {
    at[0] = lead;
    put_word(at + 1, second_to_ninth);
    put_word(at + 9, tenth_on);
  };

  if (std::signbit(value)) *out++ = '-';
  const auto n = static_cast<size_t>(count);
  if (exponent < -5 || exponent > 15) {
    out[0] = lead;
    out[1] = '.';
    put_word(out + 2, second_to_ninth);
    put_word(out + 10, tenth_on);
    char* end = out + (n > 1 ? n + 1 : 1);
    *end++ = 'e';
    return put_exponent(end, exponent);
  }
  if (exponent < 0) {
    std::memcpy(out, "0.000000", 8);
    char* digits = out + 1 - exponent;
    put_all(digits);
    return digits + n;
  }
  // The padding zeros are the whole number's own zeros when it has no
  // fraction; else the digits after the point are slid one place on.
  const auto whole = static_cast<size_t>(exponent) + 1;
  put_all(out);
  if (n <= whole) {
    std::memcpy(out + whole, ".0", 2);
    return out + whole + 2;
  }
  out[whole] = '.';
  if (whole <= 8) {
    put_word(out + whole + 1, second_to_ninth >> (8 * (whole - 1)));
    put_word(out + 10, tenth_on);
  } else {
    put_word(out + whole + 1, tenth_on >> (8 * (whole - 9)));
  }
  return out + n + 1;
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

char* write_unsigned(char* out, uint64_t value) {
  if (value < 100) return put_below_hundred(out, static_cast<uint32_t>(value));
  constexpr uint64_t kEight = 100000000u;
  if (value < kEight) return put_up_to_eight(out, static_cast<uint32_t>(value), digit_count(value));
  // The digits above the last eight (or sixteen): mostly one or two, as in
  // ids and times counted in ticks.
  const auto put_head = [](char* at, uint32_t head) {
    return head < 100 ? put_below_hundred(at, head) : put_up_to_eight(at, head, digit_count(head));
  };
  if (value < kEight * kEight) {
    out = put_head(out, static_cast<uint32_t>(value / kEight));
    put_word(out, eight_digits(static_cast<uint32_t>(value % kEight)));
    return out + 8;
  }
  const uint64_t rest = value % (kEight * kEight);
  out = put_head(out, static_cast<uint32_t>(value / (kEight * kEight)));
  put_word(out, eight_digits(static_cast<uint32_t>(rest / kEight)));
  put_word(out + 8, eight_digits(static_cast<uint32_t>(rest % kEight)));
  return out + 16;
}

char* write_signed(char* out, int64_t value) {
  if (value >= 0) return write_unsigned(out, static_cast<uint64_t>(value));
  *out = '-';
  // Negated as unsigned, so that the most negative value has its magnitude.
  return write_unsigned(out + 1, 0 - static_cast<uint64_t>(value));
}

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
