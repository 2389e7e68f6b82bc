/*
 * Checks the preview swatch at two levels: the numbers of its layout for several styles and sizes,
 * and the pixels that the real renderer produces. The pixel tests compare chosen places and
 * brightness instead of a stored image.
 */
#include "core/captions/caption_sample.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vc {
namespace {

TEST(CaptionSampleLayout, ScalesToTheSwatch) {
  struct Case {
    CaptionStyle style;
    uint32_t side;
    uint32_t font, outline, shadow, padding;
  };
  // The first two rows use the same default style, so they show the scaling alone: the font is 205
  // at a height of 512 and 6 at 16.
  const std::vector<Case> cases = {
      {{}, 512, 205, 16, 6, 0},
      {{}, 16, 6, 2, 1, 0},
      {{.preset = CaptionPreset::Box}, 64, 23, 4, 0, 4},
      {{.preset = CaptionPreset::Minimal}, 64, 20, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.side << " preset " << static_cast<int>(c.style.preset));
    const CaptionLayout layout = caption_sample_layout(c.style, c.side, c.side);
    EXPECT_EQ(layout.font_size, c.font);
    EXPECT_EQ(layout.outline, c.outline);
    EXPECT_EQ(layout.shadow, c.shadow);
    EXPECT_EQ(layout.box_padding, c.padding);
    EXPECT_EQ(layout.margin_l, c.padding);
    EXPECT_EQ(layout.margin_r, c.padding);
    EXPECT_EQ(layout.margin_v, 0u);
    EXPECT_EQ(layout.alignment, 5u);
    EXPECT_EQ(layout.block_height, c.side);
  }
}

// Rows follow each other without padding, four bytes a pixel: pixel (511, 511) of a 512 wide image
// starts at byte 1048572.
std::array<int, 4> pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

TEST(RenderCaptionSampleRgba, DrawsOverTheGradient) {
  for (const CaptionStyle& style :
       {CaptionStyle{}, CaptionStyle{.preset = CaptionPreset::Box},
        CaptionStyle{.preset = CaptionPreset::WordByWord, .highlight = Highlight::Cyan}}) {
    const auto rgba = render_caption_sample_rgba(512, 512, style);
    ASSERT_TRUE(rgba) << rgba.error();
    ASSERT_EQ(rgba->size(), 512u * 512 * 4);
    // The caption leaves the corners free, so they must hold the two end colours of the gradient
    // exactly.
    EXPECT_EQ(pixel(*rgba, 512, 0, 0), (std::array<int, 4>{107, 117, 128, 255}));
    EXPECT_EQ(pixel(*rgba, 512, 511, 511), (std::array<int, 4>{42, 48, 54, 255}));
    // Blending the caption must leave every pixel opaque.
    for (size_t i = 3; i < rgba->size(); i += 4) ASSERT_EQ((*rgba)[i], 255) << i;
    // the centre carries the caption
    EXPECT_NE(pixel(*rgba, 512, 256, 256), pixel(*rgba, 512, 256, 0));
  }
  const auto small = render_caption_sample_rgba(16, 16, CaptionStyle{});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), 16u * 16 * 4);
}

TEST(RenderCaptionSampleRgba, UpperCaseDrawsTwoCapitals) {
  // The second letter of "AA" reaches the cap height, the "a" of "Aa" only the
  // x-height: the topmost white pixel right of the centre is higher.
  const auto top_right_of_centre = [](const std::vector<uint8_t>& rgba) {
    // Rows are scanned from the top, so the first hit is the highest one; 128, one past the last
    // row, means that none was found.
    for (uint32_t y = 0; y < 128; ++y) {
      // Starting 20 columns right of the centre at 128 keeps the first letter out of the search.
      for (uint32_t x = 148; x < 256; ++x) {
        // The gradient's red is at most 107, so a value above 200 can only come from the caption.
        if (pixel(rgba, 256, x, y)[0] > 200) return y;
      }
    }
    return 128u;
  };
  const auto as_spoken = render_caption_sample_rgba(256, 128, CaptionStyle{});
  const auto upper = render_caption_sample_rgba(256, 128, {.text_case = CaptionCase::Upper});
  ASSERT_TRUE(as_spoken);
  ASSERT_TRUE(upper);
  // The capital has to begin more than 5 rows higher, so a difference of a row or two at a
  // smoothed edge is not enough.
  EXPECT_LT(top_right_of_centre(*upper) + 5, top_right_of_centre(*as_spoken));
}

TEST(RenderCaptionSampleRgba, DegenerateGeometry) {
  const auto empty = render_caption_sample_rgba(0, 64, CaptionStyle{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "degenerate sample geometry 0x64");
}

}  // namespace
}  // namespace vc
