// The row loops of the NV12 blends in two forms that give the same bytes: one
// pixel at a time, and 16 pixels at a time in 16-bit lanes that the compiler
// vectorises. The public routines use the lanes; tests compare the two.
#pragma once

#include <cstdint>
#include <span>

#include "core/captions/blend.h"

namespace vc {

enum class RowLoop { Scalar, Lanes };

void blend_ass_images_nv12_with(RowLoop loop, std::span<uint8_t> frame, uint32_t width,
                                uint32_t height, std::span<const CoverageBitmap> images);
void blend_premul_image_nv12_with(RowLoop loop, std::span<uint8_t> frame, uint32_t width,
                                  uint32_t height, const PremulImage& image, int64_t x, int64_t y);

}  // namespace vc
