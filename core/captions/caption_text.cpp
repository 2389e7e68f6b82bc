/*
 * Measures caption text and classifies how it ends, working on code points instead of bytes.
 * next_code_point is the decoder beneath everything else: the width sums a table lookup for each
 * character, and the punctuation tests look for the last character that is not a closing quote or
 * bracket. No state is kept between calls.
 */
#include "core/captions/caption_text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vc {
namespace {

struct WidthRow {
  char32_t first;
  char32_t last;
  uint64_t width;
};

// The first row that holds a character gives its width.
constexpr std::array<WidthRow, 18> kWidths = {{
    {0x064B, 0x065F, 0},
    {0x0670, 0x0670, 0},
    {0x200C, 0x200D, 0},
    {0x20E3, 0x20E3, 0},
    {0xFE0E, 0xFE0F, 0},
    {0x06D6, 0x06ED, 0},
    {0x1F3FB, 0x1F3FF, 0},
    {0xE0020, 0xE007F, 0},
    {0x0600, 0x06FF, 13},
    {0x0750, 0x077F, 13},
    {0x0870, 0x089F, 13},
    {0x08A0, 0x08FF, 13},
    {0xFB50, 0xFDFF, 13},
    {0xFE70, 0xFEFF, 13},
    {0x2300, 0x23FF, 64},
    {0x2B00, 0x2BFF, 64},
    {0x2600, 0x27BF, 64},
    {0x1F000, 0x1FAFF, 64},
}};

constexpr uint64_t kOrdinaryWidth = 20;

constexpr std::array<char32_t, 6> kClosing = {U'"', U'\'', U')', U']', U'\u2019', U'\u201D'};
constexpr std::array<char32_t, 9> kSentenceEnds = {
    U'.', U'!', U'?', U'\u2026', U'\u3002', U'\uFF1F', U'\uFF01', U'\u061F', U'\u06D4'};
constexpr std::array<char32_t, 7> kClauseEnds = {U',',      U':',      U';',     U'\u3001',
                                                 U'\uFF0C', U'\u060C', U'\u061B'};

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Each call advances i by at least one byte, so loops that run until the end of the text
// terminate.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0Fu;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    c = lead & 0x1Fu;
  } else if (lead >= 0x80) {
    // Continuation bytes, and the leads C0 and C1 that could only begin overlong forms, are
    // consumed one at a time.
    ++i;
    return kReplacement;
  }
  // The sequence would run past the end of the text; this test keeps the loop below inside it.
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0u) != 0x80u) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again: E2
      // followed by "ab" gives U+FFFD, then "a".
      ++i;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 80 A6 goes from 0x2 to 0x80 to 0x2026, the
    // ellipsis.
    c = (c << 6) | (next & 0x3Fu);
  }
  // Two-byte forms need no test here, since the lowest lead accepted, C2, already gives 0x80.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return c;
}

namespace {

uint64_t char_width(char32_t c) {
  // Rows overlap, so their order matters: U+064B is also inside 0600 to 06FF, and would count 13
  // instead of 0 if that row came first.
  for (const WidthRow& row : kWidths) {
    if (c >= row.first && c <= row.last) return row.width;
  }
  return kOrdinaryWidth;
}

template <size_t N>
bool holds(const std::array<char32_t, N>& set, char32_t c) {
  return std::ranges::find(set, c) != set.end();
}

// The last character before the closing quotes and brackets, if any: that is
// the last character of the text that is no closing one.
std::optional<char32_t> last_open_character(std::string_view text) {
  // Stays empty for an empty text or one made only of closing characters, and both punctuation
  // tests then answer false.
  std::optional<char32_t> last;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (!holds(kClosing, c)) last = c;
  }
  return last;
}

}  // namespace

uint64_t caption_text_width(std::string_view text) {
  uint64_t width = 0;
  for (size_t i = 0; i < text.size();) width += char_width(next_code_point(text, i));
  return width;
}

bool ends_with_sentence_punctuation(std::string_view text) {
  const auto last = last_open_character(text);
  return last && holds(kSentenceEnds, *last);
}

bool ends_with_clause_punctuation(std::string_view text) {
  const auto last = last_open_character(text);
  return last && holds(kClauseEnds, *last);
}

}  // namespace vc
