/*
 * Draws text bitmaps and premultiplied images in place over NV12 or RGBA frames. A bitmap or image
 * is first clipped to the frame, or to a region of it, and the rows that remain are then mixed
 * pixel by pixel. For NV12 the luma plane is done at full size, after which the coverage or colour
 * of every 2 x 2 block is summed and averaged for its one chroma pair. RowLoop chooses between a
 * plain loop and blocks of 16 with a plain tail; both follow the same formulas, so a change to one
 * must be made in the other. Images are drawn in list order, later ones over earlier ones.
 */
#include "core/captions/blend.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

#include "core/captions/internal/blend_rows.h"

namespace vc {
namespace {

// Elements handled per block. A block computes its results into a local array and stores them in a
// second loop, a shape that compilers can turn into vector code.
constexpr size_t kLanes = 16;

// A clipped rectangle [x0, x1) x [y0, y1) of frame pixels.
struct Span2d {
  int64_t x0 = 0;
  int64_t x1 = 0;
  int64_t y0 = 0;
  int64_t y1 = 0;
  // Also true for inverted bounds, which clip produces when nothing overlaps.
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Span2d clip(int64_t x, int64_t y, int64_t w, int64_t h, int64_t left, int64_t top, int64_t right,
            int64_t bottom) {
  // A rectangle outside the limits comes back inverted: x = -10 and w = 5 against left = 0 give x0
  // = 0 and x1 = -5. Callers must test empty() before turning a width into size_t.
  return {std::max(x, left), std::min(right, x + w), std::max(y, top), std::min(bottom, y + h)};
}

size_t at(int64_t value) {
  // The value must not be negative, as it would wrap to a huge offset.
  return static_cast<size_t>(value);
}

uint8_t byte(uint32_t value) {
  return static_cast<uint8_t>(value);
}

// Channels are held in 16 bits, though their values stay within 0 to 255, so that the mixing runs
// in 16-bit lanes without conversion.
struct BitmapColour {
  uint16_t opacity = 0;
  uint16_t r = 0, g = 0, b = 0;
  LimitedYCbCr ycc{};
};

BitmapColour colour_of(uint32_t color) {
  BitmapColour colour;
  // The packed colour is R, G, B from the top byte down, with transparency in the lowest byte.
  // 0xFF000080 therefore gives red 255 and opacity 255 - 128 = 127.
  colour.opacity = static_cast<uint16_t>(255 - (color & 0xFF));
  colour.r = static_cast<uint16_t>(color >> 24);
  colour.g = static_cast<uint16_t>((color >> 16) & 0xFF);
  colour.b = static_cast<uint16_t>((color >> 8) & 0xFF);
  colour.ycc = bt709_limited(colour.r, colour.g, colour.b);
  return colour;
}

// div255(a * value + (255 - a) * old) in 16-bit arithmetic.
constexpr uint16_t mix(uint16_t a, uint16_t value, uint16_t old) {
  // With inputs of at most 255 the sum is at most 255 * 255 = 65025, so it fits in 16 bits. Larger
  // inputs would be cut off by the cast.
  return div255<uint16_t>(static_cast<uint16_t>(a * value + (255 - a) * old));
}

void coverage_luma_pixel(uint8_t& dst, uint8_t c, uint16_t o, uint16_t y) {
  dst = static_cast<uint8_t>(mix(coverage_alpha<uint16_t>(c, o), y, dst));
}

void coverage_luma_row(RowLoop loop, uint8_t* dst, const uint8_t* src, size_t n, uint16_t o,
                       uint16_t y) {
  size_t i = 0;
  if (loop == RowLoop::Lanes) {
    // Takes whole blocks only, leaving the rest to the loop below: 35 pixels are two blocks and 3
    // single pixels. In the plain form i is still 0 there, and that loop does the entire row.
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
    // A column counter holds at most two rows, 510, so four pixels sum to at most 1020 and average
    // to 255. Pixels outside the bitmap count as zero: one fully covered pixel out of four gives
    // 255 >> 2 = 63.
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
        // Repeats the formula of pair above and must stay in step with it.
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
  // A transparency of 255 means an opacity of 0, so nothing would be drawn.
  if ((image.color & 0xFF) == 255) return;
  const BitmapColour colour = colour_of(image.color);
  const Span2d box = clip(image.dst_x, image.dst_y, image.w, image.h, 0, 0, width, height);
  if (box.empty()) return;
  // Maps frame coordinates to the bitmap byte; valid only for positions inside the clipped box.
  const auto source = [&](int64_t x, int64_t y) {
    return image.bitmap + at((y - image.dst_y) * image.stride + (x - image.dst_x));
  };
  const size_t n = at(box.x1 - box.x0);
  for (int64_t y = box.y0; y < box.y1; ++y) {
    coverage_luma_row(loop, frame + at(y * width + box.x0), source(box.x0, y), n, colour.opacity,
                      static_cast<uint16_t>(colour.ycc.y));
  }
  // Rounds outwards to whole chroma pairs. A box from x = 3 to 6 gives cx0 = 1 and cx1 = 3, so two
  // pairs starting at luma column 2, with column 2 itself left uncovered.
  const int64_t cx0 = box.x0 / 2;
  const int64_t cx1 = (box.x1 + 1) / 2;
  const size_t pairs = at(cx1 - cx0);
  const int64_t first_column = 2 * cx0;
  // The buffer is shared by the images of one call and only grows, so it can be longer than needed
  // and hold old sums.
  if (scratch.size() < 2 * pairs) scratch.resize(2 * pairs);
  // The interleaved chroma plane follows the luma plane and also has width bytes per row. A pair
  // takes two bytes, so its byte offset in a row equals its even luma column.
  uint8_t* chroma = frame + size_t{width} * height;
  for (int64_t cy = box.y0 / 2; cy < (box.y1 + 1) / 2; ++cy) {
    // Clears the sums left by the previous chroma row or image.
    std::fill_n(scratch.begin(), 2 * pairs, uint16_t{0});
    // Each chroma row covers two luma rows; the bounds drop the one outside the box when the box
    // starts or ends on an odd row.
    for (int64_t y = std::max(2 * cy, box.y0); y < std::min(2 * cy + 2, box.y1); ++y) {
      const uint8_t* src = source(box.x0, y);
      // Skips one counter when the box starts on an odd column, so that the counters stay aligned
      // to pairs.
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
  // Without this return the clamp below would alter pixels the image does not cover, such as an
  // old value of 0 raised to 16.
  if (alpha == 0) return old;
  // BT.709 weights in 16-bit fixed point, with 32768 added to round. They span the 219
  // limited-range steps: opaque white gives k = 219, and the offset of 16 makes 235. The pixel is
  // already multiplied by its alpha, so the offset is scaled by alpha too.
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
        // Both results are computed and one is picked, in place of the early return in
        // premul_luma, so that the block has no branch.
        lanes[j] = alpha == 0 ? dst[i + j] : value;
      }
      for (size_t j = 0; j < kLanes; ++j) dst[i + j] = byte(lanes[j]);
    }
  }
  for (; i < n; ++i) dst[i] = premul_luma(src + 4 * i, dst[i]);
}

int32_t premul_chroma(int32_t difference, uint32_t alpha, uint8_t old) {
  // The neutral chroma 128 is scaled by alpha, like the colour itself. The conversion to a signed
  // type comes before the addition because the difference can be negative.
  const auto rest = static_cast<int32_t>(div255<uint32_t>((255 - alpha) * old + 128 * alpha));
  return std::clamp(difference + rest, 16, 240);
}

// The chroma of one pair over `old` from its R, G, B, A sums; untouched when
// alpha is 0. Without a branch, so that the lane loop vectorises.
struct PremulChroma {
  uint8_t u = 0;
  uint8_t v = 0;
};
[[gnu::always_inline]] inline PremulChroma premul_pair(uint32_t sr, uint32_t sg, uint32_t sb,
                                                       uint32_t sa, uint8_t old_u, uint8_t old_v) {
  // Averages four pixels with rounding, where pixels outside the image enter as zeros and so lower
  // both colour and alpha. Since alpha is rounded as well, an alpha sum of 1 gives (1 + 2) >> 2 =
  // 0 and the pair stays untouched.
  const auto r = static_cast<int32_t>((sr + 2) >> 2);
  const auto g = static_cast<int32_t>((sg + 2) >> 2);
  const auto b = static_cast<int32_t>((sb + 2) >> 2);
  const uint32_t alpha = (sa + 2) >> 2;
  // Opaque blue of 255 gives 112, which lands on 240 once the neutral 128 is added; grey gives 0
  // in both channels.
  const int32_t u = (-6596 * r - 22189 * g + 28784 * b + 32768) >> 16;
  const int32_t v = (28784 * r - 26145 * g - 2639 * b + 32768) >> 16;
  const auto new_u = static_cast<uint8_t>(premul_chroma(u, alpha, old_u));
  const auto new_v = static_cast<uint8_t>(premul_chroma(v, alpha, old_v));
  return alpha == 0 ? PremulChroma{old_u, old_v} : PremulChroma{new_u, new_v};
}

// The scalar form: four counters (R, G, B, A sums) per chroma pair, added one
// pixel at a time.
void premul_chroma_row_scalar(uint8_t* uv, const uint8_t* const* rows, size_t row_count,
                              int64_t x0, int64_t x1, std::vector<uint16_t>& sums) {
  const int64_t cx0 = x0 / 2;
  const size_t pairs = at((x1 + 1) / 2 - cx0);
  sums.assign(4 * pairs, 0);
  for (size_t r = 0; r < row_count; ++r) {
    const uint8_t* src = rows[r];
    for (int64_t px = x0; px < x1; ++px, src += 4) {
      // Halving the frame column, not the offset in the row, keeps the pairs aligned. For x0 = 3,
      // column 3 goes to pair 0 and columns 4 and 5 to pair 1.
      uint16_t* s = sums.data() + 4 * at(px / 2 - cx0);
      for (size_t c = 0; c < 4; ++c) s[c] = static_cast<uint16_t>(s[c] + src[c]);
    }
  }
  for (size_t k = 0; k < pairs; ++k) {
    const uint16_t* s = sums.data() + 4 * k;
    const PremulChroma out = premul_pair(s[0], s[1], s[2], s[3], uv[2 * k], uv[2 * k + 1]);
    uv[2 * k] = out.u;
    uv[2 * k + 1] = out.v;
  }
}

// The lane form: the rows' bytes summed per column (a transparent pixel pads
// an odd start and end to whole pairs), then 16 pairs at a time.
void premul_chroma_row_lanes(uint8_t* uv, const uint8_t* const* rows, size_t row_count,
                             int64_t x0, int64_t x1, std::vector<uint16_t>& columns) {
  // For x0 = 3 and x1 = 8 the lead is 1 and n is 5, so pairs = (1 + 5 + 1) / 2 = 3, the same count
  // as in the scalar form.
  const size_t lead = at(x0 & 1);
  const size_t n = at(x1 - x0);
  const size_t pairs = (lead + n + 1) / 2;
  // Eight counters per pair, R, G, B, A of the left column and then of the right. The zeros also
  // serve as the transparent padding.
  columns.assign(8 * pairs, 0);
  uint16_t* column = columns.data() + 4 * lead;
  for (size_t r = 0; r < row_count; ++r) {
    const uint8_t* src = rows[r];
    for (size_t i = 0; i < 4 * n; ++i) column[i] = static_cast<uint16_t>(column[i] + src[i]);
  }
  const uint16_t* c = columns.data();
  size_t k = 0;
  for (; k + kLanes <= pairs; k += kLanes) {
    std::array<uint8_t, 2 * kLanes> out;
    for (size_t j = 0; j < kLanes; ++j) {
      // Entries 0 to 3 belong to the left column and 4 to 7 to the right, so adding those four
      // apart gives the pair's sums.
      const uint16_t* p = c + 8 * (k + j);
      const PremulChroma pair = premul_pair(p[0] + p[4], p[1] + p[5], p[2] + p[6], p[3] + p[7],
                                            uv[2 * (k + j)], uv[2 * (k + j) + 1]);
      out[2 * j] = pair.u;
      out[2 * j + 1] = pair.v;
    }
    std::copy(out.begin(), out.end(), uv + 2 * k);
  }
  for (; k < pairs; ++k) {
    const uint16_t* p = c + 8 * k;
    const PremulChroma pair =
        premul_pair(p[0] + p[4], p[1] + p[5], p[2] + p[6], p[3] + p[7], uv[2 * k], uv[2 * k + 1]);
    uv[2 * k] = pair.u;
    uv[2 * k + 1] = pair.v;
  }
}

void check_nv12(std::span<uint8_t> frame, uint32_t width, uint32_t height) {
  // A precondition on the caller, tested only in builds that keep assert. The product is taken in
  // 64 bits so that large sizes cannot overflow; the casts to void silence unused-parameter
  // warnings where the assert is compiled out.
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
    // The image's rows are packed, with no stride beyond width * 4 bytes.
    return image.pixels.data() + 4 * at((py - y) * image.width + (px - x));
  };
  const size_t n = at(box.x1 - box.x0);
  for (int64_t row = box.y0; row < box.y1; ++row) {
    premul_luma_row(loop, frame.data() + at(row * width + box.x0), source(box.x0, row), n);
  }
  std::vector<uint16_t> sums;
  uint8_t* chroma = frame.data() + size_t{width} * height;
  for (int64_t cy = box.y0 / 2; cy < (box.y1 + 1) / 2; ++cy) {
    // The second entry stays null when the box covers just one row of the pair; row_count keeps
    // the row functions from reading it.
    std::array<const uint8_t*, 2> rows{};
    size_t row_count = 0;
    for (int64_t row = std::max(2 * cy, box.y0); row < std::min(2 * cy + 2, box.y1); ++row) {
      rows[row_count++] = source(box.x0, row);
    }
    uint8_t* uv = chroma + at(cy * width + 2 * (box.x0 / 2));
    if (loop == RowLoop::Lanes) {
      premul_chroma_row_lanes(uv, rows.data(), row_count, box.x0, box.x1, sums);
    } else {
      premul_chroma_row_scalar(uv, rows.data(), row_count, box.x0, box.x1, sums);
    }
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
  // Added in 64 bits, then limited to the frame, so a region may reach past the right or bottom
  // edge.
  const int64_t right = std::min<int64_t>(width, int64_t{region.x} + region.w);
  const int64_t bottom = std::min<int64_t>(height, int64_t{region.y} + region.h);
  for (const CoverageBitmap& image : images) {
    if ((image.color & 0xFF) == 255) continue;
    const BitmapColour colour = colour_of(image.color);
    // Bitmap positions are relative to the region's corner, and parts that stick out of the region
    // are cut off even where the frame goes on.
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
        // Writes the three colour bytes and leaves the frame's own alpha as it was.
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
      // An opaque image replaces the colours without arithmetic, and its alpha bytes are not read.
      if (image.opaque) {
        std::copy_n(src, 3, dst);
        continue;
      }
      const uint32_t keep = 255u - src[3];
      for (size_t c = 0; c < 3; ++c) {
        // The source is premultiplied and is added unscaled; only the old value is weakened. With
        // alpha 128, an old 255 keeps 127 and a source of 128 brings it to 255. The limit catches
        // sums above 255, which would wrap in a byte.
        dst[c] = byte(std::min<uint32_t>(div255<uint32_t>(dst[c] * keep) + src[c], 255));
      }
    }
  }
}

}  // namespace vc
