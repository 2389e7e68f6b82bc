// getAuditionClip on two hours of 48 kHz stereo AAC with its media index warm,
// from the decoded request to the written reply envelope, beside ten runs of
// the ffmpeg command cutting the same ten 3-second snippets to mono 16 kHz, in
// the same run. The voice-track dialog waits on the clip of every stream.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/audio_bench_media.h"
#include "bench/source_project.h"
#include "core/ipc/reply.h"
#include "core/media/index_cache.h"

namespace vc {
namespace {

// The snippets' starts in seconds: 5 %, 15 %, ... of 7200 s.
constexpr int kSnippetStarts[] = {360, 1080, 1800, 2520, 3240, 3960, 4680, 5400, 6120, 6840};

void BM_GetAuditionClipOfTwoHours(benchmark::State& state) {
  SourceProject two_hours(audio_bench_media().two_hours);
  if (!get_or_build_media_index(audio_bench_media().two_hours)) {
    state.SkipWithError("no media index");
    return;
  }
  const IpcRequest request =
      decoded_request(R"({"id":2,"op":"getAuditionClip","source_id":1,"stream_index":0})");
  for (auto _ : state) {
    DispatchResult result = dispatch(two_hours.dispatcher, request, two_hours.sink);
    if (!result.outcome) state.SkipWithError(result.outcome.error().message.c_str());
    benchmark::DoNotOptimize(write_ipc_reply(result.id, std::move(result.outcome)));
  }
}
BENCHMARK(BM_GetAuditionClipOfTwoHours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegTenSnippetsOfTwoHours(benchmark::State& state) {
  const std::string source = audio_bench_media().two_hours.string();
  for (auto _ : state) {
    for (const int start : kSnippetStarts) {
      const std::string command = "ffmpeg -v error -nostdin -ss " + std::to_string(start) +
                                  " -t 3 -i '" + source +
                                  "' -ac 1 -ar 16000 -f s16le - > /dev/null";
      if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
    }
  }
}
BENCHMARK(BM_FfmpegTenSnippetsOfTwoHours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vc
