// The round trip of a trivial command, which every edit pays: through the
// fake host (dispatch, resolver, main-thread queue) and, in the same run,
// through WebKit in the host probe under Xvfb, where each awaited invoke is
// timed on the native side by the arrival of the next one. The WebKit figure
// is reported as counters (median and p99 in microseconds), since its timing
// runs inside the probe's own process.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>

#include "core/base/temp_dir_testing.h"
#include "shell/host/fake/fake_host.h"
#include "shell/host/probe/probe_commands.h"

namespace vc::host {
namespace {

void BM_FakeHostRoundTrip(benchmark::State& state) {
  auto host = std::make_shared<FakeHost>();
  const AppHandle app(host);
  WorkerPool pool("bench", 1, 1);
  const CommandTable commands = probe_commands(app, pool);
  for (auto _ : state) {
    auto outcome = host->invoke(commands, "echo", "{\"value\":1}");
    benchmark::DoNotOptimize(host->await(outcome));
  }
}
BENCHMARK(BM_FakeHostRoundTrip);

void BM_WebKitRoundTrip(benchmark::State& state) {
  constexpr int kTrips = 2000;
  for (auto _ : state) {
    const testing::CommandOutput run = testing::run_command(
        fmt::format("xvfb-run -a -s '-screen 0 1280x800x24' '{}' --bench {} 2>/dev/null",
                    VC_HOST_PROBE, kTrips));
    double median = 0;
    double p99 = 0;
    int trips = 0;
    if (run.status != 0 ||
        std::sscanf(run.out.c_str(), "round trips: %d, median_us: %lf, p99_us: %lf", &trips,
                    &median, &p99) != 3) {
      state.SkipWithError("the host probe did not report (is xvfb-run installed?)");
      return;
    }
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
  }
}
BENCHMARK(BM_WebKitRoundTrip)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vc::host
