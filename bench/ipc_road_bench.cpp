// The ipc road over the fake host (the command table, decoding, the in-flight
// record, the blocking pool, routing under the tracked dispatcher lock, the
// pump nudge, the envelope) against vc-engine's own path (decode, dispatch
// under a plain mutex, envelope), on the same getUndoState requests in the
// same run. Goal: at most 1.5 times vc-engine's time per request. The whole
// invoke pays the host's thread hops; the road's own work is measured apart.
#include <benchmark/benchmark.h>

#include <future>
#include <mutex>

#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/commands/commands_testing.h"
#include "shell/host/pools.h"
#include "shell/observe/inflight.h"
#include "shell/road/ipc_road.h"

namespace vc {
namespace {

constexpr const char* kRequest = R"({"id":1,"op":"getUndoState"})";

void BM_EnginePathGetUndoState(benchmark::State& state) {
  std::mutex mutex;
  Dispatcher dispatcher;
  RecordingEventSink sink;
  const Value request = *parse_value(kRequest);
  for (auto _ : state) {
    auto decoded = decode_ipc_request(request);
    const std::scoped_lock lock(mutex);
    DispatchResult result = dispatch(dispatcher, std::move(*decoded), sink);
    benchmark::DoNotOptimize(write_ipc_reply(result.id, std::move(result.outcome)));
  }
}
BENCHMARK(BM_EnginePathGetUndoState);

void BM_HostRoadGetUndoState(benchmark::State& state) {
  commands::ShellFixture road;
  const std::string args = std::string(R"({"request":)") + kRequest + "}";
  for (auto _ : state) {
    auto outcome = road.host->invoke(road.shell.commands, "ipc", args);
    benchmark::DoNotOptimize(road.host->await(outcome));
  }
}
BENCHMARK(BM_HostRoadGetUndoState);

// The floor of the whole invoke: a job handed from the caller to the task
// pool, from there to the blocking pool, and its answer back to the caller,
// as an ipc invoke travels, doing nothing.
void BM_RoadThreadHandOffs(benchmark::State& state) {
  host::HostPools pools;
  for (auto _ : state) {
    std::promise<void> answered;
    std::future<void> answer = answered.get_future();
    pools.tasks.spawn([&] { pools.blocking.spawn([&] { answered.set_value(); }); });
    answer.get();
  }
}
BENCHMARK(BM_RoadThreadHandOffs);

// The road's own work on the calling thread, without the host's hops between
// its main thread, task pool and blocking pool: decode, the in-flight record,
// routing under the tracked lock, the nudge, the envelope.
void BM_HostRoadOwnWorkGetUndoState(benchmark::State& state) {
  commands::ShellFixture road;
  const Value args = *parse_value(std::string(R"({"request":)") + kRequest + "}");
  for (auto _ : state) {
    auto request = decode_ipc_invoke(args);
    const observe::OpGuard op = observe::begin_op(request->id, op_name(request->op));
    const uint64_t id = request->id;
    benchmark::DoNotOptimize(
        write_ipc_reply(id, road::run_ipc_request(std::move(*request), road.app)));
  }
}
BENCHMARK(BM_HostRoadOwnWorkGetUndoState);

}  // namespace
}  // namespace vc
