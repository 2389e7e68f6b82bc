// vc-export: one export routine of the engine. On interleaved f32le samples
// read from standard input:
//   vc-export loudness RATE CH [--target JSON]   the reading, or with a target
//                                                the normalisation, as JSON
//   vc-export wav|mp3 RATE CH OUT [--bit-rate N] writes the file
// On the edit a vc-edit script on standard input leaves:
//   vc-export fcpxml SOURCE.json [--captions] [--punctuation-cues]
//                                                the timeline document of the
//                                                source SOURCE.json describes
//   vc-export chapters                           the chapters text and count
//   vc-export marks                              the chapter marks of the
//                                                whole programme, one a line
//   vc-export description [TEXT]                 TEXT as the stored description
//                                                with the chapters appended
// Generated frames and audio through the MP4 muxer:
//   vc-export mux WxH RATE FRAMES OUT.mp4 [--audio] [--cap N] [--conformant]
//                 [--b-frames N] [--captions C.json]  prints the finish record
// The overlays and burnt-in captions of an export over one mid-grey frame:
//   vc-export overlay WxH TIME_MS OVERLAYS.json OUT.nv12 [--rgba OUT.png]
// A source's programme exported to an MP4 file (Ctrl-C cancels):
//   vc-export video SRC OUT.mp4 [--plan P.json] [--range S,E] [--vertical |
//                   --square] [--position X] [--fps-clamp] [--platform-spec]
//                   [--overlays O.json] [--caption-track C.json] [--loudness
//                   JSON] [--cleanup] [--room-echo] [--speech S,E;...]
//                   [--track N] [--progress] [--assume-hardware-path]
//                                              prints the result
// The machine's video hardware and what runs accelerated:
//   vc-export probe      one JSON line per probe attempt, then the two summaries
//   vc-export report     the acceleration report's rows as one JSON array
// Exit 0 on success; 1 with the failure on standard error; 2 with the usage
// on a usage error.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "core/export/audio_encode.h"
#include "core/export/loudness.h"
#include "core/json/codec.h"
#include "tools/tool_arguments.h"
#include "tools/tool_usage.h"
#include "tools/vc-export/accel_commands.h"
#include "tools/vc-export/mux_command.h"
#include "tools/vc-export/overlay_command.h"
#include "tools/vc-export/timeline_commands.h"
#include "tools/vc-export/video_command.h"

namespace {

constexpr std::string_view kUsage =
    "usage: vc-export loudness RATE CH [--target JSON] < samples.f32\n"
    "       vc-export wav|mp3 RATE CH OUT [--bit-rate N] < samples.f32\n"
    "       vc-export fcpxml SOURCE.json [--captions] [--punctuation-cues] < script.json\n"
    "       vc-export chapters|marks < script.json\n"
    "       vc-export description [TEXT] < script.json\n"
    "       vc-export mux WxH RATE FRAMES OUT.mp4 [--audio] [--cap N] [--conformant]\n"
    "                     [--b-frames N] [--captions C.json]\n"
    "       vc-export overlay WxH TIME_MS OVERLAYS.json OUT.nv12 [--rgba OUT.png]\n"
    "       vc-export video SRC OUT.mp4 [--plan P.json] [--range S,E] [--vertical | --square]\n"
    "                       [--position X] [--fps-clamp] [--platform-spec] [--overlays O.json]\n"
    "                       [--caption-track C.json] [--loudness JSON] [--cleanup]\n"
    "                       [--room-echo] [--speech S,E;...] [--track N] [--progress]\n"
    "                       [--assume-hardware-path]\n"
    "       vc-export probe|report\n"
    "Samples are interleaved 32-bit floats; a script is a vc-edit script, whose edit the\n"
    "timeline commands export.\n";

int fail(const std::string& message) {
  fmt::print(stderr, "vc-export: {}\n", message);
  return 1;
}

using vc::number_of;

vc::PcmBuffer read_stdin(uint32_t rate, uint16_t channels) {
  vc::PcmBuffer buffer{{}, rate, channels};
  std::vector<char> bytes;
  char block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  buffer.samples.resize(bytes.size() / sizeof(float));
  std::memcpy(buffer.samples.data(), bytes.data(), buffer.samples.size() * sizeof(float));
  return buffer;
}

// The value after `flag` among the options, or none when it is absent.
std::optional<std::string_view> option(int argc, char** argv, int first, std::string_view flag) {
  for (int i = first; i + 1 < argc; ++i) {
    if (argv[i] == flag) return argv[i + 1];
  }
  return std::nullopt;
}

int loudness_command(vc::PcmBuffer buffer, std::optional<std::string_view> target_text) {
  if (!target_text) {
    const auto reading = vc::measure_loudness(buffer);
    if (!reading) return fail(vc::loudness_graph_error_text(reading.error()));
    fmt::print("{}\n", vc::to_json_text(*reading));
    return 0;
  }
  const auto target = vc::loudness_target_from_json_text(*target_text);
  if (!target) return fail("--target: " + target.error().text());
  const auto normalized = vc::conform_loudness(std::move(buffer), *target);
  if (!normalized) return fail(vc::loudness_graph_error_text(normalized.error()));
  fmt::print("{}\n", vc::to_json_text(normalized->normalization));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (vc::tools::asks_for_help(argc, argv)) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (argc >= 2) {
    const std::span<char* const> args(argv, static_cast<size_t>(argc));
    if (const auto status = vc::run_timeline_command(args[1], args)) return *status;
    if (const auto status = vc::run_mux_command(args[1], args)) return *status;
    if (const auto status = vc::run_overlay_command(args[1], args)) return *status;
    if (const auto status = vc::run_video_command(args[1], args)) return *status;
    if (const auto status = vc::run_accel_command(args[1], args)) return *status;
  }
  const std::string_view command = argc >= 2 ? argv[1] : "";
  if (command != "loudness" && command != "wav" && command != "mp3") {
    if (!command.empty()) fmt::print(stderr, "vc-export: unknown command {}\n", command);
    return vc::tools::usage_error(kUsage);
  }
  if (argc < 4) return vc::tools::usage_error(kUsage);
  const auto rate = number_of<uint32_t>(argv[2]);
  const auto channels = number_of<uint16_t>(argv[3]);
  if (!rate) return fail(fmt::format("RATE must be a whole number, got {}", argv[2]));
  if (!channels) return fail(fmt::format("CH must be a whole number, got {}", argv[3]));
  if (command == "loudness") {
    return loudness_command(read_stdin(*rate, *channels), option(argc, argv, 4, "--target"));
  }
  if (argc < 5) return fail(fmt::format("{} needs an output path", command));
  std::optional<int64_t> bit_rate;
  if (const auto text = option(argc, argv, 5, "--bit-rate")) {
    bit_rate = number_of<int64_t>(*text);
    if (!bit_rate) return fail(fmt::format("--bit-rate must be a whole number, got {}", *text));
  }
  const auto format = command == "wav" ? vc::AudioFormat::Wav : vc::AudioFormat::Mp3;
  const auto encoded =
      vc::encode_audio_file(read_stdin(*rate, *channels), format, argv[4], bit_rate);
  if (!encoded) return fail(vc::audio_encode_error_text(encoded.error(), format));
  return 0;
}
