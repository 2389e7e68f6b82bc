// What a media file is: the probe record stored with every imported source,
// its JSON form, and the small rules it is made with.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"
#include "core/media/ffmpeg.h"
#include "core/project/media_headers.h"
#include "core/time/rational.h"

namespace vc {

// The video fields describe the best video stream, the audio fields the best
// audio stream; has_video and has_audio count every stream of the type
// (attached cover pictures too). width, height and the coded sizes are present
// together, exactly when the video decoder could be opened.
struct MediaProbe {
  std::optional<int64_t> duration_micros;  // only when greater than 0
  std::optional<uint32_t> fps_num;
  std::optional<uint32_t> fps_den;
  std::optional<Rational> timecode_start;  // seconds, from a "timecode" tag
  std::optional<uint32_t> width;           // displayed: exchanged for 90 and 270
  std::optional<uint32_t> height;
  std::optional<uint32_t> coded_width;
  std::optional<uint32_t> coded_height;
  std::optional<int32_t> rotation;  // 0, 90, 180 or 270 clockwise to show upright
  std::optional<uint32_t> audio_rate;
  std::optional<uint32_t> audio_bitrate;
  uint32_t stream_count = 0;
  std::optional<uint16_t> audio_channels;
  bool has_video = false;
  bool has_audio = false;
  std::optional<SourceColorClass> color;
  bool operator==(const MediaProbe&) const = default;
};

// The stored probe JSON: keys in ascending byte order, absent values as null;
// the timecode and the coded sizes are not part of it.
template <class = void>
constexpr auto json_record(RecordTag<MediaProbe>) {
  return record<MediaProbe>(
      "MediaProbe", field("audio_bitrate", &MediaProbe::audio_bitrate),
      field("audio_channels", &MediaProbe::audio_channels),
      field("audio_rate", &MediaProbe::audio_rate), field("color", &MediaProbe::color),
      field("duration_micros", &MediaProbe::duration_micros),
      field("fps_den", &MediaProbe::fps_den), field("fps_num", &MediaProbe::fps_num),
      field("has_audio", &MediaProbe::has_audio), field("has_video", &MediaProbe::has_video),
      field("height", &MediaProbe::height), field("rotation", &MediaProbe::rotation),
      field("stream_count", &MediaProbe::stream_count), field("width", &MediaProbe::width));
}

std::string probe_json_text(const MediaProbe& probe);

// Opens the file with open_input and reads the probe. Fails only when the file
// cannot be opened or its streams cannot be read; a later step that fails
// leaves its fields absent.
[[nodiscard]] std::expected<MediaProbe, FfmpegError> open_media_input(
    const std::filesystem::path& path);

// The rules the probe is made with, each on plain values.

// Degrees clockwise, from a display matrix's counter-clockwise angle: -90
// gives 90, 90 gives 270; an angle that is not finite gives 0.
int32_t rotation_from_display_angle(double degrees);

struct FrameRate {
  uint32_t num = 0;
  uint32_t den = 0;
  bool operator==(const FrameRate&) const = default;
};

// The average rate when both parts are positive, else the real base rate,
// reduced; none when neither is known.
std::optional<FrameRate> choose_frame_rate(AVRational average, AVRational real_base);

SourceColorClass color_class_of(AVColorPrimaries primaries, AVColorTransferCharacteristic transfer,
                                AVColorSpace space, int width, int height);

// "HH:MM:SS:FF" (";" before the frames for drop-frame) at a frame rate, as
// seconds from the start; none for a text that is not four whole numbers or
// has a negative one, or a rate below 1 frame per second.
std::optional<Rational> timecode_start_seconds(std::string_view text, FrameRate rate);

}  // namespace vc
