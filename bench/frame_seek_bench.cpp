// Exact frame seeking beside the ffmpeg command doing an accurate seek per
// request in the same run, and the cost of requests at the frame rate.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "core/base/temp_dir_testing.h"
#include "core/media/frame_seeker.h"

namespace vc {
namespace {

struct SeekBenchMedia {
  testing::TempDir dir;
  std::filesystem::path two_minutes = dir / "two.mp4";  // 1080p30, a keyframe every 250 frames

  SeekBenchMedia() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1920x1080:rate=30:duration=120 -c:v libx264 -preset ultrafast -g 250 "
        "-sc_threshold 0 -pix_fmt yuv420p '" +
        two_minutes.string() + "'");
  }
};

const SeekBenchMedia& seek_bench_media() {
  static const SeekBenchMedia media;
  return media;
}

RenderPlan whole_plan(const Rational& duration) {
  return RenderPlan{{PlayStep{{}, TimeRange{{}, duration}}}, {}, duration, duration};
}

// A seeker of the file at a preview width; none (the benchmark skipped) when it fails.
std::optional<FrameSeeker> open_bench_seeker(const SeekBenchMedia& media, benchmark::State& state) {
  VideoDecodeOptions options;
  options.max_width = 1280;
  auto seeker = open_frame_seeker(media.two_minutes, options, false);
  if (seeker) return std::move(*seeker);
  state.SkipWithError(display_media_error(seeker.error()).c_str());
  return std::nullopt;
}

// 100 times in milliseconds over the first 119 s, the same in both benchmarks.
std::vector<int64_t> random_times_ms() {
  std::mt19937 random(11);
  std::uniform_int_distribution<int64_t> within(0, 119'000);
  std::vector<int64_t> times(100);
  for (int64_t& t : times) t = within(random);
  return times;
}

void BM_ExactSeeks100In2Min1080p(benchmark::State& state) {
  const SeekBenchMedia& media = seek_bench_media();
  for (auto _ : state) {
    auto seeker = open_bench_seeker(media, state);
    if (!seeker) return;
    const RenderPlan plan = whole_plan(seeker->primary.decoder.index->duration);
    for (const int64_t t : random_times_ms()) {
      auto shown = seek_video_frame(*seeker, plan, rational_reduce(t, 1000));
      if (!shown || *shown == nullptr) state.SkipWithError("no frame");
    }
  }
}
BENCHMARK(BM_ExactSeeks100In2Min1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FfmpegAccurateSeeks100In2Min1080p(benchmark::State& state) {
  const std::string input = seek_bench_media().two_minutes.string();
  for (auto _ : state) {
    for (const int64_t t : random_times_ms()) {
      const std::string command =
          fmt::format("ffmpeg -v error -nostdin -i '{}' -ss {}.{:03} -frames:v 1 -f null -", input,
                      t / 1000, t % 1000);
      if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
    }
  }
}
BENCHMARK(BM_FfmpegAccurateSeeks100In2Min1080p)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Requests every 33 ms over 10 s from 30 s on: the mean and the 99th
// percentile cost of one request, in milliseconds (the frame period is 33.3).
void BM_PlayRequestsEvery33ms(benchmark::State& state) {
  const SeekBenchMedia& media = seek_bench_media();
  std::vector<double> costs;
  for (auto _ : state) {
    auto seeker = open_bench_seeker(media, state);
    if (!seeker) return;
    const RenderPlan plan = whole_plan(seeker->primary.decoder.index->duration);
    for (int64_t t = 30'000; t < 40'000; t += 33) {
      const auto started = std::chrono::steady_clock::now();
      auto shown = seek_video_frame(*seeker, plan, rational_reduce(t, 1000));
      costs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count());
      if (!shown || *shown == nullptr) state.SkipWithError("no frame");
    }
  }
  std::ranges::sort(costs);
  double total = 0;
  for (const double cost : costs) total += cost;
  state.counters["mean_ms"] = total / static_cast<double>(costs.size());
  state.counters["p99_ms"] = costs[costs.size() * 99 / 100];
}
BENCHMARK(BM_PlayRequestsEvery33ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vc
