// Why a video export stopped, with the fixed text each reason displays and the
// wire code the dispatcher reports it with.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/media/ffmpeg.h"
#include "core/media/media_error.h"
#include "core/playback/render_stream.h"
#include "core/time/rational.h"

namespace vc {

// The build lacks the encoder an export needs.
struct NoEncoder {
  bool operator==(const NoEncoder&) const = default;
};
struct EmptySpan {
  bool operator==(const EmptySpan&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
struct CaptionBurnIn {
  std::string text;
  bool operator==(const CaptionBurnIn&) const = default;
};
struct AudioCleanup {
  std::string text;
  bool operator==(const AudioCleanup&) const = default;
};
// The loudness stage of the treatment chain failed; the text is its reason.
struct LoudnessFailed {
  std::string text;
  bool operator==(const LoudnessFailed&) const = default;
};
struct HdrSource {
  bool operator==(const HdrSource&) const = default;
};

// In declaration order: NoEncoder, EmptySpan, Cancelled, VideoRender (a
// MediaError), AudioRender (a RenderStreamError), SpanArithmetic (a
// RationalError), Ffmpeg (an FfmpegError), CaptionBurnIn, LoudnessFailed,
// AudioCleanup, HdrSource.
struct ExportError {
  std::variant<NoEncoder, EmptySpan, Cancelled, MediaError, RenderStreamError, RationalError,
               FfmpegError, CaptionBurnIn, LoudnessFailed, AudioCleanup, HdrSource>
      cause;
  bool operator==(const ExportError&) const = default;
};

// "ffmpeg error: Permission denied", "the requested output span has no
// frames", … NoEncoder names libx264, the encoder an export falls back to.
std::string export_error_text(const ExportError& error);

// The wire code's name: "stream_unavailable" for NoEncoder, else "export_failed".
std::string_view export_error_code(const ExportError& error);

inline ExportError export_ffmpeg_error(int code) {
  return ExportError{ffmpeg_error(code)};
}

}  // namespace vc
