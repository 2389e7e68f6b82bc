// Turning a decoded FFmpeg frame into the picture shown: hardware surfaces
// brought to memory (scaled on the device when they can be), the software
// scaler built once per format and size pair, the crop and zoom window cut
// out, and quarter turns applied. Output is tight RGBA or NV12.
#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/edit/render_plan.h"
#include "core/media/crop_window.h"
#include "core/media/ffmpeg.h"
#include "core/media/media_error.h"
#include "core/time/rational.h"

namespace vc {

struct ScalerFreer {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// What a cached scaler was built for.
struct ScalerKey {
  int source_format = AV_PIX_FMT_NONE;
  int source_width = 0;
  int source_height = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScalerKey&) const = default;
};

struct FrameConversionState {
  std::optional<double> crop_position;
  std::optional<CropZoom> zoom;  // of the span holding the frame, display orientation
  std::vector<ZoomSpan> zoom_spans;
  ScalerPtr scaler;
  ScalerKey scaler_key;
  uint64_t scaler_builds = 0;  // every scaler made, for the decoder's owners to watch
  FramePtr scratch;            // receives hardware-frame transfers
  uint32_t width = 0;          // the output size in coded orientation (before rotation)
  uint32_t height = 0;
  bool nv12 = false;
  bool hw_scaler_usable = false;  // cleared for good after the first failure
  bool bt601_conversion = false;  // BT.601 source coefficients converted to BT.709
  uint8_t rotation = 0;           // quarter turns clockwise for display
};

// Tight pixels of one frame in display orientation: RGBA rows of 4 × width,
// or NV12 (the luma plane, then height / 2 rows of width bytes of UV pairs).
struct ConvertedFrame {
  std::vector<uint8_t> pixels;
  Rational source_time;
  Rational output_time;
  uint32_t width = 0;
  uint32_t height = 0;
  bool nv12 = false;
};

// A new state: no zoom, no spans, no scaler, a new scratch frame, and the
// hardware scaler usable when the linked FFmpeg has a device scale filter.
FrameConversionState init_hw_scale_state(uint32_t width, uint32_t height, bool nv12,
                                         std::optional<double> crop_position, bool bt601_conversion,
                                         uint8_t rotation);

// Copies the spans into the state when they differ from its own; whether they did.
bool replace_segments_if_changed(FrameConversionState& state, std::span<const ZoomSpan> spans);

// The zoom of the first span holding the source time (its end excluded).
std::optional<CropZoom> zoom_at(std::span<const ZoomSpan> spans, const Rational& source_time);

// The frame converted for display; both times are carried unchanged.
[[nodiscard]] std::expected<ConvertedFrame, MediaError> convert_frame_to_output(
    FrameConversionState& state, const AVFrame& frame, const Rational& source_time,
    const Rational& output_time);

struct FrameWindow {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The window's rows of an RGBA or NV12 frame, packed; a row outside a plane
// is refused, never read.
[[nodiscard]] std::expected<std::vector<uint8_t>, MediaError> copy_frame_window(
    bool nv12, const AVFrame& frame, const FrameWindow& window);

// A width × height grid of element-byte cells turned by quarter turns:
// 1 clockwise, 2 half, 3 counter-clockwise (a turned grid is height wide).
std::vector<uint8_t> rotate_plane(std::span<const uint8_t> grid, uint32_t width, uint32_t height,
                                  size_t element, uint8_t rotation);

}  // namespace vc
