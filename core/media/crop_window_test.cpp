/*
 * Pins the crop geometry to exact pixel values, mostly for a 1920x1080 source cut to 1080x1920.
 * The plain cover is checked first, then the zoom on top of it, then the zooms that must leave the
 * cover as it was.
 */
#include "core/media/crop_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vc {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CropCase {
  const char* name;
  uint32_t width, height, out_width, out_height;
  double position;
  CropWindow expected;
};

TEST(CropWindow, CoversTheOutputAndCutsAtThePosition) {
  // 1920 × 1920 / 1080 is 3413.3, rounded and raised to the even 3414. That leaves 3414 - 1080 =
  // 2334 columns of slack, so position 0.5 gives 1167.
  const CropCase cases[] = {
      {"wide into tall, centred", 1920, 1080, 1080, 1920, 0.5, {3414, 1920, 1167, 0}},
      {"wide into tall, right edge", 1920, 1080, 1080, 1920, 1.0, {3414, 1920, 2334, 0}},
      {"wide into tall, left edge", 1920, 1080, 1080, 1920, 0.0, {3414, 1920, 0, 0}},
      {"a NaN position is the centre", 1920, 1080, 1080, 1920, kNaN, {3414, 1920, 1167, 0}},
      {"a position past 1 is clamped", 1920, 1080, 1080, 1920, 7.0, {3414, 1920, 2334, 0}},
      {"tall into wide is always centred", 1080, 1920, 1920, 1080, 0.0, {1920, 3414, 0, 1167}},
      {"equal aspects need no cut", 1280, 720, 1920, 1080, 0.2, {1920, 1080, 0, 0}},
      {"a zero size gives the output", 0, 1080, 1080, 1920, 0.5, {1080, 1920, 0, 0}},
  };
  for (const CropCase& c : cases) {
    EXPECT_EQ(crop_window_at_position(c.width, c.height, c.out_width, c.out_height, c.position),
              c.expected)
        << c.name;
  }
}

TEST(CropWindow, ZoomGrowsThePictureAroundTheAnchor) {
  EXPECT_EQ(zoomed_crop_window(1920, 1080, 1080, 1920, 0.5, CropZoom{0.5, 0.5, 11, 10}),
            (CropWindow{3756, 2112, 1338, 96}));
  // The left edge lies outside the centred window, so its place is pinned to 0 and the window
  // moves fully left.
  EXPECT_EQ(zoomed_crop_window(1920, 1080, 1080, 1920, 0.5, CropZoom{0.0, 0.5, 11, 10}).x, 0u);
  // A non-finite anchor keeps the window's own centre.
  EXPECT_EQ(zoomed_crop_window(1920, 1080, 1080, 1920, 0.5, CropZoom{kNaN, kNaN, 11, 10}),
            (CropWindow{3756, 2112, 1338, 96}));
}

TEST(CropWindow, AZoomThatDoesNotEnlargeChangesNothing) {
  // Position 0.3 gives an off-centre x of 700, so a result that had been recentred would not
  // match.
  const CropWindow plain = crop_window_at_position(1920, 1080, 1080, 1920, 0.3);
  EXPECT_EQ(zoomed_crop_window(1920, 1080, 1080, 1920, 0.3, std::nullopt), plain);
  EXPECT_EQ(zoomed_crop_window(1920, 1080, 1080, 1920, 0.3, CropZoom{0.5, 0.5, 1, 1}), plain);
  EXPECT_EQ(zoomed_crop_window(1920, 1080, 1080, 1920, 0.3, CropZoom{0.5, 0.5, 9, 10}), plain);
  // A zero denominator is below the numerator, so this case needs its own check.
  EXPECT_EQ(zoomed_crop_window(1920, 1080, 1080, 1920, 0.3, CropZoom{0.5, 0.5, 11, 0}), plain);
}

}  // namespace
}  // namespace vc
