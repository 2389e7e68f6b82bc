#include "core/captions/ass_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vc {
namespace {

TEST(ScaleCaptionMetrics, ScalesTheStyleToTheFrame) {
  struct Case {
    uint32_t width, height;
    CaptionPlacement placement;
    CaptionStyle style;
    uint32_t font, outline, shadow, padding, margin_lr, margin_v, block, alignment;
  };
  const CaptionStyle classic{};
  const CaptionStyle box{.preset = CaptionPreset::Box};
  const CaptionStyle minimal{.preset = CaptionPreset::Minimal, .size = CaptionSize::L};
  const std::vector<Case> cases = {
      {1080, 1920, CaptionPlacement::Bottom, classic, 72, 6, 2, 0, 160, 490, 180, 2},
      {1920, 1080, CaptionPlacement::Bottom, classic, 41, 3, 1, 0, 284, 276, 101, 2},
      {1080, 1920, CaptionPlacement::Top, classic, 72, 6, 2, 0, 160, 270, 180, 8},
      // middle: 1920 - 940 = 980 from the top edge, as a bottom margin
      {1080, 1920, CaptionPlacement::Middle, classic, 72, 6, 2, 0, 160, 980, 180, 2},
      // box: outline is the padding, which widens the margins and the block
      {1080, 1920, CaptionPlacement::Bottom, box, 64, 12, 0, 12, 172, 502, 184, 2},
      {1080, 1920, CaptionPlacement::Bottom, minimal, 75, 0, 3, 0, 160, 490, 188, 2},
      // a frame 2 px high still draws at size 1
      {4, 2, CaptionPlacement::Bottom, classic, 1, 2, 1, 0, 1, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " preset " << static_cast<int>(c.style.preset));
    const CaptionLayout layout = scale_caption_metrics(c.width, c.height, c.placement, c.style);
    EXPECT_EQ(layout.font_size, c.font);
    EXPECT_EQ(layout.outline, c.outline);
    EXPECT_EQ(layout.shadow, c.shadow);
    EXPECT_EQ(layout.box_padding, c.padding);
    EXPECT_EQ(layout.margin_l, c.margin_lr);
    EXPECT_EQ(layout.margin_r, c.margin_lr);
    EXPECT_EQ(layout.margin_v, c.margin_v);
    EXPECT_EQ(layout.block_height, c.block);
    EXPECT_EQ(layout.alignment, c.alignment);
    EXPECT_EQ(layout.preset, c.style.preset);
    EXPECT_EQ(layout.placement, c.placement);
  }
}

TEST(CaptionReferenceSize, CoversEveryPresetAndSize) {
  const uint32_t expected[4][3] = {{56, 72, 96}, {50, 64, 85}, {44, 56, 75}, {65, 84, 112}};
  for (int p = 0; p < 4; ++p) {
    for (int s = 0; s < 3; ++s) {
      const CaptionStyle style{.preset = static_cast<CaptionPreset>(p),
                               .size = static_cast<CaptionSize>(s)};
      EXPECT_EQ(caption_reference_size(style), expected[p][s]) << p << "," << s;
    }
  }
}

TEST(ScaleCaptionMetrics, HugeFramesDoNotOverflow) {
  const uint32_t big = std::numeric_limits<uint32_t>::max();
  const CaptionLayout layout =
      scale_caption_metrics(1080, big, CaptionPlacement::Bottom, CaptionStyle{});
  // 4294967295 * 72 / 1920, which passes 32 bits before the division
  EXPECT_EQ(layout.font_size, 161061274u);
}

}  // namespace
}  // namespace vc
