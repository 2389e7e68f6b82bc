/*
 * Sets FFmpeg decoders up for hardware decoding and scales the resulting device frames without
 * copying them to system memory. Constant tables link a hardware kind to its surface pixel format,
 * and that format to the scale filters able to take it. find_hw_decoder_config uses the first link
 * to attach a device and a format callback to a codec context, which has to happen before the
 * codec is opened; scale_hw_frame uses the second on a decoded frame. Environment variables decide
 * whether hardware decoding is wanted and how many threads decode.
 */
#include "core/media/hw_decode.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/hwcontext.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <thread>

#include "core/base/env.h"
#include "core/media/hw_probe.h"

namespace vc {

namespace {

// Caps the default only; a count set in the environment may exceed it.
constexpr unsigned kMaxDefaultDecodeThreads = 4;

struct SurfaceFormat {
  HwKind kind;
  AVPixelFormat format;
};
// A kind without a row has no surface format, so find_hw_decoder_config returns null for it.
constexpr SurfaceFormat kSurfaceFormats[] = {
    {HwKind::NvdecCuvid, AV_PIX_FMT_CUDA},
    {HwKind::IntelQsv, AV_PIX_FMT_QSV},
    {HwKind::Vulkan, AV_PIX_FMT_VULKAN},
    {HwKind::D3d11va, AV_PIX_FMT_VAAPI},
};

// The device scale filters of each surface format, in the order tried.
struct ScaleFilters {
  AVPixelFormat format;
  std::span<const char* const> names;
};
constexpr const char* kCudaScalers[] = {"scale_cuda"};
constexpr const char* kQsvScalers[] = {"vpp_qsv", "scale_qsv"};
constexpr const char* kVaapiScalers[] = {"scale_vaapi"};
constexpr const char* kVulkanScalers[] = {"scale_vulkan"};
constexpr ScaleFilters kScaleFilters[] = {
    {AV_PIX_FMT_CUDA, kCudaScalers},
    {AV_PIX_FMT_QSV, kQsvScalers},
    {AV_PIX_FMT_VAAPI, kVaapiScalers},
    {AV_PIX_FMT_VULKAN, kVulkanScalers},
};
// Serves only the question whether any device scaler is built in. It is wider than kScaleFilters,
// so a yes does not promise a scaler for a particular surface format.
constexpr const char* kAnyScaler[] = {"scale_cuda", "vpp_qsv",      "scale_qsv",  "vpp_amf",
                                      "scale_amf",  "scale_vulkan", "scale_vaapi"};

// FFmpeg's get_format is a plain function pointer and can't capture the wanted surface, so each
// surface gets its own instantiation with the format fixed at compile time.
template <AVPixelFormat kSurface>
AVPixelFormat select_surface(AVCodecContext*, const AVPixelFormat* offered) {
  return select_hw_pixel_format(kSurface, offered);
}

using GetFormat = AVPixelFormat (*)(AVCodecContext*, const AVPixelFormat*);

GetFormat get_format_of(AVPixelFormat surface) {
  switch (surface) {
    case AV_PIX_FMT_CUDA:
      return select_surface<AV_PIX_FMT_CUDA>;
    case AV_PIX_FMT_QSV:
      return select_surface<AV_PIX_FMT_QSV>;
    case AV_PIX_FMT_VULKAN:
      return select_surface<AV_PIX_FMT_VULKAN>;
    // Covers VAAPI, the one format of kSurfaceFormats without a case above.
    default:
      return select_surface<AV_PIX_FMT_VAAPI>;
  }
}

// Both conditions must hold in the same entry: the decoder is only ever given a device context, so
// support for the device through another method is no use here.
bool has_device_context_method(const AVCodecHWConfig& config, AVHWDeviceType type) {
  return config.device_type == type && (config.methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX);
}

// Names are tried in order and those absent from the linked FFmpeg are skipped; null means none is
// present.
const AVFilter* first_filter(std::span<const char* const> names) {
  for (const char* name : names) {
    if (const AVFilter* filter = avfilter_get_by_name(name)) return filter;
  }
  return nullptr;
}

}  // namespace

bool hwdecode_requested() {
  return env_switch("VELLUMCAST_HWDECODE", kOnForOneOrTrue);
}

unsigned decode_thread_count() {
  const std::optional<std::string_view> value = env_value("VELLUMCAST_DECODE_THREADS");
  const std::optional<uint64_t> asked =
      unsigned_from_value(value ? std::optional(trim_ascii_space(*value)) : std::nullopt);
  // Unset, zero, too large or not a number all fall through to the default. That is 4 on 16
  // processors, 2 on 2, and 1 when the processor count is unknown (reported as 0).
  if (asked && *asked != 0 && *asked <= UINT32_MAX) return static_cast<unsigned>(*asked);
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : std::min(processors, kMaxDefaultDecodeThreads);
}

// Probes one kind after another in kHwDecodeOrder and stops at the first that works, so later
// kinds are not probed.
std::optional<HwKind> first_available_hw_decode_kind() {
  for (HwKind kind : kHwDecodeOrder) {
    if (probe_hw_kind(kind, HwRole::Decode)) return kind;
  }
  return std::nullopt;
}

bool probe_h264_encoder_candidates() {
  // The switch is read first, so nothing is probed while hardware decoding is off. The answer
  // rests on the decode role of the kinds.
  return hwdecode_requested() && first_available_hw_decode_kind().has_value();
}

std::optional<AVPixelFormat> hw_surface_format(HwKind kind) {
  for (const SurfaceFormat& entry : kSurfaceFormats) {
    if (entry.kind == kind) return entry.format;
  }
  return std::nullopt;
}

// Takes an int because AVFrame stores its format as one.
bool is_hw_frame_format(int format) {
  return std::ranges::any_of(kSurfaceFormats,
                             [&](const SurfaceFormat& entry) { return entry.format == format; });
}

// The list ends with AV_PIX_FMT_NONE. If the surface is not in it the first entry is taken:
// wanting CUDA with only YUV420P offered gives YUV420P, and decoding goes on in system memory.
AVPixelFormat select_hw_pixel_format(AVPixelFormat surface, const AVPixelFormat* offered) {
  if (offered == nullptr || offered[0] == AV_PIX_FMT_NONE) return AV_PIX_FMT_NONE;
  for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format) {
    if (*format == surface) return surface;
  }
  return offered[0];
}

