// One pass of the hang watchdog over 100 requests in flight, none of them
// hung: what it costs every second while it holds the registry's lock, with
// and without a keyframe-index build (the build forgives idle time, so it
// writes every record). Goal: under 50 µs.
#include <benchmark/benchmark.h>

#include <list>
#include <string_view>

#include "shell/observe/hang_watchdog.h"

namespace vc::observe {
namespace {

constexpr std::string_view kOps[] = {"applyCommand", "getUndoState", "transcribe", "exportVideo",
                                     "getWaveformPeaks"};

void BM_HangScan(benchmark::State& state) {
  const bool index_building = state.range(0) != 0;
  InFlightRegistry registry;
  std::list<OpGuard> ops;
  for (uint64_t id = 1; id <= 100; ++id) {
    ops.push_back(registry.begin_op(id, kOps[id % std::size(kOps)]));
    if (id % 10 == 0) registry.set_op_waiting(id, true);
  }
  const HangThresholds thresholds{std::chrono::hours(1), std::chrono::hours(1)};
  bool notice = true;  // written once, before the first pass
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan_for_hangs(registry, index_building, thresholds, notice));
  }
}
BENCHMARK(BM_HangScan)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vc::observe
