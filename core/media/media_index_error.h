// Why a media index could not be built.
#pragma once

#include <string>
#include <variant>

#include "core/media/ffmpeg.h"
#include "core/time/rational.h"

namespace vc {

// Demux: the file could not be opened, probed or read. Timestamp: a time did
// not fit the exact form (only the overflow case arises).
struct MediaIndexError {
  std::variant<FfmpegError, RationalError> cause;
  bool operator==(const MediaIndexError&) const = default;
};

inline MediaIndexError index_demux_error(FfmpegError error) {
  return MediaIndexError{std::move(error)};
}
inline MediaIndexError index_timestamp_error(RationalError error) {
  return MediaIndexError{error};
}

// "ffmpeg demux error: <FFmpeg's text>" or "timestamp not representable: <text>".
std::string media_index_error_text(const MediaIndexError& error);

}  // namespace vc