// Returns a device reference for the caller, or null when this kind can't decode the context's
// codec. The callback is installed last, so on every null return get_format is as it was.
BufferRefPtr find_hw_decoder_config(HwKind kind, AVCodecContext& context) {
  const std::optional<AVPixelFormat> surface = hw_surface_format(kind);
  const std::optional<AVHWDeviceType> type = hw_kind_facts(kind).decode_device;
  const AVCodec* decoder = avcodec_find_decoder(context.codec_id);
  if (!surface || !type || decoder == nullptr) return nullptr;
  bool configured = false;
  for (int i = 0; const AVCodecHWConfig* config = avcodec_get_hw_config(decoder, i); ++i) {
    if (has_device_context_method(*config, *type)) {
      configured = true;
      break;
    }
  }
  if (!configured) return nullptr;
  AVBufferRef* created = nullptr;
  if (av_hwdevice_ctx_create(&created, *type, nullptr, nullptr, 0) < 0) return nullptr;
  BufferRefPtr device(created);
  // The context gets a reference of its own, released with the context, so the returned one can be
  // dropped independently.
  context.hw_device_ctx = av_buffer_ref(device.get());
  if (context.hw_device_ctx == nullptr) return nullptr;
  context.get_format = get_format_of(*surface);
  return device;
}

bool hw_scale_filter_available() {
  return first_filter(kAnyScaler) != nullptr;
}

// Builds a graph of source, scaler and sink for this one frame and frees it on return. The input
// stays untouched, and the result is again a device frame.
std::expected<FramePtr, FfmpegError> scale_hw_frame(const AVFrame& frame, int width, int height) {
  const auto filters = std::ranges::find(kScaleFilters, frame.format, &ScaleFilters::format);
  const AVFilter* scale =
      filters == std::end(kScaleFilters) ? nullptr : first_filter(filters->names);
  if (scale == nullptr) return std::unexpected(ffmpeg_error(AVERROR_FILTER_NOT_FOUND));
  const AVFilter* source = avfilter_get_by_name("buffer");
  const AVFilter* sink = avfilter_get_by_name("buffersink");
  // A hardware frame is described by its frames context; without one the source filter can't be
  // set up for a device format.
  if (frame.hw_frames_ctx == nullptr || source == nullptr || sink == nullptr) {
    return std::unexpected(ffmpeg_error(AVERROR_INVALIDDATA));
  }
  const FilterGraphPtr graph(avfilter_graph_alloc());
  if (!graph) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  // Only allocated here, not initialised: the frames context can't be passed in an option string
  // and must be set through the parameters before avfilter_init_str.
  AVFilterContext* in = avfilter_graph_alloc_filter(graph.get(), source, "in");
  AVBufferSrcParameters* parameters = av_buffersrc_parameters_alloc();
  if (in == nullptr || parameters == nullptr) {
    av_free(parameters);
    return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  }
  parameters->format = frame.format;
  parameters->width = frame.width;
  parameters->height = frame.height;
  parameters->time_base = AVRational{1, 1};
  parameters->sample_aspect_ratio = AVRational{1, 1};
  // Lent, not handed over: av_buffersrc_parameters_set takes its own reference, and av_free
  // releases just the struct.
  parameters->hw_frames_ctx = frame.hw_frames_ctx;
  const int set = av_buffersrc_parameters_set(in, parameters);
  av_free(parameters);
  if (set < 0) return std::unexpected(ffmpeg_error(set));
  if (const int initialised = avfilter_init_str(in, nullptr); initialised < 0) {
    return std::unexpected(ffmpeg_error(initialised));
  }
  AVFilterContext* scaler = nullptr;
  AVFilterContext* out = nullptr;
  const std::string size = fmt::format("w={}:h={}", width, height);
  int code =
      avfilter_graph_create_filter(&scaler, scale, "scale", size.c_str(), nullptr, graph.get());
  // Each step runs only if the one before succeeded, so code keeps the first error.
  if (code >= 0)
    code = avfilter_graph_create_filter(&out, sink, "out", nullptr, nullptr, graph.get());
  if (code >= 0) code = avfilter_link(in, 0, scaler, 0);
  if (code >= 0) code = avfilter_link(scaler, 0, out, 0);
  if (code >= 0) code = avfilter_graph_config(graph.get(), nullptr);
  if (code < 0) return std::unexpected(ffmpeg_error(code));
  // av_buffersrc_add_frame takes over the references of the frame it is given, so a clone goes in
  // and the caller's frame keeps its own.
  FramePtr pushed(av_frame_clone(&frame));
  FramePtr scaled(av_frame_alloc());
  if (!pushed || !scaled) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  code = av_buffersrc_add_frame(in, pushed.get());
  // A scaler that yields nothing after this single frame gives a negative code too, and counts as
  // a failure.
  if (code >= 0) code = av_buffersink_get_frame(out, scaled.get());
  if (code < 0) return std::unexpected(ffmpeg_error(code));
  return scaled;
}

}  // namespace vc
