// detectReactions on an hour of 48 kHz stereo AAC, from the decoded request
// to the written reply envelope, beside the ffmpeg command decoding the same
// stream to mono 16 kHz floats, in the same run: the scan is that decode plus
// a linear detector.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/audio_bench_media.h"
#include "bench/source_project.h"
#include "core/ipc/reply.h"

namespace vc {
namespace {

void BM_DetectReactionsOfAnHour(benchmark::State& state) {
  SourceProject hour(audio_bench_media().hour);
  const IpcRequest request = decoded_request(R"({"id":2,"op":"detectReactions","source_id":1})");
  for (auto _ : state) {
    DispatchResult result = dispatch(hour.dispatcher, request, hour.sink);
    if (!result.outcome) state.SkipWithError(result.outcome.error().message.c_str());
    benchmark::DoNotOptimize(write_ipc_reply(result.id, std::move(result.outcome)));
  }
}
BENCHMARK(BM_DetectReactionsOfAnHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegMono16kOfAnHour(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -nostdin -i '" + audio_bench_media().hour.string() +
                              "' -ac 1 -ar 16000 -f f32le - > /dev/null";
  for (auto _ : state) {
    if (testing::run_command(command).status != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegMono16kOfAnHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vc
