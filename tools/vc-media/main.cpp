// vc-media COMMAND FILE: runs one media routine of the engine on a file and
// prints its outcome (exit 0), or the failure (exit 1).
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>

#include "core/json/codec.h"
#include "core/media/audio_decode.h"
#include "core/media/audio_streams.h"
#include "core/media/content_hash.h"
#include "core/media/embedded_markers.h"
#include "core/media/index_cache.h"
#include "core/media/media_index.h"
#include "core/media/media_probe.h"
#include "core/media/video_decoder.h"

namespace {

// Each progress fraction on a line, then the digest.
int hash_command(const char* path, std::span<char*>) {
  const auto digest = vc::compute_content_hash(
      path, vc::kContentHashChunkSize, [](float fraction) { fmt::print("{}\n", fraction); });
  if (!digest) {
    fmt::print("{}\n", digest.error().message);
    return 1;
  }
  fmt::print("{}\n", *digest);
  return 0;
}

// The probe JSON as it is stored with a source.
int probe_command(const char* path, std::span<char*>) {
  const auto probe = vc::open_media_input(path);
  if (!probe) {
    fmt::print("{}\n", probe.error().text);
    return 1;
  }
  fmt::print("{}\n", vc::probe_json_text(*probe));
  return 0;
}

// One line per marker: its time as num/den seconds and its title; then the
// count of chapters skipped.
int markers_command(const char* path, std::span<char*>) {
  const auto markers = vc::read_embedded_markers(path);
  if (!markers) {
    fmt::print("{}\n", markers.error().text);
    return 1;
  }
  for (const vc::MarkerEntry& marker : markers->markers) {
    fmt::print("{}/{}\t{}\n", marker.time.num, marker.time.den, marker.title);
  }
  fmt::print("skipped\t{}\n", markers->skipped);
  return 0;
}

// The audio streams as the getAudioStreams reply lists them.
int streams_command(const char* path, std::span<char*>) {
  const auto streams = vc::list_audio_streams(path);
  if (!streams) {
    fmt::print("{}\n", vc::audio_stream_error_text(streams.error()));
    return 1;
  }
  fmt::print("{}\n", vc::to_json_text(*streams));
  return 0;
}

// The keyframe and audio packet times, in exact seconds, and the duration.
int index_command(const char* path, std::span<char*>) {
  const auto index = vc::build_media_index(path);
  if (!index) {
    fmt::print("{}\n", vc::media_index_error_text(index.error()));
    return 1;
  }
  fmt::print("{}\n", vc::to_json_text(*index));
  return 0;
}

// A time in seconds as "12", "12.345" or "num/den", exactly.
std::optional<vc::Rational> parse_seconds(std::string_view text) {
  auto whole = [](std::string_view digits) -> std::optional<int64_t> {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
        value < 0) {
      return std::nullopt;
    }
    return value;
  };
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    const auto num = whole(text.substr(0, slash));
    const auto den = whole(text.substr(slash + 1));
    if (!num || !den || *den == 0) return std::nullopt;
    return vc::rational_reduce(*num, *den);
  }
  const size_t dot = text.find('.');
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (fraction.size() > 9) return std::nullopt;
  const auto units = whole(text.substr(0, dot));
  const auto part = fraction.empty() ? std::optional<int64_t>(0) : whole(fraction);
  if (!units || !part || *units > INT64_MAX / 1000000000) return std::nullopt;
  int64_t den = 1;
  for (size_t i = 0; i < fraction.size(); ++i) den *= 10;
  return vc::rational_reduce(*units * den + *part, den);
}

// FILE START END [--rate R] [--channels C]: the range's samples as f32le on
// standard output.
int decode_command(const char* path, std::span<char*> rest) {
  if (rest.size() < 2) return 2;
  const auto start = parse_seconds(rest[0]);
  const auto end = parse_seconds(rest[1]);
  vc::AudioDecodeSpec spec{std::nullopt, std::nullopt, 1};
  for (size_t i = 2; i + 1 < rest.size(); i += 2) {
    const std::string_view option = rest[i];
    uint32_t value = 0;
    const std::string_view text = rest[i + 1];
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) return 2;
    if (option == "--rate") {
      spec.sample_rate = value;
    } else if (option == "--channels" && value <= UINT16_MAX) {
      spec.channels = static_cast<uint16_t>(value);
    } else {
      return 2;
    }
  }
  if (!start || !end || rest.size() % 2 != 0) return 2;
  const auto index = vc::get_or_build_media_index(path);
  if (!index) {
    fmt::print(stderr, "{}\n", vc::audio_range_error_text({vc::MediaIndexError(index.error())}));
    return 1;
  }
  const auto decoded =
      vc::decode_audio_range(path, **index, *start, *end, spec, [](std::span<const float> chunk) {
        return std::fwrite(chunk.data(), sizeof(float), chunk.size(), stdout) == chunk.size();
      });
  if (!decoded) {
    fmt::print(stderr, "{}\n", vc::audio_range_error_text(decoded.error()));
    return 1;
  }
  return 0;
}

