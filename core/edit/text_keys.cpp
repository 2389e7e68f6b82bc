/*
 * Steps through UTF-8 text one code point at a time and asks ICU for character properties and case
 * mappings. Trimming, filtering and splitting all rest on next_char, whose negative result for
 * ill-formed bytes makes them neither alphanumeric nor blank. Both whole-text case functions go
 * through map_case, and lowercase_by_character calls lowercase_text once per character to keep
 * track of offsets. Each public function that takes a text has its size checked by icu_length, so
 * one too long for ICU throws rather than wrapping to a negative length.
 */
#include "core/edit/text_keys.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace vc {

namespace {

// ICU measures texts in 32-bit lengths; a longer word is a fault of the caller.
int32_t icu_length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("text too long for case mapping");
  }
  return static_cast<int32_t>(text.size());
}

bool is_ascii_alphanumeric(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// ICU's UTF-8 stepping macros narrow ints internally.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"

// The code point at byte i (advancing i past it), or a negative value for an
// ill-formed sequence.
UChar32 next_char(std::string_view text, int32_t length, int32_t& i) {
  UChar32 c = 0;
  // U8_NEXT moves i past an ill-formed sequence too, so loops built on this function end on every
  // input. It must be called with i < length.
  U8_NEXT(text.data(), i, length, c);
  return c;
}

UChar32 previous_char(std::string_view text, int32_t& i) {
  UChar32 c = 0;
  // U8_PREV moves i back to the start of the character before it, so i must be above 0; trim_while
  // ensures this by stopping at begin.
  U8_PREV(text.data(), 0, i, c);
  return c;
}

#pragma GCC diagnostic pop

bool keeps(UChar32 c) {
  // The sign test must come first: a negative value cast to char32_t would turn into a huge code.
  return c >= 0 && is_alphanumeric_char(static_cast<char32_t>(c));
}

bool is_white_space(UChar32 c) {
  return c >= 0 && u_isUWhiteSpace(c);
}

// The text without the leading and trailing characters that `drops`.
template <class Drops>
std::string_view trim_while(std::string_view text, Drops drops) {
  const int32_t length = icu_length(text);
  int32_t begin = 0;
  while (begin < length) {
    // Steps a copy, so the character that ends the loop stays in the result.
    int32_t next = begin;
    if (!drops(next_char(text, length, next))) break;
    begin = next;
  }
  int32_t end = length;
  // When the first loop has dropped everything, begin equals length and this loop does not run,
  // giving an empty view. For "(42)" without its non-alphanumerics, begin is 1 and end is 3.
  while (end > begin) {
    int32_t previous = end;
    if (!drops(previous_char(text, previous))) break;
    end = previous;
  }
  // The result is a view into the caller's text, valid only while that text's bytes live.
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

namespace {

using Utf8CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&,
                                 icu::Edits*, UErrorCode&);

std::string map_case(std::string_view text, Utf8CaseMapping mapping) {
  std::string mapped;
  // The length is only a first guess at the capacity; the result can be longer, as "İ" grows from
  // 2 bytes to 3.
  icu::StringByteSink<std::string> sink(&mapped, icu_length(text));
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: the mapping of no particular language.
  mapping("", 0, icu::StringPiece(text.data(), icu_length(text)), sink, nullptr, status);
  // Tested before U_FAILURE, which is also true for this status and would report it as a
  // logic_error.
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) throw std::logic_error(u_errorName(status));
  return mapped;
}

}  // namespace

std::string lowercase_text(std::string_view text) {
  return map_case(text, &icu::CaseMap::utf8ToLower);
}

std::string uppercase_text(std::string_view text) {
  return map_case(text, &icu::CaseMap::utf8ToUpper);
}

bool is_alphanumeric_char(char32_t c) {
  if (c < 0x80) return is_ascii_alphanumeric(c);
  const auto code = static_cast<UChar32>(c);
  // The mask covers decimal digits, letter numbers and other numbers, so "½" counts although it is
  // not alphabetic.
  return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(code) & U_GC_N_MASK) != 0;
}

std::string_view trim_non_alphanumeric(std::string_view text) {
  return trim_while(text, [](UChar32 c) { return !keeps(c); });
}

std::string_view trim_white_space(std::string_view text) {
  return trim_while(text, is_white_space);
}

std::string keep_alphanumeric_and_white_space(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  const int32_t length = icu_length(text);
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    const UChar32 c = next_char(text, length, i);
    // An ill-formed sequence fails both tests, so its bytes are left out.
    if (keeps(c) || is_white_space(c)) {
      kept.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return kept;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  const int32_t length = icu_length(text);
  int32_t piece_start = -1;  // the start of the piece being read, if any
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    const bool blank = is_white_space(next_char(text, length, i));
    // A blank closes an open piece, and further blanks find none open. In "a  b" the blank at 1
    // closes [0, 1), the one at 2 does nothing, and "b" opens a piece at 3.
    if (blank && piece_start >= 0) {
      pieces.push_back(text.substr(static_cast<std::size_t>(piece_start),
                                   static_cast<std::size_t>(start - piece_start)));
      piece_start = -1;
    } else if (!blank && piece_start < 0) {
      piece_start = start;
    }
  }
  // A piece that runs to the end of the text has no blank after it to close it.
  if (piece_start >= 0) pieces.push_back(text.substr(static_cast<std::size_t>(piece_start)));
  return pieces;
}

CharacterLowercase lowercase_by_character(std::string_view text) {
  CharacterLowercase lowered;
  lowered.text.reserve(text.size());
  lowered.source_offsets.reserve(text.size());
  const int32_t length = icu_length(text);
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    next_char(text, length, i);
    const std::string_view character =
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    // An ill-formed sequence passes through lowercase_text unchanged too.
    const std::string mapped = lowercase_text(character);
    lowered.text += mapped;
    // One entry per byte of the mapped character keeps source_offsets as long as text: "İ" at
    // offset 1 maps to 3 bytes and adds 1, 1, 1.
    lowered.source_offsets.insert(lowered.source_offsets.end(), mapped.size(),
                                  static_cast<std::size_t>(start));
  }
  return lowered;
}

std::string replace_ill_formed_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const int32_t length = icu_length(text);
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    if (next_char(text, length, i) < 0) {
      out += "\uFFFD";
    } else {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace vc
