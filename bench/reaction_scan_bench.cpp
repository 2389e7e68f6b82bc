// detectReactions on an hour of 48 kHz stereo AAC, from the decoded request
// to the written reply envelope, beside the ffmpeg command decoding the same
// stream to mono 16 kHz floats, in the same run: the scan is that decode plus
// a linear detector.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/audio_bench_media.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/session.h"
#include "core/json/node.h"
#include "core/project/project.h"

namespace vc {
namespace {

IpcRequest decoded(const std::string& text) {
  return decode_ipc_request(parse_value(text).value()).value();
}

// A project whose source 1 is the hour.
class HourProject {
 public:
  HourProject() {
    auto project = create_project(dir_ / "hour.vellumcast");
    if (!project) throw std::runtime_error(project.error().text());
    (void)install_session(dispatcher, LoadedProject{std::move(*project), std::nullopt});
    const std::string import =
        R"({"id":1,"op":"importMedia","path":")" + audio_bench_media().hour.string() + "\"}";
    if (!dispatch(dispatcher, decoded(import), sink).outcome) {
      throw std::runtime_error("importing the hour failed");
    }
  }
  ~HourProject() { close_session(dispatcher); }

  Dispatcher dispatcher;
  RecordingEventSink sink;

 private:
  testing::TempDir dir_;
};

void BM_DetectReactionsOfAnHour(benchmark::State& state) {
  HourProject hour;
  const IpcRequest request = decoded(R"({"id":2,"op":"detectReactions","source_id":1})");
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
