// The canvas pump over 10 s of 1080p30 H.264 with its audio on the null device
// and a sink that counts the frames, as one play runs it. Its report gives the
// figures the pump is held to: presentation lateness p99 and produce time p99,
// each under one frame period (33 ms).
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/base/temp_dir_testing.h"
#include "core/playback/canvas_pump.h"
#include "core/playback/counting_sink.h"
#include "core/playback/playback_engine.h"

namespace vc {
namespace {

struct Source {
  testing::TempDir dir;
  std::filesystem::path path = dir / "pump1080p30.mp4";
  RenderPlan plan;

  Source() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 "
        "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac '" +
        path.string() + "'");
    const Rational end{10, 1};
    plan.steps.emplace_back(PlayStep{{}, {{0, 1}, end}});
    plan.output_duration = end;
    plan.source_duration = end;
  }
};

void BM_CanvasPump1080p30TenSeconds(benchmark::State& state) {
  static const Source source;
  auto host = make_null_audio_host({});
  PlaybackReport report;
  for (auto _ : state) {
    const auto requested = MonoClock::now();
    auto handle = start_audio_stream(*host, source.plan, source.path,
                                     {std::nullopt, std::nullopt, 1}, Rational{0, 1});
    if (!handle) {
      state.SkipWithError(playback_start_error_text(handle.error()).c_str());
      return;
    }
    PumpPlayJob job;
    job.source_path = source.path;
    job.plan = source.plan;
    job.clock = handle->clock();
    job.stop_requested = job.clock.stop_requested;
    job.sink = counting_pump_sink().sink;
    job.requested_at = requested;
    job.engine_ready_at = MonoClock::now();
    const auto played = run_canvas_pump(job, MonoClock::now(), PlaybackFrameState{});
    if (!played) {
      state.SkipWithError("the pump could not open the source");
      return;
    }
    report = *played;
  }
  state.counters["frames"] = static_cast<double>(report.frames_presented);
  state.counters["lateness_p99_ms"] = report.present_lateness_ms.p99;
  state.counters["produce_p99_ms"] = report.produce_ms.p99;
  state.counters["av_offset_p99_ms"] = report.av_offset_abs_ms.p99;
}
BENCHMARK(BM_CanvasPump1080p30TenSeconds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace vc
