// Caption cues and the SRT text of a two-hour edit whose clips are shuffled,
// so that the seam search runs. exportCaptions builds them under the
// dispatcher lock, whose budget for it is about 50 ms; the goal is 25 ms.
#include <benchmark/benchmark.h>

#include "bench/two_hour_edit.h"
#include "core/captions/caption_files.h"

namespace vc {
namespace {

void BM_CaptionCuesAndSrt(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        export_caption_file(source, edit, CaptionFormat::Srt, CaptionRange{}, true));
  }
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_CaptionCuesAndSrt)->ArgName("moved")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
