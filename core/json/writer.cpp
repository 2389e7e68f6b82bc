#include "core/json/writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/json/internal/byte_scan.h"

namespace vc {
namespace {

// For each byte: 0 when copied unchanged, else the letter after the backslash
// ('u' for \u00xx).
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Writes the bytes from `p` to `end` one at a time, escaped; gives the end.
char* escape_bytes(const char* p, const char* end, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char escape = kEscapes[byte];
    if (escape == 0) {
      *out++ = static_cast<char>(byte);
      continue;
    }
    *out++ = '\\';
    *out++ = escape;
    if (escape == 'u') {
      *out++ = '0';
      *out++ = '0';
      *out++ = kHex[byte >> 4];
      *out++ = kHex[byte & 0xF];
    }
  }
  return out;
}

uint32_t load_four(const char* at) {
  uint32_t four;
  std::memcpy(&four, at, sizeof four);
  return four;
}

// The flags of the first `count` bytes (below 8) of a word.
uint64_t first_bytes(uint64_t flags, size_t count) {
  return flags & ((uint64_t{1} << (8 * count)) - 1);
}

// The `count` bytes (1 to 7) from `p` on in one word, the first in the lowest
// byte, gathered from loads that stay inside them.
uint64_t gather_short(const char* p, size_t count) {
  const char* const end = p + count;
  if (count >= 4) return load_four(p) | uint64_t{load_four(end - 4)} << (8 * (count - 4));
  return uint64_t{static_cast<unsigned char>(p[0])} |
         uint64_t{static_cast<unsigned char>(p[count / 2])} << (8 * (count / 2)) |
         uint64_t{static_cast<unsigned char>(end[-1])} << (8 * (count - 1));
}

// A text of up to two words as its first word and its last, which overlap
// (one word, for a text shorter than a word).
struct TextWords {
  uint64_t first;
  uint64_t last;
};

// The words of a text of up to two words that needs no escape, as keys and
// names mostly are; nothing for any other text.
std::optional<TextWords> plain_words(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return TextWords{0, 0};
  if (n < 8) {
    const uint64_t word = gather_short(text.data(), n);
    if (first_bytes(json_scan::needs_escape(word), n) != 0) return std::nullopt;
    return TextWords{word, word};
  }
  if (n > 16) return std::nullopt;
  const uint64_t first = json_scan::load_word(text.data());
  const uint64_t last = json_scan::load_word(text.data() + n - 8);
  if ((json_scan::needs_escape(first) | json_scan::needs_escape(last)) != 0) return std::nullopt;
  return TextWords{first, last};
}

// Writes the text's bytes, escaped, from `out` on (room for six bytes for each
// byte of text, which also holds the whole words written past the end); gives
// the end. A whole word goes out at a time and only its plain bytes count. The
// last bytes, and a text shorter than a word, are gathered into one word from
// loads that stay inside the text.
char* append_escaped(std::string_view text, char* out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (text.size() < 8) {
    const size_t n = text.size();
    if (n == 0) return out;
    const uint64_t word = gather_short(p, n);
    if (first_bytes(json_scan::needs_escape(word), n) != 0) return escape_bytes(p, end, out);
    std::memcpy(out, &word, sizeof word);
    return out + n;
  }
  while (end - p >= 8) {
    const uint64_t word = json_scan::load_word(p);
    const uint64_t escapes = json_scan::needs_escape(word);
    const size_t plain = escapes == 0 ? sizeof word : json_scan::first_flagged(escapes);
    std::memcpy(out, &word, sizeof word);
    out += plain;
    p += plain;
    if (plain == 0) {
      out = escape_bytes(p, p + 1, out);
      ++p;
    }
  }
  if (p == end) return out;
  const auto rest = static_cast<size_t>(end - p);
  const uint64_t word = json_scan::load_word(end - 8) >> (8 * (8 - rest));
  if (first_bytes(json_scan::needs_escape(word), rest) != 0) return escape_bytes(p, end, out);
  std::memcpy(out, &word, sizeof word);
  return out + rest;
}

}  // namespace

void JsonWriter::quoted(std::string_view text, char after) {
  // A long text goes in pieces, so that room for the worst case (every byte
  // as \u00XX) stays small.
  constexpr size_t kPiece = 4096;
  constexpr size_t kWidest = 6;
  // The closing quote and `after` (written even when NUL, within the room).
  const auto close = [after](char* at) {
    at[0] = '"';
    at[1] = after;
    return at + (after != '\0' ? 2 : 1);
  };
  // A plain text of up to two words takes room for its words alone rather
  // than for the worst case of escapes, so that a small document fits the
  // room reserved for it. Its last word ends where the text does, or is its
  // first for a text shorter than a word.
  if (const auto words = plain_words(text)) {
    constexpr size_t kWord = sizeof(uint64_t);
    const size_t last_at = std::max(text.size(), kWord) - kWord;
    put(2 * kWord + 3, [&](char* at) {
      *at = '"';
      std::memcpy(at + 1, &words->first, kWord);
      std::memcpy(at + 1 + last_at, &words->last, kWord);
      return close(at + 1 + text.size());
    });
    return;
  }
  if (text.size() <= kPiece) {
    put(text.size() * kWidest + 3, [&](char* at) {
      *at = '"';
      return close(append_escaped(text, at + 1));
    });
    return;
  }
  put(kPiece * kWidest + 1, [&](char* at) {
    *at = '"';
    return append_escaped(text.substr(0, kPiece), at + 1);
  });
  for (size_t begin = kPiece; begin < text.size(); begin += kPiece) {
    const std::string_view piece = text.substr(begin, kPiece);
    const bool last = begin + piece.size() == text.size();
    put(piece.size() * kWidest + 2, [&](char* at) {
      at = append_escaped(piece, at);
      return last ? close(at) : at;
    });
  }
}

}  // namespace vc
