/*
 * Opens the best video stream of a file and prepares everything needed to decode and convert its
 * frames. The media index comes first, then the container, the codec context, an optional hardware
 * device and finally the output geometry. Errors return early, and the partly filled decoder
 * releases what it holds; a missing hardware device is no error, only a recorded fall back to
 * software.
 */
#include "core/media/video_decoder.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <fmt/format.h>

#include <string_view>

#include "core/media/hw_probe.h"
#include "core/media/media_diagnostics.h"
#include "core/media/media_open.h"

namespace vc {

namespace {

constexpr std::string_view kNotRequested = "hardware decode was not requested for this render";
constexpr std::string_view kNoHardware = "no hardware decoder is available on this machine";

// Attaches the first available decode kind when hardware decode is asked for,
// and records what the decode backend became.
BufferRefPtr attach_hardware(AVCodecContext& context, const VideoDecodeOptions& options) {
  // Either the caller's option or the environment switch is enough to try a device; each way out
  // of this function records its outcome, so the diagnostics describe the latest open.
  if (!options.hw_decode && !hwdecode_requested()) {
    media_diagnostics().record_decode_backend(SoftwareUse{std::string(kNotRequested)});
    return nullptr;
  }
  const std::optional<HwKind> kind = first_available_hw_decode_kind();
  if (!kind) {
    media_diagnostics().record_decode_backend(SoftwareUse{std::string(kNoHardware)});
    return nullptr;
  }
  BufferRefPtr device = find_hw_decoder_config(*kind, context);
  const std::string_view name = hw_kind_name(*kind);
  media_diagnostics().record_decode_backend(
      device
          ? BackendUse{HardwareUse{std::string(name)}}
          : BackendUse{SoftwareUse{fmt::format("{}\" was selected but could not attach", name)}});
  return device;
}

uint8_t stream_rotation_code(const AVStream& stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  return rotation_from_display_matrix(matrix, size);
}

// An unknown rate such as 0/0 becomes 0/1, whose zero numerator later turns the pixel budget off.
AVRational positive_rate(AVRational rate) {
  return rate.num > 0 && rate.den > 0 ? rate : AVRational{0, 1};
}

}  // namespace

VideoSize decoder_output_size(int coded_width, int coded_height, uint8_t rotation,
                              AVRational frame_rate, const VideoDecodeOptions& options) {
  VideoSize size{static_cast<uint32_t>(std::max(coded_width, 0)),
                 static_cast<uint32_t>(std::max(coded_height, 0))};
  // Sides are swapped before any limit applies, so max_width bounds the width as displayed: 1920 x
  // 1080 with one quarter turn is limited as 1080 x 1920.
  if (rotation_swaps_sides(rotation)) std::swap(size.width, size.height);
  if (options.size) {
    size = *options.size;
  } else if (options.fit_to_pixel_rate) {
    size = fit_size_to_pixel_budget(size.width, size.height,
                                    static_cast<uint64_t>(std::max(frame_rate.num, 0)),
                                    static_cast<uint64_t>(std::max(frame_rate.den, 1)))
               .value_or(size);
  }
  // This limit also applies to an explicit size, so a caller setting both can get less than the
  // size asked for.
  if (options.max_width) size = fit_to_max_width(size, *options.max_width);
  return size;
}

std::expected<VideoDecoder, MediaError> open_video_decoder(const std::filesystem::path& path,
                                                           const VideoDecodeOptions& options) {
  // The index is fetched before the container is opened, so a missing file is reported as an index
  // failure.
  auto index = get_or_build_media_index(path);
  if (!index) return std::unexpected(media_index_failure(index.error()));
  init_ffmpeg();
  auto input = open_input(path);
  if (!input) return std::unexpected(MediaError{std::move(input.error())});
  VideoDecoder decoder;
  decoder.index = std::move(*index);
  decoder.input = std::move(*input);
  const int found =
      av_find_best_stream(decoder.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (found < 0) return std::unexpected(MediaError{NoVideoStream{}});
  const AVStream& stream = *decoder.input->streams[found];
  decoder.stream_index = found;
  decoder.time_base = stream.time_base;
  decoder.frame_rate = positive_rate(stream.avg_frame_rate);

  decoder.codec.reset(avcodec_alloc_context3(nullptr));
  if (!decoder.codec) return std::unexpected(media_ffmpeg_error(AVERROR(ENOMEM)));
  if (const int filled = avcodec_parameters_to_context(decoder.codec.get(), stream.codecpar);
      filled < 0) {
    return std::unexpected(media_ffmpeg_error(filled));
  }
  // The device and the thread settings must be on the context before avcodec_open2, which fixes
  // how the codec runs.
  decoder.hw_device = attach_hardware(*decoder.codec, options);
  decoder.hw_attached = decoder.hw_device != nullptr;
  const uint8_t rotation = stream_rotation_code(stream);
  // Frame threading is set up for software decoding only; it holds frames back, so callers must
  // drain the codec to get the last ones.
  if (!decoder.hw_attached) {
    decoder.codec->thread_count = static_cast<int>(decode_thread_count());
    decoder.codec->thread_type = FF_THREAD_FRAME;
  }
  const AVCodec* codec = avcodec_find_decoder(decoder.codec->codec_id);
  const int opened = codec == nullptr ? AVERROR_DECODER_NOT_FOUND
                                      : avcodec_open2(decoder.codec.get(), codec, nullptr);
  if (opened < 0) {
    decoder.hw_device.reset();
    return std::unexpected(media_ffmpeg_error(opened));
  }

  const AVCodecContext& context = *decoder.codec;
  const VideoSize size =
      decoder_output_size(context.width, context.height, rotation, decoder.frame_rate, options);
  decoder.width = size.width;
  decoder.height = size.height;
  decoder.source_format = context.pix_fmt;
  decoder.bt601_source =
      is_bt601_source(context.colorspace, context.coded_width, context.coded_height);
  // An unspecified range counts as limited, since only the JPEG tag means full range.
  decoder.limited_range = context.color_range != AVCOL_RANGE_JPEG;
  // The conversion works in the stream's own orientation and turns the picture itself, so the
  // display size is swapped back: 1080 x 1920 shown becomes 1920 x 1080 here.
  const bool swapped = rotation_swaps_sides(rotation);
  decoder.conversion = init_hw_scale_state(
      swapped ? size.height : size.width, swapped ? size.width : size.height, options.nv12,
      options.crop_position, options.bt601_conversion && decoder.bt601_source, rotation);
  return decoder;
}

std::string source_pixel_format_name(const VideoDecoder& decoder) {
  // FFmpeg gives no name for AV_PIX_FMT_NONE or for values it does not know, hence the two
  // fallbacks.
  if (const char* name = av_get_pix_fmt_name(decoder.source_format)) return name;
  if (decoder.source_format == AV_PIX_FMT_NONE) return "none";
  return fmt::format("pixel format {}", static_cast<int>(decoder.source_format));
}

}  // namespace vc
