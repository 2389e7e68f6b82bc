/*
 * Reads a media file's facts into one MediaProbe, and holds the rules that turn FFmpeg's raw
 * values into rotation, frame rate, color class and timecode. open_media_input opens the file,
 * notes the stream types, then lets the best video and the best audio stream fill their fields.
 * The frame rate has to be in place before the timecode, which is counted in frames. After a
 * successful open, a step that fails leaves its fields absent instead of failing the probe.
 */
#include "core/media/media_probe.h"

extern "C" {
#include <libavutil/display.h>
}

#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "core/json/codec.h"
#include "core/media/internal/wide_int.h"
#include "core/media/media_open.h"

namespace vc {

namespace {

// __extension__ keeps -Wpedantic quiet about the GCC 128-bit type.

// An opened decoder's context for the stream, or none when any step fails.
CodecContextPtr open_decoder_or_none(const AVStream& stream) {
  // The decoder's error is dropped on purpose here: the callers need only know that its fields
  // stay absent.
  std::expected<CodecContextPtr, FfmpegError> decoder =
      open_stream_decoder(stream, stream.codecpar->codec_type);
  return decoder ? std::move(*decoder) : CodecContextPtr{};
}

int32_t stream_rotation(const AVStream& stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The display matrix is nine 32-bit integers, 36 bytes; shorter data would be read past its end,
  // so it counts as no rotation.
  if (matrix == nullptr || size < 9 * sizeof(int32_t)) return 0;
  return rotation_from_display_angle(
      av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
}

void read_video_facts(const AVStream& stream, MediaProbe& probe) {
  if (CodecContextPtr decoder = open_decoder_or_none(stream)) {
    probe.coded_width = static_cast<uint32_t>(decoder->width);
    probe.coded_height = static_cast<uint32_t>(decoder->height);
  }
  const int32_t rotation = stream_rotation(stream);
  probe.rotation = rotation;
  if (probe.coded_width) {
    // A quarter turn exchanges the sides: 1920x1080 coded with rotation 90 is displayed as
    // 1080x1920. 180 keeps them.
    const bool turned = rotation == 90 || rotation == 270;
    probe.width = turned ? probe.coded_height : probe.coded_width;
    probe.height = turned ? probe.coded_width : probe.coded_height;
  }
  if (std::optional<FrameRate> rate =
          choose_frame_rate(stream.avg_frame_rate, stream.r_frame_rate)) {
    probe.fps_num = rate->num;
    probe.fps_den = rate->den;
  }
  const AVCodecParameters& codec = *stream.codecpar;
  // The color comes from the container's stream parameters, so it is present even when no decoder
  // could be opened.
  probe.color = color_class_of(codec.color_primaries, codec.color_trc, codec.color_space,
                               codec.width, codec.height);
}

std::optional<uint32_t> bitrate_in_range(int64_t bitrate) {
  // 0 means the rate is unknown, and a value above 4294967295 would wrap in the cast, so both give
  // none.
  if (bitrate < 1 || bitrate > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(bitrate);
}

void read_audio_facts(const AVStream& stream, MediaProbe& probe) {
  const int64_t stream_bitrate = stream.codecpar->bit_rate;
  CodecContextPtr decoder = open_decoder_or_none(stream);
  if (!decoder) {
    probe.audio_bitrate = bitrate_in_range(stream_bitrate);
    return;
  }
  probe.audio_rate = static_cast<uint32_t>(decoder->sample_rate);
  // The count is stored in 16 bits; one that does not fit is left absent rather than cut off.
  if (decoder->ch_layout.nb_channels >= 0 && decoder->ch_layout.nb_channels < 65536) {
    probe.audio_channels = static_cast<uint16_t>(decoder->ch_layout.nb_channels);
  }
  probe.audio_bitrate = bitrate_in_range(stream_bitrate);
  // The stream's own rate wins; the decoder's is used only when the stream's is unknown or out of
  // range.
  if (!probe.audio_bitrate) probe.audio_bitrate = bitrate_in_range(decoder->bit_rate);
}

// The first "timecode" tag of the streams in order, else of the container.
const char* timecode_tag(const AVFormatContext& input) {
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    if (const AVDictionaryEntry* entry =
            av_dict_get(input.streams[i]->metadata, "timecode", nullptr, 0)) {
      return entry->value;
    }
  }
  const AVDictionaryEntry* entry = av_dict_get(input.metadata, "timecode", nullptr, 0);
  return entry == nullptr ? nullptr : entry->value;
}

std::optional<int64_t> whole_signed_number(std::string_view text) {
  // An optional sign, then digits only.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping before the end of the text is a failure too, so "7a" gives none, as do an empty text
  // and a number beyond 64 bits.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string probe_json_text(const MediaProbe& probe) {
  return to_json_text(probe);
}

int32_t rotation_from_display_angle(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  // The negative divisor turns the counter-clockwise angle into clockwise quarter turns, rounded
  // to the nearest: 90 gives -1, and 45 gives -0.5, which rounds away from zero to -1.
  const double quarter_turns = std::round(degrees / -90.0);
  if (!std::isfinite(quarter_turns)) return 0;
  int64_t turns = 0;
  // Casting a double outside the 64-bit range is undefined behaviour, so values from 2^63 on are
  // clamped first.
  if (quarter_turns >= 9.2233720368547758e18) {
    turns = std::numeric_limits<int64_t>::max();
  } else if (quarter_turns <= -9.2233720368547758e18) {
    turns = std::numeric_limits<int64_t>::min();
  } else {
    turns = static_cast<int64_t>(quarter_turns);
  }
  // The mask keeps the turns in 0 to 3 for negative numbers too, where % would give a negative
  // rest: -1 & 3 is 3, so 270.
  return static_cast<int32_t>(turns & 3) * 90;
}

std::optional<FrameRate> choose_frame_rate(AVRational average, AVRational real_base) {
  AVRational chosen{};
  if (average.num > 0 && average.den > 0) {
    chosen = average;
  } else if (real_base.num > 0 && real_base.den > 0) {
    chosen = real_base;
  } else {
    return std::nullopt;
  }
  // Both parts are positive here, so the divisor is at least 1: 50/2 becomes 25/1.
  const int divisor = std::gcd(chosen.num, chosen.den);
  return FrameRate{static_cast<uint32_t>(chosen.num / divisor),
                   static_cast<uint32_t>(chosen.den / divisor)};
}

SourceColorClass color_class_of(AVColorPrimaries primaries, AVColorTransferCharacteristic transfer,
                                AVColorSpace space, int width, int height) {
  // HDR is tested first, and one matching primaries or transfer value is enough, whatever the
  // matrix or the size says.
  if (primaries == AVCOL_PRI_BT2020 || transfer == AVCOL_TRC_BT2020_10 ||
      transfer == AVCOL_TRC_BT2020_12 || transfer == AVCOL_TRC_SMPTE2084 ||
      transfer == AVCOL_TRC_ARIB_STD_B67) {
    return SourceColorClass::Hdr;
  }
  if (space == AVCOL_SPC_BT470BG || space == AVCOL_SPC_SMPTE170M || space == AVCOL_SPC_SMPTE240M) {
    return SourceColorClass::Bt601;
  }
  // Without a stated matrix the size decides, and both sides must be small: 1279x719 is Bt601,
  // 1280x719 is Bt709.
  if (space == AVCOL_SPC_UNSPECIFIED && width <= 1279 && height <= 719) {
    return SourceColorClass::Bt601;
  }
  return SourceColorClass::Bt709;
}

std::optional<Rational> timecode_start_seconds(std::string_view text, FrameRate rate) {
  const bool drop_frame = text.find(';') != std::string_view::npos;
  std::vector<int64_t> pieces;
  size_t start = 0;
  for (;;) {
    const size_t cut = text.find_first_of(":;", start);
    // For the last piece cut is npos; the huge count that results is limited by substr to the rest
    // of the text. An empty piece, as in "01::02:03", is not a number and ends the parse.
    const std::optional<int64_t> piece = whole_signed_number(text.substr(start, cut - start));
    if (!piece || *piece < 0) return std::nullopt;
    pieces.push_back(*piece);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  if (pieces.size() != 4) return std::nullopt;
  // The sums are done in 128 bits because an hours field near the 64-bit limit, times 3600 and the
  // rate, still fits there.
  const i128 hours = pieces[0], minutes = pieces[1], seconds = pieces[2], frame = pieces[3];
  const i128 num = rate.num, den = rate.den;
  if (den < 1) return std::nullopt;
  // Rounds the rate to the nearest whole number, the count of frame labels per second: 30000/1001
  // gives 61001/2002, so 30. A rate of 1/3 gives 0 and is refused.
  const i128 nominal = (den + 2 * num) / (2 * den);
  if (nominal < 1) return std::nullopt;
  i128 frames = frame + nominal * (hours * 3600 + minutes * 60 + seconds);
  if (drop_frame) {
    const i128 total_minutes = hours * 60 + minutes;
    // Drop-frame skips labels at each minute except every tenth, 2 of them at 30. "01:00:00;00" at
    // 30000/1001 is 108000 - 2 × (60 - 6) = 107892 frames, and times 1001/30000 that is 3599.9964
    // s.
    frames -= (nominal / 15) * (total_minutes - total_minutes / 10);
  }
  if (num < 1 || !fits_i64(frames)) return std::nullopt;
  const i128 scaled = frames * den;
  if (!fits_i64(scaled) || scaled < 0) return std::nullopt;
  // Seconds are frames divided by num/den, hence frames × den over num, which keeps the result
  // exact.
  return rational_reduce(static_cast<int64_t>(scaled), static_cast<int64_t>(num));
}

std::expected<MediaProbe, FfmpegError> open_media_input(const std::filesystem::path& path) {
  init_ffmpeg();
  std::expected<MediaInput, FfmpegError> opened = open_input(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const AVFormatContext& input = **opened;

  MediaProbe probe;
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVMediaType type = input.streams[i]->codecpar->codec_type;
    probe.has_video = probe.has_video || type == AVMEDIA_TYPE_VIDEO;
    probe.has_audio = probe.has_audio || type == AVMEDIA_TYPE_AUDIO;
  }
  AVFormatContext* context = opened->get();
  const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A negative index means that no such stream was found, and its fields then stay absent.
  if (video >= 0) read_video_facts(*input.streams[video], probe);
  const int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio >= 0) read_audio_facts(*input.streams[audio], probe);
  if (probe.fps_num && probe.fps_den) {
    if (const char* timecode = timecode_tag(input)) {
      probe.timecode_start =
          timecode_start_seconds(timecode, FrameRate{*probe.fps_num, *probe.fps_den});
    }
  }
  // FFmpeg counts the container's duration in microseconds, so no conversion is needed. An unknown
  // duration is negative and is left absent, as is 0.
  if (input.duration > 0) probe.duration_micros = input.duration;
  probe.stream_count = input.nb_streams;
  return probe;
}

}  // namespace vc
