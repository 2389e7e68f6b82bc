// vc-media-commands COMMAND FILE: runs one media routine of the engine on a
// file and prints its outcome (exit 0), or the failure (exit 1). vc-media runs
// it for every command but a hash.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/audition.h"
#include "core/export/export_burn_in.h"
#include "core/json/codec.h"
#include "core/media/audio_decode.h"
#include "core/media/audio_streams.h"
#include "core/media/embedded_markers.h"
#include "core/media/frame_seeker.h"
#include "core/media/index_cache.h"
#include "core/media/internal/mov_text_sample.h"
#include "core/media/launcher_frames.h"
#include "core/media/media_index.h"
#include "core/media/media_probe.h"
#include "core/media/scrub_worker.h"
#include "core/media/thumbnails.h"
#include "core/media/video_decoder.h"
#include "core/playback/preview_compositing.h"
#include "tools/tool_usage.h"
#include "tools/vc-media/hash_command.h"

namespace {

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
  if (!rate) {
    fmt::print(stderr, "{}\n", vc::audio_stream_error_text(rate.error()));
    return 1;
  }
  // The buckets are laid over the samples the stream has: a length from the
  // container's duration, rounded to microseconds, can miss the last ones.
  vc::ScanSink sink;
  uint64_t total = 0;
  if (const auto counted = vc::decode_audio_stream_counting_samples(
          path, spec, total, vc::PeakScan{nullptr, *rate, 0, {}}, sink);
      !counted) {
    fmt::print(stderr, "{}\n", vc::audio_stream_error_text(counted.error()));
    return 1;
  }
  vc::PeakBuckets peaks = vc::new_peak_buckets(total, buckets);
  const auto decoded = vc::decode_audio_stream_into_peaks(
      path, spec, vc::PeakScan{&peaks, *rate, 0, {}}, true, sink);
  if (!decoded) {
    fmt::print(stderr, "{}\n", vc::audio_stream_error_text(decoded.error()));
    return 1;
  }
  fmt::print("{}\n", vc::to_json_text(vc::push_clamped_peaks(std::move(peaks))));
  return 0;
}

// One play step of a plan file, with the crossfade before it (none for the first).
struct PlanStepArg {
  vc::Rational output_start;
  vc::Rational source_start;
  vc::Rational source_end;
  std::optional<vc::Rational> crossfade;
};

constexpr auto json_record(vc::RecordTag<PlanStepArg>) {
  return vc::record<PlanStepArg>("PlanStep", vc::field("output_start", &PlanStepArg::output_start),
                                 vc::field("source_start", &PlanStepArg::source_start),
                                 vc::field("source_end", &PlanStepArg::source_end),
                                 vc::field("crossfade", &PlanStepArg::crossfade));
}

std::optional<std::string> read_text_file(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return std::nullopt;
  std::string text;
  char block[4096];
  for (size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, got);
  std::fclose(in);
  return text;
}

// A plan file: a JSON list of play steps in output order.
std::optional<vc::RenderPlan> read_plan_file(const char* path) {
  const std::optional<std::string> text = read_text_file(path);
  if (!text) return std::nullopt;
  const auto steps = vc::read_json_text<std::vector<PlanStepArg>>(*text);
  if (!steps) return std::nullopt;
  vc::RenderPlan plan;
  for (const PlanStepArg& step : *steps) {
    if (step.crossfade && !plan.steps.empty()) {
      vc::CrossfadeWindow window;
      window.duration = *step.crossfade;
      plan.steps.emplace_back(vc::CrossfadeStep{window});
    }
    plan.steps.emplace_back(
        vc::PlayStep{step.output_start, vc::TimeRange{step.source_start, step.source_end}});
  }
  return plan;
}

