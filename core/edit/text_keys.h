// Unicode-aware text keys for matching words: case folding by the full lowercase
// mapping and trimming of punctuation or blanks around a word. All take UTF-8 and
// never fail; bytes that are not well-formed UTF-8 are not letters, digits or blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// The full Unicode lowercase mapping, independent of language: one character may
// become several ("İ" becomes "i̇"), and a capital sigma at the end of a word
// becomes a final sigma. Ill-formed bytes are copied unchanged.
std::string lowercase_text(std::string_view text);

// The full Unicode uppercase mapping, independent of language: "ß" becomes
// "SS". Ill-formed bytes are copied unchanged.
std::string uppercase_text(std::string_view text);

// Whether the character has the Unicode Alphabetic property or is numeric (a
// number of any general category N).
bool is_alphanumeric_char(char32_t c);

// The text without its leading and trailing characters that are neither
// alphabetic nor numeric; characters inside the word stay. Possibly empty.
std::string_view trim_non_alphanumeric(std::string_view text);

// The text without its leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The text without the characters that are neither alphabetic, numeric nor
// White_Space (ill-formed bytes included).
std::string keep_alphanumeric_and_white_space(std::string_view text);

// The pieces of the text between runs of White_Space characters; never an empty
// piece.
std::vector<std::string_view> split_white_space(std::string_view text);

// The text lowercased one character at a time (each character's full mapping,
// without the context a whole word gives, so a final capital sigma becomes σ),
// with, for every byte of the result, the offset in `text` of the character it
// came from. Ill-formed bytes are copied unchanged.
struct CharacterLowercase {
  std::string text;
  std::vector<std::size_t> source_offsets;
};
CharacterLowercase lowercase_by_character(std::string_view text);

// The text with each ill-formed UTF-8 sequence (its maximal part) shown as U+FFFD.
std::string replace_ill_formed_utf8(std::string_view text);

}  // namespace vc
