/*
 * Turns audio and media-index errors into their fixed texts. Each function visits the variant
 * inside an error and picks one text per alternative. The range text builds on the other two, so a
 * nested failure reads from the outside in, as in "keyframe index error: ffmpeg demux error: ...".
 */
#include "core/media/audio_errors.h"

#include <fmt/format.h>

#include "core/base/overloaded.h"

namespace vc {

namespace {
// This is a plain const char*, so the lambdas that return it must name std::string: std::visit
// needs one return type across all alternatives.
constexpr const char* kNoAudioStreamText = "no audio stream in container";
}  // namespace

std::string media_index_error_text(const MediaIndexError& error) {
  return std::visit(Overloaded{
                        [](const FfmpegError& e) { return "ffmpeg demux error: " + e.text; },
                        [](const RationalError& e) {
                          return "timestamp not representable: " + rational_error_text(e);
                        },
                    },
                    error.cause);
}

std::string audio_stream_error_text(const AudioStreamError& error) {
  return std::visit(Overloaded{
                        [](const NoAudioStream&) -> std::string { return kNoAudioStreamText; },
                        [](const AudioStreamNotFound& e) {
                          return fmt::format("audio stream {} not found in container",
                                             e.stream_index);
                        },
                        [](const FfmpegError& e) { return "ffmpeg decode error: " + e.text; },
                    },
                    error.cause);
}

// An FFmpeg failure held directly reads "ffmpeg error: ", while one inside an AudioStreamError
// keeps its "ffmpeg decode error: ", since that text passes through without a prefix.
std::string audio_range_error_text(const AudioRangeError& error) {
  return std::visit(
      Overloaded{
          [](const NoAudioStream&) -> std::string { return kNoAudioStreamText; },
          [](const AudioStreamError& e) { return audio_stream_error_text(e); },
          [](const FfmpegError& e) { return "ffmpeg error: " + e.text; },
          [](const MediaIndexError& e) {
            return "keyframe index error: " + media_index_error_text(e);
          },
          [](const EmptyRange&) -> std::string { return "start must be strictly less than end"; },
      },
      error.cause);
}

}  // namespace vc