// The whole source as one play step.
vc::RenderPlan whole_source_plan(const vc::VideoDecoder& decoder) {
  const vc::Rational end = decoder.index->duration;
  return vc::RenderPlan{{vc::PlayStep{{}, vc::TimeRange{{}, end}}}, {}, end, end};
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
  auto seeker = vc::open_frame_seeker(path, *options, false);
  auto frame = seeker
                   ? vc::seek_video_frame(*seeker, whole_source_plan(seeker->primary.decoder), *t)
                   : std::unexpected(seeker.error());
  if (!frame || *frame == nullptr) {
    fmt::print("{}\n", frame ? "no frame at that time" : vc::display_media_error(frame.error()));
    return 1;
  }
  const vc::VideoDecoder& decoder = seeker->primary.decoder;
  if (!write_frame_file(**frame)) {
    fmt::print("cannot write the frame file\n");
    return 1;
  }
  fmt::print("{}x{} {} pts {}/{} rotation {} source {}\n", (*frame)->width, (*frame)->height,
             (*frame)->nv12 ? "nv12" : "rgba", (*frame)->source_time.num, (*frame)->source_time.den,
             decoder.conversion.rotation, vc::source_pixel_format_name(decoder));
  return 0;
}

// FILE PLAN.json T1 T2 …: per output time, the frame's source pts and the road
// taken (reused, decoded, switched, sought; empty without a frame).
int seek_command(const char* path, std::span<char*> rest) {
  const std::optional<vc::RenderPlan> plan = read_plan_file(rest[0]);
  if (!plan) {
    fmt::print("cannot read the plan {}\n", rest[0]);
    return 1;
  }
  std::vector<vc::Rational> times;
  for (const char* text : rest.subspan(1)) {
    const auto t = parse_seconds(text);
    if (!t) return 2;
    times.push_back(*t);
  }
  auto seeker = vc::open_frame_seeker(path, {}, false);
  if (!seeker) {
    fmt::print("{}\n", vc::display_media_error(seeker.error()));
    return 1;
  }
  for (const vc::Rational& t : times) {
    const auto shown = vc::seek_video_frame(*seeker, *plan, t);
    if (!shown) {
      fmt::print("{}/{} {}\n", t.num, t.den, vc::display_media_error(shown.error()));
      return 1;
    }
    if (*shown == nullptr) {
      fmt::print("{}/{} none {}\n", t.num, t.den, vc::seek_road_name(seeker->road));
      continue;
    }
    fmt::print("{}/{} pts {}/{} {}\n", t.num, t.den, (*shown)->source_time.num,
               (*shown)->source_time.den, vc::seek_road_name(seeker->road));
  }
  return 0;
}

// FILE PLAN.json T…: each output time through the "storyline-scrub" worker, its
// reply (the frame's pts, none, or the error), then the decoders it opened.
int scrub_command(const char* path, std::span<char*> rest) {
  const std::optional<vc::RenderPlan> plan = read_plan_file(rest[0]);
  if (!plan) {
    fmt::print("cannot read the plan {}\n", rest[0]);
    return 1;
  }
  vc::ScrubWorkerHandle& worker = vc::storyline_scrub_worker();
  for (const char* text : rest.subspan(1)) {
    const auto t = parse_seconds(text);
    if (!t) return 2;
    const vc::ScrubReply reply = vc::run_scrub_request(worker, *plan, path, *t, {});
    if (!reply) {
      fmt::print("{}/{} {}\n", t->num, t->den, vc::display_media_error(reply.error()));
    } else if (!*reply) {
      fmt::print("{}/{} none\n", t->num, t->den);
    } else {
      fmt::print("{}/{} pts {}/{}\n", t->num, t->den, (*reply)->source_time.num,
                 (*reply)->source_time.den);
    }
  }
  fmt::print("decoders opened {}\n", worker.stats_copy().decoders_opened);
  return 0;
}

// What an overlays file asks the preview to draw: its captions burnt in (with
// their style and placement) when it has a burn-in, and its items.
vc::PreviewOverlayPlan preview_plan_of(vc::ExportOverlays overlays) {
  vc::PreviewOverlayPlan plan;
  plan.caption_style = std::make_shared<vc::CaptionStyleCell>();
  if (overlays.burn_in) {
    plan.captions = std::move(overlays.burn_in->captions);
    plan.caption_style->set(overlays.burn_in->style);
    plan.default_placement = overlays.burn_in->placement;
    plan.burn_in_armed = true;
  }
  plan.items = std::move(overlays.items);
  return plan;
}

