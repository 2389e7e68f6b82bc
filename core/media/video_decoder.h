// An open decoding session of the best video stream of one file: the
// demuxer, the codec context (with a hardware device when one attaches), the
// file's shared media index, the output size and colour tags, and the state
// that converts its frames for display.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/media/ffmpeg.h"
#include "core/media/frame_conversion.h"
#include "core/media/hw_decode.h"
#include "core/media/index_cache.h"
#include "core/media/media_error.h"
#include "core/media/video_geometry.h"

namespace vc {

// How a scrub decode is bounded: a frame budget, and a token whose counter
// passing the request's sequence means a newer request has come.
struct ScrubControl {
  bool budget_on = false;
  uint64_t frame_limit = 0;
  std::shared_ptr<const std::atomic<uint64_t>> supersede;
  uint64_t request_sequence = 0;
};

struct VideoDecodeOptions {
  std::optional<double> crop_position;  // horizontal framing position 0..1; none: no crop
  ScrubControl scrub;                   // read by the seeker, not by the open
  std::optional<uint32_t> max_width;
  std::optional<VideoSize> size;  // explicit output size (display orientation)
  bool nv12 = false;              // else RGBA
  bool hw_decode = false;         // try a device even when VELLUMCAST_HWDECODE is not set
  bool fit_to_pixel_rate = false;
  bool scrub_path = false;  // set by the scrub paths; part of the options' identity only
  bool bt601_conversion = false;
};

// Move-only; dropping it closes everything it holds.
struct VideoDecoder {
  FrameConversionState conversion;
  bool hw_attached = false;
  BufferRefPtr hw_device;
  CodecContextPtr codec;
  MediaInput input;
  SharedMediaIndex index;
  int stream_index = -1;
  AVRational time_base{0, 1};
  AVRational frame_rate{0, 1};  // 0/1 unless the stream gives both parts positive
  uint32_t width = 0;           // display orientation
  uint32_t height = 0;
  AVPixelFormat source_format = AV_PIX_FMT_NONE;
  bool bt601_source = false;
  bool limited_range = true;
};

[[nodiscard]] std::expected<VideoDecoder, MediaError> open_video_decoder(
    const std::filesystem::path& path, const VideoDecodeOptions& options);

// The output size (display orientation) for a coded size, rotation and rate.
VideoSize decoder_output_size(int coded_width, int coded_height, uint8_t rotation,
                              AVRational frame_rate, const VideoDecodeOptions& options);

// FFmpeg's name of the source pixel format, or the enumeration value's name.
std::string source_pixel_format_name(const VideoDecoder& decoder);

}  // namespace vc
