// Opening a media file. Every input is opened through the file protocol alone
// and only by the demuxers of the supported containers (MP4/MOV, Matroska/
// WebM, MP3, WAV, AAC), so a crafted file can neither fetch a URL nor pull in
// other files or devices.
#pragma once

#include <expected>
#include <filesystem>

#include "core/media/ffmpeg.h"

namespace vc {

// The plain open with FFmpeg's probing defaults: avformat_open_input, then
// avformat_find_stream_info (after whose failure the input is closed again).
// Used by everything that reads video or builds indexes.
[[nodiscard]] std::expected<MediaInput, FfmpegError> open_input(const std::filesystem::path& path);

// Like open_input, but a Matroska or WebM file (EBML header) is first opened
// with a short probe of 100000 bytes and 100000 microseconds, kept only when
// every stream came out complete. Never fails because of the short probe:
// each failure of it falls back to the plain open. Used by the audio paths
// and the marker reader, which open files often.
[[nodiscard]] std::expected<MediaInput, FfmpegError> open_input_with_probe_limits(
    const std::filesystem::path& path);

}  // namespace vc
