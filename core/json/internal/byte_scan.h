// Eight bytes at a time: the reader and the writer step over runs of string
// bytes that need no care (no quote, backslash or control; for the reader also
// no byte of a multi-byte character) a word at a time, and handle the rest
// byte by byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vc::json_scan {

inline constexpr uint64_t kOnes = 0x0101010101010101u;
inline constexpr uint64_t kHighBits = 0x8080808080808080u;

inline uint64_t load_word(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of a byte is set where the byte is below 0x20, a quote or a
// backslash (bytes above such a byte may be flagged too, never missed).
inline uint64_t needs_escape(uint64_t word) {
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const uint64_t is_quote = (quote - kOnes) & ~quote;
  const uint64_t is_backslash = (backslash - kOnes) & ~backslash;
  return (below_space | is_quote | is_backslash) & kHighBits;
}

// The same, and also every byte of 0x80 or more.
inline uint64_t needs_care_reading(uint64_t word) {
  return needs_escape(word) | (word & kHighBits);
}

// The high bit of a byte is set where the byte is not an ASCII digit (exact up
// to the first such byte).
inline uint64_t not_digits(uint64_t word) {
  return ((word + kOnes * 0x46) | (word - kOnes * '0')) & kHighBits;
}

// Where the first flagged byte of a word lies (the mask is not zero): the
// flags are exact up to the first one.
inline size_t first_flagged(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(mask)) / 8;
  }
}

}  // namespace vc::json_scan
