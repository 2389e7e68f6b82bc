/*
 * Works out the scaled size and window offset in two stages. The cover stage compares the aspects,
 * scales the side that overflows and places the window along it; the zoom stage records where the
 * anchor sits in that window, enlarges both sides and solves for the offset that puts the anchor
 * back. Sizes are computed in 64-bit integers and offsets in doubles, which are floored and
 * clamped at the end.
 */
#include "core/media/crop_window.h"

#include <algorithm>
#include <cmath>

namespace vc {

namespace {

uint64_t raised_to_even(uint64_t value) {
  return value + (value & 1);
}

// round(numerator / denominator) half up, in integers.
uint64_t rounded_quotient(uint64_t numerator, uint64_t denominator) {
  return (numerator + denominator / 2) / denominator;
}

// Clamps before converting, since casting a negative double to an unsigned type is undefined. The
// slack is the largest offset that keeps the window inside the picture.
uint32_t offset_within(double wanted, uint32_t slack) {
  return static_cast<uint32_t>(std::min<double>(slack, std::floor(std::max(wanted, 0.0))));
}

// The anchor's fraction of the scaled picture and its place inside the window,
// along one axis.
struct Focus {
  double fraction;
  double place;
};

// A finite anchor outside the window is pinned to the nearer edge: with scaled 3414, offset 1167
// and out 1080, anchor 0 gives place 0, while anchor 0.5 gives 1707 - 1167 = 540.
Focus focus_along(double anchor, uint32_t scaled, uint32_t offset, uint32_t out) {
  if (!std::isfinite(anchor)) {
    return {(offset + out / 2.0) / scaled, out / 2.0};
  }
  const double fraction = std::clamp(anchor, 0.0, 1.0);
  return {fraction, std::min<double>(out, std::max(scaled * fraction - offset, 0.0))};
}

// 3414 at 11/10 is 3755.4, rounded to 3755 and raised to 3756. The caller's unsigned subtraction
// of out relies on the lower bound.
uint32_t zoomed_side(uint32_t scaled, uint32_t out, const CropZoom& zoom) {
  const uint64_t grown = raised_to_even(rounded_quotient(uint64_t{scaled} * zoom.num, zoom.den));
  return static_cast<uint32_t>(std::max<uint64_t>(grown, out));
}

}  // namespace

CropWindow crop_window_at_position(uint32_t width, uint32_t height, uint32_t out_width,
                                   uint32_t out_height, double position) {
  const double p = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.5;
  const CropWindow output{out_width, out_height, 0, 0};
  if (width == 0 || height == 0 || out_width == 0 || out_height == 0) return output;
  // Cross products compare the aspects exactly, with no division.
  const uint64_t source_by_out = uint64_t{width} * out_height;
  const uint64_t out_by_source = uint64_t{height} * out_width;
  if (out_by_source < source_by_out) {  // the source is wider: cut across
    const uint64_t cover = raised_to_even(rounded_quotient(source_by_out, height));
    const auto scaled = static_cast<uint32_t>(std::max<uint64_t>(cover, out_width));
    const uint32_t slack = scaled - out_width;
    return {scaled, out_height, offset_within(p * slack, slack), 0};
  }
  if (source_by_out < out_by_source) {  // the source is taller: cut centred
    const uint64_t cover = raised_to_even(rounded_quotient(out_by_source, width));
    const auto scaled = static_cast<uint32_t>(std::max<uint64_t>(cover, out_height));
    const uint32_t slack = scaled - out_height;
    return {out_width, scaled, 0, offset_within(slack * 0.5, slack)};
  }
  return output;
}

CropWindow zoomed_crop_window(uint32_t width, uint32_t height, uint32_t out_width,
                              uint32_t out_height, double position,
                              const std::optional<CropZoom>& zoom) {
  const CropWindow cover = crop_window_at_position(width, height, out_width, out_height, position);
  // Scaled sizes of zero are turned away here because focus_along divides by them.
  if (!zoom || cover.scaled_width == 0 || cover.scaled_height == 0 || zoom->den == 0 ||
      zoom->den >= zoom->num) {
    return cover;
  }
  const Focus fx = focus_along(zoom->anchor_x, cover.scaled_width, cover.x, out_width);
  const Focus fy = focus_along(zoom->anchor_y, cover.scaled_height, cover.y, out_height);
  const uint32_t zoomed_width = zoomed_side(cover.scaled_width, out_width, *zoom);
  const uint32_t zoomed_height = zoomed_side(cover.scaled_height, out_height, *zoom);
  // For 1920x1080 into 1080x1920 at 11/10, centred: x = 0.5 × 3756 - 540 = 1338 and y = 0.5 × 2112
  // - 960 = 96.
  return {zoomed_width, zoomed_height,
          offset_within(fx.fraction * zoomed_width - fx.place, zoomed_width - out_width),
          offset_within(fy.fraction * zoomed_height - fy.place, zoomed_height - out_height)};
}

}  // namespace vc
