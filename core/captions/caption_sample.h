// A small swatch of a caption look: "Aa" in the style over a grey-blue
// gradient, drawn by the same script writer, renderer and blending as burn-in.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/captions/ass_layout.h"
#include "core/project/caption_style.h"

namespace vc {

// The swatch's own layout: the font scaled to the swatch height, the text
// centred, no margins beyond the box padding.
CaptionLayout caption_sample_layout(const CaptionStyle& style, uint32_t width, uint32_t height);

// width x height x 4 RGBA bytes of the swatch, or "degenerate sample geometry
// WxH" or the renderer's start-up error.
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> render_caption_sample_rgba(
    uint32_t width, uint32_t height, const CaptionStyle& style);

}  // namespace vc
