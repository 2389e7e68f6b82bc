#include "core/edit/text_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(LowercaseText, UsesTheFullUnicodeMapping) {
  const std::vector<TextCase> cases = {
      {"Hello", "hello"},
      {"Straße", "straße"},
      {"STRASSE", "strasse"},
      {"ÄÖÜ", "äöü"},
      {"ΟΔΟΣ", "οδος"},          // final sigma at the end of the word
      {"ΣΑΣ.", "σας."},          // medial then final
      {"İstanbul", "i̇stanbul"},  // one character becomes two
      {"ПРИВЕТ", "привет"},
      {"", ""},
      {"日本語", "日本語"},
      {"ab\xff"
       "CD",
       "ab\xff"
       "cd"},  // ill-formed bytes are kept
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lowercase_text(c.input), c.expected);
  }
}

TEST(UppercaseText, UsesTheFullUnicodeMapping) {
  const std::vector<TextCase> cases = {
      {"straße", "STRASSE"},  // one character becomes two
      {"ﬁx", "FIX"},
      {"οδός", "ΟΔΌΣ"},
      {"ab\xff"
       "cd",
       "AB\xff"
       "CD"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(uppercase_text(c.input), c.expected);
  }
}

TEST(TrimNonAlphanumeric, TrimsOnlyTheEnds) {
  const std::vector<TextCase> cases = {
      {"Um,", "Um"},
      {"¿Eh?", "Eh"},
      {"«Straße»", "Straße"},
      {"you-know", "you-know"},
      {"\"don't.\"", "don't"},
      {"...", ""},
      {"—", ""},
      {"", ""},
      {"(42)", "42"},
      {"½!", "½"},  // a number that is no digit
      {"²", "²"},
      {"नमस्ते।", "नमस्ते"},  // the closing vowel sign is alphabetic, the danda is not
      {"「東京」", "東京"},
      {"\xff"
       "ab"
       "\xfe",
       "ab"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_non_alphanumeric(c.input), c.expected);
  }
}

TEST(SplitWhiteSpace, PiecesBetweenRunsOfBlanks) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("  a\tb\u00A0\u3000c  "), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(split_white_space("one"), (Pieces{"one"}));
  EXPECT_EQ(split_white_space(" \n "), Pieces{});
  EXPECT_EQ(split_white_space(""), Pieces{});
}

TEST(LowercaseByCharacter, MapsEachByteBackToItsCharacter) {
  const CharacterLowercase lowered = lowercase_by_character("AİΣ,");
  // "İ" (2 bytes at 1) becomes "i̇" (3 bytes); the final sigma has no context.
  EXPECT_EQ(lowered.text, "ai\u0307\u03C3,");
  EXPECT_EQ(lowered.source_offsets, (std::vector<std::size_t>{0, 1, 1, 1, 3, 3, 5}));
  const CharacterLowercase ill_formed = lowercase_by_character(
      "\xff"
      "A");
  EXPECT_EQ(ill_formed.text,
            "\xff"
            "a");
  EXPECT_EQ(ill_formed.source_offsets, (std::vector<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace vc
