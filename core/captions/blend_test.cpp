/*
 * Pins the bytes the overlay routines write, first for the fixed-point helpers, then for frames of
 * a few pixels whose results can be worked out by hand. Small builders make uniform frames and
 * images, a blend changes the frame in place, and index helpers read single samples back. The last
 * test has no expected values of its own: it runs the scalar and the lane row loops on the same
 * random input and requires equal bytes.
 */
#include "core/captions/blend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/captions/internal/blend_rows.h"

namespace vc {
namespace {

// A W x H NV12 frame of one luma and one chroma value.
std::vector<uint8_t> nv12(uint32_t w, uint32_t h, uint8_t luma, uint8_t chroma = 128) {
  // The whole buffer gets the chroma value first and the luma plane is then written over it. Both
  // sides must be even for w * h * 3 / 2 to hold whole chroma pairs.
  std::vector<uint8_t> frame(size_t{w} * h * 3 / 2, chroma);
  std::fill_n(frame.begin(), size_t{w} * h, luma);
  return frame;
}

uint8_t luma_at(const std::vector<uint8_t>& f, uint32_t w, uint32_t x, uint32_t y) {
  return f[y * w + x];
}
std::pair<int, int> chroma_at(const std::vector<uint8_t>& f, uint32_t w, uint32_t h, uint32_t cx,
                              uint32_t cy) {
  // A chroma row of w / 2 pairs is w bytes, as long as a luma row, so cy steps by w and cx by 2.
  const size_t i = size_t{w} * h + cy * w + 2 * cx;
  return {f[i], f[i + 1]};
}

TEST(BlendArithmetic, RoundsAndConverts) {
  EXPECT_EQ(div255(255u * 255u), 255u);
  // The rounding turns over here: (127 + 0 + 128) >> 8 is 0, while (128 + 0 + 128) >> 8 is 1.
  EXPECT_EQ(div255(127u), 0u);
  EXPECT_EQ(div255(128u), 1u);
  // Black (luma 16) at alpha 128 over luma 235: 127 * 235 + 128 * 16 = 31893, and 31893 / 255 =
  // 125.07.
  EXPECT_EQ(div255(127u * 235u + 2048u), 125u);
  EXPECT_EQ(coverage_alpha(255u, 255u), 255u);
  EXPECT_EQ(coverage_alpha(0u, 255u), 0u);
  EXPECT_EQ(bt709_limited(255, 255, 255).y, 235);
  EXPECT_EQ(bt709_limited(0, 0, 0).y, 16);
  EXPECT_EQ(bt709_limited(255, 255, 255).cb, 128);
  EXPECT_EQ(bt709_limited(255, 255, 255).cr, 128);
}

TEST(BlendAssImagesNv12, CoverageCases) {
  const std::vector<uint8_t> full(16, 255);
  const std::vector<uint8_t> none(16, 0);
  const std::vector<uint8_t> top_row = {255, 255, 0, 0};
  struct Case {
    const char* name;
    CoverageBitmap image;
    uint8_t luma00, luma11;
    std::pair<int, int> chroma00, chroma10;
  };
  const uint32_t white = 0xFFFFFF00;
  const uint32_t blue = 0x0000FF00;  // Cb 240, Cr 118
  // Chroma follows the covered share of its 2x2 block. The 4x4 bitmap at (-3, -3) reaches only
  // luma (0, 0), a quarter: alpha 63 gives (192 * 90 + 63 * 128) / 255 = 99, where 64 would round
  // to 100. Blue on the top row is a half: (128 * 90 + 127 * 240) / 255 = 165.
  const std::vector<Case> cases = {
      {"white full block", {full.data(), 2, 2, 2, white, 0, 0}, 235, 235, {128, 128}, {90, 240}},
      {"invisible", {full.data(), 2, 2, 2, 0xFFFFFFFF, 0, 0}, 16, 16, {90, 240}, {90, 240}},
      {"coverage 0", {none.data(), 2, 2, 2, white, 0, 0}, 16, 16, {90, 240}, {90, 240}},
      {"negative dst clipped",
       {full.data(), 4, 4, 4, white, -3, -3},
       235,
       16,
       {99, 212},
       {90, 240}},
      {"wholly outside", {full.data(), 2, 2, 2, white, 4, 0}, 16, 16, {90, 240}, {90, 240}},
      // the top row only: half coverage reaches the chroma of the block
      {"top row only", {top_row.data(), 2, 2, 2, blue, 0, 0}, 32, 16, {165, 179}, {90, 240}},
      // x0 = 1: chroma column 0 from column 1 alone, half of the block
      {"odd position", {full.data(), 1, 2, 1, white, 1, 0}, 16, 235, {109, 184}, {90, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = nv12(4, 2, 16);
    // Bytes 8 to 11 are the two chroma pairs. White is (128, 128), so a neutral background would
    // hide whether chroma was blended at all.
    for (size_t i = 8; i < frame.size(); i += 2) {
      frame[i] = 90;
      frame[i + 1] = 240;
    }
    const std::vector<CoverageBitmap> images = {c.image};
    blend_ass_images_nv12(frame, 4, 2, images);
    EXPECT_EQ(luma_at(frame, 4, 0, 0), c.luma00);
    EXPECT_EQ(luma_at(frame, 4, 1, 1), c.luma11);
    EXPECT_EQ(chroma_at(frame, 4, 2, 0, 0), c.chroma00);
    EXPECT_EQ(chroma_at(frame, 4, 2, 1, 0), c.chroma10);
  }
}

PremulImage image_of(uint32_t w, uint32_t h, std::array<uint8_t, 4> px) {
  PremulImage image{{}, w, h, px[3] == 255};
  for (uint32_t i = 0; i < w * h; ++i)
    image.pixels.insert(image.pixels.end(), px.begin(), px.end());
  return image;
}

TEST(BlendPremulImageNv12, PremultipliedCases) {
  struct Case {
    const char* name;
    std::array<uint8_t, 4> pixel;
    uint8_t under;
    uint8_t luma;
    std::pair<int, int> chroma;
  };
  // Premultiplied black is 0 at every alpha, but its limited-range luma is 16, so the blend has to
  // add 16 in proportion to alpha. The chroma of the last case is (127 * 90 + 128 * 128) / 255 =
  // 109.
  const std::vector<Case> cases = {
      {"alpha 0 untouched", {0, 0, 0, 0}, 100, 100, {90, 240}},
      {"opaque white", {255, 255, 255, 255}, 16, 235, {128, 128}},
      {"half black over 235", {0, 0, 0, 128}, 235, 125, {109, 184}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = nv12(2, 2, c.under);
    frame[4] = 90;
    frame[5] = 240;
    blend_premul_image_nv12(frame, 2, 2, image_of(2, 2, c.pixel), 0, 0);
    EXPECT_EQ(frame[0], c.luma);
    EXPECT_EQ(frame[3], c.luma);
    EXPECT_EQ(std::make_pair(int{frame[4]}, int{frame[5]}), c.chroma);
  }
}

TEST(BlendPremulImageNv12, ClipsToTheFrame) {
  auto frame = nv12(4, 4, 16);
  // Image columns 1 and 2 land on x = 0 and 1, rows 0 and 1 on y = 2 and 3; the rest falls outside
  // the frame.
  blend_premul_image_nv12(frame, 4, 4, image_of(3, 3, {255, 255, 255, 255}), -1, 2);
  EXPECT_EQ(frame[2 * 4 + 0], 235);
  EXPECT_EQ(frame[2 * 4 + 1], 235);
  EXPECT_EQ(frame[2 * 4 + 2], 16);
  EXPECT_EQ(frame[1 * 4 + 0], 16);
  blend_premul_image_nv12(frame, 4, 4, image_of(3, 3, {255, 255, 255, 255}), 4, 0);
  EXPECT_EQ(frame[3], 16);
}

std::vector<uint8_t> rgba(uint32_t w, uint32_t h, std::array<uint8_t, 4> px) {
  std::vector<uint8_t> frame;
  for (uint32_t i = 0; i < w * h; ++i) frame.insert(frame.end(), px.begin(), px.end());
  return frame;
}

TEST(BlendRgba, CoverageAndPremultiplied) {
  const std::vector<uint8_t> full(4, 255);
  auto frame = rgba(4, 2, {10, 20, 30, 77});
  // red bitmap at the region's (1, 0): frame pixel (2, 0); the region cuts x = 3
  const std::vector<CoverageBitmap> images = {{full.data(), 2, 2, 2, 0xFF000000, 1, 0}};
  blend_ass_images_rgba(frame, 4, 2, {1, 0, 2, 1}, images);
  // Reads through a reference, so it also sees the frame assigned later. Its row step is fixed at
  // 4 pixels, which fits the 2-pixel frame only because that has the single row 0.
  const auto pixel = [&](uint32_t x, uint32_t y) {
    const size_t i = 4 * (y * 4 + x);
    return std::array<int, 4>{frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
  };
  EXPECT_EQ(pixel(2, 0), (std::array<int, 4>{255, 0, 0, 77}));
  EXPECT_EQ(pixel(3, 0), (std::array<int, 4>{10, 20, 30, 77}));
  EXPECT_EQ(pixel(2, 1), (std::array<int, 4>{10, 20, 30, 77}));

  frame = rgba(2, 1, {200, 200, 200, 9});
  // Red 250 is above its alpha of 100, which no premultiplied pixel should have; it forces a sum
  // of 372 that would wrap in a byte without the clamp.
  blend_premul_image_rgba(frame, 2, 1, {0, 0, 2, 1}, image_of(1, 1, {250, 0, 100, 100}), 0, 0);
  // 200 * 155 / 255 = 122 (rounded), plus 250 clamps at 255
  EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{255, 122, 222, 9}));
  EXPECT_EQ(pixel(1, 0), (std::array<int, 4>{200, 200, 200, 9}));
  blend_premul_image_rgba(frame, 2, 1, {1, 0, 1, 1}, image_of(1, 1, {1, 2, 3, 255}), 0, 0);
  EXPECT_EQ(pixel(1, 0), (std::array<int, 4>{1, 2, 3, 9}));
}

TEST(BlendRows, LanesGiveTheScalarBytes) {
  std::mt19937 random(11);
  // The standard fixes the output of mt19937 but not that of its distributions, so the remainder
  // keeps the rounds the same on every library.
  const auto next = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  for (int round = 0; round < 200; ++round) {
    const uint32_t w = 2 * (1 + next(40));
    const uint32_t h = 2 * (1 + next(12));
    std::vector<uint8_t> frame(size_t{w} * h * 3 / 2);
    for (uint8_t& b : frame) b = static_cast<uint8_t>(16 + next(225));
    std::vector<std::vector<uint8_t>> bitmaps;
    std::vector<CoverageBitmap> images;
    for (int k = 0; k < 3; ++k) {
      const auto bw = static_cast<int32_t>(1 + next(50));
      const auto bh = static_cast<int32_t>(1 + next(14));
      const auto stride = bw + static_cast<int32_t>(next(3));
      bitmaps.emplace_back(static_cast<size_t>(stride * bh));
      for (uint8_t& b : bitmaps.back()) b = static_cast<uint8_t>(next(256));
      // The pointer stays valid when bitmaps grows, because moving the inner vectors keeps their
      // heap buffers.
      images.push_back({bitmaps.back().data(), bw, bh, stride, static_cast<uint32_t>(random()),
                        static_cast<int32_t>(next(w + 20)) - 10,
                        static_cast<int32_t>(next(h + 10)) - 5});
    }
    PremulImage image{{}, 1 + next(45), 1 + next(13), false};
    image.pixels.resize(size_t{image.width} * image.height * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      // At least a quarter of the pixels are fully transparent, and each colour is drawn from 0 to
      // alpha to keep the image premultiplied.
      const auto alpha = static_cast<uint8_t>(next(4) == 0 ? 0 : next(256));
      for (size_t c = 0; c < 3; ++c) image.pixels[i + c] = static_cast<uint8_t>(next(alpha + 1u));
      image.pixels[i + 3] = alpha;
    }
    const int64_t ix = static_cast<int64_t>(next(w + 20)) - 10;
    const int64_t iy = static_cast<int64_t>(next(h + 10)) - 5;
    // Both copies take the bitmaps first and the image second, since blending in another order
    // would give other bytes.
    auto scalar = frame;
    blend_ass_images_nv12_with(RowLoop::Scalar, scalar, w, h, images);
    blend_premul_image_nv12_with(RowLoop::Scalar, scalar, w, h, image, ix, iy);
    auto lanes = frame;
    blend_ass_images_nv12_with(RowLoop::Lanes, lanes, w, h, images);
    blend_premul_image_nv12_with(RowLoop::Lanes, lanes, w, h, image, ix, iy);
    ASSERT_EQ(scalar, lanes) << "round " << round;
  }
}

}  // namespace
}  // namespace vc
