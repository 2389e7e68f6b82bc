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

}  // namespace
}  // namespace vc
