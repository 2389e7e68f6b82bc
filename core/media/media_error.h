// The failure of opening, converting and seeking video, with its fixed texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/media/ffmpeg.h"
#include "core/media/media_index_error.h"
#include "core/time/rational.h"

namespace vc {

struct NoPlaySegments {
  bool operator==(const NoPlaySegments&) const = default;
};
struct NoVideoStream {
  bool operator==(const NoVideoStream&) const = default;
};
struct SinkAborted {
  bool operator==(const SinkAborted&) const = default;
};
struct ScrubSuperseded {
  bool operator==(const ScrubSuperseded&) const = default;
};
// The media index could not be had; its error's text is kept.
struct IndexFailure {
  std::string text;
  bool operator==(const IndexFailure&) const = default;
};
struct ScrubBudgetExhausted {
  uint64_t frames = 0;  // the attempts counted, the refused one included
  bool operator==(const ScrubBudgetExhausted&) const = default;
};

// Texts: "render plan has no play segments", "no video stream in container",
// "index error: <index error>", "ffmpeg error: <FFmpeg's text>", "output
// timestamp not representable: <rational error>", "frame sink aborted
// decoding", "a newer scrub superseded this decode", "scrub decode budget
// exhausted after N frames".
struct MediaError {
  std::variant<NoPlaySegments, NoVideoStream, IndexFailure, FfmpegError, RationalError, SinkAborted,
               ScrubSuperseded, ScrubBudgetExhausted>
      cause;
  bool operator==(const MediaError&) const = default;
};

std::string display_media_error(const MediaError& error);

inline MediaError media_index_failure(const MediaIndexError& error) {
  return MediaError{IndexFailure{media_index_error_text(error)}};
}

inline MediaError media_ffmpeg_error(int code) {
  return MediaError{ffmpeg_error(code)};
}

}  // namespace vc
