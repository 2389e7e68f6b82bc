// The facts of a video stream that decide how its frames are shown: the
// quarter turns of its display matrix, the output size (pixel-rate budget and
// maximum width) and its colour class. Pure functions of plain values.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vc {

struct VideoSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const VideoSize&) const = default;
};

// 3840 × 2160 pixels at 30 frames per second.
inline constexpr uint64_t kPixelRateBudget = 248'832'000;

// Quarter turns clockwise for display (0 to 3) from display-matrix side data:
// 0 without data, with fewer than 36 bytes or with a non-finite angle.
uint8_t rotation_from_display_matrix(const uint8_t* data, size_t size);

inline bool rotation_swaps_sides(uint8_t rotation) {
  return rotation == 1 || rotation == 3;
}

// The size held to kPixelRateBudget at rate num / den, or none when it
// already fits (or width, height or num is 0): both sides scaled by the same
// factor, each at least 2 and even, then shrunk by 2 while still over.
std::optional<VideoSize> fit_size_to_pixel_budget(uint32_t width, uint32_t height, uint64_t num,
                                                  uint64_t den);

// At most max_width wide, the height following the aspect (at least 2, even).
VideoSize fit_to_max_width(VideoSize size, uint32_t max_width);

// BT.470BG, SMPTE 170M and 240M are BT.601; so is an unspecified colour space
// on a frame below 1280 × 720.
bool is_bt601_source(AVColorSpace space, int coded_width, int coded_height);

}  // namespace vc
