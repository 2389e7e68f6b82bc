// Overlays drawn into decoded frames: libass coverage bitmaps and premultiplied
// RGBA images, into NV12 (limited-range BT.709) or RGBA frames. Integer fixed
// point with one rounding rule, so the same input always gives the same bytes.
//
// NV12 of W x H (both even): W*H luma bytes, then H/2 rows of W/2 (U, V) pairs;
// chroma (cx, cy) covers luma (2cx..2cx+1, 2cy..2cy+1). RGBA: R, G, B, A per
// pixel; the A bytes are never changed. A frame buffer shorter than its size is
// a programming error.
#pragma once

#include <cstdint>
#include <span>

#include "core/captions/premul_image.h"

namespace vc {

// One coverage bitmap of a caption renderer, borrowed until its next render.
struct CoverageBitmap {
  const uint8_t* bitmap = nullptr;  // stride * (h - 1) + w coverage bytes
  int32_t w = 0;
  int32_t h = 0;
  int32_t stride = 0;
  uint32_t color = 0;  // 0xRRGGBBAA, AA transparency (0 opaque)
  int32_t dst_x = 0;   // top-left on the renderer's canvas
  int32_t dst_y = 0;
};

// The rectangle of an RGBA frame a routine may touch; clipped to the frame.
struct BlendRegion {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};

// The rounded quotient t / 255, for 0 <= t <= 255 * 255.
template <class T>
constexpr T div255(T t) {
  return static_cast<T>((t + ((t + 127) >> 8) + 128) >> 8);
}

// The opacity of coverage c under opacity o (both 0..255).
template <class T>
constexpr T coverage_alpha(T c, T o) {
  const T product = static_cast<T>(c * o);
  return static_cast<T>((product + (product >> 8) + 1) >> 8);
}

struct LimitedYCbCr {
  int32_t y = 16;
  int32_t cb = 128;
  int32_t cr = 128;
};

// BT.709 limited range of an 8-bit colour.
constexpr LimitedYCbCr bt709_limited(int32_t r, int32_t g, int32_t b) {
  return {((11966 * r + 40254 * g + 4064 * b + 32768) >> 16) + 16,
          ((-6596 * r - 22189 * g + 28784 * b + 32768) >> 16) + 128,
          ((28784 * r - 26145 * g - 2639 * b + 32768) >> 16) + 128};
}

void blend_ass_images_nv12(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                           std::span<const CoverageBitmap> images);

// A bitmap's dst_x, dst_y are relative to the region's top-left corner.
void blend_ass_images_rgba(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                           BlendRegion region, std::span<const CoverageBitmap> images);

// The image's top-left pixel goes to (x, y); whatever lies outside is clipped.
void blend_premul_image_nv12(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                             const PremulImage& image, int64_t x, int64_t y);

// The image's top-left pixel goes to (region x + x, region y + y), clipped to
// the region and the frame.
void blend_premul_image_rgba(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                             BlendRegion region, const PremulImage& image, int64_t x, int64_t y);

}  // namespace vc
