/*
 * Turns decoded frames, in system or device memory, into tightly packed NV12 or RGBA pixels of the
 * output size. convert_frame_to_output looks up the zoom for the source time, then takes the plain
 * path, or the framed one when a crop or zoom applies. Both bring the frame into memory, scale it
 * if needed and copy or cut out the window; the result is turned for display last. Until that turn
 * all sizes and positions are in coded orientation. FrameConversionState carries the reused
 * scratch frame, the cached scaler and the device scaler's status between frames, so calls on one
 * state must not overlap.
 */
#include "core/media/frame_conversion.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <fmt/format.h>

#include <cstring>
#include <numeric>

#include "core/media/hw_decode.h"
#include "core/media/media_diagnostics.h"

namespace vc {

namespace {

AVPixelFormat target_format(const FrameConversionState& state) {
  return state.nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_RGBA;
}

double fraction(const Rational& value) {
  return static_cast<double>(value.num) / static_cast<double>(value.den);
}

// The zoom centre in coded orientation, for a frame shown turned by `rotation`.
CropZoom zoom_in_coded_orientation(CropZoom zoom, uint8_t rotation) {
  // Both values are read first, since the assignments below overwrite them.
  const double x = zoom.anchor_x;
  const double y = zoom.anchor_y;
  switch (rotation) {
    case 1:
      // Undoes the clockwise quarter turn of rotate_plane: the displayed top right corner (1, 0)
      // is the coded top left (0, 0).
      zoom.anchor_x = y, zoom.anchor_y = 1 - x;
      break;
    case 2:
      zoom.anchor_x = 1 - x, zoom.anchor_y = 1 - y;
      break;
    case 3:
      // The counterclockwise case: the displayed top left (0, 0) is the coded top right (1, 0).
      zoom.anchor_x = 1 - y, zoom.anchor_y = x;
      break;
    default:
      break;
  }
  return zoom;
}

// The hardware frame in system memory, scaled on its device to the target
// first when the sizes differ and the device scaler still works. Records the
// scale backend when asked to (the plain path).
[[nodiscard]] std::expected<const AVFrame*, MediaError> frame_in_memory(FrameConversionState& state,
                                                                        const AVFrame& frame,
                                                                        int width, int height,
                                                                        bool record) {
  // A frame already in system memory is passed on as it is, still at its own size.
  if (!is_hw_frame_format(frame.format)) return &frame;
  const AVFrame* transferred = &frame;
  // Declared out here so that the scaled device frame lives until the transfer below has read it.
  FramePtr scaled;
  if ((frame.width != width || frame.height != height) && state.hw_scaler_usable) {
    auto on_device = scale_hw_frame(frame, width, height);
    if (on_device) {
      scaled = std::move(*on_device);
      transferred = scaled.get();
      if (record) media_diagnostics().record_scale_backend(HardwareUse{"hardware scaler"});
    } else {
      // One failure turns the device scaler off for this state. This frame and later ones are then
      // transferred at full size and scaled in system memory.
      state.hw_scaler_usable = false;
      if (record) {
        media_diagnostics().record_scale_backend(SoftwareUse{
            "the hardware scaler could not handle this frame pairing: " + on_device.error().text});
      }
    }
  }
  // The scratch frame still holds the previous picture. Emptied, it lets the transfer allocate
  // buffers that fit this frame's size and format.
  av_frame_unref(state.scratch.get());
  if (const int code = av_hwframe_transfer_data(state.scratch.get(), transferred, 0); code < 0) {
    return std::unexpected(media_ffmpeg_error(code));
  }
  // The pointer is borrowed from the state and its picture lasts only until the next transfer.
  return state.scratch.get();
}

// The cached scaler for this pairing, or a new one that replaces it.
[[nodiscard]] std::expected<SwsContext*, MediaError> scaler_for(FrameConversionState& state,
                                                                const AVFrame& source, int width,
                                                                int height) {
  // The key leaves out nv12 and bt601_conversion, which also shape the scaler, so neither may
  // change once a state has a cached scaler.
  const ScalerKey key{source.format, source.width, source.height, width, height};
  if (state.scaler && state.scaler_key == key) return state.scaler.get();
  ScalerPtr scaler(sws_getContext(source.width, source.height,
                                  static_cast<AVPixelFormat>(source.format), width, height,
                                  target_format(state), SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) return std::unexpected(media_ffmpeg_error(AVERROR(EINVAL)));
  if (state.bt601_conversion) {
    // Reads the source with BT.601 coefficients and writes with BT.709, both in limited range.
    // Brightness stays at 0; contrast and saturation are 1.0 in 16.16 fixed point, which is 1 <<
    // 16.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(SWS_CS_ITU601), 0,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  }
  // The old scaler is replaced only here, so a failed build leaves it and its key usable.
  state.scaler = std::move(scaler);
  state.scaler_key = key;
  ++state.scaler_builds;
  return state.scaler.get();
}

bool needs_no_scaler(const FrameConversionState& state, const AVFrame& source, uint32_t width,
                     uint32_t height) {
  // The colour conversion happens inside the scaler, so bt601_conversion needs one even when
  // format and size already match. cmp_equal compares the signed and unsigned sizes by value.
  return source.format == target_format(state) && std::cmp_equal(source.width, width) &&
         std::cmp_equal(source.height, height) && !state.bt601_conversion;
}

// What libswscale's widest stores may write past the end of a row.
constexpr size_t kScalerOverrun = 64;

size_t tight_size(bool nv12, uint32_t width, uint32_t height) {
  // A 4x2 picture takes 8 + 4 = 12 bytes in NV12 and 32 in RGBA. For an odd height the chroma rows
  // round down: 4x3 takes 12 + 4 = 16.
  return nv12 ? size_t{width} * height + size_t{width} * (height / 2) : size_t{width} * height * 4;
}

// Scales straight into the tight buffer: the window is the whole scaled picture
// and its planes need no padding.
[[nodiscard]] std::expected<std::vector<uint8_t>, MediaError> scale_to_tight(
    FrameConversionState& state, const AVFrame& source, uint32_t width, uint32_t height) {
  auto scaler = scaler_for(state, source, static_cast<int>(width), static_cast<int>(height));
  if (!scaler) return std::unexpected(scaler.error());
  // The scaler's vector code stores whole blocks: on a row whose bytes are not
  // a multiple of its block it writes up to kScalerOverrun bytes past the
  // row, which past the last row is past the buffer. The slack takes them.
  const size_t tight = tight_size(state.nv12, width, height);
  std::vector<uint8_t> pixels(tight + kScalerOverrun);
  uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(state.nv12 ? width : width * 4), 0, 0, 0};
  if (state.nv12) {
    // Chroma starts right after the last luma row and its rows are as many bytes wide, since each
    // two-byte pair covers two pixels. This holds for even sizes, the only NV12 sizes plain_pixels
    // sends here.
    planes[1] = pixels.data() + size_t{width} * height;
    strides[1] = static_cast<int>(width);
  }
  const int rows =
      sws_scale(*scaler, source.data, source.linesize, 0, source.height, planes, strides);
  if (rows < 0) return std::unexpected(media_ffmpeg_error(rows));
  // Drops the slack, so the caller gets exactly the picture's bytes.
  pixels.resize(tight);
  return pixels;
}

// Scales to the cover size in a frame of its own and cuts the window out.
[[nodiscard]] std::expected<std::vector<uint8_t>, MediaError> scale_and_cut(
    FrameConversionState& state, const AVFrame& source, uint32_t cover_width, uint32_t cover_height,
    const FrameWindow& window) {
  auto scaler =
      scaler_for(state, source, static_cast<int>(cover_width), static_cast<int>(cover_height));
  if (!scaler) return std::unexpected(scaler.error());
  FramePtr scaled(av_frame_alloc());
  if (!scaled) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  // Format and size must be set before av_frame_get_buffer, which works out the planes and their
  // padding from them.
  scaled->format = target_format(state);
  scaled->width = static_cast<int>(cover_width);
  scaled->height = static_cast<int>(cover_height);
  if (const int code = av_frame_get_buffer(scaled.get(), 0); code < 0) {
    return std::unexpected(media_ffmpeg_error(code));
  }
  const int rows = sws_scale(*scaler, source.data, source.linesize, 0, source.height, scaled->data,
                             scaled->linesize);
  if (rows < 0) return std::unexpected(media_ffmpeg_error(rows));
  // The frame's rows may be padded; the copy takes only the window's bytes from each and leaves
  // scaled to be freed.
  return copy_frame_window(state.nv12, *scaled, window);
}

[[nodiscard]] std::expected<std::vector<uint8_t>, MediaError> plain_pixels(
    FrameConversionState& state, const AVFrame& frame) {
  // Only this path records the scale backend; framed_pixels passes false.
  auto source = frame_in_memory(state, frame, static_cast<int>(state.width),
                                static_cast<int>(state.height), true);
  if (!source) return std::unexpected(source.error());
  const FrameWindow whole{0, 0, state.width, state.height};
  if (needs_no_scaler(state, **source, state.width, state.height)) {
    return copy_frame_window(state.nv12, **source, whole);
  }
  // For an odd NV12 size libswscale rounds chroma up, while the tight layout rounds down. At 5x5
  // it writes 3 chroma rows of 6 bytes, but the buffer has room for 2 rows of 5. Such sizes are
  // scaled in a padded frame and cut.
  if (!state.nv12 || (state.width % 2 == 0 && state.height % 2 == 0)) {
    return scale_to_tight(state, **source, state.width, state.height);
  }
  return scale_and_cut(state, **source, state.width, state.height, whole);
}

[[nodiscard]] std::expected<std::vector<uint8_t>, MediaError> framed_pixels(
    FrameConversionState& state, const AVFrame& frame) {
  double position = state.crop_position.value_or(0.5);
  // The position is given as displayed. A displayed x of 0.25 falls at 0.75 on the coded axis it
  // maps to for turns 1 and 2, and stays 0.25 for turn 3, in line with zoom_in_coded_orientation.
  // Without a position the window is centred.
  if (state.rotation == 1 || state.rotation == 2) position = 1 - position;
  std::optional<CropZoom> zoom;
  if (state.zoom) zoom = zoom_in_coded_orientation(*state.zoom, state.rotation);
  // The result gives the size to scale the entire frame to and where the output-sized window lies
  // in it.
  const CropWindow crop =
      zoomed_crop_window(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height),
                         state.width, state.height, position, zoom);
  auto source = frame_in_memory(state, frame, static_cast<int>(crop.scaled_width),
                                static_cast<int>(crop.scaled_height), false);
  if (!source) return std::unexpected(source.error());
  const FrameWindow window{crop.x, crop.y, state.width, state.height};
  // The source is compared with the scaled size, not the output size: a frame that already has it,
  // perhaps from the device scaler, is only cut.
  if (needs_no_scaler(state, **source, crop.scaled_width, crop.scaled_height)) {
    return copy_frame_window(state.nv12, **source, window);
  }
  return scale_and_cut(state, **source, crop.scaled_width, crop.scaled_height, window);
}

// The packed pixels turned for display.
std::vector<uint8_t> rotate_frame_buffer(std::vector<uint8_t> pixels, bool nv12, uint32_t width,
                                         uint32_t height, uint8_t rotation) {
  if (rotation == 0) return pixels;
  if (!nv12) return rotate_plane(pixels, width, height, 4, rotation);
  const size_t luma = size_t{width} * height;
  std::vector<uint8_t> turned =
      rotate_plane(std::span(pixels).first(luma), width, height, 1, rotation);
  // Chroma is turned as two-byte elements on a half-size grid, so each U stays with its V.
  const std::vector<uint8_t> chroma =
      rotate_plane(std::span(pixels).subspan(luma), width / 2, height / 2, 2, rotation);
  turned.insert(turned.end(), chroma.begin(), chroma.end());
  return turned;
}

// A plane's rows and the bytes of each row that hold pixels.
struct PlaneRows {
  const uint8_t* data;
  size_t stride;
  size_t rows;
  // Excludes the padding that stride includes, so a window reaching into padding counts as
  // outside.
  size_t row_bytes;
};

PlaneRows plane_rows(const AVFrame& frame, int plane, bool nv12) {
  const int stride = frame.linesize[plane];
  const bool chroma = plane == 1;
  // The frame's own chroma rounds up: a 5x5 frame has 3 chroma rows of 6 bytes.
  const int height = chroma ? (frame.height + 1) / 2 : frame.height;
  const int bytes = !nv12 ? frame.width * 4 : chroma ? (frame.width + 1) / 2 * 2 : frame.width;
  if (frame.data[plane] == nullptr || stride <= 0 || height <= 0 || bytes <= 0) {
    // An absent or unusable plane counts as empty, so a slice that wants rows and bytes from it is
    // rejected before its null data is read.
    return {nullptr, 0, 0, 0};
  }
  return {frame.data[plane], static_cast<size_t>(stride), static_cast<size_t>(height),
          std::min(static_cast<size_t>(bytes), static_cast<size_t>(stride))};
}

// The rows of the plane that the window of `bytes` bytes from (byte x, row y)
// would take, when they all lie inside it.
struct PlaneSlice {
  PlaneRows plane;
  size_t x;
  size_t y;
  size_t bytes;
  size_t rows;
};

// The first row of the slice outside its plane, if any.
std::optional<size_t> first_row_outside(const PlaneSlice& slice) {
  // RGBA asks for no rows of plane 1, so the missing plane is no error.
  if (slice.rows == 0) return std::nullopt;
  // A slice that is too wide already fails on its first row, so this comes before the height
  // check.
  if (slice.x + slice.bytes > slice.plane.row_bytes) return slice.y;
  // With 1080 rows, a slice of 100 rows from 1000 first leaves the plane at row 1080; one starting
  // at 1200 is outside from 1200 on.
  if (slice.y + slice.rows > slice.plane.rows) return std::max(slice.y, slice.plane.rows);
  return std::nullopt;
}

// Reads without checking bounds, so first_row_outside must have returned none for the slice.
void append_rows(std::vector<uint8_t>& out, const PlaneSlice& slice) {
  for (size_t row = slice.y; row < slice.y + slice.rows; ++row) {
    const uint8_t* start = slice.plane.data + row * slice.plane.stride + slice.x;
    out.insert(out.end(), start, start + slice.bytes);
  }
}

}  // namespace

// Width and height are the output size before the turn; with rotation 1 or 3 the delivered frame
// has them swapped.
FrameConversionState init_hw_scale_state(uint32_t width, uint32_t height, bool nv12,
                                         std::optional<double> crop_position, bool bt601_conversion,
                                         uint8_t rotation) {
  FrameConversionState state;
  state.crop_position = crop_position;
  state.scratch.reset(av_frame_alloc());
  state.width = width;
  state.height = height;
  state.nv12 = nv12;
  // Starts from whether the filter exists at all; frame_in_memory clears it at the first failure
  // and nothing here sets it again.
  state.hw_scaler_usable = hw_scale_filter_available();
  state.bt601_conversion = bt601_conversion;
  state.rotation = rotation;
  return state;
}

// Returns whether the spans differed. The zoom itself is not updated here, as each conversion
// looks it up again.
bool replace_segments_if_changed(FrameConversionState& state, std::span<const ZoomSpan> spans) {
  if (std::ranges::equal(state.zoom_spans, spans)) return false;
  state.zoom_spans.assign(spans.begin(), spans.end());
  return true;
}

std::optional<CropZoom> zoom_at(std::span<const ZoomSpan> spans, const Rational& source_time) {
  for (const ZoomSpan& span : spans) {
    // The end is exclusive, so a time on the border of two adjoining spans belongs to the later
    // one. If spans overlap, the first in the list wins.
    if (span.source.start <= source_time && source_time < span.source.end) {
      // The percentage is added to 100 and reduced: 50 gives 150/100, the gcd is 50, and the
      // factor is 3/2. A percentage of 0 gives 1/1.
      const uint32_t num = 100u + span.zoom.percent;
      const uint32_t divisor = std::gcd(num, 100u);
      return CropZoom{fraction(span.zoom.anchor.x), fraction(span.zoom.anchor.y),
                        std::max(num / divisor, 1u), std::max(100u / divisor, 1u)};
    }
  }
  return std::nullopt;
}

std::expected<ConvertedFrame, MediaError> convert_frame_to_output(FrameConversionState& state,
                                                                  const AVFrame& frame,
                                                                  const Rational& source_time,
                                                                  const Rational& output_time) {
  state.zoom = zoom_at(state.zoom_spans, source_time);
  // A crop position counts by being present, so 0.0 also takes the framed path.
  const bool framed = state.crop_position || state.zoom;
  auto pixels = framed ? framed_pixels(state, frame) : plain_pixels(state, frame);
  if (!pixels) return std::unexpected(pixels.error());
  // A quarter turn exchanges the sides: 1920x1080 pixels are delivered as 1080x1920.
  const bool swapped = state.rotation == 1 || state.rotation == 3;
  return ConvertedFrame{
      rotate_frame_buffer(std::move(*pixels), state.nv12, state.width, state.height,
                          state.rotation),
      source_time,
      output_time,
      swapped ? state.height : state.width,
      swapped ? state.width : state.height,
      state.nv12,
  };
}

std::expected<std::vector<uint8_t>, MediaError> copy_frame_window(bool nv12, const AVFrame& frame,
                                                                  const FrameWindow& window) {
  const size_t row_bytes = nv12 ? window.width : size_t{window.width} * 4;
  // The same byte offset serves both NV12 planes. An even x makes the chroma slice start at the U
  // of a pair.
  const size_t x_bytes = nv12 ? window.x : size_t{window.x} * 4;
  const PlaneSlice slices[] = {
      {plane_rows(frame, 0, nv12), x_bytes, window.y, row_bytes, window.height},
      {plane_rows(frame, 1, nv12), x_bytes, window.y / 2, row_bytes, nv12 ? window.height / 2 : 0},
  };
  // Both planes are checked before anything is copied, because append_rows relies on it.
  for (int plane = 0; plane < 2; ++plane) {
    if (const std::optional<size_t> row = first_row_outside(slices[plane])) {
      return std::unexpected(MediaError{FfmpegError{
          AVERROR(EINVAL), fmt::format("frame window row {} lies outside plane {}", *row, plane)}});
    }
  }
  std::vector<uint8_t> out;
  out.reserve(tight_size(nv12, window.width, window.height));
  for (const PlaneSlice& slice : slices) append_rows(out, slice);
  return out;
}

std::vector<uint8_t> rotate_plane(std::span<const uint8_t> grid, uint32_t width, uint32_t height,
                                  size_t element, uint8_t rotation) {
  // A grid too short for its stated size is returned unturned, so the loop below never reads past
  // its end.
  if (grid.size() < size_t{width} * height * element) return {grid.begin(), grid.end()};
  std::vector<uint8_t> turned(grid.size());
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      // The target index is worked out per element. In a 3x2 grid the first element goes to index
      // 1 with rotation 1, the top right of the new 2x3 grid; to 5 with rotation 2, the last
      // place; and to 4 with rotation 3, the bottom left. Other values leave it where it was.
      size_t to = y * width + x;
      if (rotation == 1) to = x * height + (height - 1 - y);
      if (rotation == 2) to = (height - 1 - y) * width + (width - 1 - x);
      if (rotation == 3) to = (width - 1 - x) * height + y;
      std::memcpy(&turned[to * element], &grid[(y * width + x) * element], element);
    }
  }
  return turned;
}

}  // namespace vc
