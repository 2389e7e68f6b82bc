// The caption fonts carry no Arabic, Greek or emoji glyphs: runs of those
// characters are wrapped in "{\fn...}" overrides naming the embedded Noto
// family of the base font's weight, and "{\fn}" returns to the style's font.
#pragma once

#include <string>
#include <string_view>

namespace vc {

// The text with font overrides around its Arabic, Greek and emoji runs; text
// with none of them comes back unchanged. Override blocks already in the text
// are copied whole.
std::string apply_caption_font_fallback(std::string_view text, std::string_view base_family);

}  // namespace vc
