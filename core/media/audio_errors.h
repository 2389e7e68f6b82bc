// The failures of choosing an audio stream, of whole-stream decodes and of
// exact range decodes, with their fixed texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/media/ffmpeg.h"
#include "core/media/media_index_error.h"

namespace vc {

struct NoAudioStream {
  bool operator==(const NoAudioStream&) const = default;
};
struct AudioStreamNotFound {
  int64_t stream_index = 0;  // as the caller asked for it
  bool operator==(const AudioStreamNotFound&) const = default;
};

// "no audio stream in container", "audio stream <index> not found in
// container", "ffmpeg decode error: <FFmpeg's text>".
struct AudioStreamError {
  std::variant<NoAudioStream, AudioStreamNotFound, FfmpegError> cause;
  bool operator==(const AudioStreamError&) const = default;
};
std::string audio_stream_error_text(const AudioStreamError& error);

struct EmptyRange {
  bool operator==(const EmptyRange&) const = default;
};

// A range decode reports a missing best audio stream as its own NoAudioStream
// and a bad stream index as a carried AudioStreamError. Texts: "no audio
// stream in container", the carried error's text, "ffmpeg error: <FFmpeg's
// text>", "keyframe index error: <text>", "start must be strictly less than end".
struct AudioRangeError {
  std::variant<NoAudioStream, AudioStreamError, FfmpegError, MediaIndexError, EmptyRange> cause;
  bool operator==(const AudioRangeError&) const = default;
};
std::string audio_range_error_text(const AudioRangeError& error);

}  // namespace vc
