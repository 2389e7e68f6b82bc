/*
 * Turns a caption style and a frame size into pixel metrics, and picks the placement that keeps
 * captions off a face. Sizes are written for a reference frame of 1080 by 1920 and scaled in
 * integers: vertical measures by the frame's height, side margins by its width. The placement
 * search builds a full layout for each candidate and compares its rows and columns with the
 * enlarged face, so it tests the same metrics that scale_caption_metrics returns for that
 * placement. Looks and colours come from constant tables indexed by enum value.
 */
#include "core/captions/ass_layout.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vc {
namespace {

// Rows indexed by the declaration order of the enums.
constexpr std::array<uint64_t, 4> kBaseSize = {72, 64, 56, 84};  // by CaptionPreset

// A fraction kept as two integers, so that sizes such as 7/9 are rounded once, at the end, without
// floating point.
struct Factor {
  uint64_t num;
  uint64_t den;
};
constexpr std::array<Factor, 3> kSizeFactor = {{{7, 9}, {1, 1}, {4, 3}}};  // by CaptionSize

constexpr std::array<CaptionPresetLook, 4> kPresetLooks = {{
    {"Montserrat", "-1", "&H00FFFFFF", "&H00000000", "&H7F000000", 1},
    {"Montserrat SemiBold", "0", "", "", "&H00000000", 3},  // colours by box fill
    {"Montserrat Medium", "0", "&H00EEF3F5", "&H00000000", "&H99000000", 1},
    {"Montserrat", "-1", "&H00FFFFFF", "&H00000000", "&H7F000000", 1},
}};

struct BoxFillColours {
  std::string_view primary;
  std::string_view outline_colour;
};
constexpr std::array<BoxFillColours, 3> kBoxFills = {{
    {"&H00FFFFFF", "&H00000000"},
    {"&H00FFFFFF", "&H66000000"},
    {"&H00111111", "&H00FFFFFF"},
}};

constexpr std::array<std::string_view, 3> kHighlights = {"&H000AD6FF&", "&H0084DC3D&",
                                                         "&H00F0C94C&"};

// An enum value is used directly as a row number, so a new or moved enumerator needs its row at
// the same position in each table it indexes.
constexpr size_t index_of(auto value) {
  return static_cast<size_t>(value);
}

// (numerator * f + 50) / 100, at least `floor`.
uint32_t stroke(uint64_t numerator, uint64_t font_size, uint32_t floor) {
  // Adding 50 rounds to the nearest pixel: 18 at font size 48 is 864, plus 50 gives 914, so 9.
  return std::max(floor, static_cast<uint32_t>((numerator * font_size + 50) / 100));
}

// (part * extent + half) / whole in 64 bits: a u32 extent times a reference
// size can pass 32 bits.
uint32_t scaled(uint64_t part, uint64_t extent, uint64_t whole) {
  // Half of the divisor is added first, so halves round up: size 72 on a frame 1080 high is 40.5
  // and becomes 41.
  return static_cast<uint32_t>((part * extent + whole / 2) / whole);
}

struct Extent {
  double low = 0;
  double high = 0;
};

bool overlaps(Extent a, Extent b) {
  // Strict comparisons, so two extents that merely touch do not overlap.
  return a.low < b.high && b.low < a.high;
}

// A centre and size grown by 15 % of the size on both sides.
Extent grown(float centre, float size) {
  // Comes to 0.65 of the size on each side: centre 500 and size 200 give 370 to 630.
  const double half = 0.5 * size + 0.15 * size;
  return {centre - half, centre + half};
}

// The rows the block takes: under the top margin for a top alignment, else
// above the bottom margin, as libass places it.
Extent caption_rows(const CaptionLayout& layout) {
  const double block = layout.block_height;
  if (layout.alignment == 8) return {double(layout.margin_v), layout.margin_v + block};
  const double bottom = double(layout.height) - double(layout.margin_v);
  return {bottom - block, bottom};
}

// The order is the preference, as the search stops at the first clear placement.
constexpr std::array<CaptionPlacement, 3> kPlacementsTried = {
    CaptionPlacement::Bottom, CaptionPlacement::Top, CaptionPlacement::Middle};

}  // namespace

uint32_t caption_reference_size(const CaptionStyle& style) {
  const Factor factor = kSizeFactor[index_of(style.size)];
  // For base size 64 at 7/9 this is (448 + 4) / 9, which gives 50.
  return static_cast<uint32_t>((factor.num * kBaseSize[index_of(style.preset)] + factor.den / 2) /
                               factor.den);
}

