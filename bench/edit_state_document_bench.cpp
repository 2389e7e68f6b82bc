// The edit-state snapshot of a large edit: 5,000 clips, 1,000 connected clips
// and 20,000 corrections. The store rewrites it under the dispatcher lock on
// every edit once the undo log is full, so both directions must stay in the
// low milliseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/large_edit_state.h"
#include "core/project/edit_state_document.h"

namespace vc {
namespace {

void BM_SerializeEditState(benchmark::State& bench) {
  const EditState state = large_edit_state();
  std::string text;
  for (auto _ : bench) {
    text.clear();
    serialize_edit_state(state, text);
    benchmark::DoNotOptimize(text.data());
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SerializeEditState)->Unit(benchmark::kMillisecond);

void BM_ReadEditState(benchmark::State& bench) {
  std::string text;
  serialize_edit_state(large_edit_state(), text);
  for (auto _ : bench) {
    auto state = edit_state_from_json_text(text);
    if (!state) bench.SkipWithError(state.error().text().c_str());
    benchmark::DoNotOptimize(state);
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadEditState)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
