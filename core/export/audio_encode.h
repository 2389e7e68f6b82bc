// Writes a PcmBuffer to a WAV or MP3 file through FFmpeg: WAV as 16-bit PCM,
// MP3 through libmp3lame. The container follows the path's extension, so the
// path carries the format's extension.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/export/export_error.h"
#include "core/export/format_choices.h"
#include "core/media/ffmpeg.h"
#include "core/media/pcm_buffer.h"

namespace vc {

inline constexpr int64_t kDefaultMp3BitRate = 192000;

struct AudioEncodeError {
  std::variant<NoEncoder, FfmpegError> cause;
  bool operator==(const AudioEncodeError&) const = default;
};

// As the audio export reports it: "no encoder for mp3 export in the linked
// FFmpeg build", "ffmpeg encode error: <FFmpeg's text>".
std::string audio_encode_error_text(const AudioEncodeError& error, AudioFormat format);

// "wav" or "mp3".
std::string_view audio_export_format_name(AudioFormat format);

// Encodes the whole frames of the buffer and writes the file at `path`,
// complete when it returns without error; a failure leaves what was written.
// The bit rate counts for MP3 only (192000 b/s when none). A path holding NUL
// is refused before FFmpeg sees it.
[[nodiscard]] std::expected<void, AudioEncodeError> encode_audio_file(
    const PcmBuffer& buffer, AudioFormat format, const std::filesystem::path& path,
    std::optional<int64_t> bit_rate = std::nullopt);

// Moves every packet the encoder has ready into the output, timestamps
// rescaled from 1/sample_rate to the stream's time base. Only "try again" and
// end of stream end it quietly.
[[nodiscard]] std::expected<void, AudioEncodeError> write_encoder_packets(
    AVCodecContext& encoder, AVFormatContext& output, int stream_index, uint32_t sample_rate,
    AVRational stream_time_base);

}  // namespace vc
