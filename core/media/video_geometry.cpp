/*
 * Turns stream facts into display decisions: quarter turns, a size within the pixel-rate budget or
 * a maximum width, and the BT.601 class. The functions share no state; both size limits round
 * through at_least_two_and_even.
 */
#include "core/media/video_geometry.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vc {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr size_t kDisplayMatrixBytes = 9 * sizeof(int32_t);

// Odd values go up, so 5 becomes 6, and 0 to 2 become 2. The cap is the largest even 32-bit value.
uint32_t at_least_two_and_even(double side) {
  const auto rounded = static_cast<uint64_t>(std::llround(side));
  const uint64_t raised = rounded < 3 ? 2 : rounded + (rounded & 1);
  return static_cast<uint32_t>(std::min<uint64_t>(raised, UINT32_MAX - 1));
}

bool over_budget(uint32_t width, uint32_t height, uint64_t num, uint64_t den) {
  // In 64 bits the product could overflow; two 32-bit sides times a 64-bit rate always fit in 128.
  return u128{width} * height * num > u128{kPixelRateBudget} * den;
}

}  // namespace

uint8_t rotation_from_display_matrix(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kDisplayMatrixBytes) return 0;
  int32_t matrix[9];
  std::memcpy(matrix, data, sizeof matrix);
  const double angle = av_display_rotation_get(matrix);
  // A matrix without a usable scale gives NaN, which must not reach the integer cast below.
  if (!std::isfinite(angle)) return 0;
  const double quarters = std::round(angle / -90.0);
  if (!std::isfinite(quarters)) return 0;
  // The mask also wraps negative turns: -2 becomes 2.
  return static_cast<uint8_t>(static_cast<int64_t>(quarters) & 3);
}

std::optional<VideoSize> fit_size_to_pixel_budget(uint32_t width, uint32_t height, uint64_t num,
                                                  uint64_t den) {
  if (width == 0 || height == 0 || num == 0 || !over_budget(width, height, num, den)) {
    return std::nullopt;
  }
  // Area grows with the square of the factor, hence the root. 3840 x 2160 at 60 gives about 0.707
  // and 2716 x 1528; rounding up left that over budget, so the loop steps to 2714 x 1526.
  const double factor = std::sqrt(static_cast<double>(kPixelRateBudget) * static_cast<double>(den) /
                                  static_cast<double>(num) / (static_cast<double>(width) * height));
  VideoSize fitted{at_least_two_and_even(width * factor), at_least_two_and_even(height * factor)};
  while (over_budget(fitted.width, fitted.height, num, den) && fitted.width > 2 &&
         fitted.height > 2) {
    fitted.width -= 2;
    fitted.height -= 2;
  }
  return fitted;
}

VideoSize fit_to_max_width(VideoSize size, uint32_t max_width) {
  // The zero height check returns an empty size unchanged instead of raising its height to 2.
  if (size.height == 0 || size.width <= max_width) return size;
  const double height = std::round(static_cast<double>(max_width) * size.height / size.width);
  return {max_width, at_least_two_and_even(height)};
}

bool is_bt601_source(AVColorSpace space, int coded_width, int coded_height) {
  switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
      return true;
    case AVCOL_SPC_UNSPECIFIED:
      // Both sides must be below the limits, so 720 x 1280 does not count.
      return coded_width < 1280 && coded_height < 720;
    default:
      return false;
  }
}

}  // namespace vc
