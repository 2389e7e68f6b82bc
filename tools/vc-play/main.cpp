// vc-play: plays the programme of a source and prints the playback clock
// (kUsage below says how).
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "core/edit/render_plan.h"
#include "core/export/audio_encode.h"
#include "core/media/index_cache.h"
#include "core/playback/canvas_pump.h"
#include "core/playback/counting_sink.h"
#include "core/playback/playback_engine.h"
#include "core/playback/playback_metrics.h"
#include "core/playback/render_plan_audio.h"
#include "core/project/render_plan_document.h"
#include "tools/tool_arguments.h"
#include "tools/tool_usage.h"

namespace {

using namespace std::chrono_literals;

// The counters are loaded one after another while playback may be moving, so a line is not one
// exact moment and its numbers can be slightly apart. The position is printed as a fraction to
// stay exact: a second and a half is num 3, den 2.
void print_reading(const vc::PlaybackClock& clock) {
  const vc::Rational position = vc::clock_position(clock);
  fmt::print(
      "{{\"position\":{{\"num\":{},\"den\":{}}},\"frames_played\":{},\"frames_produced\":{},"
      "\"latency_frames\":{},\"underrun_frames\":{},\"total_frames\":{},\"ended\":{}}}\n",
      position.num, position.den, clock.frames_played->load(), clock.frames_produced->load(),
      clock.output_latency_frames->load(), clock.underrun_frames->load(), clock.total_frames,
      vc::playback_has_ended(clock));
  // Sends each line on at once; into a pipe, stdout would otherwise hold the readings back until
  // its buffer filled.
  std::fflush(stdout);
}

constexpr std::string_view kUsage =
    "usage: vc-play FILE [--start S] [--for D] [--plan P.json]\n"
    "       vc-play FILE --video [--start S] [--for D] [--plan P.json]\n"
    "       vc-play FILE --render OUT.wav [--plan P.json] [--range S,E] [--track N]\n"
    "Plays the programme of FILE (its whole length, or the render plan in P.json) from S\n"
    "seconds, for D seconds or to its end, and prints the playback clock as a JSON line\n"
    "every 100 ms and once more at the end. S and D are decimals or fractions (3/2).\n"
    "VELLUMCAST_AUDIO_OUTPUT=null plays to the null device. --video plays the audio to the\n"
    "null device and runs the canvas pump into a sink that counts its frames; its\n"
    "[canvas_play] lines go to stderr, then the report as a text line and a JSON line to\n"
    "stdout. --render writes the programme\n"
    "(or its output range from S to E) for export, from audio stream N or the best one,\n"
    "as a 16-bit WAV, prints its {\"frames\", \"sample_rate\", \"channels\"} and plays nothing.\n";

// For failures while working: the message alone, and exit status 1 for the caller to return.
// Mistakes on the command line go through usage_error, which adds the usage text.
int fail(const std::string& message) {
  fmt::print(stderr, "vc-play: {}\n", message);
  return 1;
}

int usage_error(const std::string& message) {
  fmt::print(stderr, "vc-play: {}\n", message);
  return vc::tools::usage_error(kUsage);
}

// A plan file takes precedence, and the source is not opened here in that case. Without one, the
// plan covers the duration found in the source's media index, which may have to be built first.
std::expected<vc::RenderPlan, std::string> plan_for(const char* source, const char* plan_file) {
  if (plan_file != nullptr) {
    std::ifstream in(plan_file, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot read the plan {}", plan_file));
    std::stringstream text;
    text << in.rdbuf();
    auto plan = vc::render_plan_from_json_text(text.str());
    if (!plan) return std::unexpected("plan: " + plan.error().text());
    return *plan;
  }
  const auto index = vc::get_or_build_media_index(source);
  if (!index) return std::unexpected(vc::media_index_error_text(index.error()));
  auto plan = vc::build_render_plan((*index)->duration, nullptr);
  if (!plan) return std::unexpected(vc::rational_error_text(plan.error()));
  return *plan;
}

// A non-null `out` is what puts main in render mode. An empty range means the whole programme, and
// an empty track leaves the choice of stream to the renderer.
struct RenderRequest {
  const char* out = nullptr;
  std::optional<vc::OutputRange> range;
  std::optional<int64_t> track;
};

int render(const char* source, const vc::RenderPlan& whole, const RenderRequest& request) {
  vc::RenderPlan plan = whole;
  if (request.range) {
    // The result has two layers: the outer one fails when the arithmetic does, and the inner one
    // is empty when the span holds no frames. Hence the two tests and the double dereference.
    auto restricted = vc::plan_program_segments(whole, *request.range);
    if (!restricted) {
      return fail("span arithmetic error: " + vc::rational_error_text(restricted.error()));
    }
    if (!*restricted) return fail("the requested output span has no frames");
    plan = std::move(**restricted);
  }
  const auto rendered = vc::render_plan_audio_for_export(plan, source, request.track);
  if (!rendered) return fail(vc::render_stream_error_text(rendered.error()));
  const auto written = vc::encode_audio_file(*rendered, vc::AudioFormat::Wav, request.out);
  if (!written) {
    return fail(vc::audio_encode_error_text(written.error(), vc::AudioFormat::Wav));
  }
  // `samples` counts the values of all channels together, so it is divided by the channels: 96000
  // samples in stereo are 48000 frames.
  fmt::print("{{\"frames\":{},\"sample_rate\":{},\"channels\":{}}}\n",
             rendered->samples.size() / rendered->channels, rendered->sample_rate,
             rendered->channels);
  return 0;
}

// The audio on the null device and the canvas pump on this thread, until the
// programme ends or `limit` has passed.
int play_video(const char* source, const vc::RenderPlan& plan, const vc::Rational& start,
               std::optional<std::chrono::duration<double>> limit) {
  // Taken before the audio starts, so that the report can tell the request from the moment the
  // engine was ready, stamped below.
  const auto requested = std::chrono::steady_clock::now();
  auto host = vc::make_null_audio_host({});
  auto handle = vc::start_audio_stream(*host, plan, source, {std::nullopt, std::nullopt, 1}, start);
  if (!handle) return fail(vc::playback_start_error_text(handle.error()));
  vc::PumpPlayJob job;
  job.pump_fps_override = vc::read_canvas_pump_fps();
  job.source_path = source;
  job.plan = plan;
  job.clock = handle->clock();
  // The job and the clock share one flag, so the single store in the stopper thread reaches both.
  job.stop_requested = job.clock.stop_requested;
  job.sink = vc::counting_pump_sink().sink;
  job.requested_at = requested;
  job.engine_ready_at = std::chrono::steady_clock::now();
  // Declared after `handle` and `job`, so it is destroyed first. Its destructor asks the thread to
  // stop and joins it, which ends the wait early: with a limit of 60 s and a programme of 5 s, the
  // return waits about 10 ms at most, not 55 s.
  std::jthread stopper;
  if (limit) {
    stopper = std::jthread([stop = job.stop_requested, limit = *limit](std::stop_token token) {
      const auto until = std::chrono::steady_clock::now() + limit;
      // Sleeps in short steps because a single long sleep would not notice the stop token.
      while (!token.stop_requested() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
      }
      stop->store(true);
    });
  }
  const auto report = vc::run_canvas_pump(job, std::chrono::steady_clock::now(), {});
  if (!report) return 1;
  fmt::print("{}\n{}\n", vc::format_playback_metrics(*report),
             vc::serialize_playback_metrics(*report));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (vc::tools::asks_for_help(argc, argv)) {
    // Written raw because the text contains braces, which fmt would take for replacement fields.
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  // FILE has to come first; a leading dash there is taken for a misplaced option.
  if (argc < 2 || std::string_view(argv[1]).starts_with('-')) {
    return vc::tools::usage_error(kUsage);
  }
  vc::Rational start{0, 1};
  std::optional<vc::Rational> play_for;
  const char* plan_file = nullptr;
  RenderRequest render_request;
  bool video = false;
  // Steps over a flag and its value together. `--video` has no value, so it takes one step back:
  // at i = 2 it goes to 1, and the loop then moves to 3. A repeated option overwrites the earlier
  // one.
  for (int i = 2; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--video") {
      video = true;
      --i;
      continue;
    }
    // The argument after the flag is taken as its value whatever it looks like, even when it
    // starts with a dash.
    if (i + 1 >= argc) return usage_error(fmt::format("{} needs a value", flag));
    const char* value = argv[i + 1];
    if (flag == "--plan") {
      plan_file = value;
    } else if (flag == "--render") {
      render_request.out = value;
    } else if (flag == "--range") {
      render_request.range = vc::range_from_text(value);
      if (!render_request.range) {
        return usage_error(fmt::format("--range takes S,E seconds, got {}", value));
      }
    } else if (flag == "--track") {
      const auto track = vc::number_of<int64_t>(value);
      if (!track || *track < 0) {
        return usage_error(fmt::format("--track takes a stream index, got {}", value));
      }
      render_request.track = *track;
    } else if (flag == "--start" || flag == "--for") {
      // Both flags share the parsing, and the assignment below picks the target. emplace() runs
      // only for --for, so `play_for` stays empty, meaning play to the end, unless that flag was
      // given.
      const auto seconds = vc::seconds_from_text(value);
      if (!seconds) return usage_error(fmt::format("{} takes seconds, got {}", flag, value));
      (flag == "--start" ? start : play_for.emplace()) = *seconds;
    } else {
      return usage_error(fmt::format("unknown option {}", flag));
    }
  }
  // Combinations are checked after the loop, so the order of the options does not matter.
  const bool renders = render_request.out != nullptr;
  if (renders && video) return usage_error("--video plays; --render writes");
  // A start of 0/1 given by hand cannot be told from the default, so it passes here.
  if (renders && (start != vc::Rational{0, 1} || play_for)) {
    return usage_error(
        "--start and --for play; --render writes the whole programme or its --range");
  }
  if (!renders && (render_request.range || render_request.track)) {
    return usage_error("--range and --track need --render");
  }
  // Comes after the argument checks, so a mistaken command line does not cost an index build.
  const auto plan = plan_for(argv[1], plan_file);
  if (!plan) return fail(plan.error());
  if (renders) return render(argv[1], *plan, render_request);
  // The exact fraction becomes seconds as a double, 3/2 giving 1.5; an empty `play_for` gives no
  // limit.
  const auto limit =
      play_for ? std::optional(std::chrono::duration<double>(static_cast<double>(play_for->num) /
                                                             static_cast<double>(play_for->den)))
               : std::nullopt;
  if (video) return play_video(argv[1], *plan, start, limit);
  auto handle = vc::start_audio_stream(*plan, argv[1], {std::nullopt, std::nullopt, 1}, start);
  if (!handle) return fail(vc::playback_start_error_text(handle.error()));

  const auto began = std::chrono::steady_clock::now();
  // The time is checked once per 100 ms, so playing can run over the limit by about that much:
  // with 0.25 s, readings come near 0, 0.1 and 0.2 s, and the last near 0.3 s. No limit becomes
  // the largest duration, leaving the programme's end to stop the loop.
  while (!vc::playback_has_ended(handle->clock()) &&
         std::chrono::steady_clock::now() - began <
             limit.value_or(std::chrono::duration<double>::max())) {
    print_reading(handle->clock());
    std::this_thread::sleep_for(100ms);
  }
  // Outside the loop, so the final state is printed even when the loop body never ran.
  print_reading(handle->clock());
  return 0;
}