// FILE N: N waveform peaks of the best audio stream, mono, as JSON.
int peaks_command(const char* path, std::span<char*> rest) {
  uint64_t buckets = 0;
  if (rest.size() != 1) return 2;
  const std::string_view text = rest[0];
  if (std::from_chars(text.data(), text.data() + text.size(), buckets).ec != std::errc{}) return 2;
  const vc::AudioDecodeSpec spec{std::nullopt, std::nullopt, 1};
  const auto rate = vc::source_audio_rate(path, spec);
  const auto index = vc::get_or_build_media_index(path);
  if (!rate || !index) {
    fmt::print(stderr, "{}\n",
               !rate ? vc::audio_stream_error_text(rate.error())
                     : vc::media_index_error_text(index.error()));
    return 1;
  }
  const vc::Rational& duration = (*index)->duration;
  const uint64_t total = static_cast<uint64_t>(vc::i128{duration.num} * *rate / duration.den);
  vc::PeakBuckets peaks = vc::new_peak_buckets(total, buckets);
  vc::ScanSink sink;
  const auto decoded = vc::decode_audio_stream_into_peaks(
      path, spec, vc::PeakScan{&peaks, *rate, 0, {}}, true, sink);
  if (!decoded) {
    fmt::print(stderr, "{}\n", vc::audio_stream_error_text(decoded.error()));
    return 1;
  }
  fmt::print("{}\n", vc::to_json_text(vc::push_clamped_peaks(std::move(peaks))));
  return 0;
}

// The last frame at or before the source time t (the first frame when none
// is), read from the keyframe before t.
std::expected<vc::ConvertedFrame, vc::MediaError> frame_at(vc::VideoDecoder& decoder,
                                                           const vc::Rational& t) {
  const int64_t micros = static_cast<int64_t>(vc::i128{t.num} * 1000000 / t.den);
  avformat_seek_file(decoder.input.get(), -1, INT64_MIN, micros, micros, 0);
  avcodec_flush_buffers(decoder.codec.get());
  const vc::PacketPtr packet(av_packet_alloc());
  const vc::FramePtr frame(av_frame_alloc());
  std::optional<vc::ConvertedFrame> shown;
  bool flushed = false;
  for (;;) {
    const int received = avcodec_receive_frame(decoder.codec.get(), frame.get());
    if (received == 0) {
      const vc::Rational time = vc::rational_reduce(
          std::max<int64_t>(frame->best_effort_timestamp, 0) * decoder.time_base.num,
          decoder.time_base.den);
      if (shown && time > t) break;
      auto converted = vc::convert_frame_to_output(decoder.conversion, *frame, time, time);
      if (!converted) return std::unexpected(converted.error());
      shown = std::move(*converted);
      if (time >= t) break;
      continue;
    }
    if (flushed) break;
    if (av_read_frame(decoder.input.get(), packet.get()) < 0) {
      avcodec_send_packet(decoder.codec.get(), nullptr);
      flushed = true;
      continue;
    }
    if (packet->stream_index == decoder.stream_index) {
      const int sent = avcodec_send_packet(decoder.codec.get(), packet.get());
      if (sent < 0) return std::unexpected(vc::media_ffmpeg_error(sent));
    }
    av_packet_unref(packet.get());
  }
  if (!shown) return std::unexpected(vc::media_ffmpeg_error(AVERROR_EOF));
  return std::move(*shown);
}

// Writes the frame to frame.ppm (RGBA without its alpha) or frame.nv12.
bool write_frame_file(const vc::ConvertedFrame& frame) {
  std::FILE* out = std::fopen(frame.nv12 ? "frame.nv12" : "frame.ppm", "wb");
  if (out == nullptr) return false;
  bool written = true;
  if (frame.nv12) {
    written = std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), out) == frame.pixels.size();
  } else {
    fmt::print(out, "P6\n{} {}\n255\n", frame.width, frame.height);
    for (size_t i = 0; i + 3 < frame.pixels.size() && written; i += 4) {
      written = std::fwrite(&frame.pixels[i], 1, 3, out) == 3;
    }
  }
  return std::fclose(out) == 0 && written;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The decode options of --nv12, --size WxH, --max-width M and --crop P.
