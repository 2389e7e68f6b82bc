/*
 * Scales the reference insets to the canvas, then takes what they leave of each side and the
 * shorter side as reference.
 */
#include "core/captions/safe_area.h"

#include <algorithm>

namespace vc {
namespace {

uint32_t inset(uint64_t extent, uint64_t part, uint64_t whole) {
  return static_cast<uint32_t>((extent * part + whole / 2) / whole);
}

// The sum is 64-bit so that two large insets cannot wrap; when they reach the extent the result is
// 1, not 0.
uint32_t usable(uint32_t extent, uint32_t first, uint32_t second) {
  const uint64_t insets = uint64_t{first} + second;
  return extent > insets ? static_cast<uint32_t>(extent - insets) : 1;
}

}  // namespace

SafeArea safe_area(uint32_t width, uint32_t height) {
  SafeArea area;
  area.left = inset(width, 64, 1080);
  area.right = inset(width, 144, 1080);
  area.top = inset(height, 270, 1920);
  area.bottom = inset(height, 490, 1920);
  area.width = usable(width, area.left, area.right);
  area.height = usable(height, area.top, area.bottom);
  area.reference = std::min(area.width, area.height);
  return area;
}

}  // namespace vc
