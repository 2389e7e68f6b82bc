/*
 * Renders synthetic numbered frames, with an optional test tone and captions, into an MP4 through
 * the program muxer. run_mux_command turns the arguments into a MuxArgs, loads the caption spans
 * if a file is named, and hands both to mux. There the muxer is opened first, frames are painted
 * and written one at a time with audio pushed in step, and the render is finished last. Errors
 * travel up as std::expected values and end as a message on stderr and an exit status; success
 * prints one JSON record on stdout.
 */
#include "tools/vc-export/mux_command.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "core/export/program_muxer.h"
#include "core/json/codec.h"
#include "tools/tool_arguments.h"

namespace vc {

namespace {

constexpr std::string_view kUsage =
    "usage: vc-export mux WxH RATE FRAMES OUT.mp4 [--audio] [--cap N] [--conformant]"
    " [--b-frames N] [--captions C.json]";
constexpr int kMuxFailed = 1;
constexpr int kMuxUsage = 2;

// The frame number's 16 bits, most significant first, as 8 × 8 cells along
// the top-left corner: black for 0, white for 1, on a still grey field.
constexpr int kNumberBits = 16;
constexpr int kCell = 8;
constexpr uint8_t kGrey = 128;

constexpr int kAudioRate = 48000;
constexpr double kClickSeconds = 0.5;

int mux_usage(std::string_view problem) {
  fmt::print(stderr, "vc-export: {}\n{}\n", problem, kUsage);
  return kMuxUsage;
}

// "W" "x" "H", or "N" "/" "D" (or "N" alone for the second, read as N/1).
template <class T>
std::optional<std::pair<T, T>> pair_of(std::string_view text, char separator,
                                       std::optional<T> lone_second = std::nullopt) {
  // The text splits at the first separator: "60000/1001" gives {60000, 1001}. Without one, "30"
  // gives {30, 1} when lone_second is 1, and nothing when it is unset, which is why a size needs
  // its "x".
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) {
    const auto first = number_of<T>(text);
    if (!first || !lone_second) return std::nullopt;
    return std::pair{*first, *lone_second};
  }
  const auto first = number_of<T>(text.substr(0, at));
  const auto second = number_of<T>(text.substr(at + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

struct MuxArgs {
  uint32_t width = 0;
  uint32_t height = 0;
  AVRational rate{30, 1};
  int64_t frames = 0;
  std::string out;
  bool audio = false;
  EncodeSpec spec;
  std::optional<std::string> captions;
};

std::expected<MuxArgs, std::string> read_args(std::span<char* const> args) {
  // The four required values sit at indexes 2 to 5, so six entries are the minimum and options
  // start at 6.
  if (args.size() < 6) return std::unexpected("mux needs WxH RATE FRAMES OUT.mp4");
  MuxArgs read;
  const auto size = pair_of<uint32_t>(args[2], 'x');
  if (!size) return std::unexpected(fmt::format("WxH must be two whole numbers, got {}", args[2]));
  std::tie(read.width, read.height) = *size;
  const auto rate = pair_of<int>(args[3], '/', 1);
  if (!rate) return std::unexpected(fmt::format("RATE must be N or N/D, got {}", args[3]));
  read.rate = AVRational{rate->first, rate->second};
  const auto frames = number_of<int64_t>(args[4]);
  if (!frames)
    return std::unexpected(fmt::format("FRAMES must be a whole number, got {}", args[4]));
  read.frames = *frames;
  read.out = args[5];
  for (size_t i = 6; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    // A flag that needs a value but ends the line matches none of the has_value branches and falls
    // through to the unknown option error, so args[++i] stays inside the span.
    const bool has_value = i + 1 < args.size();
    if (flag == "--audio") {
      read.audio = true;
    } else if (flag == "--conformant") {
      read.spec.conformant = true;
    } else if (flag == "--cap" && has_value) {
      read.spec.bitrate_cap = number_of<uint64_t>(args[++i]);
      if (!read.spec.bitrate_cap) {
        return std::unexpected(fmt::format("--cap must be a whole number, got {}", args[i]));
      }
    } else if (flag == "--b-frames" && has_value) {
      const auto b_frames = number_of<uint32_t>(args[++i]);
      if (!b_frames) {
        return std::unexpected(fmt::format("--b-frames must be a whole number, got {}", args[i]));
      }
      read.spec.b_frames = *b_frames;
    } else if (flag == "--captions" && has_value) {
      read.captions = args[++i];
    } else {
      return std::unexpected(fmt::format("unknown option {}", flag));
    }
  }
  return read;
}

// Packed NV12 of the frame numbered `number`.
void paint_frame(std::vector<uint8_t>& nv12, uint32_t width, uint32_t height, int64_t number) {
  // 128 is mid-grey as luma and neutral as chroma, so one fill resets both planes and wipes the
  // previous number from the reused buffer.
  std::fill(nv12.begin(), nv12.end(), kGrey);
  for (int bit = 0; bit < kNumberBits; ++bit) {
    // Number 5, binary 101, has its ones at shifts 2 and 0, so cells 13 and 15 turn white. Just
    // the low 16 bits are drawn: frame 65536 looks like frame 0.
    const bool one = ((number >> (kNumberBits - 1 - bit)) & 1) != 0;
    for (uint32_t y = 0; y < std::min<uint32_t>(kCell, height); ++y) {
      // The 16 cells need 128 pixels of width; without the clip a narrower frame would spill into
      // the next row.
      for (uint32_t x = bit * kCell; x < std::min<uint32_t>((bit + 1) * kCell, width); ++x) {
        nv12[size_t{y} * width + x] = one ? 235 : 16;
      }
    }
  }
}

// A quiet 440 Hz stereo tone as long as the video, with one full-scale click.
PcmBuffer tone_with_click(int64_t frames, AVRational rate) {
  // Multiplying before dividing keeps the fraction of an uneven rate: 60 frames at 60000/1001 give
  // 60 × 48000 × 1001 / 60000 = 48048 samples per channel. The max keeps a zero numerator from
  // dividing by zero.
  const auto length = static_cast<size_t>(frames * kAudioRate * rate.den / std::max(rate.num, 1));
  PcmBuffer audio{std::vector<float>(length * 2), kAudioRate, 2};
  for (size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kAudioRate;
    const auto value = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 440 * t));
    audio.samples[2 * i] = audio.samples[2 * i + 1] = value;
  }
  const auto click = static_cast<size_t>(kClickSeconds * kAudioRate);
  // The click lands on sample 24000 of both channels; audio of half a second or less has none.
  if (click < length) audio.samples[2 * click] = audio.samples[2 * click + 1] = 1.0f;
  return audio;
}

std::expected<FinishedRender, ExportError> mux(const MuxArgs& args,
                                               std::vector<CaptionSpan> spans) {
  const std::optional<PcmBuffer> audio =
      args.audio ? std::optional(tone_with_click(args.frames, args.rate)) : std::nullopt;
  // The muxer gets a pointer into audio, which is declared before it and so outlives it.
  const PcmBuffer* programme = audio ? &*audio : nullptr;
  auto muxer = open_program_muxer(args.rate, args.width, args.height, programme, args.out, nullptr,
                                  std::move(spans), args.spec);
  if (!muxer) return std::unexpected(std::move(muxer.error()));
  std::vector<uint8_t> nv12(size_t{args.width} * args.height +
                            size_t{args.width} * (args.height / 2));
  for (int64_t number = 0; number < args.frames; ++number) {
    paint_frame(nv12, args.width, args.height, number);
    if (auto written = write_video_frame(*muxer, nv12); !written) {
      return std::unexpected(std::move(written.error()));
    }
    if (!audio) continue;
    // Audio follows each frame up to the limit computed from the muxer's state, so the two streams
    // advance together.
    if (auto pushed =
            push_programme_audio(*muxer, *audio, programme_audio_limit(*muxer, *audio), false);
        !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  if (audio) {
    // The last push lifts the limit and passes true, to send what the per-frame limits held back.
    if (auto pushed = push_programme_audio(*muxer, *audio, INT64_MAX, true); !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  return finish_program_render(std::move(*muxer));
}

}  // namespace

std::optional<int> run_mux_command(std::string_view command, std::span<char* const> args) {
  if (command != "mux") return std::nullopt;
  const auto read = read_args(args);
  if (!read) return mux_usage(read.error());
  std::vector<CaptionSpan> spans;
  if (read->captions) {
    auto captions = read_json_file<std::vector<CaptionSpan>>(*read->captions);
    if (!captions) {
      fmt::print(stderr, "vc-export: {}\n", captions.error());
      return kMuxFailed;
    }
    spans = std::move(*captions);
  }
  const auto finished = mux(*read, std::move(spans));
  if (!finished) {
    fmt::print(stderr, "vc-export: {}\n", export_error_text(finished.error()));
    return kMuxFailed;
  }
  fmt::print("{{\"frames_written\":{},\"audio_written\":{},\"file_size\":{}}}\n",
             finished->frames_written, finished->audio_written,
             finished->file_size ? std::to_string(*finished->file_size) : "null");
  return 0;
}

}  // namespace vc
