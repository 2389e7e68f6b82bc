// What the caption and timeline exports hold the dispatcher mutex for: their
// prepare steps, which build the whole caption text or FCPXML document, on
// the two-hour edit of 20,000 words and 2,000 clips (goal: under 50 ms each,
// the lock's hold budget). The file is written after the mutex is released.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/two_hour_playhead.h"
#include "core/ipc/export_ops.h"
#include "core/ipc/op.h"

namespace vc {
namespace {

using Clock = std::chrono::steady_clock;

// Arg: 0 the SRT captions, 1 the FCPXML document with its captions.
void BM_ExportPrepareHoldTwoHourEdit(benchmark::State& state) {
  TwoHourPlayhead playhead;
  Dispatcher& dispatcher = playhead.dispatcher;
  ops::ExportCaptions captions;
  captions.output_path = RequestPath{"captions.srt"};
  ops::ExportTimeline timeline;
  timeline.format = "fcpxml";
  timeline.output_path = RequestPath{"timeline.fcpxml"};
  timeline.include_captions = true;
  std::vector<double> costs_ms;
  for (auto _ : state) {
    const auto started = Clock::now();
    auto model = edit_model_of_session(dispatcher);
    auto prepared = state.range(0) == 0
                        ? prepare_caption_export(**model, captions)
                        : export_timeline(*dispatcher.session, **model, timeline);
    costs_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!prepared || !prepared->text) {
      state.SkipWithError(prepared ? "no text" : prepared.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(prepared);
  }
  std::ranges::sort(costs_ms);
  state.counters["median_ms"] = costs_ms[costs_ms.size() / 2];
  state.counters["max_ms"] = costs_ms.back();
}
BENCHMARK(BM_ExportPrepareHoldTwoHourEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
