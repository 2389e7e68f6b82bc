/*
 * Draws a preview of a caption style on a gradient. The layout is computed from the style and the
 * swatch size, written as an ASS script for one fixed caption and opened in a renderer; the
 * gradient is then filled and the caption burned into it at a moment when it is showing. A zero
 * size or a renderer that fails to open ends the work before any pixels are allocated.
 */
#include "core/captions/caption_sample.h"

#include <fmt/format.h>

#include <array>

#include "core/captions/ass_renderer.h"
#include "core/captions/ass_script.h"

namespace vc {
namespace {

constexpr std::array<uint32_t, 3> kTopLeft = {107, 117, 128};
constexpr std::array<uint32_t, 3> kBottomRight = {42, 48, 54};
constexpr int64_t kSampleTimeMs = 500;  // half of the caption's second

// The single word lasts as long as its caption, so the sample time of 500 ms falls inside both.
TimedCaption sample_caption() {
  return {.text = "Aa", .phrases = {{{"Aa", 0, 1000}}}, .start_ms = 0, .end_ms = 1000};
}

// An opaque diagonal gradient from the top-left colour to the bottom-right one.
std::vector<uint8_t> gradient(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  // The largest value of x + y, so the last pixel gets exactly the bottom-right colour. The
  // minimum of 1 avoids a division by zero for a 1x1 swatch.
  const uint64_t span = std::max<uint64_t>(uint64_t{width} + height - 2, 1);
  uint8_t* px = rgba.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x, px += 4) {
      const uint64_t s = uint64_t{x} + y;
      for (size_t c = 0; c < 3; ++c) {
        // The two weights add up to span, so the result lies between the two colours and fits a
        // byte.
        px[c] = static_cast<uint8_t>(((span - s) * kTopLeft[c] + s * kBottomRight[c]) / span);
      }
      px[3] = 255;
    }
  }
  return rgba;
}

}  // namespace

CaptionLayout caption_sample_layout(const CaptionStyle& style, uint32_t width, uint32_t height) {
  const uint64_t d = caption_reference_size(style);
  CaptionLayout layout{.width = width,
                       .height = height,
                       .alignment = 5,
                       .block_height = height,
                       .preset = style.preset,
                       .placement = CaptionPlacement::Middle,
                       .box_fill = style.box_fill,
                       .highlight = style.highlight,
                       .text_case = style.text_case};
  // This is height * d / 180 rounded to the nearest integer: d = 72 at height 512 is 204.8 and
  // gives 205.
  layout.font_size = static_cast<uint32_t>((2 * uint64_t{height} * d + 180) / 360);
  // A size that rounded to 0 becomes 1, so even a tiny swatch has a font size.
  if (layout.font_size < 2) layout.font_size = 1;
  const CaptionStrokes strokes = caption_strokes(style.preset, layout.font_size);
  layout.outline = strokes.outline;
  layout.shadow = strokes.shadow;
  layout.box_padding = strokes.box_padding;
  layout.margin_l = layout.margin_r = strokes.box_padding;
  layout.margin_v = 0;
  return layout;
}

std::expected<std::vector<uint8_t>, std::string> render_caption_sample_rgba(
    uint32_t width, uint32_t height, const CaptionStyle& style) {
  if (width == 0 || height == 0) {
    return std::unexpected(fmt::format("degenerate sample geometry {}x{}", width, height));
  }
  const std::array<TimedCaption, 1> captions = {sample_caption()};
  auto renderer = open_ass_renderer(
      width, height,
      write_burn_in_ass_script(caption_sample_layout(style, width, height), captions));
  if (!renderer) return std::unexpected(std::move(renderer.error()));
  std::vector<uint8_t> rgba = gradient(width, height);
  // Blends into the gradient in place, so the background has to be complete by now.
  burn_captions_into_rgba(*renderer, rgba, kSampleTimeMs);
  return rgba;
}

}  // namespace vc
