#include "core/json/writer.h"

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
      const uint64_t word = json_scan::load_word(p);
      if (json_scan::needs_escape(word) == 0) {
        std::memcpy(out, &word, sizeof word);
        out += sizeof word;
        p += sizeof word;
        continue;
      }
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

void JsonWriter::append_quoted(std::string_view text) {
  // The text goes in pieces, so that room for the worst case (every byte as
  // \u00XX) stays small for a long string.
  constexpr size_t kPiece = 4096;
  constexpr size_t kWidest = 6;
  out_.push_back('"');
  for (size_t begin = 0; begin < text.size(); begin += kPiece) {
    const std::string_view piece = text.substr(begin, kPiece);
    const size_t old = out_.size();
    out_.resize_and_overwrite(old + piece.size() * kWidest, [&](char* buffer, size_t) {
      return static_cast<size_t>(append_escaped(piece, buffer + old) - buffer);
    });
  }
  out_.push_back('"');
}

}  // namespace vc
