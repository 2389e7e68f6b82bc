#include "core/json/writer.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Writes the text's bytes, escaped, from `out` on; gives the end.
char* append_escaped(std::string_view text, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    if (end - p >= 8) {
      // The whole word goes out; only the bytes before the first that needs
      // an escape count.
      const uint64_t word = json_scan::load_word(p);
      const uint64_t escapes = json_scan::needs_escape(word);
      const size_t plain = escapes == 0 ? sizeof word : json_scan::first_flagged(escapes);
      std::memcpy(out, &word, sizeof word);
      out += plain;
      p += plain;
      if (plain != 0) continue;
    }
    const auto byte = static_cast<unsigned char>(*p++);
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

}  // namespace

void JsonWriter::quoted(std::string_view text, char after) {
  // A long text goes in pieces, so that room for the worst case (every byte
  // as \u00XX) stays small.
  constexpr size_t kPiece = 4096;
  constexpr size_t kWidest = 6;
  const size_t first = std::min(text.size(), kPiece);
  put(first * kWidest + 3, [&](char* at) {
    *at++ = '"';
    at = append_escaped(text.substr(0, first), at);
    if (first == text.size()) {
      *at++ = '"';
      if (after != '\0') *at++ = after;
    }
    return at;
  });
  if (first == text.size()) return;
  for (size_t begin = first; begin < text.size(); begin += kPiece) {
    const std::string_view piece = text.substr(begin, kPiece);
    const bool last = begin + piece.size() == text.size();
    put(piece.size() * kWidest + 2, [&](char* at) {
      at = append_escaped(piece, at);
      if (last) {
        *at++ = '"';
        if (after != '\0') *at++ = after;
      }
      return at;
    });
  }
}

}  // namespace vc
