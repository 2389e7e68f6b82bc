// record_breadcrumb with a published forward end, uncontended: every heavy
// request and every slow dispatcher wait pays it. Each iteration also takes
// the forwarded copy off the channel, as the forwarding thread would, so the
// channel never fills and every breadcrumb takes the whole road.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/base/temp_dir_testing.h"
#include "shell/observe/telemetry.h"

namespace vc::observe {
namespace {

// The client started once per process, in a home of its own.
Receiver<ScopeMessage>& started_client() {
  static testing::TempDir home;
  static Receiver<ScopeMessage> receiver = [] {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home.path() / ".local/state").c_str(), 1);
    [[maybe_unused]] static const TelemetryGuard guard = init_telemetry();
    Channel<ScopeMessage> channel = make_channel<ScopeMessage>(kScopeForwardCapacity);
    (void)publish_scope_forward(std::move(channel.sender));
    return std::move(channel.receiver);
  }();
  return receiver;
}

void BM_RecordBreadcrumbForwarded(benchmark::State& state) {
  Receiver<ScopeMessage>& forwarded = started_client();
  for (auto _ : state) {
    record_breadcrumb({"ipc.op", Level::Info, "exportVideo started", Value::object(), {}});
    benchmark::DoNotOptimize(forwarded.recv_for(std::chrono::seconds(0)));
  }
}
BENCHMARK(BM_RecordBreadcrumbForwarded);

}  // namespace
}  // namespace vc::observe
