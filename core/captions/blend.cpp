#include "core/captions/blend.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

#include "core/captions/internal/blend_rows.h"

namespace vc {
namespace {

constexpr size_t kLanes = 16;

// A clipped rectangle [x0, x1) x [y0, y1) of frame pixels.
struct Span2d {
  int64_t x0 = 0;
  int64_t x1 = 0;
  int64_t y0 = 0;
  int64_t y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Span2d clip(int64_t x, int64_t y, int64_t w, int64_t h, int64_t left, int64_t top, int64_t right,
            int64_t bottom) {
  return {std::max(x, left), std::min(right, x + w), std::max(y, top), std::min(bottom, y + h)};
}

size_t at(int64_t value) {
  return static_cast<size_t>(value);
}

uint8_t byte(uint32_t value) {
  return static_cast<uint8_t>(value);
}

struct BitmapColour {
  uint16_t opacity = 0;
  uint16_t r = 0, g = 0, b = 0;
  LimitedYCbCr ycc{};
};

BitmapColour colour_of(uint32_t color) {
  BitmapColour colour;
  colour.opacity = static_cast<uint16_t>(255 - (color & 0xFF));
  colour.r = static_cast<uint16_t>(color >> 24);
  colour.g = static_cast<uint16_t>((color >> 16) & 0xFF);
  colour.b = static_cast<uint16_t>((color >> 8) & 0xFF);
  colour.ycc = bt709_limited(colour.r, colour.g, colour.b);
  return colour;
}

// div255(a * value + (255 - a) * old) in 16-bit arithmetic.
constexpr uint16_t mix(uint16_t a, uint16_t value, uint16_t old) {
  return div255<uint16_t>(static_cast<uint16_t>(a * value + (255 - a) * old));
}

void coverage_luma_pixel(uint8_t& dst, uint8_t c, uint16_t o, uint16_t y) {
  dst = static_cast<uint8_t>(mix(coverage_alpha<uint16_t>(c, o), y, dst));
}

void coverage_luma_row(RowLoop loop, uint8_t* dst, const uint8_t* src, size_t n, uint16_t o,
                       uint16_t y) {
  size_t i = 0;
  if (loop == RowLoop::Lanes) {
    for (; i + kLanes <= n; i += kLanes) {
      std::array<uint16_t, kLanes> lanes;
      for (size_t j = 0; j < kLanes; ++j) {
        lanes[j] = mix(coverage_alpha<uint16_t>(src[i + j], o), y, dst[i + j]);
      }
      for (size_t j = 0; j < kLanes; ++j) dst[i + j] = static_cast<uint8_t>(lanes[j]);
    }
  }
  for (; i < n; ++i) coverage_luma_pixel(dst[i], src[i], o, y);
}

// `sums` holds one counter per luma column, two per chroma pair.
void coverage_chroma_row(RowLoop loop, uint8_t* uv, const uint16_t* sums, size_t pairs,
                         const BitmapColour& colour) {
  const auto cb = static_cast<uint16_t>(colour.ycc.cb);
  const auto cr = static_cast<uint16_t>(colour.ycc.cr);
  const auto pair = [&](size_t k) {
    const auto s = static_cast<uint16_t>((sums[2 * k] + sums[2 * k + 1]) >> 2);
    const uint16_t a = coverage_alpha<uint16_t>(s, colour.opacity);
    uv[2 * k] = static_cast<uint8_t>(mix(a, cb, uv[2 * k]));
    uv[2 * k + 1] = static_cast<uint8_t>(mix(a, cr, uv[2 * k + 1]));
  };
  size_t k = 0;
  if (loop == RowLoop::Lanes) {
    for (; k + kLanes <= pairs; k += kLanes) {
      std::array<uint16_t, 2 * kLanes> out;
      for (size_t j = 0; j < kLanes; ++j) {
        const size_t p = k + j;
        const auto s = static_cast<uint16_t>((sums[2 * p] + sums[2 * p + 1]) >> 2);
        const uint16_t a = coverage_alpha<uint16_t>(s, colour.opacity);
        out[2 * j] = mix(a, cb, uv[2 * p]);
        out[2 * j + 1] = mix(a, cr, uv[2 * p + 1]);
      }
      for (size_t j = 0; j < 2 * kLanes; ++j) uv[2 * k + j] = static_cast<uint8_t>(out[j]);
    }
  }
  for (; k < pairs; ++k) pair(k);
}

void blend_one_bitmap_nv12(RowLoop loop, uint8_t* frame, uint32_t width, uint32_t height,
                           const CoverageBitmap& image, std::vector<uint16_t>& scratch) {
  if ((image.color & 0xFF) == 255) return;
  const BitmapColour colour = colour_of(image.color);
  const Span2d box = clip(image.dst_x, image.dst_y, image.w, image.h, 0, 0, width, height);
  if (box.empty()) return;
  const auto source = [&](int64_t x, int64_t y) {
    return image.bitmap + at((y - image.dst_y) * image.stride + (x - image.dst_x));
  };
  const size_t n = at(box.x1 - box.x0);
  for (int64_t y = box.y0; y < box.y1; ++y) {
    coverage_luma_row(loop, frame + at(y * width + box.x0), source(box.x0, y), n, colour.opacity,
                      static_cast<uint16_t>(colour.ycc.y));
  }
  const int64_t cx0 = box.x0 / 2;
  const int64_t cx1 = (box.x1 + 1) / 2;
  const size_t pairs = at(cx1 - cx0);
  const int64_t first_column = 2 * cx0;
  if (scratch.size() < 2 * pairs) scratch.resize(2 * pairs);
  uint8_t* chroma = frame + size_t{width} * height;
  for (int64_t cy = box.y0 / 2; cy < (box.y1 + 1) / 2; ++cy) {
    std::fill_n(scratch.begin(), 2 * pairs, uint16_t{0});
    for (int64_t y = std::max(2 * cy, box.y0); y < std::min(2 * cy + 2, box.y1); ++y) {
      const uint8_t* src = source(box.x0, y);
      uint16_t* sums = scratch.data() + at(box.x0 - first_column);
      for (size_t i = 0; i < n; ++i) sums[i] = static_cast<uint16_t>(sums[i] + src[i]);
    }
    coverage_chroma_row(loop, chroma + at(cy * width + first_column), scratch.data(), pairs,
                        colour);
  }
}

// The luma of a premultiplied pixel over `old`; untouched when alpha is 0.
uint8_t premul_luma(const uint8_t* px, uint8_t old) {
  const uint32_t alpha = px[3];
  if (alpha == 0) return old;
  const uint32_t k = (11966u * px[0] + 40254u * px[1] + 4064u * px[2] + 32768u) >> 16;
  const uint32_t rest = div255<uint32_t>((255 - alpha) * old + 16 * alpha);
  return byte(std::clamp<uint32_t>(k + rest, 16, 235));
}

void premul_luma_row(RowLoop loop, uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = 0;
  if (loop == RowLoop::Lanes) {
    for (; i + kLanes <= n; i += kLanes) {
      std::array<uint32_t, kLanes> lanes;
      for (size_t j = 0; j < kLanes; ++j) {
        const uint8_t* px = src + 4 * (i + j);
        const uint32_t alpha = px[3];
        const uint32_t k = (11966u * px[0] + 40254u * px[1] + 4064u * px[2] + 32768u) >> 16;
        const uint32_t rest = div255<uint32_t>((255 - alpha) * dst[i + j] + 16 * alpha);
        const uint32_t value = std::clamp<uint32_t>(k + rest, 16, 235);
        lanes[j] = alpha == 0 ? dst[i + j] : value;
      }
      for (size_t j = 0; j < kLanes; ++j) dst[i + j] = byte(lanes[j]);
    }
  }
  for (; i < n; ++i) dst[i] = premul_luma(src + 4 * i, dst[i]);
}

int32_t premul_chroma(int32_t difference, uint32_t alpha, uint8_t old) {
  const auto rest = static_cast<int32_t>(div255<uint32_t>((255 - alpha) * old + 128 * alpha));
  return std::clamp(difference + rest, 16, 240);
}

// Four counters (R, G, B, A sums) per chroma pair.
void premul_chroma_row(uint8_t* uv, const uint16_t* sums, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    const uint16_t* s = sums + 4 * k;
    const int32_t r = (s[0] + 2) >> 2;
    const int32_t g = (s[1] + 2) >> 2;
    const int32_t b = (s[2] + 2) >> 2;
    const auto alpha = static_cast<uint32_t>((s[3] + 2) >> 2);
    if (alpha == 0) continue;
    const int32_t u = (-6596 * r - 22189 * g + 28784 * b + 32768) >> 16;
    const int32_t v = (28784 * r - 26145 * g - 2639 * b + 32768) >> 16;
    uv[2 * k] = static_cast<uint8_t>(premul_chroma(u, alpha, uv[2 * k]));
    uv[2 * k + 1] = static_cast<uint8_t>(premul_chroma(v, alpha, uv[2 * k + 1]));
  }
}

void check_nv12(std::span<uint8_t> frame, uint32_t width, uint32_t height) {
  assert(frame.size() >= uint64_t{width} * height * 3 / 2 && "NV12 frame shorter than W x H x 3/2");
  (void)frame;
  (void)width;
  (void)height;
}

void check_rgba(std::span<uint8_t> frame, uint32_t width, uint32_t height) {
  assert(frame.size() >= uint64_t{width} * height * 4 && "RGBA frame shorter than W x H x 4");
  (void)frame;
  (void)width;
  (void)height;
}

}  // namespace

void blend_ass_images_nv12_with(RowLoop loop, std::span<uint8_t> frame, uint32_t width,
                                uint32_t height, std::span<const CoverageBitmap> images) {
  check_nv12(frame, width, height);
  std::vector<uint16_t> scratch;
  for (const CoverageBitmap& image : images) {
    blend_one_bitmap_nv12(loop, frame.data(), width, height, image, scratch);
  }
}

void blend_premul_image_nv12_with(RowLoop loop, std::span<uint8_t> frame, uint32_t width,
                                  uint32_t height, const PremulImage& image, int64_t x, int64_t y) {
  check_nv12(frame, width, height);
  const Span2d box = clip(x, y, image.width, image.height, 0, 0, width, height);
  if (box.empty()) return;
  const auto source = [&](int64_t px, int64_t py) {
    return image.pixels.data() + 4 * at((py - y) * image.width + (px - x));
  };
  const size_t n = at(box.x1 - box.x0);
  for (int64_t row = box.y0; row < box.y1; ++row) {
    premul_luma_row(loop, frame.data() + at(row * width + box.x0), source(box.x0, row), n);
  }
  const int64_t cx0 = box.x0 / 2;
  const size_t pairs = at((box.x1 + 1) / 2 - cx0);
  std::vector<uint16_t> sums(4 * pairs);
  uint8_t* chroma = frame.data() + size_t{width} * height;
  for (int64_t cy = box.y0 / 2; cy < (box.y1 + 1) / 2; ++cy) {
    std::ranges::fill(sums, uint16_t{0});
    for (int64_t row = std::max(2 * cy, box.y0); row < std::min(2 * cy + 2, box.y1); ++row) {
      const uint8_t* src = source(box.x0, row);
      for (int64_t px = box.x0; px < box.x1; ++px, src += 4) {
        uint16_t* s = sums.data() + 4 * at(px / 2 - cx0);
        for (size_t c = 0; c < 4; ++c) s[c] = static_cast<uint16_t>(s[c] + src[c]);
      }
    }
    premul_chroma_row(chroma + at(cy * width + 2 * cx0), sums.data(), pairs);
  }
}

void blend_ass_images_nv12(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                           std::span<const CoverageBitmap> images) {
  blend_ass_images_nv12_with(RowLoop::Lanes, frame, width, height, images);
}

void blend_premul_image_nv12(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                             const PremulImage& image, int64_t x, int64_t y) {
  blend_premul_image_nv12_with(RowLoop::Lanes, frame, width, height, image, x, y);
}

void blend_ass_images_rgba(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                           BlendRegion region, std::span<const CoverageBitmap> images) {
  check_rgba(frame, width, height);
  const int64_t right = std::min<int64_t>(width, int64_t{region.x} + region.w);
  const int64_t bottom = std::min<int64_t>(height, int64_t{region.y} + region.h);
  for (const CoverageBitmap& image : images) {
    if ((image.color & 0xFF) == 255) continue;
    const BitmapColour colour = colour_of(image.color);
    const int64_t px = int64_t{region.x} + image.dst_x;
    const int64_t py = int64_t{region.y} + image.dst_y;
    const Span2d box = clip(px, py, image.w, image.h, region.x, region.y, right, bottom);
    if (box.empty()) continue;
    const std::array<uint16_t, 3> channels = {colour.r, colour.g, colour.b};
    for (int64_t y = box.y0; y < box.y1; ++y) {
      const uint8_t* src = image.bitmap + at((y - py) * image.stride + (box.x0 - px));
      uint8_t* dst = frame.data() + 4 * at(y * width + box.x0);
      for (int64_t x = box.x0; x < box.x1; ++x, ++src, dst += 4) {
        const uint16_t a = coverage_alpha<uint16_t>(*src, colour.opacity);
        for (size_t c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(mix(a, channels[c], dst[c]));
      }
    }
  }
}

void blend_premul_image_rgba(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                             BlendRegion region, const PremulImage& image, int64_t x, int64_t y) {
  check_rgba(frame, width, height);
  const int64_t px = int64_t{region.x} + x;
  const int64_t py = int64_t{region.y} + y;
  const int64_t right = std::min<int64_t>(width, int64_t{region.x} + region.w);
  const int64_t bottom = std::min<int64_t>(height, int64_t{region.y} + region.h);
  const Span2d box = clip(px, py, image.width, image.height, region.x, region.y, right, bottom);
  if (box.empty()) return;
  for (int64_t row = box.y0; row < box.y1; ++row) {
    const uint8_t* src = image.pixels.data() + 4 * at((row - py) * image.width + (box.x0 - px));
    uint8_t* dst = frame.data() + 4 * at(row * width + box.x0);
    for (int64_t col = box.x0; col < box.x1; ++col, src += 4, dst += 4) {
      if (image.opaque) {
        std::copy_n(src, 3, dst);
        continue;
      }
      const uint32_t keep = 255u - src[3];
      for (size_t c = 0; c < 3; ++c) {
        dst[c] = byte(std::min<uint32_t>(div255<uint32_t>(dst[c] * keep) + src[c], 255));
      }
    }
  }
}

}  // namespace vc