CaptionStrokes caption_strokes(CaptionPreset preset, uint32_t font_size) {
  switch (preset) {
    case CaptionPreset::Box: {
      const uint32_t padding = stroke(18, font_size, 2);
      // The padding is also returned as the outline, because border style 3 draws an opaque box
      // that extends past the text by the outline width.
      return {padding, 0, padding};
    }
    case CaptionPreset::Minimal:
      return {0, stroke(4, font_size, 1), 0};
    case CaptionPreset::Classic:
    case CaptionPreset::WordByWord:
      break;
  }
  return {stroke(8, font_size, 2), stroke(3, font_size, 1), 0};
}

CaptionLayout scale_caption_metrics(uint32_t width, uint32_t height, CaptionPlacement placement,
                                    const CaptionStyle& style) {
  const uint64_t d = caption_reference_size(style);
  const uint64_t h = height;
  CaptionLayout layout{.width = width,
                       .height = height,
                       .preset = style.preset,
                       .placement = placement,
                       .box_fill = style.box_fill,
                       .highlight = style.highlight,
                       .text_case = style.text_case};
  // The strokes below are derived from this rounded size, while the block height starts again from
  // the reference size.
  layout.font_size = scaled(h, d, 1920);
  // In effect this changes only 0, so a tiny frame still gets a font of size 1.
  if (layout.font_size < 2) layout.font_size = 1;
  const CaptionStrokes strokes = caption_strokes(style.preset, layout.font_size);
  layout.outline = strokes.outline;
  layout.shadow = strokes.shadow;
  layout.box_padding = strokes.box_padding;

  // The distance from the edge that the alignment anchors to: the top for 8, the bottom for 2.
  uint64_t offset = 0;
  switch (placement) {
    case CaptionPlacement::Top:
      layout.alignment = 8;
      offset = scaled(270, h, 1920);
      break;
    // Middle is anchored from the bottom as well: on a frame 1920 high the offset is 1920 - 940 =
    // 980, so an unpadded block ends at row 940 and grows upwards from there.
    case CaptionPlacement::Middle: {
      layout.alignment = 2;
      const uint64_t above = scaled(940, h, 1920);
      offset = h > above ? h - above : 0;
      break;
    }
    case CaptionPlacement::Bottom:
      layout.alignment = 2;
      offset = scaled(490, h, 1920);
      break;
  }
  // The padding is added so that the box's outer edge, not the text, keeps the offset from the
  // frame's edge.
  layout.margin_v = static_cast<uint32_t>(offset + layout.box_padding);
  // The two parts are rounded separately, which can differ from rounding their sum: at width 1116
  // they give 17 + 149 = 166, where 160 scaled at once would give 165.
  layout.margin_l = scaled(16, width, 1080) + scaled(144, width, 1080) + layout.box_padding;
  layout.margin_r = layout.margin_l;
  // Two lines of 1.25 times the font size each, rounded once: height 1920 and reference size 72
  // give 180 before padding.
  layout.block_height = static_cast<uint32_t>((h * 5 * d + 1920) / 3840 + 2 * layout.box_padding);
  return layout;
}

CaptionPlacement caption_band_for_frame(const std::optional<FaceRect>& face, uint32_t width,
                                        uint32_t height, const CaptionStyle& style) {
  if (!face) return CaptionPlacement::Bottom;
  const Extent across = grown(face->cx, face->w);
  const Extent down = grown(face->cy, face->h);
  for (const CaptionPlacement placement : kPlacementsTried) {
    const CaptionLayout layout = scale_caption_metrics(width, height, placement, style);
    const Extent band_across{double(layout.margin_l), double(width) - double(layout.margin_r)};
    // Being apart on one axis is enough, so a face beside the caption columns leaves even the
    // first candidate clear.
    if (!overlaps(across, band_across) || !overlaps(down, caption_rows(layout))) return placement;
  }
  return CaptionPlacement::Bottom;
}

CaptionPresetLook caption_preset_look(CaptionPreset preset, BoxFill box_fill) {
  // A copy, so that filling in the box colours leaves the shared table as it is.
  CaptionPresetLook look = kPresetLooks[index_of(preset)];
  // Other presets ignore box_fill and keep the colours of their own row.
  if (preset == CaptionPreset::Box) {
    const BoxFillColours& fill = kBoxFills[index_of(box_fill)];
    look.primary = fill.primary;
    look.outline_colour = fill.outline_colour;
  }
  return look;
}

std::string_view highlight_colour(Highlight highlight) {
  return kHighlights[index_of(highlight)];
}

}  // namespace vc
