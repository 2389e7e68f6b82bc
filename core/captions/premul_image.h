// A picture with premultiplied alpha, as image overlays and video cards are
// blended into frames. Shared read-only between threads once made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vc {

struct PremulImage {
  std::vector<uint8_t> pixels;  // width * height * 4: R, G, B (times A / 255), A
  uint32_t width = 0;
  uint32_t height = 0;
  bool opaque = false;  // every A is 255
  bool operator==(const PremulImage&) const = default;
};

using PremulImageHandle = std::shared_ptr<const PremulImage>;

}  // namespace vc
