// A short MP4 made through the libraries for checking the caption track: a
// 320x240 test picture (libx264) and a 440 Hz tone (aac), then the mov_text
// stream at index 2 with the cues, written as the video reaches them.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/captions/caption_timing.h"
#include "core/media/ffmpeg.h"

namespace vc {

// Five seconds unless told otherwise.
[[nodiscard]] std::expected<void, FfmpegError> write_mov_text_sample_mp4(
    const std::string& path, std::span<const CaptionSpan> cues, int64_t duration_ms = 5000);

}  // namespace vc
