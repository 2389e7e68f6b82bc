// The video export's prepare step, which the shell runs under the dispatcher
// lock, on the two-hour edit with 100 connected clips and captions burnt in
// and placed automatically (goal: under 50 ms, half the lock's 100 ms hold
// budget).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/two_hour_playhead.h"
#include "core/ipc/op.h"
#include "core/ipc/video_export_ops.h"

namespace vc {
namespace {

using Clock = std::chrono::steady_clock;

void BM_PrepareVideoExportTwoHourEdit(benchmark::State& state) {
  TwoHourPlayhead playhead;
  ops::ExportVideo op;
  op.source_id = 1;
  op.include_captions = true;
  op.frame = FramePreset::Vertical916;
  op.burn_in_captions = true;
  op.auto_caption_placement = true;
  std::vector<double> costs_ms;
  for (auto _ : state) {
    const auto started = Clock::now();
    auto prepared = prepare_video_export(playhead.dispatcher, op);
    costs_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!prepared) {
      state.SkipWithError(prepared.error().message.c_str());
      return;
    }
    if (!prepared->overlays || prepared->overlays->items.texts.size() != 90) {
      state.SkipWithError("the connected clips are not all in the plan");
      return;
    }
    benchmark::DoNotOptimize(prepared);
  }
  std::ranges::sort(costs_ms);
  state.counters["median_ms"] = costs_ms[costs_ms.size() / 2];
  state.counters["max_ms"] = costs_ms.back();
}
BENCHMARK(BM_PrepareVideoExportTwoHourEdit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
