// Scrubbing: 60 requests 100 ms apart through a warm scrub worker, beside a
// one-shot decode (a decoder opened per request) of the same times, in one run.
#include <benchmark/benchmark.h>

#include "core/base/temp_dir_testing.h"
#include "core/media/frame_at_time.h"
#include "core/media/scrub_worker.h"

namespace vc {
namespace {

// Two benchmarks ask for the same 60 times from one generated clip, and differ only in whether the
// decoding state lives on between requests. Both use the same single-step plan and the same decode
// options, so their times can be compared directly. The clip is made once, on first use and ahead
// of the timed loops.
struct ScrubBenchMedia {
  testing::TempDir dir;
  std::filesystem::path clip = dir / "clip.mp4";  // 1080p30, 8 s, a keyframe every 2 s

  ScrubBenchMedia() {
    testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=1920x1080:rate=30:duration=8 -c:v libx264 -preset ultrafast -g 60 "
        "-sc_threshold 0 -pix_fmt yuv420p '" +
        clip.string() + "'");
  }
};

const ScrubBenchMedia& scrub_bench_media() {
  static const ScrubBenchMedia media;
  return media;
}

// One step plays source 0 to 8 s from output 0, so output and source times are equal. The last
// request, 59 * 100 ms = 5.9 s, falls inside it.
RenderPlan eight_seconds() {
  const Rational end = rational_whole(8);
  return RenderPlan{{PlayStep{{}, TimeRange{{}, end}}}, {}, end, end};
}

VideoDecodeOptions preview_options() {
  VideoDecodeOptions options;
  options.max_width = 1280;
  return options;
}

void BM_Scrub60RequestsWarmWorker(benchmark::State& state) {
  const ScrubBenchMedia& media = scrub_bench_media();
  const RenderPlan plan = eight_seconds();
  // Created outside the loop, so later iterations reuse the worker and begin by jumping back from
  // 5.9 s to 0.
  ScrubWorkerHandle worker("bench-scrub", 1);
  for (auto _ : state) {
    for (int64_t i = 0; i < 60; ++i) {
      const ScrubReply reply = run_scrub_request(worker, plan, media.clip,
                                                 rational_reduce(i * 100, 1000), preview_options());
      // A failed reply and a reply without a frame both count as errors.
      if (!reply || !*reply) state.SkipWithError("no frame");
    }
  }
}
BENCHMARK(BM_Scrub60RequestsWarmWorker)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Scrub60RequestsOneShot(benchmark::State& state) {
  const ScrubBenchMedia& media = scrub_bench_media();
  const RenderPlan plan = eight_seconds();
  for (auto _ : state) {
    for (int64_t i = 0; i < 60; ++i) {
      const ScrubReply reply = decode_frames_at_times(
          media.clip, plan, rational_reduce(i * 100, 1000), preview_options());
      if (!reply || !*reply) state.SkipWithError("no frame");
    }
  }
}
BENCHMARK(BM_Scrub60RequestsOneShot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vc
