// auditionAudio one-shot on a 10-minute programme, both sides with loudness
// targets and the analysis cached, no cleanup: the 16 s excerpt rendered, both
// sides brought to their targets, two WAVs and their Base64. Beside it, in the
// same run, one ffmpeg ebur128 pass over the same 16 s; the goal is at most
// three of those.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/audio_bench_media.h"
#include "bench/source_project.h"
#include "core/ipc/reply.h"

namespace vc {
namespace {

// The centred window of 600 s, in seconds.
constexpr int kWindowStart = 292;
constexpr int kWindowLength = 16;

void BM_AuditionAudioOfTenMinutes(benchmark::State& state) {
  SourceProject ten_minutes(audio_bench_media().ten_minutes);
  if (!dispatch(ten_minutes.dispatcher,
                decoded_request(R"({"id":2,"op":"analyzeAudio","source_id":1})"), ten_minutes.sink)
           .outcome) {
    state.SkipWithError("analyzeAudio failed");
    return;
  }
  const IpcRequest request = decoded_request(
      R"({"id":3,"op":"auditionAudio","source_id":1,"a":{"loudness":{"preset":"podcast"}},)"
      R"("b":{"loudness":{"preset":"youtube"}}})");
  for (auto _ : state) {
    DispatchResult result = dispatch(ten_minutes.dispatcher, request, ten_minutes.sink);
    if (!result.outcome) state.SkipWithError(result.outcome.error().message.c_str());
    benchmark::DoNotOptimize(write_ipc_reply(result.id, std::move(result.outcome)));
  }
}
BENCHMARK(BM_AuditionAudioOfTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegLoudnessOfTheExcerpt(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -nostdin -ss " + std::to_string(kWindowStart) +
                              " -t " + std::to_string(kWindowLength) + " -i '" +
                              audio_bench_media().ten_minutes.string() +
                              "' -af ebur128=peak=true -f null - 2>/dev/null";
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegLoudnessOfTheExcerpt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vc