// FILE PLAN.json SECONDS [--overlays OVERLAYS.json]: the preview frame at the
// output time, drawn over as the overlays file says, written to preview.frame
// as a frame message; its header on standard output.
int preview_frame_command(const char* path, std::span<char*> rest) {
  const std::optional<vc::RenderPlan> plan = read_plan_file(rest[0]);
  if (!plan) {
    fmt::print("cannot read the plan {}\n", rest[0]);
    return 1;
  }
  const auto t = parse_seconds(rest[1]);
  if (!t || (rest.size() == 4 && std::string_view(rest[2]) != "--overlays") || rest.size() == 3) {
    return 2;
  }
  std::optional<vc::PreviewOverlayPlan> overlays;
  if (rest.size() == 4) {
    const std::optional<std::string> text = read_text_file(rest[3]);
    if (!text) {
      fmt::print("cannot open the overlays {}\n", rest[3]);
      return 1;
    }
    auto read = vc::read_json_text<vc::ExportOverlays>(*text);
    if (!read) {
      fmt::print("cannot read the overlays {}: {}\n", rest[3], read.error().text());
      return 1;
    }
    overlays = preview_plan_of(std::move(*read));
  }
  const std::optional<vc::PreviewFrame> frame =
      vc::render_scrub_frame(*plan, path, *t, 0, std::nullopt, {}, overlays);
  if (!frame) {
    fmt::print("no frame at {}/{}\n", t->num, t->den);
    return 1;
  }
  std::FILE* out = std::fopen("preview.frame", "wb");
  const std::span<const uint8_t> bytes = frame->message.view();
  const bool written =
      out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out != nullptr && std::fclose(out) != 0) return 1;
  if (!written) return 1;
  std::string header;
  vc::serialize_frame_header(frame->header, header);
  fmt::print("{}\n", header);
  return 0;
}

// FILE --times T,T,… --height H --snap S: the thumbnails tile buffer (times and
// the snap in microseconds) on standard output.
int thumbs_command(const char* path, std::span<char*> rest) {
  std::vector<int64_t> times;
  uint32_t height = 90;
  int64_t snap = 0;
  for (size_t i = 0; i + 1 < rest.size(); i += 2) {
    const std::string_view flag = rest[i];
    const std::string_view value = rest[i + 1];
    if (flag == "--times") {
      for (size_t start = 0; start <= value.size();) {
        const size_t comma = std::min(value.find(',', start), value.size());
        int64_t t = 0;
        const std::string_view item = value.substr(start, comma - start);
        if (!item.empty() &&
            std::from_chars(item.data(), item.data() + item.size(), t).ec != std::errc{}) {
          return 2;
        }
        if (!item.empty()) times.push_back(t);
        start = comma + 1;
      }
    } else if (flag == "--height") {
      const auto parsed = parse_u32(value);
      if (!parsed) return 2;
      height = *parsed;
    } else if (flag == "--snap") {
      if (std::from_chars(value.data(), value.data() + value.size(), snap).ec != std::errc{}) {
        return 2;
      }
    } else {
      return 2;
    }
  }
  if (rest.size() % 2 != 0) return 2;
  const std::vector<uint8_t> buffer =
      vc::render_thumbnail_tiles(path, times, height, snap, std::nullopt);
  return std::fwrite(buffer.data(), 1, buffer.size(), stdout) == buffer.size() ? 0 : 1;
}

// The file's JSON as T; none, with the reason printed, when it cannot be read.
template <typename T>
std::optional<T> read_json_file(const char* path) {
  const std::optional<std::string> text = read_text_file(path);
  if (!text) {
    fmt::print("cannot open {}\n", path);
    return std::nullopt;
  }
  auto value = vc::read_json_text<T>(*text);
  if (!value) {
    fmt::print("{}: {}\n", path, value.error().text());
    return std::nullopt;
  }
  return std::move(*value);
}

