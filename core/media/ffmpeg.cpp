/*
 * Sets FFmpeg up for the process and turns its error codes and settings into values. init_ffmpeg
 * loads the device formats and sets the log level behind a once flag, so callers may repeat it
 * from several threads. open_stream_decoder builds a decoder context in steps, and each failing
 * step returns its FFmpeg code. The environment switches are read at first use and then kept.
 */
#include "core/media/ffmpeg.h"

extern "C" {
#include <libavdevice/version_major.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
}

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "core/base/env.h"

namespace vc {

namespace {

struct LogLevelName {
  std::string_view name;
  int level;
};

constexpr LogLevelName kLogLevels[] = {
    {"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
    {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
    {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},     {"trace", AV_LOG_TRACE},
};

// libavdevice pulls in some fifty libraries of its own (SDL, PulseAudio, X11,
// JACK...) that no file input uses, so it is loaded at the first FFmpeg step
// rather than at every process's start. It stays loaded for the process.
void register_device_formats() {
  // The major version comes from the headers used in the build, so a library with another ABI is
  // not picked up.
  const char* library = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);
  // The handle is not closed: the registered formats live inside the library and must stay mapped.
  void* loaded = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  auto* register_all =
      loaded == nullptr ? nullptr
                        : reinterpret_cast<void (*)()>(dlsym(loaded, "avdevice_register_all"));
  if (register_all == nullptr) {
    // File inputs never need a device format: FFmpeg goes on without them.
    const char* why = dlerror();
    // dlerror covers both a failed load and a failed lookup; its text is null only when neither
    // reported an error.
    fmt::print(stderr, "[media] FFmpeg's device formats are not registered: {}\n",
               why != nullptr ? why : "avdevice_register_all is missing");
    return;
  }
  register_all();
}

}  // namespace

FfmpegError ffmpeg_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return FfmpegError{code, text};
}

int ffmpeg_log_level_from_value(std::optional<std::string_view> value) {
  if (!value) return AV_LOG_ERROR;
  std::string lowered(*value);
  for (char& c : lowered) {
    // Only A to Z change, whatever the locale: "Warning" matches "warning", while " info" keeps
    // its space and matches nothing.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const LogLevelName& entry : kLogLevels) {
    if (entry.name == lowered) return entry.level;
  }
  return AV_LOG_ERROR;
}

void init_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_device_formats();
    av_log_set_level(ffmpeg_log_level_from_value(env_value("VELLUMCAST_FFMPEG_LOG")));
  });
}

std::expected<CodecContextPtr, FfmpegError> open_stream_decoder(const AVStream& stream,
                                                                AVMediaType expected_type) {
  // The owner frees the context on every early return below.
  CodecContextPtr context(avcodec_alloc_context3(nullptr));
  if (!context) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  if (const int filled = avcodec_parameters_to_context(context.get(), stream.codecpar);
      filled < 0) {
    return std::unexpected(ffmpeg_error(filled));
  }
  const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
  if (decoder == nullptr) return std::unexpected(ffmpeg_error(AVERROR_DECODER_NOT_FOUND));
  // Checked before opening, so a stream of another type, such as audio where video is expected,
  // costs no decoder start.
  if (decoder->type != expected_type) return std::unexpected(ffmpeg_error(AVERROR_INVALIDDATA));
  if (const int opened = avcodec_open2(context.get(), decoder, nullptr); opened < 0) {
    return std::unexpected(ffmpeg_error(opened));
  }
  return context;
}

bool ffmpeg_full_probe() {
  // The static keeps the first reading, so changing the variable later in the process has no
  // effect.
  static const bool on = env_switch("VELLUMCAST_FFMPEG_FULL_PROBE", kOnForOneTrueOrYesAnyCase);
  return on;
}

bool seek_trace_enabled() {
  static const bool on = env_switch("VELLUMCAST_SEEK_TRACE", kOnForOneOrTrue);
  return on;
}

}  // namespace vc
