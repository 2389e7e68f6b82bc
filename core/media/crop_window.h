// Where an output frame of one aspect is cut out of a source frame of
// another: the source is scaled to cover the output, optionally enlarged by a
// clip zoom around an anchor, and the output-sized window is taken from it.
// Pure pixel geometry, shared by frame conversion, framing and the clip-zoom
// analysis.
#pragma once

#include <cstdint>
#include <optional>

namespace vc {

// Scale the source to scaled_width × scaled_height, then cut the output-sized
// window whose top-left corner is (x, y).
struct CropWindow {
  uint32_t scaled_width = 0;
  uint32_t scaled_height = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  bool operator==(const CropWindow&) const = default;
};

// A clip zoom: the factor num / den and the anchor point (fractions of the
// frame) that keeps its place in the window while the picture grows.
struct CropZoom {
  double anchor_x = 0.5;
  double anchor_y = 0.5;
  uint32_t num = 1;
  uint32_t den = 1;
};

// The cover of the output box: a wider source is cut across at `position`
// (0 left, 1 right; not finite counts as 0.5), a taller one is cut centred.
// Any zero size, or equal aspects, gives the output size with no offset.
CropWindow crop_window_at_position(uint32_t width, uint32_t height, uint32_t out_width,
                                   uint32_t out_height, double position);

// The cover of crop_window_at_position, enlarged by the zoom when it enlarges
// (num > den), with the window moved so the anchor keeps its place.
CropWindow zoomed_crop_window(uint32_t width, uint32_t height, uint32_t out_width,
                              uint32_t out_height, double position,
                              const std::optional<CropZoom>& zoom);

}  // namespace vc
