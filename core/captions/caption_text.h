// How wide caption text is drawn, and how a word ends: the estimates that cue
// grouping, highlight phrases and the burn-in layout share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vc {

// The line budget of a cue, in width units (an ordinary character is 20).
inline constexpr uint64_t kCaptionLineWidth = 840;
inline constexpr uint64_t kCaptionSpaceWidth = 20;

// The sum of the characters' widths: marks and joiners 0, Arabic letters 13,
// symbols and emoji 64, anything else (an ill-formed byte included) 20.
uint64_t caption_text_width(std::string_view text);

// The code point starting at byte i (i < text.size()), advancing i past it; an
// ill-formed sequence is one U+FFFD for its first byte.
char32_t next_code_point(std::string_view text, size_t& i);

// Whether the last character before any closing quotes and brackets ends a
// sentence (. ! ? … and their CJK and Arabic forms) or a clause (, : ; ...).
bool ends_with_sentence_punctuation(std::string_view text);
bool ends_with_clause_punctuation(std::string_view text);

}  // namespace vc