// OUT.mp4 CUES.json: a 5 s test MP4 (test picture, tone) with the cues
// ([{"text", "start_ms", "end_ms"}]) as its mov_text stream.
int mov_text_command(const char* path, std::span<char*> rest) {
  const auto cues = read_json_file<std::vector<vc::CaptionSpan>>(rest[0]);
  if (!cues) return 2;
  if (auto written = vc::write_mov_text_sample_mp4(path, *cues); !written) {
    fmt::print("{}\n", written.error().text);
    return 1;
  }
  return 0;
}

// DIR REQS.json: the launcher frames of the requests ([{"content_hash",
// "source_path", "start_micros"}]) as a tile buffer on standard output, with
// DIR as the cache folder.
int launcher_frames_command(const char* directory, std::span<char*> rest) {
  const auto requests = read_json_file<std::vector<vc::LauncherFrameRef>>(rest[0]);
  if (!requests) return 2;
  const auto frames = vc::extract_launcher_frames(*requests, vc::LauncherFrameCache{directory},
                                                  vc::failed_launcher_frame_keys(), std::nullopt);
  const std::vector<uint8_t> buffer = vc::pack_launcher_frame_tiles(*requests, frames);
  return std::fwrite(buffer.data(), 1, buffer.size(), stdout) == buffer.size() ? 0 : 1;
}

// FILE [--stream N]: the audition clip of the stream (the first audio stream
// unless given): each window's start and duration in microseconds, then the
// WAV's size.
int audition_clip_command(const char* path, std::span<char*> rest) {
  uint32_t stream_index = 0;
  if (rest.size() == 2) {
    const std::string_view text = rest[1];
    if (std::string_view(rest[0]) != "--stream" ||
        std::from_chars(text.data(), text.data() + text.size(), stream_index).ec != std::errc{}) {
      return 2;
    }
  } else if (rest.size() == 1) {
    return 2;
  } else {
    const auto streams = vc::list_audio_streams(path);
    if (!streams || streams->empty()) {
      fmt::print("{}\n", streams ? "no audio stream in container"
                                 : vc::audio_stream_error_text(streams.error()));
      return 1;
    }
    stream_index = streams->front().stream_index;
  }
  const auto clip = vc::build_audition_wav(path, stream_index);
  if (!clip) {
    fmt::print("{}\n", vc::audio_range_error_text(clip.error()));
    return 1;
  }
  for (const vc::AuditionWindow& window : clip->windows) {
    fmt::print("{} {}\n", window.source_start_micros, window.duration_micros);
  }
  fmt::print("wav {} bytes at {} Hz\n", clip->wav.size(), clip->sample_rate);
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
    {"hash", "the progress fractions, then the BLAKE3 content hash",
     [](const char* path, std::span<char*>) { return hash_command(path); }, 0, 0},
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
    {"scrub", "PLAN.json T…: each time through the storyline scrub worker, then decoders opened",
     scrub_command, 2, 1000},
    {"thumbs", "--times T,… --height H --snap S: the thumbnails tile buffer on stdout",
     thumbs_command, 0, 6},
    {"launcher-frames",
     "REQS.json: FILE is the cache folder; the launcher frames' tile buffer on stdout",
     launcher_frames_command, 1, 1},
    {"preview-frame",
     "PLAN.json SECONDS [--overlays OVERLAYS.json]: preview.frame, the preview frame message, "
     "and its header",
     preview_frame_command, 2, 4},
    {"seek", "PLAN.json T…: per output time the frame's pts and how it was found", seek_command, 2,
     1000},
    {"audition-clip", "[--stream N]: the audition clip's windows (start, duration) and WAV size",
     audition_clip_command, 0, 2},
    {"mov-text", "CUES.json: FILE becomes a 5 s test MP4 with the cues as its caption track",
     mov_text_command, 1, 1},
};

void print_usage(std::FILE* out) {
  fmt::print(out, "usage: vc-media COMMAND FILE [ARGS]\nCommands:\n");
  for (const MediaCommand& command : kCommands) {
    fmt::print(out, "  {:<15} {}\n", command.name, command.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  if (vc::tools::asks_for_help(argc, argv)) {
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
