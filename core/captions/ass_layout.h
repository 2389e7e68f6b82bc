// A caption style scaled to one output frame: font size, outline, shadow, box
// padding, margins and alignment in frame pixels, and the per-preset look of
// the burn-in style (font, weight, colours, border style).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/edit/timeline.h"
#include "core/json/choice.h"
#include "core/project/caption_style.h"

namespace vc {

enum class CaptionPlacement : uint8_t { Top, Middle, Bottom };

constexpr auto json_choice(ChoiceTag<CaptionPlacement>) {
  return choice<CaptionPlacement>("top", "middle", "bottom");
}

struct CaptionLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t font_size = 0;
  uint32_t margin_l = 0;
  uint32_t margin_r = 0;
  uint32_t margin_v = 0;
  uint32_t alignment = 2;  // ASS numpad: 2 bottom centre, 8 top centre, 5 centre
  uint32_t outline = 0;
  uint32_t shadow = 0;
  uint32_t box_padding = 0;   // room around the opaque box (box preset only)
  uint32_t block_height = 0;  // a two-line caption block, padding included
  CaptionPreset preset = CaptionPreset::Classic;
  CaptionPlacement placement = CaptionPlacement::Bottom;
  BoxFill box_fill = BoxFill::Black;
  Highlight highlight = Highlight::Yellow;
  CaptionCase text_case = CaptionCase::AsSpoken;
  bool operator==(const CaptionLayout&) const = default;
};

// The look of the "Burn" style of a preset; colours are ASS "&HAABBGGRR".
struct CaptionPresetLook {
  std::string_view font_name;
  std::string_view bold;  // "-1" or "0"
  std::string_view primary;
  std::string_view outline_colour;
  std::string_view back_colour;
  int border_style = 1;
};

// The preset's reference size: its base size (72, 64, 56, 84) times the size
// factor (7/9, 1, 4/3), rounded.
uint32_t caption_reference_size(const CaptionStyle& style);

// Outline, shadow and box padding of a font size, by preset.
struct CaptionStrokes {
  uint32_t outline = 0;
  uint32_t shadow = 0;
  uint32_t box_padding = 0;
};
CaptionStrokes caption_strokes(CaptionPreset preset, uint32_t font_size);

// The style scaled to a width x height frame at the placement.
CaptionLayout scale_caption_metrics(uint32_t width, uint32_t height, CaptionPlacement placement,
                                    const CaptionStyle& style);

// A face to keep captions clear of, in frame pixels: its centre and size.
struct FaceRect {
  float cx = 0;
  float cy = 0;
  float w = 0;
  float h = 0;
};

// Where captions leave the face clear: the face grown by 15 % of its size on
// every side is tested against the band of the bottom, then the top, then
// the middle placement, and the first band it stays clear of wins. A band is
// the layout's block height of rows where libass draws the block, between the
// side margins. No face, or none clear, gives bottom.
CaptionPlacement caption_band_for_frame(const std::optional<FaceRect>& face, uint32_t width,
                                        uint32_t height, const CaptionStyle& style);

// The burn-in look of the layout's preset, with the box fill applied.
CaptionPresetLook caption_preset_look(CaptionPreset preset, BoxFill box_fill);

// The "{\1c...&}" colour of the word lit in word-by-word captions.
std::string_view highlight_colour(Highlight highlight);

}  // namespace vc
