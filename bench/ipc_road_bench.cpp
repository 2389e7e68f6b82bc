// The ipc road over the fake host (the command table, decoding, the in-flight
// record, the blocking pool, routing under the tracked dispatcher lock, the
// pump nudge, the envelope) against vc-engine's own path (decode, dispatch
// under a plain mutex, envelope), on the same getUndoState requests in the
// same run. Goal: at most 1.5 times vc-engine's time per request.
#include <benchmark/benchmark.h>

#include <mutex>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/app/shell.h"
#include "shell/host/fake/fake_host.h"
#include "shell/plugins/fake/fake_desktop.h"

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

void BM_IpcRoadGetUndoState(benchmark::State& state) {
  const testing::TempDir root;
  auto host = std::make_shared<host::FakeHost>();
  host::AppHandle app(host);
  shell::ShellApp shell = shell::configure_shell(
      app, {std::make_shared<host::FakeDesktop>(),
            nullptr,
            {"vellumcast"},
            {root / "data", root / "cache", root / "config", root / "state", root / "Documents"}});
  const std::string args = std::string(R"({"request":)") + kRequest + "}";
  for (auto _ : state) {
    auto outcome = host->invoke(shell.commands, "ipc", args);
    benchmark::DoNotOptimize(host->await(outcome));
  }
}
BENCHMARK(BM_IpcRoadGetUndoState);

}  // namespace
}  // namespace vc
