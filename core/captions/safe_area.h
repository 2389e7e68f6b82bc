// The safe area of a canvas: the frame less the insets that platform controls
// cover (64 and 144 of 1080 at the left and right, 270 and 490 of 1920 at the
// top and bottom). Text clips and image and video overlays are placed in it.
#pragma once

#include <cstdint>

namespace vc {

struct SafeArea {
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t top = 0;
  uint32_t bottom = 0;
  uint32_t width = 1;      // at least 1
  uint32_t height = 1;     // at least 1
  uint32_t reference = 1;  // the shorter of the two
  bool operator==(const SafeArea&) const = default;
};

// Integer arithmetic, halves rounded up.
SafeArea safe_area(uint32_t width, uint32_t height);

}  // namespace vc
