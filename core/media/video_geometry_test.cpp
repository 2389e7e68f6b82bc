/*
 * Runs the picture geometry helpers on fixed inputs: the rotation held in a display matrix, the
 * width cap, the shrink to a pixel rate budget and the choice of BT.601 colour.
 */
#include "core/media/video_geometry.h"

extern "C" {
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cstring>

namespace vc {
namespace {

TEST(VideoGeometry, RotationFromTheDisplayMatrix) {
  struct Case {
    double angle;  // as av_display_rotation_get reads it
    uint8_t rotation;
  };
  // FFmpeg's angle runs anticlockwise and the rotation counts clockwise quarter turns, so 90 reads
  // as 3 and -90 as 1, while both signs of 180 give 2.
  for (const Case c : {Case{90, 3}, Case{-90, 1}, Case{180, 2}, Case{-180, 2}, Case{0, 0}}) {
    int32_t matrix[9];
    av_display_rotation_set(matrix, -c.angle);  // which takes its angle the other way round
    uint8_t bytes[sizeof matrix];
    std::memcpy(bytes, matrix, sizeof matrix);
    EXPECT_EQ(rotation_from_display_matrix(bytes, sizeof bytes), c.rotation) << c.angle;
    EXPECT_EQ(rotation_from_display_matrix(bytes, 35), 0) << "a matrix under 36 bytes";
  }
  EXPECT_EQ(rotation_from_display_matrix(nullptr, 0), 0);
}

TEST(VideoGeometry, MaximumWidth) {
  EXPECT_EQ(fit_to_max_width({1920, 1080}, 1280), (VideoSize{1280, 720}));
  EXPECT_EQ(fit_to_max_width({1279, 720}, 1280), (VideoSize{1279, 720}));
  EXPECT_EQ(fit_to_max_width({1280, 720}, 1280), (VideoSize{1280, 720}));
  EXPECT_EQ(fit_to_max_width({1001, 3}, 640), (VideoSize{640, 2})) << "at least 2";
  // 561 × 500 / 1000 is 280.5, and the expected 282 is the even number above it, not the nearer
  // 280.
  EXPECT_EQ(fit_to_max_width({1000, 561}, 500), (VideoSize{500, 282})) << "raised to even";
}

TEST(VideoGeometry, PixelRateBudget) {
  const std::optional<VideoSize> fitted = fit_size_to_pixel_budget(3840, 2160, 60, 1);
  ASSERT_TRUE(fitted);
  EXPECT_LE(uint64_t{fitted->width} * fitted->height * 60, kPixelRateBudget);
  EXPECT_EQ(fitted->width % 2, 0u);
  EXPECT_EQ(fitted->height % 2, 0u);
  // The lower bound catches a fit that shrinks the picture much further than the budget demands.
  EXPECT_GT(uint64_t{fitted->width} * fitted->height * 60, kPixelRateBudget * 98 / 100);
  // No value means that no shrinking applies: the size already fits, or the rate or a dimension is
  // 0.
  EXPECT_EQ(fit_size_to_pixel_budget(3840, 2160, 30, 1), std::nullopt);
  EXPECT_EQ(fit_size_to_pixel_budget(3840, 2160, 30000, 1001), std::nullopt) << "29.97 fits";
  EXPECT_EQ(fit_size_to_pixel_budget(3840, 2160, 0, 1), std::nullopt) << "no rate";
  EXPECT_EQ(fit_size_to_pixel_budget(0, 2160, 60, 1), std::nullopt);
}

TEST(VideoGeometry, Bt601Sources) {
  // Without a colour tag the size decides; the last two cases show a tag winning over the size.
  EXPECT_TRUE(is_bt601_source(AVCOL_SPC_UNSPECIFIED, 720, 480));
  EXPECT_FALSE(is_bt601_source(AVCOL_SPC_UNSPECIFIED, 1280, 720));
  EXPECT_TRUE(is_bt601_source(AVCOL_SPC_SMPTE170M, 1920, 1080));
  EXPECT_FALSE(is_bt601_source(AVCOL_SPC_BT709, 720, 480));
}

}  // namespace
}  // namespace vc
