// The whole-source waveform job on an hour of AAC into 2000 buckets, beside
// the ffmpeg command decoding the same stream to mono twice (the job's two
// passes), in the same run.
#include <benchmark/benchmark.h>

#include "bench/audio_bench_media.h"
#include "core/analysis/waveform.h"

namespace vc {
namespace {

constexpr int64_t kHourMicros = int64_t{3600} * 1'000'000;

void BM_WaveformPeaksJobOfAnHour(benchmark::State& state) {
  const AudioBenchMedia& media = audio_bench_media();
  uint64_t partials = 0;
  for (auto _ : state) {
    ScanSink sink = new_scan_sink(2 * kHourMicros, nullptr, [](float) {});
    auto scanned = waveform_peaks_job(media.hour, 2000, std::nullopt, kHourMicros, sink,
                                      [&](std::span<const float>, float) { ++partials; });
    if (!scanned) state.SkipWithError(audio_stream_error_text(scanned.error()).c_str());
    benchmark::DoNotOptimize(scanned);
  }
  state.counters["partials"] =
      benchmark::Counter(static_cast<double>(partials), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WaveformPeaksJobOfAnHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_FfmpegAstatsTwiceOfAnHour(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -nostdin -i '" + audio_bench_media().hour.string() +
                              "' -ac 1 -af astats -f null -";
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
    }
  }
}
BENCHMARK(BM_FfmpegAstatsTwiceOfAnHour)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace vc
