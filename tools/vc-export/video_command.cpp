/*
 * Turns a `video` command line into ExportInputs, runs the export and reports the outcome as an
 * exit status. The words are first read into VideoArgs without opening the files they name;
 * inputs_for then loads the plan, overlays and captions, and the result is moved into
 * render_programme_to_file. A malformed command line gives 2 with the usage text, and a failure
 * after parsing gives 1. The signal handler and the export share one process-wide cancel flag,
 * which nothing here lowers again.
 */
#include "tools/vc-export/video_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "core/export/render_programme.h"
#include "core/json/codec.h"
#include "core/media/index_cache.h"
#include "core/project/loudness.h"
#include "core/project/render_plan_document.h"
#include "tools/tool_arguments.h"

namespace vc {

namespace {

constexpr std::string_view kVideoUsageText =
    "usage: vc-export video SRC OUT.mp4 [--plan P.json] [--range S,E] [--vertical | --square]\n"
    "                 [--position X] [--fps-clamp] [--platform-spec] [--overlays O.json]\n"
    "                 [--caption-track C.json] [--loudness JSON] [--cleanup] [--room-echo]\n"
    "                 [--speech S,E;...] [--track N] [--progress] [--assume-hardware-path]";
constexpr int kVideoFailed = 1;
constexpr int kVideoUsage = 2;

constexpr VideoSize kVertical{1080, 1920};
constexpr VideoSize kSquare{1080, 1080};
constexpr uint64_t kPlatformBitRateCap = 25'000'000;
constexpr uint32_t kPlatformMaxWidth = 1920;

// Raised by SIGINT and SIGTERM; the export sees it before its next frame.
std::atomic<bool> g_cancel{false};

// Does no more than set the flag, since allocating, locking or printing is not allowed in a signal
// handler.
extern "C" void raise_cancel(int) {
  g_cancel.store(true);
}

int video_usage(std::string_view problem) {
  fmt::print(stderr, "vc-export: {}\n{}\n", problem, kVideoUsageText);
  return kVideoUsage;
}

int video_failed(std::string_view problem) {
  fmt::print(stderr, "vc-export: {}\n", problem);
  return kVideoFailed;
}

// An empty optional means that the option was not given, and inputs_for then leaves the matching
// ExportInputs member at its default.
struct VideoArgs {
  std::string source;
  std::string out;
  std::optional<std::string> plan;
  std::optional<OutputRange> range;
  std::optional<VideoSize> preset;
  // Passed on only together with a preset; without --vertical or --square it has no effect.
  double position = 0.5;
  bool fps_clamp = false;
  bool platform_spec = false;
  std::optional<std::string> overlays;
  std::optional<std::string> caption_track;
  std::optional<LoudnessTarget> loudness;
  // Reaches the export only through the treatment chain, so it needs --cleanup or --room-echo.
  std::vector<SpeechInterval> speech;
  bool cleanup = false;
  bool room_echo = false;
  std::optional<int64_t> track;
  bool progress = false;
  // The hardware path tried whatever the machine pairs, as on a machine
  // with a matching decoder and encoder: without one it falls back.
  bool assume_hardware_path = false;
};

// The options that take no value.
struct Switch {
  std::string_view flag;
  bool VideoArgs::*member;
};
// A new valueless option needs a VideoArgs field and a row here; the parser sets the field through
// the member pointer.
constexpr Switch kSwitches[] = {
    {"--fps-clamp", &VideoArgs::fps_clamp},
    {"--platform-spec", &VideoArgs::platform_spec},
    {"--cleanup", &VideoArgs::cleanup},
    {"--room-echo", &VideoArgs::room_echo},
    {"--progress", &VideoArgs::progress},
    {"--assume-hardware-path", &VideoArgs::assume_hardware_path},
};

// `args` is the whole command line, with SRC at 2, OUT.mp4 at 3 and options from 4. A repeated
// option overwrites the earlier value, so of --vertical and --square the last one wins.
std::expected<VideoArgs, std::string> read_video_args(std::span<char* const> args) {
  if (args.size() < 4) return std::unexpected("video needs SRC and OUT.mp4");
  VideoArgs read;
  read.source = args[2];
  read.out = args[3];
  for (size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--vertical" || flag == "--square") {
      read.preset = flag == "--vertical" ? kVertical : kSquare;
      continue;
    }
    // Switches are matched before a value is demanded, so that one may be the last word.
    if (const auto* row = std::ranges::find(kSwitches, flag, &Switch::flag);
        row != std::end(kSwitches)) {
      read.*(row->member) = true;
      continue;
    }
    if (i + 1 >= args.size()) return std::unexpected(fmt::format("unknown option {}", flag));
    // Steps over the value here, and the loop's own increment then reaches the next option: a flag
    // at 4 takes its value from 5, and reading goes on at 6.
    const std::string_view value = args[++i];
    if (flag == "--plan") {
      read.plan = std::string(value);
    } else if (flag == "--range") {
      read.range = range_from_text(value);
      if (!read.range) return std::unexpected(fmt::format("--range takes S,E, got {}", value));
    } else if (flag == "--position") {
      const auto position = number_of<double>(value);
      if (!position) return std::unexpected(fmt::format("--position takes 0 to 1, got {}", value));
      // Numbers outside the range are clamped, not refused: 1.7 becomes 1.0. A value that is not
      // finite becomes 0.5, because std::clamp would let a NaN through.
      read.position = std::isfinite(*position) ? std::clamp(*position, 0.0, 1.0) : 0.5;
    } else if (flag == "--overlays") {
      read.overlays = std::string(value);
    } else if (flag == "--caption-track") {
      read.caption_track = std::string(value);
    } else if (flag == "--loudness") {
      auto target = loudness_target_from_json_text(value);
      if (!target) return std::unexpected("--loudness: " + target.error().text());
      read.loudness = std::move(*target);
    } else if (flag == "--speech") {
      auto speech = speech_from_text(value);
      if (!speech) return std::unexpected(fmt::format("--speech takes S,E;..., got {}", value));
      read.speech = std::move(*speech);
    } else if (flag == "--track") {
      read.track = number_of<int64_t>(value);
      if (!read.track) return std::unexpected(fmt::format("--track takes a number, got {}", value));
    } else {
      return std::unexpected(fmt::format("unknown option {}", flag));
    }
  }
  return read;
}

// With --plan the source is not indexed here; otherwise the plan is built from the indexed
// duration.
std::expected<RenderPlan, std::string> plan_for(const VideoArgs& args) {
  if (args.plan) {
    auto text = file_text(*args.plan);
    if (!text) return std::unexpected(text.error());
    auto plan = render_plan_from_json_text(*text);
    if (!plan) return std::unexpected("plan: " + plan.error().text());
    // The parse result has a different error type from this function's, so its value is moved out
    // into a new result.
    return std::move(*plan);
  }
  const auto index = get_or_build_media_index(args.source);
  if (!index) return std::unexpected(media_index_error_text(index.error()));
  auto plan = build_render_plan((*index)->duration, nullptr);
  if (!plan) return std::unexpected(rational_error_text(plan.error()));
  return std::move(*plan);
}

// The plan comes first, so a bad plan or unreadable source is reported before the overlays and
// captions are looked at.
std::expected<ExportInputs, std::string> inputs_for(const VideoArgs& args) {
  auto plan = plan_for(args);
  if (!plan) return std::unexpected(plan.error());
  ExportInputs inputs;
  inputs.plan = std::move(*plan);
  inputs.source = args.source;
  inputs.output = args.out;
  if (args.range) inputs.span = *args.range;
  if (args.preset) {
    inputs.options.decode.size = args.preset;
    inputs.options.decode.crop_position = args.position;
  }
  inputs.options.fps_clamp = args.fps_clamp;
  if (args.platform_spec) {
    inputs.spec.bitrate_cap = kPlatformBitRateCap;
    inputs.spec.max_width = kPlatformMaxWidth;
    inputs.spec.platform_spec = true;
    inputs.spec.conformant = true;
  }
  if (args.overlays) {
    auto overlays = read_json_file<ExportOverlays>(*args.overlays);
    if (!overlays) return std::unexpected(overlays.error());
    inputs.overlays = std::move(*overlays);
  }
  if (args.caption_track) {
    auto spans = read_json_file<std::vector<CaptionSpan>>(*args.caption_track);
    if (!spans) return std::unexpected(spans.error());
    inputs.captions = std::move(*spans);
  }
  if (args.loudness) inputs.loudness = LoudnessConform{*args.loudness};
  // Either switch is enough to create the chain; with neither, `treatment` stays as ExportInputs
  // sets it.
  if (args.cleanup || args.room_echo) {
    AudioTreatmentChain chain;
    apply_cleanup_request(chain, {args.speech, args.room_echo, args.cleanup});
    inputs.treatment = std::move(chain);
  }
  inputs.audio_track = args.track;
  if (args.assume_hardware_path) {
    inputs.hardware_path_check = [](const VideoRenderOptions&) { return true; };
  }
  if (args.progress) {
    inputs.progress.callback = [](ExportStage stage, float fraction) {
      // One JSON object per line on standard error, such as {"stage":"encoding","fraction":0.5},
      // which keeps standard output for the final result. Doubled braces are fmt's escape for
      // literal ones, and to_json_text already puts the quotes round the stage.
      fmt::print(stderr, "{{\"stage\":{},\"fraction\":{}}}\n", to_json_text(stage), fraction);
    };
  }
  return inputs;
}

}  // namespace

std::optional<int> run_video_command(std::string_view command, std::span<char* const> args) {
  // Returns before the signal handlers are installed, so other commands keep their own signal
  // behaviour.
  if (command != "video") return std::nullopt;
  // From the start, so that an interrupt while the source is indexed cancels too.
  std::signal(SIGINT, raise_cancel);
  std::signal(SIGTERM, raise_cancel);
  const auto read = read_video_args(args);
  if (!read) return video_usage(read.error());
  auto inputs = inputs_for(*read);
  if (!inputs) return video_failed(inputs.error());
  // The flag has static storage, so the shared_ptr gets a deleter that does nothing; the default
  // one would call delete on an object that new did not make.
  inputs->cancel = std::shared_ptr<const std::atomic<bool>>(&g_cancel, [](const auto*) {});
  const auto result = render_programme_to_file(std::move(*inputs));
  if (!result) return video_failed(export_error_text(result.error()));
  fmt::print("{}\n", to_json_text(*result));
  return 0;
}

}  // namespace vc
