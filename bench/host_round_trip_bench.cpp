// The round trip of a trivial command, which every edit pays: through the
// fake host (dispatch, resolver, main-thread queue) and, in the same run,
// through WebKit in the host probe under Xvfb, where each awaited invoke is
// timed on the native side by the arrival of the next one; and through WebKit
// the round trip of a 1 MiB raw reply, which every filmstrip request pays. The
// WebKit figures are reported as counters (median and p99 in microseconds),
// since their timing runs inside the probe's own process.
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

// Runs the probe's round-trip mode `mode` for `trips` trips.
void report_round_trips(benchmark::State& state, std::string_view mode, int trips) {
  for (auto _ : state) {
    const testing::CommandOutput run = testing::run_command(
        fmt::format("xvfb-run -a -s '-screen 0 1280x800x24' '{}' --{} {} 2>/dev/null",
                    VC_HOST_PROBE, mode, trips));
    double median = 0;
    double p99 = 0;
    int made = 0;
    if (run.status != 0 ||
        std::sscanf(run.out.c_str(), "round trips: %d, median_us: %lf, p99_us: %lf", &made,
                    &median, &p99) != 3) {
      state.SkipWithError("the host probe did not report (is xvfb-run installed?)");
      return;
    }
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
  }
}

void BM_WebKitRoundTrip(benchmark::State& state) {
  report_round_trips(state, "bench", 2000);
}
BENCHMARK(BM_WebKitRoundTrip)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WebKitRawReply(benchmark::State& state) {
  report_round_trips(state, "bench-raw", 100);
}
BENCHMARK(BM_WebKitRawReply)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vc::host
