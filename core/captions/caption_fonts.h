// The ten caption fonts the program carries inside itself, in the order they
// are registered with libass: the Montserrat weights the styles name, and the
// Noto families the font fallback switches to. Program data, never installed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vc {

struct EmbeddedFont {
  std::string_view file_name;
  std::span<const uint8_t> bytes;
};

std::span<const EmbeddedFont> embedded_caption_fonts();

}  // namespace vc
