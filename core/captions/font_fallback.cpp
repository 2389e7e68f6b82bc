/*
 * Walks caption text one code point at a time and writes an ASS font switch wherever the class of
 * the run changes. A first scan lets text with nothing to switch leave early. After that the
 * current class is the main state carried from one character to the next, and the range tables
 * decide the class of each. Neutral characters are settled by their surroundings: the current run
 * first, then the text ahead.
 */
#include "core/captions/font_fallback.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "core/captions/caption_text.h"

namespace vc {
namespace {

// Plain means the base font; the walk starts in it and returns to it around each override block.
enum class RunClass { Plain, Arabic, Greek, Emoji };

struct CodeRange {
  char32_t first;
  char32_t last;
};

struct ClassRanges {
  RunClass run_class;
  std::span<const CodeRange> ranges;
};

constexpr std::array<CodeRange, 6> kArabic = {{{0x0600, 0x06FF},
                                               {0x0750, 0x077F},
                                               {0x0870, 0x089F},
                                               {0x08A0, 0x08FF},
                                               {0xFB50, 0xFDFF},
                                               {0xFE70, 0xFEFF}}};
constexpr std::array<CodeRange, 2> kGreek = {{{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}};
constexpr std::array<CodeRange, 4> kEmoji = {
    {{0x2300, 0x23FF}, {0x2B00, 0x2BFF}, {0x2600, 0x27BF}, {0x1F000, 0x1FAFF}}};
// The three tables do not overlap, so the order of the rows does not affect the result.
constexpr std::array<ClassRanges, 3> kClasses = {
    {{RunClass::Arabic, kArabic}, {RunClass::Greek, kGreek}, {RunClass::Emoji, kEmoji}}};

// Never change the current run: space, combining marks, joiners, keycap,
// variation selectors, tags.
constexpr std::array<CodeRange, 6> kRunContinuing = {{{0x0020, 0x0020},
                                                      {0x0300, 0x036F},
                                                      {0x200D, 0x200D},
                                                      {0x20E3, 0x20E3},
                                                      {0xFE0E, 0xFE0F},
                                                      {0xE0020, 0xE007F}}};

// Punctuation and digits: Greek inside Greek text, else the base font.
constexpr std::array<CodeRange, 9> kNeutral = {{{0x0021, 0x0040},
                                                {0x005B, 0x005B},
                                                {0x005D, 0x005F},
                                                {0x007C, 0x007C},
                                                {0x007E, 0x007E},
                                                {0x00AB, 0x00AB},
                                                {0x00B7, 0x00B7},
                                                {0x00BB, 0x00BB},
                                                {0x2010, 0x2027}}};

struct FallbackFamilies {
  std::string_view base;
  std::string_view arabic;
  std::string_view greek;
};
// The base name must match exactly; any other base takes kDefaultFamilies, whose own base field is
// not compared.
constexpr std::array<FallbackFamilies, 2> kWeightedFamilies = {{
    {"Montserrat Medium", "Noto Sans Arabic Med", "Noto Sans Medium"},
    {"Montserrat SemiBold", "Noto Sans Arabic SemBd", "Noto Sans SemiBold"},
}};
constexpr FallbackFamilies kDefaultFamilies = {"", "Noto Sans Arabic", "Noto Sans"};
constexpr std::string_view kEmojiFamily = "Noto Emoji";

bool in_ranges(std::span<const CodeRange> ranges, char32_t c) {
  return std::ranges::any_of(ranges,
                             [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

RunClass own_class(char32_t c) {
  for (const ClassRanges& row : kClasses) {
    if (in_ranges(row.ranges, c)) return row.run_class;
  }
  return RunClass::Plain;
}

const FallbackFamilies& families_of(std::string_view base_family) {
  for (const FallbackFamilies& row : kWeightedFamilies) {
    if (row.base == base_family) return row;
  }
  return kDefaultFamilies;
}

// A switch replaces the font before it, so going from Arabic to emoji needs no reset between them.
// Plain adds no name, which leaves "{\fn}".
void write_switch(std::string& out, RunClass to, const FallbackFamilies& families) {
  out += "{\\fn";
  switch (to) {
    case RunClass::Plain:
      break;
    case RunClass::Arabic:
      out += families.arabic;
      break;
    case RunClass::Greek:
      out += families.greek;
      break;
    case RunClass::Emoji:
      out += kEmojiFamily;
      break;
  }
  out += '}';
}

// The class a neutral character at byte `next` (just past it) takes outside a
// Greek run: Greek when the next character that is not neutral is Greek.
RunClass neutral_class_ahead(std::string_view text, size_t next) {
  // The position is a copy, so the caller's place does not move. A space is not in kNeutral and
  // ends the search as Plain: in "(α" the bracket becomes Greek, in "( α" it stays in the base
  // font.
  while (next < text.size()) {
    const char32_t c = next_code_point(text, next);
    if (!in_ranges(kNeutral, c))
      return own_class(c) == RunClass::Greek ? RunClass::Greek : RunClass::Plain;
  }
  return RunClass::Plain;
}

// Block contents are scanned too; a Greek letter found only inside a block merely costs the full
// walk, which then copies the text as it is.
bool needs_fallback(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (own_class(next_code_point(text, i)) != RunClass::Plain) return true;
  }
  return false;
}

}  // namespace

std::string apply_caption_font_fallback(std::string_view text, std::string_view base_family) {
  if (!needs_fallback(text)) return std::string(text);
  const FallbackFamilies& families = families_of(base_family);
  std::string out;
  out.reserve(text.size() + 64);
  RunClass current = RunClass::Plain;
  for (size_t i = 0; i < text.size();) {
    // A brace is a single byte that cannot occur inside a multi-byte UTF-8 character, so testing
    // the byte is enough.
    if (text[i] == '{') {
      // The reset goes before the block, so a font that the block itself sets is not undone by it.
      if (current != RunClass::Plain) write_switch(out, RunClass::Plain, families);
      const size_t close = text.find('}', i);
      const size_t end = close == std::string_view::npos ? text.size() : close + 1;
      out.append(text.substr(i, end - i));
      i = end;
      current = RunClass::Plain;
      continue;
    }
    const size_t start = i;
    const char32_t c = next_code_point(text, i);
    const std::string_view character = text.substr(start, i - start);
    // These characters keep the run as it is, so a combining mark stays in the font of its letter
    // and a space causes no switch.
    if (in_ranges(kRunContinuing, c)) {
      out.append(character);
      continue;
    }
    RunClass next_class = own_class(c);
    if (in_ranges(kNeutral, c)) {
      // After "α " the digit 1 stays Greek. After an Arabic letter the search ahead decides, and
      // digits followed by a space go back to the base font.
      next_class = current == RunClass::Greek ? RunClass::Greek : neutral_class_ahead(text, i);
    }
    if (next_class != current) write_switch(out, next_class, families);
    out.append(character);
    current = next_class;
  }
  // Closes the last run, so text joined after the result starts in the base font.
  if (current != RunClass::Plain) write_switch(out, RunClass::Plain, families);
  return out;
}

}  // namespace vc
