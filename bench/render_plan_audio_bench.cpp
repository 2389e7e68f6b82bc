// The whole-programme audio render of the exports beside the ffmpeg command
// that decodes the same ranges of the same source and joins them, in the same
// run: 201 kept segments of a 10-minute 48 kHz stereo AAC source, 200 cuts,
// 20 of them crossfaded. The goal is at most the command's time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/audio_bench_media.h"
#include "core/playback/render_plan_audio.h"

namespace vc {
namespace {

constexpr int64_t kSegments = 201;
constexpr int64_t kSlotMs = 2985;  // a kept 2.7 s, then 0.285 s cut
constexpr int64_t kKeptMs = 2700;

TimeRange kept(int64_t j) {
  return {rational_reduce(j * kSlotMs, 1000), rational_reduce(j * kSlotMs + kKeptMs, 1000)};
}

// A crossfade step at every seam, as the edit's plans have: 50 ms at every
// tenth seam, a hard cut elsewhere.
RenderPlan two_hundred_cuts() {
  RenderPlan plan;
  for (int64_t j = 0; j < kSegments; ++j) {
    const Rational output = rational_reduce(j * kKeptMs, 1000);
    if (j > 0) {
      const Rational duration = j % 10 == 0 ? Rational{1, 20} : Rational{0, 1};
      plan.steps.emplace_back(CrossfadeStep{{output, kept(j - 1).end, kept(j).start, duration}});
    }
    plan.steps.emplace_back(PlayStep{output, kept(j)});
  }
  plan.output_duration = rational_reduce(kSegments * kKeptMs, 1000);
  return plan;
}

void BM_RenderPlanAudioForExport200Cuts(benchmark::State& state) {
  const AudioBenchMedia& media = audio_bench_media();
  const RenderPlan plan = two_hundred_cuts();
  size_t frames = 0;
  for (auto _ : state) {
    auto rendered = render_plan_audio_for_export(plan, media.ten_minutes, std::nullopt);
    if (!rendered) {
      state.SkipWithError(render_stream_error_text(rendered.error()).c_str());
      return;
    }
    frames = rendered->samples.size() / 2;
    benchmark::DoNotOptimize(rendered->samples.data());
  }
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_RenderPlanAudioForExport200Cuts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The same ranges cut with atrim, each started at 0 by asetpts and joined by
// concat, as 48 kHz stereo floats.
void BM_FfmpegAtrimConcat200Cuts(benchmark::State& state) {
  std::string graph = fmt::format("[0:a]asplit={}", kSegments);
  for (int64_t j = 0; j < kSegments; ++j) graph += fmt::format("[s{}]", j);
  for (int64_t j = 0; j < kSegments; ++j) {
    graph += fmt::format(";[s{}]atrim=start={}:end={},asetpts=PTS-STARTPTS[a{}]", j,
                         static_cast<double>(j * kSlotMs) / 1000,
                         static_cast<double>(j * kSlotMs + kKeptMs) / 1000, j);
  }
  graph += ";";
  for (int64_t j = 0; j < kSegments; ++j) graph += fmt::format("[a{}]", j);
  graph += fmt::format("concat=n={}:v=0:a=1[out]", kSegments);
  const std::string command = fmt::format(
      "ffmpeg -v error -nostdin -y -i '{}' -filter_complex '{}' -map '[out]' -ar 48000 "
      "-ac 2 -f f32le /dev/null",
      audio_bench_media().ten_minutes.string(), graph);
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegAtrimConcat200Cuts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vc
