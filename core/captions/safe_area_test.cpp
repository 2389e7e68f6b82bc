/*
 * Compares whole safe areas for upright, wide, square, tiny, empty and largest canvases.
 */
#include "core/captions/safe_area.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(SafeArea, InsetsAndReferenceByCanvas) {
  struct Case {
    uint32_t width;
    uint32_t height;
    SafeArea area;
  };
  // Fields run left, right, top, bottom, width, height, reference. For 1920 x 1080 the left is
  // (122880 + 540) / 1080 = 114 and the width 1920 - 114 - 256 = 1550.
  const Case cases[] = {
      {1080, 1920, {64, 144, 270, 490, 872, 1160, 872}},
      {1920, 1080, {114, 256, 152, 276, 1550, 652, 652}},
      {1080, 1080, {64, 144, 152, 276, 872, 652, 652}},
      // Halves round up: 540 × 64 / 1080 = 32, 135 × 270 / 1920 = 18.98.
      {540, 135, {32, 72, 19, 34, 436, 82, 82}},
      // Insets that eat the canvas leave one pixel.
      {1, 1, {0, 0, 0, 0, 1, 1, 1}},
      {0, 0, {0, 0, 0, 0, 1, 1, 1}},
      {4294967295u, 4294967295u,
       {254516580, 572662306, 603979776, 1096111445, 3467788409u, 2594876074u, 2594876074u}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safe_area(c.width, c.height), c.area) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace vc
