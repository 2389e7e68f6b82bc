// The audio streams of a source: listing them, choosing the one to decode,
// opening its decoder, and the sample rate a decode will produce.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/audio_errors.h"
#include "core/media/audio_resample.h"
#include "core/media/ffmpeg.h"

namespace vc {

struct AudioStreamInfo {
  uint32_t stream_index = 0;  // in the media file; what a source stores as its voice track
  std::string codec;          // the opened decoder's name
  uint16_t channels = 0;
  uint32_t sample_rate = 0;             // hertz
  std::optional<std::string> language;  // absent when missing, empty or not UTF-8
  std::optional<std::string> title;
  bool operator==(const AudioStreamInfo&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<AudioStreamInfo>) {
  return record<AudioStreamInfo>(
      "AudioStream", field("stream_index", &AudioStreamInfo::stream_index),
      field("codec", &AudioStreamInfo::codec), field("channels", &AudioStreamInfo::channels),
      field("sample_rate", &AudioStreamInfo::sample_rate),
      field("language", &AudioStreamInfo::language), field("title", &AudioStreamInfo::title));
}

// What an audio decode produces.
struct AudioDecodeSpec {
  std::optional<int64_t> stream_index;  // none: the container's best audio stream
  std::optional<uint32_t> sample_rate;  // none: the decoder's own rate
  uint16_t channels = 0;                // 0 counts as 1
  bool operator==(const AudioDecodeSpec&) const = default;
};

// With an index, the stream of that index, which must be audio; without one,
// FFmpeg's best audio stream.
[[nodiscard]] std::expected<AVStream*, AudioStreamError> find_audio_stream(
    AVFormatContext& input, std::optional<int64_t> stream_index);

// The stream's decoder, opened (open_stream_decoder for audio).
[[nodiscard]] std::expected<CodecContextPtr, FfmpegError> open_audio_decoder(
    const AVStream& stream);

// The sample rate of the best audio stream's decoder; the file is closed again.
[[nodiscard]] std::expected<uint32_t, AudioRangeError> open_audio_decoder(
    const std::filesystem::path& path);

// The rate and channel count of the decoder of the stream (none: the best
// one), so that a programme can be measured in the source's own format.
[[nodiscard]] std::expected<DecodedAudioFormat, AudioStreamError> audio_stream_format(
    const std::filesystem::path& path, std::optional<int64_t> stream_index);

// Every audio stream in container order. One stream that cannot be decoded
// fails the whole listing. Fills the rate cache for each stream and for the
// best one.
[[nodiscard]] std::expected<std::vector<AudioStreamInfo>, AudioStreamError> list_audio_streams(
    const std::filesystem::path& path);

// The rate a decode of the spec will produce: the spec's own rate, else the
// cached rate of (path, stream) while the file is unchanged, else the rate of
// the stream's decoder, which is then cached.
[[nodiscard]] std::expected<uint32_t, AudioStreamError> source_audio_rate(
    const std::filesystem::path& path, const AudioDecodeSpec& spec);

}  // namespace vc
