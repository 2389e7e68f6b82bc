/*
 * Checks the fallback in two ways: a table of exact outputs for named cases, and a random sweep
 * over properties that must hold whatever the input. The sweep builds texts from pieces that
 * include broken UTF-8, loose braces and whole blocks, then strips the added switches and compares
 * the rest with the input. Its seed is fixed, so a failing round comes back on the next run.
 */
#include "core/captions/font_fallback.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/utf8.h"

namespace vc {
namespace {

TEST(ApplyCaptionFontFallback, WrapsRunsInTheirFamilies) {
  struct Case {
    const char* name;
    std::string text;
    std::string base;
    std::string expected;
  };
  // Plain "Montserrat" has no weighted row, so those cases expect the family names without a
  // weight.
  const std::vector<Case> cases = {
      {"plain Latin", "Hello, world 42!", "Montserrat", "Hello, world 42!"},
      {"combining marks only", "Cafe\u0301", "Montserrat", "Cafe\u0301"},
      {"Arabic inside Latin", "say \u0645\u0631\u062D\u0628\u0627 now", "Montserrat",
       "say {\\fnNoto Sans Arabic}\u0645\u0631\u062D\u0628\u0627 {\\fn}now"},
      {"SemiBold Greek family", "\u03B1\u03B2", "Montserrat SemiBold",
       "{\\fnNoto Sans SemiBold}\u03B1\u03B2{\\fn}"},
      {"Medium Arabic family", "\u0628", "Montserrat Medium",
       "{\\fnNoto Sans Arabic Med}\u0628{\\fn}"},
      {"SemiBold Arabic family", "\u0628", "Montserrat SemiBold",
       "{\\fnNoto Sans Arabic SemBd}\u0628{\\fn}"},
      {"exact base name only", "\u0628", "Montserrat SemiBoldX",
       "{\\fnNoto Sans Arabic}\u0628{\\fn}"},
      {"Greek comma and space keep the run", "\u03B1\u03B2, \u03B3\u03B4", "Montserrat",
       "{\\fnNoto Sans}\u03B1\u03B2, \u03B3\u03B4{\\fn}"},
      {"neutral before Greek joins it", "x \"\u03B1\"", "Montserrat",
       "x {\\fnNoto Sans}\"\u03B1\"{\\fn}"},
      {"digits inside Arabic go back to the base", "\u0628 12 \u0628", "Montserrat",
       "{\\fnNoto Sans Arabic}\u0628 {\\fn}12 {\\fnNoto Sans Arabic}\u0628{\\fn}"},
      {"emoji, VS16 and a ZWJ sequence in one run", "hi \u2764\uFE0F\U0001F468\u200D\U0001F469",
       "Montserrat", "hi {\\fnNoto Emoji}\u2764\uFE0F\U0001F468\u200D\U0001F469{\\fn}"},
      {"override inside an Arabic run", "\u0628{\\1c&H000AD6FF&}\u062A{\\r}", "Montserrat",
       "{\\fnNoto Sans Arabic}\u0628{\\fn}{\\1c&H000AD6FF&}{\\fnNoto Sans "
       "Arabic}\u062A{\\fn}{\\r}"},
      {"unclosed override copied to the end", "\u03B1{\\b1", "Montserrat",
       "{\\fnNoto Sans}\u03B1{\\fn}{\\b1"},
      {"Arabic then emoji switch directly", "\u0628\u2600", "Montserrat",
       "{\\fnNoto Sans Arabic}\u0628{\\fnNoto Emoji}\u2600{\\fn}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_caption_font_fallback(c.text, c.base), c.expected);
  }
}

// Removes the "{\fn...}" switches the fallback adds.
std::string without_switches(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Four characters match both the bare "{\fn}" and a switch with a name.
    if (text.compare(i, 4, "{\\fn") == 0) {
      // A closing brace must follow: npos + 1 is 0, which would send the scan back to the start.
      // The switches added by the fallback have one, and the caller skips texts that held "{\fn"
      // themselves.
      i = text.find('}', i) + 1;
      continue;
    }
    out += text[i++];
  }
  return out;
}

TEST(ApplyCaptionFontFallback, RandomTextKeepsCharactersAndBlocks) {
  // Only the last piece contains the letters f and n, so no chance joining of the others can spell
  // "{\fn". The lone bytes \xC3 and \xFF make some texts invalid UTF-8.
  const std::vector<std::string> pieces = {
      "a",      " ",      ",",      "{",      "}",       "\\",         "1",
      "\u03B1", "\u0628", "\u2764", "\uFE0F", "\u200D",  "\U0001F600", "\u00E9",
      "\u0301", "\xC3",   "\xFF",   "{\\b1}", "{\\fnX}",
  };
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Gives 0 to 23 pieces, so the empty text is covered as well.
    const int count = static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << text);
    const std::string out = apply_caption_font_fallback(text, "Montserrat");
    // Every switch sits outside the text's characters and blocks, so taking the
    // added switches away gives the input back, byte for byte; a text that held
    // "{\fn" itself is checked only for whole characters.
    if (text.find("{\\fn") == std::string::npos) {
      EXPECT_EQ(without_switches(out), text);
    }
    // Broken bytes are copied through, so only valid input can promise valid output; a switch
    // written inside a multi-byte character would fail here.
    if (is_valid_utf8(text)) {
      EXPECT_TRUE(is_valid_utf8(out));
    }
  }
}

}  // namespace
}  // namespace vc
