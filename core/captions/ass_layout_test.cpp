#include "core/captions/ass_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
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

TEST(CaptionBandForFrame, TheFirstBandTheGrownFaceLeavesClear) {
  // 1080 x 1920, classic m: blocks of 180 rows between x 160 and 920, the
  // bottom one at rows 1250..1430, the middle one at 760..940, the top one at
  // 270..450.
  struct Case {
    const char* name;
    std::optional<FaceRect> face;
    CaptionPlacement placement;
  };
  const std::vector<Case> cases = {
      {"no face", std::nullopt, CaptionPlacement::Bottom},
      {"a face high in the frame", FaceRect{540, 300, 200, 100}, CaptionPlacement::Bottom},
      {"a face low in the frame", FaceRect{540, 1340, 200, 100}, CaptionPlacement::Top},
      // 1440..1540 is clear of the bottom band, but grown by 15 it is not.
      {"a face just under the bottom band", FaceRect{540, 1490, 200, 100}, CaptionPlacement::Top},
      {"a face just clear when grown", FaceRect{540, 1495, 200, 100}, CaptionPlacement::Bottom},
      {"a low face beside the bands", FaceRect{1000, 1340, 100, 100}, CaptionPlacement::Bottom},
      {"a face over the bottom and top bands", FaceRect{540, 850, 400, 1300},
       CaptionPlacement::Bottom},
      {"a face that is not finite", FaceRect{std::nanf(""), 1340, 200, 100},
       CaptionPlacement::Bottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(caption_band_for_frame(c.face, 1080, 1920, CaptionStyle{}), c.placement);
  }
}

TEST(CaptionBandForFrame, BandsFollowTheStyle) {
  // The large box style's bottom band on 1080 x 1920 takes rows 1172..1415
  // (a block of 243 with padding 15), so a face grown to 1120..1180 meets it;
  // the small classic one (1290..1430) does not.
  const FaceRect face{540, 1150, 200, 46};
  EXPECT_EQ(
      caption_band_for_frame(face, 1080, 1920,
                             CaptionStyle{.preset = CaptionPreset::Box, .size = CaptionSize::L}),
      CaptionPlacement::Top);
  EXPECT_EQ(caption_band_for_frame(face, 1080, 1920, CaptionStyle{.size = CaptionSize::S}),
            CaptionPlacement::Bottom);
}

}  // namespace
}  // namespace vc
