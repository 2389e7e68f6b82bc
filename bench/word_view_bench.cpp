/*
 * Times deriving the word, timeline and annotation views from the two-hour edit. Each benchmark
 * builds the transcript and the edit state before its loop, so that only the derivation is
 * measured. The two word benchmarks run once with the clips in source order (argument 0) and once
 * shuffled (argument 1), and report their rate in words.
 */
#include <benchmark/benchmark.h>

#include "bench/two_hour_edit.h"
#include "core/edit/annotation_view.h"
#include "core/edit/word_view.h"

namespace vc {
namespace {

void BM_WordViews(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(word_views_with_default_fillers(source, edit));
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_WordViews)->ArgName("reordered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WordTimeline(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(state.range(0) != 0);
  // edit_timeline is called inside the loop, so its cost is part of the result.
  for (auto _ : state) benchmark::DoNotOptimize(word_timeline(source, edit_timeline(edit)));
  state.SetItemsProcessed(state.iterations() * kTwoHourWords);
}
BENCHMARK(BM_WordTimeline)->ArgName("reordered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 200 labels and 200 chapters over the same edit.
void BM_AnnotationViews(benchmark::State& state) {
  const SourceTranscript source = two_hour_transcript();
  const EditState edit = two_hour_edit_state(false);
  // Both lists are built in each iteration, so the time is their sum.
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_label_views(source, edit));
    benchmark::DoNotOptimize(build_chapter_views(source, edit));
  }
}
BENCHMARK(BM_AnnotationViews)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
