// What every engine request pays for being tracked: begin_op and end_op of a
// light op around one uncontended lock_dispatcher_for_op and its release.
// Goal: under 1 µs together, allocating nothing beyond the registry's map
// node (the "allocations" counter, per request).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/allocation_count.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/observe/inflight.h"

namespace vc::observe {
namespace {

void BM_LightRequestTracked(benchmark::State& state) {
  PoisonMutex<int> dispatcher{std::string(kDispatcherPoisoned), 0};
  uint64_t id = 0;
  const uint64_t allocations_before = bench::allocations_on_this_thread();
  for (auto _ : state) {
    OpGuard op = begin_op(++id, "applyCommand");
    auto held = lock_dispatcher_for_op(dispatcher, "applyCommand", id);
    benchmark::DoNotOptimize(++*held);
  }
  const uint64_t allocations = bench::allocations_on_this_thread() - allocations_before;
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LightRequestTracked);

}  // namespace
}  // namespace vc::observe