std::optional<vc::VideoDecodeOptions> frame_options(std::span<char*> flags) {
  vc::VideoDecodeOptions options;
  for (size_t i = 0; i < flags.size(); ++i) {
    const std::string_view flag = flags[i];
    if (flag == "--nv12") {
      options.nv12 = true;
      continue;
    }
    if (i + 1 >= flags.size()) return std::nullopt;
    const std::string_view value = flags[++i];
    if (flag == "--size") {
      const size_t x = value.find('x');
      const auto width = parse_u32(value.substr(0, x));
      const auto height =
          x == std::string_view::npos ? std::nullopt : parse_u32(value.substr(x + 1));
      if (!width || !height) return std::nullopt;
      options.size = vc::VideoSize{*width, *height};
    } else if (flag == "--max-width") {
      options.max_width = parse_u32(value);
      if (!options.max_width) return std::nullopt;
    } else if (flag == "--crop") {
      double position = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), position).ec != std::errc{}) {
        return std::nullopt;
      }
      options.crop_position = position;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// FILE SECONDS [--nv12] [--size WxH] [--max-width M] [--crop P]: the frame shown
// at that source time, written to frame.ppm or frame.nv12, and its facts.
int frame_command(const char* path, std::span<char*> rest) {
  const auto t = parse_seconds(rest[0]);
  const auto options = frame_options(rest.subspan(1));
  if (!t || !options) return 2;
  auto decoder = vc::open_video_decoder(path, *options);
  auto frame = decoder ? frame_at(*decoder, *t) : std::unexpected(decoder.error());
  if (!frame) {
    fmt::print("{}\n", vc::display_media_error(frame.error()));
    return 1;
  }
  if (!write_frame_file(*frame)) {
    fmt::print("cannot write the frame file\n");
    return 1;
  }
  fmt::print("{}x{} {} pts {}/{} rotation {} source {}\n", frame->width, frame->height,
             frame->nv12 ? "nv12" : "rgba", frame->source_time.num, frame->source_time.den,
             decoder->conversion.rotation, vc::source_pixel_format_name(*decoder));
  return 0;
}

struct MediaCommand {
  std::string_view name;
  std::string_view summary;
  int (*run)(const char* path, std::span<char*> rest);
  size_t least_args;  // after FILE
  size_t most_args;
};

constexpr MediaCommand kCommands[] = {
    {"hash", "the progress fractions, then the BLAKE3 content hash", hash_command, 0, 0},
    {"probe", "the probe JSON stored with an imported source", probe_command, 0, 0},
    {"markers", "the chapter marks embedded in the container", markers_command, 0, 0},
    {"streams", "the audio streams as JSON, in container order", streams_command, 0, 0},
    {"index", "the media index as JSON: keyframe and audio packet times", index_command, 0, 0},
    {"decode", "START END [--rate R] [--channels C]: the range as f32le on stdout", decode_command,
     2, 6},
    {"peaks", "N: N waveform peaks of the audio, as JSON", peaks_command, 1, 1},
    {"frame",
     "SECONDS [--nv12] [--size WxH] [--max-width M] [--crop P]: frame.ppm or frame.nv12 and its "
     "facts",
     frame_command, 1, 8},
};

void print_usage(std::FILE* out) {
  fmt::print(out, "usage: vc-media COMMAND FILE [ARGS]\nCommands:\n");
  for (const MediaCommand& command : kCommands) {
    fmt::print(out, "  {:<8} {}\n", command.name, command.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  if (args.size() == 2 &&
      (std::string_view(args[1]) == "--help" || std::string_view(args[1]) == "-h")) {
    print_usage(stdout);
    return 0;
  }
  if (args.size() >= 3) {
    const std::span<char*> rest = args.subspan(3);
    for (const MediaCommand& command : kCommands) {
      if (command.name != args[1] || rest.size() < command.least_args ||
          rest.size() > command.most_args) {
        continue;
      }
      const int status = command.run(args[2], rest);
      if (status == 2) print_usage(stderr);
      return status;
    }
  }
  print_usage(stderr);
  return 2;
}
