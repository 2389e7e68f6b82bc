// Audio decoding beside the ffmpeg command doing the same work in the same
// run: a whole 10-minute AAC stream to 16 kHz mono, 60 two-second ranges of
// it, and waveform peaks of an hour.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>

#include "bench/audio_bench_media.h"
#include "core/base/temp_dir_testing.h"
#include "core/base/unique_fd.h"
#include "core/media/audio_decode.h"
#include "core/media/index_cache.h"

namespace vc {
namespace {

// A non-zero exit status marks the benchmark as failed, but SkipWithError does not leave the
// caller: the iteration under way runs to its end before the loop stops.
void run_ffmpeg(benchmark::State& state, const std::string& arguments) {
  const testing::CommandOutput run = testing::run_command("ffmpeg -v error -nostdin " + arguments);
  if (run.status != 0) state.SkipWithError("ffmpeg failed");
}

void BM_StreamToAsr10MinAac(benchmark::State& state) {
  // The first call makes the media with ffmpeg, which takes long, so it stays ahead of the timed
  // loop.
  const AudioBenchMedia& media = audio_bench_media();
  // Samples go to /dev/null, so disk speed stays out of the figure. The UniqueFd keeps the
  // descriptor open across all iterations.
  const UniqueFd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  for (auto _ : state) {
    ScanSink scan;
    auto decoded = decode_audio_stream_for_asr(media.ten_minutes, {std::nullopt, 16000, 1},
                                               sink.get(), "null", scan);
    if (!decoded) state.SkipWithError(audio_stream_error_text(decoded.error()).c_str());
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_StreamToAsr10MinAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegTo16kMono10MinAac(benchmark::State& state) {
  const std::string arguments =
      "-i '" + audio_bench_media().ten_minutes.string() + "' -ac 1 -ar 16000 -f null -";
  for (auto _ : state) run_ffmpeg(state, arguments);
}
// ffmpeg works in a child process, whose CPU time this process is not charged for, so both sides
// are compared by wall time.
BENCHMARK(BM_FfmpegTo16kMono10MinAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 60 two-second ranges spread over the ten minutes.
constexpr int kRanges = 60;
// Starts lie 9 s apart and each range lasts 2 s, leaving gaps of 7 s: n = 1 covers 16 s to 18 s,
// and n = 59 ends at 540 s, inside the 600 s source.
int64_t range_start(int n) {
  return 7 + n * 9;  // whole seconds, from 7 s to 538 s
}

void BM_SixtyTwoSecondRanges(benchmark::State& state) {
  const AudioBenchMedia& media = audio_bench_media();
  // Fetched before the loop, so building the index is not timed. The early return keeps a failed
  // result from being dereferenced below.
  const auto index = get_or_build_media_index(media.ten_minutes);
  if (!index) {
    state.SkipWithError("no index");
    return;
  }
  for (auto _ : state) {
    for (int n = 0; n < kRanges; ++n) {
      // One channel is asked for and no sample rate, matching the -ac 1 without -ar of the ffmpeg
      // counterpart.
      auto decoded = decode_audio_range_into_buffer(
          media.ten_minutes, **index, rational_whole(range_start(n)),
          rational_whole(range_start(n) + 2), {std::nullopt, std::nullopt, 1});
      if (!decoded) state.SkipWithError(audio_range_error_text(decoded.error()).c_str());
      benchmark::DoNotOptimize(decoded);
    }
  }
}
BENCHMARK(BM_SixtyTwoSecondRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegSixtyTwoSecondRanges(benchmark::State& state) {
  const std::string input = audio_bench_media().ten_minutes.string();
  for (auto _ : state) {
    for (int n = 0; n < kRanges; ++n) {
      // Every range starts its own process, so the figure includes 60 launches and file openings.
      // With -ss before -i, ffmpeg seeks in the input instead of decoding everything up to the
      // start.
      run_ffmpeg(state, fmt::format("-ss {} -t 2 -i '{}' -ac 1 -f null -", range_start(n), input));
    }
  }
}
BENCHMARK(BM_FfmpegSixtyTwoSecondRanges)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_PeaksOfAnHour2000Buckets(benchmark::State& state) {
  const AudioBenchMedia& media = audio_bench_media();
  for (auto _ : state) {
    // An hour at 48 kHz is 172,800,000 samples, so each of the 2,000 buckets spans 86,400 of them,
    // or 1.8 s. They are made anew in each run because the move below gives them up.
    PeakBuckets peaks = new_peak_buckets(uint64_t{48000} * 3600, 2000);
    ScanSink scan;
    // PeakScan holds a pointer to the local peaks, so they must stay in place until decoding
    // returns and may be moved from only after it.
    auto decoded = decode_audio_stream_into_peaks(media.hour, {std::nullopt, std::nullopt, 1},
                                                  PeakScan{&peaks, 48000, 0, {}}, true, scan);
    if (!decoded) state.SkipWithError(audio_stream_error_text(decoded.error()).c_str());
    std::vector<float> finished = push_clamped_peaks(std::move(peaks));
    benchmark::DoNotOptimize(finished);
  }
}
BENCHMARK(BM_PeaksOfAnHour2000Buckets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_FfmpegMonoOfAnHour(benchmark::State& state) {
  // This decodes and mixes to mono but gathers no peaks, work that the benchmark above does on
  // top.
  const std::string arguments = "-i '" + audio_bench_media().hour.string() + "' -ac 1 -f null -";
  for (auto _ : state) run_ffmpeg(state, arguments);
}
BENCHMARK(BM_FfmpegMonoOfAnHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace vc
